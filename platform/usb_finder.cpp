#include "platform/usb_finder.h"

#include <QSerialPortInfo>

#include <cctype>
#include <string>

#include "platform/qt_serial_port.h"

namespace kv {

namespace {

std::optional<uint16_t> Hex4(std::string_view s) {
  if (s.size() < 4) return std::nullopt;
  unsigned v = 0;
  for (size_t i = 0; i < 4; ++i) {
    int c = std::tolower(static_cast<unsigned char>(s[i]));
    if (c >= '0' && c <= '9') {
      v = v * 16 + static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = v * 16 + static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return static_cast<uint16_t>(v);
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<std::pair<uint16_t, uint16_t>> ParseHardwareId(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  size_t at = upper.find("VID_");
  if (at != std::string::npos) {
    std::string_view rest = std::string_view(upper).substr(at + 4);
    std::optional<uint16_t> vid = Hex4(rest);
    if (!vid || rest.size() < 9 || rest.substr(4, 5) != "&PID_") return std::nullopt;
    std::optional<uint16_t> pid = Hex4(rest.substr(9));
    if (!pid || (rest.size() > 13 && IsHexDigit(rest[13]))) return std::nullopt;
    return std::make_pair(*vid, *pid);
  }

  if (text.size() == 9 && text[4] == ':') {
    std::optional<uint16_t> vid = Hex4(text.substr(0, 4));
    std::optional<uint16_t> pid = Hex4(text.substr(5));
    if (vid && pid) return std::make_pair(*vid, *pid);
  }
  return std::nullopt;
}

std::vector<SerialPortEntry> ListSerialPorts(uint16_t vid, uint16_t pid) {
  std::vector<SerialPortEntry> out;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    SerialPortEntry e;
    e.portName = info.portName();
    e.systemLocation = info.systemLocation();
    e.description = info.description();
    e.manufacturer = info.manufacturer();
    e.serialNumber = info.serialNumber();
    if (info.hasVendorIdentifier()) e.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) e.productId = info.productIdentifier();
    e.converter = e.vendorId == vid && e.productId == pid;
    e.commNumber = CommNumberFromPortName(e.portName);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<SerialPortEntry> FindUsbConverters(uint16_t vid, uint16_t pid) {
  std::vector<SerialPortEntry> out;
  for (SerialPortEntry& e : ListSerialPorts(vid, pid))
    if (e.converter) out.push_back(std::move(e));
  return out;
}

}  // namespace kv
