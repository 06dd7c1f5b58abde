// The session against the virtual monitor in process, on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "files/calibration_log.h"
#include "link/frame.h"
#include "app/rig_ports.h"
#include "link/link_rig.h"
#include "sim/virtual_monitor.h"
#include "support/test_files.h"

using kv::app::BusyState;
using kv::app::ConnectionState;
using kv::app::Outcome;
using kv::app::Result;
using kv::app::Session;
using kv::app::SessionObserver;
using kvtest::RigPorts;

namespace {

// Runs a Session against the in-process virtual monitor on a clock that moves only when the
// session waits: each wait calls step, which advances 100 ms, delivers the monitor's pending bytes
// and ticks the engine. Two hooks let a test intercept writes (onWrite) or act after each step
// (afterStep).
struct Rig {
  // `session` is declared last, so the folder, monitor, port, factory, clock fields and hooks it
  // calls back into are all built before it.
  Rig() : ports(port), session(ports, [this] { step(); }, [this] { return now(); }) {
    // The update log and the serial log go here.
    session.Values().AppFolder = folder.str();
    // A write the hook swallows never reaches the monitor; any other write goes to the monitor
    // stamped with the current time.
    port.onWrite = [this](const std::string& bytes) {
      if (onWrite && onWrite(bytes)) return;
      monitor.receive(bytes, nowMs);
    };
  }
  // Adds elapsed milliseconds to the epoch's day serial: 86400000 ms is one day, so nowMs 43200000
  // gives the epoch plus 0.5.
  kv::KvDate now() const { return kv::KvDate(epoch.serial() + nowMs / 86400000.0); }
  void step() {
    // Each wait moves the clock 100 ms, so every time limit in these tests is met on a multiple of
    // 100.
    nowMs += 100;
    // Drains every piece the monitor has due at this time before the engine's tick, so the tick
    // sees answers that became due in this step.
    for (std::string piece = monitor.poll(nowMs); !piece.empty(); piece = monitor.poll(nowMs)) port.deliver(piece);
    session.Engine().timerTick();
    // Runs after the tick, so a hook sees the state the step left and anything it changes is met
    // on the next step.
    if (afterStep) afterStep();
  }
  Result connect() { return session.Connect({kv::app::PortRequest::Kind::Serial, "rig"}); }
  // The monitor answers `key` with a NAK from now on.
  void nak(const std::string& key) {
    // Replaces any earlier hook. Only frames whose key equals `key` get a NAK and are kept from
    // the monitor; all others pass through.
    onWrite = [this, key](const std::string& bytes) {
      if (kv::FrameKey(bytes) != key) return false;
      port.deliver(kvtest::NakFrame(key));
      return true;
    };
  }
  // The modem lines drop, as when the cable is pulled.
  void dropLines() {
    // Clears every modem line, then raises a CTS-change event on the port; the lost-link tests
    // expect the session to see this within one step.
    port.modem = 0;
    port.raise(kv::comm::kCtsChange);
  }

  kvtest::TempFolder folder;
  kv::sim::VirtualMonitor monitor;
  kvtest::FakePort port;
  RigPorts ports;
  kv::KvDate epoch = *kv::KvDate::fromParts(2026, 3, 5, 10, 0, 0);
  int64_t nowMs = 0;
  std::function<bool(const std::string&)> onWrite;  // true: swallowed
  // Called at the end of every step; tests use it to make a fault at a chosen time or progress
  // count.
  std::function<void()> afterStep;
  Session session;
};

// Every event as one line of text.
class Journal : public SessionObserver {
 public:
  // Enum values are written as integers, so tests match lines such as "connection 2" rather than
  // names.
  void ConnectionChanged(ConnectionState s) override { add("connection " + std::to_string(static_cast<int>(s))); }
  void BusyChanged(const BusyState& b) override {
    // Kept whole as well as in text, so tests can check busy, done and total of each update
    // directly.
    busy.push_back(b);
    add("busy " + std::to_string(b.busy) + " " + b.command + " " + std::to_string(b.done) + "/" +
        std::to_string(b.total));
  }
  void LogLine(const std::string& text, kv::app::Rgb) override { add("log " + text); }
  void Notice(kv::app::NoticeKind k, const std::string& text, const std::string&) override {
    add("notice " + std::to_string(static_cast<int>(k)) + " " + text);
  }
  void ProgressText(const std::string& text) override { add("progress " + text); }
  void Reading(float v) override { add("reading " + std::to_string(v)); }
  void SerialLogLine(const std::string& line) override { add("serial " + line); }
  void Finished(const std::string& command, const Result& r) override {
    // Only the outcome is kept here; the event line shows its name through OutcomeName.
    finished.push_back(r.outcome);
    add("finished " + command + " " + kv::app::OutcomeName(r.outcome));
  }
  // onEvent runs after the line is stored, so a hook that inspects the session sees this event
  // already counted; hooks in these tests cancel, close or start commands mid-run.
  void add(std::string line) {
    events.push_back(std::move(line));
    if (onEvent) onEvent();
  }
  bool has(const std::string& prefix) const {
    // rfind(prefix, 0) can only match at position 0, so this is a starts-with test over all
    // events.
    return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }
  std::vector<std::string> events;
  std::vector<BusyState> busy;
  std::vector<Outcome> finished;
  std::function<void()> onEvent;
};

}  // namespace

TEST(Session, ConnectsWithTheConverterSetUpAndTheProgramValues) {
  Rig rig;
  Journal journal;
  rig.session.AddObserver(&journal);
  rig.session.Values().CommTimeout = 4;
  rig.session.Values().CommRetry = 2;
  rig.session.Values().CommSettings = "38400,n,8,1";
  rig.session.Values().CalibrationLimitSeconds = 7;
  ASSERT_TRUE(rig.connect().ok());
  EXPECT_EQ(rig.session.Connection(), ConnectionState::Connected);
  // Connect raises RTS and DTR and applies the handshaking and the port settings; the timeout,
  // retry and calibration limit go to the engine.
  EXPECT_TRUE(rig.port.rts());
  EXPECT_TRUE(rig.port.dtr());
  EXPECT_EQ(rig.port.handshaking(), 2);
  EXPECT_EQ(rig.port.settings(), "38400,n,8,1");
  EXPECT_EQ(rig.session.Engine().Timeout(), 4);
  EXPECT_EQ(rig.session.Engine().Retry(), 2);
  EXPECT_EQ(rig.session.Engine().CalibrationLimit(), 7);
  EXPECT_EQ(rig.session.Engine().logFolder(), rig.folder.str());
  // Connect passes through exactly these two connection states, in this order, with no others
  // between.
  const std::vector<std::string> states = {"connection 1", "connection 2"};
  std::vector<std::string> seen;
  for (const auto& e : journal.events)
    if (e.rfind("connection", 0) == 0) seen.push_back(e);
  EXPECT_EQ(seen, states);

  // Dropped lines make the state Lost, not Closed; only Close reaches Closed.
  rig.dropLines();
  EXPECT_EQ(rig.session.Connection(), ConnectionState::Lost);
  rig.session.Close();
  EXPECT_EQ(rig.session.Connection(), ConnectionState::Closed);
}

