// Reads that fail or are cancelled, the calibration limit, multi-block
// replies end to end and the serial log's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/texts.h"
#include "link/frame.h"
#include "record/cls_instrument.h"
#include "sim_rig.h"

using kv::clsInstrument;
using kv::uclTqif;
using kvtest::SimRig;

namespace {

// A record read from the monitor, then edited: what a failed read must keep.
clsInstrument EditedRecord(SimRig& rig) {
  // The read must succeed so the record starts from monitor values. The three edits give a failed
  // read something it could wrongly overwrite: the import flag, a new user ID and gas 0's warning.
  clsInstrument record;
  EXPECT_TRUE(rig.link.GetInstrument(&record));
  record.setImportFlag(true);
  record.setUserID("EDITED");
  record.setWarning(0, 7.5f);
  return record;
}

// Describes one read to break. silentFrom is handed to the simulated monitor, which stops
// answering from that command on; run performs the read on the given link and record.
struct ReadOp {
  const char* name;
  const char* silentFrom;  // the command from which the monitor stays silent
  std::function<bool(uclTqif&, clsInstrument*)> run;
};

// The second entry goes silent at "VP,R", which the full-read test shows is the first command
// sent, so that read fails before any reply arrives. The first entry goes silent later in the same
// read, after earlier replies could already have reached the record.
const ReadOp kReads[] = {
    {"GetInstrument", "A2,R", [](uclTqif& l, clsInstrument* r) { return l.GetInstrument(r); }},
    {"GetInstrument at the first", "VP,R", [](uclTqif& l, clsInstrument* r) { return l.GetInstrument(r); }},
    {"GetGasInfo", "GJ,R", [](uclTqif& l, clsInstrument* r) { return l.GetGasInfo(r); }},
    {"GetAutoCalDensty", "SA,R", [](uclTqif& l, clsInstrument* r) { return l.GetAutoCalDensty(r); }},
    {"GetLatestHistory", "SO,R", [](uclTqif& l, clsInstrument* r) { return l.GetLatestHistory(r); }},
};

}  // namespace

// Each read gets a fresh rig. Before it runs, the monitor's working warning and user ID are
// changed. A read that stored replies into the record as they arrived would leave values differing
// from the copy in before. The record must equal that copy and keep its import flag and its change
// flags.
TEST(FailedRead, LeavesTheRecordItsFlagsAndTheLinkAsTheyWere) {
  for (const ReadOp& op : kReads) {
    SimRig rig;
    ASSERT_TRUE(rig.connect());
    clsInstrument record = EditedRecord(rig);
    const clsInstrument before = record;
    // Values the read would bring before it breaks off.
    rig.monitor.model().working.gas.Warning = 3.0;
    rig.monitor.model().working.UserID = "OTHER";
    rig.monitor.faults().silentFrom = op.silentFrom;
    EXPECT_FALSE(op.run(rig.link, &record)) << op.name;
    EXPECT_TRUE(record == before) << op.name;
    EXPECT_TRUE(record.ImportFlag()) << op.name;
    EXPECT_TRUE(record.Change_UserID()) << op.name;
    EXPECT_FALSE(record.Change_Alarm(0)) << op.name;
    // Replies are never stored through a record that is gone.
    EXPECT_TRUE(rig.link.Instrument() == &record || rig.link.Instrument() == nullptr) << op.name;
  }
}

// A partial read such as GetAutoCalDensty replaces only what it reads: the model's
// auto-calibration value 30 arrives while the edited user ID stays. A full read then replaces the
// user ID with the monitor's, clears every change flag and leaves the link's record pointer on
// this record.
TEST(FailedRead, AGoodReadReplacesTheRecord) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument record = EditedRecord(rig);
  rig.monitor.model().working.gas.AutoCalib = 30.0;
  ASSERT_TRUE(rig.link.GetAutoCalDensty(&record));
  EXPECT_FLOAT_EQ(record.AutoCalib(0), 30.0f);
  EXPECT_EQ(record.UserID(), "EDITED");
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  EXPECT_EQ(record.UserID(), "ACME GAS WORKS");
  EXPECT_FALSE(record.AnyChangeFlag());
  EXPECT_EQ(rig.link.Instrument(), &record);
}

// ---- cancel ----------------------------------------------------------------

