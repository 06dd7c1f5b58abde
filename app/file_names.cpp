/*
 * Turns a record's serial number into a settings file name: spaces trimmed from both ends, each
 * character other than letters, digits, '-', '_' and '.' made '_', then "_", the day as yyyymmdd
 * and ".seq".
 */
#include "app/file_names.h"

namespace kv::app {

std::string ProposedSettingsFileName(const clsInstrument& record, KvDate day) {
  std::string serial = record.SerialNo();
  const auto first = serial.find_first_not_of(' ');
  // Only spaces are trimmed; a serial of spaces alone becomes empty, and an empty one takes the
  // "KV7300" default later, since find_first_not_of('.') finds nothing in an empty string.
  serial = first == std::string::npos ? std::string() : serial.substr(first, serial.find_last_not_of(' ') - first + 1);
  for (char& c : serial) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                       c == '_' || c == '.';
    // For example, " AB 1/2 " trims to "AB 1/2" and becomes "AB_1_2".
    if (!plain) c = '_';
  }
  // A name of dots alone is no file name.
  if (serial.find_first_not_of('.') == std::string::npos) serial = "KV7300";
  return serial + "_" + FormatDate(day, "yyyymmdd") + ".seq";
}

}  // namespace kv::app
