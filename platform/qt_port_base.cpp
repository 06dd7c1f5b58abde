/*
 * Wraps a QSerialPort with the settings, line states and error rules shared by the serial and
 * infrared ports. Settings are parsed and stored whether or not a device is open; they are applied
 * at once when one is, and otherwise by openQuietly. Qt calls whose errors are expected are
 * bracketed by beginQuiet and endQuiet. All port errors reach onError, which sends a lost device
 * to deviceLost, either directly or deferred through loss_pending_ when it happens inside a quiet
 * section or a write. Other failures become engine events through failureEvent, raised at once or,
 * during a write, from the event loop.
 */
#include "platform/qt_port_base.h"

#include <QByteArray>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

#include <cctype>
#include <vector>

#include "platform/dead_lock.h"
#include "platform/port_problem.h"

namespace kv {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Always returns at least one field: "9600,n,8,1" gives four, "" gives one empty field, and a
// trailing comma gives an empty last field.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    out.push_back(Trim(s.substr(start, comma - start)));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

QSerialPort::Parity ToQt(SerialSettings::Parity p) {
  switch (p) {
    case SerialSettings::Parity::Even: return QSerialPort::EvenParity;
    case SerialSettings::Parity::Odd: return QSerialPort::OddParity;
    case SerialSettings::Parity::Mark: return QSerialPort::MarkParity;
    case SerialSettings::Parity::Space: return QSerialPort::SpaceParity;
    case SerialSettings::Parity::None: break;
  }
  return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(SerialSettings::StopBits s) {
  switch (s) {
    case SerialSettings::StopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case SerialSettings::StopBits::Two: return QSerialPort::TwoStop;
    case SerialSettings::StopBits::One: break;
  }
  return QSerialPort::OneStop;
}

// Modes 2 and 3 both select RTS/CTS; any other value means no flow control.
QSerialPort::FlowControl FlowFor(int handshaking) {
  switch (handshaking) {
    case 1: return QSerialPort::SoftwareControl;
    case 2:
    case 3: return QSerialPort::HardwareControl;
    default: return QSerialPort::NoFlowControl;
  }
}

}  // namespace

std::optional<SerialSettings> ParseSerialSettings(const std::string& text) {
  std::vector<std::string> f = SplitCommas(text);
  if (f.size() != 4) return std::nullopt;
  SerialSettings s;

  // Nine digits at most keep stoi within int range (999999999 is below 2147483647); a baud of 0 is
  // rejected next.
  if (!AllDigits(f[0]) || f[0].size() > 9) return std::nullopt;
  s.baud = std::stoi(f[0]);
  if (s.baud <= 0) return std::nullopt;

  if (f[1].size() != 1) return std::nullopt;
  switch (std::tolower(static_cast<unsigned char>(f[1][0]))) {
    case 'n': s.parity = SerialSettings::Parity::None; break;
    case 'e': s.parity = SerialSettings::Parity::Even; break;
    case 'o': s.parity = SerialSettings::Parity::Odd; break;
    case 'm': s.parity = SerialSettings::Parity::Mark; break;
    case 's': s.parity = SerialSettings::Parity::Space; break;
    default: return std::nullopt;
  }

  if (f[2].size() != 1 || f[2][0] < '5' || f[2][0] > '8') return std::nullopt;
  // The digit character "8" gives 8 data bits.
  s.dataBits = f[2][0] - '0';

  // Matched exactly after trimming, so "1.0" or "2.0" is rejected.
  if (f[3] == "1") {
    s.stopBits = SerialSettings::StopBits::One;
  } else if (f[3] == "1.5") {
    s.stopBits = SerialSettings::StopBits::OneAndHalf;
  } else if (f[3] == "2") {
    s.stopBits = SerialSettings::StopBits::Two;
  } else {
    return std::nullopt;
  }
  return s;
}

bool ApplySerialSettings(QSerialPort& port, const SerialSettings& s) {
  // Each setter runs even after an earlier one failed, because ok is on the right of each &&, so
  // the device gets every value it accepts.
  bool ok = port.setBaudRate(s.baud);
  ok = port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) && ok;
  ok = port.setParity(ToQt(s.parity)) && ok;
  ok = port.setStopBits(ToQt(s.stopBits)) && ok;
  return ok;
}

bool DeviceHungUp(QSerialPort& port) {
#ifdef Q_OS_UNIX
  if (!port.isOpen()) return false;
  pollfd p{static_cast<int>(port.handle()), POLLIN, 0};
  // A zero timeout only samples; a failing poll counts as not hung up.
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
  Q_UNUSED(port);
  return false;  // Windows reports an unplugged device as ResourceError
#endif
}

QtPortBase::QtPortBase(QObject* parent) : QObject(parent) {
  // The default text parses, so the optional holds a value here.
  settings_ = *ParseSerialSettings(settings_text_);
  QObject::connect(&port_, &QSerialPort::readyRead, this, [this] {
    // Data flowing again clears the flag, so a later run of read failures is reported once more.
    read_error_raised_ = false;
    raise(comm::kReceive);
  });
  QObject::connect(&port_, &QSerialPort::errorOccurred, this,
                   [this](QSerialPort::SerialPortError e) { onError(e); });
}

QtPortBase::~QtPortBase() {
  // The sink is cleared and the signals disconnected before closing, so the close raises nothing
  // into the engine or into the partly destroyed object.
  sink_ = nullptr;
  port_.disconnect(this);
  port_.close();
}

void QtPortBase::setEventSink(std::function<void(int)> sink) { sink_ = std::move(sink); }

