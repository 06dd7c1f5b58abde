#pragma once
// The calibration record "KV7300_Calibration.csv" in the application folder:
// a header line, then one line per zero or span run that reached the monitor.
// Comma-separated, CR LF line ends; a field holding a comma or a double quote
// is quoted.
//
// The file is short and every line matters, so an append rewrites it whole
// through the atomic writer: a crash or a full disk leaves the old file
// complete, never a half line.
#include <filesystem>
#include <string>
#include <vector>

#include "base/kv_date.h"

namespace kv {

struct CalibrationEntry {
  KvDate when;
  bool span = false;       // zero otherwise
  std::string serialNo;
  std::string gas;
  std::string concentration;  // as the gas's decimals show it
  std::string before;         // the monitor's reading before and after the
  std::string after;          // calibration, "-----" when not known
  std::string result;
};

std::filesystem::path CalibrationLogPath(const std::filesystem::path& folder);

std::vector<std::string> CalibrationLogHeader();
std::vector<std::string> CalibrationLogColumns(const CalibrationEntry& entry);
// The entry as one line of the file, without its line end.
std::string CalibrationLogLine(const CalibrationEntry& entry);

// Appends the entry's line (after the header when the file is new or empty).
// Returns an empty text on success, otherwise why nothing was written; the
// file is then left exactly as it was.
[[nodiscard]] std::string AppendCalibrationLog(const std::filesystem::path& folder, const CalibrationEntry& entry);

}  // namespace kv
