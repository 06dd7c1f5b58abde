/*
 * Defines the catalogue of monitor commands that drives reading, writing and the settings file.
 * Each row gives a command key and modes, the notation used to write, read and load it, and its
 * place among the read slots, write groups and file lines. It also lists the change flags that
 * make it due and the field accessors into the record. WriteGroups and FileLines sort rows by
 * those numbers once, ReadCommandBodies builds the read requests once, and FieldText, WritePayload
 * and WriteBody turn a row and a record into the text sent. FlagOn and SetFlag translate a FlagRef
 * into the record's scalar, channel-0, LS or station flags.
 */
#include "record/settings_catalogue.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "base/value_formats.h"
#include "record/gas_field.h"

namespace kv {

namespace {

using F = clsInstrument::Flag;
using CF = clsInstrument::ChannelFlag;
using N = Notation;

// One reference standing for all 256 station flags: FlagOn reports whether any is set, and SetFlag
// writes them all.
constexpr FlagRef Stations{FlagRef::Kind::Stations, 0};
// Refers to the LS flag of row i; only rows 0 and 1 exist.
constexpr FlagRef UserEntry(uint8_t i) { return {FlagRef::Kind::UserEntry, i}; }

// The property is read widened to int32_t and written back with a cast to its own type, which
// wraps in C++20: 70000 set on an int16_t property stores 4464.
#define KV_NUM(P, lbl)                                                                      \
  CommandField {                                                                            \
    .property = #P, .label = lbl, .number = [](const clsInstrument& r) -> int32_t { return r.P(); }, \
    .setNumber = [](clsInstrument& r, int32_t v) {                                          \
      r.set##P(static_cast<std::remove_cvref_t<decltype(r.P())>>(v));                       \
    }                                                                                       \
  }
// Text fields copy the string out and move the new one into the setter, which raises the
// property's flag.
#define KV_TEXT(P, lbl)                                                                         \
  CommandField {                                                                                \
    .property = #P, .label = lbl, .text = [](const clsInstrument& r) { return std::string(r.P()); }, \
    .setText = [](clsInstrument& r, std::string v) { r.set##P(std::move(v)); }                  \
  }
// Level fields always reach channel 0; the channel argument is fixed here.
#define KV_LEVEL(P, lbl)                                                                         \
  CommandField {                                                                                 \
    .property = #P, .label = lbl, .level = [](const clsInstrument& r) { return r.P(0); },        \
    .setLevel = [](clsInstrument& r, float v) { r.set##P(0, v); }                                \
  }
// A property the catalogue names but does not reach (readings, dates).
#define KV_NAMED(P, lbl) CommandField{.property = #P, .label = lbl}

// The gas description maps onto several channel-0 properties at once. setText can throw
// ConversionError from ReadGasField, which then leaves them unchanged.
const CommandField kGas{
    .property = "Gas",
    .label = 5648,
    .text = [](const clsInstrument& r) { return GasField(r, 0); },
    .setText = [](clsInstrument& r, std::string v) { ReadGasField(v, r, 0); },
};

// Slot, group and line numbers are the monitor's and the file's own order.
const CommandRow kRows[] = {
    // identity
    {.key = "VP", .modes = "R", .read = N::Dec, .readSlot = 0, .fields = {KV_NUM(RomNumber, 0)}},
    {.key = "XZ", .modes = "RW", .write = N::Text, .read = N::Text, .width = 16, .writeGroup = 2,
     .readSlot = 1, .role = FlagRole::Identity, .flags = {FlagRef::Of(F::Change_UserID)},
     .fields = {KV_TEXT(UserID, 5610)}},
    {.key = "XS", .modes = "RW", .selector = "****", .write = N::Text, .read = N::Text, .width = 16,
     .writeGroup = 3, .readSlot = 2, .role = FlagRole::Identity, .flags = {FlagRef::Of(F::Change_StationID)},
     .fields = {KV_TEXT(StationID, 5609)}},
    {.key = "IN", .modes = "RW", .write = N::Text, .read = N::Text, .width = 20, .writeGroup = 4,
     .readSlot = 3, .role = FlagRole::Identity, .flags = {FlagRef::Of(F::Change_SerialNo)},
     .fields = {KV_TEXT(SerialNo, 5608)}},
    {.key = "HN", .modes = "RW", .write = N::Text, .read = N::Text, .width = 20, .writeGroup = 5,
     .readSlot = 4, .role = FlagRole::Off, .flags = {FlagRef::Of(F::Change_DummySerial)},
     .fields = {KV_TEXT(DummySerial, 0)}},
    // The clock is set by its own command, never by the write.
    {.key = "HC", .modes = "RW", .write = N::Date12, .read = N::Date12, .width = 12, .readSlot = 5,
     .fields = {KV_NAMED(SysDate, 0)}},

    // settings
    {.key = "AP", .modes = "RW", .write = N::Dec, .read = N::Dec, .fileRead = N::Dec, .writeGroup = 7,
     .readSlot = 7, .fileLine = 3, .flags = {FlagRef::Of(F::Change_AlarmMode)},
     .fields = {KV_NUM(AlarmMode, 8004)}},
    {.key = "XP", .modes = "RW", .write = N::Hex4, .read = N::HexI, .fileRead = N::HexI, .width = 4,
     .writeGroup = 24, .readSlot = 8, .fileLine = 22, .flags = {FlagRef::Of(F::Change_Interval)},
     .fields = {KV_NUM(Intervals, 5223)}},
    {.key = "SD", .modes = "RW", .write = N::Bit, .read = N::Dec, .fileRead = N::Dec, .width = 1,
     .writeGroup = 8, .readSlot = 10, .fileLine = 4, .flags = {FlagRef::Of(F::Change_DispCalLimit)},
     .fields = {KV_NUM(DispCalLimit, 8010)}},
    {.key = "SM", .modes = "RW", .write = N::Dec, .read = N::Dec, .fileRead = N::Dec, .writeGroup = 9,
     .readSlot = 11, .fileLine = 5, .flags = {FlagRef::Of(F::Change_CalCheck)},
     .fields = {KV_NUM(CalCheck, 8011)}},
    {.key = "SC", .modes = "RW", .write = N::Hex4, .read = N::HexI, .fileRead = N::HexI, .width = 4,
     .writeGroup = 23, .readSlot = 12, .fileLine = 21, .flags = {FlagRef::Of(F::Change_CalLimit)},
     .fields = {KV_NUM(CalLimit, 8007)}},
    // Written in decimal, read back as hexadecimal: the two agree for 0..9.
    {.key = "XB", .modes = "RW", .write = N::Dec, .read = N::HexI, .fileRead = N::HexI, .writeGroup = 10,
     .readSlot = 15, .fileLine = 6, .flags = {FlagRef::Of(F::Change_Confirmation)},
     .fields = {KV_NUM(Confirmation, 8044)}},
    {.key = "XW", .modes = "RW", .write = N::Dec, .read = N::Dec, .fileRead = N::Dec, .writeGroup = 11,
     .readSlot = 16, .fileLine = 7, .flags = {FlagRef::Of(F::Change_LogOverWrite)},
     .fields = {KV_NUM(LogOverWrite, 8009)}},
    {.key = "XT", .modes = "RW", .write = N::Hex4, .read = N::HexI, .fileRead = N::HexI, .width = 4,
     .writeGroup = 12, .readSlot = 17, .fileLine = 8, .flags = {FlagRef::Of(F::Change_LcdBackLight)},
     .fields = {KV_NUM(LcdBackLight, 8023)}},
    // Flow level and pressure offset are never sent by the write; `write` is their file form.
    {.key = "HF", .modes = "RW", .write = N::Hex2Wide, .read = N::HexI, .fileRead = N::HexI, .readSlot = 19,
     .fileLine = 13, .role = FlagRole::Own, .flags = {FlagRef::Of(F::Change_pressOffset)},
     .fields = {KV_NUM(pressOffset, 8043)}},
    {.key = "GJ", .modes = "RW", .write = N::Gas25, .read = N::Gas25, .fileRead = N::Gas25, .width = 25,
     .writeGroup = 6, .readSlot = 20, .fileLine = 2, .sent = &clsInstrument::sendGJ, .setSent = &clsInstrument::setsendGJ,
     .flags = {FlagRef::Of(CF::Change_GasEnable)}, .fields = {kGas}},
    // The alarm points: the monitor echoes the value it took, and the flags
    // of A1, A2 and SA stay set unless that echo is the frame sent.
    {.key = "A1", .modes = "RW", .write = N::Fix5, .read = N::Level, .fileRead = N::Level, .width = 5,
     .writeGroup = 18, .readSlot = 21, .fileLine = 16, .afterWrite = AfterWrite::IfEchoed,
     .sent = &clsInstrument::sendA1, .setSent = &clsInstrument::setsendA1, .flags = {FlagRef::Of(CF::Change_Warn)}, .fields = {KV_LEVEL(Warning, 5650)}},
    {.key = "A2", .modes = "RW", .write = N::Fix5, .read = N::Level, .fileRead = N::Level, .width = 5,
     .writeGroup = 19, .readSlot = 22, .fileLine = 17, .afterWrite = AfterWrite::IfEchoed,
     .sent = &clsInstrument::sendA2, .setSent = &clsInstrument::setsendA2, .flags = {FlagRef::Of(CF::Change_Alarm)}, .fields = {KV_LEVEL(Alarm, 5651)}},
    {.key = "AS", .modes = "RW", .write = N::Fix5, .read = N::Level, .fileRead = N::Level, .width = 5,
     .writeGroup = 21, .readSlot = 23, .fileLine = 18, .sent = &clsInstrument::sendAS, .setSent = &clsInstrument::setsendAS,
     .flags = {FlagRef::Of(CF::Change_Stel)}, .fields = {KV_LEVEL(Stel, 5652)}},
    {.key = "AW", .modes = "RW", .write = N::Fix5, .read = N::Level, .fileRead = N::Level, .width = 5,
     .writeGroup = 22, .readSlot = 24, .fileLine = 19, .sent = &clsInstrument::sendAW, .setSent = &clsInstrument::setsendAW,
     .flags = {FlagRef::Of(CF::Change_Twa)}, .fields = {KV_LEVEL(Twa, 5653)}},
    // Eight hexI readings and one hexS.
    {.key = "HA", .modes = "R", .read = N::HexI, .readSlot = 25,
     .fields = {KV_NAMED(AnalogValue, 0), KV_NAMED(AdrealValue, 0)}},
    {.key = "VS", .modes = "R", .read = N::HexI, .readSlot = 26, .fields = {KV_TEXT(SUM, 0)}},
    {.key = "SA", .modes = "RW", .write = N::Fix5, .read = N::Level, .fileRead = N::Level, .width = 5,
     .writeGroup = 20, .readSlot = 28, .fileLine = 20, .afterWrite = AfterWrite::IfEchoed,
     .sent = &clsInstrument::sendSA, .setSent = &clsInstrument::setsendSA, .flags = {FlagRef::Of(CF::Change_AutoCal)},
     .fields = {KV_LEVEL(AutoCalib, 5654)}},
    {.key = "UJ", .modes = "RW", .write = N::AsIs, .read = N::AsIs, .fileRead = N::AsIs, .width = 1,
     .writeGroup = 25, .readSlot = 37, .fileLine = 23, .flags = {FlagRef::Of(F::Change_SpecType)},
     .fields = {KV_TEXT(SpecType, 0)}},
    // Read back as 1 when the reply's first character is "1".
    {.key = "SJ", .modes = "RW", .write = N::Dec, .read = N::Bit, .fileRead = N::Dec, .writeGroup = 26,
     .readSlot = 39, .fileLine = 24, .flags = {FlagRef::Of(F::Change_AutoZero)},
     .fields = {KV_NUM(AutoZero, 8019)}},
    {.key = "SG", .modes = "RW", .write = N::Dec, .read = N::Bit, .fileRead = N::Dec, .writeGroup = 27,
     .readSlot = 40, .fileLine = 25, .flags = {FlagRef::Of(F::Change_DemandZero)},
     .fields = {KV_NUM(DemandZero, 8020)}},
    {.key = "CP", .modes = "RW", .write = N::Hex4Wide, .read = N::HexI, .fileRead = N::HexI, .readSlot = 43,
     .fileLine = 12, .role = FlagRole::Own, .flags = {FlagRef::Of(F::Change_FlowLevel)},
     .fields = {KV_NUM(FlowLevel, 8026)}},
    {.key = "AM", .modes = "RW", .write = N::Dec, .read = N::Dec, .fileRead = N::Dec, .writeGroup = 14,
     .readSlot = 44, .fileLine = 14, .afterWrite = AfterWrite::Keep, .flags = {FlagRef::Of(F::Change_StelTwaOnOff)},
     .fields = {KV_NUM(StelTwaOnOff, 0)}},
    {.key = "UQ", .modes = "RW", .write = N::Dec, .read = N::Dec, .fileRead = N::Dec, .writeGroup = 13,
     .readSlot = 45, .fileLine = 9, .flags = {FlagRef::Of(F::Change_autoBackLight)},
     .fields = {KV_NUM(autoBackLight, 8027)}},
    // One command for the four bump test settings; sent when any of them changed.
    {.key = "BU", .modes = "RW", .write = N::Dec, .read = N::Dec, .fileRead = N::Dec, .writeGroup = 15,
     .readSlot = 46, .fileLine = 10, .afterWrite = AfterWrite::Keep,
     .flags = {FlagRef::Of(F::Change_BumpTime), FlagRef::Of(F::Change_BumpThreshold),
               FlagRef::Of(F::Change_BumpFailAfter), FlagRef::Of(F::Change_BumpFailCalTime)},
     .fields = {KV_NUM(BumpTime, 8029), KV_NUM(BumpThreshold, 8030), KV_NUM(BumpFailCalTime, 8032),
                KV_NUM(BumpFailAfter, 8031)}},
    {.key = "AF", .modes = "RW", .write = N::Dec, .read = N::Dec, .fileRead = N::Dec, .writeGroup = 16,
     .readSlot = 48, .fileLine = 11, .afterWrite = AfterWrite::Keep, .flags = {FlagRef::Of(F::Change_AlarmOnOff)},
     .fields = {KV_NUM(AlarmOnOff, 8037)}},
    {.key = "BS", .modes = "RW", .write = N::Text, .read = N::Text, .fileRead = N::Text, .width = 10,
     .writeGroup = 1, .readSlot = 49, .fileLine = 1, .flags = {FlagRef::Of(F::Change_SpecNo)},
     .fields = {KV_TEXT(SpecNo, 8042)}},
    {.key = "HS", .modes = "R", .read = N::Dec, .readSlot = 50, .flags = {FlagRef::Of(F::Change_Bias)},
     .fields = {KV_NUM(Bias, 8045)}},
    {.key = "PR", .modes = "R", .read = N::HexI, .readSlot = 51, .flags = {FlagRef::Of(F::Change_PumpRatio)},
     .fields = {KV_NUM(PumpRatio, 8046)}},
    // Written in decimal, read back as hexadecimal; the file reads any value but 0 as 1.
    {.key = "JT", .modes = "RW", .write = N::Dec, .read = N::HexI, .fileRead = N::Bit, .writeGroup = 28,
     .readSlot = 52, .fileLine = 26, .flags = {FlagRef::Of(F::Change_BuzzerType)},
     .fields = {KV_NUM(BuzzerType, 8047)}},
    {.key = "XS", .modes = "RW", .write = N::Text, .read = N::Text, .width = 16, .writeGroup = 29, .readSlot = 66,
     .perStation = true, .role = FlagRole::Identity, .flags = {Stations}, .fields = {KV_NAMED(StationList, 8038)}},
    // The full read does not read it.
    {.key = "AT", .modes = "RW", .write = N::Dec, .read = N::Dec, .fileRead = N::Dec, .writeGroup = 17,
     .fileLine = 15, .sent = &clsInstrument::sendAT, .setSent = &clsInstrument::setsendAT, .flags = {FlagRef::Of(F::Change_AlarmO2)},
     .fields = {KV_NUM(AlarmO2, 0)}},

    // operations
    {.key = "RC", .modes = "R"},
    {.key = "SO", .modes = "R", .read = N::Date12,
     .fields = {KV_NAMED(CalibDate, 0), KV_NAMED(CalibBefore, 0), KV_NAMED(CalibAfter, 0)}},
    {.key = "DN", .modes = "R", .read = N::Dec, .fields = {KV_NAMED(LimitValue, 0)}},
    {.key = "SZ", .modes = "WC"},
    {.key = "S2", .modes = "W"},
    {.key = "RO", .modes = "W"},
    {.key = "DW", .modes = "W"},
    {.key = "BP", .modes = "W"},
};

#undef KV_NUM
#undef KV_TEXT
#undef KV_LEVEL
#undef KV_NAMED

// Settings the write never sends but whose flags a full write marks.
constexpr FlagRef kFlagsWithoutCommand[] = {
    FlagRef::Of(F::Change_HCMode),        FlagRef::Of(F::Change_LcBhMode),
    FlagRef::Of(F::Change_BhTime),        FlagRef::Of(F::Change_LcBuzzer),
    FlagRef::Of(F::Change_UseUserPassword), FlagRef::Of(F::Change_UserPassword2),
    UserEntry(0),                         UserEntry(1),
    FlagRef::Of(CF::Change_GasPoint),     FlagRef::Of(CF::Change_Ratio),
    FlagRef::Of(CF::Change_Zero),         FlagRef::Of(CF::Change_OverScale),
};

// Rows whose number under key is 0 or less are left out. std::sort is not stable, but each write
// group from 1 to 29 and each file line from 1 to 26 is used by one row only, so the order is
// fully fixed: write groups start BS, XZ, XS, IN, HN, GJ.
template <class Key>
std::vector<const CommandRow*> Sorted(Key key) {
  std::vector<const CommandRow*> out;
  for (const auto& row : kRows)
    if (key(row) > 0) out.push_back(&row);
  std::sort(out.begin(), out.end(), [&](auto* a, auto* b) { return key(*a) < key(*b); });
  return out;
}

// Last n hex digits, left-padded with "0".
std::string HexDigits(int32_t value, std::size_t n) {
  std::string h = HexText(value);
  if (h.size() < n) h.insert(0, n - h.size(), '0');
  // Taking the tail keeps the low n digits when the value needs more: a six-digit text with n of 4
  // loses its first two digits.
  return h.substr(h.size() - n);
}

}  // namespace

// Reads the flag a reference names. Scalar and Channel0 carry an enumerator value in index,
// UserEntry carries an LS row, and Stations stands for the whole list; None reads as false.
bool FlagOn(const clsInstrument& r, FlagRef f) {
  switch (f.kind) {
    case FlagRef::Kind::Scalar: return r.flag(static_cast<clsInstrument::Flag>(f.index));
    case FlagRef::Kind::Channel0: return r.channelFlag(static_cast<clsInstrument::ChannelFlag>(f.index), 0);
    // An index beyond 1 throws std::out_of_range from Change_LSData.
    case FlagRef::Kind::UserEntry: return r.Change_LSData(f.index);
    case FlagRef::Kind::Stations:
      for (int i = 0; i < clsInstrument::kStations; ++i)
        if (r.Change_StationList(i)) return true;
      return false;
    case FlagRef::Kind::None: break;
  }
  return false;
}

// Raises or clears the flag a reference names. For Stations, every one of the 256 station flags
// gets the same value; None does nothing.
void SetFlag(clsInstrument& r, FlagRef f, bool on) {
  switch (f.kind) {
    case FlagRef::Kind::Scalar: r.setFlag(static_cast<clsInstrument::Flag>(f.index), on); break;
    case FlagRef::Kind::Channel0: r.setChannelFlag(static_cast<clsInstrument::ChannelFlag>(f.index), 0, on); break;
    case FlagRef::Kind::UserEntry: r.setChange_LSData(f.index, on); break;
    case FlagRef::Kind::Stations:
      for (int i = 0; i < clsInstrument::kStations; ++i) r.setChange_StationList(i, on);
      break;
    case FlagRef::Kind::None: break;
  }
}

// Counts fields that have a property name. WritePayload takes the first fieldCount entries, so
// named fields must come before unnamed ones; a row with no fields, such as RC, gives 0 and an
// empty payload.
int CommandRow::fieldCount() const {
  return static_cast<int>(std::count_if(fields.begin(), fields.end(),
                                        [](const CommandField& f) { return !f.property.empty(); }));
}

// A view of the static table, valid for the program's lifetime.
std::span<const CommandRow> Catalogue() { return kRows; }

// Key and selector must both match. The two XS rows differ only by selector, so "****" finds the
// StationID row, which comes first.
const CommandRow* FindCommand(std::string_view key, std::string_view selector) {
  for (const auto& row : kRows)
    if (row.key == key && row.selector == selector) return &row;
  return nullptr;
}

std::span<const CommandRow* const> WriteGroups() {
  // Built on the first call and kept in a function-local static, whose initialisation C++ runs
  // once even across threads; the span points into it for the program's lifetime.
  static const auto rows = Sorted([](const CommandRow& r) { return r.writeGroup; });
  return rows;
}

std::span<const CommandRow* const> FileLines() {
  static const auto rows = Sorted([](const CommandRow& r) { return r.fileLine; });
  return rows;
}

std::span<const FlagRef> FlagsWithoutCommand() { return kFlagsWithoutCommand; }

std::array<std::string, kReadSlots> ReadCommandBodies() {
  // Built once; every link takes a copy.
  static const auto table = [] {
    std::array<std::string, kReadSlots> t;
    for (const auto& row : kRows) {
      // A negative readSlot means the full read skips the row. Slot 0 is a real slot here, unlike
      // under the positive-only filter of Sorted.
      if (row.readSlot < 0) continue;
      // Each body is the key, ",R," and the selector, such as "XS,R,****" in slot 2; slots that no
      // row names stay empty strings.
      const std::string head = std::string(row.key) + ",R,";
      if (!row.perStation) {
        t.at(static_cast<std::size_t>(row.readSlot)) = head + std::string(row.selector);
        continue;
      }
      // A per-station row takes slots readSlot through readSlot+255 (66 to 321 for the station
      // list), with the station number in Hex4 as selector. kReadSlots must exceed 321, or at()
      // throws while the table is built.
      for (int i = 0; i < clsInstrument::kStations; ++i)
        t.at(static_cast<std::size_t>(row.readSlot + i)) = head + Hex4(i);
    }
    return t;
  }();
  return table;
}

// Formats one field in the given notation; notations used only for reading produce an empty
// string.
std::string FieldText(const CommandRow& row, const CommandField& f, const clsInstrument& r, Notation n) {
  switch (n) {
    case N::Text: return FixedText(f.text(r), static_cast<std::size_t>(row.width));
    case N::AsIs:
    case N::Gas25: return f.text(r);
    case N::Dec: return std::to_string(f.number(r));
    case N::Bit: return f.number(r) != 0 ? "1" : "0";
    case N::Hex4: return HexDigits(f.number(r), 4);
    case N::Hex4Wide: {
      // Four digits while they read back as the same 16-bit value, otherwise
      // the 32-bit digits, at least five so that they read as 32 bits.
      const int32_t v = f.number(r);
      // 40000 needs the hex digits 9C40, which read back as 16 bits would give -25536, so a
      // leading zero makes five digits; 1000 stays at four.
      if (v >= -32768 && v <= 32767) return HexDigits(v, 4);
      std::string h = HexText(v);
      if (h.size() < 5) h.insert(0, 5 - h.size(), '0');
      return h;
    }
    case N::Hex2Wide: {
      // Read back as 16 bits.
      const int32_t v = f.number(r);
      // Values from 0 to 255 fit in two digits, and anything else keeps its low four, so 300 goes
      // out as 012C.
      return (v >= 0 && v <= 255) ? HexDigits(v, 2) : HexDigits(v, 4);
    }
    // Alarm levels use channel 0's decimal point count, the same one UnfitGasValue checks against.
    case N::Fix5: return Fix5Text(f.level(r), r.GasPoint(0));
    case N::None:
    case N::HexI:
    case N::HexS:
    case N::Level:
    case N::Date12: break;
  }
  return {};
}

// Joins the fields with commas in their listed order. BU sends BumpTime, BumpThreshold,
// BumpFailCalTime, BumpFailAfter, which with the listed reset values 2, 3, 1 and 1 gives
// "2,3,1,1".
std::string WritePayload(const CommandRow& row, const clsInstrument& r) {
  std::string out;
  for (int i = 0; i < row.fieldCount(); ++i) {
    if (i > 0) out += ',';
    out += FieldText(row, row.fields[static_cast<std::size_t>(i)], r, row.write);
  }
  return out;
}

std::string WriteBody(const CommandRow& row, const clsInstrument& r, int station) {
  std::string body = std::string(row.key) + ",W,";
  // A per-station write ignores the row's fields: it sends the station number in Hex4 and that
  // station's name at the row's width, after "XS,W,".
  if (row.perStation)
    return body + Hex4(station) + "," + FixedText(r.StationList(station), static_cast<std::size_t>(row.width));
  // A selector goes between the mode and the payload, so the StationID write starts "XS,W,****,".
  if (!row.selector.empty()) body += std::string(row.selector) + ",";
  return body + WritePayload(row, r);
}

bool AnyFlagOn(const CommandRow& row, const clsInstrument& r) {
  // A row with no flag references, such as VP, is never due.
  return std::any_of(row.flags.begin(), row.flags.end(), [&r](FlagRef f) { return FlagOn(r, f); });
}

}  // namespace kv
