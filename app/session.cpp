#include "app/session.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/status_rules.h"
#include "app/update_preview.h"
#include "files/calibration_log.h"
#include "files/seq_file.h"
#include "base/texts.h"
#include "files/update_log.h"
#include "base/value_formats.h"

namespace kv::app {

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Declined: return "declined";
    case Outcome::Refused: return "refused";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::NoAnswer: return "no answer";
    case Outcome::LinkLost: return "link lost";
    case Outcome::MonitorRefused: return "monitor refused";
    case Outcome::FileError: return "file error";
    case Outcome::CalibrationFailed: return "calibration failed";
    case Outcome::PortFailed: return "port failed";
    case Outcome::NotVerified: return "not verified";
  }
  return "?";
}

std::string SpanConcentrationProblem(const clsInstrument& r, float conc, int decimals) {
  if (!std::isfinite(conc) || !(conc > 0)) return "the concentration must be above 0";
  const float fullScale = r.GasFullScale(0);
  if (conc > fullScale)
    return "above the full scale of " + r.GasName(0) + " (" + ValueText(fullScale, decimals) + " " + r.GasUnit(0) + ")";
  const std::string text = FormatNumber(conc, DecimalPattern(decimals));
  const auto back = ParseNumber(text);
  if (!Fix5Fits(conc, decimals) || !back || SingleFromDouble(*back) != conc)
    return "does not fit the gas's field of five characters with " + std::to_string(decimals) +
           " decimals (it would go out as \"" + text + "\")";
  return {};
}

// ---------------------------------------------------------------- busy

