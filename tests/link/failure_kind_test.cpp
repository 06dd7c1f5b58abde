// Why an operation failed, and how far a long one has come.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "link/frame.h"
#include "link/tqif.h"
#include "record/cls_instrument.h"
#include "sim_rig.h"

using kv::clsInstrument;
using kv::LinkFailure;
using kvtest::SimRig;

namespace {

// Describes one cause to provoke. run configures the already connected rig and returns the
// operation's result; expected is the LastFailure the operation must leave.
struct FailureCase {
  const char* name;
  // Sets the rig up after the connection and runs the operation.
  std::function<bool(SimRig&)> run;
  LinkFailure expected;
};

// Replies to `key` are replaced by a NAK from the monitor.
void NakReplies(SimRig& rig, const std::string& key) {
  // Replaces the rig's write hook. Every write is still counted, but a frame with this key never
  // reaches the simulated monitor and gets an immediate NAK instead, on each retry too. Other
  // frames reach the monitor as usual. The hook keeps a reference to rig.
  rig.port.onWrite = [&rig, key](const std::string& bytes) {
    ++rig.writes;
    if (kv::FrameKey(bytes) == key)
      rig.port.deliver(kvtest::NakFrame(key));
    else
      rig.monitor.receive(bytes, rig.nowMs);
  };
}

// Eight setups produce six failure kinds. A silent monitor and one whose replies are always
// corrupted both count as NoAnswer. A NAK to a settings write and a NAK to the clock write both
// count as MonitorNak.
const FailureCase kCases[] = {
    {"silent monitor",
     [](SimRig& r) {
       r.monitor.faults().silent = true;
       clsInstrument rec;
       return r.link.GetGasInfo(&rec);
     },
     LinkFailure::NoAnswer},
    {"replies broken every time",
     [](SimRig& r) {
       r.monitor.faults().corruptShare = 1.0;
       clsInstrument rec;
       return r.link.GetGasInfo(&rec);
     },
     LinkFailure::NoAnswer},
    {"write answered with NAK",
     [](SimRig& r) {
       NakReplies(r, "AP,W");
       clsInstrument rec;
       // The alarm-mode flag makes the write send "AP,W", the frame that NakReplies refuses.
       rec.setChange_AlarmMode(true);
       return r.link.SetInstrument(&rec);
     },
     LinkFailure::MonitorNak},
    {"clock answered with NAK",
     [](SimRig& r) {
       NakReplies(r, "HC,W");
       return r.link.SetDateTime(*kv::KvDate::fromParts(2026, 1, 2, 3, 4, 5));
     },
     LinkFailure::MonitorNak},
    {"lines drop while a reply is awaited",
     [](SimRig& r) {
       r.monitor.faults().silent = true;
       r.link.setPump([&r] {
         r.step();
         // Every fifth step clears the modem lines and raises a CTS change while the silent
         // monitor leaves the read waiting. This must be reported as LinkDown rather than
         // NoAnswer.
         if (r.steps % 5 == 0) {
           r.port.modem = 0;
           r.port.raise(kv::comm::kCtsChange);
         }
       });
       clsInstrument rec;
       return r.link.GetInstrument(&rec);
     },
     LinkFailure::LinkDown},
    {"cancelled from the pump",
     [](SimRig& r) {
       r.link.setPump([&r] {
         r.step();
         if (r.monitor.requests().size() == 10) r.link.Cancel();
       });
       clsInstrument rec;
       return r.link.GetInstrument(&rec);
     },
     LinkFailure::Cancelled},
    {"zero calibration past its limit",
     [](SimRig& r) {
       r.monitor.model().zeroBusyPolls = 1000;
       // The 1000 busy answers outlast a limit of 3, so the limit is what ends the calibration.
       r.link.setCalibrationLimit(3);
       return r.link.ZeroCal("1");
     },
     LinkFailure::TimeLimit},
    {"gas value too long for its field",
     [](SimRig& r) {
       clsInstrument rec;
       EXPECT_TRUE(r.link.GetInstrument(&rec));
       // The read supplies a full record. 100000 does not fit the warning's field, so the write
       // must report Unsendable.
       rec.setWarning(0, 100000.0f);
       rec.setChange_Warn(0, true);
       return r.link.SetInstrument(&rec);
     },
     LinkFailure::Unsendable},
};

}  // namespace

// Each case runs on a fresh rig; its operation must fail, and LastFailure must name the case's
// cause.
TEST(FailureKind, EachCauseIsToldApart) {
  for (const FailureCase& c : kCases) {
    SimRig rig;
    ASSERT_TRUE(rig.connect()) << c.name;
    EXPECT_FALSE(c.run(rig)) << c.name;
    EXPECT_EQ(rig.link.LastFailure(), c.expected) << c.name;
  }
}

// LastFailure follows the most recent operation: a success after NoAnswer resets it to None.
TEST(FailureKind, ASuccessAfterAFailureReportsNone) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  rig.monitor.faults().silent = true;
  clsInstrument rec;
  ASSERT_FALSE(rig.link.GetGasInfo(&rec));
  ASSERT_EQ(rig.link.LastFailure(), LinkFailure::NoAnswer);
  rig.monitor.faults().silent = false;
  EXPECT_TRUE(rig.link.GetGasInfo(&rec));
  EXPECT_EQ(rig.link.LastFailure(), LinkFailure::None);
}

