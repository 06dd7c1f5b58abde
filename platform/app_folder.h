#pragma once
// The application folder (configuration, logs, update log): the one asked
// for, else the user's data folder. Both desktop program and command-line
// tool use it, so they share one configuration.
#include <filesystem>
#include <string>

namespace kv {

// The user's data folder for this program (QStandardPaths).
std::filesystem::path DefaultAppFolder();

// `option` when not empty, else DefaultAppFolder(); created with its parents
// when missing. Empty, with `error` saying why, when it cannot be made or is
// not a folder.
std::filesystem::path ResolveAppFolder(const std::string& option, std::string& error);

}  // namespace kv
