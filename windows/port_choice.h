#pragma once
// Which port the main window opens at start and after a power-off: the one
// USB converter when exactly one is attached, otherwise the infrared port
// (with a message when there are several converters). And the names the
// Port menu and the log give a port.
#include <QString>

#include <vector>

#include "app/session.h"
#include "platform/usb_finder.h"

namespace kv {

struct PortChoice {
  app::PortRequest request;
  int commNumber = 0;    // the configuration's port number, 0 for the infrared port
  bool several = false;  // more than one converter: tell the user
};

PortChoice ChoosePort(const std::vector<SerialPortEntry>& converters);

// "ttyUSB0", "Infrared (IrDA)", "Virtual monitor (demo)".
QString PortRequestName(const app::PortRequest& request);

bool SamePort(const app::PortRequest& a, const app::PortRequest& b);

}  // namespace kv
