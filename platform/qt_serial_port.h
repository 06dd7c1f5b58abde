#pragma once
// The serial port of the link engine on QSerialPort.
//
// Events raised through the sink, besides those of QtPortBase (2, 1006):
//   3 / 4 CTS / DSR changed since the last look; QSerialPort has no such
//         signal, so the lines are read every 100 ms while the port is open,
//         starting from the state found at open. When both lines change in
//         one look, one event (3) is raised: the engine reads both anyway.
//   1011  settings could not be applied to the open device
// A failed write raises nothing. The device being unplugged closes the port,
// makes modemStatus() report 0 (CTS and DSR off) and raises 3, so the engine
// runs its disconnect path. isOpen() still reads true while that event is
// being delivered, so an engine that ignores events of a closed port sees it.
// From then on the port tries to open the same device again every second;
// when it is back, 3 is raised again with the lines as they now are (a
// pseudo-terminal has none), and the engine starts polling.
//
// The open device is held with an exclusive flock(), so a second program
// that honours it (another instance of this one) finds the port busy even
// where the system would let it open the device.
#include <QString>
#include <QTimer>

#include <functional>

#include "platform/qt_port_base.h"

namespace kv {

// Port numbers as the configuration stores them. "COM<n>" is n everywhere;
// on Linux "ttyUSB<k>" is k + 1, since USB converters are numbered from 0
// there. Anything else is 0.
int CommNumberFromPortName(const QString& name);
// The inverse: "COM<n>" on Windows, "ttyUSB<n-1>" elsewhere; "" for n < 1.
QString PortNameForCommNumber(int number);

// The event (3 or 4) that a change of the modem-status bits from `before` to
// `after` calls for, or 0 when neither CTS nor DSR changed.
int ModemChangeEvent(int before, int after);

class QtSerialPort : public QtPortBase {
 public:
  explicit QtSerialPort(QObject* parent = nullptr);

  // A device name ("ttyUSB0", "COM4") or a full path ("/dev/pts/5"). A name
  // set here wins over setCommPort(); "" goes back to the number. Takes
  // effect at the next open.
  void setPortName(const QString& name);
  // The device the next open uses.
  QString portName() const;

  void setOpen(bool open) override;
  bool isOpen() const override;
  void setCommPort(int number) override;
  int commPort() const override;
  // -1 when closed or when the device has no modem lines (a pseudo-terminal).
  int modemStatus() const override;

  // Whether the open device lets its modem lines be read.
  bool hasModemLines() const { return has_lines_; }

  // The device to try when reopening after a loss; by default portName().
  // A USB converter may come back under another name.
  void setReopenTarget(std::function<QString()> target) { reopen_target_ = std::move(target); }
  // Whether the last open failed because another holder has the lock.
  bool lastOpenBusy() const { return busy_; }
  // Whether the device went away and the port is looking for it again.
  bool reopening() const { return reopen_timer_.isActive(); }

 private:
  void deviceLost() override;
  void settingsRefused() override;
  void pollModemLines();
  int readLines();
  // Opens `name`, takes the lock and sets the device up; false when closed.
  bool openDevice(const QString& name);
  void tryReopen();

  QTimer modem_timer_;
  QTimer reopen_timer_;
  std::function<QString()> reopen_target_;
  bool busy_ = false;
  QString explicit_name_;
  int comm_port_ = 1;
  bool has_lines_ = false;
  int last_lines_ = 0;
  bool lost_ = false;            // the device went away; lines read as off
  bool reporting_loss_ = false;  // delivering the event for that
};

}  // namespace kv
