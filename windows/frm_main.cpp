/*
 * Runs the program's main window. It wires the session adapter's signals into a coloured,
 * timestamped log and into the port and link lamps, builds the command buttons and menus, and
 * routes monitor commands through run(). run() executes a command inside the BusyScope, then
 * refreshes the display, the lamps and the enabling. At start-up the window loads the
 * configuration, rotates the serial logs, opens the register, chooses and opens a port, and starts
 * a 100 ms timer that keeps the lamps and the old-values mark current. lastRead_, valuesOld_ and
 * readAt_ track whether the values shown were read from the monitor now attached; losing the
 * connection or reopening the port marks them old. Closing asks first, then writes the
 * configuration and the desktop state and closes the session.
 */
#include "windows/frm_main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "app/file_names.h"
#include "app/fleet_table.h"
#include "app/status_rules.h"
#include "app/update_preview.h"
#include "base/kv_date.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "files/serial_log_rotation.h"
#include "files/user_config.h"
#include "platform/sql_register.h"
#include "platform/qt_text.h"
#include "platform/session_adapter.h"
#include "platform/usb_finder.h"
#include "windows/busy_scope.h"
#include "windows/desktop_extras.h"
#include "windows/file_dialog.h"
#include "windows/frm_calibration.h"
#include "windows/frm_fleet_run.h"
#include "windows/frm_fleet.h"
#include "windows/frm_fs_dialog.h"
#include "windows/frm_upload.h"
#include "windows/message_box.h"
#include "windows/report_windows.h"
#include "windows/port_choice.h"
#include "windows/status_lamp.h"
#include "windows/status_panel.h"
#include "windows/unwritten_edits.h"
#include "windows/window_helpers.h"

namespace kv {

namespace {

QColor Colour(app::Rgb c) { return QColor(c.r, c.g, c.b); }

// The language is told by text 101 being "JP". WithKey uses this to choose the appended form of
// the key.
bool Japanese() { return LoadText(101) == "JP"; }

// A caption with its keyboard key: the key's letter underlined where the
// caption has it, otherwise "(&K)" after it as Japanese captions do.
QString WithKey(const QString& caption, QChar key) {
  // Outside Japanese, the first letter matching the key in either case gets the '&', and "&&"
  // pairs are stepped over as literal ampersands. "Import" with 'I' gives "&Import". A caption
  // without the letter, and every Japanese caption, gets " (&K)" appended, with the key in upper
  // case.
  if (!Japanese()) {
    for (int i = 0; i < caption.size(); ++i) {
      if (caption[i] == '&') {
        ++i;  // "&&" is a plain ampersand
        continue;
      }
      if (caption[i].toLower() == key.toLower()) return caption.left(i) + '&' + caption.mid(i);
    }
  }
  return caption + " (&" + key.toUpper() + ")";
}

QPushButton* Button(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  // Not auto-default, so focus alone never makes a command button the default one.
  b->setAutoDefault(false);
  return b;
}

// The caption without its key marks, as a screen reader says it.
QString Plain(QString caption) {
  // \x01 holds each "&&" while the single '&' marks are removed, then turns back into one '&':
  // "Save && &Load" becomes "Save & Load".
  caption.replace("&&", "\x01");
  caption.remove('&');
  caption.replace("\x01", "&");
  return caption;
}

void SetCaption(QPushButton* b, const QString& caption, QChar key) {
  b->setText(WithKey(caption, key));
  b->setAccessibleName(Plain(caption));
}

const char kSeqFilter[] = "Config Data (*.seq);;All files (*.*)";

}  // namespace

frmMain::frmMain(SessionAdapter& adapter, Options options, QWidget* parent)
    : QMainWindow(parent), adapter_(adapter), session_(adapter.session()), options_(std::move(options)) {
  // The configuration is loaded before the window is built, so the captions and the font apply to
  // it. scope_ is created after buildWindow because its runningChanged drives enableControls,
  // which reads the widgets.
  setObjectName("frmMain");
  setWindowIcon(ProgramIcon());
  loadConfiguration();
  desktop_ = ReadDesktopState(options_.folder);
  buildWindow();
  setCaptions();
  applyFont();
  scope_ = std::make_unique<BusyScope>(adapter_, *this, session_.Values().ProgramFont);
  connect(scope_.get(), &BusyScope::runningChanged, this, &frmMain::enableControls);
  // A success needs no answer: the log and the status bar say it.
  connect(scope_.get(), &BusyScope::succeeded, this, [this](const QString& text) {
    // Logged only when it differs from the last log line, so a text the session already logged is
    // not repeated. The status bar shows it for 15 seconds.
    if (text != lastLogText_) AddInfo(text, Colour(app::kProgressColor));
    statusBar()->showMessage(text, 15000);
  });

  connect(&adapter_, &SessionAdapter::logLine, this,
          [this](const QString& text, quint32 rgb) { AddInfo(text, QColor::fromRgb(rgb)); });
  connect(&adapter_, &SessionAdapter::progressText, this,
          [this](const QString& text) { AddInfo(text, Colour(app::kLinkColor)); });
  // Alarms of the link belong in the log too; the scope shows the boxes.
  connect(&adapter_, &SessionAdapter::notice, this, [this](app::NoticeKind kind, const QString& text, const QString&) {
    // Every notice's text is remembered, so run() can tell a refusal the scope already showed from
    // a new one. Only alarms are added to the log.
    lastNoticeText_ = text;
    if (kind == app::NoticeKind::Alarm && text != lastLogText_) AddInfo(text, Colour(app::kLinkColor));
  });
  connect(&adapter_, &SessionAdapter::connectionChanged, this, [this](app::ConnectionState state) {
    if (state == app::ConnectionState::Connected) AddInfo(Q(LoadText(5432)), Colour(app::kConnectedColor));
    // Another monitor may answer next time: nothing read before counts for it.
    if (state == app::ConnectionState::Lost || state == app::ConnectionState::Closed) {
      forgetMonitor();
    }
    updateLamps();
    enableControls();
  });
  // The session asks its yes/no questions through confirm(). The destructor clears this hook.
  session_.SetConfirm([this](const std::string& text, const std::string& title) { return confirm(text, title); });

  rotateLogs();
  openRegister();
  choosePort();
  // openPort posts a failure through scope_, which exists by now.
  openPort();
  txtSuffix_->setText(Q(session_.Values().FactoryRecordSuffix));

  placeOnStart();
  // tick() refreshes the lamps, the old-values mark and the status panel ten times a second.
  tmrInter_.setInterval(100);
  connect(&tmrInter_, &QTimer::timeout, this, &frmMain::tick);
  tmrInter_.start();
  enableControls();
}

frmMain::~frmMain() {
  // The timer stops first, so no tick runs while the session's hooks are being removed. The
  // register pointer is cleared because register_ goes with the window. Disconnecting fraStatus_
  // keeps its edited signal from reaching enableControls during teardown.
  tmrInter_.stop();
  session_.SetRegister(nullptr);
  disconnect(fraStatus_, nullptr, this, nullptr);
  session_.SetConfirm({});
}

// ---------------------------------------------------------------- load

void frmMain::loadConfiguration() {
  ProgramValues& values = session_.Values();
  const ConfigReadReport report = LoadProgramValues(values, options_.folder);
  configReport_ = report;
  // Both failures are reported in one critical box that names the config path, with "line N: "
  // before the error when reading stopped at line N.
  if (report.unreadable || report.stoppedAtLine > 0) {
    // Writing it at the end would lose what could not be read.
    writeConfig_ = false;
    std::string error = report.error;
    if (report.stoppedAtLine > 0) error = "line " + std::to_string(report.stoppedAtLine) + ": " + error;
    MessageBox::critical(nullptr, Q(LoadText(5572, {UserConfigPath(values).string() + ", " + error})));
  }
}

// Only the first run (a count of 1) fits the window to the screen and centres
// it; later runs open at the default size where the window system puts them.
void frmMain::placeOnStart() {
  // Where the user left it last time, on a screen that is still there.
  if (!desktop_.windowGeometry.empty() &&
      restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(desktop_.windowGeometry))))
    return;
  // When no saved geometry restores, every run except the first opens at least 980 by 720, or at
  // the minimum size if that is larger.
  if (session_.Values().ExecuteCount != 1) {
    resize(minimumSize().expandedTo(QSize(980, 720)));
    return;
  }
  QSize size(776, 619);  // the design's least size, 11640 x 9285 twips
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QSize whole = screen->geometry().size();
    // Bounded to 80% of the screen width and 60% of its height. On a 1280×800 screen, 776×619
    // becomes 776×480, and the expandedTo below raises it again to at least the minimum size.
    size = size.boundedTo(QSize(whole.width() * 8 / 10, whole.height() * 6 / 10));
  }
  resize(size.expandedTo(minimumSize()));
  CentreOnScreen(*this);
}

