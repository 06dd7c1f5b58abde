#pragma once
// The link engine wired to the virtual monitor in process: a fake port
// carries the bytes, and each pump step moves a fake clock by 100 ms, lets the
// monitor's due replies arrive (piece by piece when it splits them) and ticks
// the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "link_rig.h"
#include "sim/virtual_monitor.h"

namespace kvtest {

struct SimRig {
  explicit SimRig(kv::sim::Faults faults = {}) : monitor(faults) {
    link.setSerialPort(&port);
    link.setListener(&events);
    link.setClock([this] { return kv::KvDate(epoch.serial() + nowMs / 86400000.0); });
    link.setPump([this] { step(); });
    link.setLogObserver([this](const std::string& line) {
      if (keepLog) log.push_back(line);
    });
    port.onWrite = [this](const std::string& bytes) {
      ++writes;
      monitor.receive(bytes, nowMs);
    };
  }

  void step() {
    ++steps;
    nowMs += 100;
    for (std::string piece = monitor.poll(nowMs); !piece.empty(); piece = monitor.poll(nowMs))
      (replies ? *replies : port).deliver(piece);
    link.timerTick();
  }

  // Opens the port and waits for the connection; false when it never came.
  bool connect() {
    link.setPortOpen(true);
    for (int i = 0; i < 600 && !link.Connected(); ++i) {
      step();
      if (link.LinkState() == kv::uclTqif::kLinkDown) return false;
    }
    return link.Connected();
  }

  const kv::sim::DeviceSettings& device() { return monitor.model().working; }

  // What the monitor was asked, without the connection polls.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& b : monitor.requests())
      if (b != "RC,R,") out.push_back(b);
    return out;
  }

  kv::sim::VirtualMonitor monitor;
  FakePort port;
  FakePort* replies = nullptr;  // where replies arrive; the serial port when null
  Recorder events;
  kv::uclTqif link;
  kv::KvDate epoch = *kv::KvDate::fromParts(2026, 3, 5, 10, 0, 0);
  int64_t nowMs = 0;
  long steps = 0;
  long writes = 0;
  bool keepLog = true;
  std::vector<std::string> log;
};

}  // namespace kvtest
