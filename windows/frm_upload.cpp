/*
 * Drives a progress dialog from the SessionAdapter's busyChanged signal. onBusy shows the dialog
 * when a command is busy with a non-empty label, updates the title, status, bar and count on each
 * later signal, and hides the dialog when busy ends. A 200 ms timer refreshes the elapsed time
 * while the dialog is shown. While it is visible, an application-wide event filter lets input
 * through only to this dialog, the active modal widget and the active popup, so other windows wait
 * without being made modal. Cancel and Esc both end in Session::Cancel().
 */
#include "windows/frm_upload.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "base/texts.h"
#include "platform/qt_text.h"
#include "platform/session_adapter.h"
#include "windows/window_helpers.h"

namespace kv {

namespace {

// Commands are told apart only by the prefix of their name, "read" or "update". Any other command
// takes its title from the busy label and gets a plain count.
bool IsRead(const QString& command) { return command.startsWith("read"); }
bool IsWrite(const QString& command) { return command.startsWith("update"); }

// These event types count as user input. Every other event, such as paint, timer or close
// requests, still reaches the other windows.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop: return true;
    default: return false;
  }
}

// The window an event goes to: a widget's, a window's own, or that of the
// widget owning an action or shortcut.
QObject* TopOf(QObject* object) {
  // Walks up the parents: the first widget gives its top-level window, and a QWindow is returned
  // as it is. Returns null when neither is found.
  for (QObject* o = object; o; o = o->parent()) {
    if (auto* widget = qobject_cast<QWidget*>(o)) return widget->window();
    if (auto* window = qobject_cast<QWindow*>(o)) return window;
  }
  return nullptr;
}

}  // namespace

frmUpload::frmUpload(SessionAdapter& adapter, const FontData& font, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), adapter_(adapter) {
  setObjectName("frmUpload");
  setWindowTitle(Q(LoadText(6004)));

  lblUpload_ = new QLabel(Q(LoadText(6004)), this);
  lblUpload_->setObjectName("lblUpload");
  prgUpload_ = new QProgressBar(this);
  prgUpload_->setObjectName("prgUpload");
  prgUpload_->setTextVisible(false);
  lblCount_ = new QLabel(this);
  lblCount_->setObjectName("lblCount");
  lblElapsed_ = new QLabel(this);
  lblElapsed_->setObjectName("lblElapsed");
  lblElapsed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  cmdCancel_ = new QPushButton(Q(LoadText(7011)), this);
  cmdCancel_->setObjectName("cmdCancel");
  cmdCancel_->setAutoDefault(false);
  cmdCancel_->setAccessibleName(cmdCancel_->text());

  auto* counts = new QHBoxLayout;
  counts->addWidget(lblCount_, 1);
  counts->addSpacing(24);
  counts->addWidget(lblElapsed_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblUpload_);
  layout->addWidget(prgUpload_);
  layout->addLayout(counts);
  layout->addLayout(buttons);

  ApplyProgramFont(*this, font);
  prgUpload_->setMinimumWidth(320);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(cmdCancel_, &QPushButton::clicked, this, &frmUpload::cancel);
  connect(&adapter_, &SessionAdapter::busyChanged, this, &frmUpload::onBusy);
  tmrInter_.setInterval(200);
  connect(&tmrInter_, &QTimer::timeout, this, &frmUpload::showElapsed);
}

void frmUpload::setCaption(const QString& caption) {
  callerCaption_ = true;
  setWindowTitle(caption);
}

void frmUpload::setStatusText(const QString& text) {
  callerText_ = true;
  lblUpload_->setText(text);
  lblUpload_->setAccessibleName(text);
}

QString frmUpload::statusText() const { return lblUpload_->text(); }
QString frmUpload::countText() const { return lblCount_->text(); }
QString frmUpload::elapsedText() const { return lblElapsed_->text(); }

