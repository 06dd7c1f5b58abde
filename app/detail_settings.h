#pragma once
// The detailed settings dialog without its window: a working copy of the
// caller's record, the seventeen settings rows with their choice lists and
// text <-> value mapping, the station list and the gas table, and OK, which
// checks them, applies them to the working copy and carries what changed
// back into the caller's record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gas_table.h"
#include "app/station_list.h"
#include "record/cls_instrument.h"

namespace kv::app {

// Copies into `to`, through its setters (which mark its flags), every setting
// the dialog deals with whose change flag is set in `from`.
void CopyChangedSettings(const clsInstrument& from, clsInstrument& to);

enum class SettingKind {
  Shown,   // shown only
  Choice,  // one of a list; the record holds the position in the list
  Digits,  // a whole number typed in, within a range
};

class DetailSettings {
 public:
  static constexpr int kRows = 18;  // row 0 is the heading row
  static constexpr int kSpecNoRow = 1;
  static constexpr int kCalLimitRow = 4;
  static constexpr int kBackLightRow = 8;

  explicit DetailSettings(const clsInstrument& caller);

  // The order the rows are filled in.
  static const std::vector<int>& FillOrder();
  static SettingKind Kind(int row);
  static bool Editable(int row) { return row >= 2 && row < kRows; }
  std::string Label(int row) const;
  const std::string& Value(int row) const { return values_.at(static_cast<std::size_t>(row)); }
  // A choice row's list. A stored value outside the list is shown marked
  // (5583) and offered as the last entry, so it is kept unless another is picked.
  std::vector<std::string> Choices(int row) const;
  // Whether a digits row's editor may hold `text` (typing): digits only.
  static bool TypedTextOk(int row, std::string_view text);
  // Sets a row's cell; a refused text leaves it as it was. Accepting the
  // calibration limit marks it even when the value is the same.
  EditResult SetValue(int row, std::string_view text);
  // The value a choice row's text stands for; nullopt for other rows.
  std::optional<int16_t> ValueOfText(int row, std::string_view text) const;

  StationList& Stations() { return stations_; }
  const StationList& Stations() const { return stations_; }
  GasTable& Gas() { return gas_; }
  const GasTable& Gas() const { return gas_; }
  const clsInstrument& Working() const { return working_; }

  // Why OK cannot go on: the tab (0 station list, 1 parameters) and the cell
  // to show, and the message; none when tab < 0.
  struct Problem {
    int tab = -1;
    int row = -1;
    int column = -1;
    std::string text;
    explicit operator bool() const { return tab >= 0; }
  };
  static constexpr int kStationTab = 0;
  static constexpr int kParameterTab = 1;
  Problem StationProblem() const;
  Problem Check() const;
  // OK: the checks; then the grids into the working copy and its changes
  // into `caller`. Nothing reaches `caller` when a check fails.
  Problem Accept(clsInstrument& caller);

 private:
  int16_t stored(int row) const;
  void applySettings();

  clsInstrument working_;
  std::vector<std::string> values_;
  StationList stations_;
  GasTable gas_;
};

}  // namespace kv::app
