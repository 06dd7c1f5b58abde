#include "platform/qt_serial_port.h"

#include <QByteArray>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

#include <cctype>
#include <climits>
#include <vector>

namespace kv {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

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

QSerialPort::FlowControl FlowFor(int handshaking) {
  switch (handshaking) {
    case 1: return QSerialPort::SoftwareControl;
    case 2:
    case 3: return QSerialPort::HardwareControl;
    default: return QSerialPort::NoFlowControl;
  }
}

int ParsePositive(const QString& digits) {
  if (digits.isEmpty()) return 0;
  for (QChar c : digits)
    if (!c.isDigit()) return 0;
  bool ok = false;
  int n = digits.toInt(&ok);
  return ok ? n : 0;
}

}  // namespace

std::optional<SerialSettings> ParseSerialSettings(const std::string& text) {
  std::vector<std::string> f = SplitCommas(text);
  if (f.size() != 4) return std::nullopt;
  SerialSettings s;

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
  s.dataBits = f[2][0] - '0';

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
  bool ok = port.setBaudRate(s.baud);
  ok = port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) && ok;
  ok = port.setParity(ToQt(s.parity)) && ok;
  ok = port.setStopBits(ToQt(s.stopBits)) && ok;
  return ok;
}

int CommNumberFromPortName(const QString& name) {
  if (name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
    return ParsePositive(name.mid(3));
#ifndef Q_OS_WIN
  if (name.startsWith(QLatin1String("ttyUSB"))) {
    QString digits = name.mid(6);
    if (digits == QLatin1String("0")) return 1;
    int k = ParsePositive(digits);
    return k > 0 && k < INT_MAX ? k + 1 : 0;
  }
#endif
  return 0;
}

QString PortNameForCommNumber(int number) {
  if (number < 1) return {};
#ifdef Q_OS_WIN
  return QStringLiteral("COM%1").arg(number);
#else
  return QStringLiteral("ttyUSB%1").arg(number - 1);
#endif
}

bool DeviceHungUp(QSerialPort& port) {
#ifdef Q_OS_UNIX
  if (!port.isOpen()) return false;
  pollfd p{static_cast<int>(port.handle()), POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
  Q_UNUSED(port);
  return false;  // Windows reports an unplugged device as ResourceError
#endif
}

int ModemChangeEvent(int before, int after) {
  int changed = before ^ after;
  if (changed & kModemCts) return comm::kCtsChange;
  if (changed & kModemDsr) return comm::kDsrChange;
  return 0;
}

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {
  settings_ = *ParseSerialSettings(settings_text_);
  modem_timer_.setInterval(100);
  QObject::connect(&modem_timer_, &QTimer::timeout, this, [this] { pollModemLines(); });
  QObject::connect(&port_, &QSerialPort::readyRead, this, [this] {
    read_error_raised_ = false;
    raise(comm::kReceive);
  });
  QObject::connect(&port_, &QSerialPort::errorOccurred, this,
                   [this](QSerialPort::SerialPortError e) { onError(e); });
}

QtSerialPort::~QtSerialPort() {
  sink_ = nullptr;
  modem_timer_.stop();
  port_.disconnect(this);
  port_.close();
}

void QtSerialPort::setPortName(const QString& name) { explicit_name_ = name; }

QString QtSerialPort::portName() const {
  return explicit_name_.isEmpty() ? PortNameForCommNumber(comm_port_) : explicit_name_;
}

void QtSerialPort::setEventSink(std::function<void(int)> sink) { sink_ = std::move(sink); }

void QtSerialPort::setOpen(bool open) {
  lost_ = false;
  reporting_loss_ = false;
  read_error_raised_ = false;
  if (open == port_.isOpen()) return;
  modem_timer_.stop();
  has_lines_ = false;
  last_lines_ = 0;
  if (!open) {
    port_.close();
    port_.clearError();
    return;
  }
  QString name = portName();
  if (name.isEmpty()) return;
  port_.setPortName(name);
  beginQuiet();
  bool settings_ok = ApplySerialSettings(port_, settings_);
  bool opened = port_.open(QIODevice::ReadWrite);
  endQuiet();
  if (!opened) return;
  // A device that refused a value still opened; the engine hears of it.
  if (!settings_ok) raiseLater(comm::kDcb);
  applyLinesAndFlow();
  if (!port_.isOpen()) return;
  // The lines as found at open are the baseline: the engine reads them
  // itself right after opening.
  last_lines_ = readLines();
  has_lines_ = last_lines_ >= 0;
  if (!has_lines_) last_lines_ = 0;
  if (has_lines_ && port_.isOpen()) modem_timer_.start();
}

bool QtSerialPort::isOpen() const { return port_.isOpen() || reporting_loss_; }

void QtSerialPort::setSettings(const std::string& text) {
  std::optional<SerialSettings> parsed = ParseSerialSettings(text);
  if (!parsed) return;
  settings_ = *parsed;
  settings_text_ = text;
  if (port_.isOpen()) applySettingsToDevice();
}

std::string QtSerialPort::settings() const { return settings_text_; }

void QtSerialPort::setCommPort(int number) { comm_port_ = number; }

int QtSerialPort::commPort() const { return comm_port_; }

void QtSerialPort::setDtr(bool on) {
  dtr_ = on;
  if (port_.isOpen()) applyLinesAndFlow();
}

bool QtSerialPort::dtr() const { return dtr_; }

void QtSerialPort::setRts(bool on) {
  rts_ = on;
  if (port_.isOpen()) applyLinesAndFlow();
}

bool QtSerialPort::rts() const { return rts_; }

void QtSerialPort::setHandshaking(int mode) {
  if (mode < 0 || mode > 3) return;
  handshaking_ = mode;
  if (port_.isOpen()) applyLinesAndFlow();
}

int QtSerialPort::handshaking() const { return handshaking_; }

void QtSerialPort::write(const std::string& bytes) {
  if (!port_.isOpen() || bytes.empty()) return;
  in_write_ = true;
  port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
  if (port_.isOpen()) port_.flush();
  in_write_ = false;
  handlePendingLoss();
}

std::string QtSerialPort::readAll() {
  if (!port_.isOpen()) return {};
  QByteArray data = port_.readAll();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

int QtSerialPort::bytesWaiting() const {
  return port_.isOpen() ? static_cast<int>(port_.bytesAvailable()) : 0;
}

int QtSerialPort::modemStatus() const {
  if (lost_) return 0;
  if (!port_.isOpen() || !has_lines_) return -1;
  return const_cast<QtSerialPort*>(this)->readLines();
}

int QtSerialPort::readLines() {
  beginQuiet();
  QSerialPort::PinoutSignals s = port_.pinoutSignals();
  bool ok = port_.error() == QSerialPort::NoError;
  endQuiet();
  if (!ok) return -1;
  int bits = 0;
  if (s & QSerialPort::ClearToSendSignal) bits |= kModemCts;
  if (s & QSerialPort::DataSetReadySignal) bits |= kModemDsr;
  return bits;
}

void QtSerialPort::pollModemLines() {
  if (!port_.isOpen()) return;
  int now = readLines();
  if (now < 0 || !port_.isOpen()) return;
  int code = ModemChangeEvent(last_lines_, now);
  last_lines_ = now;
  if (code != 0) raise(code);
}

void QtSerialPort::applyLinesAndFlow() {
  // On a pseudo-terminal the line ioctls fail ("Inappropriate ioctl for
  // device"); such a port simply has no modem lines.
  beginQuiet();
  port_.setFlowControl(FlowFor(handshaking_));
  port_.setDataTerminalReady(dtr_);
  if (port_.flowControl() != QSerialPort::HardwareControl) port_.setRequestToSend(rts_);
  endQuiet();
}

void QtSerialPort::applySettingsToDevice() {
  beginQuiet();
  bool ok = ApplySerialSettings(port_, settings_);
  endQuiet();
  if (!ok && port_.isOpen()) raiseLater(comm::kDcb);
}

void QtSerialPort::endQuiet() {
  if (--quiet_ > 0) return;
  port_.clearError();
  handlePendingLoss();
}

void QtSerialPort::handlePendingLoss() {
  if (!loss_pending_) return;
  loss_pending_ = false;
  // Not from inside the caller's own call into this port.
  QTimer::singleShot(0, this, [this] { onLost(); });
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
  if (error == QSerialPort::NoError) return;
  if (error == QSerialPort::ResourceError ||
      (error == QSerialPort::ReadError && DeviceHungUp(port_))) {
    if (quiet_ > 0 || in_write_) {
      loss_pending_ = true;
    } else {
      onLost();
    }
    return;
  }
  if (quiet_ > 0 || !port_.isOpen()) return;
  int code = 0;
  switch (error) {
    case QSerialPort::ReadError:
      if (!read_error_raised_) code = comm::kOverrun;
      read_error_raised_ = true;
      break;
    // A failed write is left to the transaction's time-out and retries: the
    // codes for it would end a waiting transaction as if it had succeeded.
    case QSerialPort::WriteError:
    case QSerialPort::UnknownError: break;
    default: break;  // open failures and misuse show in isOpen() and the return values
  }
  port_.clearError();
  if (code == 0) return;
  if (in_write_) {
    raiseLater(code);
  } else {
    raise(code);
  }
}

void QtSerialPort::onLost() {
  if (!port_.isOpen()) return;
  // Closing first stops the stream of errors a vanished device produces.
  modem_timer_.stop();
  port_.close();
  port_.clearError();
  has_lines_ = false;
  last_lines_ = 0;
  lost_ = true;
  reporting_loss_ = true;
  raise(comm::kCtsChange);
  reporting_loss_ = false;
}

void QtSerialPort::raise(int code) {
  if (!sink_) return;
  std::function<void(int)> sink = sink_;  // the sink may replace itself
  sink(code);
}

void QtSerialPort::raiseLater(int code) {
  QTimer::singleShot(0, this, [this, code] {
    if (port_.isOpen()) raise(code);
  });
}

}  // namespace kv
