/*
 * Tests clsToken, a line splitter driven by three tables of single-character marks: delimiters,
 * string quotes and comment starts. setSource fills numbered token slots and sets TokenCount.
 * Slots at or beyond the new count keep older contents, and the slot at index TokenCount receives
 * the comment text. The helpers build the three mark sets the split cases use.
 */
#include "base/token.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// All three tables are emptied first, so only the given marks are active.
kv::clsToken makeTokenizer(std::initializer_list<const char*> delims, std::initializer_list<const char*> strings,
                           std::initializer_list<const char*> comments) {
  kv::clsToken t;
  t.ClearDelimiters();
  t.ClearStrings();
  t.ClearComments();
  for (auto d : delims) t.AddDelimiters(d);
  for (auto s : strings) t.AddStrings(s);
  for (auto c : comments) t.AddComments(c);
  return t;
}

// Only slots below TokenCount are taken; later slots may still hold older tokens.
std::vector<std::string> tokensOf(const kv::clsToken& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.TokenCount(); ++i) out.push_back(t.Tokens(i));
  return out;
}

enum class Setup { ConfigFile, SequenceFile, Reply };

kv::clsToken makeSetup(Setup s) {
  switch (s) {
    // Config lines split on tabs, quote strings with an apostrophe and start comments with ';'.
    // Sequence lines split on commas, and replies split on CR and comma.
    case Setup::ConfigFile: return makeTokenizer({"\t"}, {"'"}, {";"});
    case Setup::SequenceFile: return makeTokenizer({","}, {}, {";"});
    case Setup::Reply: return makeTokenizer({"\r", ","}, {}, {});
  }
  return {};
}

struct SplitCase {
  const char* name;
  Setup setup;
  std::string source;
  std::vector<std::string> tokens;
  const char* slotAfter;  // expected slot TokenCount (comment text), nullptr to skip
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class TokenSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TokenSplit, ProducesTokens) {
  const SplitCase& c = GetParam();
  kv::clsToken t = makeSetup(c.setup);
  t.setSource(c.source);
  EXPECT_EQ(t.Source(), c.source);
  EXPECT_EQ(tokensOf(t), c.tokens);
  if (c.slotAfter) {
    EXPECT_EQ(t.Tokens(t.TokenCount()), c.slotAfter);
  }
}