TEST(Session, ConnectionFailures) {
  {
    Rig rig;
    // The factory fails, and its error text becomes the result text.
    rig.ports.available = false;
    const Result r = rig.connect();
    EXPECT_EQ(r.outcome, Outcome::PortFailed);
    EXPECT_EQ(r.text, "no such port");
  }
  {
    Rig rig;
    // The handle is made but the port will not open, so the result text is the handle's
    // OpenProblem.
    rig.port.openable = false;
    const Result r = rig.connect();
    EXPECT_EQ(r.outcome, Outcome::PortFailed);
    EXPECT_EQ(r.text, "the port would not open");
    EXPECT_EQ(rig.session.Connection(), ConnectionState::Closed);
  }
  {
    Rig rig;
    Journal journal;
    rig.session.AddObserver(&journal);
    // With a silent monitor, Connect's polling gives up with NoAnswer and leaves the connection
    // Lost rather than Closed.
    rig.monitor.faults().silent = true;
    const Result r = rig.connect();
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    EXPECT_EQ(r.text, kv::LoadText(5405));
    // Polling that gave up is a line of the log, not a message box.
    EXPECT_TRUE(journal.has("log " + kv::LoadText(5405)));
    EXPECT_FALSE(journal.has("notice"));
    EXPECT_EQ(rig.session.Connection(), ConnectionState::Lost);
    // Polling gave up within the limit the retries allow.
    EXPECT_LT(rig.nowMs, 1300 * (rig.session.Values().CommRetry + 2) + 1000 * rig.session.Values().CommTimeout);
  }
  {
    // Lines that never come on: the wait has its limit all the same.
    Rig rig;
    // Modem lines are off from the start while the monitor itself is left answering.
    rig.port.modem = 0;
    const Result r = rig.connect();
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    // With CommRetry 2 and CommTimeout 4 the limit is 1300 * 4 + 1000 * 4 = 9200 ms; lines that
    // never come on must use all of it and end within one 100 ms step after.
    const int64_t limit = 1300 * (rig.session.Values().CommRetry + 2) + 1000 * rig.session.Values().CommTimeout;
    EXPECT_GE(rig.nowMs, limit);
    EXPECT_LE(rig.nowMs, limit + 100);
  }
}

TEST(Session, AFullReadCountsEveryCommandAndTheHistoryInOrder) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  Journal journal;
  rig.session.AddObserver(&journal);
  // The journal is added after Connect, so it holds only the read's events.
  const Result r = rig.session.Read();
  ASSERT_TRUE(r.ok()) << r.text;
  ASSERT_GE(journal.busy.size(), 3u);
  EXPECT_TRUE(journal.busy.front().busy);
  EXPECT_EQ(journal.busy.front().command, "read");
  // Every busy update of the read carries the same total, the count the test expects for a full
  // read of the virtual monitor.
  EXPECT_EQ(journal.busy.front().total, 292);
  int last = -1;
  // Stops before the last entry, the closing not-busy state; each earlier one must be busy, with
  // done never falling and never above total.
  for (std::size_t i = 0; i + 1 < journal.busy.size(); ++i) {
    const BusyState& b = journal.busy[i];
    EXPECT_TRUE(b.busy) << i;
    EXPECT_EQ(b.total, 292) << i;
    EXPECT_GE(b.done, last) << i;
    EXPECT_LE(b.done, b.total) << i;
    last = b.done;
  }
  // The last busy update reports all commands done before the final not-busy event.
  EXPECT_EQ(last, 292);
  EXPECT_FALSE(journal.busy.back().busy);
  EXPECT_FALSE(rig.session.Busy().busy);
  EXPECT_EQ(journal.finished, std::vector<Outcome>{Outcome::Done});
  // The record now holds the serial number of the monitor's working settings.
  EXPECT_EQ(rig.session.Record().SerialNo(), rig.monitor.model().working.SerialNo);
}

// The history comes after the settings: when only it goes unanswered the
// read still gives settings that may be written, and says what is missing.
TEST(Session, AReadWhoseHistoryGoesUnansweredSaysTheLastCalibrationIsNotKnown) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  // Requests from the history key SO,R on go unanswered, while the settings requests before it are
  // answered.
  rig.monitor.faults().silentFrom = "SO,R";
  Journal journal;
  rig.session.AddObserver(&journal);
  const Result r = rig.session.Read();
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_TRUE(journal.has("log " + kv::LoadText(5780))) << kv::LoadText(5780);
  EXPECT_EQ(rig.session.Record().SerialNo(), rig.monitor.model().working.SerialNo);
  // The record's first calibration entry holds -101 for both date and value, which the test
  // expects when the history was not read.
  EXPECT_EQ(rig.session.Record().CalibDate(0), kv::KvDate(-101));
  EXPECT_EQ(rig.session.Record().CalibAfter(0), -101.0f);
}

TEST(Session, AWriteCountsItsGroups) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  // Both the user ID and its change flag are set before UpdateID.
  rig.session.Record().setUserID("NEW OWNER");
  rig.session.Record().setChange_UserID(true);
  Journal journal;
  rig.session.AddObserver(&journal);
  // Cleared so that requests() counts only UpdateID's frames.
  rig.monitor.clearRequests();
  ASSERT_TRUE(rig.session.UpdateID().ok());
  ASSERT_GE(journal.busy.size(), 2u);
  // The entry before the last, because the last busy event is the closing not-busy one.
  const BusyState& end = journal.busy[journal.busy.size() - 2];
  EXPECT_EQ(end.done, 3);  // the identity, the store and its read-back
  EXPECT_EQ(end.total, 3);
  EXPECT_EQ(rig.monitor.requests().size(), 3u);
  EXPECT_EQ(rig.monitor.model().stored.UserID, "NEW OWNER");
}

TEST(Session, CancelInTheMiddleOfAReadKeepsTheRecordAndTheNextReadWorks) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  rig.session.Record().setUserID("EDITED");
  // A copy of the record that includes the unsaved edit, for comparison after the cancel.
  const kv::clsInstrument before = rig.session.Record();
  // The monitor changes, so a read that ran to the end would show in the record.
  rig.monitor.model().working.UserID = "CHANGED";
  Journal journal;
  journal.onEvent = [&] {
    // Cancels from inside an observer once the read has done 100 commands; the record must then
    // equal the copy, unsaved edit included.
    if (rig.session.Busy().done == 100) rig.session.Cancel();
  };
  rig.session.AddObserver(&journal);
  const Result r = rig.session.Read();
  EXPECT_EQ(r.outcome, Outcome::Cancelled);
  EXPECT_TRUE(rig.session.Record() == before);
  EXPECT_FALSE(rig.session.Busy().busy);

  // Without the hook, the next read is not cancelled again at 100.
  journal.onEvent = nullptr;
  EXPECT_TRUE(rig.session.Read().ok());
  // The new read takes the monitor's changed ID, so the cancel left nothing behind.
  EXPECT_EQ(rig.session.Record().UserID(), "CHANGED");
}

