// The session's command stream: `app::Session` drives a read or a write
// against the virtual monitor on a fake clock, and the input decides how the
// monitor's bytes reach the port.
//
// Byte 0: bit 0 clear runs a read into an empty record, set runs an update of
// a record whose values differ from the monitor's; for an update, bit 1 set
// cancels it once its first command was acknowledged (the cancel waits for the
// store). Each later byte is one
// instruction, taken whenever the monitor has bytes on the way:
//   low 3 bits 0: deliver them all      1: deliver the first 1 + (byte >> 3)
//              2: hold them this step   3: lose them all
//              4: deliver the first 1 + (byte >> 3), lose the rest
//              5: deliver them twice
//              6: first deliver 1 + (byte >> 4) noise bytes taken from the input
//              7: deliver them, then nothing more from the input
// Once the input is used up, every byte arrives at once.
//
// Noise never holds STX or ETX and only comes between frames, so every
// well-formed frame the port sees is one the monitor sent. That makes the
// invariant exact: a read that succeeds leaves the record equal to a clean
// read's, one that fails leaves it as it was; an update leaves the record's
// values as they were, and when it succeeds the monitor then holds them
// (a clean read afterwards gives the same values). Each run ends within the
// steps its retries allow.
//
// Most inputs steer only the first commands of a read's few hundred. Once the
// input is used up and nothing is on the way (no reply due, nothing held,
// nothing half received), a read whose copy equals the clean read's copy at
// the same command would go on exactly as the clean read did: the target
// cancels it there and counts the clean read's remaining steps instead. Every
// resend, duplicate and late reply still plays out before that point. An
// update is cut short the same way once its monitor holds what the clean
// update's monitor held after the same command, and counts as the clean one's
// success. Likewise after an update whose monitor holds an untouched monitor's
// settings, the clean read afterwards is known without running it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/session.h"
#include "files/update_log.h"
#include "fuzz/fuzz_support.h"
#include "link/frame.h"
#include "record/cls_instrument.h"
#include "sim/virtual_monitor.h"
#include "tests/app/rig_ports.h"
#include "tests/link/link_rig.h"

namespace {

// Feeds the monitor's output to the port as the input says.
class Wire {
 public:
  Wire(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void stop() { pos_ = size_; }
  // The input is used up and nothing is held or half delivered.
  bool quiet() const { return pos_ >= size_ && queue_.empty() && !inFrame_; }

  void carry(std::string bytes, kvtest::FakePort& port) {
    queue_ += bytes;
    if (queue_.empty()) return;
    if (pos_ >= size_) return deliver(std::exchange(queue_, {}), port);
    const uint8_t op = data_[pos_++];
    const std::size_t n = 1 + (op >> 3);
    switch (op & 7) {
      case 1:
        deliver(queue_.substr(0, n), port);
        queue_.erase(0, n);
        break;
      case 2:
        break;
      case 3:
        queue_.clear();
        break;
      case 4:
        deliver(queue_.substr(0, n), port);
        queue_.clear();
        break;
      case 5:
        deliver(queue_, port);
        deliver(std::exchange(queue_, {}), port);
        break;
      case 6: {
        std::string noise;
        for (std::size_t i = 0; i < 1u + (op >> 4) && pos_ < size_; ++i) {
          char c = static_cast<char>(data_[pos_++]);
          if (c == kv::STX || c == kv::ETX) c ^= 0x40;
          noise += c;
        }
        if (!inFrame_) deliver(noise, port);
        deliver(std::exchange(queue_, {}), port);
        break;
      }
      case 7:
        stop();
        [[fallthrough]];
      default:
        deliver(std::exchange(queue_, {}), port);
        break;
    }
  }

 private:
  void deliver(const std::string& bytes, kvtest::FakePort& port) {
    if (bytes.empty()) return;
    for (char c : bytes) {
      if (c == kv::STX) inFrame_ = true;
      if (c == kv::ETB || c == kv::EOT) inFrame_ = false;
    }
    port.deliver(bytes);
  }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::string queue_;
  bool inFrame_ = false;  // the port has seen a frame begin and not end
};

struct Rig;

// Where a clean read stands after each of its commands: the copy it fills
// (without the clock) and the steps taken, keyed by the count of commands done.
struct CleanRun {
  kv::clsInstrument record;  // the whole read, without the clock
  std::map<int, kv::clsInstrument> copies;
  // An update's: what the monitor holds (working, stored) after each command.
  std::map<int, std::pair<kv::sim::DeviceSettings, kv::sim::DeviceSettings>> monitors;
  std::map<int, long> steps;
  long totalSteps = 0;
};

// Watches a read's progress: records a clean one, or cancels a faulted one at
// the first command after which it can only go on as the clean one did.
class Progress : public kv::app::SessionObserver {
 public:
  Progress(Rig& rig, CleanRun* record, const CleanRun* compare);
  // The session outlives the input: an invariant that throws must not leave it a dead observer.
  ~Progress() override;
  void BusyChanged(const kv::app::BusyState& busy) override;
  // Steps the clean read took after the point this one was cancelled at; -1: not cancelled.
  long skippedSteps = -1;
  // A user's cancel once the update's first command was acknowledged: held until the store.
  bool cancelAtFirstWrite = false;

