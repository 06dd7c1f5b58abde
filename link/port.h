#pragma once
// What the link engine needs of a port component. The serial port and the
// IrDA port each implement it; tests use a fake wired to the virtual monitor.
// Ports deliver their events by calling the engine's serialEvent()/irdaEvent()
// through the sink set with setEventSink().
#include <cstdint>
#include <functional>
#include <string>

namespace kv {

// Event codes raised by a port.
namespace comm {
inline constexpr int kReceive = 2;      // data waiting
inline constexpr int kCtsChange = 3;
inline constexpr int kDsrChange = 4;
inline constexpr int kBreak = 1001;
inline constexpr int kFrame = 1004;
inline constexpr int kOverrun = 1006;
inline constexpr int kRxOver = 1008;
inline constexpr int kRxParity = 1009;
inline constexpr int kTxFull = 1010;
inline constexpr int kDcb = 1011;
inline constexpr int kIrdaLink = 1020;   // IrDA: a link was detected
inline constexpr int kIrdaError = 1021;  // IrDA: socket error, see lastError()
}  // namespace comm

// Modem-status bits.
inline constexpr int kModemCts = 0x10;
inline constexpr int kModemDsr = 0x20;

class Port {
 public:
  virtual ~Port() = default;

  virtual void setEventSink(std::function<void(int code)> sink) = 0;

  // Opening may fail; a failure is reported by isOpen() staying false.
  virtual void setOpen(bool open) = 0;
  virtual bool isOpen() const = 0;

  // "9600,n,8,1": baud, parity (n/e/o/m/s), data bits, stop bits.
  virtual void setSettings(const std::string& settings) = 0;
  virtual std::string settings() const = 0;
  virtual void setCommPort(int /*number*/) {}
  virtual int commPort() const { return 0; }
  virtual void setDtr(bool on) = 0;
  virtual bool dtr() const = 0;
  virtual void setRts(bool on) = 0;
  virtual bool rts() const = 0;
  virtual void setHandshaking(int mode) = 0;  // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
  virtual int handshaking() const = 0;

  virtual void write(const std::string& bytes) = 0;
  virtual std::string readAll() = 0;       // everything waiting, as bytes
  virtual int bytesWaiting() const = 0;

  // Bits kModemCts / kModemDsr; -1 when the port cannot read its modem lines.
  virtual int modemStatus() const = 0;

  // IrDA only: whether a link to a monitor is active; a poll re-checks it and
  // raises kIrdaLink or kIrdaError.
  virtual bool linkActive() const { return false; }
  virtual void linkPoll() {}
  virtual int lastError() const { return 0; }
  // IrDA only: size of an expected binary block, saved and zeroed by a send.
  virtual int expectedBlockSize() const { return 0; }
  virtual void setExpectedBlockSize(int) {}
};

}  // namespace kv
