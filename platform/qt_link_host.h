#pragma once
// Drives a link engine from the Qt event loop: the 100 ms tick and the pump
// that operations wait in.
#include <QObject>
#include <QTimer>

#include "link/tqif.h"

namespace kv {

class QtLinkHost : public QObject {
 public:
  explicit QtLinkHost(uclTqif& link, QObject* parent = nullptr);
  // Blocks until at least one event was processed; the tick guarantees one
  // every 100 ms.
  static void PumpOnce();
  uclTqif& link() { return link_; }

 private:
  uclTqif& link_;
  QTimer tick_;
};

}  // namespace kv
