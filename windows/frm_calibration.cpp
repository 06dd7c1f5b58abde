/*
 * A calibration dialog for one gas. It shows a one-row grid (gas, span selection, concentration,
 * live reading), a live plot with a stability band, a step guide, a result panel and the Zero,
 * Span, Certificate and Exit buttons. showEvent queues load(), which switches the pump on, reads
 * the gas record into cal_ and starts readings through BusyScope. Each reading from SessionAdapter
 * feeds the plot, the stability watch and the grid, and a one-second tick recomputes the guide and
 * the button states. Zero and Span run frmUploadCalib modally, then show and report the result.
 * Exit, Escape and closing all go through exitCalibration, which waits while a command or the load
 * is running, then stops the readings and the pump.
 */
#include "windows/frm_calibration.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/calibration_rules.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "platform/qt_text.h"
#include "platform/session_adapter.h"
#include "windows/busy_scope.h"
#include "windows/frm_upload.h"
#include "windows/live_plot.h"
#include "windows/message_box.h"
#include "windows/report_windows.h"
#include "windows/window_helpers.h"

namespace kv {

namespace {

// Column indexes of the single grid row.
enum Column { kGas = 0, kSelect = 1, kConcentration = 2, kReading = 3 };

// Backgrounds for the editable concentration cell and for a selection cell that cannot be checked.
const QColor kEditable(192, 255, 255);
const QColor kNotSelectable(192, 192, 192);

// "&Zero"; a caption without the letter (Japanese) gets it after: "ゼロ(&Z)".
QString WithMnemonic(const QString& text, QChar key) {
  // Case-insensitive, first match: "Span" with 'S' gives "&Span". When the letter is missing,
  // "(&S)" is appended.
  const int at = text.indexOf(key, 0, Qt::CaseInsensitive);
  if (at >= 0) return QString(text).insert(at, '&');
  return text + "(&" + key.toUpper() + ")";
}

// The concentration cell's editor: Enter or Tab with a refused text keeps it
// open (the window shows why); leaving it otherwise drops the text.
class ConcentrationDelegate : public QStyledItemDelegate {
 public:
  ConcentrationDelegate(frmCalibration& window, QObject* parent) : QStyledItemDelegate(parent), window_(window) {}

