#pragma once
// Small text helpers shared by every layer.
#include <string>
#include <string_view>

namespace kv {

// Without leading and trailing blanks (spaces only: tabs and line ends count as text).
std::string Trim(std::string_view text);
// ASCII letters upper-cased; other bytes unchanged.
std::string ToUpperAscii(std::string_view text);
// How a password is shown anywhere outside its own file: never its characters.
std::string MaskedPassword(const std::string& password);

}  // namespace kv
