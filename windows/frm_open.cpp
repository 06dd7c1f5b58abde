/*
 * Builds a frameless start-up dialog of centred, word-wrapped labels inside one boxed frame, and a
 * single-shot timer closes it by accepting. The frame holds the keyboard focus and filters its own
 * double clicks. A double click or Space calls pause(), which stops the timer, shows a message box
 * and then restarts the timer with the time that was left. Enter stops the timer and accepts at
 * once; other keys go to QDialog.
 */
#include "windows/frm_open.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "base/texts.h"
#include "platform/qt_text.h"
#include "windows/message_box.h"
#include "windows/window_helpers.h"

namespace kv {

namespace {

// Each label uses its own text as its accessible name, so a screen reader reads what is shown.
QLabel* Label(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAccessibleName(text);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QFrame* Line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}
}  // namespace

frmOpen::frmOpen(int showMs, QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("frmOpen");
  setWindowTitle(Q(ProgramTitle()));
  setAccessibleName(Q(ProgramTitle()));

  fraOpen_ = new QFrame(this);
  fraOpen_->setObjectName("fraOpen");
  fraOpen_->setFrameShape(QFrame::Box);
  fraOpen_->setFocusPolicy(Qt::StrongFocus);
  fraOpen_->setAccessibleName(Q(LoadText(5485)));
  fraOpen_->installEventFilter(this);

  QLabel* title = Label(fraOpen_, "lblTitle", Q(LoadText(5485)));
  QFont big = title->font();
  // The title is drawn at 1.6 times the default size, so 10 pt becomes 16 pt. The trademark below
  // is scaled by 0.85, so 10 pt becomes 8.5 pt.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  title->setFont(big);
  const QString number = QCoreApplication::applicationVersion();
  QLabel* version = Label(fraOpen_, "lblVersion", Q(LoadText(5486, {number.toStdString()})));
  // Hidden when applicationVersion() returns nothing, so no label appears with a blank number.
  version->setVisible(!number.isEmpty());
  QLabel* part = Label(fraOpen_, "lblPCs", "P.No." + QString("05364"));
  QLabel* notice = Label(fraOpen_, "lblNotice", Q(LoadText(5488)));
  QLabel* company = Label(fraOpen_, "lblCompany", Q(LoadText(5487)));
  QLabel* trademark = Label(fraOpen_, "lblTM", Q(LoadText(5489)));
  QFont small = trademark->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  trademark->setFont(small);
  // Double clicks reach the frame through its labels.
  for (QLabel* label : {title, version, part, notice, company, trademark})
    label->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* inner = new QVBoxLayout(fraOpen_);
  inner->setContentsMargins(24, 18, 24, 18);
  inner->setSpacing(8);
  inner->addWidget(title);
  inner->addWidget(version);
  inner->addWidget(Line(fraOpen_));
  inner->addWidget(notice);
  inner->addWidget(Line(fraOpen_));
  inner->addWidget(part);
  inner->addWidget(company);
  inner->addWidget(trademark);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(fraOpen_);
  // The width is fixed first so that adjustSize() finds the height the wrapped labels need at 420
  // pixels, and the centring uses that final size.
  setFixedWidth(420);
  adjustSize();
  CentreOnScreen(*this);

  tmrTimer_.setSingleShot(true);
  tmrTimer_.setInterval(showMs);
  connect(&tmrTimer_, &QTimer::timeout, this, &QDialog::accept);
  // Any close, whether by Enter, Esc or the timer, stops the timer so that a pending timeout
  // cannot accept a dialog that has already finished.
  connect(this, &QDialog::finished, &tmrTimer_, &QTimer::stop);
  tmrTimer_.start();
  fraOpen_->setFocus();
}

void frmOpen::pause() {
  // There is nothing to pause when the timer is not running, as after the dialog has finished.
  if (!tmrTimer_.isActive()) return;
  // With 2500 ms and a pause after 1000 ms, left is 1500, and the timer restarts with 1500 once
  // the box is closed. The max guards against a negative remainder. If the dialog closed
  // meanwhile, the timer does not restart.
  const int left = tmrTimer_.remainingTime();
  tmrTimer_.stop();
  MessageBox::information(this, Q(LoadText(5483)), Q(LoadText(5484)));
  if (isVisible()) tmrTimer_.start(std::max(left, 0));
}

bool frmOpen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fraOpen_ && event->type() == QEvent::MouseButtonDblClick) {
    pause();
    // Consumed, so the double click is not handled a second time.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void frmOpen::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
      pause();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      tmrTimer_.stop();
      accept();
      return;
    default:
      QDialog::keyPressEvent(event);  // Esc rejects
  }
}

}  // namespace kv
