#pragma once
// The fleet run window: one template (a command-sequence file or the record
// on screen) written to monitor after monitor on the open port. Each monitor
// that connects is read and its changes shown; it is written at once when
// "write without asking" is ticked, else after Write (Enter) or Skip; then
// read back and logged. The window says "connect the next monitor" and waits
// for it to be unplugged and the next to connect. A counter and a summary
// table follow the run; Stop ends it between monitors, and the summary is
// saved as CSV beside the update log. Commands run in the main window's
// busy scope.
#include <QDialog>

#include <memory>
#include <optional>

#include "app/fleet_run.h"
#include "record/cls_instrument.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace kv {

class BusyScope;
class SessionAdapter;

class frmFleetRun : public QDialog {
  Q_OBJECT

 public:
  enum class State { Idle, WaitingForMonitor, Busy, Asking, WaitingForUnplug, Ended };

  // `onScreen` is the record the main window shows (a template choice);
  // `portName` names the port in the texts.
  frmFleetRun(SessionAdapter& adapter, BusyScope& scope, const clsInstrument& onScreen, QString portName,
              QWidget* parent = nullptr);
  ~frmFleetRun() override;

  State state() const { return state_; }
  QString statusText() const;
  QString countText() const;
  // The summary saved at the end, or "".
  QString summaryPath() const { return summaryPath_; }
  const std::vector<app::FleetMonitor>& monitors() const;

 public slots:
  void start();
  void stop();
  void reject() override;

 private:
  void setState(State state, const QString& status);
  void connectionChanged();
  void takeMonitor();
  void writeMonitor();
  void skipMonitor();
  void afterMonitor();
  void addRow(const app::FleetMonitor& monitor);
  void endRun();
  void enableControls();

  SessionAdapter& adapter_;
  BusyScope& scope_;
  clsInstrument onScreen_;
  QString portName_;
  std::unique_ptr<app::FleetRun> run_;
  State state_ = State::Idle;
  bool stopAsked_ = false;
  QString summaryPath_;
  KvDate started_;

  QRadioButton* optFile_ = nullptr;
  QLineEdit* txtFile_ = nullptr;
  QPushButton* cmdChoose_ = nullptr;
  QRadioButton* optRecord_ = nullptr;
  QCheckBox* chkYes_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QLabel* lblCount_ = nullptr;
  QPlainTextEdit* txtChanges_ = nullptr;
  QPushButton* cmdWrite_ = nullptr;
  QPushButton* cmdSkip_ = nullptr;
  QTableWidget* tblSummary_ = nullptr;
  QLabel* lblSaved_ = nullptr;
  QPushButton* cmdStart_ = nullptr;
  QPushButton* cmdStop_ = nullptr;
  QPushButton* cmdClose_ = nullptr;
};

}  // namespace kv