 private:
  Rig& rig_;
  CleanRun* record_;
  const CleanRun* compare_;
};

// Copying the monitor's sample tables costs less than building them again.
const kv::sim::VirtualMonitor& FreshMonitor() {
  static const kv::sim::VirtualMonitor monitor;
  return monitor;
}

// A record as a new session holds it.
const kv::clsInstrument& BlankRecord() {
  static const kv::clsInstrument record;
  return record;
}

struct Rig {
  explicit Rig(Wire* wire) : wire(wire), ports(port) {
    values.AppFolder = kvfuzz::ScratchFolder::path().string();
    values.CommTimeout = 1;
    values.CommRetry = 2;
    reset(wire);
  }
  // Back to where a new rig starts: a new session (it keeps more than the
  // link's state from one command to the next), the port replaced, an
  // untouched monitor, the clock at 0 and no update log.
  void reset(Wire* next) {
    if (store) store->Close();
    store.reset();
    store.emplace(ports, [this] { step(); }, [this] { return now(); });
    wire = next;
    monitor = FreshMonitor();
    port = kvtest::FakePort();
    port.onWrite = [this](const std::string& bytes) {
      monitor.receive(bytes, nowMs);
      if (kvfuzz::TraceRuns()) kvfuzz::RunTrace() += std::to_string(nowMs) + " " + bytes + "\n";
    };
    nowMs = 0;
    steps = 0;
    session().Values() = values;
    std::error_code ec;
    std::filesystem::remove(kv::UpdateLogPath(values.AppFolder, values.FactoryRecordSuffix), ec);
  }
  // Nothing is on the way to the host, in the monitor, the wire, the port or the engine.
  bool quiet() {
    return !monitor.hasPendingOutput() && (!wire || wire->quiet()) && port.bytesWaiting() == 0 &&
           session().Engine().ReceiveBuffer().empty();
  }
  kv::KvDate now() const { return kv::KvDate(epoch.serial() + nowMs / 86400000.0); }
  void step() {
    nowMs += 100;
    ++steps;
    std::string out;
    for (std::string piece = monitor.poll(nowMs); !piece.empty(); piece = monitor.poll(nowMs)) out += piece;
    if (wire) {
      wire->carry(std::move(out), port);
    } else if (!out.empty()) {
      port.deliver(out);
    }
    session().Engine().timerTick();
  }
  bool connect() {
    const bool ok = session().Connect({kv::app::PortRequest::Kind::Serial, "fuzz"}).ok();
    // The serial log file would cost a write per line; the update log stays in the scratch folder.
    session().Engine().setLogFolder("");
    return ok;
  }

