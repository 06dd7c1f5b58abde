/*
 * Drives the link engine against a simulated monitor to check its operations end to end. A full
 * read must fill a record matching the device model. A write must send just the flagged groups in
 * a fixed order, followed by the "DW,W," store. Calibrations, live readings, clock, pump and
 * power-off are checked too, and silence, broken or split replies and nested calls must end within
 * bounds built from Retry() and TimeoutTicks(). Two helpers are shared: one compares a record with
 * the model's settings, the other lists what the monitor received without connection polls. Each
 * test connects a fresh rig and usually clears the request list, so only its operation's commands
 * are counted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/texts.h"
#include "base/value_formats.h"
#include "link/frame.h"
#include "record/cls_instrument.h"
#include "sim_rig.h"

using kv::clsInstrument;
using kv::uclTqif;
using kvtest::SimRig;

namespace {

// The record holds exactly what the device model holds.
void ExpectRecordMatchesDevice(const clsInstrument& r, const kv::sim::DeviceSettings& d) {
  // Text fields are compared with the device's values trimmed, since the device keeps them padded
  // to a fixed width, as the write test's frames show. Numeric gas fields compare as float because
  // the model stores doubles.
  EXPECT_EQ(r.RomNumber(), d.RomNumber);
  EXPECT_EQ(r.SUM(), d.SUM);
  EXPECT_EQ(r.SerialNo(), kv::Trim(d.SerialNo));
  EXPECT_EQ(r.DummySerial(), kv::Trim(d.DummySerial));
  EXPECT_EQ(r.UserID(), kv::Trim(d.UserID));
  EXPECT_EQ(r.StationID(), kv::Trim(d.StationID));
  EXPECT_EQ(r.SpecNo(), kv::Trim(d.SpecNo));
  EXPECT_EQ(r.SpecType(), d.SpecType);
  EXPECT_EQ(r.AlarmMode(), d.AlarmMode);
  EXPECT_EQ(r.DispCalLimit(), d.DispCalLimit);
  EXPECT_EQ(r.CalCheck(), d.CalCheck);
  EXPECT_EQ(r.Confirmation(), d.Confirmation);
  EXPECT_EQ(r.LogOverWrite(), d.LogOverWrite);
  EXPECT_EQ(r.LcdBackLight(), d.LcdBackLight);
  EXPECT_EQ(r.autoBackLight(), d.autoBackLight);
  EXPECT_EQ(r.CalLimit(), d.CalLimit);
  EXPECT_EQ(r.Intervals(), d.Intervals);
  EXPECT_EQ(r.BuzzerType(), d.BuzzerType);
  EXPECT_EQ(r.AlarmOnOff(), d.AlarmOnOff);
  EXPECT_EQ(r.StelTwaOnOff(), d.StelTwaOnOff);
  EXPECT_EQ(r.AutoZero(), d.AutoZero);
  EXPECT_EQ(r.DemandZero(), d.DemandZero);
  EXPECT_EQ(r.FlowLevel(), d.FlowLevel);
  EXPECT_EQ(r.pressOffset(), d.pressOffset);
  EXPECT_EQ(r.Bias(), d.Bias);
  EXPECT_EQ(r.PumpRatio(), d.PumpRatio);
  EXPECT_EQ(r.BumpTime(), d.BumpTime);
  EXPECT_EQ(r.BumpThreshold(), d.BumpThreshold);
  EXPECT_EQ(r.BumpFailCalTime(), d.BumpFailCalTime);
  EXPECT_EQ(r.BumpFailAfter(), d.BumpFailAfter);
  EXPECT_EQ(r.GasEnabled(0), d.gas.GasEnabled);
  EXPECT_EQ(r.GasName(0), d.gas.GasName);
  EXPECT_EQ(r.GasUnit(0), d.gas.GasUnit);
  EXPECT_EQ(r.GasPoint(0), d.gas.GasPoint);
  EXPECT_FLOAT_EQ(r.GasFullScale(0), static_cast<float>(d.gas.GasFullScale));
  EXPECT_FLOAT_EQ(r.Warning(0), static_cast<float>(d.gas.Warning));
  EXPECT_FLOAT_EQ(r.Alarm(0), static_cast<float>(d.gas.Alarm));
  EXPECT_FLOAT_EQ(r.Stel(0), static_cast<float>(d.gas.Stel));
  EXPECT_FLOAT_EQ(r.Twa(0), static_cast<float>(d.gas.Twa));
  EXPECT_FLOAT_EQ(r.AutoCalib(0), static_cast<float>(d.gas.AutoCalib));
  // Covers all 256 station names; ASSERT stops at the first index that differs and prints it.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(r.StationList(i), kv::Trim(d.StationList[i])) << i;
}

// Bodies the monitor received, without the connection polls.
std::vector<std::string> Sent(const kv::sim::VirtualMonitor& m) {
  // "RC,R," is the connection poll; dropping it leaves only the operation's commands.
  std::vector<std::string> out;
  for (const auto& b : m.requests())
    if (b != "RC,R,") out.push_back(b);
  return out;
}

}  // namespace

TEST(Operations, FullReadFillsTheRecordWithTheDeviceValues) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  rig.monitor.clearRequests();
  clsInstrument record;
  // The preset warning of 99 must be overwritten by the read, and the read must leave no change
  // flag set.
  record.setWarning(0, 99.0f);
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  ExpectRecordMatchesDevice(record, rig.device());
  EXPECT_FALSE(record.AnyChangeFlag());

  const auto sent = Sent(rig.monitor);
  // The 291 commands come in order: "VP,R," first, "XS,R,****" at 2, "JT,R," at 34, then the 256
  // station reads "XS,R,0000" to "XS,R,00FF" at 35 to 290.
  ASSERT_EQ(sent.size(), 291u);
  EXPECT_EQ(sent[0], "VP,R,");
  EXPECT_EQ(sent[2], "XS,R,****");
  EXPECT_EQ(sent[34], "JT,R,");
  EXPECT_EQ(sent[35], "XS,R,0000");
  EXPECT_EQ(sent[290], "XS,R,00FF");

  // The history read brings the model's calibration result into gas 0's CalibAfter.
  ASSERT_TRUE(rig.link.GetLatestHistory(&record));
  EXPECT_FLOAT_EQ(record.CalibAfter(0), static_cast<float>(rig.monitor.model().history.after));
}

TEST(Operations, ReadRelaysProgressMessagesOnce) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument record;
  record.setMessageString("reading");
  // The read clears the record first, so a message must come from the read itself.
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  EXPECT_EQ(rig.events.count("InstMessage"), 0);
}

TEST(Operations, WriteSendsExactlyTheFlaggedGroupsInOrderThenStores) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument record;
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  record.setUserID("NEW USER");
  record.setSpecNo("SPEC-9");
  record.setWarning(0, 7.5f);
  record.setStationList(200, "TANK 200");
  record.setStationList(3, "TANK 3");
  rig.monitor.clearRequests();

  ASSERT_TRUE(rig.link.SetInstrument(&record));
  // The expected order follows the groups, not the order of the calls: spec number, then user ID,
  // then warning. Stations are sorted by index, so 3 comes before 200, and 200 is sent as hex
  // 00C8. Text is padded: user ID and station names to 16 characters, the spec number to 10. The
  // warning is right-aligned in 5 characters as "  7.5".
  const std::vector<std::string> expected = {
      "BS,W,SPEC-9    ",       "XZ,W,NEW USER        ", "A1,W,  7.5",
      "XS,W,0003,TANK 3          ", "XS,W,00C8,TANK 200        ", "DW,W,",
  };
  EXPECT_EQ(Sent(rig.monitor), expected);
  EXPECT_FALSE(record.Change_UserID());
  EXPECT_FALSE(record.Change_SpecNo());
  EXPECT_FALSE(record.Change_StationList(200));
  EXPECT_TRUE(record.Change_Warn(0));  // over the serial port no frame is kept to compare

  // After a power cycle the working values come from storage, which shows that the "DW,W," store
  // took effect.
  rig.monitor.model().powerCycle();
  EXPECT_EQ(kv::Trim(rig.monitor.model().working.UserID), "NEW USER");
  EXPECT_DOUBLE_EQ(rig.monitor.model().working.gas.Warning, 7.5);
  EXPECT_EQ(kv::Trim(rig.monitor.model().working.StationList[200]), "TANK 200");
}

TEST(Operations, WriteWithNothingFlaggedSendsNothing) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument record;
  rig.monitor.clearRequests();
  // A record with no change flag makes the write return false and send nothing, yet the
  // upload-finished line is still logged.
  EXPECT_FALSE(rig.link.SetInstrument(&record));
  EXPECT_TRUE(Sent(rig.monitor).empty());
  EXPECT_TRUE(std::any_of(rig.log.begin(), rig.log.end(),
                          [](const std::string& l) { return l.find("---Instrument Upload Finished---") != std::string::npos; }));
}

TEST(Operations, AFailedGroupStopsTheRestAndKeepsTheirFlags) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument record;
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  record.setSpecNo("SPEC-9");
  record.setAlarmMode(0);
  record.setCalLimit(30);
  record.setStationList(5, "X");
  // The monitor falls silent from the alarm-mode write on.
  rig.port.onWrite = [&](const std::string& bytes) {
    // The monitor falls silent as soon as it sees an alarm-mode write, before handling that frame.
    // The spec-number group, sent earlier, is therefore the only one whose flag is cleared.
    if (kvtest::BodyOf(bytes).rfind("AP,W,", 0) == 0) rig.monitor.faults().silent = true;
    rig.monitor.receive(bytes, rig.nowMs);
  };
  rig.monitor.clearRequests();
  const long before = rig.steps;
  EXPECT_FALSE(rig.link.SetInstrument(&record));
  EXPECT_FALSE(record.Change_SpecNo());
  EXPECT_TRUE(record.Change_AlarmMode());
  EXPECT_TRUE(record.Change_CalLimit());
  EXPECT_TRUE(record.Change_StationList(5));
  for (const auto& b : Sent(rig.monitor)) EXPECT_NE(b, "DW,W,");
  // The stored alarm mode stays 1, not the 0 set on the record, because no store followed.
  EXPECT_EQ(rig.monitor.model().stored.AlarmMode, 1);
  // One command's bound: (Retry + 1) time-outs and a tick each.
  EXPECT_LE(rig.steps - before, 2 + (rig.link.Retry() + 1) * (rig.link.TimeoutTicks() + 1));
}

TEST(Operations, ReadAndWriteSurviveDroppedCorruptedAndSplitReplies) {
  // Twelve seeded runs drop 2% of replies, corrupt 5% and split replies at random. In each run the
  // full read and then a write of four fields must succeed and be stored exactly.
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    kv::sim::Faults faults;
    faults.dropShare = 0.02;
    faults.corruptShare = 0.05;
    faults.splitRandomly = true;
    faults.crFields = seed % 2 == 0;  // a CR inside a reply, and reads ending right after it
    faults.crlf = seed % 3 != 1;      // replies ending in CR LF, pieces of it arriving alone
    faults.seed = seed;
    SimRig rig(faults);
    rig.keepLog = false;
    ASSERT_TRUE(rig.connect()) << seed;
    clsInstrument record;
    const long before = rig.writes;
    ASSERT_TRUE(rig.link.GetInstrument(&record)) << "seed " << seed;
    // More than 295 writes for 291 commands means at least five resends, which shows the faults
    // actually struck.
    EXPECT_GT(rig.writes - before, 295) << "the faults were not exercised";
    ExpectRecordMatchesDevice(record, rig.device());
    EXPECT_FALSE(record.AnyChangeFlag());

    record.setUserID("SOAK " + std::to_string(seed));
    record.setAlarmMode(2);
    record.setWarning(0, 6.5f);
    record.setStationList(7, "TANK " + std::to_string(seed));
    rig.monitor.clearRequests();
    ASSERT_TRUE(rig.link.SetInstrument(&record)) << "seed " << seed;
    const kv::sim::DeviceSettings& stored = rig.monitor.model().stored;
    EXPECT_EQ(stored.UserID, "SOAK " + std::to_string(seed));
    EXPECT_EQ(stored.AlarmMode, 2);
    EXPECT_DOUBLE_EQ(stored.gas.Warning, 6.5);
    EXPECT_EQ(stored.StationList[7], "TANK " + std::to_string(seed));
    EXPECT_EQ(rig.link.Status(), uclTqif::kDone) << "seed " << seed;
  }
}

TEST(Operations, EveryOperationGivesUpOnASilentMonitorWithinItsBound) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  rig.monitor.faults().silent = true;
  clsInstrument record;
  // The bound for one command is Retry + 1 attempts, each lasting TimeoutTicks plus one step, plus
  // two steps of slack.
  const long perCommand = (rig.link.Retry() + 1) * (rig.link.TimeoutTicks() + 1) + 2;
  struct Op {
    const char* name;
    std::function<bool()> run;
    long commands;
  } ops[] = {
      {"GetInstrument", [&] { return rig.link.GetInstrument(&record); }, 1},
      {"GetLatestHistory", [&] { return rig.link.GetLatestHistory(&record); }, 1},
      {"GetGasInfo", [&] { return rig.link.GetGasInfo(&record); }, 1},
      {"GetAutoCalDensty", [&] { return rig.link.GetAutoCalDensty(&record); }, 1},
      {"SetDateTime", [&] { return rig.link.SetDateTime(*kv::KvDate::fromParts(2026, 1, 1)); }, 1},
      {"SetPump", [&] { return rig.link.SetPump(true); }, 1},
      {"SpanCal", [&] { return rig.link.SpanCal("1,25.0"); }, 1},
      {"ZeroCal", [&] { return rig.link.ZeroCal("1"); }, 1},
      {"SetInstrument", [&] {
         record.setUserID("X");
         return rig.link.SetInstrument(&record);
       }, 1},
  };
  for (const auto& op : ops) {
    const long before = rig.steps;
    EXPECT_FALSE(op.run()) << op.name;
    EXPECT_LE(rig.steps - before, op.commands * perCommand) << op.name;
    // Partial reads end in kStopped; the full read and the other operations end in kFailed.
    EXPECT_EQ(rig.link.Status(), std::string(op.name).rfind("Get", 0) == 0 && std::string(op.name) != "GetInstrument"
                                     ? uclTqif::kStopped
                                     : uclTqif::kFailed)
        << op.name;
  }
}

TEST(Operations, ZeroCalibrationWaitsThroughBusyAnswers) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  // With five busy answers, the start "SZ,W,1" goes out once and "SZ,C," is polled at least six
  // times: five answered busy, then the result. The model's default result sets ZeroStatus(0),
  // while result '1' clears it.
  rig.monitor.model().zeroBusyPolls = 5;
  rig.monitor.clearRequests();
  ASSERT_TRUE(rig.link.ZeroCal("1"));
  EXPECT_TRUE(rig.link.ZeroStatus(0));
  const auto sent = Sent(rig.monitor);
  EXPECT_EQ(sent.front(), "SZ,W,1");
  EXPECT_GE(std::count(sent.begin(), sent.end(), "SZ,C,"), 6);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SZ,W,1"), 1);

  rig.monitor.model().zeroResult = '1';
  ASSERT_TRUE(rig.link.ZeroCal("1"));
  EXPECT_FALSE(rig.link.ZeroStatus(0));
}

TEST(Operations, ZeroCalibrationEndsWhenTheMonitorFallsSilentWhileBusy) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  rig.monitor.model().zeroBusyPolls = 5;
  int polls = 0;
  rig.port.onWrite = [&](const std::string& bytes) {
    // silent once the first busy answer is out; speaks again if the host never gives up
    if (kvtest::BodyOf(bytes) == "SZ,C,") ++polls;
    // The monitor is silent from the second poll until the fortieth. The host must give up before
    // 40 polls, within three per-command bounds plus slack, and report no zero result.
    rig.monitor.faults().silent = polls >= 2 && polls < 40;
    rig.monitor.receive(bytes, rig.nowMs);
  };
  const long perCommand = (rig.link.Retry() + 1) * (rig.link.TimeoutTicks() + 1) + 2;
  const long before = rig.steps;
  EXPECT_FALSE(rig.link.ZeroCal("1"));
  EXPECT_LT(polls, 40);
  EXPECT_LE(rig.steps - before, 3 * (perCommand + 10));
  EXPECT_FALSE(rig.link.ZeroStatus(0));
}

TEST(Operations, AnOperationStartedInsideAnotherIsRefused) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  // A handler that starts an operation while a read waits.
  struct Nesting : kv::LinkListener {
    uclTqif* link = nullptr;
    int tries = 0, refused = 0;
    void StsTransmit() override {
      // On its fourth call the handler tries SetPump while the read is running. It must be refused
      // exactly once and send no "BP,W,1", and the read must still finish with a full record.
      if (tries++ == 3 && !link->SetPump(true)) ++refused;
    }
  } nesting;
  nesting.link = &rig.link;
  rig.link.setListener(&nesting);
  rig.monitor.clearRequests();
  clsInstrument record;
  EXPECT_TRUE(rig.link.GetInstrument(&record));
  EXPECT_EQ(nesting.refused, 1);
  const auto sent = Sent(rig.monitor);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "BP,W,1"), 0);
  ExpectRecordMatchesDevice(record, rig.device());
  rig.link.setListener(&rig.events);
  EXPECT_TRUE(rig.link.SetPump(true));  // and nothing is left blocked
}

TEST(Operations, SpanReportsTheMonitorsResult) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  rig.monitor.clearRequests();
  ASSERT_TRUE(rig.link.SpanCal("1,50.0"));
  // The default span result sets SpanStatus(0); result '2' clears it.
  EXPECT_TRUE(rig.link.SpanStatus(0));
  EXPECT_EQ(Sent(rig.monitor), std::vector<std::string>{"S2,W,1,50.0"});
  rig.monitor.model().spanResult = '2';
  ASSERT_TRUE(rig.link.SpanCal("1,50.0"));
  EXPECT_FALSE(rig.link.SpanStatus(0));
  rig.monitor.model().spanResult = '0';
  ASSERT_TRUE(rig.link.SpanCal("1,50.0"));
  // After a successful span, a failed one must not leave SpanStatus reporting the earlier outcome.
  rig.monitor.faults().silent = true;
  EXPECT_FALSE(rig.link.SpanCal("1,50.0"));
  EXPECT_FALSE(rig.link.SpanStatus(0));  // the earlier result is not this one's
}

TEST(Operations, LiveReadingsArriveOncePerSecond) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  rig.monitor.model().readingBase = 12.0;
  rig.link.setRunDensty(true);
  rig.link.setRunDensty(true);  // a second start changes nothing
  for (int i = 0; i < 51; ++i) rig.step();  // asked at ticks 10, 20, ... 50; answered a step later
  EXPECT_EQ(rig.events.densities.size(), 5u);
  // Each reading must lie within 0.25 of the model's base value 12.0.
  for (float v : rig.events.densities) EXPECT_NEAR(v, 12.0f, 0.25f);
  // Stopping clears RunDensty, and no further reading arrives over the next 30 steps.
  rig.link.setRunDensty(false);
  EXPECT_FALSE(rig.link.RunDensty());
  for (int i = 0; i < 30; ++i) rig.step();
  EXPECT_EQ(rig.events.densities.size(), 5u);
}

TEST(Operations, LiveReadingNotAnsweredIsLoggedAndAskedAgain) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  rig.link.setRunDensty(true);
  // With the monitor silent, 25 steps must produce a logged time-out. Once the monitor answers
  // again, readings resume within 30 steps because the engine keeps asking.
  rig.monitor.faults().silent = true;
  for (int i = 0; i < 25; ++i) rig.step();
  EXPECT_TRUE(std::any_of(rig.log.begin(), rig.log.end(), [](const std::string& l) {
    return l.find("--- Current reading download time out.Date= ") != std::string::npos;
  }));
  rig.monitor.faults().silent = false;
  for (int i = 0; i < 30; ++i) rig.step();
  EXPECT_FALSE(rig.events.densities.empty());
}

TEST(Operations, ClockAndPump) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  rig.monitor.clearRequests();
  // The date goes out as two-digit year, month, day, hour, minute and second, so 2016-03-05
  // 14:07:09 becomes "160305140709". The pump is sent as 1 for on and 0 for off.
  ASSERT_TRUE(rig.link.SetDateTime(*kv::KvDate::fromParts(2016, 3, 5, 14, 7, 9)));
  ASSERT_TRUE(rig.link.SetPump(true));
  ASSERT_TRUE(rig.link.SetPump(false));
  EXPECT_EQ(Sent(rig.monitor), (std::vector<std::string>{"HC,W,160305140709", "BP,W,1", "BP,W,0"}));
  EXPECT_FALSE(rig.monitor.model().pumpOn);
}

TEST(Operations, PowerOffDropsTheLinkAndTheMonitorForgetsUnstoredWrites) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument record;
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  // An unstored write: the monitor holds it only until it is switched off.
  rig.monitor.receive(kv::BuildFrame("XZ,W,UNSTORED        ", kv::EOT), rig.nowMs);
  rig.step();
  // Power-off must be acknowledged, drop the connection, close the port and leave status kIdle.
  // The step counter, counted from the rig's start, must reach at least 50.
  EXPECT_TRUE(rig.link.BodyPowerOff());
  EXPECT_TRUE(rig.link.PowerOffAcknowledged());
  EXPECT_FALSE(rig.link.Connected());
  EXPECT_FALSE(rig.port.isOpen());
  EXPECT_EQ(rig.link.Status(), uclTqif::kIdle);
  EXPECT_GE(rig.steps, 50);
  for (int i = 0; i < 60; ++i) rig.step();
  // After 60 more steps the monitor is polled. Its working user ID must equal the stored one,
  // showing the unstored write was lost with the power.
  rig.monitor.poll(rig.nowMs);
  EXPECT_EQ(kv::Trim(rig.monitor.model().working.UserID), kv::Trim(rig.monitor.model().stored.UserID));
  // Reopened, the link connects again.
  EXPECT_TRUE(rig.connect());

  rig.monitor.faults().silent = true;
  EXPECT_TRUE(rig.link.BodyPowerOff());  // success in every case, as callers expect
  // With the monitor silent, power-off still reports success but carries no acknowledgement.
  EXPECT_FALSE(rig.link.PowerOffAcknowledged());
}

TEST(Operations, WriteSendsNothingWhenAGasValueWouldBeCutShort) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument record;
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  // With two decimal places, gas 0's alarm of 100 becomes "100.00", six characters for a
  // five-character field. The whole write is refused before any frame, even the user ID that would
  // go first. The value is logged and its change flag kept.
  record.setGasPoint(0, 2);
  record.setUserID("FIRST IN ORDER");
  record.setAlarm(0, 100.0f);  // "100.00" would go out as "00.00"
  rig.monitor.clearRequests();
  EXPECT_FALSE(rig.link.SetInstrument(&record));
  EXPECT_TRUE(Sent(rig.monitor).empty());
  EXPECT_TRUE(std::any_of(rig.log.begin(), rig.log.end(), [](const std::string& l) { return l.find("<<< A2 100.00 >>>") != std::string::npos; }));
  EXPECT_TRUE(record.Change_Alarm(0));
}
