#pragma once
// The fleet register as the windows and kv7300ctl show it: a monitor's due
// state, the table's columns and cells, the table as CSV and an event told in
// words. No window; the fleet window and `kv7300ctl fleet` share it.
#include <optional>
#include <string>
#include <vector>

#include "app/fleet_register.h"
#include "app/monitor_commands.h"
#include "record/cls_instrument.h"

namespace kv::app {

struct Due {
  std::optional<KvDate> date;
  int daysLeft = 0;  // negative when overdue; 0 without a date
  DueState state = DueState::Unknown;
};

// The register's due date, or CalLimit days after its last calibration.
Due DueOfRow(const MonitorRow& row, KvDate today);
// From the monitor's own calibration date (channel 0) and CalLimit, for a
// record without a register row.
Due DueOfRecord(const clsInstrument& record, KvDate today);
// Red, amber and green; black when not known.
Rgb DueColour(DueState state);
// "Calibration due 2026/03/01 (12 days left)", "... (overdue by 5 days)".
std::string DueLine(const Due& due);

enum class FleetColumn {
  Serial, StationId, UserId, Gas, FullScale, LastSeen, LastCalibration, Due, DaysLeft, LastWrite, WriteResult
};
inline constexpr int kFleetColumns = 11;

std::vector<std::string> FleetHeadings();
std::string FleetCell(const MonitorRow& row, FleetColumn column, KvDate today);
// The order a click on the column's heading asks of the register.
MonitorQuery::Sort SortOfColumn(FleetColumn column);

// One CSV line (CR LF at its end); a field with a comma, a quote or a line
// break is quoted.
std::string CsvLine(const std::vector<std::string>& fields);

// "Read", "Zero" ... in the program's language.
std::string EventKindText(EventKind kind);
// What the event did, for the history pane: a write's changes as the Update
// preview shows them, a calibration's values, a read's settings (unless
// `withSettings` is false).
std::string EventDetail(const FleetEvent& event, bool withSettings = true);

}  // namespace kv::app