void frmMain::rotateLogs() {
  LogFileOps ops = RealLogFileOps();
  // Whenever the rotation calls pause, the window processes events for up to 50 ms.
  ops.pause = [] { QApplication::processEvents(QEventLoop::AllEvents, 50); };
  for (const std::string& problem : StartSerialLogs(options_.folder, configReport_, session_.Values().SerialLogEnabled, ops))
    AddInfo(Q(problem), Colour(app::kFailureColor));
}

// A register that cannot be used is said in the log; the commands go on without it.
void frmMain::openRegister() {
  // A register URL given in the options overrides the configured one.
  const std::string url = options_.registerUrl ? *options_.registerUrl : session_.Values().RegisterUrl;
  std::string error;
  register_ = OpenRegister(url, options_.folder, error);
  session_.SetRegister(register_.get());
  // A failure to open is only logged. The session gets whatever pointer came back, null included.
  if (!error.empty()) AddInfo(Q(LoadText(5812, {error})), Colour(app::kFailureColor));
  if (register_) {
    for (const std::string& note : register_->Notes()) AddInfo(Q(LoadText(5812, {note})), Colour(app::kLinkColor));
    if (!register_->Problem().empty())
      AddInfo(Q(LoadText(5812, {register_->Problem()})), Colour(app::kFailureColor));
  }
}

void frmMain::choosePort() {
  if (options_.port) {
    port_ = *options_.port;
    return;
  }
  // Without a port in the options, the USB converters found decide. Finding several gives a
  // critical box, but the choice still goes ahead, and its COM number is stored in the values.
  const PortChoice choice = ChoosePort(FindUsbConverters());
  if (choice.several) MessageBox::critical(this, Q(LoadText(20014)), Q(LoadText(20015)));
  port_ = choice.request;
  session_.Values().IrCommNum = static_cast<int16_t>(choice.commNumber);
}

void frmMain::openPort() {
  // portWanted_ lets updateLamps show an error when the port should be open and is not.
  // silenceLogged_ is reset so the next silence is logged once for this opening. forgetMonitor
  // marks what is shown as old.
  portWanted_ = true;
  silenceLogged_ = false;
  forgetMonitor();
  const app::Result opened = session_.Open(port_);
  portFailed_ = !opened.ok();
  if (!opened.ok()) {
    const QString text = Q(LoadText(5574, {PortRequestName(port_).toStdString(), opened.text}));
    AddInfo(text, Colour(app::kFailureColor));
    // The failure is logged and also posted through the scope as a refusal.
    scope_->post(app::NoticeKind::Refusal, text, Q(LoadText(5372)));
  }
  updateLamps();
  enableControls();
}

void frmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The flag makes firstActivation run on the first show only.
  if (firstActivation_) firstActivation();
}

// The sample values, editable offline as imported data.
void frmMain::firstActivation() {
  firstActivation_ = false;
  session_.AddLog(LoadText(5541, {GeneralDate(KvDate::now())}));
  clsInstrument& record = session_.Record();
  record.SetChangeFlags(true, false);
  // The import flag makes hasData true in enableControls, so Update, Calibration and Update ID
  // come on once a monitor connects.
  record.setImportFlag(true);
  lastRead_.reset();
  valuesOld_ = false;
  // Edits are counted from the sample values until the first read.
  session_.Edits().SetBaseline(record);
  // Empty texts clear the due line, since sample values have no due date.
  fraStatus_->setDue({}, {});
  refreshDisplay();
  enableControls();
}

