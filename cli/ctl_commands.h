#pragma once
// kv7300ctl's commands as its help shows them, and the forms its messages
// and dates take. A new command is one row in Commands().
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/kv_date.h"

namespace ctl {

struct CommandInfo {
  std::string_view name;
  std::string_view synopsis;  // after the name: "[--seq FILE] [--json] [--log]"
  std::string_view summary;   // one line, for the list of commands
  std::string_view details;   // what `kv7300ctl NAME --help` adds
};

const std::vector<CommandInfo>& Commands();
const CommandInfo* FindCommand(std::string_view name);

// The program's description with the list of commands, for --help.
std::string Overview();
// `kv7300ctl NAME --help`.
std::string CommandHelp(const CommandInfo& command);

// Texts carry CR LF for "~c"; one line on a terminal.
std::string OneLine(std::string text);

// The one error line: "kv7300ctl: <text>". A usage error adds where the help
// is: "; see kv7300ctl --help", or that command's help when one is named.
std::string ErrorLine(std::string_view text);
std::string UsageLine(std::string_view text, std::string_view command = {});

// Dates are taken and printed in one form: "YYYY-MM-DD hh:mm:ss".
inline constexpr std::string_view kDateForm = "YYYY-MM-DD hh:mm:ss";
std::string DateText(kv::KvDate date);
std::optional<kv::KvDate> ParseDate(std::string_view text);

}  // namespace ctl