  // Any commit Qt asks for goes through the window's check instead of writing the item. The window
  // then refills the grid itself.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) window_.enterConcentration(line->text());
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* line = qobject_cast<QLineEdit*>(object);
    // Commit keys are caught before the base filter, which would commit and close the editor on
    // its own.
    if (line && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      const bool commits = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
      // enterConcentration has already put the reason in the status. The text is selected for
      // retyping, and the event is consumed so the editor stays open.
      if (commits && !window_.enterConcentration(line->text())) {
        line->selectAll();
        return true;
      }
      if (commits) {
        // Taken already: close without a second check.
        emit closeEditor(line, QAbstractItemDelegate::NoHint);
        return true;
      }
    }
    // The result is ignored, but a refusal still leaves its reason in the status line while the
    // cell keeps its old value.
    if (line && event->type() == QEvent::FocusOut) {
      // Leaving the cell by the mouse: a refused text is dropped.
      window_.enterConcentration(line->text());
      emit closeEditor(line, QAbstractItemDelegate::NoHint);
      return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  frmCalibration& window_;
};

}  // namespace

frmCalibration::frmCalibration(SessionAdapter& adapter, BusyScope& scope, QWidget* parent)
    : QDialog(parent), adapter_(adapter), scope_(scope) {
  setObjectName("frmCalibration");
  setWindowTitle(Q(LoadText(9201)));
  // Cleared so that the fillGrid run before load() shows an empty record.
  cal_.ClearDatas();

  fraCalibration_ = new QGroupBox(Q(LoadText(5216)), this);
  fraCalibration_->setObjectName("fraCalibration");
  // One row and four columns; items are created below so fillGrid can use item() without null
  // checks.
  vfgCal_ = new QTableWidget(1, 4, fraCalibration_);
  vfgCal_->setObjectName("vfgCal");
  vfgCal_->setAccessibleName(Q(LoadText(5216)));
  QStringList headings = Q(LoadText(5666)).split('|');
  vfgCal_->setHorizontalHeaderLabels(headings);
  vfgCal_->verticalHeader()->hide();
  vfgCal_->setSelectionMode(QAbstractItemView::SingleSelection);
  vfgCal_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
  vfgCal_->setItemDelegateForColumn(kConcentration, new ConcentrationDelegate(*this, vfgCal_));
  vfgCal_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  vfgCal_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  vfgCal_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  vfgCal_->horizontalHeader()->setSectionResizeMode(kGas, QHeaderView::ResizeToContents);
  // Tab leaves the grid instead of moving between cells, so the tab order set below applies.
  vfgCal_->setTabKeyNavigation(false);
  for (int c = 0; c < 4; ++c) vfgCal_->setItem(0, c, new QTableWidgetItem);
  lblStatus_ = new QLabel(fraCalibration_);
  lblStatus_->setObjectName("lblStatus");
  lblStatus_->setWordWrap(true);
  lblStatus_->setStyleSheet("color: rgb(192, 0, 0)");
  lblStatus_->hide();
  auto* frame = new QVBoxLayout(fraCalibration_);
  frame->addWidget(vfgCal_);
  frame->addWidget(lblStatus_);

  lblStep_ = new QLabel(this);
  lblStep_->setObjectName("lblStep");
  lblStep_->setWordWrap(true);

  plot_ = new LivePlot(this);

  lblStability_ = new QLabel(this);
  lblStability_->setObjectName("lblStability");
  chkOverride_ = new QCheckBox(WithMnemonic(Q(LoadText(5906)), 'W'), this);
  chkOverride_->setObjectName("chkOverride");
  chkOverride_->setAccessibleName(Q(LoadText(5906)));
  auto* guideRow = new QHBoxLayout;
  guideRow->addWidget(lblStability_);
  guideRow->addStretch(1);
  guideRow->addWidget(chkOverride_);

  fraResult_ = new QGroupBox(Q(LoadText(5916)), this);
  fraResult_->setObjectName("fraResult");
  lblResult_ = new QLabel(fraResult_);
  lblResult_->setObjectName("lblResult");
  lblResult_->setWordWrap(true);
  lblResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  resultActions_ = new QHBoxLayout;
  resultActions_->addStretch(1);
  auto* resultLayout = new QVBoxLayout(fraResult_);
  resultLayout->addWidget(lblResult_);
  resultLayout->addLayout(resultActions_);
  fraResult_->hide();

  // Captions and mnemonic letters for indexes 0 to 3. The stretch added before index 3 pushes Exit
  // to the right.
  const int captions[4] = {5218, 5219, 5232, 5220};
  const QChar keys[4] = {'Z', 'S', 'T', 'X'};
  auto* buttons = new QHBoxLayout;
  for (int i = 0; i < 4; ++i) {
    cmdCal_[i] = new QPushButton(WithMnemonic(Q(LoadText(captions[i])), keys[i]), this);
    cmdCal_[i]->setObjectName(QString("cmdCal%1").arg(i));
    cmdCal_[i]->setAutoDefault(false);
    cmdCal_[i]->setAccessibleName(Q(LoadText(captions[i])));
    cmdCal_[i]->setEnabled(false);
    if (i == 3) buttons->addStretch(1);
    buttons->addWidget(cmdCal_[i]);
  }
  cmdCal_[2]->hide();  // a caption without a function
  cmdCertificate_ = new QPushButton(Q(LoadText(5857)), this);
  cmdCertificate_->setObjectName("cmdCertificate");
  cmdCertificate_->setAutoDefault(false);
  // The '&' is removed from the accessible name only, since this caption carries its own mnemonic.
  cmdCertificate_->setAccessibleName(Q(LoadText(5857)).remove('&'));
  cmdCertificate_->setEnabled(false);
  // Placed just before Exit.
  buttons->insertWidget(buttons->indexOf(cmdCal_[3]), cmdCertificate_);
  connect(cmdCertificate_, &QPushButton::clicked, this, [this] { ShowCertificates(this, adapter_.session()); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fraCalibration_);
  layout->addWidget(lblStep_);
  layout->addWidget(plot_, 1);
  layout->addLayout(guideRow);
  layout->addWidget(fraResult_);
  layout->addLayout(buttons);
  ApplyProgramFont(*this, adapter_.session().Values().ProgramFont);
  QFont stepFont = lblStep_->font();
  stepFont.setBold(true);
  lblStep_->setFont(stepFont);
  lblStability_->setFont(stepFont);
  setTabOrder(vfgCal_, chkOverride_);
  setTabOrder(chkOverride_, cmdCal_[0]);
  setTabOrder(cmdCal_[0], cmdCal_[1]);
  setTabOrder(cmdCal_[1], cmdCertificate_);
  setTabOrder(cmdCertificate_, cmdCal_[3]);

  // Filled before the height is fixed, so the row height matches its content.
  fillGrid();
  // One row and its heading, without room to scroll.
  vfgCal_->setFixedHeight(vfgCal_->horizontalHeader()->sizeHint().height() + vfgCal_->rowHeight(0) +
                          2 * vfgCal_->frameWidth());
  resize(640, 560);
  // Seconds to milliseconds, done in 64 bits: 30 gives a 30000 ms window.
  watch_.setWindow(int64_t{adapter_.session().Values().StabilitySeconds} * 1000);

  connect(cmdCal_[0], &QPushButton::clicked, this, &frmCalibration::zero);
  connect(cmdCal_[1], &QPushButton::clicked, this, &frmCalibration::span);
  connect(cmdCal_[3], &QPushButton::clicked, this, &frmCalibration::exitCalibration);
  connect(vfgCal_, &QTableWidget::itemChanged, this, &frmCalibration::onItemChanged);
  connect(&adapter_, &SessionAdapter::reading, this, &frmCalibration::showReading);
  connect(&scope_, &BusyScope::runningChanged, this, &frmCalibration::enableButtons);
  // Not inside the link's event: a port that is going still looks open there,
  // and a command cannot start.
  connect(&adapter_, &SessionAdapter::connectionChanged, this,
          [this] { QTimer::singleShot(0, this, &frmCalibration::linkChanged); });
  // A link change that linkChanged skipped because a command was running is retried once the
  // command ends.
  connect(&scope_, &BusyScope::runningChanged, this, [this](bool running) {
    if (!running && linkLost_) QTimer::singleShot(0, this, &frmCalibration::linkChanged);
  });
  scope_.holdCloses(*this);
  clock_.start();
  tmrTick_.setInterval(1000);
  // The plot's time axis and the guide move on every second, even without readings.
  connect(&tmrTick_, &QTimer::timeout, this, [this] {
    plot_->setNow(now());
    updateGuide();
  });
  // The override is one of spanOffered's inputs, so toggling it re-evaluates Span.
  connect(chkOverride_, &QCheckBox::toggled, this, &frmCalibration::enableButtons);
  updateGuide();
}

frmCalibration::~frmCalibration() = default;

QString frmCalibration::statusText() const { return lblStatus_->text(); }
QString frmCalibration::stepText() const { return lblStep_->text(); }
QString frmCalibration::stabilityText() const { return lblStability_->text(); }
// While the result panel is hidden this gives "", so no text is reported before the first run.
QString frmCalibration::resultText() const { return fraResult_->isHidden() ? QString() : lblResult_->text(); }

void frmCalibration::updateGuide() {
  const qint64 t = now();
  stability_ = watch_.state(t);
  const bool stable = stability_ == app::Stability::Stable;
  lblStability_->setText(Q(app::StabilityText(stability_)));
  lblStability_->setToolTip(Q(app::StabilityDetail(stability_, watch_.band(), watch_.window(), cal_)));
  lblStability_->setAccessibleName(lblStability_->text());
  lblStability_->setStyleSheet(stable ? "color: rgb(0, 140, 0)" : "color: rgb(200, 120, 0)");
  // Example with band 0.4: when stable with readings from 9.8 to 10.2, mid is 10.0 and the band
  // runs 9.8 to 10.2. When settling with a latest reading of 10.5, it runs 10.3 to 10.7.
  if (const auto r = watch_.range(t); r && !calibrating_ && reading_) {
    // Stable: the band holds the window's readings. Settling: it is where the
    // readings from now on must stay, around the latest.
    const float mid = stable ? (r->first + r->second) / 2.0f : *reading_;
    const float half = static_cast<float>(watch_.band() / 2.0);
    plot_->setBand(LivePlot::Band{t - watch_.window(), mid - half, mid + half, stable});
  } else {
    plot_->setBand(std::nullopt);
  }
  const bool span = guide_.step() == app::CalibrationStep::Spanning;
  // The time limit follows the current step: the span limit while Spanning, otherwise the other
  // one.
  lblStep_->setText(Q(guide_.instruction(cal_, cal_.AutoCalib(0), adapter_.session().CalibrationLimitSeconds(span))));
  lblStep_->setAccessibleName(lblStep_->text());
  enableButtons();
}

void frmCalibration::setStatus(const QString& text) {
  lblStatus_->setText(text);
  lblStatus_->setAccessibleName(text);
  // An empty text hides the label.
  lblStatus_->setVisible(!text.isEmpty());
}

void frmCalibration::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs only on the first show. The single shot lets the window appear before the pump and gas
  // commands run.
  if (loadStarted_) return;
  loadStarted_ = true;
  tmrTick_.start();
  QTimer::singleShot(0, this, &frmCalibration::load);
}

void frmCalibration::load() {
  app::Session& session = adapter_.session();
  QStringList problems;
  // A pump failure is listed, but loading goes on.
  if (const app::Result pump = scope_.run([&] { return session.SetPump(true); }); !pump.ok())
    problems << Q(pump.text);
  // The gas first: the readings' tick would cut a slow reply short.
  const app::Result gas = scope_.run([&] { return session.ReadGas(); });
  // Taken from the session even when the read failed. The span is selected by default whenever it
  // can be.
  cal_ = session.GasRecord();
  selectable_ = selected_ = app::SpanSelectable(cal_);
  if (!gas.ok()) problems << Q(gas.text);
  plot_->setFormat(session.GasDecimals(), Q(cal_.GasUnit(0)));
  watch_.setBand(app::StabilityBand(cal_));
  fillGrid();
  // An exit asked for during load skips starting readings; the exit finishes at the end of load.
  if (!exitPending_) {
    const app::Result readings = scope_.run([&] { return session.StartReadings(); });
    // A readings failure is listed only when the gas read succeeded.
    if (!readings.ok() && gas.ok()) problems << Q(readings.text);
  }
  // With no problems the joined text is empty, so the status line hides.
  setStatus(problems.join('\n').trimmed());
  loaded_ = true;
  enableButtons();
  if (exitPending_) exitCalibration();
}

void frmCalibration::fillGrid() {
  // setText and setCheckState emit itemChanged; filling_ makes onItemChanged ignore those changes.
  filling_ = true;
  const auto flagsFor = [](bool enabled) {
    // A disabled cell stays selectable but is not enabled, so it shows greyed.
    return enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsSelectable;
  };
  QTableWidgetItem* gas = vfgCal_->item(0, kGas);
  gas->setText(Q(app::CalibrationGasLabel(cal_)));
  gas->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);

