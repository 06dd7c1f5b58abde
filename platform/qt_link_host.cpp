/*
 * Calls the engine's timerTick every 100 ms from a precise Qt timer, and installs PumpOnce as the
 * engine's wait, which blocks until an event is processed.
 */
#include "platform/qt_link_host.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace kv {

QtLinkHost::QtLinkHost(uclTqif& link, QObject* parent) : QObject(parent), link_(link) {
  tick_.setInterval(100);
  tick_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick_, &QTimer::timeout, this, [this] { link_.timerTick(); });
  tick_.start();
  link_.setPump(&QtLinkHost::PumpOnce);
}

void QtLinkHost::PumpOnce() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace kv
