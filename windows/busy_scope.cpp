/*
 * Wraps each command a window runs so that nested calls share one busy period. A depth counter
 * marks the outermost call, which alone emits runningChanged, shows the queued notices and then
 * replays held closes. An event filter on the window and on registered dialogs swallows Close
 * events while the depth is above zero, recording them in closeHeld_ and othersHeld_. Notices from
 * the adapter go into queue_; outside a command they are shown from a zero-delay timer, and inside
 * one they wait for run to end.
 */
#include "windows/busy_scope.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "platform/session_adapter.h"
#include "windows/frm_upload.h"
#include "windows/message_box.h"

namespace kv {

BusyScope::BusyScope(SessionAdapter& adapter, QWidget& window, const FontData& font, QObject* parent)
    : QObject(parent), adapter_(adapter), window_(&window), progress_(new frmUpload(adapter, font, &window)) {
  window.installEventFilter(this);
  connect(&adapter_, &SessionAdapter::notice, this, &BusyScope::post);
}

BusyScope::~BusyScope() {
  if (window_) window_->removeEventFilter(this);
  delete progress_.data();
}

app::Result BusyScope::run(const std::function<app::Result()>& command) {
  // Only the outermost of nested run calls signals the change; an inner call that takes the depth
  // from 1 to 2 emits nothing.
  if (++depth_ == 1) emit runningChanged(true);
  app::Result result;
  try {
    result = command();
  } catch (...) {
    // On an exception the depth is still restored, but queued notices and held closes stay until a
    // later run ends.
    if (--depth_ == 0) emit runningChanged(false);
    throw;
  }
  if (--depth_ > 0) return result;
  emit runningChanged(false);
  showQueued();
  std::vector<QPointer<QWidget>> held = std::move(othersHeld_);
  othersHeld_.clear();
  if (closeHeld_ && window_) {
    closeHeld_ = false;
    held.push_back(window_);
  }
  // Each held window closes from a zero-delay timer, after run has returned; the lambda checks the
  // pointer again because the window may be destroyed before the timer fires.
  for (const QPointer<QWidget>& w : held)
    if (w)
      QTimer::singleShot(0, w.data(), [w] {
        if (w) w->close();
      });
  return result;
}

void BusyScope::holdCloses(QWidget& other) {
  others_.erase(std::remove_if(others_.begin(), others_.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }),
                others_.end());
  // A window registered twice keeps one entry and one filter.
  if (std::any_of(others_.begin(), others_.end(), [&](const QPointer<QWidget>& w) { return w.data() == &other; }))
    return;
  others_.emplace_back(&other);
  other.installEventFilter(this);
}

bool BusyScope::closeHeld(const QWidget& other) const {
  return std::any_of(othersHeld_.begin(), othersHeld_.end(),
                     [&](const QPointer<QWidget>& w) { return w.data() == &other; });
}

void BusyScope::post(app::NoticeKind kind, const QString& text, const QString& title) {
  queue_.push_back({kind, text, title});
  if (!running()) schedule();
}

void BusyScope::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    if (!running()) showQueued();
  });
}

void BusyScope::showQueued() {
  // A box runs its own event loop; notices that come meanwhile join the queue.
  if (showing_) return;
  showing_ = true;
  // Stops early if a box's own event loop starts another command; what is left waits for that run
  // to end.
  while (!queue_.empty() && !running()) {
    const Notice n = queue_.front();
    queue_.pop_front();
    QWidget* parent = window_ && window_->isVisible() ? window_.data() : nullptr;
    if (n.kind == app::NoticeKind::Information)
      emit succeeded(n.text);
    else
      MessageBox::critical(parent, n.text, n.title);
  }
  showing_ = false;
}

bool BusyScope::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && running()) {
    if (watched == window_) {
      closeHeld_ = true;
      event->ignore();
      return true;
    }
    const auto other = std::find_if(others_.begin(), others_.end(),
                                    [&](const QPointer<QWidget>& w) { return !w.isNull() && w.data() == watched; });
    if (other != others_.end()) {
      // A dialog closed twice during one command is recorded once.
      if (!closeHeld(**other)) othersHeld_.push_back(*other);
      event->ignore();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kv
