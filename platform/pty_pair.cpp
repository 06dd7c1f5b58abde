/*
 * Opens a pseudo-terminal master, unlocks and names its slave, and puts the slave in raw mode;
 * after that only the master stays open, non-blocking and close-on-exec. A failed step records
 * errno and leaves master_ at -1, so ok() reports false. write loops over partial writes and waits
 * for room; read waits once and then drains. Moving transfers the descriptor and leaves the source
 * at -1, so only one object closes it.
 */
#include "platform/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kv {

PtyPair::PtyPair() {
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  char name[128] = {};
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
    error_ = errno;
    ::close(fd);
    return;
  }
  // The line discipline lives on the slave side; without raw mode it would
  // echo and buffer lines until a port sets its own modes.
  int slave = ::open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) {
    error_ = errno;
    ::close(fd);
    return;
  }
  termios tio{};
  // If the modes cannot be read, the slave keeps its defaults and construction still succeeds.
  if (::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  ::close(slave);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  master_ = fd;
  slave_path_ = name;
}

PtyPair::~PtyPair() { close(); }

PtyPair::PtyPair(PtyPair&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      error_(other.error_),
      slave_path_(std::move(other.slave_path_)) {}

PtyPair& PtyPair::operator=(PtyPair&& other) noexcept {
  // Without this check a self-move would close the descriptor before taking it from itself.
  if (this != &other) {
    close();
    master_ = std::exchange(other.master_, -1);
    error_ = other.error_;
    slave_path_ = std::move(other.slave_path_);
  }
  return *this;
}

// timeout_ms limits each stall rather than the whole call. Bytes written before a failure stay
// written.
bool PtyPair::write(std::string_view bytes, int timeout_ms) {
  while (!bytes.empty()) {
    if (master_ < 0) return false;
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{master_, POLLOUT, 0};
    // A poll that times out or fails ends the write with false.
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
  }
  return true;
}

std::string PtyPair::read(int timeout_ms) {
  std::string out;
  if (master_ < 0) return out;
  pollfd p{master_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  // With timeout_ms 0 this only checks; no data or a poll error gives "".
  if (r <= 0) return out;
  char buf[4096];
  for (;;) {
    // A read of zero bytes also ends the drain.
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: drained; EIO: no slave open
  }
  return out;
}

// Repeated calls do nothing more; error_ and slave_path_ are kept.
void PtyPair::close() {
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

}  // namespace kv
