#pragma once
// The session against the virtual monitor in process on a fake clock, with
// its files in a folder of its own.
#include <cstdint>
#include <string>

#include "app/rig_ports.h"
#include "app/session.h"
#include "link/link_rig.h"
#include "sim/virtual_monitor.h"
#include "support/test_files.h"

namespace kvtest {

struct SessionRig {
  SessionRig() : ports(port), session(ports, [this] { step(); }, [this] { return now(); }) {
    session.Values().AppFolder = folder.str();
    port.onWrite = [this](const std::string& bytes) { monitor.receive(bytes, nowMs); };
  }
  kv::KvDate now() const { return kv::KvDate(epoch.serial() + nowMs / 86400000.0); }
  void step() {
    nowMs += 100;
    for (std::string piece = monitor.poll(nowMs); !piece.empty(); piece = monitor.poll(nowMs)) port.deliver(piece);
    session.Engine().timerTick();
  }
  kv::app::Result connect() { return session.Connect({kv::app::PortRequest::Kind::Serial, "rig"}); }
  // Read, gas, a few live readings, zero and span: a run as the calibration window makes it.
  bool calibrate(int readings = 3) {
    if (!connect().ok() || !session.Read().ok() || !session.ReadGas().ok() || !session.StartReadings().ok()) return false;
    for (int i = 0; i < readings; ++i)
      if (!session.WaitForReading().ok()) return false;
    session.StopReadings();
    if (!session.Zero().ok()) return false;
    return session.Span(50.0f).ok();
  }

  TempFolder folder;
  kv::sim::VirtualMonitor monitor;
  FakePort port;
  RigPorts ports;
  kv::KvDate epoch = *kv::KvDate::fromParts(2026, 3, 5, 10, 0, 0);
  int64_t nowMs = 0;
  kv::app::Session session;
};

}  // namespace kvtest
