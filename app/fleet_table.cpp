/*
 * Turns register rows and events into the texts, colours and sort orders the fleet table shows.
 * Due dates come from DueOfRow or DueOfRecord through Make, which adds the state and the day
 * count. FleetCell formats each column from a row, CsvLine quotes fields for export, and
 * EventDetail joins an event's lines. The translated lists (headings, event kinds, write results)
 * are each one loaded text split at '|'.
 */
#include "app/fleet_table.h"

#include <cstdio>

#include "base/texts.h"

namespace kv::app {

namespace {

// Every '|' ends a part and empty parts are kept: "a||b" gives three parts, "" gives one empty
// part, and a text without a bar comes back whole. At the last part, bar is npos, so bar - from
// wraps to a huge count, which substr takes as "to the end".
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type from = 0;
  for (;;) {
    const auto bar = text.find('|', from);
    parts.push_back(text.substr(from, bar - from));
    if (bar == std::string::npos) return parts;
    from = bar + 1;
  }
}

std::string Day(const std::optional<KvDate>& d) { return d ? FormatDate(*d, "yyyy/mm/dd") : std::string(); }
std::string Moment(const std::optional<KvDate>& d) {
  return d ? FormatDate(*d, "yyyy/mm/dd hh:nn:ss") : std::string();
}

// A full scale as the monitor gives it: 100, 20.5, 0.25.
std::string Number(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", value);
  return buf;
}

// Without a date, daysLeft stays 0 as Due documents, and StateOf still gets the empty date to
// choose the state.
Due Make(std::optional<KvDate> due, KvDate today) {
  Due d;
  d.date = due;
  d.state = StateOf(due, today);
  if (due) d.daysLeft = DaysLeft(*due, today);
  return d;
}

}  // namespace

Due DueOfRow(const MonitorRow& row, KvDate today) {
  // A due date stored in the row wins; only without one is it derived from the last calibration
  // and CalLimit.
  return Make(row.due ? row.due : DueDate(row.lastCalibration, row.calLimit), today);
}

Due DueOfRecord(const clsInstrument& record, KvDate today) {
  std::optional<KvDate> calibrated;
  // The record's reset value (-101) and the zero day mean none.
  if (const KvDate d = record.CalibDate(0); d.serial() > 0 && d.hasDate()) calibrated = d;
  // Only the channel-0 calibration date reaches LastCalibration; its second argument is always
  // empty here.
  return Make(DueDate(LastCalibration(calibrated, std::nullopt), record.CalLimit()), today);
}

Rgb DueColour(DueState state) {
  switch (state) {
    case DueState::Overdue: return {220, 0, 0};
    case DueState::DueSoon: return {200, 120, 0};
    case DueState::Fine: return {0, 140, 0};
    case DueState::Unknown: break;
  }
  // Unknown, and any value outside the enum, fall through to black.
  return {0, 0, 0};
}

std::string DueLine(const Due& due) {
  // Three texts: one for no date, the overdue one with the days made positive (daysLeft -5 gives
  // "5"), and otherwise the date with the days left, 0 included on the due day itself.
  if (!due.date) return LoadText(5832);
  if (due.daysLeft < 0) return LoadText(5831, {Day(due.date), std::to_string(-due.daysLeft)});
  return LoadText(5830, {Day(due.date), std::to_string(due.daysLeft)});
}

std::vector<std::string> FleetHeadings() { return Split(LoadText(5821)); }

std::string FleetCell(const MonitorRow& row, FleetColumn column, KvDate today) {
  switch (column) {
    case FleetColumn::Serial: return row.serial;
    case FleetColumn::StationId: return row.stationId;
    case FleetColumn::UserId: return row.userId;
    case FleetColumn::Gas: return row.gas;
    case FleetColumn::FullScale:
      // A row with no gas and a zero full scale gets an empty cell instead of "0 " and a unit;
      // otherwise %g drops trailing zeros, so 20.5 and "ppm" give "20.5 ppm".
      return row.gas.empty() && row.fullScale == 0 ? std::string() : Number(row.fullScale) + " " + row.unit;
    case FleetColumn::LastSeen: return Moment(row.lastSeen);
    case FleetColumn::LastCalibration: return Day(row.lastCalibration);
    case FleetColumn::Due: return Day(DueOfRow(row, today).date);
    case FleetColumn::DaysLeft: {
      const Due due = DueOfRow(row, today);
      return due.date ? std::to_string(due.daysLeft) : std::string();
    }
    case FleetColumn::LastWrite: return Moment(row.lastWrite);
    case FleetColumn::WriteResult:
      if (!row.lastWrite) return {};
      // The loaded text holds the ok word at part 0 and the failed word at part 1; at() throws if
      // it has fewer than two parts.
      return Split(LoadText(5835)).at(row.lastWriteOk ? 0 : 1);
  }
  return {};
}

// Some columns share an order: FullScale sorts by gas, DaysLeft by due date, WriteResult by last
// write.
MonitorQuery::Sort SortOfColumn(FleetColumn column) {
  using S = MonitorQuery::Sort;
  switch (column) {
    case FleetColumn::Serial: return S::Serial;
    case FleetColumn::StationId: return S::StationId;
    case FleetColumn::UserId: return S::UserId;
    case FleetColumn::Gas:
    case FleetColumn::FullScale: return S::Gas;
    case FleetColumn::LastSeen: return S::LastSeen;
    case FleetColumn::LastCalibration: return S::LastCalibration;
    case FleetColumn::Due:
    case FleetColumn::DaysLeft: return S::Due;
    case FleetColumn::LastWrite:
    case FleetColumn::WriteResult: return S::LastWrite;
  }
  return S::Serial;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    const std::string& f = fields[i];
    // Only a field with a comma, quote, CR or LF is quoted, and each quote inside it is doubled:
    // 5"x becomes "5""x".
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      line += f;
      continue;
    }
    line += '"';
    for (char c : f) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line + "\r\n";
}

std::string EventKindText(EventKind kind) {
  const std::vector<std::string> names = Split(LoadText(5825));
  const auto at = static_cast<std::size_t>(kind);
  // An index past the loaded list falls back to EventKindName, so each kind still shows some name.
  return at < names.size() ? names[at] : EventKindName(kind);
}

std::string EventDetail(const FleetEvent& e, bool withSettings) {
  std::string out;
  // A newline goes only between lines, so the result has no leading or trailing break and is empty
  // when nothing applies.
  auto line = [&out](const std::string& text) {
    if (!out.empty()) out += '\n';
    out += text;
  };
  if (!e.result.empty()) line(e.result);
  switch (e.kind) {
    case EventKind::Write:
    case EventKind::IdentityWrite:
      // A write with no changes still gets one line saying so.
      if (e.changes.empty()) line(LoadText(5838));
      for (const SettingChange& c : e.changes) line(c.name + ": " + c.before + " -> " + c.after);
      break;
    case EventKind::Zero:
    case EventKind::Span:
      line(LoadText(5837, {e.concentration, e.before, e.after}));
      break;
    case EventKind::Read:
      if (withSettings)
        for (const auto& [title, value] : e.settings) line(title + ": " + value);
      break;
    case EventKind::ClockSet:
    case EventKind::PowerOff: break;
  }
  // The source, when present, is always the last line.
  if (!e.source.empty()) line(e.source);
  return out;
}

}  // namespace kv::app
