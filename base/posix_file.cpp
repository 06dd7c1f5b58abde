/*
 * Small POSIX wrappers: Fd owns a descriptor until destruction or close(), WriteAll calls write(2)
 * until every byte is out, and ProcessRunning combines kill(pid, 0) with the state field of
 * /proc/<pid>/stat.
 */
#include "base/posix_file.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

namespace kv {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::close() {
  const int rc = ::close(fd_);
  // Set to -1 so the destructor does not close the same number again.
  fd_ = -1;
  return rc;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string DescribeFileError(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " \"" + path.string() + "\": " + std::strerror(err);
}

bool ProcessRunning(long pid) {
  if (pid <= 0) return false;
  // Only ESRCH means the process is gone; EPERM still means it exists and falls through to the
  // /proc check.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  // "pid (name) S ...": a zombie has ended, only its parent has not looked yet.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The last ')' is taken because the name itself may hold one; an unreadable stat file leaves the
  // text empty and counts as running.
  const auto close = text.rfind(')');
  if (close != std::string::npos && close + 2 < text.size()) {
    const char state = text[close + 2];
    if (state == 'Z' || state == 'X') return false;
  }
  return true;
}

}  // namespace kv