TEST(Session, ACancelBetweenCommandsStopsTheNextOne) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  // A cancel made with nothing running is kept for the next command: that Read ends Cancelled
  // before sending a frame, and the Read after it works.
  rig.session.Cancel();
  rig.monitor.clearRequests();
  EXPECT_EQ(rig.session.Read().outcome, Outcome::Cancelled);
  EXPECT_TRUE(rig.monitor.requests().empty());
  EXPECT_TRUE(rig.session.Read().ok());
}

TEST(Session, ClosingDuringAReadCancelsItAndNothingMoreGoesOut) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  Journal journal;
  std::size_t writesAtClose = 0;
  journal.onEvent = [&] {
    // Closes once, at 20 done, and records how many writes had gone out; the guard keeps later
    // events from closing again or overwriting the count.
    if (rig.session.Busy().done == 20 && writesAtClose == 0) {
      rig.session.Close();
      writesAtClose = rig.port.written.size();
    }
  };
  rig.session.AddObserver(&journal);
  EXPECT_EQ(rig.session.Read().outcome, Outcome::Cancelled);
  // Nothing more was written after Close, although the read was only partly done.
  EXPECT_EQ(rig.port.written.size(), writesAtClose);
  EXPECT_EQ(rig.session.Connection(), ConnectionState::Closed);
  // Without a port nothing starts.
  const Result r = rig.session.Read();
  // With the port closed, Read fails as LinkLost and writes nothing.
  EXPECT_EQ(r.outcome, Outcome::LinkLost);
  EXPECT_EQ(rig.port.written.size(), writesAtClose);
  // Opened again, it works.
  ASSERT_TRUE(rig.connect().ok());
  EXPECT_TRUE(rig.session.Read().ok());
}

// Both observers must get the same events in the same order, and the zero's NoAnswer adds a
// failure to the events they see.
TEST(Session, TwoObserversSeeEveryEvent) {
  Rig rig;
  Journal a, b;
  rig.session.AddObserver(&a);
  rig.session.AddObserver(&b);
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  ASSERT_TRUE(rig.session.StartReadings().ok());
  ASSERT_TRUE(rig.session.WaitForReading().ok());
  rig.session.StopReadings();
  rig.monitor.faults().silent = true;
  EXPECT_EQ(rig.session.Zero().outcome, Outcome::NoAnswer);
  for (const char* kind : {"connection", "busy", "log", "reading", "serial", "finished"})
    EXPECT_TRUE(a.has(kind)) << kind;
  EXPECT_EQ(a.events, b.events);
}

TEST(Session, ObserversRemovedOrAddedDuringAnEvent) {
  Rig rig;
  Journal first, second, late;
  bool changed = false;
  // On its first event `first` removes `second` and itself and adds `late`; `changed` makes this
  // happen only once.
  first.onEvent = [&] {
    if (changed) return;
    changed = true;
    rig.session.RemoveObserver(&second);
    rig.session.RemoveObserver(&first);
    rig.session.AddObserver(&late);
  };
  rig.session.AddObserver(&first);
  rig.session.AddObserver(&second);
  ASSERT_TRUE(rig.connect().ok());
  // The first event went to `first` only; `second` was removed before its
  // turn, `late` hears from the next event on.
  EXPECT_EQ(first.events.size(), 1u);
  EXPECT_TRUE(second.events.empty());
  EXPECT_TRUE(late.has("connection 2"));
}

namespace {

// One failure scenario: `run` makes the fault on a connected rig and returns the command's result,
// which must equal `expected`.
struct FailureCase {
  const char* name;
  std::function<Result(Rig&)> run;
  Outcome expected;
};

// Reads first so the record is filled for commands that need one; a failed read is reported but
// does not stop the case.
kv::clsInstrument& ReadFirst(Rig& rig) {
  EXPECT_TRUE(rig.session.Read().ok());
  return rig.session.Record();
}

// Each entry runs in a fresh rig, so a fault set by one case never carries over to the next.
const FailureCase kFailures[] = {
    {"silent monitor",
     [](Rig& r) {
       r.monitor.faults().silent = true;
       return r.session.Read();
     },
     Outcome::NoAnswer},
    {"write answered with NAK",
     [](Rig& r) {
       ReadFirst(r);
       // Only the AP,W frame gets a NAK; the read before it had already gone through.
       r.nak("AP,W");
       return r.session.Update();
     },
     Outcome::MonitorRefused},
    {"link dropped during a read",
     [](Rig& r) {
       r.monitor.faults().silent = true;
       r.afterStep = [&r] {
         // Steps are 100 ms, so this drops the lines every 20 steps, 2000 ms apart, while the
         // silent monitor keeps the read waiting.
         if (r.nowMs % 2000 == 0) r.dropLines();
       };
       return r.session.Read();
     },
     Outcome::LinkLost},
    {"read while the link is down",
     [](Rig& r) {
       r.dropLines();
       return r.session.Read();
     },
     Outcome::LinkLost},
    {"cancelled",
     [](Rig& r) {
       r.afterStep = [&r] {
         // Cancels from the step hook once 10 commands are done, between steps rather than from an
         // observer.
         if (r.session.Busy().done == 10) r.session.Cancel();
       };
       return r.session.Read();
     },
     Outcome::Cancelled},
    {"declined confirmation",
     [](Rig& r) {
       ReadFirst(r);
       // The confirmation callback answers no, so Update stops before writing.
       r.session.SetConfirm([](const std::string&, const std::string&) { return false; });
       return r.session.Update();
     },
     Outcome::Declined},
    {"refused before writing: alarm points out of order",
     [](Rig& r) {
       kv::clsInstrument& rec = ReadFirst(r);
       // The warning point is set 1.0 above gas 0's alarm point, which Update refuses before
       // sending.
       rec.setWarning(0, rec.Alarm(0) + 1.0f);
       return r.session.Update();
     },
     Outcome::Refused},
    {"bad command-sequence file",
     [](Rig& r) {
       const std::filesystem::path path = r.folder.path() / "bad.seq";
       // A row whose value field is not a number, so loading the file must fail.
       std::ofstream(path) << "AP,W,not a number,\r\n";
       kv::app::SequenceFile file;
       return r.session.LoadSequence(path.string(), file);
     },
     Outcome::FileError},
    {"command-sequence file stored into a missing folder",
     [](Rig& r) {
       ReadFirst(r);
       // The target folder does not exist, so the store cannot create the file.
       return r.session.StoreSequence("/nonexistent-folder/x.seq");
     },
     Outcome::FileError},
    {"zero calibration without a result in time",
     [](Rig& r) {
       // The monitor stays busy for far more polls than a 5-second limit allows.
       r.monitor.model().zeroBusyPolls = 100000;
       r.session.Engine().setCalibrationLimit(5);
       return r.session.Zero();
     },
     Outcome::NoAnswer},
    {"zero calibration the monitor reports as failed",
     [](Rig& r) {
       // With '1' as its zero result, the monitor reports the zero as failed.
       r.monitor.model().zeroResult = '1';
       return r.session.Zero();
     },
     Outcome::CalibrationFailed},
};

}  // namespace