// Repeated or leading delimiters give no empty tokens. Text after the last delimiter is lost when
// a comment follows it, and text before an opening quote is dropped. An unclosed quote at the end
// becomes a token unless it is empty, while an empty quoted pair yields one empty token.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TokenSplit,
    ::testing::Values(
        SplitCase{"QuotedFontName", Setup::ConfigFile, "Font\t'Small Fonts'\t9", {"Font", "Small Fonts", "9"}, nullptr},
        SplitCase{"RepeatedDelimiters", Setup::ConfigFile, "A\t\tB\t", {"A", "B"}, nullptr},
        SplitCase{"LeadingDelimiters", Setup::ConfigFile, "\t\tA", {"A"}, nullptr},
        SplitCase{"CommentLine", Setup::ConfigFile, "; header", {}, " header"},
        SplitCase{"EmptyCommentText", Setup::ConfigFile, "A\t;", {"A"}, ""},
        SplitCase{"ValueBeforeCommentLost", Setup::SequenceFile, "X,Y;note", {"X"}, "note"},
        SplitCase{"ValueBeforeDelimiterKept", Setup::SequenceFile, "X,Y,;note", {"X", "Y"}, "note"},
        SplitCase{"CommentInsideString", Setup::ConfigFile, "'a;b'", {"a;b"}, nullptr},
        SplitCase{"DelimiterInsideString", Setup::ConfigFile, "'a\tb'\tc", {"a\tb", "c"}, nullptr},
        SplitCase{"EmptyString", Setup::ConfigFile, "''", {""}, nullptr},
        SplitCase{"TextBeforeStringDiscarded", Setup::ConfigFile, "ab'cd'", {"cd"}, nullptr},
        SplitCase{"OpenStringAtEnd", Setup::ConfigFile, "x\t'open end", {"x", "open end"}, nullptr},
        SplitCase{"OpenEmptyStringAtEnd", Setup::ConfigFile, "x\t'", {"x"}, nullptr},
        SplitCase{"ReplyFrame", Setup::Reply, "IN,R,KV-7300,0123\r", {"IN", "R", "KV-7300", "0123"}, nullptr},
        SplitCase{"UnlistedCharsOrdinary", Setup::Reply, "a;b'c\td", {"a;b'c\td"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Token, NewObjectIsEmpty) {
  kv::clsToken t;
  EXPECT_EQ(t.TokenCount(), 0);
  EXPECT_EQ(t.Delimiters(0), "");
  EXPECT_EQ(t.Tokens(0), "");
  t.setSource("a,b c");
  // With no marks set the whole line is one token.
  EXPECT_EQ(tokensOf(t), std::vector<std::string>{"a,b c"});
}

TEST(Token, ShorterLineLeavesOlderSlots) {
  kv::clsToken t = makeSetup(Setup::SequenceFile);
  t.setSource("A,B,C");
  t.setSource("D");
  EXPECT_EQ(t.TokenCount(), 1);
  EXPECT_EQ(t.Tokens(0), "D");
  EXPECT_EQ(t.Tokens(1), "B");
  EXPECT_EQ(t.Tokens(2), "C");
  // A blank line changes no slot at all.
  t.setSource("");
  EXPECT_EQ(t.TokenCount(), 0);
  EXPECT_EQ(t.Tokens(0), "D");
}

// When one character is in several tables, a comment mark wins over a string mark and a string
// mark wins over a delimiter.
TEST(Token, ClassPrecedenceCommentOverStringOverDelimiter) {
  kv::clsToken t = makeTokenizer({"#", "'"}, {"'", "#"}, {"#"});
  t.setSource("a'b c'd#rest");
  // '#' is a comment mark, '\'' a string mark although both are delimiters too.
  EXPECT_EQ(t.TokenCount(), 1);
  EXPECT_EQ(t.Tokens(0), "b c");
  EXPECT_EQ(t.Tokens(1), "rest");
}

// Entries longer than one character are stored and read back but never match.
TEST(Token, MultiCharacterEntryNeverMatches) {
  kv::clsToken t = makeTokenizer({",,", "ab"}, {"''"}, {";;"});
  t.setSource("ab,,''x;;y");
  EXPECT_EQ(tokensOf(t), std::vector<std::string>{"ab,,''x;;y"});
  EXPECT_EQ(t.Delimiters(0), ",,");
}

// A table holds ten entries, so the eleventh add is dropped and 'x' does not split.
TEST(Token, EleventhAddIgnored) {
  kv::clsToken t;
  const char* marks[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "x"};
  for (auto m : marks) t.AddDelimiters(m);
  EXPECT_EQ(t.Delimiters(9), "9");
  EXPECT_EQ(t.Delimiters(10), "");
  t.setSource("a9bxc");
  EXPECT_EQ(tokensOf(t), (std::vector<std::string>{"a", "bxc"}));
}

TEST(Token, ClearEmptiesTablesAndCounts) {
  kv::clsToken t = makeTokenizer({","}, {"'"}, {";"});
  t.ClearDelimiters();
  t.ClearStrings();
  t.ClearComments();
  EXPECT_EQ(t.Delimiters(0), "");
  EXPECT_EQ(t.StringRanges(0), "");
  EXPECT_EQ(t.Comments(0), "");
  t.setSource("a,'b';c");
  EXPECT_EQ(tokensOf(t), std::vector<std::string>{"a,'b';c"});
  // Clearing also empties entries written beyond the count.
  t.setDelimiters(0, ",");
  t.ClearDelimiters();
  t.AddDelimiters("|");
  t.AddDelimiters("|");
  EXPECT_EQ(t.Delimiters(0), "|");
}

// setDelimiters ignores indices outside 0..9 silently, and reading past the count gives empty
// text. AddDelimiters writes at the index equal to the count.
TEST(Token, EntryWrittenBeyondCountIsInactiveUntilAddRaisesCount) {
  kv::clsToken t;
  t.setDelimiters(1, ",");
  EXPECT_EQ(t.Delimiters(1), "");  // beyond the count reads empty
  t.setSource("a,b");
  EXPECT_EQ(t.TokenCount(), 1);
  t.AddDelimiters("|");  // count 1: entry 1 still inactive
  t.setSource("a,b|c");
  EXPECT_EQ(tokensOf(t), (std::vector<std::string>{"a,b", "c"}));
  t.AddDelimiters(";");  // overwrites entry 1 and raises the count
  EXPECT_EQ(t.Delimiters(1), ";");
  t.setDelimiters(10, "x");
  t.setDelimiters(-1, "x");
  EXPECT_EQ(t.Delimiters(-1), "");
}

TEST(Token, StringAndCommentTablesReadAndWrite) {
  kv::clsToken t;
  t.AddStrings("'");
  t.AddComments(";");
  t.setStringRanges(0, "\"");
  t.setComments(0, "#");
  EXPECT_EQ(t.StringRanges(0), "\"");
  EXPECT_EQ(t.Comments(0), "#");
  // The replaced marks are ordinary now; the text before the opening mark is dropped.
  t.setSource("'a' \"b c\" #d");
  EXPECT_EQ(tokensOf(t), std::vector<std::string>{"b c"});
  EXPECT_EQ(t.Tokens(1), "d");
}

// Slots run from 0 to 255. Reading outside them gives empty text, writing outside them throws, and
// setTokenCount stores any count unchecked.
TEST(Token, TokensIndexRange) {
  kv::clsToken t;
  t.setTokens(255, "last");
  EXPECT_EQ(t.Tokens(255), "last");
  EXPECT_EQ(t.Tokens(256), "");
  EXPECT_EQ(t.Tokens(-1), "");
  EXPECT_THROW(t.setTokens(256, "x"), std::out_of_range);
  EXPECT_THROW(t.setTokens(-1, "x"), std::out_of_range);
  t.setTokenCount(5);
  EXPECT_EQ(t.TokenCount(), 5);
}

// Builds n numbered tokens, each followed by a comma, then the optional tail.
std::string numberedLine(int n, const char* tail = "") {
  std::string line;
  for (int i = 0; i < n; ++i) line += std::to_string(i) + ",";
  return line + tail;
}

TEST(Token, Token257Throws) {
  kv::clsToken t = makeSetup(Setup::SequenceFile);
  t.setSource(numberedLine(256));
  EXPECT_EQ(t.TokenCount(), 256);
  EXPECT_EQ(t.Tokens(255), "255");

  // A 257th token throws, and the count stays at 256.
  EXPECT_THROW(t.setSource(numberedLine(257)), std::out_of_range);
  EXPECT_EQ(t.TokenCount(), 256);
  EXPECT_EQ(t.Tokens(0), "0");
  EXPECT_EQ(t.Tokens(255), "255");

  // The comment text after 256 tokens has no slot either.
  EXPECT_THROW(t.setSource(numberedLine(256, ";note")), std::out_of_range);
  EXPECT_EQ(t.TokenCount(), 256);
}

}  // namespace
