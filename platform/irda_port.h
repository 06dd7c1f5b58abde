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
#include <QString>

#include "platform/qt_port_base.h"

namespace kv {

class IrdaPort : public QtPortBase {
 public:
  explicit IrdaPort(QObject* parent = nullptr);

  // Where the IrCOMM device appears; default "/dev/ircomm0".
  void setDevicePath(const QString& path);
  QString devicePath() const { return path_; }

  // Closing drops the link; the next linkPoll() looks for it again.
  void setOpen(bool open) override;
  bool isOpen() const override;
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
  void linkLost(int error);
  int pathErrno() const;
  void deviceLost() override;
  // IrCOMM ignores the line speed anyway.
  void settingsRefused() override {}
  int failureEvent(QSerialPort::SerialPortError error) override;

  QString path_ = QStringLiteral("/dev/ircomm0");
  int last_error_ = 0;
  int reported_error_ = 0;  // the open failure already reported
  int expected_block_size_ = 0;
};

}  // namespace kv