TEST(Session, EachFailureKindIsItsOwnResult) {
  for (const FailureCase& c : kFailures) {
    Rig rig;
    ASSERT_TRUE(rig.connect().ok()) << c.name;
    Journal journal;
    rig.session.AddObserver(&journal);
    const Result r = c.run(rig);
    EXPECT_EQ(r.outcome, c.expected) << c.name << ": " << kv::app::OutcomeName(r.outcome) << " " << r.text;
    // Refusals and file errors must give their reason in the result text.
    if (r.outcome == Outcome::Refused || r.outcome == Outcome::FileError) {
      EXPECT_FALSE(r.text.empty()) << c.name;
    }
    // Whatever the failure, the busy state is cleared afterwards.
    EXPECT_FALSE(rig.session.Busy().busy) << c.name;
  }
}

TEST(Session, ACommandStartedFromAnEventIsRefusedAndTheRunningOneFinishes) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  Journal journal;
  std::vector<Result> nested;
  journal.onEvent = [&] {
    // At 50 done, an observer tries PowerOff once; `nested` both limits it to one try and keeps
    // its result.
    if (rig.session.Busy().done == 50 && nested.empty()) nested.push_back(rig.session.PowerOff());
  };
  rig.session.AddObserver(&journal);
  EXPECT_TRUE(rig.session.Read().ok());
  ASSERT_EQ(nested.size(), 1u);
  // The nested command is refused with a reason, and the read it interrupted still succeeds.
  EXPECT_EQ(nested[0].outcome, Outcome::Refused);
  EXPECT_FALSE(nested[0].text.empty());
  // Nothing of the power-off happened.
  EXPECT_FALSE(rig.monitor.poweredOff(rig.nowMs));
  EXPECT_TRUE(rig.session.Record().CommFlags());
}

TEST(Session, SpanChecksTheConcentrationBeforeSending) {
  struct Case {
    float conc;
    Outcome expected;
  };
  // The virtual monitor's gas: H2S, full scale 100.0 ppm, one decimal.
  const Case cases[] = {
      {25.0f, Outcome::Done},      {0.0f, Outcome::Refused},   {-1.0f, Outcome::Refused},
      {100.5f, Outcome::Refused},  {25.05f, Outcome::Refused},
  };
  // 25.05 has two decimals where the gas allows one, 100.5 exceeds full scale, and zero or a
  // negative value is refused; only 25.0 is sent.
  for (const Case& c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.connect().ok());
    // ReadGas comes first, since the checks use the gas record's range and decimals.
    ASSERT_TRUE(rig.session.ReadGas().ok());
    rig.monitor.clearRequests();
    const Result r = rig.session.Span(c.conc);
    EXPECT_EQ(r.outcome, c.expected) << c.conc << " " << r.text;
    if (c.expected == Outcome::Done) {
      // The span flag holds 1 and then the concentration with the gas's one decimal.
      EXPECT_EQ(rig.session.SpanFlag(), "1,25.0");
      // The span, then the monitor's history of it.
      EXPECT_EQ(rig.monitor.requests(), (std::vector<std::string>{"S2,W,1,25.0", "SO,R,"}));
    } else {
      // A refused span sends no frame at all.
      EXPECT_TRUE(rig.monitor.requests().empty()) << c.conc;
    }
  }
}

TEST(Session, ASpanThatWentWrongStillReadsTheMonitorsHistory) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> fault;
  };
  const Case cases[] = {
      {"the monitor failed it", [](Rig& rig) { rig.monitor.model().spanResult = '2'; }},
      {"the monitor answered NAK", [](Rig& rig) { rig.nak("S2,W"); }},
  };
  for (const Case& c : cases) {
    Rig rig;
    // The history the span's read-back finds: 7.5 as the before value and 9.0 as the after value.
    rig.monitor.model().history = {kv::sim::kSampleClockMs, 7.5, 9.0};
    ASSERT_TRUE(rig.connect().ok());
    ASSERT_TRUE(rig.session.ReadGas().ok());
    // The record must not already hold 7.5, or the later check would prove nothing.
    ASSERT_NE(rig.session.Record().CalibBefore(0), 7.5f);
    c.fault(rig);
    rig.monitor.clearRequests();
    EXPECT_FALSE(rig.session.Span(25.0f).ok()) << c.what;
    ASSERT_FALSE(rig.monitor.requests().empty()) << c.what;
    // Even when the span fails, the last request is the history read SO,R.
    EXPECT_EQ(rig.monitor.requests().back(), "SO,R,") << c.what;
    EXPECT_EQ(rig.session.Record().CalibBefore(0), 7.5f) << c.what;
    EXPECT_EQ(rig.session.Record().CalibAfter(0), 9.0f) << c.what;
  }
}

TEST(Session, SpanOfASwitchedOffGasIsRefused) {
  Rig rig;
  // The gas is switched off in the monitor; ReadGas still succeeds, but Span refuses.
  rig.monitor.model().working.gas.GasEnabled = false;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.ReadGas().ok());
  const Result r = rig.session.Span(25.0f);
  EXPECT_EQ(r.outcome, Outcome::Refused);
  EXPECT_EQ(r.text, kv::LoadText(5365));
}

TEST(Session, LiveReadingsArriveAndStopWhenTheMonitorFallsSilent) {
  Rig rig;
  // Readings centre on 12.0, and the 0.21 tolerance below allows a small spread around it.
  rig.monitor.model().readingBase = 12.0;
  ASSERT_TRUE(rig.connect().ok());
  Journal journal;
  rig.session.AddObserver(&journal);
  ASSERT_TRUE(rig.session.StartReadings().ok());
  EXPECT_TRUE(rig.session.ReadingsOn());
  ASSERT_TRUE(rig.session.WaitForReading().ok());
  ASSERT_TRUE(rig.session.LatestReading().has_value());
  EXPECT_NEAR(*rig.session.LatestReading(), 12.0f, 0.21f);
  EXPECT_TRUE(journal.has("reading "));
  rig.monitor.faults().silent = true;
  // With the monitor silent, the wait ends with NoAnswer and readings are switched off.
  const Result r = rig.session.WaitForReading();
  EXPECT_EQ(r.outcome, Outcome::NoAnswer);
  EXPECT_FALSE(rig.session.ReadingsOn());
}

