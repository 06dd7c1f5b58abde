/*
 * Builds outgoing frames and reads incoming ones. BuildFrame wraps a body as STX, "0001", the
 * body, ETX, a checksum over all of that, and a terminator. FindFrameEnd finds where a received
 * frame stops. FrameKey and FramePayload both go through FrameText, which starts at FrameStart, so
 * all three read a frame the way the reply parser does.
 */
#include "link/frame.h"

#include <algorithm>

namespace kv {

namespace {
constexpr char kHex[] = "0123456789ABCDEF";
}

std::string Checksum(std::string_view covered) {
  unsigned sum = 0;
  for (unsigned char c : covered) sum += c;
  // For covered "A" the sum is 65, and (256 - 65) % 256 = 191 = 0xBF, giving "BF". The outer % 256
  // makes a sum already 0 modulo 256 give 0, not 256, which would index past kHex.
  const unsigned value = (256 - sum % 256) % 256;
  return {kHex[value >> 4], kHex[value & 0xF]};
}

std::string BuildFrame(std::string_view body, char terminator) {
  std::string frame;
  frame.reserve(body.size() + 9);
  frame += STX;
  frame += "0001";
  frame += body;
  frame += ETX;
  // The checksum is taken before the terminator is added, so it covers STX through ETX.
  frame += Checksum(frame);
  frame += terminator;
  return frame;
}

std::string RenderControlChars(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (unsigned char c : text) {
    switch (c) {
      case 2: out += "[STX]"; break;
      case 3: out += "[ETX]"; break;
      case 4: out += "[EOT]"; break;
      case 5: out += "[ENQ]"; break;
      case 6: out += "[ACK]"; break;
      case 21: out += "[NAK]"; break;
      case 23: out += "[ETB]"; break;
      case 26: out += "[SUB]"; break;
      case 27: out += "[ESC]"; break;
      case '\r':
      case '\n': out += static_cast<char>(c); break;
      default:
        if (c >= 32) {
          out += static_cast<char>(c);
        } else {
          out += '[';
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += ']';
        }
    }
  }
  return out;
}

std::size_t FrameStart(std::string_view frame) {
  const std::size_t stx = frame.rfind(STX);
  return stx == std::string_view::npos ? 0 : stx;
}

std::optional<std::string> FrameText(std::string_view frame) {
  std::string text;
  text.reserve(frame.size());
  for (char c : frame.substr(FrameStart(frame))) {
    if (c == '\r') c = ',';
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u <= 127) text += c;
  }
  if (text.size() < 6) return std::nullopt;
  // For STX "0001IN,R,x" ETX "AB" EOT, the kept text is "0001IN,R,xAB" and the result is "IN,R,x".
  return text.substr(4, text.size() - 6);
}

std::string FrameKey(std::string_view frame) {
  const auto text = FrameText(frame);
  return text ? text->substr(0, 4) : std::string();
}

std::string FramePayload(std::string_view frame) {
  const auto text = FrameText(frame);
  return text && text->size() > 5 ? text->substr(5) : std::string();
}

std::size_t FindFrameEnd(std::string_view buffer) {
  const std::size_t etb = buffer.find(ETB);
  const std::size_t eot = buffer.find(EOT);
  // npos is the largest size_t, so min picks the terminator that is found, or npos when neither
  // is.
  return std::min(etb, eot);
}

}  // namespace kv
