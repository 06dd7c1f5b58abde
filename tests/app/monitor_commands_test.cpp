#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>

#include "app/monitor_commands.h"
#include "base/texts.h"
#include "link/sim_rig.h"

using kv::app::MonitorCommands;
using kv::app::Rgb;

namespace {

struct CommandsRig {
  CommandsRig() {
    cb.info = [this](const std::string& t, Rgb c) { infos.push_back({t, c}); };
    cb.confirm = [this](const std::string& t, const std::string&) {
      asked.push_back(t);
      return answer;
    };
    cb.refuse = [this](const std::string& t, const std::string&) { refusals.push_back(t); };
    cb.inform = [this](const std::string& t, const std::string&) { informed.push_back(t); };
    cb.updateLog = [this](const kv::clsInstrument&, int action) {
      logged.push_back(action);
      return std::string();
    };
    cb.suffixOk = [this] { return suffixOk; };
    cb.afterPowerOff = [this] { ++afterPowerOff; };
    cb.now = [this] { return kv::KvDate(sim.epoch.serial() + sim.nowMs / 86400000.0); };
  }
  bool infoShown(int text, Rgb color) const {
    const std::string t = kv::LoadText(text);
    return std::any_of(infos.begin(), infos.end(), [&](const auto& i) { return i.first == t && i.second == color; });
  }
  bool serialLogged(const std::string& part) const {
    return std::any_of(sim.log.begin(), sim.log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::vector<std::string> sent() const { return sim.sent(); }
  MonitorCommands commands() { return MonitorCommands(sim.link, record, cb); }

  kvtest::SimRig sim;
  kv::clsInstrument record;
  kv::app::Callbacks cb;
  std::vector<std::pair<std::string, Rgb>> infos;
  std::vector<std::string> asked, refusals, informed;
  std::vector<int> logged;
  bool answer = true;
  bool suffixOk = true;
  int afterPowerOff = 0;
};

}  // namespace

TEST(MonitorCommands, ReadReportsProgressAnalogValuesAndTheClockGap) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  ASSERT_TRUE(rig.commands().ReadMonitor());
  EXPECT_TRUE(rig.record.CommFlags());
  EXPECT_TRUE(rig.infoShown(5414, kv::app::kProgressColor));
  EXPECT_TRUE(rig.infoShown(5415, kv::app::kProgressColor));
  // The virtual monitor's clock is years behind the rig's; the line says by how much.
  const double gap = std::fabs(rig.record.SysDateOffset().serial());
  const double days = std::floor(gap);
  EXPECT_GT(days, 300.0);
  const std::string said = kv::LoadText(5591, {std::to_string(static_cast<long long>(days)), kv::ElapsedText(kv::KvDate(gap - days))});
  EXPECT_NE(said.find(" days and "), std::string::npos) << said;
  EXPECT_TRUE(std::any_of(rig.infos.begin(), rig.infos.end(), [&](const auto& i) {
    return i.first == said && i.second == kv::app::kFailureColor;
  }));
  EXPECT_TRUE(std::any_of(rig.infos.begin(), rig.infos.end(),
                          [](const auto& i) { return i.first == "ch6 BATT.     \t: 0.016V"; }));
  EXPECT_TRUE(rig.serialLogged("---Instrument Download Start Sequence---. Date = "));
  EXPECT_TRUE(rig.serialLogged("---Instrument Download Finished---. Date = "));
  EXPECT_EQ(rig.sent().back(), "SO,R,");
}

TEST(MonitorCommands, DisplayUpdateRunsAfterTheReadAndBeforeTheHistory) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  std::size_t requestsAtUpdate = 0;
  rig.cb.displayUpdate = [&](kv::clsInstrument& r) {
    requestsAtUpdate = rig.sent().size();
    EXPECT_TRUE(r.CommFlags());
  };
  ASSERT_TRUE(rig.commands().ReadMonitor());
  EXPECT_EQ(requestsAtUpdate, 291u);
  EXPECT_EQ(rig.sent().size(), 292u);
}

