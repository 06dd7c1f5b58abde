#pragma once
// The calibration window: the gas, whether it is selected for span, the span
// gas concentration (editable), the live reading and its plot with the
// stability band; the step to take, "Stable" or "Settling", the result of the
// last run with a row for its actions; Zero, Span and Exit. Span is offered
// once the reading is stable and near the concentration, or when the
// technician overrides that. The guide's rules live in app/calibration_guide.h. Shown with exec(). At load it switches the pump on, reads the gas and
// the concentration and only then starts the live readings; the buttons stay
// off until then. Exit, the close box and Esc all switch the readings and the
// pump off before it closes; a close request during a command waits for it.
// A lost link or port is named under the grid; the readings start again when
// the monitor answers again.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <optional>

#include "app/calibration_guide.h"
#include "app/session.h"
#include "record/cls_instrument.h"
#include "windows/frm_upload_calib.h"

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace kv {

class SessionAdapter;
class BusyScope;
class LivePlot;

class frmCalibration : public QDialog {
  Q_OBJECT

 public:
  // `scope` is the main window's: the window's commands run inside it.
  frmCalibration(SessionAdapter& adapter, BusyScope& scope, QWidget* parent = nullptr);
  ~frmCalibration() override;

  // The gas and concentration read at load, with the concentration as edited.
  const clsInstrument& calibrationRecord() const { return cal_; }
  bool loaded() const { return loaded_; }
  bool spanSelected() const { return selected_; }
  QString statusText() const;
  LivePlot& plot() { return *plot_; }
  // A concentration typed into its cell: false, with the reason shown, when refused.
  bool enterConcentration(const QString& text);
  QString stepText() const;
  QString stabilityText() const;
  QString resultText() const;
  const app::CalibrationGuide& guide() const { return guide_; }
  // The row under the last run's result, for the actions on it.
  QHBoxLayout& resultActions() { return *resultActions_; }

 public slots:
  // Esc: as Exit.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void load();
  void fillGrid();
  void showReading(float value);
  // The link went down or came back: says so, and starts the readings again.
  void linkChanged();
  void onItemChanged(QTableWidgetItem* item);
  void setStatus(const QString& text);
  void zero();
  void span();
  void runCalibration(frmUploadCalib::Mode mode);
  void report(frmUploadCalib::Mode mode, const app::Result& result);
  void exitCalibration();
  void enableButtons();
  // The stability, the step and what Span offers, after a reading or a tick.
  void updateGuide();
  void showResult(bool span, const app::Result& result);
  qint64 now() const { return clock_.elapsed(); }

  SessionAdapter& adapter_;
  BusyScope& scope_;
  clsInstrument cal_;
  bool selectable_ = false;
  bool selected_ = false;
  std::optional<float> reading_;
  bool loadStarted_ = false;
  bool loaded_ = false;
  bool exitPending_ = false;
  bool exited_ = false;
  bool filling_ = false;
  bool calibrating_ = false;
  bool linkLost_ = false;  // the readings stopped with the link

  QGroupBox* fraCalibration_;
  QTableWidget* vfgCal_;
  QLabel* lblStatus_;
  QLabel* lblStep_;
  QLabel* lblStability_;
  QCheckBox* chkOverride_;
  QGroupBox* fraResult_;
  QLabel* lblResult_;
  QHBoxLayout* resultActions_;
  LivePlot* plot_;
  app::CalibrationGuide guide_;
  app::StabilityWatch watch_;
  app::Stability stability_ = app::Stability::TooFew;
  QPushButton* cmdCal_[4];
  QPushButton* cmdCertificate_;  // once a run has a result
  QTimer tmrTick_;
  QElapsedTimer clock_;
};

}  // namespace kv