TEST(Cancel, StopsAReadAtOnceDropsItsLateReplyAndLeavesTheLinkUsable) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument record = EditedRecord(rig);
  const clsInstrument before = record;
  rig.monitor.faults().lateMs = 300;  // the reply is on its way when the cancel comes
  // Clearing the request list makes the count of 20 below start at this read's first command.
  rig.monitor.clearRequests();
  long sentAtCancel = -1, cancelStep = -1;
  // The pump replaces the plain step. After each step it checks the monitor's request count; on
  // reaching 20 it records the write and step counters and calls Cancel. sentAtCancel < 0 keeps
  // this to a single cancel.
  rig.link.setPump([&] {
    rig.step();
    if (rig.monitor.requests().size() == 20 && sentAtCancel < 0) {
      sentAtCancel = rig.writes;
      cancelStep = rig.steps;
      rig.link.Cancel();
    }
  });
  // The read must fail, keep the cancel flag set and leave the record untouched. Equal write and
  // step counters show that no frame went out after the cancel and that the wait returned within
  // the same pump call.
  EXPECT_FALSE(rig.link.GetInstrument(&record));
  EXPECT_TRUE(rig.link.CancelRequested());
  EXPECT_EQ(rig.writes, sentAtCancel);  // nothing more went out
  EXPECT_EQ(rig.steps, cancelStep);     // the wait ended at once
  EXPECT_TRUE(record == before);
  EXPECT_NE(rig.link.Status(), uclTqif::kReadPending);
  EXPECT_TRUE(std::any_of(rig.log.begin(), rig.log.end(), [](const std::string& l) {
    return l.find("---Operation Cancelled---") != std::string::npos;
  }));

  // Until reset, every operation refuses and sends nothing.
  EXPECT_FALSE(rig.link.SetPump(true));
  // A read is refused like the pump command, and the write counter shows that neither reached the
  // port.
  EXPECT_FALSE(rig.link.GetGasInfo(&record));
  EXPECT_EQ(rig.writes, sentAtCancel);

  // The late reply finds nothing waiting; the next command works.
  rig.link.setPump([&] { rig.step(); });
  // Steps driven directly, with no operation waiting, let the late reply arrive; it must not reach
  // the record.
  for (int i = 0; i < 5; ++i) rig.step();
  EXPECT_TRUE(record == before);
  // The delay is removed before the reset so the next read is answered at once. After ResetCancel
  // a full read works again and brings the monitor's user ID.
  rig.monitor.faults().lateMs = 0;
  rig.link.ResetCancel();
  EXPECT_FALSE(rig.link.CancelRequested());
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  EXPECT_EQ(record.UserID(), "ACME GAS WORKS");
}

// Each long operation is first set up to keep waiting. It is cancelled once its writes since
// connecting reach cancelAfterWrites. It must then return false in the step of the cancel, send
// nothing more and never send the store command "DW,W,".
TEST(Cancel, EveryLongOperationEndsWithinAStepAndSendsNothingMore) {
  struct Op {
    const char* name;
    std::function<void(SimRig&)> prepare;
    std::function<bool(SimRig&, clsInstrument&)> run;
    long cancelAfterWrites;
    bool now = false;  // CancelNow(): a write that has begun ignores Cancel() until its store
  } ops[] = {
      {"ZeroCal busy", [](SimRig& r) { r.monitor.model().zeroBusyPolls = 1000; },
       [](SimRig& r, clsInstrument&) { return r.link.ZeroCal("1"); }, 3},
      {"SetInstrument", [](SimRig& r) { r.monitor.faults().silent = true; },
       [](SimRig& r, clsInstrument& rec) {
         // Two changed fields give the write groups to send. With the monitor silent, the write
         // would otherwise wait on the first group until its retries run out.
         rec.setUserID("X");
         rec.setSpecNo("Y");
         return r.link.SetInstrument(&rec);
       }, 2, true},
      {"SpanCal", [](SimRig& r) { r.monitor.faults().silent = true; },
       [](SimRig& r, clsInstrument&) { return r.link.SpanCal("1,25.0"); }, 1},
      {"BodyPowerOff waiting", [](SimRig&) {}, [](SimRig& r, clsInstrument&) { return r.link.BodyPowerOff(); }, 1},
  };
  for (const auto& op : ops) {
    SimRig rig;
    ASSERT_TRUE(rig.connect());
    op.prepare(rig);
    clsInstrument record;
    long cancelStep = -1, writesAtCancel = 0;
    const long writesBefore = rig.writes;
    rig.link.setPump([&] {
      rig.step();
      // Counting from writesBefore leaves out the connection's frames. cancelStep < 0 keeps this
      // to one cancel, made through CancelNow or Cancel as the entry chooses.
      if (rig.writes - writesBefore >= op.cancelAfterWrites && cancelStep < 0) {
        cancelStep = rig.steps;
        writesAtCancel = rig.writes;
        op.now ? rig.link.CancelNow() : rig.link.Cancel();
      }
    });
    EXPECT_FALSE(op.run(rig, record)) << op.name;
    EXPECT_GE(cancelStep, 0) << op.name;
    EXPECT_EQ(rig.steps, cancelStep) << op.name;
    EXPECT_EQ(rig.writes, writesAtCancel) << op.name;
    for (const auto& b : rig.sent()) EXPECT_NE(b, "DW,W,") << op.name;
  }
}

