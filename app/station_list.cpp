#include "app/station_list.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"
#include "base/monitor_text.h"
#include "base/posix_file.h"
#include "base/texts.h"

namespace kv::app {

bool IsNameChar(char c) {
  return c == ' ' || c == '-' || c == '_' || c == '/' || c == '<' || c == '>' || (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameText(std::string_view text) {
  for (char c : text)
    if (!IsNameChar(c)) return false;
  return true;
}

bool IsStationName(std::string_view text) { return text.size() <= kStationNameWidth && IsNameText(text); }

int LeftSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  return static_cast<int>(first == std::string_view::npos ? text.size() : first);
}

namespace {

std::string NameOfLine(std::string_view line) {
  std::string name;
  bool numberSeen = false;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find_first_of(",\t", start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) {
      const std::string_view piece = line.substr(start, end - start);
      if (!numberSeen) {
        numberSeen = true;
      } else {
        if (!name.empty()) name.push_back(',');
        name.append(piece);
      }
    }
    start = end + 1;
  }
  return name;
}

}  // namespace

StationFile ParseStationFile(std::string_view bytes) {
  StationFile file;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    const std::size_t lineEnd = end == std::string_view::npos ? bytes.size() : end;
    if (file.names.size() < static_cast<std::size_t>(kStationCount)) {
      const std::string_view line = bytes.substr(start, lineEnd - start);
      file.names.push_back(NameOfLine(line));
      if (line.find_first_of(",\t") == std::string_view::npos)
        file.unseparated.push_back(static_cast<int>(file.names.size()));
    } else {
      ++file.ignoredLines;
    }
    if (end == std::string_view::npos) break;
    start = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
  }
  return file;
}

StationList::StationList() = default;

StationList::StationList(const clsInstrument& record) {
  for (int i = 0; i < kStationCount; ++i) SetName(i, record.StationList(i));
}

void StationList::SetName(int index, std::string text) {
  const auto i = static_cast<std::size_t>(index);
  invalid_.at(i) = !IsStationName(text);
  names_.at(i) = std::move(text);
}

int StationList::FirstInvalid() const {
  for (int i = 0; i < kStationCount; ++i)
    if (invalid_[static_cast<std::size_t>(i)]) return i;
  return -1;
}

void StationList::ApplyTo(clsInstrument& record) const {
  for (int i = 0; i < kStationCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (names_[k] != record.StationList(i)) record.setStationList(i, names_[k]);
    if (imported_[k]) record.setChange_StationList(i, true);
  }
}

std::string StationList::ExportText() const {
  std::string text;
  for (int i = 0; i < kStationCount; ++i) {
    text += std::to_string(i + 1);
    text += ',';
    text += names_[static_cast<std::size_t>(i)];
    text += "\r\n";
  }
  return text;
}

std::string StationList::ExportFile(const std::filesystem::path& path) const {
  return WriteFileAtomically(path, ExportText());
}

void StationList::Import(const StationFile& file) {
  for (std::size_t k = 0; k < file.names.size() && k < names_.size(); ++k) {
    SetName(static_cast<int>(k), file.names[k]);
    imported_[k] = true;
  }
}

StationList::ImportResult StationList::ImportFile(const std::filesystem::path& path) {
  ImportResult result;
  if (result.error = NotRegularFileError(path, "read"); !result.error.empty()) return result;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = DescribeFileError("Cannot read", path, errno);
    return result;
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    result.error = DescribeFileError("Cannot read", path, errno);
    return result;
  }
  const StationFile file = ParseStationFile(bytes.str());
  if (!file.unseparated.empty()) {
    result.error = LoadText(5706, {path.string(), std::to_string(file.unseparated.front()),
                                   std::to_string(file.unseparated.size())});
    return result;
  }
  Import(file);
  result.stations = static_cast<int>(file.names.size());
  result.ignoredLines = file.ignoredLines;
  return result;
}

}  // namespace kv::app