TEST(MonitorCommands, ReadWithoutConnectionOrAnswerFails) {
  CommandsRig rig;
  EXPECT_FALSE(rig.commands().ReadMonitor());
  EXPECT_TRUE(rig.infoShown(5417, kv::app::kFailureColor));
  EXPECT_TRUE(rig.serialLogged("----Instrument Download Failed--- KV-7300 No response."));
  EXPECT_TRUE(rig.sent().empty());

  ASSERT_TRUE(rig.sim.connect());
  // The monitor stops answering part-way: some data came, still a failure.
  int replies = 0;
  rig.sim.port.onWrite = [&](const std::string& b) {
    if (++replies > 40) rig.sim.monitor.faults().silent = true;
    rig.sim.monitor.receive(b, rig.sim.nowMs);
  };
  EXPECT_FALSE(rig.commands().ReadMonitor());
  EXPECT_TRUE(rig.infoShown(5416, kv::app::kFailureColor));
  EXPECT_FALSE(rig.infoShown(5415, kv::app::kProgressColor));
  EXPECT_TRUE(rig.serialLogged("---Instrument Download Fail Line---"));
  EXPECT_TRUE(rig.serialLogged("---Instrument Download Failed---. Date = "));
}

TEST(MonitorCommands, ReadAndLogRefusesABadSuffixBeforeReading) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  rig.suffixOk = false;
  EXPECT_FALSE(rig.commands().ReadAndLog());
  EXPECT_EQ(rig.refusals, std::vector<std::string>{kv::LoadText(5382)});
  EXPECT_TRUE(rig.sent().empty());
  rig.suffixOk = true;
  EXPECT_TRUE(rig.commands().ReadAndLog());
  EXPECT_EQ(rig.logged, std::vector<int>{kv::app::kActionRead});
}

TEST(MonitorCommands, WriteRefusalsComeBeforeTheQuestionAndSendNothing) {
  struct Case {
    const char* name;
    std::function<void(kv::clsInstrument&)> edit;
    int text;
  } cases[] = {
      {"warning above alarm", [](kv::clsInstrument& r) { r.setWarning(0, 20.0f); }, 5361},
      {"calibration gas below warning", [](kv::clsInstrument& r) { r.setAutoCalib(0, 1.0f); }, 5380},
      {"no gas", [](kv::clsInstrument& r) { r.setGasEnabled(0, false); }, 5365},
      {"enabled without a gas", [](kv::clsInstrument& r) { r.setGasName(0, ""); }, 5680},
      {"value too long", [](kv::clsInstrument& r) {
         r.setGasPoint(0, 2);
         r.setAlarm(0, 100.0f);
         r.setStel(0, 100.0f);
       }, 5363},
  };
  for (const auto& c : cases) {
    CommandsRig rig;
    ASSERT_TRUE(rig.sim.connect());
    ASSERT_TRUE(rig.commands().ReadMonitor());
    rig.sim.monitor.clearRequests();
    c.edit(rig.record);
    EXPECT_FALSE(rig.commands().Update()) << c.name;
    ASSERT_EQ(rig.refusals.size(), 1u) << c.name;
    EXPECT_EQ(rig.refusals[0].substr(0, 20), kv::LoadText(c.text).substr(0, 20)) << c.name;
    // The setting by its caption, not its command.
    if (c.text == 5363) {
      EXPECT_NE(rig.refusals[0].find("(Gas 100.00)"), std::string::npos) << rig.refusals[0];
    }
    EXPECT_TRUE(rig.asked.empty()) << c.name;
    EXPECT_TRUE(rig.sent().empty()) << c.name;
  }
}

