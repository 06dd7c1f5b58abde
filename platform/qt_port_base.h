#pragma once
// What the serial and the infrared port share: a QSerialPort with stored
// settings, DTR/RTS and handshaking, writing and reading, and the error
// bookkeeping.
//
// Events raised through the sink:
//   2     bytes arrived (readyRead)
//   1006  a read failed (QSerialPort::ReadError); once until data flows again
// Errors of a write() reach the sink after the call returns. The device going
// away (QSerialPort::ResourceError, or a failed read on a device that has hung
// up) is handed to deviceLost(), from the event loop when it happens inside a
// call into the port.
#include <QObject>
#include <QSerialPort>
#include <QString>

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

// Whether the open device has hung up (unplugged, or the far end of a
// pseudo-terminal closed). Reads of such a device fail without Qt always
// calling it a ResourceError.
bool DeviceHungUp(QSerialPort& port);

class QtPortBase : public QObject, public Port {
 public:
  ~QtPortBase() override;

  void setEventSink(std::function<void(int code)> sink) override;
  // An invalid string is ignored; settings() keeps the last valid one.
  void setSettings(const std::string& settings) override;
  std::string settings() const override;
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

 protected:
  explicit QtPortBase(QObject* parent);

  struct OpenAttempt {
    bool opened = false;
    bool settingsOk = false;  // the device took every stored setting
    QSerialPort::SerialPortError error = QSerialPort::NoError;
  };
  // Opens `name` with the stored settings; errors of the attempt raise nothing.
  OpenAttempt openQuietly(const QString& name);
  void closeDevice();
  void applyLinesAndFlow();
  void forgetReadError() { read_error_raised_ = false; }
  // Errors between these are expected and raise nothing; a device lost
  // meanwhile is handled from the event loop.
  void beginQuiet() { ++quiet_; }
  void endQuiet();

  // The open device went away. Called only for an open port, but a deferred
  // call may find it closed meanwhile.
  virtual void deviceLost() = 0;
  // The open device refused settings given to it.
  virtual void settingsRefused() = 0;
  // The event a failure other than losing the device calls for, 0 for none.
  virtual int failureEvent(QSerialPort::SerialPortError error);

  void raise(int code);
  // From the event loop, and only if the port is still open then.
  void raiseLater(int code);

  QSerialPort port_;

 private:
  void onError(QSerialPort::SerialPortError error);
  void handlePendingLoss();

  std::function<void(int)> sink_;
  std::string settings_text_ = "9600,n,8,1";
  SerialSettings settings_;
  bool dtr_ = false;
  bool rts_ = false;
  int handshaking_ = 0;
  int quiet_ = 0;  // inside our own calls: their errors are expected
  bool loss_pending_ = false;
  bool in_write_ = false;  // errors of a write reach the engine after it returns
  bool read_error_raised_ = false;  // one event per run of failing reads
};

}  // namespace kv
