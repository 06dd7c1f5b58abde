/*
 * Rules for editing a clsInstrument record's identity texts, per-channel alarm grid cells, gas
 * choice and clock texts. Grid columns map to record accessors through ValueOf and SetValueOf.
 * ChannelRowChecks gives each cell a state and the rule texts it breaks, ApplyChannelEdit stores
 * typed text, and ChannelEditNote explains in words why the same text would be refused or
 * replaced. Gas choices come either from the record's library entries for channels 0 and 4 or from
 * the ChgGasTable in ProgramValues, with GasOptions and SelectGas sharing LibraryEntry to turn a
 * selection into an entry.
 */
#include "app/status_rules.h"

#include <algorithm>
#include <stdexcept>

#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "files/program_values.h"
#include "record/gas_rules.h"

namespace kv {

namespace {

// Lower-case letters are accepted here; IdentityKey upper-cases them as they are typed.
bool AllowedIdentityChar(char c) {
  return c == ' ' || c == '*' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

// Any column outside the five value columns reads as kNoValue, and SetValueOf ignores it.
float ValueOf(const clsInstrument& r, int channel, int column) {
  switch (column) {
    case kColWarning: return r.Warning(channel);
    case kColAlarm: return r.Alarm(channel);
    case kColStel: return r.Stel(channel);
    case kColTwa: return r.Twa(channel);
    case kColAutoCal: return r.AutoCalib(channel);
    default: return kNoValue;
  }
}

void SetValueOf(clsInstrument& r, int channel, int column, float v) {
  switch (column) {
    case kColWarning: r.setWarning(channel, v); break;
    case kColAlarm: r.setAlarm(channel, v); break;
    case kColStel: r.setStel(channel, v); break;
    case kColTwa: r.setTwa(channel, v); break;
    case kColAutoCal: r.setAutoCalib(channel, v); break;
    default: break;
  }
}

// A cell can fail several rules: each text id is appended and the state becomes Invalid.
void Fail(CellCheck& cell, int text) {
  cell.state = CellState::Invalid;
  cell.failedRules.push_back(text);
}

}  // namespace

// 0 means no length limit in IsValidString, which is what every index other than 0, 1 and 2 gets.
std::size_t IdentityMaxLength(int index) {
  switch (index) {
    case 0: return 20;
    case 1:
    case 2: return 16;
    default: return 0;
  }
}

// For example, index 1 takes "ST-01" but not "A_B" or a text of 17 characters.
bool IsValidString(int index, std::string_view text) {
  const std::size_t limit = IdentityMaxLength(index);
  if (limit != 0 && text.size() > limit) return false;
  for (const char c : text)
    if (!AllowedIdentityChar(c)) return false;
  return true;
}

// Checks the text the key would produce by replacing the selection, not the key alone, so a key
// that would push the text over its limit is refused. Backspace always passes. The selection is
// clamped into the text: a start of 10 in a 5-character text acts as 5, and a negative length as
// 0. An accepted lower-case letter is returned upper-case.
std::optional<char> IdentityKey(int index, std::string_view text, int selStart, int selLength, char key) {
  if (key == '\b') return key;
  const auto size = static_cast<int>(text.size());
  const int start = std::clamp(selStart, 0, size);
  const int end = std::clamp(start + std::max(selLength, 0), start, size);
  std::string produced(text.substr(0, static_cast<std::size_t>(start)));
  produced += key;
  produced += text.substr(static_cast<std::size_t>(end));
  if (!IsValidString(index, produced)) return std::nullopt;
  if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  return key;
}

std::string IdentityValue(const clsInstrument& r, int index) {
  switch (index) {
    case 0: return r.SerialNo();
    case 1: return r.StationID();
    case 2: return r.UserID();
    default: return {};
  }
}

// Returns false when the text is invalid or unchanged, so true means the record was set.
bool StoreIdentity(clsInstrument& r, int index, const std::string& text) {
  if (!IsValidString(index, text) || text == IdentityValue(r, index)) return false;
  switch (index) {
    case 0: r.setSerialNo(text); return true;
    case 1: r.setStationID(text); return true;
    case 2: r.setUserID(text); return true;
    default: return false;
  }
}

bool HoldsData(const clsInstrument& r) { return r.CommFlags() || r.ImportFlag(); }

// Position of seconds in kIntervalSeconds, or -1 when it is absent.
int IntervalEntry(int seconds) {
  for (std::size_t i = 0; i < kIntervalSeconds.size(); ++i)
    if (kIntervalSeconds[i] == seconds) return static_cast<int>(i);
  return -1;
}

// Compares trimmed texts and keeps the last matching station, or -1 when none matches. An empty
// StationID matches the last station whose name is blank.
int StationEntry(const clsInstrument& r) {
  const std::string id = Trim(r.StationID());
  int found = -1;
  for (int i = 0; i < clsInstrument::kStations; ++i)
    if (Trim(r.StationList(i)) == id) found = i;
  return found;
}

std::array<CellCheck, kGridColumns> ChannelRowChecks(const clsInstrument& r, int channel, bool hasData) {
  std::array<CellCheck, kGridColumns> cells{};
  // Without data every cell is read-only and no rule runs.
  if (!hasData) {
    for (auto& c : cells) c.state = CellState::ReadOnly;
    return cells;
  }
  if (r.StelTwaOnOff() == 0) cells[kColStel].state = cells[kColTwa].state = CellState::ReadOnly;

  if (!AlarmOrderOk(r, channel)) {
    const int rule = FallingAlarm(r, channel) ? 5493 : 5492;
    Fail(cells[kColWarning], rule);
    Fail(cells[kColAlarm], rule);
  }
  if (!AutoCalCheck(r, channel, r.AutoCalib(channel))) Fail(cells[kColAutoCal], IsOxygenGas(r, channel) ? 5495 : 5494);

  if (r.GasEnabled(channel)) {
    const float fullScale = r.GasFullScale(channel);
    for (int col = kColWarning; col <= kColTwa; ++col) {
      if (cells[col].state == CellState::ReadOnly) continue;
      const float v = ValueOf(r, channel, col);
      // Values below -100 are not range-checked. Otherwise 0 through full scale is in range: with
      // a full scale of 25, a warning of 30 fails and 25 passes.
      if (v >= -100.0f && (v < 0.0f || v > fullScale)) Fail(cells[col], 5496);
    }
  }
  return cells;
}

std::string ChannelCellText(const clsInstrument& r, int channel, int column) {
  if (column < kColWarning || column > kColAutoCal) return {};
  return ValueText(ValueOf(r, channel, column), r.GasPoint(channel));
}

// No usable resolution (zero, negative or NaN) gives none. A negative or NaN value becomes 0, and
// a ConversionError from SnapToStep gives none.
std::optional<float> SnapToResolution(float value, float resolution) {
  if (!(resolution > 0.0f)) return std::nullopt;
  if (!(value >= 0.0f)) return 0.0f;
  try {
    return SnapToStep(value, resolution);
  } catch (const ConversionError&) {
    return std::nullopt;
  }
}

EditResult ApplyChannelEdit(clsInstrument& r, int channel, int column, std::string_view text) {
  if (column < kColWarning || column > kColAutoCal) return EditResult::Refused;
  const std::string t = Trim(text);
  // A number that fits a float is snapped to the channel's resolution before any range check.
  if (const auto number = ParseNumber(t)) {
    const auto single = SingleFromDouble(*number);
    if (!single) return EditResult::Refused;
    // A negative auto-calibration value is refused rather than taken as 0.
    if (column == kColAutoCal && *single < 0.0f) return EditResult::Refused;
    const auto snapped = SnapToResolution(*single, r.GasDesit(channel));
    if (!snapped) return EditResult::Refused;
    const float v = *snapped;
    const float fullScale = r.GasFullScale(channel);
    const float old = ValueOf(r, channel, column);
    if (column == kColAutoCal) {
      // Auto-calibration above full scale is refused. A value failing AutoCalCheck keeps the old
      // one, yet the result is still Stored.
      if (v > fullScale) return EditResult::Refused;
      SetValueOf(r, channel, column, AutoCalCheck(r, channel, v) ? v : old);
    } else {
      // Out of range the old value goes through the setter again, so the
      // point is still marked for writing.
      SetValueOf(r, channel, column, (v >= 0.0f && v <= fullScale) ? v : old);
    }
    return EditResult::Stored;
  }
  // Text containing "--" clears the columns from kColStel up to kColAutoCal to kNoValue; a warning
  // or alarm cell is never cleared this way.
  if (t.find("--") != std::string::npos && column >= kColStel) {
    SetValueOf(r, channel, column, kNoValue);
    return EditResult::Stored;
  }
  return EditResult::Refused;
}

// Follows ApplyChannelEdit step by step and returns the text of the first rule the input breaks,
// or "" when it would be stored as typed. It also reports the cases where ApplyChannelEdit keeps
// the old value: with a full scale of 25, "30" in a warning cell is Stored as the old value, and
// this returns the out-of-range text.
std::string ChannelEditNote(const clsInstrument& r, int channel, int column, std::string_view text) {
  if (column < kColWarning || column > kColAutoCal) return {};
  const std::string t = Trim(text);
  const float fullScale = r.GasFullScale(channel);
  const std::string outside = LoadText(5496, {ValueText(fullScale, r.GasPoint(channel))});
  const auto number = ParseNumber(t);
  if (!number) {
    if (column >= kColStel) return t.find("--") != std::string::npos ? std::string() : LoadText(5899);
    return LoadText(5587);
  }
  const auto single = SingleFromDouble(*number);
  if (!single || (column == kColAutoCal && *single < 0.0f)) return outside;
  const auto snapped = SnapToResolution(*single, r.GasDesit(channel));
  // The message shows the resolution and the text as typed.
  if (!snapped) return LoadText(5893, {SingleText(r.GasDesit(channel)), t});
  if (*snapped < 0.0f || *snapped > fullScale) return outside;
  if (column == kColAutoCal && !AutoCalCheck(r, channel, *snapped)) return LoadText(IsOxygenGas(r, channel) ? 5495 : 5494);
  return {};
}

// A channel outside GasLocked is not locked.
bool ChannelLocked(const ProgramValues& values, int channel) {
  return channel >= 0 && channel < static_cast<int>(values.GasLocked.size()) &&
         values.GasLocked[static_cast<std::size_t>(channel)];
}

// Switches on only locked channels that are off and have a non-blank gas name.
void SwitchLockedChannelsOn(const ProgramValues& values, clsInstrument& record) {
  for (int ch = 0; ch < static_cast<int>(values.GasLocked.size()); ++ch)
    if (ChannelLocked(values, ch) && !record.GasEnabled(ch) && !Trim(record.GasName(ch)).empty())
      record.setGasEnabled(ch, true);
}

void DisableChannel(clsInstrument& r, int channel) {
  r.setGasEnabled(channel, false);
  for (int col = kColWarning; col <= kColAutoCal; ++col) SetValueOf(r, channel, col, kNoValue);
}

void KeepFactAutoCalInStep(ProgramValues& values, const clsInstrument& r) {
  for (std::size_t i = 0; i < values.FactAutoCal.size(); ++i) {
    const int ch = static_cast<int>(i);
    // Mirrors the record's auto-calibration per channel, falling back to DefaultRecord's value
    // when the record holds kNoValue.
    values.FactAutoCal[i] = r.AutoCalib(ch) == kNoValue ? values.DefaultRecord.AutoCalib(ch) : r.AutoCalib(ch);
  }
}

ClockTexts StatusClocks(KvDate now, bool connected, const clsInstrument& r) {
  ClockTexts texts{GeneralDate(now), {}};
  // The monitor clock is shown only when connected and CommFlags is set, as the PC time minus
  // SysDateOffset.
  if (connected && r.CommFlags()) texts.monitor = GeneralDate(now - r.SysDateOffset());
  return texts;
}

namespace {

bool OfferedLibraryName(const std::string& name) {
  const std::string t = Trim(name);
  // Blank names and names containing "---" are not offered.
  return !t.empty() && t.find("---") == std::string::npos;
}

// Selections 0..14 map to entries 1..15 for channel 0 and 16..30 for channel 4.
int LibraryEntry(int gasNo, int selection) { return (gasNo == 4 ? 15 : 0) + selection + 1; }

}  // namespace

// Only channels 0 and 4 have a library, and it counts as present when any of its 15 entries is
// offered.
bool GasFromLibrary(const clsInstrument& r, int gasNo) {
  if (gasNo != 0 && gasNo != 4) return false;
  for (int k = 1; k <= 15; ++k)
    if (OfferedLibraryName(r.LI_Name(LibraryEntry(gasNo, k - 1)))) return true;
  return false;
}

// Library options keep their selection number, so entries that are not offered leave gaps in the
// numbering. Otherwise the options are the enabled ChgGasTable entries of the group, up to 16.
std::vector<GasOption> GasOptions(const clsInstrument& r, const ProgramValues& values, int gasNo) {
  std::vector<GasOption> options;
  if (GasFromLibrary(r, gasNo)) {
    for (int sel = 0; sel < 15; ++sel) {
      const int k = LibraryEntry(gasNo, sel);
      if (!OfferedLibraryName(r.LI_Name(k))) continue;
      options.push_back({sel, GasLabelOf(r.LI_Name(k), r.LI_Unit(k), r.LI_FullScale(k), r.LI_Point(k))});
    }
    return options;
  }
  if (gasNo < 0 || gasNo >= kChgGasGroups) return options;
  for (int sel = 0; sel < 16; ++sel) {
    const ChgGasEntry& e = values.ChgGasTable[static_cast<std::size_t>(gasNo)][static_cast<std::size_t>(sel)];
    if (e.Enabled) options.push_back({sel, GasLabelOf(e.Name, e.Unit, e.FullScale, e.Points)});
  }
  return options;
}

// Enables the channel first. The channel doubles as the ChgGasTable group, and the entry pointer
// stays null when either index is out of range. On a library channel, selection 15 takes LS entry
// 0 for channel 0 and 1 for channel 4. Alarm points come from the ChgGasTable entry even when the
// definition came from the library.
void SelectGas(clsInstrument& r, const ProgramValues& values, int channel, int selection, bool fromLibrary) {
  r.setGasEnabled(channel, true);
  const ChgGasEntry* entry = nullptr;
  if (channel >= 0 && channel < kChgGasGroups && selection >= 0 && selection < kChgGasEntries)
    entry = &values.ChgGasTable[static_cast<std::size_t>(channel)][static_cast<std::size_t>(selection)];
  const auto define = [&](const std::string& name, auto point, const std::string& unit, auto digit, auto fullScale,
                           auto ratio) {
    r.setGasName(channel, name);
    r.setGasPoint(channel, point);
    r.setGasUnit(channel, unit);
    r.setGasDesit(channel, digit);
    r.setGasFullScale(channel, fullScale);
    r.setRatio(channel, ratio);
  };
  if (fromLibrary && (channel == 0 || channel == 4)) {
    try {
      if (selection != 15) {
        const int k = LibraryEntry(channel, selection);
        define(Trim(r.LI_Name(k)), r.LI_Point(k), r.LI_Unit(k), r.LI_Digit(k), r.LI_FullScale(k), r.LI_Ratio(k));
      } else {
        const int m = channel == 0 ? 0 : 1;
        define(Trim(r.LS_Name(m)), r.LS_Point(m), r.LS_Unit(m), r.LS_Digit(m), r.LS_FullScale(m), r.LS_Ratio(m));
      }
    } catch (const std::out_of_range&) {
      // No such entry: the definition stays.
    }
  } else if (entry) {
    define(entry->Name, entry->Points, entry->Unit, entry->Digit, entry->FullScale, entry->Ratio);
  }
  // Alarm points only from an entry in use: an unused one holds zeros.
  if (entry && entry->Enabled) {
    try {
      r.setWarning(channel, entry->Warning);
      r.setAlarm(channel, entry->Alarm);
      r.setStel(channel, entry->Stel);
      r.setTwa(channel, entry->Twa);
      r.setAutoCalib(channel, entry->AutoCal);
    } catch (const std::out_of_range&) {
    }
  }
}

void ChooseGas(clsInstrument& r, const ProgramValues& values, int channel, int selection) {
  SelectGas(r, values, channel, selection, GasFromLibrary(r, channel));
  const std::string name = Trim(r.GasName(channel));
  // AlarmO2 follows the chosen name: 1 when it starts with OXY or O2 (case-sensitive), else 0.
  r.setAlarmO2(name.starts_with("OXY") || name.starts_with("O2") ? 1 : 0);
}

}  // namespace kv
