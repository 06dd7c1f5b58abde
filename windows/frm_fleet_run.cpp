/*
 * Applies one template configuration, taken from a chosen sequence file or from the on-screen
 * record, to monitor after monitor as each is connected on the port. The window moves through its
 * states: Idle, then WaitingForMonitor, Busy while reading, Asking (skipped when "without asking"
 * is ticked), Busy while writing, then WaitingForUnplug and back to WaitingForMonitor, until Stop
 * leads to Ended. SessionAdapter's connection changes drive the two waiting states. app::FleetRun
 * does the reading and writing inside the BusyScope and calls back through hooks to ask about
 * repeats and to add each finished monitor to the summary table. When the run ends a summary file
 * is written, and the window can only be closed while idle or ended.
 */
#include "windows/frm_fleet_run.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "base/texts.h"
#include "platform/qt_link_host.h"
#include "platform/qt_text.h"
#include "platform/session_adapter.h"
#include "windows/busy_scope.h"
#include "windows/file_dialog.h"
#include "windows/frm_upload.h"
#include "windows/message_box.h"
#include "windows/window_helpers.h"

namespace kv {

namespace {

// One caption of a text that holds several, separated by "|".
QString Part(int id, int index) { return Q(LoadText(id)).split('|').value(index); }

// The enumerators index the "|"-separated parts of text 5877 in declaration order, so kTitle is
// part 0 and kChanges part 11; adding or reordering one must match that text. Status indexes text
// 5878 the same way, and a missing part gives an empty string.
enum Caption {
  kTitle, kTemplate, kFile, kOnScreen, kChoose, kWithoutAsking, kStart, kStop, kWrite, kSkip, kClose, kChanges
};
enum Status { kReading, kWriting, kAsking, kNoFile, kStopped };
QString CaptionText(Caption c) { return Part(5877, c); }
QString StatusText(Status s) { return Part(5878, s); }

// "&Start"; a caption without the letter (Japanese) gets it after: "開始(&S)".
QString WithMnemonic(const QString& text, QChar key) {
  // Inserts before the first case-insensitive match, so "Stop" with 'T' gives "S&top". Unlike the
  // fleet window's helper, no space goes before "(&".
  const int at = text.indexOf(key, 0, Qt::CaseInsensitive);
  if (at >= 0) return QString(text).insert(at, '&');
  return text + "(&" + key.toUpper() + ")";
}

template <class Button>
Button* Make(QWidget* parent, const char* name, Caption caption, QChar key) {
  // Only the visible caption gets the ampersand; the accessible name stays plain.
  auto* b = new Button(WithMnemonic(CaptionText(caption), key), parent);
  b->setObjectName(name);
  b->setAccessibleName(CaptionText(caption));
  return b;
}

const char kSeqFilter[] = "Config Data (*.seq);;All files (*.*)";

}  // namespace

frmFleetRun::frmFleetRun(SessionAdapter& adapter, BusyScope& scope, const clsInstrument& onScreen, QString portName,
                         QWidget* parent)
    : QDialog(parent), adapter_(adapter), scope_(scope), onScreen_(onScreen), portName_(std::move(portName)) {
  setObjectName("frmFleetRun");
  setWindowTitle(CaptionText(kTitle));

  auto* fraTemplate = new QGroupBox(CaptionText(kTemplate), this);
  fraTemplate->setObjectName("fraTemplate");
  optFile_ = Make<QRadioButton>(fraTemplate, "optFile", kFile, 'F');
  txtFile_ = new QLineEdit(fraTemplate);
  txtFile_->setObjectName("txtFile");
  txtFile_->setAccessibleName(CaptionText(kFile));
  txtFile_->setMinimumWidth(320);
  cmdChoose_ = Make<QPushButton>(fraTemplate, "cmdChoose", kChoose, 'H');
  optRecord_ = Make<QRadioButton>(fraTemplate, "optRecord", kOnScreen, 'R');
  // The file template is the default choice.
  optFile_->setChecked(true);
  auto* tpl = new QGridLayout(fraTemplate);
  tpl->addWidget(optFile_, 0, 0);
  tpl->addWidget(txtFile_, 0, 1);
  tpl->addWidget(cmdChoose_, 0, 2);
  tpl->addWidget(optRecord_, 1, 0, 1, 3);
  chkYes_ = Make<QCheckBox>(this, "chkYes", kWithoutAsking, 'A');

  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName("lblStatus");
  lblStatus_->setWordWrap(true);
  QFont big = lblStatus_->font();
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  lblStatus_->setFont(big);
  lblCount_ = new QLabel(this);
  lblCount_->setObjectName("lblCount");

  auto* lblChanges = new QLabel(CaptionText(kChanges), this);
  txtChanges_ = new QPlainTextEdit(this);
  txtChanges_->setObjectName("txtChanges");
  txtChanges_->setReadOnly(true);
  txtChanges_->setTabChangesFocus(true);
  txtChanges_->setAccessibleName(CaptionText(kChanges));
  txtChanges_->setMaximumHeight(110);
  lblChanges->setBuddy(txtChanges_);
  cmdWrite_ = Make<QPushButton>(this, "cmdWrite", kWrite, 'W');
  cmdSkip_ = Make<QPushButton>(this, "cmdSkip", kSkip, 'K');

  const QStringList headings = Q(LoadText(5872)).split('|');
  // One column for each "|" part of text 5872.
  tblSummary_ = new QTableWidget(0, static_cast<int>(headings.size()), this);
  tblSummary_->setObjectName("tblSummary");
  tblSummary_->setAccessibleName(CaptionText(kTitle));
  tblSummary_->setHorizontalHeaderLabels(headings);
  tblSummary_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblSummary_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblSummary_->setTabKeyNavigation(false);
  tblSummary_->verticalHeader()->setDefaultSectionSize(tblSummary_->fontMetrics().height() + 6);
  // A failure's text is long: its cell shows the start, the tip all of it.
  tblSummary_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tblSummary_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Interactive);
  tblSummary_->horizontalHeader()->setStretchLastSection(true);
  // Only the result column starts at a fixed width; the others fit their contents and the last one
  // stretches.
  tblSummary_->setColumnWidth(2, 180);
  tblSummary_->setWordWrap(false);
  lblSaved_ = new QLabel(this);
  lblSaved_->setObjectName("lblSaved");
  lblSaved_->setWordWrap(true);