  Wire* wire;
  kv::sim::VirtualMonitor monitor{FreshMonitor()};
  kvtest::FakePort port;
  kvtest::RigPorts ports;
  kv::KvDate epoch = kv::KvDate::fromPartsOrThrow(2026, 3, 5, 10, 0, 0);
  int64_t nowMs = 0;
  long steps = 0;
  std::optional<kv::app::Session> store;
  kv::app::Session& session() { return *store; }
  kv::ProgramValues values;
};

// Building a session and its records costs more than most inputs' runs: one
// serves every input, reset before each.
Rig& RigFor(Wire* wire) {
  static Rig shared(nullptr);
  static std::unique_ptr<Rig> fresh;
  if (kvfuzz::FreshSession()) {
    fresh.reset();
    fresh = std::make_unique<Rig>(wire);
    return *fresh;
  }
  shared.reset(wire);
  return shared;
}

Progress::Progress(Rig& rig, CleanRun* record, const CleanRun* compare)
    : rig_(rig), record_(record), compare_(compare) {
  rig_.session().AddObserver(this);
}
Progress::~Progress() { rig_.session().RemoveObserver(this); }

// The monitor's clock runs on; what a read makes of it depends on when.
kv::clsInstrument WithoutClock(kv::clsInstrument r) {
  r.setSysDate(kv::KvDate(0));
  r.setSysDateOffset(kv::KvDate(0));
  return r;
}

// Inside a full read (before its last command) Instrument() is the read's copy.
// Inside an update (before its store) the monitor holds what the commands so
// far wrote; the commands still to go were chosen at its start.
void Progress::BusyChanged(const kv::app::BusyState& busy) {
  kv::uclTqif& link = rig_.session().Engine();
  if (busy.command == "update") {
    if (busy.done < 1 || busy.done >= busy.total || link.Status() != kv::uclTqif::kDone) return;
    if (cancelAtFirstWrite) {
      cancelAtFirstWrite = false;
      rig_.session().Cancel();
      return;
    }
    const auto& model = rig_.monitor.model();
    if (record_) {
      record_->monitors.emplace(busy.done, std::make_pair(model.working, model.stored));
      record_->steps.emplace(busy.done, rig_.steps);
      return;
    }
    if (!compare_ || skippedSteps >= 0 || !rig_.quiet()) return;
    const auto held = compare_->monitors.find(busy.done);
    if (held == compare_->monitors.end() || !(model.working == held->second.first) ||
        !(model.stored == held->second.second))
      return;
    skippedSteps = compare_->totalSteps - compare_->steps.at(busy.done);
    rig_.session().CancelNow();
    return;
  }
  if (busy.command != "read" || busy.done < 1 || busy.done >= link.ReadCommandCount()) return;
  if (link.Status() != kv::uclTqif::kDone || link.Instrument() == nullptr) return;
  if (record_) {
    record_->copies.emplace(busy.done, WithoutClock(*link.Instrument()));
    record_->steps.emplace(busy.done, rig_.steps);
    return;
  }
  if (!compare_ || skippedSteps >= 0 || !rig_.quiet()) return;
  const auto copy = compare_->copies.find(busy.done);
  if (copy == compare_->copies.end() || !(WithoutClock(*link.Instrument()) == copy->second)) return;
  skippedSteps = compare_->totalSteps - compare_->steps.at(busy.done);
  rig_.session().Cancel();
}

// A whole read whose history read failed.
kv::clsInstrument WithoutHistory(kv::clsInstrument r) {
  const kv::clsInstrument blank;
  r.setCalibDate(0, blank.CalibDate(0));
  r.setCalibBefore(0, blank.CalibBefore(0));
  r.setCalibAfter(0, blank.CalibAfter(0));
  return r;
}

kv::clsInstrument ValuesOf(kv::clsInstrument r) {
  r = WithoutClock(std::move(r));
  r.ClearChangeFlags();
  return r;
}

// A clean read of an untouched monitor.
const CleanRun& CleanRead() {
  static const CleanRun run = [] {
    CleanRun r;
    Rig rig(nullptr);
    Progress progress(rig, &r, nullptr);
    if (!rig.connect()) kvfuzz::Fail("clean connect", __FILE__, __LINE__);
    const long start = rig.steps;
    if (!rig.session().Read().ok()) kvfuzz::Fail("clean read", __FILE__, __LINE__);
    r.totalSteps = rig.steps - start;
    for (auto& [done, steps] : r.steps) steps -= start;
    r.record = WithoutClock(rig.session().Record());
    rig.session().RemoveObserver(&progress);
    return r;
  }();
  return run;
}

// Settings an update writes, set apart from what the record holds.
void Unsettle(kv::sim::DeviceSettings& s);

// A clean update of a record read clean onto a monitor whose settings differ.
const CleanRun& CleanUpdate() {
  static const CleanRun run = [] {
    CleanRun r;
    Rig rig(nullptr);
    if (!rig.connect()) kvfuzz::Fail("clean connect", __FILE__, __LINE__);
    rig.session().Record() = CleanRead().record;
    Unsettle(rig.monitor.model().working);
    Unsettle(rig.monitor.model().stored);
    Progress progress(rig, &r, nullptr);
    const long start = rig.steps;
    if (!rig.session().Update().ok()) kvfuzz::Fail("clean update", __FILE__, __LINE__);
    r.totalSteps = rig.steps - start;
    for (auto& [done, steps] : r.steps) steps -= start;
    return r;
  }();
  return run;
}

// Whether a monitor holds an untouched monitor's settings, but for those the
// full read does not read (AT): the update writes the record's value there.
bool ReadsAsUntouched(const kv::sim::DeviceModel& model) {
  static const kv::sim::DeviceModel untouched;
  for (const auto* s : {&model.working, &model.stored}) {
    kv::sim::DeviceSettings expected = untouched.working;
    expected.AlarmO2 = s->AlarmO2;
    if (!(*s == expected)) return false;
  }
  return true;
}

// Settings an update writes, set apart from what the record holds.
void Unsettle(kv::sim::DeviceSettings& s) {
  s.AlarmMode = 0;
  s.LcdBackLight = 10;
  s.Intervals = 60;
  s.BuzzerType = 2;
  s.BumpTime = 5;
  s.gas.Warning = 3.0;
  s.gas.Alarm = 8.0;
}

}  // namespace

KV_FUZZ_TARGET(session) {
  // Both clean runs are made before this input's trace begins.
  const CleanRun& cleanRun = CleanRead();
  const CleanRun& cleanUpdate = CleanUpdate();
  const kv::clsInstrument& clean = cleanRun.record;
  static const kv::clsInstrument cleanValues = ValuesOf(clean);
  const bool update = size > 0 && (data[0] & 1);
  Wire wire(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
  kvfuzz::RunTrace().clear();
  Rig& rig = RigFor(&wire);
  // Connecting is not under test: it goes cleanly.
  wire.stop();
  KV_FUZZ_CHECK(rig.connect());
  wire = Wire(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);

  if (!update) {
    Progress progress(rig, nullptr, &cleanRun);
    const kv::clsInstrument before = rig.session().Record();
    const long start = rig.steps;
    const kv::app::Result result = rig.session().Read();
    const bool ok = result.ok();
    rig.session().RemoveObserver(&progress);
    if (kvfuzz::TraceRuns())
      kvfuzz::RunTrace() += "read: " + std::string(kv::app::OutcomeName(result.outcome)) + " " + result.text +
                            ", steps " + std::to_string(rig.steps) + ", skipped " + std::to_string(progress.skippedSteps) +
                            (WithoutClock(rig.session().Record()) == clean          ? ", record as read clean"
                             : rig.session().Record() == BlankRecord() ? ", record blank"
                                                                     : ", record other");
    kvfuzz::CommandsSent() = static_cast<long>(rig.monitor.requests().size());
    if (ok) {
      KV_FUZZ_CHECK(progress.skippedSteps < 0);
      // Settings read whole, and the history too or (said in the log) not at all.
      const kv::clsInstrument read = WithoutClock(rig.session().Record());
      KV_FUZZ_CHECK(read == clean || read == WithoutHistory(clean));
    } else {
      // A cancelled read too leaves the record as it was.
      KV_FUZZ_CHECK(rig.session().Record() == before);
    }
    // Every command may wait (Retry + 1) x Timeout, with room for the polls.
    const long commands = rig.session().Engine().ReadCommandCount() + 1;
    KV_FUZZ_CHECK(rig.steps - start + std::max(progress.skippedSteps, 0L) <= commands * 3 * 10 + 600);
    return 0;
  }

  rig.session().Record() = clean;
  Unsettle(rig.monitor.model().working);
  Unsettle(rig.monitor.model().stored);
  const long start = rig.steps;
  // A cancel changes what follows the store: no clean update to compare with.
  const bool cancel = (data[0] & 2) != 0;
  Progress progress(rig, nullptr, cancel ? nullptr : &cleanUpdate);
  progress.cancelAtFirstWrite = cancel;
  const kv::app::Result result = rig.session().Update();
  rig.session().RemoveObserver(&progress);
  // Stopped where it could only go on as the clean update did: that one succeeded.
  const bool shortcut = progress.skippedSteps >= 0;
  const bool ok = result.ok() && !shortcut;
  if (kvfuzz::TraceRuns())
    kvfuzz::RunTrace() += "update: " + std::string(kv::app::OutcomeName(result.outcome)) + " " + result.text +
                          " " + result.logProblem + ", steps " + std::to_string(rig.steps) + ", skipped " +
                          std::to_string(progress.skippedSteps) + "\n";
  KV_FUZZ_CHECK(!(shortcut && result.ok()));
  KV_FUZZ_CHECK(ValuesOf(rig.session().Record()) == cleanValues);
  KV_FUZZ_CHECK(rig.steps - start + std::max(progress.skippedSteps, 0L) <= 1000 * 3 * 10);
  kvfuzz::CommandsSent() = static_cast<long>(rig.monitor.requests().size());
  if (ok) {
    wire.stop();
    // Holding an untouched monitor's settings, it reads as the clean read did.
    if (rig.quiet() && ReadsAsUntouched(rig.monitor.model())) return 0;
    rig.session().Record() = kv::clsInstrument();
    KV_FUZZ_CHECK(rig.session().Read().ok());
    if (kvfuzz::TraceRuns()) kvfuzz::RunTrace() += "read again, steps " + std::to_string(rig.steps);
    KV_FUZZ_CHECK(ValuesOf(rig.session().Record()) == cleanValues);
    kvfuzz::CommandsSent() = static_cast<long>(rig.monitor.requests().size());
  }
  return 0;
}