// The reading tick asks once a second; a missing reading ends the wait one
// time-out budget after that, and a late one that still comes is no failure.
TEST(Session, AMissingReadingEndsTheWaitWithinTheTimeOutBudget) {
  struct Case {
    int timeout, retry;
  };
  for (const Case c : {Case{1, 0}, Case{1, 2}, Case{3, 1}}) {
    SCOPED_TRACE("timeout " + std::to_string(c.timeout) + " retry " + std::to_string(c.retry));
    Rig rig;
    // Set before Connect, so the engine starts with these values.
    rig.session.Values().CommTimeout = static_cast<int16_t>(c.timeout);
    rig.session.Values().CommRetry = static_cast<int16_t>(c.retry);
    ASSERT_TRUE(rig.connect().ok());
    ASSERT_TRUE(rig.session.StartReadings().ok());
    // Each answer arrives 700 ms late, and five waits must still succeed.
    rig.monitor.faults().lateMs = 700;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(rig.session.WaitForReading().ok()) << i;
    rig.monitor.faults().silent = true;
    const int64_t from = rig.nowMs;
    const Result r = rig.session.WaitForReading();
    // One second for the reading tick plus one timeout per try: timeout 3 with retry 1 gives 1 + 3
    // * 2 = 7 s, so the wait may last at most 7100 ms.
    const int limitS = 1 + c.timeout * (c.retry + 1);
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    // The result text takes the limit in seconds as its argument.
    EXPECT_EQ(r.text, kv::LoadText(5760, {std::to_string(limitS)}));
    EXPECT_LE(rig.nowMs - from, 1000 * limitS + 100);
    EXPECT_FALSE(rig.session.ReadingsOn());
  }
}

// Whatever takes the link away ends the wait at the next step and says which.
TEST(Session, ALostLinkEndsTheWaitForAReadingAtOnce) {
  struct Case {
    const char* what;
    bool portGoes;
    int text;
  };
  for (const Case c : {Case{"lines drop", false, 5762}, Case{"port gone", true, 5761}}) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.session.Values().CommTimeout = 3;
    rig.session.Values().CommRetry = 3;
    ASSERT_TRUE(rig.connect().ok());
    ASSERT_TRUE(rig.session.StartReadings().ok());
    ASSERT_TRUE(rig.session.WaitForReading().ok());
    // The link is taken 500 ms into the second wait.
    const int64_t loseAt = rig.nowMs + 500;
    int64_t lostAt = -1;
    rig.afterStep = [&] {
      // Acts only once; a set lostAt marks that it has already acted.
      if (lostAt >= 0 || rig.nowMs < loseAt) return;
      lostAt = rig.nowMs;
      rig.port.modem = 0;
      rig.port.raise(kv::comm::kCtsChange);
      // In the second case the port also closes, and the result text then differs from the one for
      // dropped lines.
      if (c.portGoes) rig.port.setOpen(false);
    };
    const Result r = rig.session.WaitForReading();
    EXPECT_EQ(r.outcome, Outcome::LinkLost);
    EXPECT_EQ(r.text, kv::LoadText(c.text));
    // The wait must end within one 100 ms step of the loss.
    EXPECT_LE(rig.nowMs - lostAt, 100);
    EXPECT_EQ(rig.session.Connection(), ConnectionState::Lost);
    EXPECT_FALSE(rig.session.ReadingsOn());
    // No reading request goes out into the polls of the link coming back.
    rig.afterStep = nullptr;
    const std::size_t sent = rig.port.written.size();
    // Thirty more steps, 3000 ms, during which no DN,R request may go out while the link is down.
    for (int i = 0; i < 30; ++i) rig.step();
    EXPECT_TRUE(std::none_of(rig.port.written.begin() + static_cast<std::ptrdiff_t>(sent), rig.port.written.end(),
                             [](const std::string& w) { return kv::FrameKey(w) == "DN,R"; }));
  }
}

TEST(Session, AStoredSequenceFileLoadsBackWithoutChanges) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  const std::filesystem::path path = rig.folder.path() / "roundtrip.seq";
  ASSERT_TRUE(rig.session.StoreSequence(path.string()).ok());
  kv::app::SequenceFile file;
  ASSERT_TRUE(rig.session.LoadSequence(path.string(), file).ok());
  // ApplySequence returns empty for the reloaded file, which the test takes to mean no value
  // changed.
  EXPECT_TRUE(rig.session.ApplySequence(file).empty());
}

TEST(Session, ReadAndLogReportsAnUnwritableLogWithTheResult) {
  Rig rig;
  std::filesystem::create_directories(rig.folder.path() / "KV7300_Setting.csv");  // a folder where the log goes
  ASSERT_TRUE(rig.connect().ok());
  // Read(true) also writes the log; a log that cannot be written does not fail the read but fills
  // logProblem.
  const Result r = rig.session.Read(true);
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.logProblem.empty());
  // A suffix with a slash makes Read(true) refused with a fixed text.
  rig.session.Values().FactoryRecordSuffix = "a/b";
  const Result refused = rig.session.Read(true);
  EXPECT_EQ(refused.outcome, Outcome::Refused);
  EXPECT_EQ(refused.text, kv::LoadText(5382));
}

TEST(Session, ReadingTheGasForACalibrationKeepsTheRecordsEditsThatAreNotWritten) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  kv::clsInstrument& record = rig.session.Record();
  // Edits that were not written: the auto-calibration value and the gas point, each with its
  // change flag.
  record.setAutoCalib(0, 40.0f);
  record.setGasPoint(0, 2);
  ASSERT_TRUE(rig.session.ReadGas().ok());
  EXPECT_EQ(record.AutoCalib(0), 40.0f);
  EXPECT_TRUE(record.Change_AutoCal(0));
  EXPECT_EQ(record.GasPoint(0), 2);
  EXPECT_TRUE(record.Change_GasPoint(0));
  // The monitor's values are where the calibration takes them from.
  EXPECT_EQ(rig.session.GasRecord().AutoCalib(0), 25.0f);
  // ReadGas keeps its own record with the monitor's values, apart from the main record.
  EXPECT_EQ(rig.session.GasDecimals(), 1);
  EXPECT_EQ(rig.session.GasRecord().GasName(0), "H2S");
}

TEST(Session, ThePumpIsSwitchedOnAndOff) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  rig.monitor.clearRequests();
  // Each SetPump sends one BP,W frame with 0 or 1, in call order.
  ASSERT_TRUE(rig.session.SetPump(false).ok());
  EXPECT_FALSE(rig.monitor.model().pumpOn);
  ASSERT_TRUE(rig.session.SetPump(true).ok());
  EXPECT_TRUE(rig.monitor.model().pumpOn);
  EXPECT_EQ(rig.monitor.requests(), (std::vector<std::string>{"BP,W,0", "BP,W,1"}));
  rig.monitor.faults().silent = true;
  // With the monitor silent, the pump command fails as NoAnswer.
  const Result r = rig.session.SetPump(false);
  EXPECT_EQ(r.outcome, Outcome::NoAnswer);
  EXPECT_EQ(r.text, kv::LoadText(5599));
}