  cmdStart_ = Make<QPushButton>(this, "cmdStart", kStart, 'S');
  cmdStop_ = Make<QPushButton>(this, "cmdStop", kStop, 'T');
  cmdClose_ = Make<QPushButton>(this, "cmdClose", kClose, 'C');

  auto* answer = new QHBoxLayout;
  answer->addWidget(cmdWrite_);
  answer->addWidget(cmdSkip_);
  answer->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdStart_);
  buttons->addWidget(cmdStop_);
  buttons->addStretch(1);
  buttons->addWidget(cmdClose_);
  auto* all = new QVBoxLayout(this);
  all->addWidget(fraTemplate);
  all->addWidget(chkYes_);
  all->addWidget(lblStatus_);
  all->addWidget(lblCount_);
  all->addWidget(lblChanges);
  all->addWidget(txtChanges_);
  all->addLayout(answer);
  all->addWidget(tblSummary_, 1);
  all->addWidget(lblSaved_);
  all->addLayout(buttons);

  connect(cmdChoose_, &QPushButton::clicked, this, [this] {
    // The dialog opens at the path already typed, and picking a file also selects the file option.
    const QString path = FileDialog::open(this, CaptionText(kFile), txtFile_->text(), kSeqFilter);
    if (!path.isEmpty()) {
      txtFile_->setText(path);
      optFile_->setChecked(true);
    }
  });
  // Toggling the option enables or disables the path box and Choose.
  connect(optFile_, &QRadioButton::toggled, this, &frmFleetRun::enableControls);
  connect(cmdStart_, &QPushButton::clicked, this, &frmFleetRun::start);
  connect(cmdStop_, &QPushButton::clicked, this, &frmFleetRun::stop);
  // Close goes through reject, so it follows the same idle-only rule as Esc.
  connect(cmdClose_, &QPushButton::clicked, this, &frmFleetRun::reject);
  connect(cmdWrite_, &QPushButton::clicked, this, &frmFleetRun::writeMonitor);
  connect(cmdSkip_, &QPushButton::clicked, this, &frmFleetRun::skipMonitor);
  connect(&adapter_, &SessionAdapter::connectionChanged, this, &frmFleetRun::connectionChanged);

  ApplyProgramFont(*this, adapter_.session().Values().ProgramFont);
  resize(640, 560);
  setState(State::Idle, {});
}

frmFleetRun::~frmFleetRun() = default;

QString frmFleetRun::statusText() const { return lblStatus_->text(); }
QString frmFleetRun::countText() const { return lblCount_->text(); }

