// A read that breaks off part-way, then Update: only what the record held
// before the read may reach the monitor.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/monitor_commands.h"
#include "base/value_formats.h"
#include "link/sim_rig.h"

namespace {

std::string Written(const std::vector<std::string>& sent, const std::string& key) {
  for (const auto& b : sent)
    if (b.rfind(key, 0) == 0) return b.substr(key.size());
  return "(not sent)";
}

}  // namespace

TEST(FailedRead, UpdateAfterItSendsOnlyWhatWasThereBefore) {
  kvtest::SimRig sim;
  ASSERT_TRUE(sim.connect());
  kv::clsInstrument record;
  kv::app::Callbacks cb;
  cb.confirm = [](const std::string&, const std::string&) { return true; };
  cb.now = [&] { return kv::KvDate(sim.epoch.serial() + sim.nowMs / 86400000.0); };
  kv::app::MonitorCommands commands(sim.link, record, cb);
  ASSERT_TRUE(commands.ReadMonitor());
  record.setImportFlag(true);
  const kv::clsInstrument before = record;

  // The monitor now holds other values, and falls silent at the alarm point.
  kv::sim::DeviceSettings& device = sim.monitor.model().working;
  device.gas.Warning = 2.0;
  device.AlarmMode = 0;
  device.CalLimit = 45;
  sim.monitor.faults().silentFrom = "A2,R";
  EXPECT_FALSE(commands.ReadMonitor());
  EXPECT_TRUE(record == before);

  sim.monitor.faults().silent = false;
  sim.monitor.faults().silentFrom.clear();
  sim.monitor.clearRequests();
  ASSERT_TRUE(commands.Update());
  const auto sent = sim.sent();
  const int point = before.GasPoint(0);
  EXPECT_EQ(Written(sent, "A1,W,"), kv::Fix5Text(before.Warning(0), point));
  EXPECT_EQ(Written(sent, "A2,W,"), kv::Fix5Text(before.Alarm(0), point));
  EXPECT_EQ(Written(sent, "AS,W,"), kv::Fix5Text(before.Stel(0), point));
  EXPECT_EQ(Written(sent, "AW,W,"), kv::Fix5Text(before.Twa(0), point));
  EXPECT_EQ(Written(sent, "SA,W,"), kv::Fix5Text(before.AutoCalib(0), point));
  EXPECT_EQ(Written(sent, "AP,W,"), std::to_string(before.AlarmMode()));
  EXPECT_EQ(Written(sent, "SC,W,"), kv::Hex4(before.CalLimit()));
  EXPECT_EQ(Written(sent, "GJ,W,").substr(0, 3), "H2S");
  for (const auto& b : sent) EXPECT_EQ(b.find("*****"), std::string::npos) << b;
  // The store closes the write; the read-back follows it.
  const auto lastWrite = std::find_if(sent.rbegin(), sent.rend(), [](const std::string& b) { return b[3] == 'W'; });
  ASSERT_NE(lastWrite, sent.rend());
  EXPECT_EQ(*lastWrite, "DW,W,");
  // What the monitor stored is what it held at the first read.
  EXPECT_DOUBLE_EQ(sim.monitor.model().stored.gas.Alarm, 10.0);
  EXPECT_DOUBLE_EQ(sim.monitor.model().stored.gas.Warning, 5.0);
  EXPECT_EQ(sim.monitor.model().stored.AlarmMode, 1);
  EXPECT_EQ(sim.monitor.model().stored.CalLimit, 90);
}
