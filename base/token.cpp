/*
 * Splits a line into tokens using three small character tables. Delimiters end a token; a string
 * mark opens and closes a quoted run in which delimiters and comment marks are plain text; a
 * comment mark ends the line. The Add methods append to a table and the set methods overwrite an
 * entry. setSource copies the text and tokenizes it in one pass into tokens_ and tokenCount_, so
 * the tables must be set up before the source is assigned.
 */
#include "base/token.h"

#include <stdexcept>

namespace kv {

namespace {

constexpr int kTableSize = 10;
constexpr int kSlotCount = clsToken::kTokenSlots;

enum CharClass { kOrdinary = 0, kDelimiter = 1, kStringMark = 2, kCommentMark = 3 };

}  // namespace

void clsToken::AddDelimiters(std::string_view chara) {
  // Past ten entries the call does nothing; only the Add methods raise count.
  if (delimiters_.count < kTableSize) delimiters_.entries[delimiters_.count++] = std::string(chara);
}

void clsToken::AddStrings(std::string_view chara) {
  if (strings_.count < kTableSize) strings_.entries[strings_.count++] = std::string(chara);
}

void clsToken::AddComments(std::string_view chara) {
  if (comments_.count < kTableSize) comments_.entries[comments_.count++] = std::string(chara);
}

void clsToken::ClearDelimiters() { delimiters_ = Table{}; }
void clsToken::ClearStrings() { strings_ = Table{}; }
void clsToken::ClearComments() { comments_ = Table{}; }

namespace {

// Indices outside 0..count-1 give empty text, including slots a set method wrote beyond count.
std::string entryAt(const std::array<std::string, 10>& entries, int16_t count, int index) {
  return (index >= 0 && index < count) ? entries[index] : std::string();
}

void storeAt(std::array<std::string, 10>& entries, int index, std::string_view value) {
  if (index >= 0 && index < kTableSize) entries[index] = std::string(value);
}

// Only one-character entries can ever equal a single source character.
bool listed(const std::array<std::string, 10>& entries, int16_t count, char c) {
  for (int i = 0; i < count; ++i) {
    const std::string& e = entries[i];
    if (e.size() == 1 && e[0] == c) return true;
  }
  return false;
}

}  // namespace

std::string clsToken::Delimiters(int index) const { return entryAt(delimiters_.entries, delimiters_.count, index); }
void clsToken::setDelimiters(int index, std::string_view value) { storeAt(delimiters_.entries, index, value); }
std::string clsToken::StringRanges(int index) const { return entryAt(strings_.entries, strings_.count, index); }
void clsToken::setStringRanges(int index, std::string_view value) { storeAt(strings_.entries, index, value); }
std::string clsToken::Comments(int index) const { return entryAt(comments_.entries, comments_.count, index); }
void clsToken::setComments(int index, std::string_view value) { storeAt(comments_.entries, index, value); }

std::string clsToken::Tokens(int index) const {
  return (index >= 0 && index < kSlotCount) ? tokens_[index] : std::string();
}

void clsToken::setTokens(int index, std::string value) {
  if (index < 0 || index >= kSlotCount) throw std::out_of_range("clsToken::Tokens: subscript out of range");
  tokens_[index] = std::move(value);
}

int clsToken::classify(char c) const {
  // Later tables win: comment mark over string mark over delimiter.
  if (listed(comments_.entries, comments_.count, c)) return kCommentMark;
  if (listed(strings_.entries, strings_.count, c)) return kStringMark;
  if (listed(delimiters_.entries, delimiters_.count, c)) return kDelimiter;
  return kOrdinary;
}

// Take delimiter " ", string mark '"' and comment mark ";". The line a "b c" ;x gives tokens "a"
// and "b c", then "x" goes into slot 2 while TokenCount stays 2. Text right before an opening mark
// is dropped, because opening clears pending without storing it.
void clsToken::setSource(std::string_view text) {
  source_.assign(text);
  tokenCount_ = 0;
  std::string pending;
  bool inString = false;

  auto store = [this](std::string value) {
    setTokens(tokenCount_, std::move(value));
    ++tokenCount_;
  };

  const std::string_view src = source_;
  for (std::size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    switch (classify(c)) {
      case kDelimiter:
        if (inString) {
          pending.push_back(c);
        } else {
          if (!pending.empty()) store(std::move(pending));
          pending.clear();
        }
        break;
      case kStringMark:
        // A closing mark stores even empty text, so "" gives an empty token.
        if (inString) store(std::move(pending));
        inString = !inString;
        pending.clear();
        break;
      case kCommentMark:
        if (inString) {
          pending.push_back(c);
        } else {
          // Everything after the mark, untrimmed, goes into the slot after the last token without
          // being counted.
          setTokens(tokenCount_, std::string(src.substr(i + 1)));
          return;
        }
        break;
      default:
        pending.push_back(c);
        break;
    }
  }
  // A quoted run still open at the end, or an unquoted last word, is kept as a token.
  if (!pending.empty()) store(std::move(pending));
}

}  // namespace kv
