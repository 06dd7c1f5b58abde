#pragma once
// One calibration run as a certificate needs it: the monitor, the gas, each
// zero or span step with its readings, and the live readings of the run. A run
// is kept in a small file of its own in "KV7300_Calibration" beside the
// calibration record, rewritten atomically after each step; the record itself
// stays as it is. A run's steps match the record's lines by serial number and
// time.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/kv_date.h"
#include "files/calibration_log.h"

namespace kv {

struct CalibrationStep {
  bool span = false;
  KvDate pcTime;
  std::optional<KvDate> monitorTime;  // the monitor's clock at the step, when its history told
  std::string concentration;          // as the gas's decimals show it
  std::string before, after;          // "-----" when not known
  std::string result;
  bool ok = false;
};

struct RunReading {
  double seconds = 0;  // since the run started
  float value = 0;
};

struct CalibrationRun {
  KvDate started;
  std::string serialNo, specNo, rom, stationID, userID;
  std::string gas, fullScale, unit;  // the texts the windows show; empty when not known
  int decimals = 0;
  int calLimitDays = -1;  // -1 when not known
  std::optional<float> spanLevel;
  std::vector<CalibrationStep> steps;
  std::vector<RunReading> readings;
  bool readingsKept = true;  // false for a run known only from the calibration record
};

// A run holds at most this many readings (ten hours at one a second); later
// ones are dropped so a window left open cannot grow without bound.
inline constexpr std::size_t kMaxRunReadings = 36000;

std::filesystem::path CalibrationRunFolder(const std::filesystem::path& folder);
std::filesystem::path CalibrationRunPath(const std::filesystem::path& folder, const CalibrationRun& run);

std::string CalibrationRunText(const CalibrationRun& run);
// Reads a run's text; nullopt when it is not one.
std::optional<CalibrationRun> ParseCalibrationRun(const std::string& text);

// Writes the run's file (making its folder); "" or why it failed.
[[nodiscard]] std::string WriteCalibrationRun(const std::filesystem::path& folder, const CalibrationRun& run);

// The lines of the calibration record, oldest first. `error` says why the
// file could not be read; a missing file is no error (no lines). Lines that
// are not a run's line are skipped.
std::vector<CalibrationEntry> ReadCalibrationLog(const std::filesystem::path& folder, std::string& error);

// The kept run whose steps include the record's line (same serial number, a
// step of the same kind within a second of its time).
std::optional<CalibrationRun> FindCalibrationRun(const std::filesystem::path& folder, const CalibrationEntry& entry);
// The same among runs read already.
const CalibrationRun* FindCalibrationRun(const std::vector<CalibrationRun>& runs, const CalibrationEntry& entry);
// Every kept run (files that are not runs are passed over).
std::vector<CalibrationRun> ReadCalibrationRuns(const std::filesystem::path& folder);

// A run known only from its line in the calibration record: one step, no
// readings, and only what the line tells.
CalibrationRun RunFromLogEntry(const CalibrationEntry& entry);

}  // namespace kv
