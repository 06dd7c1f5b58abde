#pragma once
// `kv7300ctl fleet`: the register's monitors, one monitor's events and the
// import of update logs and calibration records. No port is opened.
#include <QStringList>

#include <optional>
#include <string>

#include "app/fleet_register.h"

namespace kvctl {

struct FleetArgs {
  QString command;        // list, history, import
  std::string serial;     // history
  QStringList files;      // import
  std::optional<int> dueWithinDays;
  bool json = false;
};

// The arguments after "fleet" checked; "" or why they are refused (exit 2).
std::string ParseFleetArgs(const QStringList& positional, bool json, const std::optional<QString>& due,
                           FleetArgs& out);

// list and history; the exit code.
int RunFleetQuery(kv::app::FleetRegister& fleet, const FleetArgs& args);

}  // namespace kvctl