TEST(Session, AFailedZeroLogsItsFailureOnce) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> fault;
  };
  const Case cases[] = {
      {"start unanswered", [](Rig& rig) { rig.monitor.faults().silent = true; }},
      {"polls unanswered", [](Rig& rig) { rig.monitor.faults().silentFrom = "SZ,C"; }},
      {"busy past the limit",
       [](Rig& rig) {
         // The monitor stays busy far past the 3-second limit.
         rig.monitor.model().zeroBusyPolls = 1000000;
         rig.session.Engine().setCalibrationLimit(3);
       }},
  };
  for (const Case& c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.connect().ok());
    Journal journal;
    rig.session.AddObserver(&journal);
    c.fault(rig);
    const Result r = rig.session.Zero();
    EXPECT_FALSE(r.ok()) << c.what;
    // Puts '~' in as the argument and keeps only what comes before it, the message's fixed start,
    // so any argument matches.
    const std::string failed = kv::LoadText(5516, {"~"}).substr(0, kv::LoadText(5516, {"~"}).find('~'));
    // Counts serial-log lines that hold that start; each fault must log it exactly once.
    const auto logged = std::count_if(journal.events.begin(), journal.events.end(), [&](const std::string& e) {
      return e.rfind("serial ", 0) == 0 && e.find(failed) != std::string::npos;
    });
    EXPECT_EQ(logged, 1) << c.what;
  }
}

TEST(Session, AFailedCalibrationSaysWhyItFailed) {
  // The expected texts are loaded in English, since the language is set before the cases build
  // them.
  kv::SetLanguage(kv::Language::English);
  struct Case {
    const char* what;
    std::function<void(Rig&)> fault;
    Outcome outcome;
    std::string text;
  };
  const Case cases[] = {
      {"busy past the limit",
       [](Rig& rig) {
         rig.monitor.model().zeroBusyPolls = 1000000;
         rig.session.Engine().setCalibrationLimit(3);
       },
       Outcome::NoAnswer, kv::LoadText(5740, {"3"})},
      {"polls unanswered", [](Rig& rig) { rig.monitor.faults().silentFrom = "SZ,C"; }, Outcome::NoAnswer,
       kv::LoadText(5741)},
      {"link lost",
       [](Rig& rig) {
         rig.monitor.faults().silentFrom = "SZ,C";
         // The lines drop every 2000 ms while the zero's polls go unanswered, so the lost link
         // ends the wait.
         rig.afterStep = [&rig] {
           if (rig.nowMs % 2000 == 0) rig.dropLines();
         };
       },
       Outcome::LinkLost, kv::LoadText(5742)},
  };
  for (const Case& c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.connect().ok()) << c.what;
    c.fault(rig);
    const Result r = rig.session.Zero();
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_EQ(r.text, c.text) << c.what;
  }
}

TEST(Session, EachCalibrationRunAppendsOneLineToTheCalibrationRecord) {
  kv::SetLanguage(kv::Language::English);
  struct Case {
    const char* what;
    std::function<void(Rig&)> setUp;
    std::function<Result(Session&)> run;
    std::string line;  // after the date; "" for none
  };
  // "Not confirmed" marks a cancel made after the command went out, "Cancelled" one made before
  // it; a span refused before sending writes no line, which the empty text marks.
  const Case cases[] = {
      {"zero", [](Rig&) {}, [](Session& s) { return s.Zero(); }, "Zero,KV7300-00012345,H2S,0.0,3.0,0.0,OK"},
      {"span", [](Rig&) {}, [](Session& s) { return s.Span(30.0f); }, "Span,KV7300-00012345,H2S,30.0,3.0,30.0,OK"},
      {"zero the monitor failed", [](Rig& rig) { rig.monitor.model().zeroResult = '1'; },
       [](Session& s) { return s.Zero(); }, "Zero,KV7300-00012345,H2S,0.0,-----,-----,Failed (monitor result 1)"},
      {"span the monitor failed", [](Rig& rig) { rig.monitor.model().spanResult = '2'; },
       [](Session& s) { return s.Span(30.0f); }, "Span,KV7300-00012345,H2S,30.0,-----,-----,Failed (monitor result 2)"},
      {"zero without an answer", [](Rig& rig) { rig.monitor.faults().silent = true; },
       [](Session& s) { return s.Zero(); }, "Zero,KV7300-00012345,H2S,0.0,-----,-----,No answer"},
      {"span cancelled",
       [](Rig& rig) {
         // Answers arrive 1000 ms late, so the step hook sees the span request sent before its
         // answer comes and cancels then.
         rig.monitor.faults().lateMs = 1000;
         rig.afterStep = [&rig] {
           const auto& sent = rig.monitor.requests();
           if (!sent.empty() && sent.back().rfind("S2,W", 0) == 0) rig.session.Cancel();
         };
       },
       [](Session& s) { return s.Span(30.0f); }, "Span,KV7300-00012345,H2S,30.0,-----,-----,Not confirmed"},
      {"zero stopped waiting",
       [](Rig& rig) {
         rig.monitor.model().zeroBusyPolls = 1000000;
         rig.afterStep = [&rig] {
           const auto& sent = rig.monitor.requests();
           // Cancels once the last request is the zero's check, after the zero itself went out.
           if (!sent.empty() && sent.back() == "SZ,C,") rig.session.Cancel();
         };
       },
       [](Session& s) { return s.Zero(); }, "Zero,KV7300-00012345,H2S,0.0,-----,-----,Not confirmed"},
      {"zero cancelled before it went out", [](Rig& rig) { rig.session.Cancel(); },
       [](Session& s) { return s.Zero(); }, "Zero,KV7300-00012345,H2S,0.0,-----,-----,Cancelled"},
      {"span refused before sending", [](Rig&) {}, [](Session& s) { return s.Span(0.0f); }, ""},
  };
  for (const Case& c : cases) {
    Rig rig;
    // A steady reading of 3.0 with no noise, so the before value in each line is exactly 3.0.
    rig.monitor.model().readingBase = 3.0;
    rig.monitor.model().readingNoise = 0.0;
    ASSERT_TRUE(rig.connect().ok());
    ASSERT_TRUE(rig.session.Read().ok());
    ASSERT_TRUE(rig.session.ReadGas().ok());
    c.setUp(rig);
    const Result r = c.run(rig.session);
    EXPECT_TRUE(r.logProblem.empty()) << c.what << r.logProblem;
    const std::string text = kvtest::ReadFile(kv::CalibrationLogPath(rig.folder.path()));
    if (c.line.empty()) {
      EXPECT_EQ(text, "") << c.what;
      continue;
    }
    // The first line is dropped; the line after it is the one this run appended.
    const auto first = text.find("\r\n");
    ASSERT_NE(first, std::string::npos) << c.what;
    const std::string line = text.substr(first + 2);
    // "2026/03/05 10:00:..,": the fake clock's day.
    EXPECT_EQ(line.rfind("2026/03/05 ", 0), 0u) << c.what << line;
    // Skips the 19-character date and time and the comma after it, then compares the rest, line
    // ending included.
    EXPECT_EQ(line.substr(20), c.line + "\r\n") << c.what;
    if (r.ok()) {
      // The main record has the monitor's history of the run.
      EXPECT_EQ(rig.session.Record().CalibBefore(0), 3.0f) << c.what;
    }
  }
}