// A listener may cancel from inside its own callback. Stopper passes each value to Recorder first,
// so the count includes it, then cancels at the second value. Live readings must switch off, and
// no third value may be reported during the 60 steps.
TEST(Cancel, SwitchesLiveReadingsOffFromAnEventHandler) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  struct Stopper : kvtest::Recorder {
    uclTqif* link = nullptr;
    void Densty(float v) override {
      Recorder::Densty(v);
      if (densities.size() == 2) link->Cancel();
    }
  } stopper;
  stopper.link = &rig.link;
  rig.link.setListener(&stopper);
  rig.link.setRunDensty(true);
  for (int i = 0; i < 60; ++i) rig.step();
  EXPECT_FALSE(rig.link.RunDensty());
  EXPECT_EQ(stopper.densities.size(), 2u);
}

// ---- the zero calibration's limit ----------------------------------------------

TEST(CalibrationLimit, AZeroCalibrationWithoutAResultEndsAtTheLimit) {
  // A monitor that stays busy, and good answers without a one-character result.
  for (const std::string& token : {std::string("\x1A"), std::string(" "), std::string("00")}) {
    // The monitor acknowledges the start, then answers every poll with a token that is not a
    // one-character result: the SUB control character, a space, or two digits. The calibration
    // therefore never finishes, and only the limit ends it. The default of 180 is replaced by 20,
    // and the run must take 200 to 215 steps of 100 ms: ten steps per unit of the limit, plus
    // slack.
    kvtest::LinkRig rig;
    rig.connect();
    rig.responder = [&](const std::string& sent) -> std::vector<std::string> {
      const std::string key = kv::FrameKey(sent);
      if (key == "SZ,W") return {kvtest::AckReply("SZ,W,")};
      if (key == "SZ,C") return {kvtest::ReplyFrame("SZ,C," + token)};
      return {};
    };
    EXPECT_EQ(rig.link.CalibrationLimit(), 180);
    rig.link.setCalibrationLimit(20);
    const long before = rig.steps;
    EXPECT_FALSE(rig.link.ZeroCal("1")) << kv::RenderControlChars(token);
    EXPECT_GE(rig.steps - before, 200);
    EXPECT_LE(rig.steps - before, 215) << kv::RenderControlChars(token);
    EXPECT_TRUE(rig.logged("---Calibration Upload Failed---"));
    // The failure is logged but does not drop the connection.
    EXPECT_TRUE(rig.link.Connected());
  }
}

// ---- multi-block replies ----------------------------------------------------

TEST(Blocks, ABadBlockInTheMiddleIsNakedAndTheReplyCompletes) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  // Blocks of two characters: the bump reply "4,3,1,1" comes as four.
  rig.monitor.faults().blockSize = 2;
  // corruptFrame is computed from the request count before the list is cleared, which picks a
  // frame within this write. Between the command and the store, the host's sequence shows an ACK,
  // the NAK for the broken block and two more ACKs. The monitor still stores the bump time 4.
  rig.monitor.faults().corruptFrame = static_cast<int>(rig.monitor.requests().size()) + 2;
  rig.monitor.clearRequests();
  clsInstrument record;
  record.setBumpTime(4);
  ASSERT_TRUE(rig.link.SetInstrument(&record));
  const std::string ack = std::string("BU,W,") + kv::ACK, nak = std::string("BU,W,") + kv::NAK;
  EXPECT_EQ(rig.sent(), (std::vector<std::string>{"BU,W,4,3,1,1", ack, nak, ack, ack, "DW,W,"}));
  EXPECT_EQ(rig.monitor.model().stored.BumpTime, 4);
}

// ---- the serial log ------------------------------------------------------------

TEST(SerialLog, SomethingElseThanAFileInItsPlaceIsNeverOpened) {
  // The folder name includes the process ID, so runs at the same moment do not share it. For each
  // kind, a FIFO or a directory sits where SerialLog.log would go. Two log lines must give exactly
  // one "not a regular file" refusal, and the path must still not be a regular file.
  const auto folder = std::filesystem::temp_directory_path() / ("kv_serial_log_" + std::to_string(::getpid()));
  for (const char* kind : {"fifo", "folder"}) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto path = folder / "SerialLog.log";
    if (std::string(kind) == "fifo")
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
      std::filesystem::create_directory(path);
    kvtest::LinkRig rig;
    rig.link.setLogFolder(folder.string());
    rig.link.AddLog("one");  // a FIFO without a reader would block here
    rig.link.AddLog("two");
    const auto refusals = std::count_if(rig.log.begin(), rig.log.end(), [](const std::string& l) {
      return l.find("not a regular file") != std::string::npos;
    });
    EXPECT_EQ(refusals, 1) << kind;
    EXPECT_EQ(std::filesystem::is_regular_file(path), false) << kind;
  }
  // Removes the folder together with whatever was placed in it.
  std::filesystem::remove_all(folder);
}
