/*
 * Maps configured port numbers to device names and back, and drives a QSerialPort-based port.
 * setOpen() opens or closes the port. openDevice() opens the device, takes an exclusive flock on
 * Unix and keeps the modem lines found at open as a baseline; a 100 ms timer then compares CTS and
 * DSR against that baseline and raises change events. When the device is lost, deviceLost() closes
 * it, reports the lines as off and raises one event while isOpen() still answers true. It also
 * starts a one-second timer whose tryReopen() opens the device again and raises the event once
 * more when it is back. busy_, has_lines_, last_lines_, lost_ and reporting_loss_ are shared by
 * these paths and reset at each open attempt.
 */
#include "platform/qt_serial_port.h"

#include <climits>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

namespace kv {

namespace {

// Returns the value of a string made only of digits, so "007" gives 7. An empty string, any
// non-digit (a sign or a space included) or a number too large for an int gives 0.
int ParsePositive(const QString& digits) {
  if (digits.isEmpty()) return 0;
  for (QChar c : digits)
    if (!c.isDigit()) return 0;
  bool ok = false;
  int n = digits.toInt(&ok);
  return ok ? n : 0;
}

}  // namespace

// The prefix match ignores case, so "com3" gives 3; "COM" alone or "COMx" gives 0.
int CommNumberFromPortName(const QString& name) {
  if (name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
    return ParsePositive(name.mid(3));
#ifndef Q_OS_WIN
  // "ttyUSB0" gives 1 and "ttyUSB4" gives 5. ParsePositive("0") returns 0, hence the separate
  // case. INT_MAX is refused so that k + 1 cannot overflow.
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
  // Number 1 becomes "ttyUSB0", the inverse of CommNumberFromPortName.
  return QStringLiteral("ttyUSB%1").arg(number - 1);
#endif
}

int ModemChangeEvent(int before, int after) {
  // XOR leaves set only the bits that differ. CTS is tested first, so when both lines change only
  // the CTS event comes back.
  int changed = before ^ after;
  if (changed & kModemCts) return comm::kCtsChange;
  if (changed & kModemDsr) return comm::kDsrChange;
  return 0;
}

QtSerialPort::QtSerialPort(QObject* parent) : QtPortBase(parent) {
  modem_timer_.setInterval(100);
  QObject::connect(&modem_timer_, &QTimer::timeout, this, [this] { pollModemLines(); });
  reopen_timer_.setInterval(1000);
  QObject::connect(&reopen_timer_, &QTimer::timeout, this, [this] { tryReopen(); });
}

void QtSerialPort::setPortName(const QString& name) { explicit_name_ = name; }

QString QtSerialPort::portName() const {
  return explicit_name_.isEmpty() ? PortNameForCommNumber(comm_port_) : explicit_name_;
}

void QtSerialPort::setOpen(bool open) {
  // The loss and reopen state is cleared on every call, even when the port is already in the
  // asked-for state, so any explicit open or close ends a pending reopen. The line state is reset
  // only on a real transition.
  lost_ = false;
  reporting_loss_ = false;
  reopen_timer_.stop();
  forgetReadError();
  if (open == port_.isOpen()) return;
  modem_timer_.stop();
  has_lines_ = false;
  last_lines_ = 0;
  busy_ = false;
  if (!open) {
    closeDevice();
    return;
  }
  QString name = portName();
  // Without an explicit name and without a comm number of at least 1 there is no device to open,
  // and the port stays closed.
  if (name.isEmpty()) return;
  openDevice(name);
}

bool QtSerialPort::openDevice(const QString& name) {
  OpenAttempt attempt = openQuietly(name);
  if (!attempt.opened) return false;
#ifdef Q_OS_UNIX
  // Qt's own lock file goes by the name, so a second path to the same device
  // (a symbolic link) would get past it; the lock on the device does not.
  if (::flock(static_cast<int>(port_.handle()), LOCK_EX | LOCK_NB) != 0) {
    busy_ = true;
    closeDevice();
    return false;
  }
#endif
  // A device that refused a value still opened; the engine hears of it.
  if (!attempt.settingsOk) settingsRefused();
  applyLinesAndFlow();
  if (!port_.isOpen()) return false;
  // The lines as found at open are the baseline: the engine reads them
  // itself right after opening.
  last_lines_ = readLines();
  // readLines() gives -1 when the device cannot report its lines, as on a pseudo-terminal. The
  // baseline is then 0, no polling starts, and modemStatus() answers -1.
  has_lines_ = last_lines_ >= 0;
  if (!has_lines_) last_lines_ = 0;
  if (has_lines_ && port_.isOpen()) modem_timer_.start();
  return port_.isOpen();
}

void QtSerialPort::tryReopen() {
  if (port_.isOpen()) {
    reopen_timer_.stop();
    return;
  }
  // A caller-supplied target may name a different device, for a converter that comes back under
  // another name.
  const QString name = reopen_target_ ? reopen_target_() : portName();
  if (name.isEmpty()) return;
  // Cleared before each attempt so that lastOpenBusy() describes this attempt only.
  busy_ = false;
  has_lines_ = false;
  last_lines_ = 0;
  if (!openDevice(name)) return;
  reopen_timer_.stop();
  lost_ = false;
  forgetReadError();
  // The same event as at the loss is raised, so the engine reads the lines again as they now are.
  raise(comm::kCtsChange);
}

// reporting_loss_ is true only inside deviceLost() around its raise(), so a handler of that event
// still sees the port as open.
bool QtSerialPort::isOpen() const { return port_.isOpen() || reporting_loss_; }

void QtSerialPort::setCommPort(int number) { comm_port_ = number; }

int QtSerialPort::commPort() const { return comm_port_; }

int QtSerialPort::modemStatus() const {
  // After a loss both lines read as off (0), which sends the engine down its disconnect path. A
  // closed or lineless port gives -1 instead.
  if (lost_) return 0;
  if (!port_.isOpen() || !has_lines_) return -1;
  return const_cast<QtSerialPort*>(this)->readLines();
}

int QtSerialPort::readLines() {
  beginQuiet();
  QSerialPort::PinoutSignals s = port_.pinoutSignals();
  // The port's error state after the read decides whether the signals are used; on any error the
  // caller gets -1, not a partial set of bits.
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
  // The port is checked again after the read, and a closed port raises nothing.
  if (now < 0 || !port_.isOpen()) return;
  int code = ModemChangeEvent(last_lines_, now);
  // The baseline moves before the event is raised, so each change is reported once.
  last_lines_ = now;
  if (code != 0) raise(code);
}

void QtSerialPort::settingsRefused() { raiseLater(comm::kDcb); }

void QtSerialPort::deviceLost() {
  // A second loss report while the port is already closed does nothing, so only one event and one
  // reopen timer come from it.
  if (!port_.isOpen()) return;
  // Closing first stops the stream of errors a vanished device produces.
  modem_timer_.stop();
  closeDevice();
  has_lines_ = false;
  last_lines_ = 0;
  lost_ = true;
  reporting_loss_ = true;
  reopen_timer_.start();
  raise(comm::kCtsChange);
  reporting_loss_ = false;
}

}  // namespace kv