// Marks the session busy with one command and ends it with its result.
class Session::BusyScope {
 public:
  BusyScope(Session& s, std::string command, int total) : s_(s) {
    s_.busy_ = {true, std::move(command), {}, 0, total};
    s_.progressBase_ = 0;
    s_.declined_ = false;
    s_.refusal_.clear();
    s_.logProblem_.clear();
    s_.pendingEvent_.reset();
    s_.loggedColumns_.clear();
    s_.startedConnected_ = s_.link_.Connected();
    const BusyState busy = s_.busy_;
    s_.Notify([&](SessionObserver& o) { o.BusyChanged(busy); });
  }
  ~BusyScope() {
    s_.busy_ = {};
    const BusyState idle = s_.busy_;
    s_.Notify([&](SessionObserver& o) { o.BusyChanged(idle); });
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Session& s_;
};

// ---------------------------------------------------------------- set-up

Session::Session(PortFactory& factory, std::function<void()> pump, std::function<KvDate()> now)
    : factory_(factory), pump_(std::move(pump)), now_(std::move(now)) {
  link_.setListener(this);
  link_.setPump(pump_);
  if (now_) link_.setClock(now_);
  link_.setLogObserver([this](const std::string& line) {
    if (!failMark_.empty() && line.find(failMark_) != std::string::npos) failLogged_ = true;
    Notify([&](SessionObserver& o) { o.SerialLogLine(line); });
  });
  link_.setInstrument(&record_);
  gas_.ClearDatas();
}

Session::~Session() {
  link_.setLogObserver({});
  observers_.clear();
  Close();
}

void Session::AddObserver(SessionObserver* observer) {
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void Session::RemoveObserver(SessionObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Each observer registered when the event starts hears it, unless it is
// removed before its turn.
template <typename F>
void Session::Notify(F&& call) {
  if (observers_.empty()) return;
  const std::vector<SessionObserver*> snapshot = observers_;
  for (SessionObserver* o : snapshot)
    if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) call(*o);
}

void Session::SetConnection(ConnectionState state) {
  if (connection_ == state) return;
  // Whatever connects next may be another monitor.
  if (connection_ == ConnectionState::Connected) {
    fromMonitor_ = readFromMonitor_ = false;
    lastRead_.reset();
  }
  connection_ = state;
  Notify([&](SessionObserver& o) { o.ConnectionChanged(state); });
}

// ---------------------------------------------------------------- connection

Result Session::Open(const PortRequest& request) {
  Close();
  std::string error;
  port_ = factory_.Make(request, error);
  if (!port_) return {Outcome::PortFailed, error, {}};
  port_->Attach(link_);
  link_.setTimeout(values_.CommTimeout);
  link_.setRetry(values_.CommRetry);
  link_.setCalibrationLimit(values_.CalibrationLimitSeconds);
  link_.setLogFolder(values_.AppFolder);
  link_.setInstrument(&record_);
  if (port_->IsSerial()) {
    // As the desktop program sets up the USB converter.
    link_.setRTSEnable(true);
    link_.setDTREnable(true);
    link_.setHandshaking(2);
    link_.setSettings(values_.CommSettings);
  }
  alarmSeen_ = false;
  portError_ = false;
  // An infrared port opens when its link poll finds the device.
  if (port_->IsSerial()) link_.setPortOpen(true);
  if (port_->IsSerial() && !link_.PortOpen()) {
    Result failed{Outcome::PortFailed, port_->OpenProblem(), {}};
    port_->Detach(link_);
    port_.reset();
    return failed;
  }
  SetConnection(link_.Connected() ? ConnectionState::Connected : ConnectionState::Connecting);
  return {};
}

double Session::ElapsedMs(KvDate since) const { return (now() - since).serial() * 86400000.0; }

Result Session::WaitForConnection() {
  if (!port_) return {Outcome::PortFailed, LoadText(5405), {}};
  // Polling gives up by itself after Retry polls; a port whose lines never
  // come on gets the same time.
  const KvDate start = now();
  const double limitMs = 1300.0 * (values_.CommRetry + 2) + 1000.0 * values_.CommTimeout;
  while (connection_ != ConnectionState::Connected) {
    if (link_.CancelRequested()) {
      link_.ResetCancel();
      return {Outcome::Cancelled, LoadText(5460), {}};
    }
    if (alarmSeen_ || ElapsedMs(start) > limitMs) {
      SetConnection(ConnectionState::Lost);
      return {Outcome::NoAnswer, LoadText(5405), {}};
    }
    pump_();
  }
  return {};
}

Result Session::Connect(const PortRequest& request) {
  if (Result opened = Open(request); !opened.ok()) return opened;
  return WaitForConnection();
}

void Session::Close() {
  if (!port_) return;
  if (busy_.busy) {
    link_.Cancel();  // the running command ends as cancelled
  } else if (link_.RunDensty()) {
    // Stopped without waiting for a reading under way: the pump may be gone.
    link_.Cancel();
    link_.ResetCancel();
  }
  link_.setPortOpen(false);
  port_->Detach(link_);
  port_.reset();
  SetConnection(ConnectionState::Closed);
}

void Session::Cancel() { link_.Cancel(); }
void Session::CancelNow() { link_.CancelNow(); }

void Session::StsTransmit() {
  if (!busy_.busy || busy_.calibrationSent || (busy_.command != "zero" && busy_.command != "span")) return;
  busy_.calibrationSent = calibrationSent_ = true;
  busyLogged_ = false;
  const BusyState busy = busy_;
  Notify([&](SessionObserver& o) { o.BusyChanged(busy); });
}

int Session::CalibrationLimitSeconds(bool span) const {
  // A span's command is never resent: its wait is the time-out of each try.
  if (span) return std::max(1, values_.CommTimeout * (values_.CommRetry + 1));
  return link_.CalibrationLimit();
}

void Session::CancellableChanged(bool cancellable) {
  if (!busy_.busy || busy_.cancellable == cancellable) return;
  busy_.cancellable = cancellable;
  const BusyState busy = busy_;
  Notify([&](SessionObserver& o) { o.BusyChanged(busy); });
}

// ---------------------------------------------------------------- link events

void Session::OnConnect() { SetConnection(ConnectionState::Connected); }

void Session::OnDisconnect() {
  // The reading tick would send into the reconnection polls.
  if (link_.RunDensty()) link_.setRunDensty(false);
  if (port_) SetConnection(ConnectionState::Lost);
}

void Session::ConnectRetry(int16_t& count) {
  // A monitor calibrating answers the checks busy, and each busy answer
  // counts as a retry: one line says so instead of a line a retry.
  if (busy_.calibrationSent) {
    if (busyLogged_) return;
    busyLogged_ = true;
    const std::string busy = LoadText(5915);
    Notify([&](SessionObserver& o) { o.LogLine(busy, kProgressColor); });
    return;
  }
  const std::string text = LoadText(5412, {std::to_string(count)});
  Notify([&](SessionObserver& o) { o.LogLine(text, kProgressColor); });
}

// Only these two socket errors leave the infrared port unusable.
void Session::IrDAError(int number) {
  if (number != 10048 && number != 10060) return;
  portError_ = true;
  const std::string text = LoadText(5371);
  Notify([&](SessionObserver& o) { o.LogLine(text, kFailureColor); });
  Notify([&](SessionObserver& o) { o.Notice(NoticeKind::Alarm, text, LoadText(5372)); });
}

void Session::Densty(float value) {
  latestReading_ = value;
  ++readings_;
  if (runOpen_ && run_.readings.size() < kMaxRunReadings)
    run_.readings.push_back({ElapsedMs(run_.started) / 1000.0, value});
  Notify([&](SessionObserver& o) { o.Reading(value); });
}

void Session::InstMessage(const std::string& text) { Notify([&](SessionObserver& o) { o.ProgressText(text); }); }
void Session::InterMessage(const std::string& text) { Notify([&](SessionObserver& o) { o.ProgressText(text); }); }

void Session::AlarmMessage(const std::string& text) {
  alarmSeen_ = true;
  if (port_) SetConnection(ConnectionState::Lost);
  // The monitor gave no answer to the polls: the log says so, no box
  // interrupts a technician who has not plugged it in yet.
  Notify([&](SessionObserver& o) { o.LogLine(text, kLinkColor); });
}

// Operations count from 0 to their own total; the command's count goes on
// from where the operations before it ended.
void Session::Progress(int done, int total) {
  if (!busy_.busy) return;
  busy_.done = progressBase_ + done;
  busy_.total = std::max(busy_.total, progressBase_ + total);
  if (done == total) progressBase_ += total;
  const BusyState busy = busy_;
  Notify([&](SessionObserver& o) { o.BusyChanged(busy); });
}

// ---------------------------------------------------------------- results

Result Session::Failure(const std::string& text) const {
  if (declined_) return {Outcome::Declined, {}, {}};
  if (!refusal_.empty()) return Refusal(refusal_);
  // The link's last failure may be older than this command.
  if (!startedConnected_) return {Outcome::LinkLost, text, {}};
  switch (link_.LastFailure()) {
    case LinkFailure::Cancelled: return {Outcome::Cancelled, LoadText(5460), {}};
    case LinkFailure::MonitorNak: return {Outcome::MonitorRefused, text, {}};
    case LinkFailure::LinkDown: return {Outcome::LinkLost, text, {}};
    case LinkFailure::Nested: return Refusal(LoadText(5470));
    case LinkFailure::Unsendable: return Refusal(text);
    // The monitor stayed busy: it never gave the answer that counts.
    case LinkFailure::TimeLimit: return {Outcome::NoAnswer, text, {}};
    case LinkFailure::NoAnswer: return {Outcome::NoAnswer, text, {}};
    case LinkFailure::None: break;
  }
  return {link_.Connected() ? Outcome::NoAnswer : Outcome::LinkLost, text, {}};
}

Result Session::Finish(const std::string& command, Result result) {
  // A cancel held until a write stored is spent with its command.
  if (result.outcome == Outcome::Cancelled || link_.CancelRequested()) link_.ResetCancel();
  if (result.ok()) result.logProblem = logProblem_;
  RecordEvent();
  Notify([&](SessionObserver& o) { o.Finished(command, result); });
  return result;
}

std::optional<Result> Session::RefusedToStart() const {
  if (busy_.busy) return Refusal(LoadText(5470));
  if (!port_) return Result{Outcome::LinkLost, LoadText(5417), {}};
  return std::nullopt;
}

Callbacks Session::MakeCallbacks() {
  Callbacks cb;
  cb.info = [this](const std::string& text, Rgb color) { Notify([&](SessionObserver& o) { o.LogLine(text, color); }); };
  cb.confirm = [this](const std::string& text, const std::string& title) {
    const bool yes = confirm_ ? confirm_(text, title) : true;
    if (!yes) declined_ = true;
    return yes;
  };
  cb.refuse = [this](const std::string& text, const std::string& title) {
    refusal_ = text;
    Notify([&](SessionObserver& o) { o.Notice(NoticeKind::Refusal, text, title); });
  };
  cb.inform = [this](const std::string& text, const std::string& title) {
    Notify([&](SessionObserver& o) { o.Notice(NoticeKind::Information, text, title); });
  };
  cb.busyOn = [this](const std::string& label, const std::string&) {
    busy_.label = label;
    const BusyState busy = busy_;
    Notify([&](SessionObserver& o) { o.BusyChanged(busy); });
  };
  // The monitor did its part; a log that cannot be written is reported
  // with the result, not as a refusal of the command.
  cb.updateLog = [this](const clsInstrument& record, int action) {
    // The register's event holds the same line.
    const KvDate when = now();
    loggedColumns_ = UpdateLogColumns(record, static_cast<int16_t>(action), when);
    logProblem_ = deviceUpdateLog(values_, record, static_cast<int16_t>(action), when);
    if (!logProblem_.empty())
      Notify([&](SessionObserver& o) { o.Notice(NoticeKind::Refusal, logProblem_, ProgramTitle()); });
    else
      Notify([&](SessionObserver& o) {
        o.LogLine(LoadText(5892, {UpdateLogPath(values_.AppFolder, values_.FactoryRecordSuffix).string()}), kProgressColor);
      });
    return std::string();
  };
  cb.suffixOk = [this] { return SuffixError(values_.FactoryRecordSuffix).empty(); };
  cb.displayUpdate = [this](clsInstrument& record) { SwitchLockedChannelsOn(values_, record); };
  cb.now = [this] { return now(); };
  cb.recordFromMonitor = [this] { return RecordFromMonitor(); };
  // A file's settings over the read leave what was read the monitor's.
  cb.lastRead = [this]() -> const clsInstrument* { return readFromMonitor_ && edits_.Baseline() ? &*edits_.Baseline() : nullptr; };
  cb.warn = [this](const std::string& text, const std::string& title) {
    Notify([&](SessionObserver& o) { o.Notice(NoticeKind::Alarm, text, title); });
  };
  return cb;
}

// ---------------------------------------------------------------- commands

Result Session::Read(bool log) {
  const std::string name = log ? "read and log" : "read";
  if (auto refused = RefusedToStart()) return *refused;
  Result result;
  {
    // The read's commands and the history.
    const BusyScope busy(*this, name, link_.ReadCommandCount() + 1);
    MonitorCommands commands(link_, record_, MakeCallbacks());
    const bool ok = log ? commands.ReadAndLog() : commands.ReadMonitor();
    if (ok) {
      fromMonitor_ = readFromMonitor_ = true;
      edits_.SetBaseline(record_);
      lastRead_ = record_;
      if (register_) pendingEvent_ = MonitorEvent(EventKind::Read, now());
    }
    if (!ok) result = Failure(LoadText(5416));
  }
  return Finish(name, result);
}

Result Session::Update() { return Write(false); }
Result Session::UpdateID() { return Write(true); }

Result Session::Write(bool identityOnly) {
  const std::string name = identityOnly ? "update ID" : "update";
  if (auto refused = RefusedToStart()) return *refused;
  Result result;
  {
    const BusyScope busy(*this, name, 0);
    // What goes out against what was last read, as the Update preview shows it.
    std::vector<SettingChange> changes;
    // The last read stands for the monitor until the link is lost, also after a file went over the record.
    const clsInstrument* read = lastRead_ ? &*lastRead_ : nullptr;
    if (register_)
      for (const PreviewLine& line : PreviewUpdate(record_, identityOnly, read).lines)
        if (line.changed) changes.push_back({{}, line.setting, line.before, line.after});
    MonitorCommands commands(link_, record_, MakeCallbacks());
    commands.SetVerify(verifyWrites_);
    const bool ok = identityOnly ? commands.UpdateID() : commands.Update();
    // Edits count from what the monitor holds now; without a read of it, the
    // values not written stay as they were counted from.
    if (ok && commands.Sent())
      edits_.Written(HeldAfterWrite(*commands.Sent(), edits_.Baseline() ? &*edits_.Baseline() : nullptr,
                                    commands.ReadBack()));
    if (!ok && !link_.NothingToWrite()) result = Failure(LoadText(5430));
    // The fleet register records this verdict with the write.
    lastVerdict_ = commands.Verdict();
    if (ok && lastVerdict_ && lastVerdict_->state == WriteVerdict::State::Differs)
      result = {Outcome::NotVerified, LoadText(5863, {DifferenceLines(lastVerdict_->differences)}), {}};
    else if (ok && lastVerdict_ && !lastVerdict_->ok())
      result = Failure(LoadText(5864));
    // Said whatever stopped it, a cancel too.
    if (!commands.HalfWritten().empty()) result.text = commands.HalfWritten();
    // A write that went out, whole or not; nothing when declined, refused or nothing was marked.
    if (register_ && (ok || (!declined_ && refusal_.empty() && !link_.NothingToWrite()))) {
      pendingEvent_ = MonitorEvent(identityOnly ? EventKind::IdentityWrite : EventKind::Write, now());
      pendingEvent_->ok = ok;
      if (!ok) pendingEvent_->result = result.text;
      pendingEvent_->changes = std::move(changes);
    }
    if (ok && lastRead_) lastRead_ = record_;
  }
  return Finish(name, result);
}

Result Session::SetClock(std::optional<KvDate> when) {
  if (auto refused = RefusedToStart()) return *refused;
  Result result;
  {
    const BusyScope busy(*this, "clock", 1);
    MonitorCommands commands(link_, record_, MakeCallbacks());
    const bool ok = commands.SetClock(when);
    if (commands.ClockSent()) clockSent_ = commands.ClockSent();
    if (!ok) result = Failure(LoadText(5430));
    if (register_ && commands.ClockSent()) {
      pendingEvent_ = MonitorEvent(EventKind::ClockSet, now());
      pendingEvent_->ok = ok;
      pendingEvent_->result = ok ? FormatDate(*commands.ClockSent(), "yyyy/mm/dd hh:nn:ss") : result.text;
    }
  }
  return Finish("clock", result);
}

Result Session::PowerOff() {
  if (auto refused = RefusedToStart()) return *refused;
  Result result;
  {
    const BusyScope busy(*this, "power off", 1);
    MonitorCommands commands(link_, record_, MakeCallbacks());
    if (!commands.PowerOff()) {
      result = Failure({});
    } else {
      if (!link_.PowerOffAcknowledged()) result = Failure(LoadText(5409));
      // The link closed the serial port; an infrared one is open again and polls.
      SetConnection(link_.PortOpen() ? ConnectionState::Connecting : ConnectionState::Closed);
    }
    if (register_ && !declined_) {
      pendingEvent_ = MonitorEvent(EventKind::PowerOff, now());
      pendingEvent_->ok = result.ok();
      pendingEvent_->result = result.text;
    }
  }
  return Finish("power off", result);
}

Result Session::ReadGas() {
  if (auto refused = RefusedToStart()) return *refused;
  Result result;
  {
    const BusyScope busy(*this, "gas", 2);
    gas_ = clsInstrument();
    gas_.ClearDatas();
    if (!link_.GetGasInfo(&gas_) || !link_.GetAutoCalDensty(&gas_)) result = Failure(LoadText(5416));
  }
  // A new calibration run.
  run_ = CalibrationRun();
  run_.started = now();
  runOpen_ = true;
  return Finish("gas", result);
}

Result Session::SetPump(bool on) {
  if (auto refused = RefusedToStart()) return *refused;
  Result result;
  {
    const BusyScope busy(*this, "pump", 1);
    if (!link_.SetPump(on)) result = Failure(LoadText(5599));
  }
  return Finish("pump", result);
}

int Session::GasDecimals() const {
  const int point = gas_.GasPoint(0);
  return point >= 0 ? point : 0;
}

Result Session::Zero() {
  if (auto refused = RefusedToStart()) return *refused;
  Result result;
  {
    const BusyScope busy(*this, "zero", 0);
    calibrationSent_ = false;
    // The link logs some failures itself; each is logged once.
    const std::string marked = LoadText(5516, {std::string(1, '\x01')});
    failMark_ = marked.substr(0, marked.find('\x01'));
    failLogged_ = false;
    const bool ok = link_.ZeroCal("1");
    failMark_.clear();
    if (!ok) {
      if (!failLogged_ && link_.LastFailure() != LinkFailure::Cancelled)
        link_.AddLog(LoadText(5516, {GeneralDate(now())}));
      result = CalibrationFailure();
    } else if (!link_.ZeroStatus(0)) {
      result = {Outcome::CalibrationFailed, LoadText(5413), {}};
    }
    RecordCalibration(false, 0.0f, result);
  }
  return Finish("zero", result);
}

Result Session::Span(float conc) {
  if (auto refused = RefusedToStart()) return *refused;
  Result result;
  {
    const BusyScope busy(*this, "span", 0);
    calibrationSent_ = false;
    const int decimals = GasDecimals();
    if (!gas_.GasEnabled(0)) {
      result = Refusal(LoadText(5365));
    } else if (const std::string problem = SpanConcentrationProblem(gas_, conc, decimals); !problem.empty()) {
      result = Refusal(problem);
    } else {
      spanFlag_ = "1," + FormatNumber(conc, DecimalPattern(decimals));
      link_.AddLog(LoadText(5515, {GeneralDate(now())}));
      if (!link_.SpanCal(spanFlag_))
        result = CalibrationFailure();
      else if (!link_.SpanStatus(0))
        result = {Outcome::CalibrationFailed, LoadText(5413), {}};
      RecordCalibration(true, conc, result);
    }
  }
  return Finish("span", result);
}

// 5413 for the calibration that did not get its result, with the reason the
// calibration record also gives.
Result Session::CalibrationFailure() const {
  Result result = Failure(LoadText(5413));
  if (result.outcome == Outcome::LinkLost)
    result.text = LoadText(5742);
  else if (result.outcome == Outcome::NoAnswer && link_.LastFailure() == LinkFailure::TimeLimit)
    result.text = LoadText(5740, {std::to_string(link_.CalibrationLimit())});
  else if (result.outcome == Outcome::NoAnswer)
    result.text = LoadText(5741);
  return result;
}

void Session::RecordCalibration(bool span, float conc, Result& result) {
  // Refused before anything went out: no run to record.
  if (result.outcome == Outcome::Refused || result.outcome == Outcome::Declined) return;
  const clsInstrument& gas = Trim(gas_.GasName(0)).empty() ? record_ : gas_;
  const int decimals = std::max<int>(gas.GasPoint(0), 0);
  CalibrationEntry entry;
  entry.when = now();
  entry.span = span;
  entry.serialNo = Trim(record_.SerialNo());
  entry.gas = Trim(gas.GasName(0));
  entry.concentration = FormatNumber(span ? conc : 0.0f, DecimalPattern(decimals));
  entry.before = entry.after = ValueText(kNoValue, decimals);
  // The monitor's own before and after of this calibration. Every span that
  // was not cancelled reads the history, so the record shows it as it is now.
  const bool notConfirmed = result.outcome == Outcome::Cancelled && calibrationSent_;
  bool historyRead = false;
  if (result.ok() || (span && result.outcome != Outcome::Cancelled)) {
    if (link_.GetLatestHistory(&record_) && result.ok()) {
      entry.before = ValueText(record_.CalibBefore(0), decimals);
      entry.after = ValueText(record_.CalibAfter(0), decimals);
      historyRead = true;
    }
    // A cancel that came too late for the calibration must not stop the next command.
    link_.ResetCancel();
  }
  // The monitor gave no result: the information log says so.
  // Stopped waiting: the monitor may still finish, so no failure is claimed.
  if (notConfirmed) {
    result.text = LoadText(5909);
    const std::string line = LoadText(5913, {LoadText(span ? 5219 : 5218)});
    Notify([&](SessionObserver& o) { o.LogLine(line, kLinkColor); });
  } else if (!result.ok() && result.outcome != Outcome::CalibrationFailed) {
    Notify([&](SessionObserver& o) { o.LogLine(LoadText(5413), kFailureColor); });
  }
  switch (result.outcome) {
    case Outcome::Done: entry.result = LoadText(5593); break;
    case Outcome::CalibrationFailed:
      entry.result = LoadText(5594, {span ? link_.SpanResultText() : link_.ZeroResultText()});
      break;
    case Outcome::Cancelled: entry.result = LoadText(notConfirmed ? 5909 : 5595); break;
    case Outcome::LinkLost: entry.result = LoadText(5597); break;
    case Outcome::MonitorRefused: entry.result = LoadText(5598); break;
    default: entry.result = LoadText(5596); break;
  }
  if (register_) {
    // The register's event holds the calibration record's line; the monitor's
    // identity only when the record is this monitor's.
    FleetEvent event = MonitorEvent(span ? EventKind::Span : EventKind::Zero, entry.when);
    if (!RecordFromMonitor()) {
      FleetEvent bare;
      bare.id = event.id;
      bare.kind = event.kind;
      bare.pcTime = event.pcTime;
      bare.user = event.user;
      bare.host = event.host;
      event = std::move(bare);
    }
    event.serial = entry.serialNo;
    event.gas = entry.gas;
    event.unit = Trim(gas.GasUnit(0));
    event.fullScale = gas.GasFullScale(0);
    event.ok = result.ok();
    event.result = entry.result;
    event.concentration = entry.concentration;
    event.before = entry.before;
    event.after = entry.after;
    event.lineKey = ContentEventId("calibration", {CalibrationLogLine(entry)});
    pendingEvent_ = std::move(event);
  }
  std::string problem = AppendCalibrationLog(values_.AppFolder, entry);
  AddRunStep(entry, span, conc, result.ok(), historyRead);
  if (problem.empty()) problem = WriteCalibrationRun(values_.AppFolder, run_);
  if (!problem.empty()) {
    logProblem_ = problem;
    result.logProblem = problem;
    Notify([&](SessionObserver& o) { o.Notice(NoticeKind::Refusal, problem, ProgramTitle()); });
  }
}

void Session::AddRunStep(const CalibrationEntry& entry, bool span, float conc, bool ok, bool historyRead) {
  if (!runOpen_) {
    run_ = CalibrationRun();
    run_.started = entry.when;
    runOpen_ = true;
  }
  const clsInstrument& gas = Trim(gas_.GasName(0)).empty() ? record_ : gas_;
  const int decimals = std::max<int>(gas.GasPoint(0), 0);
  // The file's name holds the serial number: it is taken once per run.
  if (run_.steps.empty()) {
    run_.serialNo = entry.serialNo;
    run_.specNo = Trim(record_.SpecNo());
    run_.rom = RecordFromMonitor() ? std::to_string(record_.RomNumber()) : std::string();
    run_.stationID = Trim(record_.StationID());
    run_.userID = Trim(record_.UserID());
    run_.gas = entry.gas;
    run_.fullScale = ValueText(gas.GasFullScale(0), decimals);
    run_.unit = Trim(gas.GasUnit(0));
    run_.decimals = decimals;
    // The interval is the monitor's only when the record was read from it.
    run_.calLimitDays = RecordFromMonitor() ? record_.CalLimit() : -1;
    if (gas.AutoCalib(0) >= 0) run_.spanLevel = gas.AutoCalib(0);
  }
  if (span) run_.spanLevel = conc;
  CalibrationStep step;
  step.span = span;
  step.pcTime = entry.when;
  if (historyRead && record_.CalibDate(0).hasDate()) step.monitorTime = record_.CalibDate(0);
  step.concentration = entry.concentration;
  step.before = entry.before;
  step.after = entry.after;
  step.result = entry.result;
  step.ok = ok;
  run_.steps.push_back(std::move(step));
}

// ---------------------------------------------------------------- the register

namespace {

std::string LoginName() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  return std::to_string(::geteuid());
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// A date the monitor holds; a cleared field reads as a day before 1900.
std::optional<KvDate> MonitorDate(KvDate d) {
  if (d.serial() < 1) return std::nullopt;
  return d;
}

}  // namespace

FleetEvent Session::MonitorEvent(EventKind kind, KvDate when) const {
  FleetEvent e;
  e.id = NewEventId();
  e.kind = kind;
  e.pcTime = when;
  e.user = eventUser_.empty() ? LoginName() : eventUser_;
  e.host = eventHost_.empty() ? HostName() : eventHost_;
  const clsInstrument& r = record_;
  e.serial = Trim(r.SerialNo());
  e.stationId = Trim(r.StationID());
  e.userId = Trim(r.UserID());
  e.specNo = Trim(r.SpecNo());
  e.rom = r.RomNumber();
  if (r.GasEnabled(0)) {
    e.gas = Trim(r.GasName(0));
    e.unit = Trim(r.GasUnit(0));
    e.fullScale = r.GasFullScale(0);
    e.monitorCalibDate = MonitorDate(r.CalibDate(0));
  }
  e.calLimit = r.CalLimit();
  if (kind == EventKind::Read || kind == EventKind::Write || kind == EventKind::IdentityWrite) {
    const int16_t action = kind == EventKind::Read ? kLogRead : kind == EventKind::Write ? kLogWrite : kLogWriteId;
    // The update log's line when the command wrote one, otherwise the line it would have written.
    const std::vector<std::string> columns =
        loggedColumns_.empty() ? UpdateLogColumns(r, action, when) : loggedColumns_;
    const std::vector<std::string> titles = UpdateLogHeader();
    for (std::size_t i = 0; i < columns.size(); ++i)
      e.settings.emplace_back(i < titles.size() ? titles[i] : std::to_string(i + 1), columns[i]);
    if (!loggedColumns_.empty()) e.lineKey = ContentEventId("update-log", {UpdateLogLine(columns)});
  }
  return e;
}

void Session::RecordEvent() {
  if (!pendingEvent_) return;
  lastEvent_ = std::move(pendingEvent_);
  pendingEvent_.reset();
  // A monitor without a serial number cannot be kept apart from others.
  if (!register_ || Trim(lastEvent_->serial).empty()) return;
  const std::string problem = register_->Record(*lastEvent_);
  for (const std::string& note : register_->Notes()) {
    const std::string line = LoadText(5812, {note});
    Notify([&](SessionObserver& o) { o.LogLine(line, kLinkColor); });
    Notify([&](SessionObserver& o) { o.RegisterNote(note, false); });
  }
  if (problem.empty()) {
    lastRegisterProblem_.clear();
    return;
  }
  const std::string line = LoadText(5812, {problem});
  Notify([&](SessionObserver& o) { o.LogLine(line, kFailureColor); });
  Notify([&](SessionObserver& o) { o.RegisterNote(problem, true); });
  // A box once; the same problem again goes to the log only.
  if (problem != lastRegisterProblem_)
    Notify([&](SessionObserver& o) { o.Notice(NoticeKind::Alarm, problem, ProgramTitle()); });
  lastRegisterProblem_ = problem;
}

// ---------------------------------------------------------------- live readings

Result Session::StartReadings() {
  if (auto refused = RefusedToStart()) return *refused;
  Result result;
  {
    const BusyScope busy(*this, "readings", 1);
    if (!link_.GetGasInfo(&gas_)) result = Failure(LoadText(5416));
  }
  if (result.ok()) link_.setRunDensty(true);
  return Finish("readings", result);
}

void Session::StopReadings() { link_.setRunDensty(false); }

Result Session::WaitForReading() {
  // A reading is asked for once a second; one that has not come within the
  // time-out budget after that is missing.
  const double limitMs = 1000.0 + 1000.0 * values_.CommTimeout * (values_.CommRetry + 1);
  const long before = readings_;
  const KvDate start = now();
  while (readings_ == before) {
    if (link_.CancelRequested()) {
      StopReadings();
      link_.ResetCancel();
      return {Outcome::Cancelled, LoadText(5460), {}};
    }
    if (!link_.Connected() || !PortOpen() || portError_) {
      StopReadings();
      return {Outcome::LinkLost, LoadText(PortOpen() && !portError_ ? 5762 : 5761), {}};
    }
    if (ElapsedMs(start) >= limitMs) {
      // Without waiting for the request under way: it is the missing one.
      link_.Cancel();
      link_.ResetCancel();
      return {Outcome::NoAnswer, LoadText(5760, {std::to_string(static_cast<long>(limitMs / 1000))}), {}};
    }
    pump_();
  }
  return {};
}

// ---------------------------------------------------------------- files

Result Session::LoadSequence(const std::string& path, SequenceFile& file) const {
  file.record = clsInstrument();
  file.record.ClearDatas();
  file.notSet.clear();
  if (std::string error = LoadConfig(file.record, path, &file.notSet); !error.empty())
    return {Outcome::FileError, error, {}};
  // What the file leaves out would go out at a cleared record's values.
  if (std::string error = IncompleteFileError(path, file.notSet); !error.empty())
    return {Outcome::FileError, error, {}};
  return {};
}

Result Session::StoreSequence(const std::string& path) const {
  std::vector<std::string> readBodies;
  for (int slot = 0; slot < uclTqif::kReadSlots; ++slot) readBodies.push_back(link_.ReadCommand(slot));
  if (std::string error = SaveConfig(record_, path, SeqCommandsNotRead(readBodies)); !error.empty())
    return {Outcome::FileError, error, {}};
  return {};
}

std::vector<SettingChange> Session::ApplySequence(const SequenceFile& file) {
  fromMonitor_ = false;
  return ApplyFileSettings(file.record, record_);
}

}  // namespace kv::app
