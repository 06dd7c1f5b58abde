/*
 * Reads an update log or a calibration record CSV into fleet events and hands the new ones to a
 * fleet register. ParseFleetFile tells the two kinds apart by the first line's field count, then
 * turns each later line into either one event or one bad-row message naming file and line.
 * ImportFleetFile skips events the register already holds, records the rest, and adds what the
 * register refuses to the bad rows. In both kinds an event's id and line key are one content id
 * made from its line's text.
 */
#include "app/fleet_import.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"
#include "base/texts.h"
#include "base/text_helpers.h"
#include "files/calibration_log.h"
#include "files/update_log.h"

namespace kv::app {

namespace {

// Field counts of a line in each kind; the title line must match one of them for the file to be
// read at all.
constexpr std::size_t kUpdateLogFields = 295;
constexpr std::size_t kCalibrationFields = 8;
// Columns of the update log's line.
enum UpdateColumn : std::size_t {
  kAction = 0, kPcDate = 1, kSerial = 3, kSpecNo = 4, kRom = 5, kStation = 7, kUserId = 8, kCalLimit = 10,
  kGasName = 26, kCalibDate = 32,
};

// Splits on every comma with no quoting: "a,,b" gives three fields, and an empty line one empty
// field.
std::vector<std::string> SplitPlain(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(std::move(field));
  return fields;
}

// Fields with the calibration record's quoting; false for an open quote.
bool SplitQuoted(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one quote character: "a""b" gives a"b.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(std::move(field));
  // Quoting still open at the end, as when a quoted field holds a line break and the record runs
  // on to the next line, makes the line bad.
  return !quoted;
}

std::optional<KvDate> ParseDateTime(const std::string& text) {
  int y, mo, d, h, mi, s;
  char tail;
  // Accepts only "yyyy/mm/dd hh:mm:ss" with nothing after the seconds: a trailing character fills
  // tail and sscanf returns 7, refused like a short match.
  if (std::sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return std::nullopt;
  return KvDate::fromParts(y, mo, d, h, mi, s);
}

bool EitherLanguage(int id, const std::string& text) {
  return text == RawText(id, Language::English) || text == RawText(id, Language::Japanese);
}

// std::stol skips leading whitespace; text left after the number, or text stol cannot read as a
// number, gives none.
std::optional<int> WholeNumber(const std::string& text) {
  try {
    std::size_t used = 0;
    const long v = std::stol(text, &used);
    if (used != text.size()) return std::nullopt;
    return static_cast<int>(v);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

ParsedFleetFile ParseFleetFile(const std::filesystem::path& path) {
  ParsedFleetFile out;
  const std::string name = path.filename().string();
  if (std::string refused = NotRegularFileError(path, "read"); !refused.empty()) {
    out.error = refused;
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    out.error = "Cannot read " + path.string();
    return out;
  }
  std::vector<std::string> titles;
  std::string line;
  // number counts every line read, title and blank lines included, so messages name the file's own
  // line numbers.
  for (int number = 1; std::getline(in, line); ++number) {
    // CR LF lines lose the CR, so fields and content ids come out the same for either line ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Three leading bytes the first line may start with are dropped, so the first title and the
    // kind test see the text itself.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    auto bad = [&](const std::string& why) { out.badRows.push_back(LoadText(5809, {name, std::to_string(number), why})); };
    if (number == 1) {
      titles = SplitPlain(line);
      std::vector<std::string> quoted;
      // The plain split is tried first; a title line that neither split gives a known count for
      // leaves the kind Unknown and ends the read.
      if (titles.size() == kUpdateLogFields)
        out.kind = ParsedFleetFile::Kind::UpdateLog;
      else if (SplitQuoted(line, quoted) && quoted.size() == kCalibrationFields)
        out.kind = ParsedFleetFile::Kind::Calibration;
      if (out.kind == ParsedFleetFile::Kind::Unknown) {
        out.error = LoadText(5810, {path.string()});
        return out;
      }
      continue;
    }
    // Lines of blanks alone are skipped without a message.
    if (Trim(line).empty()) continue;
    FleetEvent e;
    e.source = name + ":" + std::to_string(number);
    if (out.kind == ParsedFleetFile::Kind::UpdateLog) {
      const std::vector<std::string> f = SplitPlain(line);
      if (f.size() != kUpdateLogFields) {
        bad(LoadText(5813, {std::to_string(f.size()), std::to_string(kUpdateLogFields)}));
        continue;
      }
      if (f[kAction] == "Read") e.kind = EventKind::Read;
      else if (f[kAction] == "Write") e.kind = EventKind::Write;
      else if (f[kAction] == "WriteID") e.kind = EventKind::IdentityWrite;
      else {
        bad(LoadText(5816, {f[kAction]}));
        continue;
      }
      const auto when = ParseDateTime(f[kPcDate]);
      if (!when) {
        bad(LoadText(5814, {f[kPcDate]}));
        continue;
      }
      e.pcTime = *when;
      e.serial = Trim(f[kSerial]);
      if (e.serial.empty()) {
        bad(LoadText(5815));
        continue;
      }
      e.specNo = Trim(f[kSpecNo]);
      // A ROM number or cal limit that is not a whole number is stored as 0.
      e.rom = WholeNumber(f[kRom]).value_or(0);
      e.stationId = Trim(f[kStation]);
      e.userId = Trim(f[kUserId]);
      e.calLimit = WholeNumber(f[kCalLimit]).value_or(0);
      // A gas field of "-----" leaves gas and calibration date unset; a calibration date before
      // serial 1 is dropped as well.
      if (f[kGasName] != "-----") {
        e.gas = Trim(f[kGasName]);
        if (const auto calib = ParseDateTime(f[kCalibDate]); calib && calib->serial() >= 1) e.monitorCalibDate = calib;
      }
      // Titles and values pair by position; both hold the update log's field count here.
      for (std::size_t i = 0; i < f.size(); ++i) e.settings.emplace_back(titles[i], f[i]);
      e.id = e.lineKey = ContentEventId("update-log", {line});
    } else {
      std::vector<std::string> f;
      if (!SplitQuoted(line, f)) {
        bad(LoadText(5817));
        continue;
      }
      if (f.size() != kCalibrationFields) {
        bad(LoadText(5813, {std::to_string(f.size()), std::to_string(kCalibrationFields)}));
        continue;
      }
      const auto when = ParseDateTime(f[0]);
      if (!when) {
        bad(LoadText(5814, {f[0]}));
        continue;
      }
      // The operation must equal text 5218 or 5219 in either language; the result counts as
      // success only when it equals text 5593.
      if (EitherLanguage(5218, f[1])) e.kind = EventKind::Zero;
      else if (EitherLanguage(5219, f[1])) e.kind = EventKind::Span;
      else {
        bad(LoadText(5816, {f[1]}));
        continue;
      }
      e.pcTime = *when;
      e.serial = Trim(f[2]);
      if (e.serial.empty()) {
        bad(LoadText(5815));
        continue;
      }
      e.gas = Trim(f[3]);
      e.concentration = f[4];
      e.before = f[5];
      e.after = f[6];
      e.result = f[7];
      e.ok = EitherLanguage(5593, f[7]);
      e.id = e.lineKey = ContentEventId("calibration", {line});
    }
    out.events.push_back(std::move(e));
  }
  // Unknown with no error here means the loop never ran: the file has no first line.
  if (out.kind == ParsedFleetFile::Kind::Unknown && out.error.empty()) out.error = LoadText(5810, {path.string()});
  return out;
}

FleetImportReport ImportFleetFile(FleetRegister& reg, const std::filesystem::path& path) {
  FleetImportReport report;
  report.file = path.string();
  ParsedFleetFile parsed = ParseFleetFile(path);
  report.error = parsed.error;
  report.problems = std::move(parsed.badRows);
  for (const FleetEvent& e : parsed.events) {
    // An event already held counts as already and is not passed to Record again.
    if (reg.HasEvent(e.id)) {
      ++report.already;
      continue;
    }
    if (std::string problem = reg.Record(e); !problem.empty()) {
      // The line number is taken after the last ':' of source, so a file name holding ':' still
      // gives the right number.
      report.problems.push_back(LoadText(5809, {path.filename().string(), e.source.substr(e.source.rfind(':') + 1), problem}));
      continue;
    }
    ++report.imported;
  }
  return report;
}

std::string FleetImportReport::Summary() const {
  return LoadText(5811, {file, std::to_string(imported), std::to_string(already), std::to_string(problems.size())});
}

}  // namespace kv::app
