#pragma once
// The program's own settings (not the monitor's): one struct with the built-in
// defaults, owned by the program and passed by reference. The configuration
// file fills it at start-up and is written from it at the end.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/text_helpers.h"
#include "base/value_formats.h"
#include "record/cls_instrument.h"

namespace kv {

// The program font as plain data; an empty name means the platform's default.
struct FontData {
  std::string Name;
  float Size = 9.0f;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  friend bool operator==(const FontData&, const FontData&) = default;
};

// One changed-gas definition.
struct ChgGasEntry {
  bool Enabled = false;
  std::string Name;
  bool Locked = false;
  std::string Unit;
  float FullScale = 0.0f;
  float Digit = 0.0f;
  int16_t Points = 0;
  float Warning = 0.0f;
  float Alarm = 0.0f;
  float Stel = 0.0f;
  float Twa = 0.0f;
  float Ratio = 0.0f;
  float AutoCal = 0.0f;
  int32_t Spare = 0;  // carried, never read
  friend bool operator==(const ChgGasEntry&, const ChgGasEntry&) = default;
};

// The bounds of the reply time-out (seconds; the link counts it in tenths in
// 16 bits) and of the resends after a first try.
inline constexpr int16_t kCommTimeoutMax = 3000;
inline constexpr int16_t kCommRetryMax = 3000;

inline constexpr int kChgGasGroups = 2;
inline constexpr int kChgGasEntries = 17;

struct ProgramValues {
  std::string AppFolder;
  int32_t ExecuteCount = 0;
  bool SerialLogEnabled = false;
  std::string FactoryRecordSuffix;
  int16_t CommDelay = 0;
  int16_t CommTimeout = 3;
  int16_t CommRetry = 3;
  // A zero or span run that has not ended by then fails. Not in the file.
  int32_t CalibrationLimitSeconds = 180;
  int16_t IrCommNum = 0;
  std::string CommSettings = "921600,n,8,1";
  bool AutoLoadEnabled = false;
  bool AutoRemoveEnabled = false;
  FontData ProgramFont;
  std::array<float, 1> CalibRange{50.0f};
  clsInstrument DefaultRecord;
  std::array<bool, 2> GasLocked{};
  std::array<float, 1> FactAutoCal{kNoValue};
  std::array<int32_t, 1> GraphColor{65535};
  float ConvFactor = 0.05f;
  bool ConvEnabled = false;
  std::array<std::array<ChgGasEntry, kChgGasEntries>, kChgGasGroups> ChgGasTable{};
  // Main window: state (0 normal, 2 maximised), width and height in twips.
  int16_t MainWindowState = 0;
  float MainWindowWidth = 7680.0f;
  float MainWindowHeight = 5760.0f;
  std::array<float, 2> PrtWidth{1.0f, 1.0f};
  std::string ProgramPassword = "7351";
  bool PasswordOk = false;
  int16_t CalUnitOnWait = 45;
  int16_t CalSpanOnWait = 90;
  int16_t CalSpanOffWait = 45;
  bool CompletelyView = true;
  int16_t TrendBefore = -30;
  int16_t TrendAfter = 45;

  // Built-in passwords, kept as settings: the one the entry routine checks
  // before the configuration file is read, and the ones that replace an empty
  // password (English texts / any other language).
  std::string BuiltInPassword = "7351";
  std::string DefaultPasswordEn = "zud";
  std::string DefaultPasswordJa = "Razed";
  // The fleet register: "" for the file in the application folder, or a
  // server's address (postgresql://user:password@host:port/database).
  std::string RegisterUrl;

  friend bool operator==(const ProgramValues&, const ProgramValues&) = default;
};

// The built-in changed-gas definition of H2S.
ChgGasEntry BuiltInH2S();

// The entry routine's step: the built-in password, not yet accepted.
void ApplyEntryDefaults(ProgramValues& values);
// The main window's load before ApplyDefaults: FactAutoCal(0) -101, entries
// 1..8 of group 1 of ChgGasTable cleared and entry 1 the built-in H2S.
void ApplyGasTableDefaults(ProgramValues& values);
// The configuration part of the main window's ApplyDefaults (also run after a
// power-off of the monitor).
void ApplyDefaults(ProgramValues& values);
// The main window's load after ApplyDefaults, before the file is read.
void ApplyLoadDefaults(ProgramValues& values);

// Text of a single as the configuration file writes it: the shortest text
// that reads back to the same value, "." as the decimal point.
std::string SingleText(float value);


// Splits the password out of a register address: `url` without it, and the
// password (empty when it has none).
std::pair<std::string, std::string> SplitUrlPassword(const std::string& url);

// The effective values as "Name = value" lines, named as the program's
// globals; every password is masked.
std::vector<std::string> ProgramValueLines(const ProgramValues& values);

}  // namespace kv
