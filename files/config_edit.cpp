#include "files/config_edit.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"
#include "base/posix_file.h"
#include "base/text_helpers.h"
#include "files/user_config.h"

namespace kv {

namespace {

std::string_view KeyOf(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == ';') return {};
  line.remove_prefix(first);
  return line.substr(0, line.find('\t'));
}

}  // namespace

std::string EditConfigText(std::string_view text, const std::vector<ConfigSetting>& settings) {
  std::vector<bool> found(settings.size(), false);
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view body = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
    std::string_view ending = text.substr(start + body.size(), next - start - body.size());
    if (!body.empty() && body.back() == '\r') {
      body.remove_suffix(1);
      ending = text.substr(start + body.size(), next - start - body.size());
    }
    const std::string key = ToUpperAscii(KeyOf(body));
    bool replaced = false;
    for (std::size_t i = 0; i < settings.size() && !key.empty(); ++i) {
      if (ToUpperAscii(settings[i].key) != key) continue;
      const auto first = body.find_first_not_of(" \t");
      out.append(body.substr(0, first));
      out.append(KeyOf(body));
      out += '\t';
      out += settings[i].value;
      out.append(ending);
      found[i] = replaced = true;
      break;
    }
    if (!replaced) out.append(text.substr(start, next - start));
    start = next;
  }
  bool added = false;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (found[i]) continue;
    if (!added && !out.empty() && out.back() != '\n') out += "\r\n";
    added = true;
    out += settings[i].key + "\t" + settings[i].value + "\r\n";
  }
  return out;
}

std::string EditUserConfig(const ProgramValues& values, const std::vector<ConfigSetting>& settings) {
  const std::filesystem::path path = UserConfigPath(values);
  std::error_code ec;
  // A missing file (or a link to one) is written whole.
  if (!std::filesystem::exists(path, ec)) return WriteUserConfig(values);
  if (std::string error = NotRegularFileError(path, "read"); !error.empty()) return error;
  std::ifstream in(path, std::ios::binary);
  if (!in) return DescribeFileError("Cannot read", path, errno);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return DescribeFileError("Cannot read", path, errno);
  return WriteFileAtomically(path, EditConfigText(bytes.str(), settings));
}

}  // namespace kv
