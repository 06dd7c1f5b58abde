#pragma once
// Texts sent to the monitor: which characters and how many it holds. A text
// that breaks the rule is refused before it is sent or stored, never cut.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// Field widths of the monitor's texts.
inline constexpr std::size_t kSpecNoWidth = 10;
inline constexpr std::size_t kUserIDWidth = 16;
inline constexpr std::size_t kStationIDWidth = 16;
inline constexpr std::size_t kStationNameWidth = 16;
inline constexpr std::size_t kSerialNoWidth = 20;
inline constexpr std::size_t kDummySerialWidth = 20;
// The gas description's name and unit. A saved file keeps ten characters of
// the eleven-character name field.
inline constexpr std::size_t kGasNameWidth = 11;
inline constexpr std::size_t kGasNameFileWidth = 10;
inline constexpr std::size_t kGasUnitWidth = 4;

// Empty when the monitor can hold `text` in a field of `width` characters;
// otherwise the reason. The monitor keeps printable ASCII only (a frame
// loses every other byte, so the echo never matches and later reads fail);
// "," splits replies and file fields and ";" starts a comment in files.
// Blanks on the right are padding and do not count.
std::string MonitorTextError(std::string_view text, std::size_t width);

}  // namespace kv
