/*
 * Carries out the monitor commands over one link and one record: read, power off, write (Update,
 * or Update ID for the identity only) and set clock. Each command reports through the optional
 * Callbacks, any of which may be empty, and brackets its link work with busyOn and busyOff. A
 * write runs CheckBeforeWrite, asks to confirm, marks the flags to send, sends, restores the
 * identity flags, may read back what was written into verdict_, then logs the state held after the
 * write. Time comes from cb_.now when it is set, else from the clock.
 */
#include "app/monitor_commands.h"

#include <cmath>
#include <cstdio>

#include "app/edit_tracker.h"
#include "app/setting_words.h"
#include "base/monitor_text.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "base/text_helpers.h"
#include "record/gas_rules.h"
#include "record/settings_catalogue.h"

namespace kv::app {

namespace {

// "Spec No (BS), Alarm (A2)": the settings of the write commands given.
std::string WrittenList(const std::vector<std::string>& bodies) {
  std::string out;
  for (const std::string& body : bodies) {
    const std::string key = body.substr(0, 2);
    const CommandRow* row = FindCommand(key);
    std::string name = key;
    // A per-station command is named by station number: the four characters from position 5 read
    // as hex, plus one, so "0002" names station 3. Others take their first field's caption, and an
    // unknown key stays as its two letters.
    if (row && row->perStation)
      name = LoadText(5682, {std::to_string(HexValue(body.substr(5, 4)).value_or(0) + 1)});
    else if (row && row->fieldCount() > 0)
      name = SettingCaption(row->fields[0]);
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

MonitorCommands::MonitorCommands(uclTqif& link, clsInstrument& record, Callbacks callbacks)
    : link_(link), record_(record), cb_(std::move(callbacks)) {}

KvDate MonitorCommands::now() const { return cb_.now ? cb_.now() : KvDate::now(); }
std::string MonitorCommands::nowText() const { return GeneralDate(now()); }

void MonitorCommands::info(const std::string& text, Rgb color) {
  if (cb_.info) cb_.info(text, color);
}

bool MonitorCommands::ReadMonitor() {
  // No suffix check and no log, unlike ReadAndLog; both give the clock warning even after a failed
  // read.
  const bool ok = read();
  clockWarning();
  return ok;
}

bool MonitorCommands::ReadAndLog() {
  // A refused suffix stops before any link work. The log is written only after a good read, and a
  // log error is shown without changing the result.
  if (cb_.suffixOk && !cb_.suffixOk()) {
    if (cb_.refuse) cb_.refuse(LoadText(5382), ProgramTitle());
    return false;
  }
  const bool ok = read();
  if (ok && cb_.updateLog) {
    const std::string error = cb_.updateLog(record_, kActionRead);
    if (!error.empty() && cb_.refuse) cb_.refuse(error, ProgramTitle());
  }
  clockWarning();
  return ok;
}

bool MonitorCommands::read() {
  // When not connected, the busy indicator is never turned on.
  if (!link_.Connected()) {
    info(LoadText(5417), kFailureColor);
    link_.AddLog(LoadText(5522, {nowText()}));
    return false;
  }
  if (cb_.busyOn) cb_.busyOn(LoadText(6004), LoadText(6056));
  info(LoadText(5414), kProgressColor);
  link_.AddLog(LoadText(5517, {nowText()}));
  const KvDate start = now();
  const bool ok = link_.GetInstrument(&record_);
  if (ok) {
    record_.setCommFlags(true);
    record_.setImportFlag(false);
    if (cb_.displayUpdate) cb_.displayUpdate(record_);
    // The settings are whole and may be written; only the history is missing.
    if (!link_.GetLatestHistory(&record_)) info(LoadText(5780), kFailureColor);
    // The analog list comes after the history attempt, so it still appears when only the history
    // failed.
    analogList();
    info(LoadText(5415), kProgressColor);
    link_.AddLog(LoadText(5519, {nowText(), ElapsedText(now() - start)}));
  } else {
    // A read that broke off is a failure even when some replies came.
    info(LoadText(5416), kFailureColor);
    link_.AddLog(LoadText(5520));
    // A failure whose last line is "HC,R" gets one extra message.
    if (record_.FailLine() == "HC,R") info(LoadText(5590), kFailureColor);
    link_.AddLog(LoadText(5521, {nowText(), ElapsedText(now() - start)}));
  }
  if (cb_.busyOff) cb_.busyOff();
  return ok;
}

void MonitorCommands::analogList() {
  // Nothing is listed without an info callback; each channel value is divided by 1000 and shown
  // with three decimals, so 1234 gives "1.234V".
  if (!cb_.info) return;
  static const char* const kLabels[] = {"ch0 PHOTO     ", "ch1 PRESS.     ", "ch2 1.2V(100/110)",
                                        "ch3 3.3VB(1/2)", "ch4 SEN. REF.",   "ch5 ESM TH",
                                        "ch6 BATT.     ", "ch7 GND       "};
  cb_.info(LoadText(5890), kAnalogColor);
  for (int n = 0; n < 8; ++n)
    cb_.info(std::string(kLabels[n]) + "\t: " + FormatNumber(record_.AnalogValue(n) / 1000.0, "0.000") + "V",
             kAnalogColor);
  char adreal[32];
  std::snprintf(adreal, sizeof adreal, "%.7g", static_cast<double>(record_.AdrealValue()));
  cb_.info(std::string("ext SENSOR    \t: ") + adreal, kAnalogColor);
  cb_.info(" ", kAnalogColor);
  cb_.info("BIAS         \t: " + std::to_string(record_.Bias()), kAnalogColor);
  cb_.info(" ", kAnalogColor);
}

void MonitorCommands::clockWarning() {
  // The offset's serial is in days and only more than one day, either way, warns: 2.25 gives "2"
  // days and the quarter day as elapsed time.
  const double offset = std::fabs(record_.SysDateOffset().serial());
  if (offset <= 1.0) return;
  const double days = std::floor(offset);
  info(LoadText(5591, {std::to_string(static_cast<long long>(days)), ElapsedText(KvDate(offset - days))}), kFailureColor);
}

bool MonitorCommands::PowerOff() {
  // Returns false only when declined; not being connected just adds a message, and the power-off
  // is sent and the record cleared regardless.
  if (cb_.confirm && !cb_.confirm(LoadText(5347), LoadText(5348))) return false;
  if (!link_.Connected()) info(LoadText(5409), kFailureColor);
  info(LoadText(5406), kProgressColor);
  link_.BodyPowerOff();
  // Without its acknowledgement the monitor may still be on.
  if (link_.PowerOffAcknowledged())
    info(LoadText(5407), kProgressColor);
  else
    info(LoadText(5409), kFailureColor);
  record_.setCommFlags(false);
  record_.setImportFlag(false);
  record_.ClearDatas();
  if (cb_.afterPowerOff) cb_.afterPowerOff();
  clockWarning();
  return true;
}

MonitorCommands::IdentityFlags MonitorCommands::IdentityFlags::Of(const clsInstrument& r) {
  // A copy of the change flags of serial, dummy serial, user ID, station ID and each station name,
  // which RestoreTo puts back as they were.
  IdentityFlags f;
  f.serialNo = r.Change_SerialNo();
  f.dummySerial = r.Change_DummySerial();
  f.userID = r.Change_UserID();
  f.stationID = r.Change_StationID();
  for (int i = 0; i < clsInstrument::kStations; ++i) f.stations[static_cast<std::size_t>(i)] = r.Change_StationList(i);
  return f;
}

void MonitorCommands::IdentityFlags::RestoreTo(clsInstrument& r) const {
  r.setChange_SerialNo(serialNo);
  r.setChange_DummySerial(dummySerial);
  r.setChange_UserID(userID);
  r.setChange_StationID(stationID);
  for (int i = 0; i < clsInstrument::kStations; ++i) r.setChange_StationList(i, stations[static_cast<std::size_t>(i)]);
}

void MonitorCommands::MarkForUpdate(clsInstrument& record) {
  // The two user gas entries keep the flags they had across SetChangeFlags, so they are sent only
  // when already marked.
  const bool ls0 = record.Change_LSData(0), ls1 = record.Change_LSData(1);
  record.SetChangeFlags(true, false);
  record.setChange_LSData(0, ls0);
  record.setChange_LSData(1, ls1);
}

MonitorCommands::Refusal MonitorCommands::CheckBeforeWrite(bool identityOnly) const {
  const bool enabled = record_.GasEnabled(0);
  // Alarm order is checked only with channel 0 enabled and A1 or A2 to be sent.
  if (enabled && (record_.sendA1() || record_.sendA2()) && !AlarmOrderOk(record_, 0))
    return {LoadText(5361), LoadText(5362)};
  if (record_.sendSA() && !AutoCalCheck(record_, 0, record_.AutoCalib(0))) return {LoadText(5380), LoadText(5381)};
  if (record_.sendGJ() && !enabled) return {LoadText(5365), LoadText(5366)};
  // An enabled channel without a gas would be written as such.
  if (!identityOnly && enabled && Trim(record_.GasName(0)).empty()) return {LoadText(5680), LoadText(5366)};
  // A gas value too long for its field would reach the monitor cut short.
  clsInstrument marked = record_;
  if (!identityOnly) MarkForUpdate(marked);
  if (const std::string unfit = UnfitGasValue(marked); !unfit.empty()) {
    // "A2 123456.0" as the serial log has it; the message names the setting.
    const CommandRow* row = FindCommand(unfit.substr(0, 2));
    const std::string named = row ? SettingCaption(row->fields[0]) + unfit.substr(2) : unfit;
    return {LoadText(5363, {named}), LoadText(5362)};
  }
  // A text the monitor cannot hold would be stored garbled and break later reads.
  if (const std::string bad = UnsendableText(marked, identityOnly); !bad.empty()) return {bad, ProgramTitle()};
  return {};
}

// Only marked texts are checked, and the first bad one is returned. A full write checks only the
// Spec No; an identity write checks only the identity texts and station names.
std::string MonitorCommands::UnsendableText(const clsInstrument& r, bool identityOnly) {
  auto check = [](bool marked, const std::string& name, const std::string& text, std::size_t width) {
    if (!marked) return std::string();
    const std::string reason = MonitorTextError(text, width);
    return reason.empty() ? reason : LoadText(5469, {name, text, reason});
  };
  std::string bad = check(r.Change_SpecNo() && !identityOnly, LoadText(8042), r.SpecNo(), kSpecNoWidth);
  if (!identityOnly) return bad;
  if (bad.empty()) bad = check(r.Change_SerialNo(), LoadText(5608), r.SerialNo(), kSerialNoWidth);
  if (bad.empty()) bad = check(r.Change_DummySerial(), LoadText(5897), r.DummySerial(), kDummySerialWidth);
  if (bad.empty()) bad = check(r.Change_UserID(), LoadText(5610), r.UserID(), kUserIDWidth);
  if (bad.empty()) bad = check(r.Change_StationID(), LoadText(5609), r.StationID(), kStationIDWidth);
  for (int i = 0; bad.empty() && i < clsInstrument::kStations; ++i)
    bad = check(r.Change_StationList(i), StationCaption(i), r.StationList(i), kStationNameWidth);
  return bad;
}

bool MonitorCommands::Update() { return write(false); }
bool MonitorCommands::UpdateID() { return write(true); }

bool MonitorCommands::write(bool identityOnly) {
  const Refusal refusal = CheckBeforeWrite(identityOnly);
  if (!refusal.text.empty()) {
    if (cb_.refuse) cb_.refuse(refusal.text, refusal.title);
    return false;
  }
  // A decline returns false before any busy indicator or message.
  if (cb_.confirm && !cb_.confirm(LoadText(5309), LoadText(identityOnly ? 5255 : 5310))) return false;
  if (cb_.busyOn) cb_.busyOn(LoadText(6001), LoadText(6057));
  // Update sends no identity; edits of it stay marked for a later Update ID.
  const IdentityFlags pending = IdentityFlags::Of(record_);
  if (!identityOnly) MarkForUpdate(record_);
  if (!identityOnly && cb_.recordFromMonitor && !cb_.recordFromMonitor()) KeepMonitorTexts(record_);
  link_.AddLog(LoadText(5535, {nowText()}));
  info(LoadText(5428), kProgressColor);
  // The record as sent, kept for HeldAfterWrite and the log.
  const clsInstrument sent = record_;
  const bool ok = link_.SetInstrument(&record_);
  // Restored only after Update, straight after the send and before any read-back.
  if (!identityOnly) pending.RestoreTo(record_);
  // Cleared on each write, so with verify_ off or a cancel no verdict exists and the write counts
  // as verified.
  verdict_.reset();
  // A cancel held until the store stops here: the write is then not read back.
  if (ok && verify_ && link_.CancelRequested()) info(LoadText(5867), kFailureColor);
  if (ok && verify_ && !link_.CancelRequested()) verifyWrite();
  const bool verified = !verdict_ || verdict_->ok();
  if (ok) {
    // The log describes the monitor: what was written (as read back, once it
    // was), not the edits Update left for Update ID.
    readBack_ = verdict_ && verdict_->state != WriteVerdict::State::NotRead && verdict_->settings > 0;
    sent_ = sent;
    held_ = HeldAfterWrite(sent, cb_.lastRead ? cb_.lastRead() : nullptr, ReadBack());
    if (cb_.updateLog) {
      const std::string error = cb_.updateLog(*held_, identityOnly ? kActionWriteID : kActionWrite);
      if (!error.empty() && cb_.refuse) cb_.refuse(error, ProgramTitle());
    }
    if (verified) info(LoadText(5429), kProgressColor);
  } else if (link_.NothingToWrite()) {
    info(LoadText(5429), kProgressColor);  // nothing was marked: no failure
  } else {
    info(LoadText(5430), kFailureColor);
    // When some commands went out but nothing was stored, the list is kept in halfWritten_ for the
    // warning.
    if (!link_.WrittenCommands().empty() && !link_.WriteStored()) {
      halfWritten_ = LoadText(5681, {WrittenList(link_.WrittenCommands())});
      info(halfWritten_, kFailureColor);
    }
  }
  if (cb_.busyOff) cb_.busyOff();
  if (!halfWritten_.empty() && cb_.warn) cb_.warn(halfWritten_, ProgramTitle());
  // A read-back that differs lists the differences; one that could not be read gets a text of its
  // own.
  if (ok && !verified && cb_.warn) {
    const std::string text = verdict_->state == WriteVerdict::State::Differs
                                 ? LoadText(5863, {DifferenceLines(verdict_->differences)})
                                 : LoadText(5864);
    cb_.warn(text, LoadText(5865));
  }
  if (ok && verified && cb_.inform) cb_.inform(LoadText(5311), LoadText(5312));
  return ok;
}

void MonitorCommands::verifyWrite() {
  const std::vector<std::string> written = link_.WrittenCommands();
  // Only the written commands with a read-back form are read; with none, the verdict keeps its
  // default state and zero settings, so readBack_ stays false.
  const std::vector<std::string> bodies = ReadBackBodies(written);
  WriteVerdict verdict;
  verdict.settings = static_cast<int>(bodies.size());
  if (bodies.empty()) {
    verdict_ = verdict;
    return;
  }
  const std::string count = std::to_string(bodies.size());
  if (cb_.busyOn) cb_.busyOn(LoadText(5860, {count}), LoadText(6057));
  info(LoadText(5861, {count}), kProgressColor);
  link_.AddLog(LoadText(5861, {count}));
  // The record takes what the monitor holds: that is what it now works with.
  const clsInstrument meant = record_;
  if (!link_.ReadCommands(&record_, bodies)) {
    verdict.state = WriteVerdict::State::NotRead;
    info(LoadText(5864), kFailureColor);
  } else {
    // Only the written commands are compared, between the record before the read and what the
    // monitor returned.
    verdict.differences = CompareWritten(written, meant, record_);
    if (verdict.differences.empty()) {
      info(LoadText(5862, {count}), kProgressColor);
    } else {
      verdict.state = WriteVerdict::State::Differs;
      info(LoadText(5863, {DifferenceLines(verdict.differences)}), kFailureColor);
    }
  }
  link_.AddLog(verdict.ok() ? LoadText(5862, {count}) : LoadText(5867));
  verdict_ = std::move(verdict);
}

void MonitorCommands::KeepMonitorTexts(clsInstrument& r) {
  for (const CommandRow* row : WriteGroups()) {
    // Only text settings marked to send are looked at; when the first field is blank, all the
    // group's flags are cleared, so an empty text is not sent over what the monitor holds.
    if (row->write != Notation::Text || row->role != FlagRole::Setting || !AnyFlagOn(*row, r)) continue;
    if (!Trim(FieldText(*row, row->fields[0], r, Notation::Text)).empty()) continue;
    for (const FlagRef f : row->flags) SetFlag(r, f, false);
  }
}

bool MonitorCommands::SetClock(std::optional<KvDate> when) {
  const std::string question = LoadText(5309) + "\n\n" + LoadText(5891, {GeneralDate(when ? *when : now())});
  if (cb_.confirm && !cb_.confirm(question, LoadText(5215))) return false;
  if (cb_.busyOn) cb_.busyOn(LoadText(6001), LoadText(6057));
  // The offset is zeroed before sending, even if the set then fails.
  record_.setSysDateOffset(KvDate(0));
  link_.AddLog(LoadText(5535, {nowText()}));
  info(LoadText(5428), kProgressColor);
  // Holds the time actually sent: the one given, or now.
  clockSent_ = when ? *when : now();
  const bool ok = link_.SetDateTime(*clockSent_);
  info(ok ? LoadText(5429) : LoadText(5430), ok ? kProgressColor : kFailureColor);
  if (cb_.busyOff) cb_.busyOff();
  if (ok && cb_.inform) cb_.inform(LoadText(5311), LoadText(5312));
  return ok;
}

}  // namespace kv::app