// ---------------------------------------------------------------- window

void frmMain::buildWindow() {
  auto* central = new QWidget(this);
  central->setObjectName("fraMain");
  setCentralWidget(central);

  lblTitle_ = new QLabel(central);
  lblTitle_->setObjectName("lblTitle");
  QFont bold = lblTitle_->font();
  bold.setBold(true);
  lblTitle_->setFont(bold);

  fraTransStatus_ = new QGroupBox(central);
  fraTransStatus_->setObjectName("fraTransStatus");
  auto* lamps = new QHBoxLayout(fraTransStatus_);
  // Lamp 0 shows the port and lamp 1 the connection, as updateLamps sets them.
  for (int i = 0; i < 2; ++i) {
    shpStatus_[i] = new StatusLamp(fraTransStatus_);
    shpStatus_[i]->setObjectName(QString("shpStatus%1").arg(i));
    lblStatus_[i] = new QLabel(fraTransStatus_);
    lblStatus_[i]->setObjectName(QString("lblStatus%1").arg(i));
    lamps->addWidget(shpStatus_[i]);
    lamps->addWidget(lblStatus_[i]);
    lamps->addSpacing(16);
  }
  lblLink_ = new QLabel(fraTransStatus_);
  lblLink_->setObjectName("lblLink");
  lamps->addStretch(1);
  lamps->addWidget(lblLink_);

  fraStatus_ = new StatusPanel(adapter_, central);
  connect(fraStatus_, &StatusPanel::edited, this, &frmMain::enableControls);

  for (int i = 0; i < 3; ++i) {
    fraCommand_[i] = new QGroupBox(central);
    fraCommand_[i]->setObjectName(QString("fraCommand%1").arg(i));
  }
  // Read commands and the suffix of the update log they write.
  cmdDown1_ = Button(fraCommand_[0], "cmdDown1");
  cmdDown5_ = Button(fraCommand_[0], "cmdDown5");
  cmdDown4_ = Button(fraCommand_[0], "cmdDown4");
  lblSuffix_ = new QLabel(fraCommand_[0]);
  lblSuffix_->setObjectName("lblSuffix");
  txtSuffix_ = new QLineEdit(fraCommand_[0]);
  txtSuffix_->setObjectName("txtSuffix");
  lblSuffix_->setBuddy(txtSuffix_);
  auto* read = new QVBoxLayout(fraCommand_[0]);
  read->addWidget(cmdDown1_);
  read->addWidget(cmdDown5_);
  read->addWidget(lblSuffix_);
  read->addWidget(txtSuffix_);
  read->addSpacing(6);
  read->addWidget(cmdDown4_);

  cmdOption0_ = Button(fraCommand_[1], "cmdOption0");
  cmdOption7_ = Button(fraCommand_[1], "cmdOption7");
  cmdOption1_ = Button(fraCommand_[1], "cmdOption1");
  auto* write = new QVBoxLayout(fraCommand_[1]);
  write->addWidget(cmdOption0_);
  write->addWidget(cmdOption7_);
  write->addWidget(cmdOption1_);

  cmdOption2_ = Button(fraCommand_[2], "cmdOption2");
  cmdFactorySetting_ = Button(fraCommand_[2], "cmdFactorySetting");
  cmdImportSetting_ = Button(fraCommand_[2], "cmdImportSetting");
  cmdExportSetting_ = Button(fraCommand_[2], "cmdExportSetting");
  cmdFleet_ = Button(fraCommand_[2], "cmdFleet");
  auto* setting = new QVBoxLayout(fraCommand_[2]);
  setting->addWidget(cmdOption2_);
  setting->addWidget(cmdFactorySetting_);
  setting->addWidget(cmdImportSetting_);
  setting->addWidget(cmdExportSetting_);
  setting->addWidget(cmdFleet_);

  cmdExit_ = Button(central, "cmdExit");

  rtbLog_ = new QTextEdit(central);
  rtbLog_->setObjectName("rtbLog");
  rtbLog_->setReadOnly(true);
  rtbLog_->setTabChangesFocus(true);
  rtbLog_->setMinimumHeight(120);

  auto* left = new QVBoxLayout;
  left->addWidget(lblTitle_);
  left->addWidget(fraTransStatus_);
  left->addWidget(fraStatus_);
  // Room the window gains goes to the log, right under the settings.
  left->addWidget(rtbLog_, 1);
  auto* right = new QVBoxLayout;
  for (QGroupBox* frame : fraCommand_) right->addWidget(frame);
  right->addStretch(1);
  right->addWidget(cmdExit_);
  auto* all = new QHBoxLayout(central);
  all->addLayout(left, 1);
  all->addLayout(right);

  // Menus: the file commands with their keys, and the port.
  mnuFile_ = menuBar()->addMenu(QString());
  mnuFile_->setObjectName("mnuFile");
  actLoad_ = mnuFile_->addAction(QString(), this, &frmMain::loadLocalFile);
  actLoad_->setObjectName("actLoad");
  actLoad_->setShortcut(QKeySequence::Open);
  actStore_ = mnuFile_->addAction(QString(), this, &frmMain::storeLocalFile);
  actStore_->setObjectName("actStore");
  actStore_->setShortcut(QKeySequence::Save);
  actFleet_ = mnuFile_->addAction(QString(), this, &frmMain::fleet);
  actFleet_->setObjectName("actFleet");
  // Their keys work wherever the focus is in the window.
  addAction(actLoad_);
  addAction(actStore_);
  mnuPort_ = menuBar()->addMenu(QString());
  mnuPort_->setObjectName("mnuPort");
  connect(mnuPort_, &QMenu::aboutToShow, this, &frmMain::fillPortMenu);
  fillPortMenu();
  buildMenus();

  // F5 reads only when the read button is enabled. isEnabled also counts the frame disabled during
  // a command, so F5 obeys the same rules as the button.
  auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
  connect(f5, &QShortcut::activated, this, [this] {
    if (cmdDown1_->isEnabled()) readMonitor();
  });

  connect(cmdDown1_, &QPushButton::clicked, this, &frmMain::readMonitor);
  connect(cmdDown5_, &QPushButton::clicked, this, &frmMain::readAndSave);
  connect(cmdDown4_, &QPushButton::clicked, this, &frmMain::powerOff);
  connect(cmdOption0_, &QPushButton::clicked, this, &frmMain::update);
  connect(cmdOption7_, &QPushButton::clicked, this, &frmMain::updateID);
  connect(cmdOption1_, &QPushButton::clicked, this, &frmMain::setClock);
  connect(cmdOption2_, &QPushButton::clicked, this, &frmMain::calibration);
  connect(cmdFactorySetting_, &QPushButton::clicked, this, &frmMain::detailSettings);
  connect(cmdImportSetting_, &QPushButton::clicked, this, &frmMain::loadLocalFile);
  connect(cmdExportSetting_, &QPushButton::clicked, this, &frmMain::storeLocalFile);
  connect(cmdFleet_, &QPushButton::clicked, this, &frmMain::fleet);
  connect(cmdExit_, &QPushButton::clicked, this, &QWidget::close);
  // Every keystroke goes straight into the values, so the next read-and-save and the configuration
  // written at exit use it.
  connect(txtSuffix_, &QLineEdit::textChanged, this,
          [this](const QString& text) { session_.Values().FactoryRecordSuffix = text.toStdString(); });

  QWidget* order[] = {cmdDown1_,  cmdDown5_,         txtSuffix_,        cmdDown4_,         cmdOption0_,
                      cmdOption7_, cmdOption1_,      cmdOption2_,       cmdFactorySetting_, cmdImportSetting_,
                      cmdExportSetting_, cmdFleet_,  cmdExit_,          rtbLog_};
  // Each widget is chained to the next, so Tab walks the read, write and setting buttons from top
  // to bottom, then Exit, then the log.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  statusBar()->setSizeGripEnabled(true);
  lblOldValues_ = new QLabel(statusBar());
  lblOldValues_->setObjectName("lblOldValues");
  lblOldValues_->setStyleSheet("color: rgb(255,0,0)");
  lblOldValues_->hide();
  statusBar()->addWidget(lblOldValues_, 1);
  // UnwrittenEdits lives in the status bar. When it reverts edits, the display and the enabling
  // are refreshed.
  unwritten_ = new UnwrittenEdits(session_, *statusBar(), *this);
  connect(unwritten_, &UnwrittenEdits::reverted, this, [this] {
    refreshDisplay();
    enableControls();
  });
  // The window's least size: everything readable, nothing overlapping.
  setMinimumSize(776, 619);
}

