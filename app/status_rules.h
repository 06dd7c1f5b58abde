#pragma once
// Rules of the status area of the main window: the identity texts, the
// station and interval choices, the settings grid's cells and edits, the
// Enable box, the clocks and the gas choice. No window code: the panel asks
// these and shows the answers.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/kv_date.h"
#include "files/program_values.h"
#include "record/cls_instrument.h"

namespace kv {

// ---------------------------------------------------------------- identity

// Longest text of identity box `index` (serial number 20, station ID and user
// ID 16); 0 for any other index (no limit).
std::size_t IdentityMaxLength(int index);
// Length within the box's limit and every character in the allowed set:
// blank, "*", "-", digits and letters.
bool IsValidString(int index, std::string_view text);
// A key typed into identity box `index` holding `text` with the selection at
// [selStart, selStart + selLength): the character to insert (a lower-case
// letter upper-cased), or nullopt when the text it would produce is refused.
std::optional<char> IdentityKey(int index, std::string_view text, int selStart, int selLength, char key);
// The record's value behind identity box `index` (SerialNo, StationID, UserID).
std::string IdentityValue(const clsInstrument& record, int index);
// Leaving a box: a valid text that differs from the record is stored (its
// change flag marks it); true when it was. Otherwise the record is unchanged
// and the box shows its value again.
bool StoreIdentity(clsInstrument& record, int index, const std::string& text);

// ---------------------------------------------------------------- choices

// Whether the record holds data to show and edit (read from a monitor, or
// loaded / the defaults).
bool HoldsData(const clsInstrument& record);

inline constexpr std::array<int, 7> kIntervalSeconds{10, 20, 30, 60, 180, 300, 600};
// The list entry showing that interval, or -1 when the list has none (the
// value is then shown as it is).
int IntervalEntry(int seconds);
// The entry shown without data (300 s).
inline constexpr int kIntervalEntryWithoutData = 5;
// The last station list entry whose trimmed name equals the trimmed
// StationID, or -1 when none does.
int StationEntry(const clsInstrument& record);

// ---------------------------------------------------------------- grid

// Grid columns of the channel row.
enum GridColumn { kColGas = 0, kColEnable, kColWarning, kColAlarm, kColStel, kColTwa, kColAutoCal, kGridColumns };

enum class CellState { ReadOnly, Valid, Invalid };
struct CellCheck {
  CellState state = CellState::Valid;
  std::vector<int> failedRules;  // text numbers naming each rule the value breaks
};
// The state of every cell of a channel's row.
std::array<CellCheck, kGridColumns> ChannelRowChecks(const clsInstrument& record, int channel, bool hasData);
// The text of a value cell (columns 2 to 6) at the channel's decimals;
// "-----" for a switched-off point.
std::string ChannelCellText(const clsInstrument& record, int channel, int column);

// Snaps an entered value to the channel's resolution, half to even; a
// negative value gives 0. nullopt (refuse the edit) when the resolution is 0
// or below or the value is too large for the step.
std::optional<float> SnapToResolution(float value, float resolution);

enum class EditResult {
  Stored,    // the value (or the old one, when out of range) went through the setter
  Refused,   // the edit is cancelled; the record is unchanged
};
// Applies the text entered into value column 2..6 of a channel to the record.
EditResult ApplyChannelEdit(clsInstrument& record, int channel, int column, std::string_view text);
// Why ApplyChannelEdit refuses the text or keeps the old value (the rule it
// breaks, as a sentence); "" when the value takes.
std::string ChannelEditNote(const clsInstrument& record, int channel, int column, std::string_view text);

// ---------------------------------------------------------------- Enable box

// Whether a channel may not be switched off.
bool ChannelLocked(const ProgramValues& values, int channel);
// The display update after a read or a load: a locked channel is switched on
// again, but only when it holds a gas (an empty channel would be written
// enabled with no gas).
void SwitchLockedChannelsOn(const ProgramValues& values, clsInstrument& record);
// Switches a channel off: disabled, its five points switched off.
void DisableChannel(clsInstrument& record, int channel);
// The auto-calibration values the calibration starts from follow the
// record; a switched-off value gives the default record's.
void KeepFactAutoCalInStep(ProgramValues& values, const clsInstrument& record);

// ---------------------------------------------------------------- clocks

struct ClockTexts {
  std::string pc;
  std::string monitor;  // empty while the monitor's clock is unknown
};
// The PC clock, and the monitor's (now less the offset found at the read)
// while connected to a monitor the record was read from.
ClockTexts StatusClocks(KvDate now, bool connected, const clsInstrument& record);

// ---------------------------------------------------------------- gas choice

struct GasOption {
  int selection;      // the index SelectGas takes
  std::string label;  // "H2S(100.0ppm)"
};
// Whether the gases of selection position `gasNo` come from the record's gas
// library (positions 0 and 4, when the record holds any usable entry there)
// rather than the configured gas table.
bool GasFromLibrary(const clsInstrument& record, int gasNo);
// The gases offered for position `gasNo`, from the one source above: library
// entries 1..15 (16..30 for position 4) without "---" in the name, or the
// table entries 0..15 of that channel that are in use.
std::vector<GasOption> GasOptions(const clsInstrument& record, const ProgramValues& values, int gasNo);
// Loads gas `selection` into a channel: its definition from the library
// (LI_ entries, LS_ for selection 15) or the gas table, then the alarm points
// from the table entry when it is in use.
void SelectGas(clsInstrument& record, const ProgramValues& values, int channel, int selection, bool fromLibrary);
// A choice from the dialog: SelectGas from the same source the list came
// from, then AlarmO2 on for an oxygen gas ("OXY..." or "O2..."), off for any other.
void ChooseGas(clsInstrument& record, const ProgramValues& values, int channel, int selection);

}  // namespace kv
