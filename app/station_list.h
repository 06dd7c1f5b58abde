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

// Why a name is not one the monitor takes (too long, a character outside
// the set), with the rule; "" for a good name.
std::string StationNameProblem(std::string_view text);

// A station file as read. Each line is "number,name": the number (1..256)
// places the name. Fields are split at "," and TAB; a field in double quotes
// is unquoted ("" inside is one quote) and may hold a separator. A first line
// whose first field is no number is a header and is skipped; blank lines are
// skipped, as is a UTF-8 byte-order mark at the start. A name of several
// fields is joined with "," (and so shows red).
struct StationFile {
  struct Entry {
    int line = 0;     // 1-based, in the file
    int station = 0;  // 0-based
    std::string name;
  };
  std::vector<Entry> entries;
  int headerLine = 0;  // the line taken as a header, 0 when none
  // Lines that place no name (no number, a number out of range or given
  // twice, a quote not closed): the file is refused on them.
  struct Problem {
    int line = 0;
    std::string text;
  };
  std::vector<Problem> problems;
};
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
    std::string error;    // the file could not be read, or has lines that place no name; nothing changed
    int stations = 0;     // names taken
    int invalid = 0;      // of them, names the monitor does not take (shown red)
    bool header = false;  // the first line was a header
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
