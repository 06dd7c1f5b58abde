#pragma once
// The infrared port of the link engine. Current systems expose an infrared
// link as an IrCOMM serial device, so a link is "active" while that device
// exists and is open.
//
// Events raised through the sink:
//   2     bytes arrived
//   1020  a link appeared: linkPoll() (or setOpen(true)) found and opened the
//         device
//   1021  the link failed: the open device disappeared, or the device exists
//         but cannot be opened; lastError() holds the system error number
//         (errno, e.g. ENOENT). A device that is simply absent is "no link",
//         not an error, and one lasting failure is reported once, not at
//         every poll.
//   1006 / 1010  a read / write on the open device failed (lastError() EIO);
//         failing reads are reported once until data flows again
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <functional>
#include <string>

#include "link/port.h"
#include "platform/qt_serial_port.h"

namespace kv {

class IrdaPort : public QObject, public Port {
 public:
  explicit IrdaPort(QObject* parent = nullptr);
  ~IrdaPort() override;

  // Where the IrCOMM device appears; default "/dev/ircomm0".
  void setDevicePath(const QString& path);
  QString devicePath() const { return path_; }

  void setEventSink(std::function<void(int code)> sink) override;
  // Closing drops the link; the next linkPoll() looks for it again.
  void setOpen(bool open) override;
  bool isOpen() const override;
  void setSettings(const std::string& settings) override;
  std::string settings() const override;
  void setDtr(bool on) override;
  bool dtr() const override;
  void setRts(bool on) override;
  bool rts() const override;
  void setHandshaking(int mode) override;
  int handshaking() const override;
  void write(const std::string& bytes) override;
  std::string readAll() override;
  int bytesWaiting() const override;
  // The engine reads no modem lines on this port.
  int modemStatus() const override { return -1; }

  bool linkActive() const override;
  void linkPoll() override;
  int lastError() const override { return last_error_; }
  int expectedBlockSize() const override { return expected_block_size_; }
  void setExpectedBlockSize(int size) override { expected_block_size_ = size; }

 private:
  // 0 when the device is open afterwards, else the errno of the failure.
  int openDevice();
  void closeDevice();
  void applyLinesAndFlow();
  void onError(QSerialPort::SerialPortError error);
  void linkLost(int error);
  int pathErrno() const;
  void raise(int code);

  QSerialPort port_;
  QString path_ = QStringLiteral("/dev/ircomm0");
  std::function<void(int)> sink_;
  std::string settings_text_ = "9600,n,8,1";
  SerialSettings settings_;
  bool dtr_ = false;
  bool rts_ = false;
  int handshaking_ = 0;
  int last_error_ = 0;
  int reported_error_ = 0;  // the open failure already reported
  int expected_block_size_ = 0;
  int quiet_ = 0;
  bool busy_ = false;
  bool read_error_raised_ = false;  // one event per run of failing reads  // inside a call from the engine: events wait for the loop
};

}  // namespace kv
