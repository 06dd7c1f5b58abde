#include "files/desktop_state.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"

namespace kv {

DesktopState ParseDesktopState(std::string_view text) {
  DesktopState state;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (key == "LastFolder") {
      state.lastFolder = value;
    } else if (key == "Recent") {
      if (!value.empty() && state.recentFiles.size() < kRecentFilesMax &&
          std::find(state.recentFiles.begin(), state.recentFiles.end(), value) == state.recentFiles.end())
        state.recentFiles.push_back(value);
    } else if (key == "WindowGeometry") {
      state.windowGeometry = value;
    }
  }
  return state;
}

std::string DesktopStateText(const DesktopState& state) {
  // A name with a line break in it would split into two entries.
  auto clean = [](const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; };
  std::string text = "; The desktop program's window and recent files; rewritten at every change.\r\n";
  if (clean(state.lastFolder)) text += "LastFolder=" + state.lastFolder + "\r\n";
  for (const std::string& f : state.recentFiles)
    if (clean(f)) text += "Recent=" + f + "\r\n";
  if (clean(state.windowGeometry)) text += "WindowGeometry=" + state.windowGeometry + "\r\n";
  return text;
}

DesktopState ReadDesktopState(const std::filesystem::path& folder) {
  const auto path = folder / kDesktopStateFileName;
  if (!NotRegularFileError(path, "read").empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream bytes;
  bytes << in.rdbuf();
  return ParseDesktopState(bytes.str());
}

std::string WriteDesktopState(const std::filesystem::path& folder, const DesktopState& state) {
  return WriteFileAtomically(folder / kDesktopStateFileName, DesktopStateText(state));
}

void RememberFile(DesktopState& state, const std::string& path) {
  auto& list = state.recentFiles;
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
  list.insert(list.begin(), path);
  if (list.size() > kRecentFilesMax) list.resize(kRecentFilesMax);
  state.lastFolder = std::filesystem::path(path).parent_path().string();
}

}  // namespace kv
