#pragma once
// Finding the monitor's USB serial converter among the system's serial ports.
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

// The converter the monitor's cable uses.
inline constexpr char kConverterHardwareId[] = "VID_10C4&PID_EA60";
inline constexpr uint16_t kConverterVendorId = 0x10C4;
inline constexpr uint16_t kConverterProductId = 0xEA60;

struct SerialPortEntry {
  QString portName;        // "ttyUSB0", "COM4"
  QString systemLocation;  // "/dev/ttyUSB0", "\\.\COM4"
  QString description;
  QString manufacturer;
  QString serialNumber;
  std::optional<uint16_t> vendorId;  // absent for ports that are not USB
  std::optional<uint16_t> productId;
  bool converter = false;  // vendor and product match the ones searched for
  // The number the configuration stores for this port (see
  // CommNumberFromPortName); 0 when the name has none, in which case open the
  // port by systemLocation.
  int commNumber = 0;
};

// Every serial port of the system, converters marked.
std::vector<SerialPortEntry> ListSerialPorts(uint16_t vid = kConverterVendorId,
                                             uint16_t pid = kConverterProductId);
// Only the converters.
std::vector<SerialPortEntry> FindUsbConverters(uint16_t vid = kConverterVendorId,
                                               uint16_t pid = kConverterProductId);

// Vendor and product id from a hardware identifier: "VID_10C4&PID_EA60",
// also inside a longer one ("USB\VID_10C4&PID_EA60&REV_0100"), or the
// "10c4:ea60" form; hex digits in either case, exactly four each.
std::optional<std::pair<uint16_t, uint16_t>> ParseHardwareId(std::string_view text);

}  // namespace kv
