#pragma once
// The serial port of the link engine on QSerialPort.
//
// Events raised through the sink:
//   2     bytes arrived (readyRead)
//   3 / 4 CTS / DSR changed since the last look; QSerialPort has no such
//         signal, so the lines are read every 100 ms while the port is open,
//         starting from the state found at open. When both lines change in
//         one look, one event (3) is raised: the engine reads both anyway.
//   1006  a read failed (QSerialPort::ReadError); once until data flows again
//   1010  a write failed (QSerialPort::WriteError)
//   1011  settings could not be applied to the open device, or an unknown
//         device error
// The device being unplugged (QSerialPort::ResourceError, or a failed read on
// a device that has hung up) closes the port,
// makes modemStatus() report 0 (CTS and DSR off) and raises 3, so the engine
// runs its disconnect path. isOpen() still reads true while that event is
// being delivered, so an engine that ignores events of a closed port sees it.
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include "link/port.h"

namespace kv {

struct SerialSettings {
  enum class Parity { None, Even, Odd, Mark, Space };
  enum class StopBits { One, OneAndHalf, Two };
  int baud = 9600;
  Parity parity = Parity::None;
  int dataBits = 8;
  StopBits stopBits = StopBits::One;
};

// "9600,n,8,1": baud, parity n/e/o/m/s (either case), data bits 5-8, stop bits
// 1, 1.5 or 2. Blanks around a field are allowed; anything else is rejected.
std::optional<SerialSettings> ParseSerialSettings(const std::string& text);

// Applies everything but flow control; false when the device refused a value.
bool ApplySerialSettings(QSerialPort& port, const SerialSettings& settings);

// Port numbers as the configuration stores them. "COM<n>" is n everywhere;
// on Linux "ttyUSB<k>" is k + 1, since USB converters are numbered from 0
// there. Anything else is 0.
int CommNumberFromPortName(const QString& name);
// The inverse: "COM<n>" on Windows, "ttyUSB<n-1>" elsewhere; "" for n < 1.
QString PortNameForCommNumber(int number);

// Whether the open device has hung up (unplugged, or the far end of a
// pseudo-terminal closed). Reads of such a device fail without Qt always
// calling it a ResourceError.
bool DeviceHungUp(QSerialPort& port);

// The event (3 or 4) that a change of the modem-status bits from `before` to
// `after` calls for, or 0 when neither CTS nor DSR changed.
int ModemChangeEvent(int before, int after);

class QtSerialPort : public QObject, public Port {
 public:
  explicit QtSerialPort(QObject* parent = nullptr);
  ~QtSerialPort() override;

  // A device name ("ttyUSB0", "COM4") or a full path ("/dev/pts/5"). A name
  // set here wins over setCommPort(); "" goes back to the number. Takes
  // effect at the next open.
  void setPortName(const QString& name);
  // The device the next open uses.
  QString portName() const;

  void setEventSink(std::function<void(int code)> sink) override;
  void setOpen(bool open) override;
  bool isOpen() const override;
  // An invalid string is ignored; settings() keeps the last valid one.
  void setSettings(const std::string& settings) override;
  std::string settings() const override;
  void setCommPort(int number) override;
  int commPort() const override;
  void setDtr(bool on) override;
  bool dtr() const override;
  void setRts(bool on) override;
  bool rts() const override;
  // 0 none, 1 XON/XOFF, 2 and 3 RTS/CTS; other values are ignored.
  void setHandshaking(int mode) override;
  int handshaking() const override;
  void write(const std::string& bytes) override;
  std::string readAll() override;
  int bytesWaiting() const override;
  // -1 when closed or when the device has no modem lines (a pseudo-terminal).
  int modemStatus() const override;

  // Whether the open device lets its modem lines be read.
  bool hasModemLines() const { return has_lines_; }

 private:
  void onError(QSerialPort::SerialPortError error);
  void onLost();
  void handlePendingLoss();
  void pollModemLines();
  void applyLinesAndFlow();
  void applySettingsToDevice();
  int readLines();
  void raise(int code);
  void raiseLater(int code);
  void beginQuiet() { ++quiet_; }
  void endQuiet();

  QSerialPort port_;
  QTimer modem_timer_;
  std::function<void(int)> sink_;
  QString explicit_name_;
  int comm_port_ = 1;
  std::string settings_text_ = "9600,n,8,1";
  SerialSettings settings_;
  bool dtr_ = false;
  bool rts_ = false;
  int handshaking_ = 0;
  bool has_lines_ = false;
  int last_lines_ = 0;
  bool lost_ = false;            // the device went away; lines read as off
  bool reporting_loss_ = false;  // delivering the event for that
  int quiet_ = 0;                // inside our own calls: their errors are expected
  bool loss_pending_ = false;
  bool in_write_ = false;  // errors of a write reach the engine after it returns
  bool read_error_raised_ = false;  // one event per run of failing reads
};

}  // namespace kv
