#pragma once
// The fleet register as JSON for `kv7300ctl fleet --json`, through the same
// JSON classes as the record: always valid UTF-8, dates as
// "yyyy/mm/dd hh:nn:ss", a missing date as null.
#include <string>
#include <vector>

#include "app/fleet_register.h"

namespace kv {

// An array of monitors, each with its due date, days left and state
// ("overdue", "due-soon", "fine", "unknown") as of `today`.
std::string MonitorsToJson(const std::vector<app::MonitorRow>& rows, KvDate today);
// An array of events, newest first as given.
std::string EventsToJson(const std::vector<app::FleetEvent>& events);

}  // namespace kv
