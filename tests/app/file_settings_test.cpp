#include "app/file_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/value_formats.h"
#include "record/settings_catalogue.h"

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
  // In the windows' words: the pattern by its name, not its code.
  EXPECT_NE(std::find(names.begin(), names.end(), "Alarm pattern: Latch -> Reset"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Alarm: 10.0 -> 12.0"), names.end());
  for (const auto& c : changes) {
    EXPECT_NE(c.key, "A1") << c.name;
    EXPECT_NE(c.key, "CP") << c.name;
    EXPECT_NE(c.key, "AT") << c.name;
  }
}

// The update log's list of settings is written out by hand, with its own
// captions; it must name the file's commands that a write sends, in the
// file's order.
TEST(FileSettings, EveryWrittenCommandOfTheFileIsListedInTheFilesOrder) {
  kv::clsInstrument file;
  file.ClearDatas();
  for (const kv::CommandRow* row : kv::FileLines()) {
    if (row->write == kv::Notation::Gas25) {
      row->fields[0].setText(file, "CO         500.0  1.0ppm ");
      continue;
    }
    for (int i = 0; i < row->fieldCount(); ++i) {
      const kv::CommandField& f = row->fields[static_cast<std::size_t>(i)];
      if (f.setNumber) f.setNumber(file, f.number(file) + 1);
      if (f.setLevel) f.setLevel(file, static_cast<float>(i + 5));
      if (f.setText) f.setText(file, f.text(file) == "1" ? "2" : "1");
    }
  }
  kv::clsInstrument monitor;
  monitor.ClearDatas();
  std::vector<std::string> listed;
  for (const auto& c : ApplyFileSettings(file, monitor)) {
    const std::string& key = c.key;
    if (listed.empty() || listed.back() != key) listed.push_back(key);
  }
  std::vector<std::string> expected;
  for (const kv::CommandRow* row : kv::FileLines())
    if (row->writeGroup > 0) expected.emplace_back(row->key);
  EXPECT_EQ(listed, expected);
}

}  // namespace
