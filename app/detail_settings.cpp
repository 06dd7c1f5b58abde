/*
 * Runs the detailed settings dialog on a working copy of the caller's record whose change flags
 * are cleared at the start. kRowDefs gives each row a label text, a kind, a getter and setter as
 * member pointers and a choice list. The constructor turns stored values into cell texts, SetValue
 * edits only those texts, and Accept checks the station list and gas table, writes changed texts
 * back through the setters in kApplyOrder, applies both grids, and copies every flagged setting to
 * the caller. Stored values are always reread from the working copy, so a value outside its list
 * survives as a marked entry.
 */
#include "app/detail_settings.h"

#include <algorithm>

#include "app/setting_words.h"
#include "base/text_helpers.h"
#include "base/texts.h"

namespace kv::app {

namespace {

using Getter = const int16_t& (clsInstrument::*)() const;
using Setter = void (clsInstrument::*)(int16_t);

// Each list but None maps to one ChoiceTexts list in ListOf.
enum class List { None, OffOn, AlarmPattern, CalCheck, BumpTime, BumpThreshold, BumpFailCalTime, Buzzer };

// A label of 0 means no label text; min and max matter only for Digits rows.
struct RowDef {
  int label;
  SettingKind kind;
  Getter get;
  Setter set;
  List list;
  int min = 0, max = 0;
};

// Rows 1 to 17; row 1 (`SpecNo`, the model code) is a text and has no accessors here.
const RowDef kRowDefs[DetailSettings::kRows] = {
    {0, SettingKind::Shown, nullptr, nullptr, List::None},
    {8042, SettingKind::Shown, nullptr, nullptr, List::None},
    {8004, SettingKind::Choice, &clsInstrument::AlarmMode, &clsInstrument::setAlarmMode, List::AlarmPattern},
    {8009, SettingKind::Choice, &clsInstrument::LogOverWrite, &clsInstrument::setLogOverWrite, List::OffOn},
    {8007, SettingKind::Digits, &clsInstrument::CalLimit, &clsInstrument::setCalLimit, List::None, 1, 365},
    {8010, SettingKind::Choice, &clsInstrument::DispCalLimit, &clsInstrument::setDispCalLimit, List::OffOn},
    {8011, SettingKind::Choice, &clsInstrument::CalCheck, &clsInstrument::setCalCheck, List::CalCheck},
    {8027, SettingKind::Choice, &clsInstrument::autoBackLight, &clsInstrument::setautoBackLight, List::OffOn},
    {8023, SettingKind::Digits, &clsInstrument::LcdBackLight, &clsInstrument::setLcdBackLight, List::None, 1, 255},
    {8037, SettingKind::Choice, &clsInstrument::AlarmOnOff, &clsInstrument::setAlarmOnOff, List::OffOn},
    {8029, SettingKind::Choice, &clsInstrument::BumpTime, &clsInstrument::setBumpTime, List::BumpTime},
    {8030, SettingKind::Choice, &clsInstrument::BumpThreshold, &clsInstrument::setBumpThreshold, List::BumpThreshold},
    {8032, SettingKind::Choice, &clsInstrument::BumpFailCalTime, &clsInstrument::setBumpFailCalTime,
     List::BumpFailCalTime},
    {8031, SettingKind::Choice, &clsInstrument::BumpFailAfter, &clsInstrument::setBumpFailAfter, List::OffOn},
    {8019, SettingKind::Choice, &clsInstrument::AutoZero, &clsInstrument::setAutoZero, List::OffOn},
    {8020, SettingKind::Choice, &clsInstrument::DemandZero, &clsInstrument::setDemandZero, List::OffOn},
    {8044, SettingKind::Choice, &clsInstrument::Confirmation, &clsInstrument::setConfirmation, List::OffOn},
    {8047, SettingKind::Choice, &clsInstrument::BuzzerType, &clsInstrument::setBuzzerType, List::Buzzer},
};

// The order OK applies the rows in.
constexpr int kApplyOrder[] = {2, 4, 16, 17, 3, 8, 7, 9, 10, 11, 13, 12, 5, 6, 14, 15};

// An out-of-range row reads row 0 or row 17 instead of reading past the table.
const RowDef& Def(int row) { return kRowDefs[std::clamp(row, 0, DetailSettings::kRows - 1)]; }

// The lists are the ones every window and message uses for these values.
std::vector<std::string> ListOf(List list) {
  switch (list) {
    case List::None: return {};
    case List::OffOn: return ChoiceTexts(Choice::OffOn);
    case List::AlarmPattern: return ChoiceTexts(Choice::AlarmPattern);
    case List::CalCheck: return ChoiceTexts(Choice::CalCheck);
    case List::BumpTime: return ChoiceTexts(Choice::BumpTime);
    case List::BumpThreshold: return ChoiceTexts(Choice::BumpThreshold);
    case List::BumpFailCalTime: return ChoiceTexts(Choice::BumpFailCalTime);
    case List::Buzzer: return ChoiceTexts(Choice::Buzzer);
  }
  return {};
}

// Surrounding blanks and ASCII case are ignored, so "off " matches "OFF".
bool SameText(std::string_view a, std::string_view b) { return ToUpperAscii(Trim(a)) == ToUpperAscii(Trim(b)); }

std::string MarkedText(int16_t value) { return LoadText(5583, {std::to_string(value)}); }

// An empty text counts as all digits, so callers test for emptiness themselves.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Each setting is copied only when its flag is set in `from`; the setters mark the same flags in
// `to`.
void CopyChangedSettings(const clsInstrument& from, clsInstrument& to) {
  if (from.Change_UserID()) to.setUserID(from.UserID());
  if (from.Change_StationID()) to.setStationID(from.StationID());
  if (from.Change_SerialNo()) to.setSerialNo(from.SerialNo());
  if (from.Change_DummySerial()) to.setDummySerial(from.DummySerial());
  if (from.Change_HCMode()) to.setHcMode(from.HcMode());
  if (from.Change_AlarmMode()) to.setAlarmMode(from.AlarmMode());
  if (from.Change_DispCalLimit()) to.setDispCalLimit(from.DispCalLimit());
  if (from.Change_CalLimit()) to.setCalLimit(from.CalLimit());
  if (from.Change_CalCheck()) to.setCalCheck(from.CalCheck());
  if (from.Change_Confirmation()) to.setConfirmation(from.Confirmation());
  if (from.Change_BuzzerType()) to.setBuzzerType(from.BuzzerType());
  if (from.Change_LogOverWrite()) to.setLogOverWrite(from.LogOverWrite());
  if (from.Change_LcdBackLight()) to.setLcdBackLight(from.LcdBackLight());
  if (from.Change_autoBackLight()) to.setautoBackLight(from.autoBackLight());
  if (from.Change_AlarmOnOff()) to.setAlarmOnOff(from.AlarmOnOff());
  if (from.Change_StelTwaOnOff()) to.setStelTwaOnOff(from.StelTwaOnOff());
  if (from.Change_BumpTime()) to.setBumpTime(from.BumpTime());
  if (from.Change_BumpThreshold()) to.setBumpThreshold(from.BumpThreshold());
  if (from.Change_BumpFailAfter()) to.setBumpFailAfter(from.BumpFailAfter());
  if (from.Change_BumpFailCalTime()) to.setBumpFailCalTime(from.BumpFailCalTime());
  if (from.Change_LcBhMode()) to.setLcBhMode(from.LcBhMode());
  if (from.Change_BhTime()) to.setBhTime(from.BhTime());
  if (from.Change_LcBuzzer()) to.setLcBuzzer(from.LcBuzzer());
  for (int i = 0; i < clsInstrument::kStations; ++i)
    if (from.Change_StationList(i)) to.setStationList(i, from.StationList(i));
  if (from.Change_FlowLevel()) to.setFlowLevel(from.FlowLevel());
  if (from.Change_AlarmO2()) to.setAlarmO2(from.AlarmO2());
  if (from.Change_SpecType()) to.setSpecType(from.SpecType());
  if (from.Change_AutoZero()) to.setAutoZero(from.AutoZero());
  if (from.Change_DemandZero()) to.setDemandZero(from.DemandZero());
  if (from.Change_SpecNo()) to.setSpecNo(from.SpecNo());
  // A flagged user entry has its whole set of sensor fields copied, one setter per field from the
  // field list macro.
  for (int i = 0; i < clsInstrument::kUserEntries; ++i) {
    if (!from.Change_LSData(i)) continue;
#define KV_COPY_LS(TLI, TLS, name) to.setLS_##name(i, from.LS_##name(i));
    KV_SENSOR_FIELDS(KV_COPY_LS)
#undef KV_COPY_LS
  }
  // Only gas channel 0 is carried over.
  if (from.Change_GasPoint(0)) to.setGasPoint(0, from.GasPoint(0));
  if (from.Change_GasEnable(0)) to.setGasEnabled(0, from.GasEnabled(0));
  if (from.Change_Warn(0)) to.setWarning(0, from.Warning(0));
  if (from.Change_Alarm(0)) to.setAlarm(0, from.Alarm(0));
  if (from.Change_Stel(0)) to.setStel(0, from.Stel(0));
  if (from.Change_Twa(0)) to.setTwa(0, from.Twa(0));
  if (from.Change_Zero(0)) to.setZero(0, from.Zero(0));
  if (from.Change_OverScale(0)) to.setOverScale(0, from.OverScale(0));
}

DetailSettings::DetailSettings(const clsInstrument& caller)
    : working_(caller), values_(kRows), stations_(caller), gas_(caller) {
  // Every flag starts clear, so only what is edited here goes back.
  working_.ClearChangeFlags();
  // These two flags are cleared explicitly as well, after the general clear.
  working_.setChange_FlowLevel(false);
  working_.setChange_pressOffset(false);
  // Row 1 holds the model code text as stored; it is never edited or applied.
  values_[kSpecNoRow] = working_.SpecNo();
  // Example: a stored 5 in a two-entry OffOn row is outside the list and shows as the marked text
  // for 5.
  for (int row = 2; row < kRows; ++row) {
    const RowDef& d = Def(row);
    const int16_t v = stored(row);
    if (d.kind == SettingKind::Digits) {
      values_[static_cast<std::size_t>(row)] = std::to_string(v);
    } else {
      const auto list = ListOf(d.list);
      values_[static_cast<std::size_t>(row)] =
          v >= 0 && v < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(v)] : MarkedText(v);
    }
  }
}

const std::vector<int>& DetailSettings::FillOrder() {
  // Fill order includes row 1 and differs from kApplyOrder.
  static const std::vector<int> order = {1, 2, 4, 3, 5, 6, 16, 17, 8, 7, 9, 10, 11, 12, 13, 14, 15};
  return order;
}

SettingKind DetailSettings::Kind(int row) { return Def(row).kind; }

std::string DetailSettings::Label(int row) const {
  const int label = Def(row).label;
  return label == 0 ? std::string() : LoadText(label);
}

int16_t DetailSettings::stored(int row) const {
  const RowDef& d = Def(row);
  // Rows without a getter, 0 and 1, read as 0.
  return d.get ? (working_.*d.get)() : 0;
}

std::vector<std::string> DetailSettings::Choices(int row) const {
  std::vector<std::string> list = ListOf(Def(row).list);
  if (Kind(row) != SettingKind::Choice) return list;
  const int16_t v = stored(row);
  // The marked entry goes last, so picking it again keeps the stored value.
  if (v < 0 || v >= static_cast<int>(list.size())) list.push_back(MarkedText(v));
  return list;
}

bool DetailSettings::TypedTextOk(int row, std::string_view text) {
  // Choice and shown rows put no limit on typing.
  return Kind(row) != SettingKind::Digits || AllDigits(text);
}

EditResult DetailSettings::SetValue(int row, std::string_view text) {
  // Rows 0 and 1 are refused with an empty EditResult.
  if (!Editable(row)) return {};
  const RowDef& d = Def(row);
  const std::string trimmed = Trim(text);
  if (d.kind == SettingKind::Digits) {
    // Leading zeros aside, more than three digits is out of range.
    const auto significant = trimmed.find_first_not_of('0');
    const std::string_view digits =
        significant == std::string::npos ? std::string_view() : std::string_view(trimmed).substr(significant);
    const int value = digits.size() <= 3 && AllDigits(trimmed) && !trimmed.empty()
                          ? (digits.empty() ? 0 : std::stoi(std::string(digits)))
                          : -1;
    // The refusal names the row's range, such as 1 to 365 for the calibration limit.
    if (value < d.min || value > d.max)
      return {false, LoadText(5586, {std::to_string(d.min), std::to_string(d.max)})};
    values_[static_cast<std::size_t>(row)] = std::to_string(value);
    // The limit is sent even when the same value is typed again.
    if (row == kCalLimitRow) working_.setChange_CalLimit(true);
    return {true, {}};
  }
  const auto choices = Choices(row);
  // The cell stores the list's own spelling, not the typed text.
  const auto it = std::find_if(choices.begin(), choices.end(), [&](const std::string& c) { return SameText(c, text); });
  // Unmatched text changes nothing and returns an empty EditResult.
  if (it == choices.end()) return {};
  values_[static_cast<std::size_t>(row)] = *it;
  return {true, {}};
}

std::optional<int16_t> DetailSettings::ValueOfText(int row, std::string_view text) const {
  const RowDef& d = Def(row);
  if (d.kind != SettingKind::Choice) return std::nullopt;
  // A stored value outside the list stays as it is.
  if (const int16_t v = stored(row); text == MarkedText(v)) return v;
  const auto list = ListOf(d.list);
  switch (d.list) {
    // In two-entry lists any text other than the first entry means 1.
    case List::OffOn: return SameText(text, list[0]) ? 0 : 1;
    case List::AlarmPattern: return SameText(text, list[0]) ? 0 : 1;
    // Text matching neither of the first two entries means 2.
    case List::CalCheck: return SameText(text, list[0]) ? 0 : SameText(text, list[1]) ? 1 : 2;
    case List::Buzzer: return SameText(text, list[0]) ? 0 : 1;
    case List::BumpTime:
    case List::BumpThreshold:
    case List::BumpFailCalTime:
      for (std::size_t i = 0; i < list.size(); ++i)
        if (SameText(text, list[i])) return static_cast<int16_t>(i);
      // In the bump lists unmatched text means position 0.
      return 0;
    case List::None: break;
  }
  return std::nullopt;
}

void DetailSettings::applySettings() {
  for (int row : kApplyOrder) {
    const RowDef& d = Def(row);
    const std::string& text = values_[static_cast<std::size_t>(row)];
    int16_t value = 0;
    if (d.kind == SettingKind::Digits) {
      // An empty, non-digit or over-long text is skipped, leaving the stored value as it was.
      if (text.empty() || text.size() > 5 || !AllDigits(text)) continue;
      value = static_cast<int16_t>(std::stoi(text));
    } else {
      // Without a value for the text the stored value is used, so nothing is written.
      value = ValueOfText(row, text).value_or(stored(row));
    }
    // Only real changes mark their flags.
    if (value != stored(row)) (working_.*d.set)(value);
  }
}

// Message 8056 names the grid in English whatever the language.
DetailSettings::Problem DetailSettings::StationProblem() const {
  // The first invalid station is pointed to in column 1 of the station tab.
  const int bad = stations_.FirstInvalid();
  if (bad < 0) return {};
  return {kStationTab, bad, 1, LoadText(8056, {RawText(8038, Language::English)})};
}

DetailSettings::Problem DetailSettings::Check() const {
  // Station problems are reported before gas table problems.
  if (Problem p = StationProblem()) return p;
  if (const int bad = gas_.FirstRed(); bad >= 0)
    return {kParameterTab, GasTable::kUserRow, bad, LoadText(8056, {RawText(5578, Language::English)})};
  return {};
}

// Nothing is written before every check passes; rows go first, then both grids, and only flagged
// settings reach `caller`.
DetailSettings::Problem DetailSettings::Accept(clsInstrument& caller) {
  if (Problem p = Check()) return p;
  applySettings();
  stations_.ApplyTo(working_);
  gas_.ApplyTo(working_);
  CopyChangedSettings(working_, caller);
  return {};
}

}  // namespace kv::app
