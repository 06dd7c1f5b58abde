/*
 * Checks the words after `fleet` and answers the list and history queries from a fleet register.
 * ParseFleetArgs fills a FleetArgs from the positional words and the --json and --due options. It
 * returns an empty string on success or the reason the arguments are refused. RunFleetQuery then
 * reads the register in pages of 1000, and checks the register's Problem only once the paging
 * ends, so a failed read prints nothing. It prints JSON, a padded table (PrintTable) or indented
 * event lines. Any command other than list is answered as history, so import is handled elsewhere.
 */
#include "cli/fleet.h"

#include <cstdio>

#include "app/fleet_table.h"
#include "base/text_helpers.h"
#include "platform/fleet_json_qt.h"

namespace kvctl {

namespace {

// Process exit codes: success, a register query that failed, and a refused argument.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Columns of `fleet list`, as wide as their longest value.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  // One entry per column; it grows to the cell count of the longest row, so a row with fewer cells
  // leaves the later columns untouched.
  std::vector<std::size_t> widths;
  auto width = [](const std::string& s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so "é" (two bytes) has width 1 and the
    // padding stays aligned. A character that a terminal draws two columns wide still counts as
    // one.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;  // characters, not bytes
    return n;
  };
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) {
      // A row longer than every earlier one opens a new column at width 0 before the max below.
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], width(row[i]));
    }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The gap is the column's spare width plus two spaces: with widths[0] = 6 and cell "ABC"
      // (width 3), 5 spaces follow it. The last cell of a row gets no padding.
      if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

// On refusal `out` may be partly filled; the caller only uses it when "" comes back. The
// subcommand is checked before --due, so `fleet history X --due 3` is refused with the --due
// message and not with a serial message.
std::string ParseFleetArgs(const QStringList& pos, bool json, const std::optional<QString>& due, FleetArgs& out) {
  // pos[0] is "fleet".
  if (pos.size() < 2) return "fleet wants list, history SERIAL or import FILE...";
  out.command = pos.at(1);
  out.json = json;
  if (out.command == "list") {
    // list takes no further words; the first extra word is named in the message.
    if (pos.size() != 2) return "unexpected argument " + pos.at(2).toStdString();
  } else if (out.command == "history") {
    if (pos.size() != 3) return "fleet history wants one serial number";
    // The serial is trimmed, so a serial made only of spaces is refused like a missing one.
    out.serial = kv::Trim(pos.at(2).toStdString());
    if (out.serial.empty()) return "fleet history wants one serial number";
  } else if (out.command == "import") {
    if (pos.size() < 3) return "fleet import wants one or more files";
    // Every word after "import" is a file; their existence is not checked here.
    out.files = pos.mid(2);
    // --json is refused for import before --due is looked at, so this message wins when both are
    // given.
    if (json) return "--json goes with fleet list and fleet history";
  } else {
    return "unknown fleet command " + out.command.toStdString() + "; see --help";
  }
  if (due) {
    if (out.command != "list") return "--due goes with fleet list only";
    bool ok = false;
    const int days = due->toInt(&ok);
    // toInt refuses "3.5" and "abc"; "-1" and "40000" parse but fall outside 0..36500. "30" is
    // stored as 30.
    if (!ok || days < 0 || days > 36500) return "--due wants a whole number of days from 0 to 36500";
    out.dueWithinDays = days;
  }
  return {};
}

// `today` is taken once, so every due-date cell, the JSON and the `--due` filter measure from the
// same moment.
int RunFleetQuery(kv::app::FleetRegister& fleet, const FleetArgs& args) {
  const kv::KvDate today = kv::KvDate::now();
  if (args.command == "list") {
    kv::app::MonitorQuery query;
    query.today = today;
    query.dueWithinDays = args.dueWithinDays;
    // The optional is tested for presence, not value: `--due 0` still sorts by due date, and only
    // a missing --due sorts by serial.
    query.sort = args.dueWithinDays ? kv::app::MonitorQuery::Sort::Due : kv::app::MonitorQuery::Sort::Serial;
    std::vector<kv::app::MonitorRow> rows;
    for (;;) {
      // The offset is the count fetched so far. A page shorter than 1000 ends the loop, so a
      // register of exactly 1000 monitors costs one more call that returns an empty page. A
      // failing call that returns nothing also ends the loop, and the Problem check below catches
      // it.
      std::vector<kv::app::MonitorRow> page = fleet.Monitors(query, static_cast<int>(rows.size()), 1000);
      rows.insert(rows.end(), page.begin(), page.end());
      if (page.size() < 1000) break;
    }
    // Checked after paging, so a read that failed partway prints no partial list and exits 1.
    if (const std::string problem = fleet.Problem(); !problem.empty()) {
      std::fprintf(stderr, "kv7300ctl: fleet register: %s\n", problem.c_str());
      return kFailed;
    }
    if (args.json) {
      std::fputs(kv::MonitorsToJson(rows, today).c_str(), stdout);
      return kOk;
    }
    std::vector<std::vector<std::string>> table;
    // The heading row is part of `table`, so PrintTable widens each column to fit its heading too.
    table.push_back(kv::app::FleetHeadings());
    for (const auto& row : rows) {
      std::vector<std::string> cells;
      // One cell per FleetColumn, in the order 0 to kFleetColumns - 1, matching FleetHeadings.
      for (int c = 0; c < kv::app::kFleetColumns; ++c)
        cells.push_back(kv::app::FleetCell(row, static_cast<kv::app::FleetColumn>(c), today));
      table.push_back(std::move(cells));
    }
    PrintTable(table);
    return kOk;
  }
  // history
  std::vector<kv::app::FleetEvent> events;
  for (;;) {
    // Same paging as the list: the offset is the number of events already held, and a page shorter
    // than 1000 ends the loop.
    std::vector<kv::app::FleetEvent> page = fleet.History(args.serial, static_cast<int>(events.size()), 1000);
    events.insert(events.end(), page.begin(), page.end());
    if (page.size() < 1000) break;
  }
  if (const std::string problem = fleet.Problem(); !problem.empty()) {
    std::fprintf(stderr, "kv7300ctl: fleet register: %s\n", problem.c_str());
    return kFailed;
  }
  // An empty history is an error only when the serial is not in the register at all. A known
  // monitor with no events prints nothing and exits 0.
  if (events.empty() && !fleet.Monitor(args.serial, today)) {
    std::fprintf(stderr, "kv7300ctl: no monitor %s in the fleet register\n", args.serial.c_str());
    return kFailed;
  }
  if (args.json) {
    std::fputs(kv::EventsToJson(events).c_str(), stdout);
    return kOk;
  }
  for (const auto& e : events) {
    // One header line per event: PC time, kind, ok or failed, and user@host.
    std::printf("%s  %s  %s  %s@%s\n", kv::FormatDate(e.pcTime, "yyyy/mm/dd hh:nn:ss").c_str(),
                kv::app::EventKindName(e.kind), e.ok ? "ok" : "failed", e.user.c_str(), e.host.c_str());
    const std::string detail = kv::app::EventDetail(e, false);
    std::string::size_type from = 0;
    // The detail is split on newlines, each piece indented four spaces: "a\nb" prints "    a" and
    // "    b". An empty detail prints nothing, and a trailing newline adds no empty line because
    // `from` reaches the size.
    while (from < detail.size()) {
      const auto end = detail.find('\n', from);
      std::printf("    %s\n", detail.substr(from, end - from).c_str());
      if (end == std::string::npos) break;
      from = end + 1;
    }
  }
  return kOk;
}

}  // namespace kvctl
