#pragma once
// kv7300ctl's read-back report and its fleet run.
#include <functional>
#include <string>

#include "app/session.h"

namespace kvctl {

// After Update: "Verified: ..." on stdout, or the settings that differ on
// stderr; nothing when the write was not read back.
void ReportVerdict(const kv::app::Session& session);

struct FleetOptions {
  std::string portName;
  bool yes = false;  // write without asking
  int count = 0;     // monitors to take; 0 until stopped
  std::function<bool()> stop;
  std::function<void()> pump;
};

// Runs monitor after monitor; exit code 0 when every one verified, 1 when one
// failed, 2 when the summary could not be saved.
int RunFleet(kv::app::Session& session, const kv::app::SequenceFile& templateFile, const FleetOptions& options);

}  // namespace kvctl
