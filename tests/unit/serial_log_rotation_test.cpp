/*
 * Tests RotateSerialLogs. With keeping on, it moves SerialLog.log and SerialLog1.log through
 * SerialLog8.log up by one number; with keeping off, it only removes the current log. It returns
 * one message per file it had to skip. Other names, such as SerialLog10.log, stay untouched in
 * every case here. An overload takes injected file operations and an attempt limit, so an
 * in-memory folder can refuse changes and the tests can count operations and pauses.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "files/serial_log_rotation.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Log 0 is the current log and carries no number, so LogName(0) is "SerialLog.log" and LogName(3)
// is "SerialLog3.log".
std::string LogName(int n) { return n == 0 ? "SerialLog.log" : "SerialLog" + std::to_string(n) + ".log"; }

// Folder contents: file name -> text.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    out[entry.path().filename().string()] = kvtest::ReadFile(entry.path());
  }
  return out;
}

struct RotationCase {
  const char* name;
  bool keep;
  std::vector<int> present;     // log numbers, 0 the current log; content "run N"
  std::map<int, int> expected;  // log number -> former number
};

// With keeping on, each log N moves to N+1 and the current log moves to 1. SerialLog9.log is
// replaced only when SerialLog8.log exists to take its place. A gap stops nothing, so 3 still
// becomes 4 when 2 is absent. With keeping off, the numbered logs stay as they are.
TEST(SerialLogRotation, MovesEarlierLogsUpAndAlwaysDropsTheCurrentOne) {
  const RotationCase cases[] = {
      {"off: current removed, numbered untouched", false, {0, 1, 2}, {{1, 1}, {2, 2}}},
      {"off without any log", false, {}, {}},
      {"on with a full set", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}}},
      {"on without current: numbered still shift", true, {1, 2, 5}, {{2, 1}, {3, 2}, {6, 5}}},
      {"on with the current only", true, {0}, {{1, 0}}},
      {"on: 9 stays when 8 is absent", true, {0, 9}, {{1, 0}, {9, 9}}},
      {"on: a gap stops nothing", true, {0, 1, 3, 8}, {{1, 0}, {2, 1}, {4, 3}, {9, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TempFolder dir("kv_slog_");
    // Each log holds "run N" with its former number, so the final contents show where every file
    // came from.
    for (int n : c.present) std::ofstream(dir.path() / LogName(n), std::ios::binary) << "run " << n;
    // These two files sit outside the rotated names and must come through unchanged.
    std::ofstream(dir.path() / "SerialLog10.log") << "other";
    std::ofstream(dir.path() / "notes.log") << "other";

    // An empty result means no file was skipped.
    EXPECT_TRUE(kv::RotateSerialLogs(dir.path(), c.keep).empty());

    std::map<std::string, std::string> expected = {{"SerialLog10.log", "other"}, {"notes.log", "other"}};
    for (const auto& [now, former] : c.expected) expected[LogName(now)] = "run " + std::to_string(former);
    EXPECT_EQ(Contents(dir.path()), expected);
  }
}

// A FIFO, a folder or a symbolic link at a log name is reported as "not a regular file" and stays
// in place as the same kind of entry, while the regular logs move around it. With the odd entry at
// number 9, log 8 cannot move onto it and stays.
TEST(SerialLogRotation, LeavesAnythingButARegularFileWhereItIs) {
  struct Case {
    const char* name;
    bool keep;
    int odd;              // the log number that is not a regular file
    const char* kind;     // "fifo", "folder" or "null link"
    std::vector<int> logs;                   // regular logs present; content "run N"
    std::map<int, int> expected;             // regular logs after: number -> former number
  };
  const Case cases[] = {
      {"current log a FIFO, switch off", false, 0, "fifo", {1}, {{1, 1}}},
      {"current log a folder, switch on", true, 0, "folder", {1}, {{2, 1}}},
      {"oldest log a link to /dev/null", true, 9, "null link", {8}, {{8, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TempFolder dir("kv_slog_");
    const fs::path odd = dir.path() / LogName(c.odd);
    const std::string kind = c.kind;
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    } else if (kind == "folder") {
      fs::create_directory(odd);
      std::ofstream(odd / "inner") << "keep";
    } else {
      fs::create_symlink("/dev/null", odd);
    }
    // symlink_status does not follow links, so the recorded kind is the link itself rather than
    // /dev/null.
    const auto type = fs::symlink_status(odd).type();
    for (int n : c.logs) std::ofstream(dir.path() / LogName(n), std::ios::binary) << "run " << n;

    const auto messages = kv::RotateSerialLogs(dir.path(), c.keep);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find(LogName(c.odd)), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("not a regular file"), std::string::npos) << messages[0];

    EXPECT_EQ(fs::symlink_status(odd).type(), type);
    if (kind == "folder") {
      EXPECT_EQ(kvtest::ReadFile(odd / "inner"), "keep");
    }
    std::map<std::string, std::string> regular, expected;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path() != odd) regular[entry.path().filename().string()] = kvtest::ReadFile(entry.path());
    for (const auto& [now, former] : c.expected) expected[LogName(now)] = "run " + std::to_string(former);
    EXPECT_EQ(regular, expected);
  }
}

// An in-memory folder whose listed files refuse to be removed or moved.
struct FakeFolder {
  // Maps file names to contents. Only the file name of each path is used, so the folder path
  // passed in does not matter.
  std::map<std::string, std::string> files;
  // Names listed here are never removed or renamed, though each attempt still counts as an
  // operation.
  std::set<std::string> stuck;
  int pauses = 0;
  int operations = 0;

  kv::LogFileOps ops() {
    kv::LogFileOps o;
    o.exists = [this](const fs::path& p) { return files.count(p.filename().string()) > 0; };
    o.remove = [this](const fs::path& p) {
      ++operations;
      if (!stuck.count(p.filename().string())) files.erase(p.filename().string());
    };
    // A rename of a stuck or missing source changes nothing; otherwise an existing target is
    // overwritten.
    o.rename = [this](const fs::path& from, const fs::path& to) {
      ++operations;
      const auto f = from.filename().string(), t = to.filename().string();
      if (stuck.count(f) || !files.count(f)) return;
      files[t] = files[f];
      files.erase(f);
    };
    o.pause = [this] { ++pauses; };
    return o;
  }
};

// A stuck current log with keeping off is tried five times, the limit passed in, with a pause
// between tries: 5 remove operations and 4 pauses, then one message naming the file.
TEST(SerialLogRotation, AStuckCurrentLogIsSkippedAfterBoundedAttempts) {
  FakeFolder folder;
  folder.files = {{"SerialLog.log", "busy"}};
  folder.stuck = {"SerialLog.log"};
  const auto skipped = kv::RotateSerialLogs("/logs", false, folder.ops(), 5);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("SerialLog.log"), std::string::npos);
  EXPECT_EQ(folder.operations, 5);
  EXPECT_EQ(folder.pauses, 4);
}

// With SerialLog3.log stuck and a limit of three, log 4 still moves to 5. Log 2 stays because its
// target still exists, and the current log moves to 1. Every message names the stuck file, and
// there are at most 6 pauses, twice the limit.
TEST(SerialLogRotation, AStuckNumberedLogIsSkippedAndTheOthersMove) {
  FakeFolder folder;
  for (int n : {0, 2, 3, 4}) folder.files[LogName(n)] = "run " + std::to_string(n);
  folder.stuck = {"SerialLog3.log"};
  const auto skipped = kv::RotateSerialLogs("/logs", true, folder.ops(), 3);

  const std::map<std::string, std::string> expected = {
      {"SerialLog1.log", "run 0"}, {"SerialLog2.log", "run 2"}, {"SerialLog3.log", "run 3"}, {"SerialLog5.log", "run 4"}};
  EXPECT_EQ(folder.files, expected);
  ASSERT_FALSE(skipped.empty());
  for (const auto& message : skipped) EXPECT_NE(message.find("SerialLog3.log"), std::string::npos) << message;
  EXPECT_LE(folder.pauses, 2 * 3);
}

}  // namespace
