#include "platform/irda_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>

namespace kv {

IrdaPort::IrdaPort(QObject* parent) : QtPortBase(parent) {}

void IrdaPort::setDevicePath(const QString& path) { path_ = path; }

int IrdaPort::pathErrno() const {
  struct stat st {};
  if (::stat(QFile::encodeName(path_).constData(), &st) == 0) return 0;
  return errno;
}

int IrdaPort::openDevice() {
  if (port_.isOpen()) return 0;
  if (int e = pathErrno()) return e;
  OpenAttempt attempt = openQuietly(path_);
  if (!attempt.opened) {
    // QSerialPort keeps no errno; ask the system what it says about the path.
    int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    termios tio{};
    int e = ::tcgetattr(fd, &tio) != 0 ? errno : 0;  // ENOTTY: not a serial device
    ::close(fd);
    if (e != 0) return e;
    return attempt.error == QSerialPort::PermissionError ? EBUSY : EIO;
  }
  forgetReadError();
  applyLinesAndFlow();
  return port_.isOpen() ? 0 : EIO;
}

void IrdaPort::setOpen(bool open) {
  if (!open) {
    closeDevice();
    reported_error_ = 0;
    return;
  }
  // Already open (the link poll reopens a closed device at once): the host
  // asks for the link anew, so it hears of it again, e.g. after a power-off.
  if (port_.isOpen()) {
    raiseLater(comm::kIrdaLink);
    return;
  }
  if (openDevice() == 0) {
    reported_error_ = 0;
    raiseLater(comm::kIrdaLink);
  }
}

bool IrdaPort::isOpen() const { return port_.isOpen(); }

bool IrdaPort::linkActive() const { return port_.isOpen() && pathErrno() == 0; }

void IrdaPort::linkPoll() {
  if (port_.isOpen()) {
    if (int e = pathErrno()) linkLost(e);
    return;
  }
  int e = openDevice();
  if (e == 0) {
    reported_error_ = 0;
    raise(comm::kIrdaLink);
    return;
  }
  if (e == ENOENT || e == ENOTDIR) {
    reported_error_ = 0;  // nothing there: no link, no error
    return;
  }
  if (e == reported_error_) return;
  reported_error_ = e;
  last_error_ = e;
  raise(comm::kIrdaError);
}

void IrdaPort::linkLost(int error) {
  closeDevice();
  last_error_ = error;
  reported_error_ = 0;
  raise(comm::kIrdaError);
}

void IrdaPort::deviceLost() {
  if (!port_.isOpen()) return;
  int e = pathErrno();
  linkLost(e ? e : EIO);
}

int IrdaPort::failureEvent(QSerialPort::SerialPortError error) {
  int code = error == QSerialPort::WriteError ? comm::kTxFull : QtPortBase::failureEvent(error);
  if (code != 0) last_error_ = EIO;
  return code;
}

}  // namespace kv
