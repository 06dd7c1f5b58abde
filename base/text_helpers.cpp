/*
 * Byte-level helpers on ASCII spaces and letters; nothing here depends on the locale.
 */
#include "base/text_helpers.h"

namespace kv {

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  // For "  a b " first is 2 and last is 4, giving "a b".
  return std::string(text.substr(first, last - first + 1));
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string MaskedPassword(const std::string& password) { return password.empty() ? "(empty)" : "********"; }

}  // namespace kv
