#pragma once
// Line tokenizer configured with up to ten delimiters, string marks and
// comment marks; assigning Source tokenizes at once.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class clsToken {
 public:
  // Slots of Tokens; a line of more tokens throws.
  static constexpr int kTokenSlots = 256;

  void AddDelimiters(std::string_view chara);
  void AddStrings(std::string_view chara);
  void AddComments(std::string_view chara);
  void ClearDelimiters();
  void ClearStrings();
  void ClearComments();

  std::string Delimiters(int index) const;
  void setDelimiters(int index, std::string_view value);
  std::string StringRanges(int index) const;
  void setStringRanges(int index, std::string_view value);
  std::string Comments(int index) const;
  void setComments(int index, std::string_view value);

  int16_t TokenCount() const { return tokenCount_; }
  void setTokenCount(int16_t count) { tokenCount_ = count; }

  // Empty text outside 0..255.
  std::string Tokens(int index) const;
  // Throws std::out_of_range outside 0..255.
  void setTokens(int index, std::string value);

  const std::string& Source() const { return source_; }
  // Throws std::out_of_range when a 257th token (or the comment text after
  // 256 tokens) would be stored; the tokens stored so far stay.
  void setSource(std::string_view text);

 private:
  struct Table {
    std::array<std::string, 10> entries;
    int16_t count = 0;
  };
  int classify(char c) const;

  Table delimiters_, strings_, comments_;
  std::string source_;
  std::array<std::string, 256> tokens_;
  int16_t tokenCount_ = 0;
};

}  // namespace kv
