#pragma once
// The progress window of one zero or span calibration. Shown with exec(), it
// starts the run as soon as it is shown: live readings off, the calibration
// through the session inside the busy scope, live readings on again however
// it ended. It says what the monitor does and how long it may take. Cancel
// (or Esc) is there until the command goes out; the monitor cannot be told
// to stop a calibration it has begun, so from then on the button is "Stop
// waiting" and a note says the monitor may still finish. It has no close box
// and closes when the run has ended.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include "app/session.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv {

class SessionAdapter;
class BusyScope;

class frmUploadCalib : public QDialog {
  Q_OBJECT

 public:
  enum class Mode { Zero = 3, Span = 4 };
  // `conc` is the span gas concentration (unused for zero).
  frmUploadCalib(SessionAdapter& adapter, BusyScope& scope, Mode mode, float conc, QWidget* parent = nullptr);

  const app::Result& result() const { return result_; }
  bool cancelled() const { return result_.outcome == app::Outcome::Cancelled; }
  // The live readings could not be switched on again after the run.
  const app::Result& readingsResult() const { return readings_; }
  QString elapsedText() const;
  QString cancelText() const;
  // What the monitor does now, in place of the window's caption.
  void setInstruction(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void run();
  void cancel();
  void showElapsed();
  void busyChanged();

  SessionAdapter& adapter_;
  BusyScope& scope_;
  Mode mode_;
  float conc_;
  QLabel* lblUpload_;
  QProgressBar* prgUpload_;
  QLabel* lblElapsed_;
  QLabel* lblNote_;
  int limitSeconds_ = 0;
  QPushButton* cmdCancel_;
  QTimer tmrInter_;
  QElapsedTimer elapsed_;
  bool started_ = false;
  bool done_ = false;
  app::Result result_;
  app::Result readings_;
};

}  // namespace kv
