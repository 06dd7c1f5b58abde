#pragma once
// Changing a few values of the configuration file in place: the lines of
// the keys given get their new value, every other line (comments, keys this
// program does not know, the layout) stays byte for byte.
#include <string>
#include <string_view>
#include <vector>

#include "files/program_values.h"

namespace kv {

struct ConfigSetting {
  std::string key;    // as the file spells it: "Timeout", "Serial Log File"
  std::string value;  // one field: no TAB, no ";", no "'"
};

// The text with each key's lines (compared without regard to case) set to
// "key<TAB>value"; a key the text does not hold is added at the end. Line
// ends are kept (CR LF for added lines).
std::string EditConfigText(std::string_view text, const std::vector<ConfigSetting>& settings);

// Edits the file in values.AppFolder and replaces it atomically; a missing
// file is written whole from `values`. "" on success, else why not (the old
// file then stays as it was).
[[nodiscard]] std::string EditUserConfig(const ProgramValues& values, const std::vector<ConfigSetting>& settings);

}  // namespace kv