// Texts the monitor cannot hold are refused before the question, whichever
// field holds them; nothing is cut and nothing is sent.
TEST(MonitorCommands, TextsTheMonitorCannotHoldAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    bool identity;
    std::function<void(kv::clsInstrument&)> edit;
  } cases[] = {
      {"SpecNo in Japanese", false, [](kv::clsInstrument& r) { r.setSpecNo("\u65e5\u672c\u8a9e"); }},
      {"SpecNo too long", false, [](kv::clsInstrument& r) { r.setSpecNo("ABCDEFGHIJK"); }},
      {"user ID with an accent", true, [](kv::clsInstrument& r) { r.setUserID("Caf\u00e9"); }},
      {"station ID with a semicolon", true, [](kv::clsInstrument& r) { r.setStationID("A;B"); }},
      {"serial number too long", true, [](kv::clsInstrument& r) { r.setSerialNo(std::string(21, '7')); }},
      {"station name with a comma", true, [](kv::clsInstrument& r) { r.setStationList(200, "North,East"); }},
  };
  for (const auto& c : cases) {
    CommandsRig rig;
    ASSERT_TRUE(rig.sim.connect());
    ASSERT_TRUE(rig.commands().ReadMonitor());
    rig.sim.monitor.clearRequests();
    c.edit(rig.record);
    EXPECT_FALSE(c.identity ? rig.commands().UpdateID() : rig.commands().Update()) << c.name;
    ASSERT_EQ(rig.refusals.size(), 1u) << c.name;
    EXPECT_NE(rig.refusals[0].find("cannot be sent to the monitor"), std::string::npos) << rig.refusals[0];
    EXPECT_TRUE(rig.asked.empty()) << c.name;
    EXPECT_TRUE(rig.sent().empty()) << c.name;
  }
}

TEST(MonitorCommands, AnsweringNoSendsNothing) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  ASSERT_TRUE(rig.commands().ReadMonitor());
  rig.sim.monitor.clearRequests();
  rig.answer = false;
  EXPECT_FALSE(rig.commands().Update());
  EXPECT_FALSE(rig.commands().UpdateID());
  EXPECT_FALSE(rig.commands().SetClock(*kv::KvDate::fromParts(2026, 1, 1)));
  EXPECT_FALSE(rig.commands().PowerOff());
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(rig.asked.size(), 4u);
}

TEST(MonitorCommands, UpdateWritesEverySettingButTheIdentity) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  ASSERT_TRUE(rig.commands().ReadMonitor());
  rig.record.setUserID("NOT SENT BY UPDATE");
  rig.sim.monitor.clearRequests();
  ASSERT_TRUE(rig.commands().Update());
  const auto sent = rig.sent();
  // The store closes the write; the read-back follows it.
  const auto lastWrite = std::find_if(sent.rbegin(), sent.rend(), [](const std::string& b) { return b[3] == 'W'; });
  ASSERT_NE(lastWrite, sent.rend());
  EXPECT_EQ(*lastWrite, "DW,W,");
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& b) {
    return b.rfind("XZ,W,", 0) == 0 || b.rfind("IN,W,", 0) == 0 || b.rfind("XS,W,", 0) == 0;
  }));
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "AP,W,1") != sent.end());
  EXPECT_EQ(rig.logged, std::vector<int>{kv::app::kActionWrite});
  EXPECT_EQ(rig.informed, std::vector<std::string>{kv::LoadText(5311)});
  EXPECT_TRUE(rig.infoShown(5429, kv::app::kProgressColor));
}

TEST(MonitorCommands, UpdateIdWritesOnlyTheEdits) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  ASSERT_TRUE(rig.commands().ReadMonitor());
  rig.record.setUserID("FLEET 7");
  rig.sim.monitor.clearRequests();
  ASSERT_TRUE(rig.commands().UpdateID());
  EXPECT_EQ(rig.sent(), (std::vector<std::string>{"XZ,W,FLEET 7         ", "DW,W,", "XZ,R,"}));
  EXPECT_EQ(rig.logged, std::vector<int>{kv::app::kActionWriteID});
}

TEST(MonitorCommands, FailedWriteAndClockAreReportedAsFailures) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  ASSERT_TRUE(rig.commands().ReadMonitor());
  rig.record.setUserID("LOST");
  rig.sim.monitor.faults().silent = true;
  EXPECT_FALSE(rig.commands().UpdateID());
  EXPECT_FALSE(rig.commands().SetClock(*kv::KvDate::fromParts(2026, 1, 1)));
  EXPECT_TRUE(rig.infoShown(5430, kv::app::kFailureColor));
  EXPECT_FALSE(rig.infoShown(5429, kv::app::kProgressColor));
  EXPECT_TRUE(rig.informed.empty());
  EXPECT_TRUE(rig.logged.empty());
}

