#pragma once
// The monitor's 256 station names as the detailed settings dialog edits them:
// which names are valid, the leading-blank count, and the CSV file the list
// is exported to and imported from.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "record/cls_instrument.h"

namespace kv::app {

inline constexpr int kStationCount = clsInstrument::kStations;

// The name character set: blank, "-", "_", "/", "<", ">", digits and ASCII letters.
bool IsNameChar(char c);
// True when every character is a name character (true for an empty text).
bool IsNameText(std::string_view text);
// A station name the monitor takes: at most 16 name characters.
bool IsStationName(std::string_view text);
// Leading blanks of a name: 0 for an empty text, the length for blanks only.
int LeftSpaces(std::string_view text);

// A station file's lines as read: the names of its first 256 lines (line k is
// station k; the number in front is not used) and how many lines followed.
struct StationFile {
  std::vector<std::string> names;
  int ignoredLines = 0;
  // Taken lines (1-based) with no "," or TAB: a list without separators
  // would read as numbers with empty names.
  std::vector<int> unseparated;
};
// Lines end with CR LF, LF or CR. A line is split at "," and TAB, empty
// pieces dropped; the first piece is the number, the others joined with ","
// are the name, empty when there are none.
StationFile ParseStationFile(std::string_view bytes);

class StationList {
 public:
  StationList();
  explicit StationList(const clsInstrument& record);

  const std::string& Name(int index) const { return names_.at(static_cast<std::size_t>(index)); }
  // Sets a name however it came (typed, pasted, imported); an invalid one is
  // kept and marked.
  void SetName(int index, std::string text);
  bool Invalid(int index) const { return invalid_.at(static_cast<std::size_t>(index)); }
  // First invalid station, or -1 when the list is valid.
  int FirstInvalid() const;
  bool Valid() const { return FirstInvalid() < 0; }

  // Names into the record: those that differ, and every imported one (which
  // is sent even when it has not changed).
  void ApplyTo(clsInstrument& record) const;

  // The export file: "n,name" CR LF for every station, names as they are.
  std::string ExportText() const;
  // Writes ExportText atomically; "" on success, else why not.
  std::string ExportFile(const std::filesystem::path& path) const;

  struct ImportResult {
    std::string error;      // the file could not be read, or has lines without separators; nothing changed
    int stations = 0;       // lines taken
    int ignoredLines = 0;   // lines after the 256th
  };
  void Import(const StationFile& file);
  ImportResult ImportFile(const std::filesystem::path& path);
  bool Imported(int index) const { return imported_.at(static_cast<std::size_t>(index)); }

 private:
  std::array<std::string, kStationCount> names_{};
  std::array<bool, kStationCount> invalid_{};
  std::array<bool, kStationCount> imported_{};
};

}  // namespace kv::app
