#pragma once
// The fleet run: monitor after monitor on one port gets the settings of one
// template. Each that connects is read, its differences from the template
// are listed, written (once confirmed), read back, logged; then the run waits
// for it to be unplugged and the next one to connect. The identity (serial
// number, station, user ID) is never taken from the template: Update does not
// send it and the file does not hold it.
#include <functional>
#include <string>
#include <vector>

#include "app/file_settings.h"
#include "app/session.h"

namespace kv::app {

struct FleetMonitor {
  enum class State { Verified, Failed, Skipped };
  std::string serial;   // trimmed, "" when the read failed
  std::string station;  // trimmed
  State state = State::Failed;
  std::string result;  // why it failed or was skipped, or the verified text
  std::vector<SettingChange> changes;
};

const char* FleetStateName(FleetMonitor::State state);

struct FleetCounts {
  int done = 0, failed = 0, skipped = 0;
};

class FleetRun {
 public:
  enum class Phase { WaitingForMonitor, Reading, Writing, WaitingForUnplug, Stopped };
  struct Hooks {
    // Before the write: the changes the template makes; false skips this monitor.
    std::function<bool(const FleetMonitor& monitor)> confirm;
    // Whether a monitor whose serial number was done in this run is done again.
    std::function<bool(const FleetMonitor& monitor)> repeat;
    std::function<void(Phase phase)> phase;
    std::function<void(const FleetMonitor& monitor)> finished;
    // Asked while waiting; true ends the run before the next monitor.
    std::function<bool()> stop;
  };

  // `pump` is the session's: it processes port events or waits briefly.
  FleetRun(Session& session, SequenceFile templateFile, std::function<void()> pump, Hooks hooks);

  // Waits for a monitor and takes it through the run. False when stopped
  // while waiting (nothing is added then).
  bool Next();
  // Waits until the monitor just done is gone (port closed or link down).
  // False when stopped first.
  bool WaitForUnplug();

  // The steps of Next() for a caller that waits by itself. Take reads the
  // connected monitor and puts the template over it: true when it now waits
  // for Write or Skip (Pending()), false when it ended (a failed read, a
  // serial number already done) and was added to Monitors().
  bool Take();
  const FleetMonitor& Pending() const { return pending_; }
  void Write();
  void Skip();

  const std::vector<FleetMonitor>& Monitors() const { return monitors_; }
  FleetCounts Counts() const;
  bool AllVerified() const { return Counts().failed == 0; }

 private:
  void setPhase(Phase phase);
  void finish(FleetMonitor monitor);

  Session& session_;
  SequenceFile template_;
  std::function<void()> pump_;
  Hooks hooks_;
  std::vector<FleetMonitor> monitors_;
  FleetMonitor pending_;
};

// The summary as CSV: serial, station, result, what changed ("A2 Alarm: 10.0
// -> 12.0; ..."); fields with a comma, quote or line end are quoted.
std::string FleetSummaryCsv(const std::vector<FleetMonitor>& monitors);
// "FleetRun_YYYYMMDD_hhmmss.csv" in the folder of the update log.
std::string FleetSummaryPath(const ProgramValues& values, KvDate started);
// Writes the summary atomically; "" or why not.
std::string WriteFleetSummary(const std::string& path, const std::vector<FleetMonitor>& monitors);

}  // namespace kv::app