void QtPortBase::setSettings(const std::string& text) {
  std::optional<SerialSettings> parsed = ParseSerialSettings(text);
  // Invalid text changes neither settings_ nor settings_text_.
  if (!parsed) return;
  settings_ = *parsed;
  settings_text_ = text;
  if (!port_.isOpen()) return;
  beginQuiet();
  bool ok = ApplySerialSettings(port_, settings_);
  endQuiet();
  // Refusal is reported only if applying did not also lose the device.
  if (!ok && port_.isOpen()) settingsRefused();
}

std::string QtPortBase::settings() const { return settings_text_; }

void QtPortBase::setDtr(bool on) {
  dtr_ = on;
  if (port_.isOpen()) applyLinesAndFlow();
}

bool QtPortBase::dtr() const { return dtr_; }

void QtPortBase::setRts(bool on) {
  rts_ = on;
  if (port_.isOpen()) applyLinesAndFlow();
}

bool QtPortBase::rts() const { return rts_; }

void QtPortBase::setHandshaking(int mode) {
  if (mode < 0 || mode > 3) return;
  handshaking_ = mode;
  if (port_.isOpen()) applyLinesAndFlow();
}

int QtPortBase::handshaking() const { return handshaking_; }

void QtPortBase::write(const std::string& bytes) {
  if (!port_.isOpen() || bytes.empty()) return;
  // While in_write_ is set, onError defers events and device loss until this call has returned.
  in_write_ = true;
  port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
  // Flushes only if the write did not close the port.
  if (port_.isOpen()) port_.flush();
  in_write_ = false;
  handlePendingLoss();
}

std::string QtPortBase::readAll() {
  if (!port_.isOpen()) return {};
  QByteArray data = port_.readAll();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

int QtPortBase::bytesWaiting() const {
  return port_.isOpen() ? static_cast<int>(port_.bytesAvailable()) : 0;
}

QtPortBase::OpenAttempt QtPortBase::openQuietly(const QString& name) {
  // The same path every check uses: Qt alone would look "dir/port" up in /dev/.
  const std::string device = PortDevicePath(name.toStdString());
  port_.setPortName(QString::fromStdString(device));
  // Qt's "LCK.." lock of a killed run would keep the device "busy" for 30 s.
  if (const std::string lock = SerialLockFilePath(device); !lock.empty()) (void)ClearDeadLock(lock);
  OpenAttempt a;
  beginQuiet();
  // Settings go onto the port before open so that the device opens with them.
  a.settingsOk = ApplySerialSettings(port_, settings_);
  a.opened = port_.open(QIODevice::ReadWrite);
  // Read before endQuiet, which clears the port's error.
  a.error = port_.error();
  endQuiet();
  return a;
}

void QtPortBase::closeDevice() {
  port_.close();
  // Clears any stale error so it is not taken for a new one after the next open.
  port_.clearError();
}

void QtPortBase::applyLinesAndFlow() {
  // A pseudo-terminal, or an IrCOMM device, may have no modem lines: the line
  // ioctls fail ("Inappropriate ioctl for device"), which is expected.
  beginQuiet();
  port_.setFlowControl(FlowFor(handshaking_));
  port_.setDataTerminalReady(dtr_);
  // Qt does not let RTS be set by hand under hardware flow control.
  if (port_.flowControl() != QSerialPort::HardwareControl) port_.setRequestToSend(rts_);
  endQuiet();
}

int QtPortBase::failureEvent(QSerialPort::SerialPortError error) {
  // A failed write is left to the transaction's time-out and retries: the
  // codes for it would end a waiting transaction as if it had succeeded.
  if (error != QSerialPort::ReadError || read_error_raised_) return 0;
  read_error_raised_ = true;
  return comm::kOverrun;
}

void QtPortBase::endQuiet() {
  // Nested sections end only at the outermost: after two begins, the first end just lowers quiet_
  // to 1 and the second clears the error and handles any pending loss.
  if (--quiet_ > 0) return;
  port_.clearError();
  handlePendingLoss();
}

void QtPortBase::handlePendingLoss() {
  if (!loss_pending_) return;
  loss_pending_ = false;
  // Not from inside the caller's own call into this port.
  QTimer::singleShot(0, this, [this] { deviceLost(); });
}

void QtPortBase::onError(QSerialPort::SerialPortError error) {
  if (error == QSerialPort::NoError) return;
  // A read error counts as losing the device only when the device has hung up.
  if (error == QSerialPort::ResourceError ||
      (error == QSerialPort::ReadError && DeviceHungUp(port_))) {
    // A loss reported for a port that is already closed is ignored.
    if (!port_.isOpen()) return;
    if (quiet_ > 0 || in_write_) {
      loss_pending_ = true;
    } else {
      deviceLost();
    }
    return;
  }
  // Open failures and misuse show in isOpen() and the return values.
  if (quiet_ > 0 || !port_.isOpen()) return;
  int code = failureEvent(error);
  port_.clearError();
  if (code == 0) return;
  if (in_write_) {
    raiseLater(code);
  } else {
    raise(code);
  }
}

void QtPortBase::raise(int code) {
  if (!sink_) return;
  // Copied first, so a sink that replaces sink_ while running is not destroyed during its own
  // call.
  std::function<void(int)> sink = sink_;  // the sink may replace itself
  sink(code);
}

void QtPortBase::raiseLater(int code) {
  QTimer::singleShot(0, this, [this, code] {
    // The port is checked when the timer fires, so nothing is raised if it closed in the meantime.
    if (port_.isOpen()) raise(code);
  });
}

}  // namespace kv
