#pragma once
// The combustible-gas table of the detailed settings dialog: thirty library
// entries shown for reference and, in the last row, the two user entries,
// which are edited as texts and carried into the record on OK.
//
// Row 0 holds the headings, rows 1 to 15 library entries r (left) and r + 15
// (right), row 16 user entries 0 (left) and 1 (right). Column 0 is the entry
// number; columns 1 to 14 the left entry, 15 to 28 the right one.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "record/cls_instrument.h"

namespace kv::app {

// The outcome of an edit: refused edits change nothing and may say why.
struct EditResult {
  bool accepted = false;
  std::string reason;
};

class GasTable {
 public:
  static constexpr int kRows = 17;
  static constexpr int kColumns = 29;
  static constexpr int kUserRow = 16;
  static constexpr int kFieldColumns = 14;
  static constexpr std::size_t kNameWidth = 11;

  enum class Field { Number, Name, FullScale, Digit, Unit, Volt, Ratio, Coefficient };
  static Field FieldOf(int column);
  // 0 for the left entry (columns 1 to 14), 1 for the right one.
  static int SideOf(int column) { return column > kFieldColumns ? 1 : 0; }
  // The units the editor offers.
  static const std::vector<std::string>& UnitChoices();
  // Whether a name being typed may become `text`: name characters, at most 11.
  static bool NameTextOk(std::string_view text);

  explicit GasTable(const clsInstrument& record);

  const std::string& Cell(int row, int column) const;
  // Only the user row's fields can be edited; the library rows are read-only.
  static bool Editable(int row, int column) { return row == kUserRow && column >= 1 && column < kColumns; }
  static bool Library(int row, int column) { return row >= 1 && row < kUserRow && column >= 1 && column < kColumns; }
  // A coefficient cell of the user row marked as part of an invalid range.
  bool Red(int row, int column) const;
  // The first red column of the user row, or -1.
  int FirstRed() const;
  bool Valid() const { return FirstRed() < 0; }

  // An edit of a user row cell. The text is checked and rewritten as the
  // column shows it.
  EditResult Edit(int column, std::string_view text);

  // The user row into the record: each field whose cell differs from the
  // record's value shown the same way.
  void ApplyTo(clsInstrument& record) const;

 private:
  std::string& cell(int row, int column) {
    return cells_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
  }
  EditResult check(int column, std::string_view text, std::string& rewritten) const;
  void checkRanges();

  std::array<std::array<std::string, kColumns>, kRows> cells_{};
  std::array<bool, kColumns> red_{};
  std::vector<std::string> libraryNames_;
};

}  // namespace kv::app
