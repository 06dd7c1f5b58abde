#pragma once
// Start-up handling of the serial logs in the application folder: with the
// switch on, "SerialLog.log" and the numbered earlier logs "SerialLog1.log" ..
// "SerialLog9.log" move up by one (the former 9 is dropped); in every case the
// run starts without a "SerialLog.log".
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/user_config.h"

namespace kv {

// File operations the rotation uses; the defaults act on the real file system.
// `pause` runs between two attempts at the same file (the window pumps its
// events there). `notRegular` names what a path is when it is no regular file
// ("a FIFO", "a folder" ...); such a path is neither moved nor removed.
struct LogFileOps {
  std::function<bool(const std::filesystem::path&)> exists;
  std::function<std::string(const std::filesystem::path&)> notRegular;
  std::function<void(const std::filesystem::path&)> remove;
  std::function<void(const std::filesystem::path&, const std::filesystem::path&)> rename;
  std::function<void()> pause;
};

LogFileOps RealLogFileOps();

inline constexpr int kLogFileAttempts = 10;

std::filesystem::path SerialLogPath(const std::filesystem::path& folder, int number = 0);

// Rotates (when keepEarlierLogs) and removes the current log. A file that is
// still there after `attempts` removals, or that will not move after
// `attempts` renames, or that is not a regular file, is skipped and the
// rotation goes on; the result lists one message per skipped file (empty when
// all went well).
std::vector<std::string> RotateSerialLogs(const std::filesystem::path& folder, bool keepEarlierLogs,
                                          const LogFileOps& ops = RealLogFileOps(),
                                          int attempts = kLogFileAttempts);

// Start-up: RotateSerialLogs with the configuration's switch, but only when
// the configuration was read whole. Read part-way or not at all, its switch is
// not known: nothing is moved or removed, this run's lines go on the end of
// "SerialLog.log", and the result says so (text 5707).
std::vector<std::string> StartSerialLogs(const std::filesystem::path& folder, const ConfigReadReport& report,
                                         bool keepEarlierLogs, const LogFileOps& ops = RealLogFileOps());

}  // namespace kv
