#include "platform/irda_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QTimer>

#include <cerrno>

namespace kv {

IrdaPort::IrdaPort(QObject* parent) : QObject(parent) {
  settings_ = *ParseSerialSettings(settings_text_);
  QObject::connect(&port_, &QSerialPort::readyRead, this, [this] {
    read_error_raised_ = false;
    raise(comm::kReceive);
  });
  QObject::connect(&port_, &QSerialPort::errorOccurred, this,
                   [this](QSerialPort::SerialPortError e) { onError(e); });
}

IrdaPort::~IrdaPort() {
  sink_ = nullptr;
  port_.disconnect(this);
  port_.close();
}

void IrdaPort::setDevicePath(const QString& path) { path_ = path; }

void IrdaPort::setEventSink(std::function<void(int)> sink) { sink_ = std::move(sink); }

int IrdaPort::pathErrno() const {
  struct stat st {};
  if (::stat(QFile::encodeName(path_).constData(), &st) == 0) return 0;
  return errno;
}

int IrdaPort::openDevice() {
  if (port_.isOpen()) return 0;
  if (int e = pathErrno()) return e;
  port_.setPortName(path_);
  ++quiet_;
  ApplySerialSettings(port_, settings_);
  bool opened = port_.open(QIODevice::ReadWrite);
  QSerialPort::SerialPortError why = port_.error();
  --quiet_;
  port_.clearError();
  if (!opened) {
    // QSerialPort keeps no errno; ask the system what it says about the path.
    int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    termios tio{};
    int e = ::tcgetattr(fd, &tio) != 0 ? errno : 0;  // ENOTTY: not a serial device
    ::close(fd);
    if (e != 0) return e;
    return why == QSerialPort::PermissionError ? EBUSY : EIO;
  }
  read_error_raised_ = false;
  applyLinesAndFlow();
  return port_.isOpen() ? 0 : EIO;
}

void IrdaPort::closeDevice() {
  port_.close();
  port_.clearError();
}

void IrdaPort::applyLinesAndFlow() {
  // An IrCOMM device, or a pseudo-terminal standing in for one, may have no
  // modem lines at all; failures here are expected.
  ++quiet_;
  port_.setFlowControl(handshaking_ == 1   ? QSerialPort::SoftwareControl
                       : handshaking_ >= 2 ? QSerialPort::HardwareControl
                                           : QSerialPort::NoFlowControl);
  port_.setDataTerminalReady(dtr_);
  if (port_.flowControl() != QSerialPort::HardwareControl) port_.setRequestToSend(rts_);
  --quiet_;
  port_.clearError();
}

void IrdaPort::setOpen(bool open) {
  if (!open) {
    closeDevice();
    reported_error_ = 0;
    return;
  }
  if (port_.isOpen()) return;
  if (openDevice() == 0) {
    reported_error_ = 0;
    QTimer::singleShot(0, this, [this] {
      if (port_.isOpen()) raise(comm::kIrdaLink);
    });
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

void IrdaPort::onError(QSerialPort::SerialPortError error) {
  if (error == QSerialPort::NoError || !port_.isOpen()) return;
  if (error == QSerialPort::ResourceError ||
      (error == QSerialPort::ReadError && DeviceHungUp(port_))) {
    if (quiet_ > 0 || busy_) {
      QTimer::singleShot(0, this, [this] {
        if (!port_.isOpen()) return;
        int e = pathErrno();
        linkLost(e ? e : EIO);
      });
      return;
    }
    // Closing at once ends the stream of errors a vanished device produces.
    int e = pathErrno();
    linkLost(e ? e : EIO);
    return;
  }
  if (quiet_ > 0) return;
  int code = 0;
  if (error == QSerialPort::ReadError) {
    if (!read_error_raised_) code = comm::kOverrun;
    read_error_raised_ = true;
  } else if (error == QSerialPort::WriteError) {
    code = comm::kTxFull;
  }
  port_.clearError();
  if (code == 0) return;
  last_error_ = EIO;
  if (busy_) {
    QTimer::singleShot(0, this, [this, code] {
      if (port_.isOpen()) raise(code);
    });
  } else {
    raise(code);
  }
}

void IrdaPort::setSettings(const std::string& text) {
  std::optional<SerialSettings> parsed = ParseSerialSettings(text);
  if (!parsed) return;
  settings_ = *parsed;
  settings_text_ = text;
  if (!port_.isOpen()) return;
  ++quiet_;
  ApplySerialSettings(port_, settings_);  // IrCOMM ignores the line speed anyway
  --quiet_;
  port_.clearError();
}

std::string IrdaPort::settings() const { return settings_text_; }

void IrdaPort::setDtr(bool on) {
  dtr_ = on;
  if (port_.isOpen()) applyLinesAndFlow();
}

bool IrdaPort::dtr() const { return dtr_; }

void IrdaPort::setRts(bool on) {
  rts_ = on;
  if (port_.isOpen()) applyLinesAndFlow();
}

bool IrdaPort::rts() const { return rts_; }

void IrdaPort::setHandshaking(int mode) {
  if (mode < 0 || mode > 3) return;
  handshaking_ = mode;
  if (port_.isOpen()) applyLinesAndFlow();
}

int IrdaPort::handshaking() const { return handshaking_; }

void IrdaPort::write(const std::string& bytes) {
  if (!port_.isOpen() || bytes.empty()) return;
  busy_ = true;
  port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
  if (port_.isOpen()) port_.flush();
  busy_ = false;
}

std::string IrdaPort::readAll() {
  if (!port_.isOpen()) return {};
  QByteArray data = port_.readAll();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

int IrdaPort::bytesWaiting() const {
  return port_.isOpen() ? static_cast<int>(port_.bytesAvailable()) : 0;
}

void IrdaPort::raise(int code) {
  if (!sink_) return;
  std::function<void(int)> sink = sink_;
  sink(code);
}

}  // namespace kv
