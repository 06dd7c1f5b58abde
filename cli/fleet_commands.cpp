/*
 * Drives a run across several monitors through FleetRun and reports a write's read-back verdict.
 * RunFleet ties FleetRun's hooks to the terminal: notes and prompts go to stderr, the answer is
 * read from stdin, and each finished monitor gets one numbered, tab-separated line on stdout. It
 * then alternates Next and WaitForUnplug until the count is reached, a stop is asked or either
 * call returns false. Afterwards it prints the totals, writes the summary file and chooses the
 * exit code from both. ReportVerdict reads only the session's last verdict and prints it on stdout
 * or stderr.
 */
#include "cli/fleet_commands.h"

#include <cstdio>
#include <iostream>

#include "app/fleet_run.h"
#include "base/texts.h"
#include "cli/ctl_commands.h"

namespace kvctl {

namespace {

void Note(const std::string& text) {
  // Flushed at once so a prompt is on screen before getline blocks on stdin.
  std::fprintf(stderr, "%s\n", ctl::OneLine(text).c_str());
  std::fflush(stderr);
}

// The changes as "name: before -> after", joined by "; "; empty when there are none.
std::string Changes(const std::vector<kv::app::SettingChange>& changes) {
  std::string out;
  for (const auto& c : changes) {
    if (!out.empty()) out += "; ";
    out += c.name + ": " + c.before + " -> " + c.after;
  }
  return out;
}

}  // namespace

void ReportVerdict(const kv::app::Session& session) {
  const auto& verdict = session.LastVerdict();
  // Nothing is printed when no write happened or the write was not read back.
  if (!verdict || verdict->state == kv::app::WriteVerdict::State::NotRead) return;
  if (verdict->ok()) {
    // A verified write: a single line on stdout, carrying the number of settings checked.
    std::printf("%s\n", ctl::OneLine(kv::LoadText(5862, {std::to_string(verdict->settings)})).c_str());
    return;
  }
  std::fprintf(stderr, "kv7300ctl: %s\n", ctl::OneLine(kv::LoadText(5867)).c_str());
  // One stderr line per setting that differs, with the value meant and the value the monitor
  // holds.
  for (const auto& d : verdict->differences)
    std::fprintf(stderr, "  %s\n", ctl::OneLine(kv::LoadText(5866, {d.setting, d.meant, d.held})).c_str());
}

int RunFleet(kv::app::Session& session, const kv::app::SequenceFile& templateFile, const FleetOptions& options) {
  using kv::app::FleetMonitor;
  using kv::app::FleetRun;
  const kv::KvDate started = kv::KvDate::now();
  bool endOfInput = false;
  FleetRun::Hooks hooks;
  // The run stops when stdin has ended (set by the confirm hook) or when the caller's stop
  // function says so; an empty `options.stop` is never called.
  hooks.stop = [&] { return endOfInput || (options.stop && options.stop()); };
  hooks.phase = [&](FleetRun::Phase phase) {
    // Only the wait for the next monitor is announced, naming the port; the other phases pass
    // silently.
    if (phase == FleetRun::Phase::WaitingForMonitor) Note(kv::LoadText(5868, {options.portName}));
  };
  hooks.confirm = [&](const FleetMonitor& m) {
    if (options.yes) return true;
    Note(m.serial + "  " + m.station);
    if (m.changes.empty()) Note(kv::LoadText(5468));
    for (const auto& c : m.changes) Note("  " + c.name + ": " + c.before + " -> " + c.after);
    Note(kv::LoadText(5873));
    std::string answer;
    // End of input declines this monitor and sets endOfInput, so the stop hook ends the run
    // instead of prompting again for each monitor.
    if (!std::getline(std::cin, answer)) {
      endOfInput = true;
      return false;
    }
    // Only "s" or "S" skips; any other answer, an empty line too, writes the monitor.
    return answer != "s" && answer != "S";
  };
  // Counts finished monitors; the hook increments it, so the lines on stdout are numbered from 1
  // in finishing order.
  int number = 0;
  hooks.finished = [&](const FleetMonitor& m) {
    // A verified monitor shows its changes; any other state shows its result text. An empty field
    // prints "-" so the tab-separated columns keep their number.
    const std::string detail = m.state == FleetMonitor::State::Verified ? Changes(m.changes) : ctl::OneLine(m.result);
    std::printf("%d\t%s\t%s\t%s\t%s\n", ++number, m.serial.empty() ? "-" : m.serial.c_str(),
                m.station.empty() ? "-" : m.station.c_str(), kv::app::FleetStateName(m.state),
                detail.empty() ? "-" : detail.c_str());
    std::fflush(stdout);
  };
  FleetRun run(session, templateFile, options.pump, hooks);
  // A count of 0 means no limit: only Next, WaitForUnplug or the stop hook end the loop.
  while (options.count == 0 || static_cast<int>(run.Monitors().size()) < options.count) {
    if (!run.Next()) break;
    // When the last monitor wanted is done, the loop ends without asking for it to be unplugged.
    if (options.count > 0 && static_cast<int>(run.Monitors().size()) >= options.count) break;
    Note(kv::LoadText(5869));
    if (!run.WaitForUnplug()) break;
  }
  const kv::app::FleetCounts counts = run.Counts();
  std::printf("%s\n", ctl::OneLine(kv::LoadText(5876, {std::to_string(counts.done), std::to_string(counts.failed),
                                               std::to_string(counts.skipped)}))
                          .c_str());
  // Exit 1 when any monitor failed. The summary failure below makes it 2 only when nothing failed,
  // so a failed monitor is never hidden behind it.
  int code = counts.failed > 0 ? 1 : 0;
  // The summary's file name comes from the program values and the run's start time.
  const std::string path = kv::app::FleetSummaryPath(session.Values(), started);
  if (const std::string problem = kv::app::WriteFleetSummary(path, run.Monitors()); !problem.empty()) {
    std::fprintf(stderr, "kv7300ctl: %s\n", ctl::OneLine(kv::LoadText(5875, {problem})).c_str());
    if (code == 0) code = 2;
  } else {
    Note(kv::LoadText(5874, {path}));
  }
  return code;
}

}  // namespace kvctl
