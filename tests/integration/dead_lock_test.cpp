// Locks that killed runs leave behind: the folder lock, the desktop's
// single-instance lock and Qt's lock on a serial device are taken over at
// once; a living holder's lock never is.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dead_lock.h"
#include "platform/folder_lock.h"
#include "platform/pty_pair.h"
#include "platform/qt_serial_port.h"
#include "platform/single_instance.h"
#include "support/qt_app.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string LockText(long pid) {
  return std::to_string(pid) + "\nkv7300ctl\n" + QSysInfo::machineHostName().toStdString() + "\n";
}

// What a run killed at some moment of taking a lock over leaves: the lock
// (naming the dead run, or empty when it was killed before writing it) and
// the takeover's ".rmlock" (empty, naming a dead run, or none).
struct LeftOver {
  const char* what;
  bool emptyLock;
  int rmlock;  // 0 none, 1 empty, 2 naming a dead process
};
const LeftOver kLeftOvers[] = {
    {"lock of a killed run", false, 0},
    {"lock and the empty .rmlock of a killed takeover", false, 1},
    {"lock and the .rmlock of a killed takeover", false, 2},
    {"empty lock of a run killed while making it", true, 0},
    {"empty lock and empty .rmlock", true, 1},
};

void Leave(const std::string& lock, const LeftOver& c) {
  kvtest::WriteFile(lock, c.emptyLock ? "" : LockText(DeadPid()));
  if (c.rmlock == 1) kvtest::WriteFile(lock + ".rmlock", "");
  if (c.rmlock == 2) kvtest::WriteFile(lock + ".rmlock", LockText(DeadPid()));
}

TEST(DeadLock, WhatAKilledRunLeftIsTakenOverAtOnce) {
  kvtest::EnsureApp();
  for (const LeftOver& c : kLeftOvers) {
    kvtest::TempFolder dir("kv_lock_");
    Leave((dir.path() / kv::kFolderLockName).string(), c);
    kv::FolderLock folder(dir.path());
    EXPECT_EQ(folder.Take(), "") << c.what;
    EXPECT_TRUE(folder.held()) << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / (std::string(kv::kFolderLockName) + ".rmlock"))) << c.what;

    const std::string instancePath = (dir.path() / "instance.lock").string();
    Leave(instancePath, c);
    kv::SingleInstance instance(QString::fromStdString(instancePath));
    EXPECT_TRUE(instance.TryLock()) << c.what;
  }
}

TEST(DeadLock, ADeviceLockOfAKilledRunDoesNotKeepThePortBusy) {
  kvtest::EnsureApp();
  for (const LeftOver& c : kLeftOvers) {
    kv::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::string lock = kv::SerialLockFilePath(pty.slavePath());
    ASSERT_FALSE(lock.empty());
    Leave(lock, c);
    kv::QtSerialPort port;
    port.setPortName(QString::fromStdString(pty.slavePath()));
    port.setOpen(true);
    EXPECT_TRUE(port.isOpen()) << c.what;
    // Qt's own lock is where it is looked for.
    EXPECT_EQ(kv::LockHolderPid(lock), ::getpid()) << c.what;
    port.setOpen(false);
    fs::remove(lock);
    fs::remove(lock + ".rmlock");
  }
}

TEST(DeadLock, ALivingHoldersLockIsLeftAlone) {
  kvtest::EnsureApp();
  kvtest::TempFolder dir("kv_lock_");
  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string lock = (dir.path() / "LCK..ttyUSB9").string();
  struct Case {
    const char* what;
    std::string text;
    bool flocked;
  } cases[] = {
      {"lock naming a running process", LockText(sleeper), false},
      {"another program's lock with the id alone", "      " + std::to_string(sleeper) + "\n", false},
      {"text that names no process", "in use\n", false},
      {"lock of another host", std::to_string(DeadPid()) + "\nkv7300\nsomewhere-else\n", false},
      {"empty lock someone holds", "", true},
      {"lock naming a dead process that someone holds", LockText(DeadPid()), true},
  };
  for (const Case& c : cases) {
    kvtest::WriteFile(lock, c.text);
    const int fd = ::open(lock.c_str(), O_RDONLY);
    if (c.flocked) {
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    }
    EXPECT_EQ(kv::ClearDeadLock(lock), "") << c.what;
    EXPECT_TRUE(fs::exists(lock)) << c.what;
    ::close(fd);
  }
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
}

TEST(DeadLock, TheFolderLockNamesOnlyALivingHolder) {
  kvtest::EnsureApp();
  kvtest::TempFolder dir("kv_lock_");
  QProcess holder;
  // A second program that holds the folder: kv7300ctl waiting on a silent monitor.
  holder.start(QStringLiteral(KV_BINARY_DIR) + "/kv7300ctl",
               {"--folder", QString::fromStdString(dir.str()), "--simulate", "watch", "--count", "1000"});
  ASSERT_TRUE(holder.waitForStarted(5000));
  ASSERT_TRUE(holder.waitForReadyRead(20000) || holder.state() == QProcess::Running);
  kv::FolderLock second(dir.path());
  const std::string refused = second.Take();
  EXPECT_NE(refused.find("process " + std::to_string(holder.processId())), std::string::npos) << refused;
  holder.kill();
  holder.waitForFinished(5000);
  // Gone now: taken over, and never named.
  EXPECT_EQ(second.Take(), "");
}

}  // namespace
