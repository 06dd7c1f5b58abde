#pragma once
// The settings catalogue: one row per command the monitor knows, with the
// record property it carries, how its value is written and read, where the
// full read sends it, where the write sends it, where the command-sequence
// file holds it and which change flags it owns. The read order, the write
// groups, the file's lines and SetChangeFlags are built from these rows.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "record/cls_instrument.h"

namespace kv {

// How a value is spelled in a payload or a file field.
enum class Notation : uint8_t {
  None,      // not carried
  Text,      // text(width): padded with blanks and cut to the width
  AsIs,      // the text as it is ("0", "1" or "2")
  Dec,       // decimal, shortest form
  Bit,       // "1" when the value is not 0, else "0"; read back as 0 or 1
  Hex4,      // four upper-case hex digits
  HexI,      // hexadecimal of any length (read as a 16-bit value, 32-bit for a Long)
  HexS,      // eight hex digits of an IEEE single
  Hex4Wide,  // four hex digits, more when the 32-bit value needs them
  Hex2Wide,  // two hex digits for 0..255, otherwise four
  Fix5,      // a gas value in five characters at the gas's decimals
  Gas25,     // the 25-character gas description
  Level,     // a gas value or a status word ("WARNING" …)
  Date12,    // YYMMDDhhnnss
};

// Who sets a row's change flags in SetChangeFlags.
enum class FlagRole : uint8_t {
  Setting,   // the settings argument
  Identity,  // the identity argument
  Off,       // always cleared: only the value's own setter marks it
  Own,       // left alone: only the value's own setter marks it
};

// What a successful write does to the row's flags.
enum class AfterWrite : uint8_t {
  Clear,     // cleared
  Keep,      // left set
  IfEchoed,  // cleared only when the last frame received is the frame sent
};

// One change flag of the record.
struct FlagRef {
  enum class Kind : uint8_t { None, Scalar, Channel0, Stations, UserEntry };
  Kind kind = Kind::None;
  uint8_t index = 0;  // the Flag or ChannelFlag value, or the user entry
  static constexpr FlagRef Of(clsInstrument::Flag f) { return {Kind::Scalar, static_cast<uint8_t>(f)}; }
  static constexpr FlagRef Of(clsInstrument::ChannelFlag f) { return {Kind::Channel0, static_cast<uint8_t>(f)}; }
};

bool FlagOn(const clsInstrument& r, FlagRef f);
// For Stations, sets every station's flag.
void SetFlag(clsInstrument& r, FlagRef f, bool on);

// One value of a command: a record property and the means to get and set it.
// Exactly one pair of accessors is set, after the property's type.
struct CommandField {
  std::string_view property{};  // the record's name, "AlarmMode"
  int label = 0;              // the caption's text number, 0 when there is none
  int32_t (*number)(const clsInstrument&) = nullptr;
  void (*setNumber)(clsInstrument&, int32_t) = nullptr;
  std::string (*text)(const clsInstrument&) = nullptr;
  void (*setText)(clsInstrument&, std::string) = nullptr;
  float (*level)(const clsInstrument&) = nullptr;  // channel 0
  void (*setLevel)(clsInstrument&, float) = nullptr;
};

struct CommandRow {
  std::string_view key{};     // two letters, "AP"
  std::string_view modes{};   // the modes the monitor answers: "R", "W", "C"
  std::string_view selector{};  // payload ahead of the value ("****" for the station ID)
  // Notations. `write` is the payload sent and the file's form; `read` the
  // reply to a read; `fileRead` how the file's field is read back. They
  // differ where the monitor or the file does: "XB" and "JT" go out in
  // decimal and come back hexadecimal; the file reads "XB" as hexadecimal and
  // "JT" as 0 or 1; "SJ" and "SG" come back as their first character.
  Notation write = Notation::None;
  Notation read = Notation::None;
  Notation fileRead = Notation::None;
  int width = 0;       // characters of one value in `write`, 0 when it varies
  int writeGroup = 0;  // position in the write, 0 when the write never sends it
  int readSlot = -1;   // slot in the full read (first of 256 for the stations), -1 when not read there
  int fileLine = 0;    // line in the command-sequence file, 0 when not in it
  bool perStation = false;  // one command per station index (hex4 index as selector)
  FlagRole role = FlagRole::Setting;
  AfterWrite afterWrite = AfterWrite::Clear;
  // The record's send flag: when false the row is not sent and the file
  // gives its "not sent" form.
  const bool& (clsInstrument::*sent)() const = nullptr;
  void (clsInstrument::*setSent)(bool) = nullptr;
  std::array<FlagRef, 4> flags{};
  std::array<CommandField, 4> fields{};

  int fieldCount() const;
  bool has(char mode) const { return modes.find(mode) != std::string_view::npos; }
};

// Every command, identity, settings, readings and operations.
std::span<const CommandRow> Catalogue();
const CommandRow* FindCommand(std::string_view key, std::string_view selector = {});

// Rows in write order, in full-read slot order and in the file's order.
std::span<const CommandRow* const> WriteGroups();
std::span<const CommandRow* const> FileLines();

// Flags that the full write marks (SetChangeFlags) but that no command of
// the write carries.
std::span<const FlagRef> FlagsWithoutCommand();

// Read bodies by slot ("AP,R,", "XS,R,0010"); empty slots are skipped.
inline constexpr int kReadSlots = 323;
std::array<std::string, kReadSlots> ReadCommandBodies();

// A field's value in a notation (Text uses the row's width; Fix5 the gas's decimals).
std::string FieldText(const CommandRow& row, const CommandField& field, const clsInstrument& r, Notation n);
// The write payload after the selector: the fields in `write`, joined by ",".
std::string WritePayload(const CommandRow& row, const clsInstrument& r);
// "AP,W,1"; for a per-station row, the body of station `station`.
std::string WriteBody(const CommandRow& row, const clsInstrument& r, int station = 0);
// Whether any of the row's flags is set (the write's gate).
bool AnyFlagOn(const CommandRow& row, const clsInstrument& r);

}  // namespace kv