// Before the first Start there is no run, and an empty list is returned.
const std::vector<app::FleetMonitor>& frmFleetRun::monitors() const {
  static const std::vector<app::FleetMonitor> none;
  return run_ ? run_->Monitors() : none;
}

void frmFleetRun::setState(State state, const QString& status) {
  state_ = state;
  lblStatus_->setText(status);
  lblStatus_->setAccessibleName(status);
  // Counts are zeros before any run, and every state change refreshes them along with the
  // controls.
  const app::FleetCounts c = run_ ? run_->Counts() : app::FleetCounts{};
  lblCount_->setText(
      Q(LoadText(5876, {std::to_string(c.done), std::to_string(c.failed), std::to_string(c.skipped)})));
  lblCount_->setAccessibleName(lblCount_->text());
  enableControls();
}

// Idle covers Idle and Ended. Stop works in both waiting states and in Asking but not while Busy.
// Write and Skip work only in Asking, where Write becomes the default so Enter writes.
void frmFleetRun::enableControls() {
  const bool idle = state_ == State::Idle || state_ == State::Ended;
  optFile_->setEnabled(idle);
  optRecord_->setEnabled(idle);
  txtFile_->setEnabled(idle && optFile_->isChecked());
  cmdChoose_->setEnabled(idle && optFile_->isChecked());
  chkYes_->setEnabled(idle);
  cmdStart_->setEnabled(idle);
  cmdStop_->setEnabled(!idle && state_ != State::Busy);
  cmdClose_->setEnabled(idle);
  cmdWrite_->setEnabled(state_ == State::Asking);
  cmdSkip_->setEnabled(state_ == State::Asking);
  cmdWrite_->setDefault(state_ == State::Asking);
  cmdStart_->setDefault(idle);
}

// Refused during a run. An empty path or a failed load shows a message, puts focus on the path and
// leaves any previous run and its table untouched.
void frmFleetRun::start() {
  if (!(state_ == State::Idle || state_ == State::Ended)) return;
  app::Session& session = adapter_.session();
  app::SequenceFile tpl;
  if (optFile_->isChecked()) {
    if (txtFile_->text().trimmed().isEmpty()) {
      MessageBox::critical(this, StatusText(kNoFile));
      txtFile_->setFocus();
      return;
    }
    if (const app::Result loaded = session.LoadSequence(txtFile_->text().toStdString(), tpl); !loaded.ok()) {
      MessageBox::critical(this, Q(loaded.text));
      txtFile_->setFocus();
      return;
    }
  } else {
    tpl.record = onScreen_;
  }
  app::FleetRun::Hooks hooks;
  // The repeat hook asks, naming the serial; its answer is returned to FleetRun.
  hooks.repeat = [this](const app::FleetMonitor& m) {
    return MessageBox::question(this, Q(LoadText(5879, {m.serial})), CaptionText(kTitle), true);
  };
  hooks.finished = [this](const app::FleetMonitor& m) { addRow(m); };
  // Any previous run is replaced only here, after the template loaded; the table, change text,
  // saved line and summary path are then cleared, and started_ later names the summary file.
  run_ = std::make_unique<app::FleetRun>(session, std::move(tpl), &QtLinkHost::PumpOnce, std::move(hooks));
  tblSummary_->setRowCount(0);
  txtChanges_->clear();
  lblSaved_->clear();
  summaryPath_.clear();
  stopAsked_ = false;
  started_ = KvDate::now();
  setState(State::WaitingForMonitor, Q(LoadText(5868, {portName_.toStdString()})));
  // Called at once so a monitor that is already connected is taken without waiting for another
  // connection event.
  connectionChanged();
}

// Asking skips the pending monitor and ends now. Waiting ends now. Busy only sets the flag;
// afterMonitor sees it once the monitor is done and ends the run then.
void frmFleetRun::stop() {
  if (state_ == State::Idle || state_ == State::Ended) return;
  stopAsked_ = true;
  if (state_ == State::Asking) run_->Skip();
  // A monitor under way is finished first.
  if (state_ != State::Busy) endRun();
}

void frmFleetRun::reject() {
  // Ignored during a run, so Esc and the close box do nothing until the run has ended.
  if (state_ == State::Idle || state_ == State::Ended) QDialog::reject();
}

