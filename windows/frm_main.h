#pragma once
// The program's main window: the link's state in two lamps and a coloured
// information log, the monitor's identity and settings, and the commands
// that read, write, set the clock, switch the monitor off and store or load
// settings files. Every command runs through the window's one busy scope.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/fleet_register.h"
#include "app/session.h"
#include "files/desktop_state.h"
#include "files/user_config.h"
#include "record/cls_instrument.h"

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;

namespace kv {

class BusyScope;
class SessionAdapter;
class StatusLamp;
class StatusPanel;
class UnwrittenEdits;

class frmMain : public QMainWindow {
  Q_OBJECT

 public:
  struct Options {
    std::string folder;  // the application folder
    // The port asked for on the command line; without it the USB converter
    // lookup chooses.
    std::optional<app::PortRequest> port;
    // The fleet register's address from the command line, over the
    // configuration file's; "" for the file in the application folder.
    std::optional<std::string> registerUrl;
  };

  frmMain(SessionAdapter& adapter, Options options, QWidget* parent = nullptr);
  ~frmMain() override;

  // Appends one line to the information log in `color`.
  void AddInfo(const QString& text, const QColor& color);

  // The commands, as their buttons and keys run them.
  void readMonitor();
  void readAndSave();
  void powerOff();
  void update();
  void updateID();
  void setClock();
  void storeLocalFile();
  void loadLocalFile();
  // Loads a settings file without asking for it (a recent file).
  void loadFile(const QString& path);
  // Help and Preferences, as their menu entries and keys run them.
  void showGuide();
  void showAbout();
  void preferences();
  void detailSettings();
  void calibration();
  void fleetRun();
  // File menu: the as-found / as-left report of the last write, the
  // calibration certificates, and the technician and paper they use.
  void settingsReport();
  void certificates();
  void reportSettings();
  // Opens the fleet window on the register.
  void fleet();
  // Opens another port in place of the current one.
  void selectPort(const app::PortRequest& request);

  BusyScope& scope() { return *scope_; }
  const app::PortRequest& currentPort() const { return port_; }
  // The record as last read from the connected monitor; empty when the
  // record did not come from it.
  const std::optional<clsInstrument>& lastRead() const { return lastRead_; }
  QString linkStateText() const;
  // Whether the configuration file is written when the window closes.
  bool writesConfigAtExit() const { return writeConfig_; }
  // The last folder, the recent files and the window's place, as remembered.
  const DesktopState& desktopState() const { return desktop_; }
  // The fleet register the commands record to; null when it cannot be used.
  app::FleetRegister* fleetRegister() const { return register_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildWindow();
  void setCaptions();
  void applyFont();
  void loadConfiguration();
  void placeOnStart();
  void rotateLogs();
  void openRegister();
  void choosePort();
  void openPort();
  void firstActivation();
  void afterPowerOff();
  void enableControls();
  void updateLamps();
  void tick();
  void refreshDisplay();
  // The read monitor's due date beside its identity; cleared for a record
  // that was not read.
  void showDue(bool afterRead);
  void fillPortMenu();
  void writeConfiguration();
  // Runs one command in the busy scope; what failed is shown.
  app::Result run(const std::function<app::Result()>& command);
  void write(bool identityOnly);
  bool confirm(const std::string& text, const std::string& title);
  void buildMenus();
  void fillRecentMenu();
  void rememberFile(const QString& path);
  void forgetRecentFile(const QString& path);
  QString lastFolder() const;
  void updateOldValuesMark();
  // Nothing read before counts for the monitor that answers next.
  void forgetMonitor();

  SessionAdapter& adapter_;
  app::Session& session_;
  Options options_;
  std::unique_ptr<BusyScope> scope_;
  app::PortRequest port_;
  bool portWanted_ = false;  // a port should be open: its failure shows as an error lamp
  bool portFailed_ = false;  // the last open failed
  std::optional<clsInstrument> lastRead_;
  // The last write that went well: as found (the read before it, when there
  // was one), as left, and when.
  struct WriteReport {
    std::optional<clsInstrument> found;
    clsInstrument left;
    app::AsLeftSource source = app::AsLeftSource::RecordAfterWrite;
    KvDate when;
  };
  std::optional<WriteReport> writeReport_;
  enum class Pending { None, Update, UpdateID } pending_ = Pending::None;
  bool firstActivation_ = true;
  bool writeConfig_ = true;
  ConfigReadReport configReport_;  // of the last reading of the configuration
  std::unique_ptr<app::FleetRegister> register_;
  bool closing_ = false;
  QString lastLogText_;
  QString lastNoticeText_;
  QTimer tmrInter_;
  DesktopState desktop_;
  // The values shown came from a monitor that is no longer connected.
  bool valuesOld_ = false;
  bool silenceLogged_ = false;  // the silent port is in the log
  QString readAt_;

  QLabel* lblTitle_ = nullptr;
  QGroupBox* fraTransStatus_ = nullptr;
  StatusLamp* shpStatus_[2] = {};
  QLabel* lblStatus_[2] = {};
  StatusPanel* fraStatus_ = nullptr;
  UnwrittenEdits* unwritten_ = nullptr;
  QGroupBox* fraCommand_[3] = {};
  QPushButton* cmdDown1_ = nullptr;
  QPushButton* cmdDown4_ = nullptr;
  QPushButton* cmdDown5_ = nullptr;
  QPushButton* cmdOption0_ = nullptr;
  QPushButton* cmdOption1_ = nullptr;
  QPushButton* cmdOption2_ = nullptr;
  QPushButton* cmdOption7_ = nullptr;
  QPushButton* cmdFactorySetting_ = nullptr;
  QPushButton* cmdImportSetting_ = nullptr;
  QPushButton* cmdExportSetting_ = nullptr;
  QPushButton* cmdFleet_ = nullptr;
  QPushButton* cmdExit_ = nullptr;
  QLabel* lblSuffix_ = nullptr;
  QLineEdit* txtSuffix_ = nullptr;
  QTextEdit* rtbLog_ = nullptr;
  QLabel* lblLink_ = nullptr;
  QMenu* mnuFile_ = nullptr;
  QMenu* mnuPort_ = nullptr;
  QAction* actLoad_ = nullptr;
  QAction* actStore_ = nullptr;
  QMenu* mnuRecent_ = nullptr;
  QMenu* mnuHelp_ = nullptr;
  QAction* actPreferences_ = nullptr;
  QAction* actExit_ = nullptr;
  QAction* actGuide_ = nullptr;
  QAction* actAbout_ = nullptr;
  QLabel* lblOldValues_ = nullptr;
  QPointer<QWidget> guide_;
  QAction* actReport_ = nullptr;
  QAction* actCertificates_ = nullptr;
  QAction* actReportSettings_ = nullptr;
  QAction* actFleet_ = nullptr;
};

}  // namespace kv