void frmMain::setCaptions() {
  setWindowTitle(Q(LoadText(5011)) + " [P.No.05364]");
  lblTitle_->setText(Q(LoadText(5012)));
  fraTransStatus_->setTitle(Q(LoadText(5021)));
  lblStatus_[0]->setText(Q(LoadText(5022)));
  lblStatus_[1]->setText(Q(LoadText(5023)));
  fraCommand_[0]->setTitle(Q(LoadText(5035)));
  fraCommand_[1]->setTitle(Q(LoadText(5227)));
  fraCommand_[2]->setTitle(Q(LoadText(5049)));
  SetCaption(cmdDown1_, Q(LoadText(5037)), 'I');
  SetCaption(cmdDown5_, Q(LoadText(5047)), 'G');
  SetCaption(cmdDown4_, Q(LoadText(5041)), 'W');
  SetCaption(cmdOption0_, Q(LoadText(5214)), 'U');
  SetCaption(cmdOption7_, Q(LoadText(5255)), 'D');
  SetCaption(cmdOption1_, Q(LoadText(5215)), 'T');
  SetCaption(cmdOption2_, Q(LoadText(5216)), 'C');
  SetCaption(cmdFactorySetting_, Q(LoadText(5226)), 'S');
  SetCaption(cmdImportSetting_, Q(LoadText(5228)), 'L');
  SetCaption(cmdExportSetting_, Q(LoadText(5229)), 'R');
  SetCaption(cmdFleet_, Q(LoadText(5820)), 'E');
  SetCaption(cmdExit_, Q(LoadText(5007)), 'X');
  lblSuffix_->setText(WithKey(Q(LoadText(5048)), 'N'));
  txtSuffix_->setAccessibleName(Q(LoadText(5048)));
  rtbLog_->setAccessibleName(Q(LoadText(5012)));
  // The lamps take their accessible names from the labels, so this runs after the labels get their
  // texts.
  for (int i = 0; i < 2; ++i) shpStatus_[i]->setAccessibleName(lblStatus_[i]->text());
  mnuFile_->setTitle(Q(LoadText(5575)));
  mnuPort_->setTitle(Q(LoadText(5561)));
  actLoad_->setText(Q(LoadText(5228)));
  actStore_->setText(Q(LoadText(5229)));
  // These menu texts are parts of one text, picked by index.
  mnuRecent_->setTitle(TextPart(5933, 3));
  actPreferences_->setText(TextPart(5933, 4));
  actExit_->setText(Q(LoadText(5007)));
  mnuHelp_->setTitle(TextPart(5933, 0));
  actGuide_->setText(TextPart(5933, 1));
  actAbout_->setText(TextPart(5933, 2));
  actFleet_->setText(Q(LoadText(5820)));
}

void frmMain::applyFont() {
  ApplyProgramFont(*this, session_.Values().ProgramFont);
  // The analog-value list lines up after its longest label.
  rtbLog_->setTabStopDistance(rtbLog_->fontMetrics().horizontalAdvance("ch2 1.2V(100/110)  "));
  // Longer captions (Japanese) or a larger font need more than the design's least size.
  setMinimumSize(0, 0);
  // Clearing the minimum and activating the layout first lets minimumSizeHint reflect the current
  // font and captions instead of the old minimum.
  centralWidget()->layout()->activate();
  setMinimumSize(QSize(776, 619).expandedTo(minimumSizeHint()));
}