  QTableWidgetItem* select = vfgCal_->item(0, kSelect);
  // The cell is checkable only when the gas is selectable, and shows a check only when it is also
  // selected.
  select->setFlags(selectable_ ? flagsFor(true) | Qt::ItemIsUserCheckable : flagsFor(false));
  select->setCheckState(selectable_ && selected_ ? Qt::Checked : Qt::Unchecked);
  select->setBackground(selectable_ ? QBrush() : QBrush(kNotSelectable));

  QTableWidgetItem* conc = vfgCal_->item(0, kConcentration);
  const bool editable = cal_.GasEnabled(0);
  conc->setText(Q(app::ConcentrationText(cal_)));
  conc->setFlags(editable ? flagsFor(true) | Qt::ItemIsEditable : flagsFor(false));
  conc->setBackground(editable ? QBrush(kEditable) : QBrush());
  conc->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);

  QTableWidgetItem* reading = vfgCal_->item(0, kReading);
  // The reading shows only for a selected gas with a reading; otherwise the kNoValue text.
  const float shown = selected_ && reading_ ? *reading_ : kNoValue;
  reading->setText(Q(ValueText(shown, adapter_.session().GasDecimals())));
  reading->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  reading->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  filling_ = false;

  plot_->setSpanLevel(selected_ ? std::optional<float>(cal_.AutoCalib(0)) : std::nullopt);
}