void frmFleetRun::connectionChanged() {
  const bool connected = adapter_.session().Connection() == app::ConnectionState::Connected;
  // Unplugging after a monitor clears its changes and returns to waiting for the next one.
  if (state_ == State::WaitingForUnplug && !connected) {
    txtChanges_->clear();
    setState(State::WaitingForMonitor, Q(LoadText(5868, {portName_.toStdString()})));
  }
  // Taken once the event that brought it has been handled.
  if (state_ == State::WaitingForMonitor && connected)
    QTimer::singleShot(0, this, [this] {
      // The state and the link are checked again when the deferred call runs, since a stop or
      // another disconnect may come first.
      if (state_ == State::WaitingForMonitor && adapter_.session().Connection() == app::ConnectionState::Connected)
        takeMonitor();
    });
}

void frmFleetRun::takeMonitor() {
  setState(State::Busy, StatusText(kReading));
  txtChanges_->clear();
  bool pending = false;
  // Take's outcome is kept in pending; the scope gets an empty Result.
  scope_.run([&] {
    pending = run_->Take();
    return app::Result{};
  });
  // With nothing pending there is nothing to ask or write, and the window moves straight on.
  if (!pending) {
    afterMonitor();
    return;
  }
  const app::FleetMonitor& m = run_->Pending();
  QString changes = Q(m.serial + "  " + m.station);
  // Shows serial and station, then one "name: before -> after" line per change, or text 5468 when
  // there are none.
  if (m.changes.empty()) changes += "\n" + Q(LoadText(5468));
  for (const auto& c : m.changes) changes += "\n" + Q(c.name + ": " + c.before + " -> " + c.after);
  txtChanges_->setPlainText(changes);
  // chkYes_ cannot change during a run, so the choice made at Start holds. A pending stop always
  // asks.
  if (chkYes_->isChecked() && !stopAsked_) {
    writeMonitor();
    return;
  }
  setState(State::Asking, StatusText(kAsking));
  cmdWrite_->setFocus();
}

void frmFleetRun::writeMonitor() {
  // Accepts Busy as well as Asking because takeMonitor calls it directly when writing without
  // asking.
  if (!run_ || (state_ != State::Asking && state_ != State::Busy)) return;
  setState(State::Busy, StatusText(kWriting));
  scope_.run([this] {
    run_->Write();
    return app::Result{};
  });
  afterMonitor();
}

void frmFleetRun::skipMonitor() {
  // Skip applies only to a monitor awaiting an answer.
  if (state_ != State::Asking) return;
  run_->Skip();
  afterMonitor();
}

void frmFleetRun::afterMonitor() {
  if (stopAsked_) {
    endRun();
    return;
  }
  setState(State::WaitingForUnplug, Q(LoadText(5869)));
  // Checked at once in case the monitor was already unplugged.
  connectionChanged();
}

// Runs through the finished hook. Only a Verified monitor lists its changes. Other states show the
// state name and ": " plus the result. Line breaks become spaces so each row stays one line, and
// the tooltip holds the full text. A Failed result is drawn in red.
void frmFleetRun::addRow(const app::FleetMonitor& m) {
  const int row = tblSummary_->rowCount();
  tblSummary_->insertRow(row);
  std::string changes;
  if (m.state == app::FleetMonitor::State::Verified)
    for (const auto& c : m.changes) changes += (changes.empty() ? "" : "; ") + c.name + ": " + c.before + " -> " + c.after;
  std::string result = app::FleetStateName(m.state);
  if (m.state != app::FleetMonitor::State::Verified) result += ": " + m.result;
  const QString cells[] = {Q(m.serial), Q(m.station), Q(result).replace("\r\n", " ").replace('\n', ' '), Q(changes)};
  for (int c = 0; c < 4; ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    item->setToolTip(cells[c]);
    if (c == 2 && m.state == app::FleetMonitor::State::Failed) item->setForeground(QColor(192, 0, 0));
    tblSummary_->setItem(row, c, item);
  }
  tblSummary_->scrollToBottom();
}

void frmFleetRun::endRun() {
  // run_ is set here, since this is reached only from a run begun by start.
  const std::string path = app::FleetSummaryPath(adapter_.session().Values(), started_);
  // Success keeps the path in summaryPath_ and shows it; failure shows the reason. The run ends
  // either way.
  if (const std::string problem = app::WriteFleetSummary(path, run_->Monitors()); problem.empty()) {
    summaryPath_ = Q(path);
    lblSaved_->setText(Q(LoadText(5874, {path})));
  } else {
    lblSaved_->setText(Q(LoadText(5875, {problem})));
  }
  setState(State::Ended, StatusText(kStopped));
  cmdClose_->setFocus();
}

}  // namespace kv