void frmMain::AddInfo(const QString& text, const QColor& color) {
  // Each line says when; a blank spacer line stays blank.
  QString line = text.trimmed().isEmpty() ? text : QString::fromStdString(FormatDate(KvDate::now(), "hh:nn:ss")) + "  " + text;
  // Windows line ends are reduced to "\n" before insertion.
  line.replace("\r\n", "\n");
  // The text is kept without its time, so callers can compare their own text against it to skip
  // duplicates.
  lastLogText_ = text;
  QTextCursor cursor(rtbLog_->document());
  cursor.movePosition(QTextCursor::End);
  QTextCharFormat format;
  format.setForeground(color);
  cursor.insertText(line + "\n", format);
  // Kept scrolled to the newest line.
  rtbLog_->verticalScrollBar()->setValue(rtbLog_->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------- state

QString frmMain::linkStateText() const {
  // Closed falls through to the text returned after the switch.
  switch (session_.Connection()) {
    case app::ConnectionState::Connecting: return Q(LoadText(5566));
    case app::ConnectionState::Connected: return Q(LoadText(5567));
    case app::ConnectionState::Lost: return Q(LoadText(5568));
    case app::ConnectionState::Closed: break;
  }
  return Q(LoadText(5565));
}

void frmMain::updateLamps() {
  using S = StatusLamp::State;
  // The port lamp shows whether the port really is open; a serial port that
  // should be and is not (it failed to open, or its device went away) is an
  // error. The infrared port opens when an adapter appears: until then, off.
  S port = S::Off;
  if (session_.PortError())
    port = S::Error;
  else if (session_.PortOpen())
    port = S::On;
  else if (portWanted_ && (port_.kind != app::PortRequest::Kind::Irda || portFailed_))
    port = S::Error;
  shpStatus_[0]->setState(port);
  shpStatus_[1]->setState(session_.Connection() == app::ConnectionState::Connected ? S::On : S::Off);
  // Said after the first poll that went unanswered, not when polling gives up;
  // in the log once for each opening of the port.
  const bool silent = session_.MonitorSilent();
  const QString link = silent ? Q(LoadText(5938, {PortRequestName(port_).toStdString()}))
                              : PortRequestName(port_) + " \u2013 " + linkStateText();
  if (silent && !silenceLogged_) AddInfo(link, Colour(app::kLinkColor));
  // Trace: silence logs the text and sets the flag. When silence ends without a connection, the
  // flag stays set, so silent, answered and silent again logs once. Only Connected, or openPort
  // resetting it, clears the flag.
  silenceLogged_ = silent || (silenceLogged_ && session_.Connection() != app::ConnectionState::Connected);
  // Set only on change, since this runs on every tick.
  if (lblLink_->text() != link) {
    lblLink_->setText(link);
    lblLink_->setAccessibleName(link);
  }
}

// The single map from (connected, record holds data) to the controls; while
// a command runs every command is off.
void frmMain::enableControls() {
  const bool connected = session_.Connection() == app::ConnectionState::Connected;
  const clsInstrument& record = session_.Record();
  const bool hasData = record.CommFlags() || record.ImportFlag();
  const bool running = scope_ && scope_->running();

  txtSuffix_->setEnabled(connected);
  cmdDown1_->setEnabled(connected);
  cmdDown4_->setEnabled(connected);
  cmdDown5_->setEnabled(connected);
  // These four work on files and settings without a monitor, so they stay on.
  cmdFactorySetting_->setEnabled(true);
  cmdImportSetting_->setEnabled(true);
  cmdExportSetting_->setEnabled(true);
  cmdFleet_->setEnabled(true);
  cmdOption1_->setEnabled(connected);
  // Writing and calibrating need both a connection and data to write.
  cmdOption0_->setEnabled(connected && hasData);
  cmdOption2_->setEnabled(connected && hasData);
  cmdOption7_->setEnabled(connected && hasData);
  fraStatus_->applyEnabling(connected, hasData);
  fraStatus_->setEditsAllowed(!running);

  // Disabling a frame turns off its buttons whatever was set above. The per-button values come
  // back when the command ends and this runs again.
  for (QGroupBox* frame : fraCommand_) frame->setEnabled(!running);
  actLoad_->setEnabled(!running);
  actStore_->setEnabled(!running);
  mnuRecent_->setEnabled(!running);
  actPreferences_->setEnabled(!running);
  // Offered only once a write has produced writeReport_.
  actReport_->setEnabled(!running && writeReport_.has_value());
  actCertificates_->setEnabled(!running);
  actFleet_->setEnabled(!running);
  mnuPort_->setEnabled(!running);
  unwritten_->show(running);
}

void frmMain::tick() {
  updateLamps();
  updateOldValuesMark();
  fraStatus_->tick();
}

void frmMain::refreshDisplay() { fraStatus_->refresh(); }

// ---------------------------------------------------------------- port menu

void frmMain::fillPortMenu() {
  // Rebuilt every time the menu opens, so ports plugged in since then appear and the check mark
  // follows port_.
  mnuPort_->clear();
  QAction* state = mnuPort_->addAction(linkStateText());
  state->setObjectName("actLinkState");
  state->setEnabled(false);
  mnuPort_->addSeparator();
  auto* group = new QActionGroup(mnuPort_);
  auto add = [&](const QString& text, const app::PortRequest& request, const QString& name) {
    QAction* a = mnuPort_->addAction(text);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setChecked(SamePort(request, port_));
    group->addAction(a);
    // Each action captures its own request by value.
    connect(a, &QAction::triggered, this, [this, request] { selectPort(request); });
  };
  const std::vector<SerialPortEntry> ports = ListSerialPorts();
  for (const SerialPortEntry& p : ports) {
    QString text = p.portName;
    if (!p.description.isEmpty()) text += "  \u2013  " + p.description;
    if (p.converter) text = Q(LoadText(5564, {text.toStdString()}));
    add(text, {app::PortRequest::Kind::Serial, p.systemLocation.toStdString()}, "actPort_" + p.portName);
  }
  if (ports.empty()) {
    QAction* none = mnuPort_->addAction(Q(LoadText(5573)));
    none->setEnabled(false);
  }
  // A port given by name that the system does not list (a pseudo-terminal).
  if (port_.kind == app::PortRequest::Kind::Serial &&
      std::none_of(ports.begin(), ports.end(), [&](const SerialPortEntry& p) {
        return SamePort({app::PortRequest::Kind::Serial, p.systemLocation.toStdString()}, port_);
      }))
    add(PortRequestName(port_), port_, "actPortGiven");
  mnuPort_->addSeparator();
  // Infrared and the simulated port are always offered.
  add(Q(LoadText(5563)), {app::PortRequest::Kind::Irda, {}}, "actIrda");
  add(Q(LoadText(5562)), {app::PortRequest::Kind::Simulated, {}}, "actDemo");
}

void frmMain::selectPort(const app::PortRequest& request) {
  // Ignored during a command. Choosing another port first asks to discard unwritten edits;
  // choosing the same port reopens it without asking.
  if (scope_->running()) return;
  if (!SamePort(request, port_) && !unwritten_->confirmDiscard()) return;
  port_ = request;
  openPort();
}

// ---------------------------------------------------------------- commands

bool frmMain::confirm(const std::string& text, const std::string& title) {
  QString question = Q(text);
  bool defaultNo = false;
  // Only while write() has set pending_, and only for the LoadText(5309) question, is a preview of
  // what will be written appended.
  if (pending_ != Pending::None && text == LoadText(5309)) {
    // With no read since the last port change, the preview gets a null read record.
    const clsInstrument* read = lastRead_ ? &*lastRead_ : nullptr;
    const app::UpdatePreview preview = app::PreviewUpdate(session_.Record(), pending_ == Pending::UpdateID, read,
                                                          session_.Edits().Edits(session_.Record()));
    question += "\n\n" + Q(app::PreviewText(preview));
    // Values not read from this monitor: writing them is the exception.
    if (!session_.RecordFromMonitor()) {
      if (pending_ == Pending::Update) question += "\n\n" + Q(LoadText(5683));
      // No becomes the default answer when the record did not come from the monitor. Update, but
      // not Update ID, also adds a warning line.
      defaultNo = true;
    }
  }
  return MessageBox::question(this, question, Q(title), defaultNo);
}

app::Result frmMain::run(const std::function<app::Result()>& command) {
  // Cleared so that only notices raised during this command are compared below.
  lastNoticeText_.clear();
  const QString logBefore = lastLogText_;
  const app::Result result = scope_->run(command);
  using O = app::Outcome;
  // Declined commands and empty texts say nothing. Refusals go to a box unless the scope's notice
  // already showed the same text. Other failures go to the log unless that text was just logged.
  if (!result.ok() && result.outcome != O::Declined && !result.text.empty()) {
    const QString text = Q(result.text);
    if (result.outcome == O::Refused) {
      // A refusal the session raised was shown by the scope already.
      if (text != lastNoticeText_) MessageBox::critical(this, text);
    } else if (text != lastLogText_) {
      AddInfo(text, Colour(app::kFailureColor));
    }
  }
  refreshDisplay();
  updateLamps();
  enableControls();
  return result;
}

void frmMain::readMonitor() {
  if (!unwritten_->confirmDiscard()) return;
  const bool ok = run([this] { return session_.Read(); }).ok();
  if (ok) {
    // A successful read becomes lastRead_, the basis of the Update preview, and the values are no
    // longer old.
    lastRead_ = session_.Record();
    valuesOld_ = false;
    readAt_ = Q(GeneralDate(KvDate::now()));
  }
  showDue(ok);
}

void frmMain::readAndSave() {
  if (!unwritten_->confirmDiscard()) return;
  const app::Result result = run([this] { return session_.Read(true); });
  showDue(result.ok());
  if (result.ok()) {
    lastRead_ = session_.Record();
    valuesOld_ = false;
    readAt_ = Q(GeneralDate(KvDate::now()));
  } else if (result.outcome == app::Outcome::Refused && result.text == LoadText(5382)) {
    // For the refusal with text LoadText(5382), focus goes to the suffix field with its text
    // selected.
    txtSuffix_->setFocus();
    txtSuffix_->selectAll();
  }
}

void frmMain::write(bool identityOnly) {
  pending_ = identityOnly ? Pending::UpdateID : Pending::Update;
  // Copied before the write, so the report keeps the record as it was before lastRead_ changes
  // below.
  const std::optional<clsInstrument> found = lastRead_;
  const app::Result result = run([this, identityOnly] { return identityOnly ? session_.UpdateID() : session_.Update(); });
  pending_ = Pending::None;
  // NotVerified still counts as written: the report is made and enabled.
  if (result.ok() || result.outcome == app::Outcome::NotVerified) {
    writeReport_ = WriteReport{found, session_.AsLeft(), session_.AsLeftFrom(), KvDate::now()};
    enableControls();
  }
  // The monitor holds what went out (or, read back, what it showed); the rest is as read.
  if ((result.ok() || result.outcome == app::Outcome::NotVerified) && lastRead_) {
    // lastRead_ becomes the session's edit baseline after the write.
    lastRead_ = session_.Edits().Baseline();
    showDue(true);  // a new calibration interval moves the due date
  }
}

void frmMain::update() { write(false); }
void frmMain::updateID() { write(true); }

void frmMain::setClock() { run([this] { return session_.SetClock(); }); }

void frmMain::powerOff() {
  if (!unwritten_->confirmDiscard()) return;
  const app::Result result = run([this] { return session_.PowerOff(); });
  // A declined or refused power-off leaves everything as it was. Any other outcome resets the
  // window.
  if (result.outcome == app::Outcome::Declined || result.outcome == app::Outcome::Refused) return;
  afterPowerOff();
}

// Back to the start: the configuration stored and read again, the sample
// values as imported data, the port chosen again.
void frmMain::afterPowerOff() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The configuration is written before it is read again, so current settings survive. It is
  // reloaded only when writing is allowed, so an unreadable file is not re-reported.
  writeConfiguration();
  if (writeConfig_) loadConfiguration();
  applyFont();
  txtSuffix_->setText(Q(session_.Values().FactoryRecordSuffix));
  firstActivation();
  choosePort();
  openPort();
  QApplication::restoreOverrideCursor();
}

void frmMain::showDue(bool afterRead) {
  if (!afterRead) {
    // A failed read leaves the record as it was, and its due date with it.
    if (!session_.Record().CommFlags()) fraStatus_->setDue({}, {});
    return;
  }
  const KvDate today = KvDate::now();
  const clsInstrument& record = session_.Record();
  app::Due due = app::DueOfRecord(record, today);
  // The register also knows the zero and span runs made since.
  if (app::FleetRegister* fleet = fleetRegister(); fleet && fleet->Problem().empty())
    if (const auto row = fleet->Monitor(Trim(record.SerialNo()), today)) due = app::DueOfRow(*row, today);
  fraStatus_->setDue(Q(app::DueLine(due)), Colour(app::DueColour(due.state)));
}

void frmMain::fleet() {
  if (scope_->running()) return;
  frmFleet window(fleetRegister(), session_.Values(), options_.folder, this);
  window.exec();
}

// The window switches the pump on and off itself and runs its commands in
// this window's scope.
void frmMain::calibration() {
  if (scope_->running()) return;
  frmCalibration window(adapter_, *scope_, this);
  window.exec();
  if (lastRead_) showDue(true);  // a zero or span moves the due date
  refreshDisplay();
  updateLamps();
  enableControls();
}

// Monitor after monitor on this window's port, in this window's scope.
void frmMain::fleetRun() {
  if (scope_->running()) return;
  // The record on screen is passed as the template choice.
  frmFleetRun window(adapter_, *scope_, session_.Record(), PortRequestName(port_), this);
  window.exec();
  refreshDisplay();
  updateLamps();
  enableControls();
}

void frmMain::settingsReport() {
  if (scope_->running() || !writeReport_) return;
  // Copied so the report-making lambda owns its own report. The technician's name comes from the
  // dialog.
  const WriteReport report = *writeReport_;
  frmSettingsReport dialog(
      session_.Values(),
      [report](const std::string& technician) {
        return app::MakeSettingsReport(report.found ? &*report.found : nullptr, report.left, report.source, report.when,
                                       technician);
      },
      this);
  dialog.exec();
}

void frmMain::certificates() {
  if (scope_->running()) return;
  // The current run is passed only when it has a result.
  frmCertificates chooser(session_, session_.RunHasResult() ? &session_.CurrentRun() : nullptr, this);
  chooser.exec();
}

void frmMain::reportSettings() {
  frmReportSettings dialog(session_.Values(), this);
  dialog.exec();
}

// Edits a working copy; OK carries the changes back, marked for Update.
void frmMain::detailSettings() {
  if (scope_->running()) return;
  frmFsDialog dialog(session_.Record(), session_.Values(), this);
  dialog.exec();
  refreshDisplay();
  enableControls();
}

void frmMain::storeLocalFile() {
  if (scope_->running()) return;
  const QString proposed = lastFolder() + "/" + Q(app::ProposedSettingsFileName(session_.Record(), KvDate::now()));
  const QString path = FileDialog::save(this, Q(LoadText(5229)), proposed, kSeqFilter);
  if (path.isEmpty()) return;
  const app::Result stored = session_.StoreSequence(path.toStdString());
  if (!stored.ok()) {
    AddInfo(Q(stored.text), Colour(app::kFailureColor));
    MessageBox::critical(this, Q(stored.text));
    return;
  }
  AddInfo(Q(LoadText(5569, {QDir::toNativeSeparators(path).toStdString()})), Colour(app::kProgressColor));
  rememberFile(path);
}

void frmMain::loadLocalFile() {
  if (scope_->running()) return;
  const QString path = FileDialog::open(this, Q(LoadText(5228)), lastFolder(), kSeqFilter);
  if (path.isEmpty()) return;
  loadFile(path);
}

void frmMain::loadFile(const QString& path) {
  if (scope_->running()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  app::SequenceFile file;
  // The file is loaded into a separate SequenceFile first. The discard question comes only after a
  // successful load, so a failed load asks nothing.
  const app::Result loaded = session_.LoadSequence(path.toStdString(), file);
  QApplication::restoreOverrideCursor();
  if (!loaded.ok()) {
    // The record stays as it was; a recent file that has gone leaves the list.
    AddInfo(Q(loaded.text), Colour(app::kFailureColor));
    MessageBox::critical(this, Q(loaded.text));
    if (!QFileInfo::exists(path)) forgetRecentFile(path);
    return;
  }
  if (!unwritten_->confirmDiscard()) return;
  session_.ApplySequence(file);
  clsInstrument& record = session_.Record();
  SwitchLockedChannelsOn(session_.Values(), record);
  // After every value is in, so a setting the file gives as not sent ends
  // up unmarked whatever set it.
  record.SetChangeFlags(true, false);
  record.setImportFlag(true);
  txtSuffix_->setText(Q(session_.Values().FactoryRecordSuffix));
  fraStatus_->setDue({}, {});
  AddInfo(Q(LoadText(5570, {QDir::toNativeSeparators(path).toStdString()})), Colour(app::kProgressColor));
  valuesOld_ = false;
  rememberFile(path);
  refreshDisplay();
  enableControls();
}

// ---------------------------------------------------------------- menus

// File: Load, Store, recent files, Preferences, Exit; Help: the guide, About.
// Entries of other commands go in beside these.
void frmMain::buildMenus() {
  mnuRecent_ = new QMenu(mnuFile_);
  mnuRecent_->setObjectName("mnuRecent");
  mnuFile_->addMenu(mnuRecent_);
  connect(mnuRecent_, &QMenu::aboutToShow, this, &frmMain::fillRecentMenu);
  fillRecentMenu();
  mnuFile_->addSeparator();
  // section('|', 0, 0) takes the part of the text before the first '|'.
  QAction* fleet = mnuFile_->addAction(Q(LoadText(5877)).section('|', 0, 0) + "...", this, &frmMain::fleetRun);
  fleet->setObjectName("actFleetRun");
  mnuFile_->addSeparator();
  actReport_ = mnuFile_->addAction(Q(LoadText(5855)), this, &frmMain::settingsReport);
  actReport_->setObjectName("actReport");
  actCertificates_ = mnuFile_->addAction(Q(LoadText(5856)), this, &frmMain::certificates);
  actCertificates_->setObjectName("actCertificates");
  actReportSettings_ = mnuFile_->addAction(Q(LoadText(5851)) + "...", this, &frmMain::reportSettings);
  actReportSettings_->setObjectName("actReportSettings");
  mnuFile_->addSeparator();
  actPreferences_ = mnuFile_->addAction(QString(), this, &frmMain::preferences);
  actPreferences_->setObjectName("actPreferences");
  actPreferences_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  mnuFile_->addSeparator();
  actExit_ = mnuFile_->addAction(QString(), this, &QWidget::close);
  actExit_->setObjectName("actExit");
  actExit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  mnuHelp_ = menuBar()->addMenu(QString());
  mnuHelp_->setObjectName("mnuHelp");
  actGuide_ = mnuHelp_->addAction(QString(), this, &frmMain::showGuide);
  actGuide_->setObjectName("actGuide");
  actGuide_->setShortcut(QKeySequence(Qt::Key_F1));
  actAbout_ = mnuHelp_->addAction(QString(), this, &frmMain::showAbout);
  actAbout_->setObjectName("actAbout");
  // Their keys work wherever the focus is in the window.
  for (QAction* a : {actPreferences_, actExit_, actGuide_}) addAction(a);
}

void frmMain::fillRecentMenu() {
  mnuRecent_->clear();
  int n = 0;
  for (const std::string& file : desktop_.recentFiles) {
    const QString path = Q(file);
    // "&1 name.seq" in the menu, the whole path in its tooltip.
    QAction* a = mnuRecent_->addAction(QString("&%1 %2").arg(++n).arg(QFileInfo(path).fileName().replace("&", "&&")));
    a->setObjectName(QString("actRecent%1").arg(n));
    a->setToolTip(QDir::toNativeSeparators(path));
    a->setStatusTip(a->toolTip());
    connect(a, &QAction::triggered, this, [this, path] { loadFile(path); });
  }
  // An empty list shows one disabled placeholder entry.
  if (n == 0) mnuRecent_->addAction(TextPart(5933, 5))->setEnabled(false);
}

void frmMain::forgetRecentFile(const QString& path) {
  auto& list = desktop_.recentFiles;
  // Compared as an absolute path, the form rememberFile stores.
  const auto gone = std::remove(list.begin(), list.end(), QFileInfo(path).absoluteFilePath().toStdString());
  if (gone == list.end()) return;
  list.erase(gone, list.end());
  fillRecentMenu();
  (void)WriteDesktopState(options_.folder, desktop_);  // at worst it is offered again
}

QString frmMain::lastFolder() const {
  const QString last = Q(desktop_.lastFolder);
  // Falls back to the application folder when the last folder is empty or no longer a directory.
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return Q(session_.Values().AppFolder);
}

void frmMain::rememberFile(const QString& path) {
  RememberFile(desktop_, QFileInfo(path).absoluteFilePath().toStdString());
  fillRecentMenu();
  if (const std::string error = WriteDesktopState(options_.folder, desktop_); !error.empty())
    AddInfo(Q(error), Colour(app::kFailureColor));
}

void frmMain::forgetMonitor() {
  // The values shown were read from the monitor that went (not loaded from a file).
  if (lastRead_ && !session_.Record().ImportFlag()) valuesOld_ = true;
  lastRead_.reset();
}

void frmMain::updateOldValuesMark() {
  // Until the next read: a monitor that answers now may be another one.
  const bool shown = valuesOld_;
  const QString text = shown ? Q(LoadText(5939, {readAt_.toStdString()})) : QString();
  if (lblOldValues_->text() != text) {
    lblOldValues_->setText(text);
    lblOldValues_->setAccessibleName(text);
  }
  lblOldValues_->setVisible(shown);
}

void frmMain::showGuide() {
  if (guide_) {
    // Only one guide window is used: if guide_ still points to one, it is raised instead of
    // opening another. WA_DeleteOnClose frees it when it is closed.
    guide_->raise();
    guide_->activateWindow();
    return;
  }
  auto* guide = new frmGuide(session_.Values(), this);
  guide->setAttribute(Qt::WA_DeleteOnClose);
  guide_ = guide;
  guide->show();
}

void frmMain::showAbout() {
  frmAbout about(session_.Values(), this);
  about.exec();
}

void frmMain::preferences() {
  if (scope_->running()) return;
  frmPreferences dialog(session_.Values(), this);
  // The suffix field is refreshed only when the preferences were accepted.
  if (dialog.exec() != QDialog::Accepted) return;
  txtSuffix_->setText(Q(session_.Values().FactoryRecordSuffix));
}

// ---------------------------------------------------------------- closing

void frmMain::writeConfiguration() {
  // Stays off after an unreadable configuration, so it is not overwritten.
  if (!writeConfig_) return;
  const std::string error = WriteUserConfig(session_.Values());
  if (error.empty()) return;
  AddInfo(Q(LoadText(5571, {error})), Colour(app::kFailureColor));
  MessageBox::critical(this, Q(LoadText(5571, {error})));
}

void frmMain::closeEvent(QCloseEvent* event) {
  // A close during a command is held by the scope and comes back when it ends.
  if (scope_->running()) {
    event->ignore();
    return;
  }
  // With edits not written, letting them go is the question; else "End ?".
  const bool end = unwritten_->count() > 0 ? unwritten_->confirmDiscard()
                                           : MessageBox::question(this, Q(LoadText(5373)), "KV-7300");
  if (!end) {
    event->ignore();
    return;
  }
  // The timer stops first, then the configuration and the window geometry are saved, and the
  // session closes last.
  tmrInter_.stop();
  writeConfiguration();
  desktop_.windowGeometry = saveGeometry().toBase64().toStdString();
  (void)WriteDesktopState(options_.folder, desktop_);  // only the window's place is lost
  session_.Close();
  event->accept();
}

}  // namespace kv
