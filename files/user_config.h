#pragma once
// The program's configuration file "KV7300UserConfig.ini" in the application
// folder: TAB-separated key lines, "'" quotes, ";" comments, CR LF line ends
// (LF alone is accepted on reading).
#include <filesystem>
#include <string>
#include <string_view>

#include "base/kv_date.h"
#include "files/program_values.h"

namespace kv {

inline constexpr std::string_view kUserConfigFileName = "KV7300UserConfig.ini";

// What a read did. Reading stops at the first line that fails (a number out
// of its range, a gas, group or entry number out of range, a password that
// does not unscramble); the lines before it stay applied.
struct ConfigReadReport {
  bool fileFound = false;
  // The file is there but could not be read (no right to read it, a folder,
  // a FIFO ...): nothing was applied and `error` gives the reason.
  bool unreadable = false;
  int stoppedAtLine = 0;  // 1-based; 0 when the whole file was read
  std::string error;      // why the reading stopped, or why the file could not be read
};

std::filesystem::path UserConfigPath(const ProgramValues& values);

// Reads the file in values.AppFolder into `values`; a missing file changes
// nothing. A UTF-8 byte-order mark at its start is skipped.
ConfigReadReport ReadUserConfig(ProgramValues& values);

// The file's full text as WriteUserConfig writes it; `now` is the time in
// its "Last update" comment. Throws ConversionError for a password that
// cannot be scrambled.
std::string UserConfigText(const ProgramValues& values, KvDate now);

// Replaces the file atomically. Returns an empty text on success, otherwise
// the failure; the old file then stays as it was. ExecuteCount is written
// one higher and left unchanged in `values`.
[[nodiscard]] std::string WriteUserConfig(const ProgramValues& values, KvDate now = KvDate::now());

// The stored password's scrambling. UnscrambleText ignores a trailing odd
// character and throws ConversionError when a character code leaves 0..255;
// ScrambleText throws ConversionError when one would.
std::string ScrambleText(std::string_view text);
std::string UnscrambleText(std::string_view text);

// The main window's load: AppFolder := folder, the gas table defaults,
// ApplyDefaults, the load defaults, then the file. A fresh ProgramValues
// already holds the entry routine's built-in password.
ConfigReadReport LoadProgramValues(ProgramValues& values, const std::string& folder);

}  // namespace kv
