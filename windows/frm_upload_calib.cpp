/*
 * Runs one zero or span calibration in an application-modal dialog. showEvent schedules run()
 * once. run() stops the live readings, calls Session::Zero or Span inside the busy scope, restarts
 * the readings and then accepts, keeping both results for the caller. When the session reports
 * that the calibration was sent, the Cancel text changes and the note appears. A 200 ms timer
 * shows the elapsed time beside the session's limit.
 */
#include "windows/frm_upload_calib.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/calibration_guide.h"
#include "base/texts.h"
#include "platform/qt_text.h"
#include "platform/session_adapter.h"
#include "windows/busy_scope.h"
#include "windows/frm_upload.h"
#include "windows/window_helpers.h"

namespace kv {

frmUploadCalib::frmUploadCalib(SessionAdapter& adapter, BusyScope& scope, Mode mode, float conc, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      adapter_(adapter),
      scope_(scope),
      mode_(mode),
      conc_(conc) {
  setObjectName("frmUploadCalib");
  setWindowModality(Qt::ApplicationModal);
  const QString caption = Q(LoadText(mode == Mode::Zero ? 6002 : 6003));
  setWindowTitle(caption);

  lblUpload_ = new QLabel(caption, this);
  lblUpload_->setObjectName("lblUpload");
  lblUpload_->setWordWrap(true);
  lblNote_ = new QLabel(Q(LoadText(5908)), this);
  lblNote_->setObjectName("lblNote");
  lblNote_->setWordWrap(true);
  lblNote_->hide();
  // The session's time limit for this mode, shown beside the elapsed time.
  limitSeconds_ = adapter_.session().CalibrationLimitSeconds(mode == Mode::Span);
  prgUpload_ = new QProgressBar(this);
  prgUpload_->setObjectName("prgUpload");
  prgUpload_->setRange(0, 0);  // no count to show: a moving bar
  prgUpload_->setTextVisible(false);
  prgUpload_->setAccessibleName(caption);
  lblElapsed_ = new QLabel(this);
  lblElapsed_->setObjectName("lblElapsed");
  cmdCancel_ = new QPushButton(Q(LoadText(7011)), this);
  cmdCancel_->setObjectName("cmdCancel");
  cmdCancel_->setAutoDefault(false);
  cmdCancel_->setAccessibleName(cmdCancel_->text());

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblElapsed_, 1);
  bottom->addSpacing(24);
  bottom->addWidget(cmdCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblUpload_);
  layout->addWidget(prgUpload_);
  layout->addWidget(lblNote_);
  layout->addLayout(bottom);
  ApplyProgramFont(*this, adapter_.session().Values().ProgramFont);
  prgUpload_->setMinimumWidth(320);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(cmdCancel_, &QPushButton::clicked, this, &frmUploadCalib::cancel);
  connect(&adapter_, &SessionAdapter::busyChanged, this, &frmUploadCalib::busyChanged);
  tmrInter_.setInterval(200);
  connect(&tmrInter_, &QTimer::timeout, this, &frmUploadCalib::showElapsed);
  // Shows a zero time before the run starts, because elapsed_ is not yet valid.
  showElapsed();
}

QString frmUploadCalib::elapsedText() const { return lblElapsed_->text(); }
QString frmUploadCalib::cancelText() const { return cmdCancel_->text(); }

void frmUploadCalib::setInstruction(const QString& text) {
  lblUpload_->setText(text);
  prgUpload_->setAccessibleName(text);
}

// Once the command is out a cancel only stops the waiting: the button says so.
void frmUploadCalib::busyChanged() {
  // This happens once per window: a visible note means the switch was already made, and after
  // done_ the closing window is left unchanged.
  if (!adapter_.session().Busy().calibrationSent || lblNote_->isVisible() || done_) return;
  cmdCancel_->setText(Q(LoadText(5907)));
  cmdCancel_->setAccessibleName(cmdCancel_->text());
  lblNote_->show();
}

void frmUploadCalib::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnScreen(*this);
  // Later shows only centre the window again; the run starts just once.
  if (started_) return;
  started_ = true;
  // From the event loop, so that exec() is waiting when the run starts.
  QTimer::singleShot(0, this, &frmUploadCalib::run);
}

void frmUploadCalib::run() {
  elapsed_.start();
  tmrInter_.start();
  app::Session& session = adapter_.session();
  // Waits for a reading still under way, so the calibration's reply is not taken for one.
  session.StopReadings();
  // The result is taken from scope_.run once the calibration has ended, so the lines below follow
  // the whole run.
  result_ = scope_.run([&] { return mode_ == Mode::Zero ? session.Zero() : session.Span(conc_); });
  // Cancel is off from here on, so nothing can cancel the restart of the readings.
  cmdCancel_->setEnabled(false);
  // Also after a cancel: a technician who stopped waiting watches the reading.
  readings_ = scope_.run([&] { return session.StartReadings(); });
  tmrInter_.stop();
  // done_ tells closeEvent, cancel and busyChanged that the run is over.
  done_ = true;
  accept();
}

void frmUploadCalib::cancel() {
  // Ignored after the run, or when the button is already disabled by an earlier cancel.
  if (done_ || !cmdCancel_->isEnabled()) return;
  cmdCancel_->setEnabled(false);
  adapter_.session().Cancel();
}

void frmUploadCalib::showElapsed() {
  const qint64 seconds = elapsed_.isValid() ? elapsed_.elapsed() / 1000 : 0;
  // 130 s gives "2:10", shown together with the limit as MinutesText formats it.
  const std::string text = std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                           std::to_string(seconds % 60);
  lblElapsed_->setText(Q(LoadText(5911, {text, app::MinutesText(limitSeconds_)})));
  lblElapsed_->setAccessibleName(lblElapsed_->text());
}

void frmUploadCalib::closeEvent(QCloseEvent* event) {
  // No close box: the window ends with its run.
  if (!done_) event->ignore();
}

// Esc only cancels; the window closes when run() accepts.
void frmUploadCalib::reject() { cancel(); }

}  // namespace kv
