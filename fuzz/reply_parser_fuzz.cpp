// The link's reply parser, called directly with the input as one frame, and
// the receive path, fed the input as bytes from the port while a read waits
// for its answer; once it has ended, later bytes change nothing. A first
// byte with bit 7 set delivers the bytes in chunks of
// 1 + (its low four bits); otherwise they arrive at once.
#include <functional>
#include <string>

#include "base/kv_date.h"
#include "fuzz/fuzz_support.h"
#include "link/frame.h"
#include "link/port.h"
#include "link/tqif.h"
#include "record/cls_instrument.h"

namespace {

class BytePort : public kv::Port {
 public:
  void setEventSink(std::function<void(int)>) override {}
  void setOpen(bool open) override { open_ = open; }
  bool isOpen() const override { return open_; }
  void setSettings(const std::string& s) override { settings_ = s; }
  std::string settings() const override { return settings_; }
  void setDtr(bool on) override { dtr_ = on; }
  bool dtr() const override { return dtr_; }
  void setRts(bool on) override { rts_ = on; }
  bool rts() const override { return rts_; }
  void setHandshaking(int mode) override { handshaking_ = mode; }
  int handshaking() const override { return handshaking_; }
  void write(const std::string&) override { ++writes; }
  std::string readAll() override {
    std::string out;
    out.swap(inbox);
    return out;
  }
  int bytesWaiting() const override { return static_cast<int>(inbox.size()); }
  int modemStatus() const override { return -1; }  // no modem lines: the link polls at once

  std::string inbox;
  long writes = 0;

 private:
  bool open_ = false, dtr_ = false, rts_ = false;
  int handshaking_ = 0;
  std::string settings_;
};

kv::KvDate FixedNow() { return kv::KvDate::fromPartsOrThrow(2026, 3, 5, 10, 0, 0); }

// A good answer from a read clears the change flag of every value it stores.
bool NoPendingChanges(const kv::clsInstrument& record) {
  kv::clsInstrument values = record;
  values.setAdrealValue(0.0f);  // may hold a NaN read off the wire, which equals nothing
  kv::clsInstrument cleared = values;
  cleared.ClearChangeFlags();
  return cleared == values;
}

// Equal records; a NaN read off the wire equals nothing, so that one is left out.
bool NoNewValues(const kv::clsInstrument& now, const kv::clsInstrument& then) {
  kv::clsInstrument a = now, b = then;
  a.setAdrealValue(0.0f);
  b.setAdrealValue(0.0f);
  return a == b;
}

bool KnownStatus(kv::TransactionStatus s) {
  using L = kv::uclTqif;
  return s == L::kIdle || s == L::kStopped || s == L::kReadPending || s == L::kWritePending ||
         s == L::kDone || s == L::kFailed;
}

}  // namespace

KV_FUZZ_TARGET(reply_parser) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  {
    kv::uclTqif link;
    link.setClock(FixedNow);
    kv::clsInstrument record;
    record.ClearChangeFlags();
    link.setInstrument(&record);
    if (link.ParseReply(bytes)) KV_FUZZ_CHECK(NoPendingChanges(record));
  }

  BytePort port;
  kv::uclTqif link;
  link.setClock(FixedNow);
  link.setSerialPort(&port);
  kv::clsInstrument record;
  link.setInstrument(&record);
  link.setPortOpen(true);
  link.DataSend(kv::BuildFrame("IN,R,", kv::EOT), true);
  link.setStatus(kv::uclTqif::kReadPending);

  const std::size_t chunk = (size > 0 && (data[0] & 0x80)) ? 1 + (data[0] & 0x0F) : (size > 0 ? size : 1);
  const long sentBefore = port.writes;
  long frameEnds = 0;
  // Once the read has ended, later bytes send nothing and store nothing.
  bool ended = false;
  long sentAtEnd = 0;
  kv::clsInstrument recordAtEnd;
  for (std::size_t pos = 0; pos < size; pos += chunk) {
    port.inbox = bytes.substr(pos, chunk);
    for (char c : port.inbox) frameEnds += (c == kv::ETB || c == kv::EOT || c == '\r');
    link.serialEvent(kv::comm::kReceive);
    // At most one answer (resend, block acknowledgement) per frame end.
    KV_FUZZ_CHECK(port.writes - sentBefore <= frameEnds);
    // Every frame end is consumed; what waits is at most part of one frame,
    // which may hold a CR (a field separator) once it has begun.
    const std::string& waiting = link.ReceiveBuffer();
    KV_FUZZ_CHECK(waiting.find_first_of("\x17\x04") == std::string::npos);
    KV_FUZZ_CHECK(waiting.find('\r') == std::string::npos || waiting.find(kv::STX) != std::string::npos);
    KV_FUZZ_CHECK(link.RetryCount() >= 0 && link.RetryCount() <= link.Retry());
    KV_FUZZ_CHECK(KnownStatus(link.Status()));
    if (ended) {
      KV_FUZZ_CHECK(port.writes == sentAtEnd);
      KV_FUZZ_CHECK(NoNewValues(record, recordAtEnd));
    } else if (link.Status() != kv::uclTqif::kReadPending) {
      ended = true;
      sentAtEnd = port.writes;
      recordAtEnd = record;
    }
  }
  return 0;
}
