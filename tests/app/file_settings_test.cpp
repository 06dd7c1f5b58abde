#include "app/file_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/value_formats.h"

using kv::app::ApplyFileSettings;

namespace {

kv::clsInstrument Monitor() {
  kv::clsInstrument m;
  m.setSerialNo("KV7300-00012345");
  m.setGasPoint(0, 1);
  m.setWarning(0, 5.0f);
  m.setAlarm(0, 10.0f);
  m.setAlarmMode(1);
  m.setFlowLevel(300);
  return m;
}

TEST(FileSettings, TheFileGoesOverTheMonitorWhereItSendsAValue) {
  kv::clsInstrument file;
  file.ClearDatas();
  file.setGasPoint(0, 1);
  file.setAlarmMode(0);
  file.setWarning(0, kv::kNoValue);  // "-----": left as the monitor has it
  file.setsendA1(false);
  file.setAlarm(0, 12.0f);
  file.setFlowLevel(999);  // never written
  file.setAlarmO2(0);  // "AT,W,-----,": left as the monitor has it
  file.setsendAT(false);
  kv::clsInstrument m = Monitor();
  const auto changes = ApplyFileSettings(file, m);

  EXPECT_EQ(m.SerialNo(), "KV7300-00012345");
  EXPECT_EQ(m.AlarmMode(), 0);
  EXPECT_EQ(m.Warning(0), 5.0f);
  EXPECT_FALSE(m.sendA1());
  EXPECT_EQ(m.Alarm(0), 12.0f);
  EXPECT_TRUE(m.sendA2());
  EXPECT_EQ(m.FlowLevel(), 300);
  EXPECT_EQ(m.AlarmO2(), 1);
  m.SetChangeFlags(true, false);
  EXPECT_FALSE(m.Change_AlarmO2());
  std::vector<std::string> names;
  for (const auto& c : changes) names.push_back(c.name + ": " + c.before + " -> " + c.after);
  EXPECT_NE(std::find(names.begin(), names.end(), "AP Alarm pattern: 1 -> 0"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "A2 Alarm: 10.0 -> 12.0"), names.end());
  for (const auto& n : names) {
    EXPECT_NE(n.rfind("A1 ", 0), 0u) << n;
    EXPECT_NE(n.rfind("CP ", 0), 0u) << n;
    EXPECT_NE(n.rfind("AT ", 0), 0u) << n;
  }
}

}  // namespace
