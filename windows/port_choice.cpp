/*
 * Turns the list of attached USB serial converters into the port to open, names a port request for
 * display, and compares two requests by kind and, for serial ports, by that name.
 */
#include "windows/port_choice.h"

#include "base/texts.h"
#include "platform/qt_text.h"

namespace kv {

PortChoice ChoosePort(const std::vector<SerialPortEntry>& converters) {
  PortChoice choice;
  // The infrared default stays when no converter is attached and when there are several.
  choice.request = {app::PortRequest::Kind::Irda, {}};
  if (converters.size() == 1) {
    const SerialPortEntry& c = converters.front();
    choice.request = {app::PortRequest::Kind::Serial, c.systemLocation.toStdString()};
    choice.commNumber = c.commNumber;
  } else if (converters.size() > 1) {
    choice.several = true;
  }
  return choice;
}

QString PortRequestName(const app::PortRequest& request) {
  switch (request.kind) {
    case app::PortRequest::Kind::Simulated: return Q(LoadText(5562));
    case app::PortRequest::Kind::Irda: return Q(LoadText(5563));
    case app::PortRequest::Kind::UsbConverter: return Q(LoadText(5564, {"USB"}));
    case app::PortRequest::Kind::Serial: break;
  }
  QString name = Q(request.name);
  // "/dev/ttyUSB0" becomes "ttyUSB0"; other names are shown unchanged.
  if (name.startsWith("/dev/")) name = name.mid(5);
  return name;
}

bool SamePort(const app::PortRequest& a, const app::PortRequest& b) {
  if (a.kind != b.kind) return false;
  if (a.kind != app::PortRequest::Kind::Serial) return true;
  // Serial requests are compared by display name, so "/dev/ttyUSB0" and "ttyUSB0" count as the
  // same port.
  return PortRequestName(a) == PortRequestName(b);
}

}  // namespace kv
