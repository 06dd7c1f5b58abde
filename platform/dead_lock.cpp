#include "platform/dead_lock.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <QStandardPaths>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/posix_file.h"

namespace kv {

namespace {

#ifndef _WIN32
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

struct LockInfo {
  bool empty = true;
  bool readable = false;  // a process id on the first line (Qt adds program and host)
  long pid = 0;
  std::string host;
};

LockInfo ReadLockInfo(int fd) {
  LockInfo info;
  std::string text;
  char buf[512];
  ssize_t n;
  while (text.size() < 4096 && (n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  info.empty = text.empty();
  std::istringstream lines(text);
  std::string pid, app;
  if (!std::getline(lines, pid)) return info;
  if (std::getline(lines, app)) std::getline(lines, info.host);
  // Other programs' "LCK.." files hold the id alone, padded with blanks.
  std::istringstream number(pid);
  long value = 0;
  if (number >> value && value > 0 && (number >> std::ws).eof()) {
    info.pid = value;
    info.readable = true;
  }
  return info;
}

// One lock file: "" when it is gone or left alone, else why it stays.
std::string ClearOne(const std::string& path) {
  // flock() needs only a read: another user's lock in a shared folder opens too.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};  // gone, or its holder cannot be told: Qt decides
  Fd file(fd);
  // The kernel drops a dead process's flock(): one held means a live holder.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return {};
  const LockInfo info = ReadLockInfo(fd);
  // Only an empty file (killed before it was written) or one naming a dead
  // process on this host; text we cannot read is someone else's to judge.
  if (!info.empty) {
    if (!info.readable) return {};
    if (!info.host.empty() && info.host != HostName()) return {};
    if (ProcessRunning(info.pid)) return {};
  }
  // Still the file we hold (nobody replaced it meanwhile)?
  struct stat held {}, now {};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &now) != 0) return {};
  if (held.st_dev != now.st_dev || held.st_ino != now.st_ino) return {};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return DescribeFileError("Cannot remove", path, errno);
  return {};
}
#endif

}  // namespace

long LockHolderPid(const std::string& lockPath) {
#ifdef _WIN32
  (void)lockPath;
  return 0;
#else
  const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  Fd file(fd);
  const LockInfo info = ReadLockInfo(fd);
  if (!info.readable || (!info.host.empty() && info.host != HostName())) return 0;
  return info.pid;
#endif
}

std::string ClearDeadLock(const std::string& lockPath) {
#ifdef _WIN32
  (void)lockPath;
  return {};
#else
  // The takeover's own lock first: while it stays, Qt will not touch the lock.
  if (std::string problem = ClearOne(lockPath + ".rmlock"); !problem.empty()) return problem;
  return ClearOne(lockPath);
#endif
}

std::string SerialLockFilePath(const std::string& devicePath) {
#ifdef _WIN32
  (void)devicePath;
  return {};
#else
  // QSerialPort's choice: the device's name without "/dev/", '/' made '_',
  // in the first of these folders that can be read and has the file or can be written.
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  for (char& c : name)
    if (c == '/') c = '_';
  std::vector<std::string> folders = {"/var/lock",      "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                      "/tmp",           "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
  folders.push_back(QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString());
  for (const std::string& folder : folders) {
    const std::string path = folder + "/LCK.." + name;
    if (::access(folder.c_str(), R_OK) != 0) continue;
    if (::access(path.c_str(), F_OK) == 0 || ::access(folder.c_str(), W_OK) == 0) return path;
  }
  return {};
#endif
}

}  // namespace kv