TEST(MonitorCommands, ClockSetResetsTheOffset) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  ASSERT_TRUE(rig.commands().ReadMonitor());
  ASSERT_NE(rig.record.SysDateOffset(), kv::KvDate(0));
  rig.sim.monitor.clearRequests();
  ASSERT_TRUE(rig.commands().SetClock(*kv::KvDate::fromParts(2026, 3, 5, 14, 7, 9)));
  // The question says what it will set.
  ASSERT_FALSE(rig.asked.empty());
  EXPECT_NE(rig.asked.back().find(kv::LoadText(5891, {"2026/03/05 14:07:09"})), std::string::npos) << rig.asked.back();
  EXPECT_EQ(rig.record.SysDateOffset(), kv::KvDate(0));
  EXPECT_EQ(rig.sent(), std::vector<std::string>{"HC,W,260305140709"});
}

TEST(MonitorCommands, TheClockIsTakenWhenTheCommandGoesOutNotWhenAsked) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  rig.sim.monitor.clearRequests();
  rig.cb.confirm = [&](const std::string&, const std::string&) {
    rig.sim.nowMs += 40 * 1000;  // the question stays open for 40 s
    return true;
  };
  const kv::KvDate asked = rig.cb.now();
  ASSERT_TRUE(rig.commands().SetClock());
  const std::string expected = "HC,W," + kv::FormatDate(kv::KvDate(asked.serial() + 40.0 / 86400), "YYMMDDhhnnss");
  EXPECT_EQ(rig.sent(), std::vector<std::string>{expected});
}

TEST(MonitorCommands, UpdateIdWithNothingEditedIsNoFailure) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  ASSERT_TRUE(rig.commands().ReadMonitor());
  rig.sim.monitor.clearRequests();
  EXPECT_FALSE(rig.commands().UpdateID());
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_TRUE(rig.infoShown(5429, kv::app::kProgressColor));
  EXPECT_FALSE(rig.infoShown(5430, kv::app::kFailureColor));
}

TEST(MonitorCommands, PowerOffClearsTheRecordAndResets) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  ASSERT_TRUE(rig.commands().ReadMonitor());
  ASSERT_TRUE(rig.commands().PowerOff());
  EXPECT_FALSE(rig.record.CommFlags());
  EXPECT_EQ(rig.record.SerialNo(), std::string(20, '-'));
  EXPECT_EQ(rig.afterPowerOff, 1);
  EXPECT_FALSE(rig.sim.link.Connected());
  EXPECT_EQ(rig.sent().back(), "RO,W,");
}

TEST(MonitorCommands, APowerOffWithoutAcknowledgementIsARedLineNotComplete) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  rig.sim.monitor.faults().silentFrom = "RO,W";
  ASSERT_TRUE(rig.commands().PowerOff());
  EXPECT_FALSE(rig.sim.link.PowerOffAcknowledged());
  EXPECT_FALSE(rig.infoShown(5407, kv::app::kProgressColor));
  EXPECT_TRUE(rig.infoShown(5409, kv::app::kFailureColor));
  EXPECT_FALSE(rig.record.CommFlags());
}

TEST(MonitorCommands, IdentityEditsMadeBeforeUpdateAreWrittenByALaterUpdateId) {
  CommandsRig rig;
  ASSERT_TRUE(rig.sim.connect());
  ASSERT_TRUE(rig.commands().ReadMonitor());
  rig.record.setStationID("PLANT B");
  rig.record.setStationList(3, "GATE 3");
  rig.sim.monitor.clearRequests();
  ASSERT_TRUE(rig.commands().Update());
  const auto byUpdate = rig.sent();
  EXPECT_TRUE(std::none_of(byUpdate.begin(), byUpdate.end(),
                           [](const std::string& b) { return b.rfind("XS,W,", 0) == 0; }));
  rig.sim.monitor.clearRequests();
  ASSERT_TRUE(rig.commands().UpdateID());
  const auto byUpdateId = rig.sent();
  for (const char* edit : {"XS,W,****,PLANT B         ", "XS,W,0003,GATE 3          "})
    EXPECT_TRUE(std::find(byUpdateId.begin(), byUpdateId.end(), edit) != byUpdateId.end()) << edit;
}