void frmCalibration::showReading(float value) {
  reading_ = value;
  plot_->addReading(now(), value);
  watch_.add(now(), value);
  // Guards this one cell update from onItemChanged.
  filling_ = true;
  const float shown = selected_ ? value : kNoValue;
  vfgCal_->item(0, kReading)->setText(Q(ValueText(shown, adapter_.session().GasDecimals())));
  filling_ = false;
}

void frmCalibration::linkChanged() {
  // Ignored before the load ends, after the exit and while an exit is pending.
  if (!loaded_ || exited_ || exitPending_) return;
  app::Session& session = adapter_.session();
  if (session.Connection() != app::ConnectionState::Connected) {
    // A loss is handled once, until the link is back.
    if (linkLost_) return;
    linkLost_ = true;
    const bool portGone = !session.PortOpen() || session.PortError();
    setStatus(Q(LoadText(portGone ? 5761 : 5762)) + '\n' + Q(LoadText(5763)));
    reading_.reset();
    // The loss goes into both the plot and the stability watch as kNoValue.
    plot_->addReading(now(), kNoValue);
    watch_.add(now(), kNoValue);
    fillGrid();
    updateGuide();
    return;
  }
  // Readings restart only after a loss and when no command is running. runCalibration and the
  // runningChanged handler call this again later.
  if (!linkLost_ || calibrating_ || scope_.running()) return;
  linkLost_ = false;
  const app::Result readings = scope_.run([&] { return session.StartReadings(); });
  setStatus(readings.ok() ? QString() : Q(readings.text));
}