// A calibration's command cannot be taken back: a cancel once it is out only
// stops the waiting, and the busy state says which of the two a cancel is.
TEST(Session, ACancelAfterTheCalibrationWentOutIsNotConfirmed) {
  kv::SetLanguage(kv::Language::English);
  for (const bool span : {false, true}) {
    Rig rig;
    ASSERT_TRUE(rig.connect().ok());
    ASSERT_TRUE(rig.session.ReadGas().ok());
    // The zero stays busy and the span's write is never answered, so both runs wait until
    // cancelled.
    rig.monitor.model().zeroBusyPolls = 1000000;
    rig.onWrite = [](const std::string& bytes) { return kv::FrameKey(bytes) == "S2,W"; };  // never answered
    Journal journal;
    rig.session.AddObserver(&journal);
    bool sentBeforeCancel = false;
    journal.onEvent = [&] {
      const BusyState& b = rig.session.Busy();
      // Cancels on the first event after the calibration command is marked as sent; the flag keeps
      // it to a single cancel.
      if (b.calibrationSent && !sentBeforeCancel) {
        sentBeforeCancel = true;
        rig.session.Cancel();
      }
    };
    const Result r = span ? rig.session.Span(25.0f) : rig.session.Zero();
    EXPECT_TRUE(sentBeforeCancel) << span;
    EXPECT_EQ(r.outcome, Outcome::Cancelled) << span;
    EXPECT_TRUE(rig.session.CalibrationSent()) << span;
    EXPECT_EQ(r.text, kv::LoadText(5909)) << span;
    // The log line takes the span's or the zero's own text as its argument.
    EXPECT_TRUE(journal.has("log " + kv::LoadText(5913, {kv::LoadText(span ? 5219 : 5218)}))) << span;
    EXPECT_FALSE(journal.has("log " + kv::LoadText(5413))) << span;
    // The next command works.
    EXPECT_TRUE(rig.session.SetPump(true).ok()) << span;
  }
}

// Each busy answer to the zero's check counts as a retry of the link; the
// information log says once that the monitor is busy, not once a retry.
TEST(Session, AMonitorBusyCalibratingGetsOneLineNotARetryLineEachTime) {
  kv::SetLanguage(kv::Language::English);
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  // Twelve busy answers come before the zero completes.
  rig.monitor.model().zeroBusyPolls = 12;
  Journal journal;
  rig.session.AddObserver(&journal);
  ASSERT_TRUE(rig.session.Zero().ok());
  // The retry message's fixed start, found the same way as the failure text above.
  const std::string retry = kv::LoadText(5412, {"~"}).substr(0, kv::LoadText(5412, {"~"}).find('~'));
  for (const std::string& e : journal.events) EXPECT_EQ(e.find("log " + retry), std::string::npos) << e;
  EXPECT_EQ(std::count(journal.events.begin(), journal.events.end(), "log " + kv::LoadText(5915)), 1);
  // Retries outside a calibration are still named.
  journal.events.clear();
  // A NAK on the pump command, outside any calibration, still logs its retries.
  rig.nak("BP,W");
  EXPECT_FALSE(rig.session.SetPump(true).ok());
  EXPECT_TRUE(journal.has("log " + retry));
}

TEST(Session, ACalibrationRecordThatCannotBeWrittenIsReportedWithTheResult) {
  Rig rig;
  // A folder at the calibration log's path, so the record cannot be written.
  std::filesystem::create_directories(kv::CalibrationLogPath(rig.folder.path()));
  ASSERT_TRUE(rig.connect().ok());
  Journal journal;
  rig.session.AddObserver(&journal);
  const Result r = rig.session.Zero();
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.logProblem.empty());
  // The log problem also reaches observers as a notice of kind 0 with the same text.
  EXPECT_TRUE(journal.has("notice 0 " + r.logProblem));
}

// Sample values, a file's settings or another monitor's values hold texts
// this monitor never had: a blank one must not blank what it holds.
TEST(Session, UpdateOfValuesNotReadFromThisMonitorKeepsTheMonitorsTexts) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> source;
    bool fromMonitor;
  } cases[] = {
      {"read from it", [](Rig&) {}, true},
      {"imported", [](Rig& r) { r.session.Record().setImportFlag(true); }, false},
      {"a file's settings", [](Rig& r) { r.session.ApplySequence({r.session.Record(), {}}); }, false},
      {"read before the link was lost", [](Rig& r) {
         // The lines drop and come back, then the session waits for the link; after that the
         // record no longer counts as read from this monitor.
         r.dropLines();
         r.port.modem = kv::kModemCts | kv::kModemDsr;
         r.port.raise(kv::comm::kCtsChange);
         ASSERT_TRUE(r.session.WaitForConnection().ok());
       }, false},
  };
  for (const auto& c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.connect().ok());
    ASSERT_TRUE(rig.session.Read().ok());
    c.source(rig);
    EXPECT_EQ(rig.session.RecordFromMonitor(), c.fromMonitor) << c.name;
    // Every case blanks Spec No and changes the alarm.
    rig.session.Record().setSpecNo("");
    rig.session.Record().setAlarm(0, 12.0f);
    rig.monitor.clearRequests();
    ASSERT_TRUE(rig.session.Update().ok()) << c.name;
    const auto& requests = rig.monitor.requests();
    // Only a record read from this monitor sends the blank Spec No; otherwise no BS,W frame goes
    // out.
    const bool specSent = std::any_of(requests.begin(), requests.end(),
                                      [](const std::string& b) { return b.rfind("BS,W,", 0) == 0; });
    // Blanked on a record read from this monitor, it is the user's edit.
    EXPECT_EQ(specSent, c.fromMonitor) << c.name;
    // The stored Spec No is all blanks exactly when it was sent.
    EXPECT_EQ(rig.monitor.model().stored.SpecNo.find_first_not_of(' ') == std::string::npos, c.fromMonitor) << c.name;
    // The alarm goes out in every case.
    EXPECT_EQ(rig.monitor.model().stored.gas.Alarm, 12.0) << c.name;
  }
}