TEST(FailureKind, ANakFollowedByAGoodAnswerIsNoFailure) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  bool nakSent = false;
  rig.port.onWrite = [&](const std::string& bytes) {
    ++rig.writes;
    // nakSent limits the NAK to the first "AP,W" frame, so the retry reaches the monitor and the
    // write succeeds. A NAK that a retry recovers from leaves LastFailure at None.
    if (kv::FrameKey(bytes) == "AP,W" && !nakSent) {
      nakSent = true;
      rig.port.deliver(kvtest::NakFrame("AP,W"));
    } else {
      rig.monitor.receive(bytes, rig.nowMs);
    }
  };
  clsInstrument rec;
  ASSERT_TRUE(rig.link.GetInstrument(&rec));
  rec.setChange_AlarmMode(true);
  EXPECT_TRUE(rig.link.SetInstrument(&rec));
  EXPECT_TRUE(nakSent);
  EXPECT_EQ(rig.link.LastFailure(), LinkFailure::None);
}

// An operation started from inside another is refused as nested; the one
// running keeps its own outcome.
TEST(FailureKind, ANestedOperationIsRefusedAndTheOuterOneGoesOn) {
  SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument outer, inner;
  bool nestedResult = true;
  LinkFailure nestedFailure = LinkFailure::None;
  rig.link.setPump([&] {
    rig.step();
    // At the fifth request the pump starts a second read from inside the first. Its result and
    // failure are captured before the outer read continues. The nestedFailure check stops further
    // attempts once one has been refused.
    if (rig.monitor.requests().size() == 5 && nestedFailure == LinkFailure::None) {
      nestedResult = rig.link.GetGasInfo(&inner);
      nestedFailure = rig.link.LastFailure();
    }
  });
  EXPECT_TRUE(rig.link.GetInstrument(&outer));
  EXPECT_FALSE(nestedResult);
  EXPECT_EQ(nestedFailure, LinkFailure::Nested);
  EXPECT_EQ(rig.link.LastFailure(), LinkFailure::None);
}

namespace {

class ProgressRecorder : public kvtest::Recorder {
 public:
  // Stores each (done, total) pair the link reports, in arrival order.
  void Progress(int done, int total) override { steps.emplace_back(done, total); }
  std::vector<std::pair<int, int>> steps;
};

}  // namespace

// A full read reports 0 of 291 up to 291 of 291: one report before the first command and one after
// each command. That gives 292 pairs, each with done equal to its position.
TEST(Progress, AFullReadCountsEveryCommandOnceInOrder) {
  SimRig rig;
  ProgressRecorder progress;
  rig.link.setListener(&progress);
  ASSERT_TRUE(rig.connect());
  clsInstrument rec;
  ASSERT_TRUE(rig.link.GetInstrument(&rec));
  const int total = rig.link.ReadCommandCount();
  EXPECT_EQ(total, 291);
  ASSERT_EQ(progress.steps.size(), static_cast<std::size_t>(total) + 1);
  for (std::size_t i = 0; i < progress.steps.size(); ++i)
    EXPECT_EQ(progress.steps[i], std::make_pair(static_cast<int>(i), total)) << i;
}

TEST(Progress, AWriteCountsItsGroupsAndTheClosingStore) {
  SimRig rig;
  ProgressRecorder progress;
  rig.link.setListener(&progress);
  ASSERT_TRUE(rig.connect());
  clsInstrument rec;
  ASSERT_TRUE(rig.link.GetInstrument(&rec));
  // Three change flags give three groups; with the store "DW,W," that makes a total of 4, reported
  // from 0 to 4. The monitor receives four requests.
  rec.setChange_AlarmMode(true);
  rec.setChange_CalLimit(true);
  rec.setChange_StationList(7, true);
  progress.steps.clear();
  rig.monitor.clearRequests();
  ASSERT_TRUE(rig.link.SetInstrument(&rec));
  // Three groups and "DW,W,".
  const std::vector<std::pair<int, int>> expected = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}};
  EXPECT_EQ(progress.steps, expected);
  EXPECT_EQ(rig.monitor.requests().size(), 4u);
}

TEST(Progress, AFailedWriteStopsCounting) {
  SimRig rig;
  ProgressRecorder progress;
  rig.link.setListener(&progress);
  ASSERT_TRUE(rig.connect());
  clsInstrument rec;
  ASSERT_TRUE(rig.link.GetInstrument(&rec));
  rec.setChange_AlarmMode(true);
  rec.setChange_CalLimit(true);
  progress.steps.clear();
  // The monitor goes silent at "SC,W". The total of 3 is two groups plus the store, but the count
  // shows only the start and one finished group.
  rig.monitor.faults().silentFrom = "SC,W";
  EXPECT_FALSE(rig.link.SetInstrument(&rec));
  const std::vector<std::pair<int, int>> expected = {{0, 3}, {1, 3}};
  EXPECT_EQ(progress.steps, expected);
}
