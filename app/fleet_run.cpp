/*
 * Runs one template command file over monitor after monitor and writes a CSV summary of the
 * outcomes. Next waits, pumping events, for a connected monitor; Take reads it and applies the
 * template to the session's record, the confirm hook may turn it into a skip, and Write sends it
 * with read-back verification. Every outcome passes through finish, which stores it, clears the
 * pending monitor and calls the finished hook. Next starts at once while a monitor is still
 * connected, so WaitForUnplug between calls is what keeps the same monitor from being taken again.
 */
#include "app/fleet_run.h"

#include <algorithm>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "files/update_log.h"

namespace kv::app {

// A value outside the three named states gives "?".
const char* FleetStateName(FleetMonitor::State state) {
  switch (state) {
    case FleetMonitor::State::Verified: return "verified";
    case FleetMonitor::State::Failed: return "failed";
    case FleetMonitor::State::Skipped: return "skipped";
  }
  return "?";
}

FleetRun::FleetRun(Session& session, SequenceFile templateFile, std::function<void()> pump, Hooks hooks)
    : session_(session), template_(std::move(templateFile)), pump_(std::move(pump)), hooks_(std::move(hooks)) {}

void FleetRun::setPhase(Phase phase) {
  if (hooks_.phase) hooks_.phase(phase);
}

FleetCounts FleetRun::Counts() const {
  FleetCounts c;
  for (const FleetMonitor& m : monitors_) {
    if (m.state == FleetMonitor::State::Verified) ++c.done;
    if (m.state == FleetMonitor::State::Failed) ++c.failed;
    if (m.state == FleetMonitor::State::Skipped) ++c.skipped;
  }
  return c;
}

bool FleetRun::Next() {
  setPhase(Phase::WaitingForMonitor);
  // The stop hook is asked each turn before pump_ runs, so a stop takes effect within one pump.
  while (session_.Connection() != ConnectionState::Connected) {
    if (hooks_.stop && hooks_.stop()) {
      setPhase(Phase::Stopped);
      return false;
    }
    pump_();
  }
  // Take false means the monitor is already finished, after a failed read or a repeat skip, and
  // the run goes on.
  if (!Take()) return true;
  if (hooks_.confirm && !hooks_.confirm(pending_))
    Skip();
  else
    Write();
  return true;
}

bool FleetRun::WaitForUnplug() {
  setPhase(Phase::WaitingForUnplug);
  while (session_.Connection() == ConnectionState::Connected) {
    if (hooks_.stop && hooks_.stop()) {
      setPhase(Phase::Stopped);
      return false;
    }
    pump_();
  }
  return true;
}

void FleetRun::finish(FleetMonitor monitor) {
  // The fleet register records the monitor and its verdict here once it exists.
  monitors_.push_back(std::move(monitor));
  // Cleared so a finished monitor never lingers as the pending one.
  pending_ = {};
  if (hooks_.finished) hooks_.finished(monitors_.back());
}

bool FleetRun::Take() {
  FleetMonitor m;
  setPhase(Phase::Reading);
  if (const Result read = session_.Read(); !read.ok()) {
    m.result = read.text.empty() ? LoadText(5416) : read.text;
    finish(std::move(m));
    return false;
  }
  m.serial = Trim(session_.Record().SerialNo());
  m.station = Trim(session_.Record().StationID());
  // Only a verified earlier visit counts; a monitor that failed or was skipped before is taken
  // again without asking.
  const bool seen = std::any_of(monitors_.begin(), monitors_.end(), [&](const FleetMonitor& done) {
    return done.state == FleetMonitor::State::Verified && done.serial == m.serial;
  });
  // Without a repeat hook a verified serial is always skipped.
  if (seen && !(hooks_.repeat && hooks_.repeat(m))) {
    m.state = FleetMonitor::State::Skipped;
    m.result = LoadText(5870);
    finish(std::move(m));
    return false;
  }
  // The changes are worked out on the session's record before the confirm hook sees them in
  // pending_.
  m.changes = session_.ApplySequence(template_);
  pending_ = std::move(m);
  return true;
}

void FleetRun::Skip() {
  // A copy, since finish clears pending_ afterwards.
  FleetMonitor m = pending_;
  m.state = FleetMonitor::State::Skipped;
  m.result = LoadText(5871);
  finish(std::move(m));
}

void FleetRun::Write() {
  FleetMonitor m = pending_;
  setPhase(Phase::Writing);
  // A monitor is done only once read back.
  const bool verify = session_.VerifyWrites();
  session_.SetVerifyWrites(true);
  const Result written = session_.Update();
  session_.SetVerifyWrites(verify);
  if (!written.ok()) {
    // A write left unfinished says what the monitor acknowledged.
    m.result = written.text.empty() ? LoadText(5430) : written.text;
  } else if (!written.logProblem.empty()) {
    // A monitor the update log does not hold is not done.
    m.result = written.logProblem;
  } else {
    m.state = FleetMonitor::State::Verified;
    // The count shown is the settings the last verdict reports, or 0 without one.
    const int settings = session_.LastVerdict() ? session_.LastVerdict()->settings : 0;
    m.result = LoadText(5862, {std::to_string(settings)});
  }
  finish(std::move(m));
}

namespace {

std::string CsvField(const std::string& text) {
  // Quoted only when it holds a comma, quote, CR or LF, each quote doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// CRs vanish and line breaks become spaces, so a message of several lines reads as one in its
// cell.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    out += c == '\n' ? ' ' : c;
  }
  return Trim(out);
}

}  // namespace

std::string FleetSummaryCsv(const std::vector<FleetMonitor>& monitors) {
  std::string out;
  // The headings text holds the column titles separated by '|', one CSV field each; rows end in CR
  // LF.
  const std::string headings = LoadText(5872);
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = headings.find('|', start);
    out += CsvField(headings.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    out += ',';
    start = bar + 1;
  }
  out += "\r\n";
  for (const FleetMonitor& m : monitors) {
    // Only a verified write is known to have changed anything.
    std::string changes;
    for (const SettingChange& c : m.state == FleetMonitor::State::Verified ? m.changes : std::vector<SettingChange>{}) {
      if (!changes.empty()) changes += "; ";
      changes += c.name + ": " + c.before + " -> " + c.after;
    }
    // A verified row gives just the state name; the others add their message, as in "failed: "
    // followed by the text.
    std::string result = FleetStateName(m.state);
    if (m.state != FleetMonitor::State::Verified) result += ": " + OneLine(m.result);
    out += CsvField(m.serial) + "," + CsvField(m.station) + "," + CsvField(result) + "," + CsvField(changes) + "\r\n";
  }
  return out;
}

std::string FleetSummaryPath(const ProgramValues& values, KvDate started) {
  const std::filesystem::path log = UpdateLogPath(values.AppFolder, values.FactoryRecordSuffix);
  // Placed beside the update log and named by the run's start to the second, so runs started in
  // different seconds get different files.
  return (log.parent_path() / ("FleetRun_" + FormatDate(started, "yyyymmdd_hhnnss") + ".csv")).string();
}

std::string WriteFleetSummary(const std::string& path, const std::vector<FleetMonitor>& monitors) {
  return WriteFileAtomically(path, FleetSummaryCsv(monitors));
}

}  // namespace kv::app
