/*
 * Keeps kv7300ctl's commands in one table and builds the help texts from it. FindCommand looks up
 * a row by name; Overview lists every row in aligned columns, and CommandHelp expands one row.
 * ErrorLine and UsageLine give every message the same prefix and a single trailing newline.
 * DateText and ParseDate print and accept the same fixed date form.
 */
#include "cli/ctl_commands.h"

#include <cctype>
#include <cstdio>

namespace ctl {

// A function-local static, built on the first call; every field views a string literal, so the
// views stay valid for the whole run.
const std::vector<CommandInfo>& Commands() {
  static const std::vector<CommandInfo> commands = {
      {"ports", "", "list serial ports, marking USB converters",
       "Lists every serial port the system knows: its name, device path and description; USB serial\n"
       "converters (10c4:ea60) are marked. Opens no port."},
      {"config", "", "print the program values",
       "Prints the program values in effect (the configuration file of --folder over the built-in\n"
       "values, then the options given), one \"Name = value\" a line; passwords are masked."},
      {"read", "[--seq FILE] [--json] [--log]", "read the monitor's identity and settings",
       "Reads the identity, every setting and the calibration history and prints a summary.\n"
       "  --seq FILE  also store the settings as a command-sequence file\n"
       "  --json      print the whole record as JSON instead of the summary\n"
       "  --log       append a \"Read\" line to the update log"},
      {"write", "FILE [--id] [--dry-run] [--no-verify] [--report FILE.pdf]", "write a command-sequence file to the monitor",
       "Reads the monitor, puts the settings of FILE over what it read and writes them as Update does\n"
       "(every setting but the identity), reads back what it wrote, then appends \"Write\" to the update\n"
       "log. Exit 1 when the monitor holds other values than were written; each is named.\n"
       "  --id         write through Update ID instead (logged as \"WriteID\")\n"
       "  --dry-run    list what the write would change and write nothing\n"
       "  --no-verify  do not read back what the write stored\n"
       "  --report FILE.pdf  also write the as-found / as-left report of the write"},
      {"fleet-run", "FILE [--yes] [--count N]", "write the file to monitor after monitor on the port",
       "Reads each monitor that connects on the port, lists what FILE changes on it, writes it (after\n"
       "a line on standard input, or at once with --yes), reads it back and logs it; then waits for the\n"
       "next monitor. A serial number already done is skipped. Prints one line per monitor and saves\n"
       "a summary beside the update log. Exit 1 when a monitor failed.\n"
       "  --yes        write each monitor without asking\n"
       "  --count N    end after N monitors"},
      {"clock", "[--set \"YYYY-MM-DD hh:mm:ss\"]", "set the monitor's clock",
       "Sets the monitor's clock to the time the command goes out, or to the time given with --set\n"
       "(the years 2000 to 2099: the monitor keeps two year digits). Prints the time set."},
      {"power-off", "", "switch the monitor off", "Switches the monitor off; it stays silent for a few seconds."},
      {"zero", "", "zero calibration",
       "Runs a zero calibration in clean air. Ends with exit 1 when the monitor reports it failed or is still\n"
       "busy after --cal-limit seconds. Appends a line to the calibration record."},
      {"span", "[--conc X]", "span calibration",
       "Runs a span calibration with the monitor's calibration gas concentration, or X.\n"
       "  --conc X    the span gas concentration (above 0, at most the full scale)\n"
       "Appends a line to the calibration record."},
      {"watch", "[--count N]", "live readings, one line each",
       "Prints the live reading once a second until Ctrl+C, or N times with --count N."},
      {"fleet", "list [--due DAYS] [--json] | history SERIAL [--json] | import FILE...",
       "the fleet register: monitors, their events, imports",
       "Opens no port.\n"
       "  list [--due DAYS] [--json]  the monitors with their calibration due dates; --due DAYS only\n"
       "                              those due within DAYS days, overdue ones included\n"
       "  history SERIAL [--json]     one monitor's events, newest first\n"
       "  import FILE...              update logs and calibration records; a file imported again adds\n"
       "                              nothing, bad rows are named\n"
       "  --register URL              a PostgreSQL register instead of kv7300.db"},
      {"certificate", "--out FILE.pdf [--serial S [--date D]]", "calibration certificate as PDF",
       "Writes the calibration certificate of the last run of the connected monitor, or with --serial of\n"
       "the last run of S in the calibration record (no monitor needed); --date picks the run of that day\n"
       "(\"YYYY-MM-DD\") or second (\"YYYY-MM-DD hh:mm:ss\").\n"
       "  --technician NAME  the name signed on it (else the configuration's Technician)\n"
       "  --paper a4|letter  the paper (else the configuration's Report Paper, A4)"},
  };
  return commands;
}

// Drops CR, and turns each LF into one space unless the text so far is empty or already ends in a
// space. Trailing spaces are then trimmed: "A\r\n\r\nB" gives "A B".
std::string OneLine(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A linear search that returns the first row with that name, or nullptr when none matches.
const CommandInfo* FindCommand(std::string_view name) {
  for (const CommandInfo& c : Commands())
    if (c.name == name) return &c;
  return nullptr;
}

// Summaries start at column 32. A head of 30 characters or fewer is padded with at least two
// spaces, and a longer head puts its summary on the next line, indented. For example, "  ports" is
// 7 characters and gets 25 spaces. The last newline is removed.
std::string Overview() {
  std::string text = "KV-7300 monitor commands.\n\nCommands (kv7300ctl COMMAND --help tells more):\n";
  for (const CommandInfo& c : Commands()) {
    std::string head = "  " + std::string(c.name);
    if (!c.synopsis.empty()) head += " " + std::string(c.synopsis);
    if (head.size() > 30) {
      text += head + "\n" + std::string(32, ' ');
    } else {
      text += head + std::string(32 - head.size(), ' ');
    }
    text += std::string(c.summary) + "\n";
  }
  if (!text.empty()) text.pop_back();
  return text;
}

// Usage line, a blank line, the details, a blank line, then a pointer to the options every command
// shares; the text ends in a newline.
std::string CommandHelp(const CommandInfo& command) {
  std::string text = "Usage: kv7300ctl [OPTIONS] " + std::string(command.name);
  if (!command.synopsis.empty()) text += " " + std::string(command.synopsis);
  text += "\n\n" + std::string(command.details) + "\n\n";
  text += "Options for every command (--port, --simulate, --folder, --timeout, --retry, ...): kv7300ctl --help\n";
  return text;
}

// Trailing newlines and spaces are stripped first, so the result always ends in exactly one
// newline.
std::string ErrorLine(std::string_view text) {
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return "kv7300ctl: " + line + "\n";
}

// The first letter is lowered only when the second is lowercase, so a capitalised word becomes a
// clause but an all-capitals word stays. Trailing periods, spaces and newlines are then dropped:
// "Unknown option 'x'." for read becomes "kv7300ctl: unknown option 'x'; see kv7300ctl read
// --help".
std::string UsageLine(std::string_view text, std::string_view command) {
  std::string line(text);
  // Qt's parser says "Unknown option 'x'." as a sentence; ours are clauses.
  if (line.size() > 1 && std::isupper(static_cast<unsigned char>(line[0])) &&
      std::islower(static_cast<unsigned char>(line[1])))
    line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
  while (!line.empty() && (line.back() == '.' || line.back() == ' ' || line.back() == '\n')) line.pop_back();
  line += "; see kv7300ctl ";
  if (!command.empty()) line += std::string(command) + " ";
  line += "--help";
  return ErrorLine(line);
}

// Prints the same layout that ParseDate accepts.
std::string DateText(kv::KvDate date) { return kv::FormatDate(date, "yyyy-mm-dd hh:nn:ss"); }

// The length, separators and digits are checked before sscanf, because %d alone would accept
// signs, blanks or short fields. "2026-3-05 10:00:00" fails on its length. Month and day ranges
// are not checked here; the result of fromParts is returned as it is.
std::optional<kv::KvDate> ParseDate(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  const std::string t(text);
  // Exactly the printed form: four, two, two digits, a blank, two:two:two.
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return std::nullopt;
  return kv::KvDate::fromParts(y, mo, d, h, mi, s);
}

}  // namespace ctl
