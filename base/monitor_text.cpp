/*
 * Checks a monitor text in a fixed order: characters, then separators, then length. So "a,b" in a
 * field of width 2 reports the comma, not the length.
 */
#include "base/monitor_text.h"

#include "base/texts.h"

namespace kv {

std::string MonitorTextError(std::string_view text, std::size_t width) {
  const auto end = text.find_last_not_of(' ');
  text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The position is counted from 1.
    if (c < 0x20 || c > 0x7E) return LoadText(5446, {std::to_string(i + 1)});
    if (c == ',' || c == ';') return LoadText(5447, {std::string(1, static_cast<char>(c))});
  }
  if (text.size() > width) return LoadText(5445, {std::to_string(width)});
  return {};
}

}  // namespace kv
