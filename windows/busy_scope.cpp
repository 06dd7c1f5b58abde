#include "windows/busy_scope.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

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
  if (++depth_ == 1) emit runningChanged(true);
  app::Result result;
  try {
    result = command();
  } catch (...) {
    if (--depth_ == 0) emit runningChanged(false);
    throw;
  }
  if (--depth_ > 0) return result;
  emit runningChanged(false);
  showQueued();
  if (closeHeld_ && window_) {
    closeHeld_ = false;
    QTimer::singleShot(0, window_.data(), [w = window_] {
      if (w) w->close();
    });
  }
  return result;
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
  while (!queue_.empty() && !running()) {
    const Notice n = queue_.front();
    queue_.pop_front();
    QWidget* parent = window_ && window_->isVisible() ? window_.data() : nullptr;
    if (n.kind == app::NoticeKind::Information)
      MessageBox::information(parent, n.text, n.title);
    else
      MessageBox::critical(parent, n.text, n.title);
  }
  showing_ = false;
}

bool BusyScope::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close && running()) {
    closeHeld_ = true;
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kv
