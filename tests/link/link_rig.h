#pragma once
// A fake port and a fake clock around the link engine: every pump step
// delivers what the responder queued, advances the clock by 100 ms and ticks
// the engine, so link behaviour is deterministic and never waits.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/kv_date.h"
#include "link/frame.h"
#include "link/port.h"
#include "link/tqif.h"
#include "record/cls_instrument.h"

namespace kvtest {

// The monitor's refusal of the command `key` (such as "AP,W").
inline std::string NakFrame(const std::string& key) {
  return kv::BuildFrame(key + "," + std::string(1, kv::NAK), kv::EOT);
}

class FakePort : public kv::Port {
 public:
  void setEventSink(std::function<void(int)> sink) override { sink_ = std::move(sink); }
  void setOpen(bool open) override { open_ = open && openable; }
  bool isOpen() const override { return open_; }
  void setSettings(const std::string& s) override { settings_ = s; }
  std::string settings() const override { return settings_; }
  void setDtr(bool on) override { dtr_ = on; }
  bool dtr() const override { return dtr_; }
  void setRts(bool on) override { rts_ = on; }
  bool rts() const override { return rts_; }
  void setHandshaking(int mode) override { hs_ = mode; }
  int handshaking() const override { return hs_; }
  void write(const std::string& bytes) override {
    written.push_back(bytes);
    if (onWrite) onWrite(bytes);
  }
  std::string readAll() override { return std::exchange(inbox_, {}); }
  int bytesWaiting() const override { return static_cast<int>(inbox_.size()); }
  int modemStatus() const override { return modem; }

  // Puts bytes in the input and raises the receive event.
  void deliver(const std::string& bytes) {
    inbox_ += bytes;
    raise(kv::comm::kReceive);
  }
  void raise(int code) {
    if (sink_) sink_(code);
  }

  std::vector<std::string> written;
  std::function<void(const std::string&)> onWrite;
  int modem = -1;
  bool openable = true;

 private:
  std::function<void(int)> sink_;
  bool open_ = false;
  std::string settings_;
  std::string inbox_;
  bool dtr_ = false, rts_ = false;
  int hs_ = 0;
};

class Recorder : public kv::LinkListener {
 public:
  void OnConnect() override { events.push_back("OnConnect"); }
  void Densty(float v) override {
    events.push_back("Densty");
    densities.push_back(v);
  }
  void ConnectRetry(int16_t& n) override { events.push_back("ConnectRetry " + std::to_string(n)); }
  void InstMessage(const std::string& t) override { events.push_back("InstMessage " + t); }
  void InterMessage(const std::string& t) override { events.push_back("InterMessage " + t); }
  void AlarmMessage(const std::string& t) override { events.push_back("AlarmMessage " + t); }
  void OnDisconnect() override { events.push_back("OnDisconnect"); }
  void IrDAError(int n) override { events.push_back("IrDAError " + std::to_string(n)); }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& e : events)
      if (e.rfind(name, 0) == 0) ++n;
    return n;
  }
  std::vector<std::string> events;
  std::vector<float> densities;
};

// A reply frame as the monitor sends it.
inline std::string ReplyFrame(const std::string& body, char terminator = kv::EOT) {
  return kv::BuildFrame(body, terminator);
}
inline std::string AckReply(const std::string& key) {
  return kv::BuildFrame(key + std::string(1, kv::ACK), kv::EOT);
}
// The body of a framed command: between "0001" and ETX.
inline std::string BodyOf(const std::string& frame) {
  const auto etx = frame.find(kv::ETX);
  return frame.size() > 5 && etx != std::string::npos ? frame.substr(5, etx - 5) : std::string();
}

struct LinkRig {
  LinkRig() {
    link.setSerialPort(&port);
    link.setListener(&events);
    link.setClock([this] { return clock; });
    link.setPump([this] { step(); });
    link.setLogObserver([this](const std::string& line) { log.push_back(line); });
    link.setInstrument(&record);
    port.onWrite = [this](const std::string& frame) {
      if (responder) {
        for (auto& chunk : responder(frame)) pending.push_back(std::move(chunk));
      }
    };
  }

  // One 100 ms step: queued replies arrive, then the tick.
  void step() {
    ++steps;
    if (!pending.empty()) {
      // Each chunk is its own receive event; all arrive within this step.
      auto chunks = std::move(pending);
      pending.clear();
      for (auto& c : chunks) port.deliver(c);
    }
    clock = kv::KvDate(clock.serial() + 0.1 / 86400.0);
    link.timerTick();
  }
  void steps_n(int n) {
    for (int i = 0; i < n; ++i) step();
  }

  // Opens the port and answers the connection poll, leaving the link up.
  void connect() {
    auto saved = responder;
    responder = [](const std::string& f) -> std::vector<std::string> {
      if (BodyOf(f) == "RC,R,") return {ReplyFrame("RC,R,KV-7300 V1.00")};
      return {};
    };
    link.setPortOpen(true);
    for (int i = 0; i < 20 && !link.Connected(); ++i) step();
    responder = saved;
    port.written.clear();
    log.clear();
    events.events.clear();
  }

  bool logged(const std::string& text) const {
    for (const auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  FakePort port;
  Recorder events;
  kv::uclTqif link;
  kv::clsInstrument record;
  kv::KvDate clock = *kv::KvDate::fromParts(2026, 3, 5, 10, 0, 0);
  std::function<std::vector<std::string>(const std::string&)> responder;
  std::vector<std::string> pending;
  std::vector<std::string> log;
  long steps = 0;
};

}  // namespace kvtest
