#pragma once
// The program's texts are UTF-8 std::strings; Qt wants QString.
#include <QString>

#include <string>

namespace kv {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace kv
