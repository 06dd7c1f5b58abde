/*
 * Builds the lines of the calibration CSV log and appends one entry at a time. CsvField quotes a
 * field only when it must, Join makes a CR LF line from the fields, and the header comes from
 * loaded text 5592 split at each '|'. AppendCalibrationLog reads the whole current file, adds the
 * header if the text is empty, adds the new line, and rewrites the file through
 * WriteFileAtomically.
 */
#include "files/calibration_log.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/atomic_file.h"
#include "base/posix_file.h"
#include "base/texts.h"

namespace kv {

namespace {

std::string CsvField(const std::string& text) {
  // Only a comma, a quote, a CR or an LF forces quoting. Inside quotes each '"' is doubled, so a"b
  // becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string Join(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out.push_back(',');
    out += CsvField(fields[i]);
  }
  return out + "\r\n";
}

}  // namespace

std::filesystem::path CalibrationLogPath(const std::filesystem::path& folder) {
  return folder / "KV7300_Calibration.csv";
}

std::vector<std::string> CalibrationLogHeader() {
  std::vector<std::string> headings;
  // The header fields are the parts of text 5592 split at '|'; the entry's columns must keep the
  // same count and order.
  std::stringstream all(LoadText(5592));
  for (std::string h; std::getline(all, h, '|');) headings.push_back(h);
  return headings;
}

std::vector<std::string> CalibrationLogColumns(const CalibrationEntry& e) {
  return {FormatDate(e.when, "yyyy/mm/dd hh:nn:ss"),
          e.span ? LoadText(5219) : LoadText(5218),
          e.serialNo,
          e.gas,
          e.concentration,
          e.before,
          e.after,
          e.result};
}

std::string CalibrationLogLine(const CalibrationEntry& entry) {
  std::string line = Join(CalibrationLogColumns(entry));
  // Drops the two characters of the CR LF that Join always appends.
  line.resize(line.size() - 2);
  return line;
}

std::string AppendCalibrationLog(const std::filesystem::path& folder, const CalibrationEntry& entry) {
  const std::filesystem::path path = CalibrationLogPath(folder);
  if (std::string refused = NotRegularFileError(path); !refused.empty()) return refused;

  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    // Falls back to EACCES when the failed open left errno at 0, so the message always carries a
    // reason.
    if (!in) return DescribeFileError("Cannot read", path, errno ? errno : EACCES);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return DescribeFileError("Cannot read", path, EIO);
  } else if (ec) {
    return DescribeFileError("Cannot reach", path, ec.value());
  }
  // A last line without its end (a file edited by hand) keeps its text.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  // The header is written only when the file is new or empty. An existing file keeps its own first
  // line.
  if (text.empty()) text = Join(CalibrationLogHeader());
  text += Join(CalibrationLogColumns(entry));
  return WriteFileAtomically(path, text);
}

}  // namespace kv