void frmCalibration::onItemChanged(QTableWidgetItem* item) {
  if (filling_ || item->column() != kSelect) return;
  // A check on a gas that is not selectable is ignored; unchecking always takes effect.
  selected_ = selectable_ && item->checkState() == Qt::Checked;
  fillGrid();
  enableButtons();
}

bool frmCalibration::enterConcentration(const QString& text) {
  const app::ConcentrationEdit edit = app::CheckConcentration(cal_, adapter_.session().Record(), text.toStdString());
  // Returning false lets the delegate keep the editor open.
  if (edit.kind == app::ConcentrationEdit::Kind::Refused) {
    setStatus(Q(edit.why));
    return false;
  }
  // The accepted value becomes the span concentration, AutoCalib(0), which the plot and the span
  // run use.
  cal_.setAutoCalib(0, edit.value);
  const bool was = selectable_;
  selectable_ = app::SpanSelectable(cal_);
  // A concentration that makes the gas selectable selects it, as at load.
  if (!selectable_)
    selected_ = false;
  else if (!was)
    selected_ = true;
  setStatus({});
  fillGrid();
  updateGuide();
  return true;
}

void frmCalibration::enableButtons() {
  // Every button is off until the load ends, after the exit, during a calibration and while the
  // scope runs a command.
  const bool on = loaded_ && !exited_ && !calibrating_ && !scope_.running();
  for (QPushButton* b : cmdCal_) b->setEnabled(on);
  // A gas that cannot be spanned keeps Span, which then says why.
  const bool spanReady = !selectable_ || !selected_ ||
                         guide_.spanOffered(stability_, reading_, cal_.AutoCalib(0), chkOverride_->isChecked());
  cmdCal_[1]->setEnabled(on && spanReady);
  chkOverride_->setEnabled(on);
  // Certificates only once the session has a run result.
  cmdCertificate_->setEnabled(on && adapter_.session().RunHasResult());
}

void frmCalibration::zero() { runCalibration(frmUploadCalib::Mode::Zero); }

void frmCalibration::span() {
  // Puts the current cell on the selection cell before either message.
  vfgCal_->setCurrentCell(0, kSelect);
  // Two different messages: the gas cannot be spanned, or it is not selected.
  if (!app::SpanSelectable(cal_)) {
    MessageBox::critical(this, Q(LoadText(5380)), Q(LoadText(5346)));
    return;
  }
  if (!selected_) {
    MessageBox::critical(this, Q(LoadText(5345)), Q(LoadText(5346)));
    return;
  }
  runCalibration(frmUploadCalib::Mode::Span);
}

