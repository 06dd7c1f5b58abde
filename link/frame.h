#pragma once
// Frame building, checksum, frame cutting and the log form of frames.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char EOT = 0x04;
inline constexpr char ENQ = 0x05;
inline constexpr char ACK = 0x06;
inline constexpr char NAK = 0x15;
inline constexpr char ETB = 0x17;
inline constexpr char SUB = 0x1A;
inline constexpr char ESC = 0x1B;

// Two upper-case hex digits that make the byte sum of `covered` plus the
// checksum value 0 modulo 256.
std::string Checksum(std::string_view covered);
// STX "0001" body ETX checksum terminator.
std::string BuildFrame(std::string_view body, char terminator);
// Control characters as "[STX]", "[ETX]", ..., or "[1F]"; CR and LF kept.
std::string RenderControlChars(std::string_view text);
// Where a frame begins: its last STX (bytes ahead of it are line noise or
// the rest of an earlier frame), or 0 when it has none.
std::size_t FrameStart(std::string_view frame);
// A frame as the reply parser reads it: from its start, CR read as ",", the
// characters outside 32..127 dropped, then the first 4 ("0001") and the last
// 2 (the checksum) taken off. nullopt when fewer than 6 characters remain.
std::optional<std::string> FrameText(std::string_view frame);
// Its key ("IN,W", the first 4 characters) and its payload (after the 5th);
// empty when there is none.
std::string FrameKey(std::string_view frame);
std::string FramePayload(std::string_view frame);
// Index of the first ETB or EOT, whichever comes first; npos when neither.
std::size_t FindFrameEnd(std::string_view buffer);

}  // namespace kv
