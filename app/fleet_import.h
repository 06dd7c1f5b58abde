#pragma once
// Import of the CSV files earlier runs wrote, on this PC or copied from
// others, into the fleet register: update logs ("KV7300_Setting*.csv") and
// the calibration record ("KV7300_Calibration.csv"). An event's id comes from
// its line's text, so a line imported twice, from the same file or a copy,
// or recorded live when it was written, is stored once.
#include <filesystem>
#include <string>
#include <vector>

#include "app/fleet_register.h"

namespace kv::app {

struct ParsedFleetFile {
  enum class Kind { Unknown, UpdateLog, Calibration };
  Kind kind = Kind::Unknown;
  std::vector<FleetEvent> events;
  std::vector<std::string> badRows;  // "file line N: why"
  std::string error;                 // the file as a whole cannot be read
};

// The file's events, and each bad row named by file and line.
ParsedFleetFile ParseFleetFile(const std::filesystem::path& path);

struct FleetImportReport {
  std::string file;
  int imported = 0;  // new events (stored, or queued for the server)
  int already = 0;   // events the register held before
  std::vector<std::string> problems;  // bad rows, then events the register refused
  std::string error;                  // nothing was read
  std::string Summary() const;        // one line for the log
};

// Imports the good rows; a bad row is named and skipped.
FleetImportReport ImportFleetFile(FleetRegister& reg, const std::filesystem::path& path);

}  // namespace kv::app