TEST(Session, ACancelOnceTheWriteHasBegunLetsItReachItsStore) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  rig.session.Record().setAlarm(0, 12.0f);
  Journal journal;
  bool sawNotCancellable = false;
  journal.onEvent = [&] {
    const BusyState& b = rig.session.Busy();
    // Cancels at 2 done during the update; the write still goes on to its store.
    if (b.busy && b.command == "update" && b.done == 2) rig.session.Cancel();
    // At least one busy event during the write must report it as not cancellable.
    if (b.busy && !b.cancellable) sawNotCancellable = true;
  };
  rig.session.AddObserver(&journal);
  rig.monitor.clearRequests();
  const Result r = rig.session.Update();
  EXPECT_TRUE(r.ok()) << r.text;
  EXPECT_TRUE(sawNotCancellable);
  ASSERT_FALSE(rig.monitor.requests().empty());
  EXPECT_EQ(rig.monitor.requests().back(), "DW,W,");
  EXPECT_EQ(rig.monitor.model().stored.gas.Alarm, 12.0);
  // The store went through, so no write is left unstored.
  EXPECT_FALSE(rig.session.WriteLeftUnstored());
  // The cancel is spent with its command.
  journal.onEvent = nullptr;
  // Update used up the cancel, so a plain Read succeeds.
  EXPECT_TRUE(rig.session.Read().ok());
}

TEST(Session, ACancelBeforeTheFirstWriteCommandSendsNothing) {
  Rig rig;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  rig.session.Record().setAlarm(0, 12.0f);
  // The confirmation cancels and then agrees, so the cancel is waiting when the first write would
  // go out.
  rig.session.SetConfirm([&](const std::string&, const std::string&) {
    rig.session.Cancel();
    return true;
  });
  rig.monitor.clearRequests();
  EXPECT_EQ(rig.session.Update().outcome, Outcome::Cancelled);
  EXPECT_TRUE(rig.monitor.requests().empty());
  EXPECT_FALSE(rig.session.WriteLeftUnstored());
}

// Half a write leaves the monitor's working settings apart from those it
// keeps: the user is told which went in, whatever stopped it.
TEST(Session, AWriteStoppedPartWayNamesWhatTheMonitorAcknowledged) {
  // In the first case the monitor goes silent from the A2,W frame on, after it has acknowledged
  // the earlier frames; in the second CancelNow stops the write at 2 done, where a plain Cancel
  // would let it finish.
  struct Case {
    const char* name;
    std::function<void(Rig&, Journal&)> stop;
    Outcome outcome;
  } cases[] = {
      {"the monitor falls silent", [](Rig& r, Journal&) { r.monitor.faults().silentFrom = "A2,W"; },
       Outcome::NoAnswer},
      {"stopped at once", [](Rig& r, Journal& j) {
         j.onEvent = [&r] {
           if (r.session.Busy().busy && r.session.Busy().done == 2) r.session.CancelNow();
         };
       }, Outcome::Cancelled},
  };
  for (const auto& c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.connect().ok());
    ASSERT_TRUE(rig.session.Read().ok());
    const double storedAlarm = rig.monitor.model().stored.gas.Alarm;
    rig.session.Record().setAlarm(0, 12.0f);
    Journal journal;
    // `stop` sets onEvent before the observer is added.
    c.stop(rig, journal);
    rig.session.AddObserver(&journal);
    const Result r = rig.session.Update();
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_TRUE(rig.session.WriteLeftUnstored()) << c.name;
    EXPECT_EQ(r.text.rfind(kv::LoadText(5681).substr(0, 30), 0), 0u) << c.name << ": " << r.text;
    // Named by their captions, as the windows name them.
    EXPECT_NE(r.text.find("acknowledged Spec No, "), std::string::npos) << c.name << ": " << r.text;
    // The alarm was not acknowledged, so it is missing from the list.
    EXPECT_EQ(r.text.find(", Alarm,"), std::string::npos) << c.name << ": " << r.text;
    EXPECT_TRUE(journal.has("notice 2 " + kv::LoadText(5681).substr(0, 30))) << c.name;
    // The stored alarm is unchanged; only the working settings took the frames.
    EXPECT_EQ(rig.monitor.model().stored.gas.Alarm, storedAlarm) << c.name;
    // The journal is declared after the rig, so it is destroyed first; removing it here keeps the
    // session from holding its address.
    rig.session.RemoveObserver(&journal);
  }
}

// The update log's rows read back from the file: a Write row holds what the
// monitor holds after the write, not the edits Update leaves for Update ID.
TEST(Session, TheUpdateLogsWriteRowHoldsWhatTheMonitorHolds) {
  Rig rig;
  Journal journal;
  rig.session.AddObserver(&journal);
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  const std::string readUserId = rig.session.Record().UserID();
  ASSERT_NE(kv::Trim(readUserId), "OTHER");
  rig.session.Record().setUserID("OTHER");
  rig.session.Record().setAlarm(0, 12.0f);
  ASSERT_TRUE(rig.session.Update().ok());
  // Still edited, still waiting for Update ID.
  const auto edits = rig.session.Edits().Edits(rig.session.Record());
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].property, "UserID");
  ASSERT_TRUE(rig.session.UpdateID().ok());
  EXPECT_TRUE(rig.session.Edits().Edits(rig.session.Record()).empty());

  std::ifstream file(rig.folder.path() / "KV7300_Setting.csv", std::ios::binary);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(file, line);) {
    // Lines end in CRLF; getline keeps the CR, which is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits at every comma with no quoting, so a line with n commas gives n + 1 fields.
    for (std::size_t comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
      fields.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    fields.push_back(line.substr(start));
    rows.push_back(std::move(fields));
  }
  ASSERT_EQ(rows.size(), 3u);  // the header, Write, WriteID
  // The log names the file each time.
  const std::string named = "log " + kv::LoadText(5892, {(rig.folder.path() / "KV7300_Setting.csv").string()});
  // Two writes give two log lines that name the file.
  EXPECT_EQ(std::count(journal.events.begin(), journal.events.end(), named), 2) << named;
  auto column = [&](int text) {
    // Index of the header cell equal to the text, or rows[0].size() when none matches, which the
    // assert below rejects for the alarm column.
    const auto at = std::find(rows[0].begin(), rows[0].end(), kv::LoadText(text));
    return static_cast<std::size_t>(at - rows[0].begin());
  };
  const std::size_t user = column(5610), alarm = column(5651);
  ASSERT_LT(alarm, rows[0].size());
  EXPECT_EQ(rows[1][0], "Write");
  // The Write row keeps the user ID that was read, not the edit Update left pending.
  EXPECT_EQ(rows[1][user], readUserId);
  EXPECT_EQ(kv::Trim(rows[1][alarm]), "12.0");
  EXPECT_EQ(rows[2][0], "WriteID");
  // The WriteID row has the new ID and still the alarm that was written.
  EXPECT_EQ(kv::Trim(rows[2][user]), "OTHER");
  EXPECT_EQ(kv::Trim(rows[2][alarm]), "12.0");
}
