#pragma once
// What the desktop program remembers between runs beside its configuration:
// the last folder a settings file was stored in or loaded from, the recent
// files and the main window's place. "KV7300Desktop.ini" in the application
// folder, one "Key=value" a line; a file that is missing or unreadable means
// nothing remembered.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

inline constexpr std::string_view kDesktopStateFileName = "KV7300Desktop.ini";
inline constexpr std::size_t kRecentFilesMax = 8;

struct DesktopState {
  std::string lastFolder;
  std::vector<std::string> recentFiles;  // newest first
  std::string windowGeometry;            // the window system's form, base64

  friend bool operator==(const DesktopState&, const DesktopState&) = default;
};

DesktopState ParseDesktopState(std::string_view text);
std::string DesktopStateText(const DesktopState& state);

DesktopState ReadDesktopState(const std::filesystem::path& folder);
// Replaces the file atomically; "" on success, else why not.
[[nodiscard]] std::string WriteDesktopState(const std::filesystem::path& folder, const DesktopState& state);

// Puts `path` first in the list (once), keeping at most kRecentFilesMax, and
// makes its folder the last folder used.
void RememberFile(DesktopState& state, const std::string& path);

}  // namespace kv