void frmCalibration::runCalibration(frmUploadCalib::Mode mode) {
  // Guards against a second start, for example a click queued while a command runs.
  if (!loaded_ || calibrating_ || exited_ || scope_.running()) return;
  const bool span = mode == frmUploadCalib::Mode::Span;
  calibrating_ = true;
  // The guide is told before the progress dialog, so the step text handed to it describes this
  // run.
  guide_.started(span);
  updateGuide();
  plot_->startRun(Q(LoadText(span ? 5219 : 5218)), now());
  frmUploadCalib progress(adapter_, scope_, mode, cal_.AutoCalib(0), this);
  progress.setInstruction(lblStep_->text());
  progress.exec();
  plot_->stopRun();
  calibrating_ = false;
  showResult(span, progress.result());
  // Cleared after every run, so the next span needs the override ticked again.
  chkOverride_->setChecked(false);
  updateGuide();
  // A link loss during the run is handled now that calibrating_ is false.
  if (linkLost_) QTimer::singleShot(0, this, &frmCalibration::linkChanged);
  report(mode, progress.result());
  // A pending exit is honoured only after the result has been reported.
  if (exitPending_) exitCalibration();
}

void frmCalibration::showResult(bool span, const app::Result& result) {
  const app::Session& session = adapter_.session();
  app::RunSummary run;
  run.span = span;
  run.conc = cal_.AutoCalib(0);
  run.why = result.text;
  switch (result.outcome) {
    case app::Outcome::Done:
      run.end = app::RunEnd::Done;
      run.before = session.Record().CalibBefore(0);
      run.after = session.Record().CalibAfter(0);
      break;
    case app::Outcome::CalibrationFailed: run.end = app::RunEnd::Failed; break;
    case app::Outcome::Cancelled:
      // A cancel after the calibration command was sent ends as NotConfirmed rather than
      // Cancelled.
      run.end = session.CalibrationSent() ? app::RunEnd::NotConfirmed : app::RunEnd::Cancelled;
      break;
    default: run.end = app::RunEnd::NoResult; break;
  }
  guide_.finished(run);
  lblResult_->setText(Q(app::RunSummaryText(cal_, run)));
  lblResult_->setAccessibleName(lblResult_->text());
  fraResult_->show();
}

void frmCalibration::report(frmUploadCalib::Mode mode, const app::Result& result) {
  const bool span = mode == frmUploadCalib::Mode::Span;
  switch (result.outcome) {
    case app::Outcome::Done:
    case app::Outcome::CalibrationFailed: {
      // The monitor answered: its result for the gas.
      const float reading = selected_ && reading_ ? *reading_ : kNoValue;
      MessageBox::information(this, Q(app::CalibrationResultLine(cal_, result.ok(), reading)), Q(LoadText(5355)));
      break;
    }
    case app::Outcome::Refused:
      MessageBox::critical(this, Q(result.text), Q(LoadText(span ? 5346 : 9201)));
      break;
    case app::Outcome::Cancelled:
      // Not a failure: the result under the plot says what is known.
      break;
    default: {
      QString text = Q(LoadText(5413));
      // The detail is added only when it differs from the general text.
      if (!result.text.empty() && result.text != LoadText(5413)) text += "\n" + Q(result.text);
      MessageBox::critical(this, text, Q(LoadText(9201)));
      break;
    }
  }
}

void frmCalibration::exitCalibration() {
  if (exited_) return;
  // Deferred when not loaded, calibrating or busy; load and runCalibration call this again when
  // exitPending_ is set.
  if (!loaded_ || calibrating_ || scope_.running()) {
    // After the command under way.
    exitPending_ = true;
    return;
  }
  // Set first, so the buttons disable and link changes are ignored during shutdown.
  exited_ = true;
  enableButtons();
  tmrTick_.stop();
  app::Session& session = adapter_.session();
  // Readings stop before the pump is switched off.
  session.StopReadings();
  const app::Result pump = scope_.run([&] { return session.SetPump(false); });
  if (!pump.ok()) MessageBox::critical(this, Q(pump.text), Q(LoadText(9201)));
  // Uses done directly, because reject would route back here.
  QDialog::done(QDialog::Accepted);
}

// Escape takes the same path, so the pump is still switched off.
void frmCalibration::reject() { exitCalibration(); }

void frmCalibration::closeEvent(QCloseEvent* event) {
  if (exited_) {
    event->accept();
    return;
  }
  // The window stays open until exitCalibration reaches done(), which may wait for a command to
  // finish.
  event->ignore();
  exitCalibration();
}

}  // namespace kv
