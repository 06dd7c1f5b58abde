/*
 * Rotates the serial logs at start-up through a Rotation object that sends every existence check,
 * removal and rename through a LogFileOps table, so the real file system or a test double can
 * stand behind it. RotateSerialLogs moves logs 8 down to 0 up by one number and then removes the
 * current log. Each file that cannot be handled adds one message to the rotation's skipped list
 * and the work goes on. StartSerialLogs rotates only when the configuration report shows a whole
 * read.
 */
#include "files/serial_log_rotation.h"

#include <chrono>
#include <thread>

#include "base/atomic_file.h"
#include "base/texts.h"

namespace kv {

namespace {

class Rotation {
 public:
  // An attempt count below 1 is raised to 1, so each file gets at least one try.
  Rotation(const LogFileOps& ops, int attempts) : ops_(ops), attempts_(attempts < 1 ? 1 : attempts) {}

  // True when the file is gone.
  bool removeFile(const std::filesystem::path& p) {
    if (refused(p)) return false;
    // The file is checked before each try, so one that is already gone counts as removed; the
    // pause comes only between tries.
    for (int i = 0; i < attempts_; ++i) {
      if (!ops_.exists(p)) return true;
      if (i > 0 && ops_.pause) ops_.pause();
      ops_.remove(p);
    }
    if (!ops_.exists(p)) return true;
    skipped.push_back("Cannot remove \"" + p.string() + "\"");
    return false;
  }

  void moveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (refused(from)) return;
    // The target is cleared first; if it stays, the source is left in place and two messages are
    // added, the removal's and the move's.
    if (!removeFile(to)) {
      skipped.push_back("Cannot move \"" + from.string() + "\" to \"" + to.string() + "\"");
      return;
    }
    for (int i = 0; i < attempts_; ++i) {
      if (i > 0 && ops_.pause) ops_.pause();
      ops_.rename(from, to);
      // Success is judged by where the file is now, not by any result from rename.
      if (!ops_.exists(from) && ops_.exists(to)) return;
    }
    skipped.push_back("Cannot move \"" + from.string() + "\" to \"" + to.string() + "\"");
  }

  std::vector<std::string> skipped;

 private:
  bool refused(const std::filesystem::path& p) {
    // With no notRegular operation, or for a path that does not exist, nothing is refused.
    if (!ops_.notRegular || !ops_.exists(p)) return false;
    const std::string kind = ops_.notRegular(p);
    if (kind.empty()) return false;
    skipped.push_back("Left \"" + p.string() + "\" alone: it is " + kind + ", not a regular file");
    return true;
  }

  const LogFileOps& ops_;
  int attempts_;
};

}  // namespace

LogFileOps RealLogFileOps() {
  LogFileOps ops;
  ops.exists = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
  };
  ops.notRegular = [](const std::filesystem::path& p) { return NotRegularFileKind(p); };
  ops.remove = [](const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
  };
  ops.rename = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
  };
  ops.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  return ops;
}

std::filesystem::path SerialLogPath(const std::filesystem::path& folder, int number) {
  return folder / (number == 0 ? std::string("SerialLog.log") : "SerialLog" + std::to_string(number) + ".log");
}

std::vector<std::string> RotateSerialLogs(const std::filesystem::path& folder, bool keepEarlierLogs,
                                          const LogFileOps& ops, int attempts) {
  Rotation rotation(ops, attempts);
  if (keepEarlierLogs) {
    // Highest first, so each target is free before its file moves: 8 goes to 9 (the old 9 is
    // removed first), and so on until 0, "SerialLog.log", goes to 1.
    for (int n = 8; n >= 0; --n) {
      const auto from = SerialLogPath(folder, n);
      if (ops.exists(from)) rotation.moveFile(from, SerialLogPath(folder, n + 1));
    }
  }
  // After a successful rotation nothing is left here; if the current log failed to move, it is
  // removed now.
  rotation.removeFile(SerialLogPath(folder, 0));
  return std::move(rotation.skipped);
}

std::vector<std::string> StartSerialLogs(const std::filesystem::path& folder, const ConfigReadReport& report,
                                         bool keepEarlierLogs, const LogFileOps& ops) {
  // Nothing is touched; the single message is the whole result.
  if (report.unreadable || report.stoppedAtLine > 0) return {LoadText(5707)};
  return RotateSerialLogs(folder, keepEarlierLogs, ops);
}

}  // namespace kv
