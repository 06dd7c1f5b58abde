/*
 * Stores each calibration run as a tab-separated text file, and reads back both these files and
 * the CSV calibration log. CalibrationRunText writes a marker first line, "key<TAB>value" lines,
 * then Step and Reading lines; ParseCalibrationRun reverses it and rejects a text without the
 * marker or a valid Started date. Each run file is named after the serial number and start time.
 * HoldsStep matches a log entry to the run that holds the same step, by serial number, step kind
 * and a PC time within 1.5 seconds, and the lookups scan run files or loaded runs through it.
 * RunFromLogEntry builds a one-step run from a log entry alone.
 */
#include "files/calibration_run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/atomic_file.h"
#include "base/posix_file.h"
#include "base/texts.h"
#include "base/value_formats.h"

namespace kv {

namespace {

constexpr const char* kFirstLine = "KV7300 calibration run 1";
constexpr const char* kDatePattern = "yyyy/mm/dd hh:nn:ss";

std::optional<KvDate> ParseDate(const std::string& text) {
  int y, mo, d, h, mi, s;
  char tail;
  // The trailing %c catches any character after the seconds; sscanf then returns 7, so the text is
  // rejected. A return below 6 means a part is missing.
  if (std::sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return std::nullopt;
  return KvDate::fromParts(y, mo, d, h, mi, s);
}

// A field never holds the file's separators.
std::string Field(std::string text) {
  // Replaces tabs and line ends with spaces, so a value can never add a column or a line to the
  // run file.
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

// Empty fields are kept, so "a<TAB><TAB>b" gives "a", "" and "b", and an empty line gives one
// empty field.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// One CSV line as the calibration record writes it (quoted fields doubled).
std::vector<std::string> CsvFields(const std::string& line) {
  // Reverses CsvField: quotes switch quoting on and off, and a doubled quote inside quotes gives
  // one quote. So "x,""y""",z reads as the two fields x,"y" and z.
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cur += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

bool IsText(const std::string& text, int id) {
  // Accepts the text in either language, so a log written under the other language setting still
  // reads correctly.
  return text == RawText(id, Language::English) || text == RawText(id, Language::Japanese);
}

// Keeps letters, digits and '-', drops spaces and turns any other byte into '_': "AB 12/3" becomes
// "AB12_3". An empty result becomes "_", so the name never starts with the separator.
std::string FileSafe(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-') out += static_cast<char>(c);
    else if (c != ' ') out += '_';
  }
  return out.empty() ? std::string("_") : out;
}

std::string ReadingText(double value, int precision) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", precision, value);
  return buf;
}

}  // namespace

std::filesystem::path CalibrationRunFolder(const std::filesystem::path& folder) { return folder / "KV7300_Calibration"; }

std::filesystem::path CalibrationRunPath(const std::filesystem::path& folder, const CalibrationRun& run) {
  std::string serial = run.serialNo;
  while (!serial.empty() && (serial.back() == ' ' || serial.back() == '-')) serial.pop_back();
  return CalibrationRunFolder(folder) / (FileSafe(serial) + "_" + FormatDate(run.started, "yyyymmdd_hhnnss") + ".txt");
}

std::string CalibrationRunText(const CalibrationRun& r) {
  // ParseCalibrationRun requires this exact first line; any other first line rejects the file.
  std::string out = std::string(kFirstLine) + "\n";
  auto line = [&](const char* key, const std::string& value) { out += std::string(key) + "\t" + Field(value) + "\n"; };
  line("Started", FormatDate(r.started, kDatePattern));
  line("SerialNo", r.serialNo);
  line("SpecNo", r.specNo);
  line("Rom", r.rom);
  line("StationID", r.stationID);
  line("UserID", r.userID);
  line("Gas", r.gas);
  line("FullScale", r.fullScale);
  line("Unit", r.unit);
  line("Decimals", std::to_string(r.decimals));
  line("CalLimit", std::to_string(r.calLimitDays));
  // An absent span level is written as an empty value, which ParseNumber then leaves unset on
  // reading.
  line("SpanLevel", r.spanLevel ? ReadingText(*r.spanLevel, 6) : std::string());
  for (const CalibrationStep& s : r.steps) {
    // A Step line always has nine tab-separated fields. An unknown monitor time is written as an
    // empty field.
    out += "Step\t" + std::string(s.span ? "span" : "zero") + "\t" + FormatDate(s.pcTime, kDatePattern) + "\t" +
           (s.monitorTime ? FormatDate(*s.monitorTime, kDatePattern) : std::string()) + "\t" + Field(s.concentration) +
           "\t" + Field(s.before) + "\t" + Field(s.after) + "\t" + Field(s.result) + "\t" + (s.ok ? "1" : "0") + "\n";
  }
  for (const RunReading& g : r.readings)
    out += "Reading\t" + ReadingText(g.seconds, 1) + "\t" + ReadingText(g.value, 6) + "\n";
  return out;
}

std::optional<CalibrationRun> ParseCalibrationRun(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  // The first line must equal the marker exactly; a CR is removed only from the lines after it.
  if (!std::getline(in, line) || line != kFirstLine) return std::nullopt;
  CalibrationRun r;
  bool started = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = Split(line, '\t');
    // Lines with fewer than two fields and lines with unknown keys are ignored, so blank or extra
    // lines do not fail the parse.
    if (f.size() < 2) continue;
    const std::string& key = f[0];
    const std::string& v = f[1];
    if (key == "Started") {
      const auto d = ParseDate(v);
      // A Started date that cannot be read rejects the whole file, not just that line.
      if (!d) return std::nullopt;
      r.started = *d;
      started = true;
    } else if (key == "SerialNo") r.serialNo = v;
    else if (key == "SpecNo") r.specNo = v;
    else if (key == "Rom") r.rom = v;
    else if (key == "StationID") r.stationID = v;
    else if (key == "UserID") r.userID = v;
    else if (key == "Gas") r.gas = v;
    else if (key == "FullScale") r.fullScale = v;
    else if (key == "Unit") r.unit = v;
    else if (key == "Decimals") r.decimals = std::clamp(std::atoi(v.c_str()), 0, 6);
    else if (key == "CalLimit") r.calLimitDays = std::atoi(v.c_str());
    else if (key == "SpanLevel") {
      if (const auto n = ParseNumber(v)) r.spanLevel = static_cast<float>(*n);
    } else if (key == "Step" && f.size() >= 9) {
      CalibrationStep s;
      s.span = v == "span";
      const auto pc = ParseDate(f[2]);
      // A step without a readable PC time is dropped, because HoldsStep matches on that time. An
      // unreadable monitor time only leaves it unset.
      if (!pc) continue;
      s.pcTime = *pc;
      if (const auto m = ParseDate(f[3])) s.monitorTime = *m;
      s.concentration = f[4];
      s.before = f[5];
      s.after = f[6];
      s.result = f[7];
      s.ok = f[8] == "1";
      r.steps.push_back(std::move(s));
    } else if (key == "Reading" && f.size() >= 3) {
      const auto t = ParseNumber(v);
      const auto value = ParseNumber(f[2]);
      // Readings past kMaxRunReadings, and readings with non-finite or unreadable numbers, are
      // dropped without failing the file.
      if (t && value && std::isfinite(*t) && std::isfinite(*value) && r.readings.size() < kMaxRunReadings)
        r.readings.push_back({*t, static_cast<float>(*value)});
    }
  }
  if (!started) return std::nullopt;
  return r;
}

std::string WriteCalibrationRun(const std::filesystem::path& folder, const CalibrationRun& run) {
  const std::filesystem::path runs = CalibrationRunFolder(folder);
  std::error_code ec;
  // create_directories makes any missing parent folders and accepts a folder that already exists;
  // only a set error code fails.
  std::filesystem::create_directories(runs, ec);
  if (ec) return DescribeFileError("Cannot make the folder", runs, ec.value());
  // Runs with the same serial number and start time map to the same path, so a later write
  // replaces the earlier file.
  return WriteFileAtomically(CalibrationRunPath(folder, run), CalibrationRunText(run));
}

std::vector<CalibrationEntry> ReadCalibrationLog(const std::filesystem::path& folder, std::string& error) {
  error.clear();
  std::vector<CalibrationEntry> entries;
  const std::filesystem::path path = CalibrationLogPath(folder);
  std::error_code ec;
  // A missing log is not an error and gives an empty list; only a failure to check the path sets
  // `error`.
  if (!std::filesystem::exists(path, ec)) {
    if (ec) error = DescribeFileError("Cannot reach", path, ec.value());
    return entries;
  }
  if (std::string refused = NotRegularFileError(path, "read"); !refused.empty()) {
    error = refused;
    return entries;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = DescribeFileError("Cannot read", path, errno ? errno : EACCES);
    return entries;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = CsvFields(line);
    // Lines with fewer than eight fields are skipped, as is any line whose first field is not a
    // date.
    if (f.size() < 8) continue;
    const auto when = ParseDate(f[0]);
    if (!when) continue;  // the header, or a line edited out of shape
    CalibrationEntry e;
    e.when = *when;
    e.span = IsText(f[1], 5219);
    e.serialNo = f[2];
    e.gas = f[3];
    e.concentration = f[4];
    e.before = f[5];
    e.after = f[6];
    e.result = f[7];
    entries.push_back(std::move(e));
  }
  return entries;
}

namespace {

bool HoldsStep(const CalibrationRun& run, const CalibrationEntry& entry) {
  if (run.serialNo != entry.serialNo) return false;
  for (const CalibrationStep& s : run.steps)
    if (s.span == entry.span && std::abs(s.pcTime.serial() - entry.when.serial()) * 86400.0 < 1.5) return true;
  return false;
}

}  // namespace

std::optional<CalibrationRun> FindCalibrationRun(const std::filesystem::path& folder, const CalibrationEntry& entry) {
  CalibrationRun key;
  key.serialNo = entry.serialNo;
  // A run holding only the serial number reuses the naming rule. The name up to the first '_'
  // limits which files are read, and HoldsStep then checks the serial number itself.
  const std::string prefix = CalibrationRunPath(folder, key).filename().string();
  const std::string serialPart = prefix.substr(0, prefix.find('_') + 1);
  std::error_code ec;
  std::filesystem::directory_iterator it(CalibrationRunFolder(folder), ec);
  if (ec) return std::nullopt;
  // Files are visited in directory order and the first run that holds the step is returned. A file
  // that cannot be read or parsed is skipped.
  for (const auto& file : it) {
    const std::string name = file.path().filename().string();
    if (name.rfind(serialPart, 0) != 0 || !file.is_regular_file(ec)) continue;
    std::ifstream in(file.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto run = ParseCalibrationRun(text);
    if (run && HoldsStep(*run, entry)) return run;
  }
  return std::nullopt;
}

// The pointer refers into `runs` and stays valid only while that vector is unchanged.
const CalibrationRun* FindCalibrationRun(const std::vector<CalibrationRun>& runs, const CalibrationEntry& entry) {
  for (const CalibrationRun& run : runs)
    if (HoldsStep(run, entry)) return &run;
  return nullptr;
}

std::vector<CalibrationRun> ReadCalibrationRuns(const std::filesystem::path& folder) {
  std::vector<CalibrationRun> runs;
  std::error_code ec;
  std::filesystem::directory_iterator it(CalibrationRunFolder(folder), ec);
  if (ec) return runs;
  for (const auto& file : it) {
    if (!file.is_regular_file(ec)) continue;
    std::ifstream in(file.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only files that parse as runs are kept, in directory order.
    if (auto run = ParseCalibrationRun(text)) runs.push_back(std::move(*run));
  }
  return runs;
}

CalibrationRun RunFromLogEntry(const CalibrationEntry& e) {
  CalibrationRun r;
  r.started = e.when;
  r.serialNo = e.serialNo;
  r.gas = e.gas;
  // readingsKept is false because a log entry carries no readings.
  r.readingsKept = false;
  CalibrationStep s;
  s.span = e.span;
  s.pcTime = e.when;
  s.concentration = e.concentration;
  s.before = e.before;
  s.after = e.after;
  s.result = e.result;
  // The step counts as successful only when its result equals text 5593 in either language.
  s.ok = IsText(e.result, 5593);
  r.steps.push_back(std::move(s));
  // A span entry also takes its span level from the concentration, when that text is a number.
  if (e.span)
    if (const auto n = ParseNumber(e.concentration)) r.spanLevel = static_cast<float>(*n);
  return r;
}

}  // namespace kv