void frmUpload::onBusy(bool busy, const QString& command, int done, int total) {
  if (!busy) {
    tmrInter_.stop();
    elapsed_.invalidate();
    // Caller texts last for one command only. The next command shows its own texts unless the
    // caller sets them again.
    callerCaption_ = callerText_ = false;
    hide();
    return;
  }
  if (!isVisible()) {
    // Only once the command passed its questions: its label says so.
    const std::string label = adapter_.session().Busy().label;
    // A busy state without a label does not open the window yet; a later signal that carries a
    // label will.
    if (label.empty()) return;
    command_ = command;
    if (!callerCaption_)
      setWindowTitle(IsRead(command) ? Q(LoadText(6056)) : IsWrite(command) ? Q(LoadText(6057)) : Q(label));
    if (!callerText_) {
      lblUpload_->setText(Q(label));
      lblUpload_->setAccessibleName(Q(label));
    }
    cmdCancel_->setEnabled(true);
    cmdCancel_->setText(Q(LoadText(7011)));
    cmdCancel_->setAccessibleName(cmdCancel_->text());
    // The elapsed time starts at the first busy signal that shows the window and is not restarted
    // by later steps.
    elapsed_.start();
    showElapsed();
    tmrInter_.start();
    show();
    CentreOnScreen(*this);
    raise();
  }
  // A later step of the command (the read-back after a write) names itself.
  if (!callerText_) {
    const QString label = Q(adapter_.session().Busy().label);
    if (!label.isEmpty() && label != lblUpload_->text()) {
      lblUpload_->setText(label);
      lblUpload_->setAccessibleName(label);
    }
  }
  // A write that has begun runs on to its store: Cancel cannot stop it.
  if (!adapter_.session().Busy().cancellable) {
    cmdCancel_->setEnabled(false);
    cmdCancel_->setText(Q(LoadText(5684)));
    cmdCancel_->setAccessibleName(cmdCancel_->text());
  }
  // Done 7 of 20 sets the bar to 7 of 20, and done 25 of 20 is held at 20. A total of 0 or less
  // sets the range to 0..0, which QProgressBar draws as a busy bar, and leaves the count empty.
  if (total > 0) {
    prgUpload_->setRange(0, total);
    prgUpload_->setValue(std::min(done, total));
  } else {
    prgUpload_->setRange(0, 0);  // not known yet: a moving bar
  }
  const std::string d = std::to_string(done), t = std::to_string(total);
  QString count;
  if (total <= 0)
    count.clear();
  else if (IsRead(command))
    count = Q(LoadText(5480, {d, t}));
  else if (IsWrite(command))
    count = Q(LoadText(5481, {d, t}));
  else
    count = Q(d + " / " + t);
  lblCount_->setText(count);
  lblCount_->setAccessibleName(count);
  // With no count, the bar's accessible name falls back to the status text.
  prgUpload_->setAccessibleName(count.isEmpty() ? lblUpload_->text() : count);
}

void frmUpload::cancel() {
  cmdCancel_->setEnabled(false);
  // The button is disabled first so that a second click cannot cancel twice; the session decides
  // what stops.
  adapter_.session().Cancel();
}

void frmUpload::showElapsed() {
  // Minutes and zero-padded seconds: 75000 ms is 75 s and gives "1:15", and 5000 ms gives "0:05".
  const qint64 seconds = elapsedMs() / 1000;
  const std::string text = std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                           std::to_string(seconds % 60);
  lblElapsed_->setText(Q(LoadText(5482, {text})));
  lblElapsed_->setAccessibleName(lblElapsed_->text());
}

void frmUpload::closeEvent(QCloseEvent* event) {
  // No close box: the window ends with its command.
  event->ignore();
}

void frmUpload::reject() {
  // Esc cancels only while Cancel is enabled and never closes the window itself; the window hides
  // when the command ends.
  if (cmdCancel_->isEnabled()) cancel();
}

// The filter may still be installed if the window is destroyed while it is shown.
frmUpload::~frmUpload() { qApp->removeEventFilter(this); }

void frmUpload::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The filter exists only while the window is shown, so input is held back only during a command.
  qApp->installEventFilter(this);
}

void frmUpload::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  QDialog::hideEvent(event);
}

bool frmUpload::eventFilter(QObject* watched, QEvent* event) {
  if (!IsUserInput(event->type())) return QDialog::eventFilter(watched, event);
  // This window, a box or a menu open over it take input; the rest wait.
  QObject* top = TopOf(watched);
  for (QWidget* allowed : {static_cast<QWidget*>(this), QApplication::activeModalWidget(),
                           QApplication::activePopupWidget()}) {
    // Either a widget's window or its QWindow handle counts, since TopOf can return either.
    if (allowed && (top == allowed || top == allowed->windowHandle())) return false;
  }
  // A click elsewhere brings this window to the front, so the user can see why the click did
  // nothing.
  if (event->type() == QEvent::MouseButtonPress) {
    raise();
    activateWindow();
  }
  // Swallowed: the other window never sees the input.
  return true;
}

}  // namespace kv
