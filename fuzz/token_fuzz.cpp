// The tokenizer. Input: one header byte, the table entries, then the line.
//   header bits 0-1 delimiters, 2-3 string marks, 4-5 comment marks (0..3
//   one-byte entries each, in that order); bit 6: the first delimiter entry
//   takes two bytes (it can never match) and one more byte is written with
//   setDelimiters at the count, where it must take no part; bit 7: tokenize a
//   second line (the second half) on the same object.
#include <stdexcept>
#include <string>
#include <vector>

#include "base/token.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Tables {
  std::vector<std::string> delimiters, strings, comments;
  std::string unused;  // written beyond the count
};

void Configure(kv::clsToken& t, const Tables& tables) {
  t.ClearDelimiters();
  t.ClearStrings();
  t.ClearComments();
  for (const auto& d : tables.delimiters) t.AddDelimiters(d);
  for (const auto& s : tables.strings) t.AddStrings(s);
  for (const auto& c : tables.comments) t.AddComments(c);
  if (!tables.unused.empty()) t.setDelimiters(static_cast<int>(tables.delimiters.size()), tables.unused);
}

bool Listed(const std::vector<std::string>& entries, char c) {
  for (const auto& e : entries)
    if (e.size() == 1 && e[0] == c) return true;
  return false;
}

struct Outcome {
  bool overflow = false;
  std::vector<std::string> tokens;
  std::string afterComment;  // meaningful when comment is set
  bool comment = false;
};

// Without string marks a line is its text up to the first comment mark, cut at
// the delimiters; empty pieces vanish and the piece that runs into the
// comment mark is lost.
Outcome ExpectedWithoutStrings(const Tables& tables, const std::string& line) {
  Outcome out;
  std::string piece;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (Listed(tables.comments, c)) {
      out.comment = true;
      out.afterComment = line.substr(i + 1);
      break;
    }
    if (Listed(tables.delimiters, c)) {
      if (!piece.empty()) out.tokens.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!out.comment && !piece.empty()) out.tokens.push_back(piece);
  out.overflow = out.tokens.size() > 256 || (out.comment && out.tokens.size() == 256);
  return out;
}

// Tokenizes; false when the documented 257-token error was raised.
bool Tokenize(kv::clsToken& t, const std::string& line) {
  try {
    t.setSource(line);
  } catch (const std::out_of_range&) {
    KV_FUZZ_CHECK(t.TokenCount() == 256);
    KV_FUZZ_CHECK(t.Source() == line);
    return false;
  }
  KV_FUZZ_CHECK(t.TokenCount() >= 0 && t.TokenCount() <= 256);
  KV_FUZZ_CHECK(t.Source() == line);
  return true;
}

bool CheckLine(kv::clsToken& t, const Tables& tables, const std::string& line) {
  const bool ok = Tokenize(t, line);
  if (!tables.strings.empty()) {
    // String marks can only take characters away.
    if (ok) {
      std::size_t total = 0;
      for (int i = 0; i < t.TokenCount(); ++i) total += t.Tokens(i).size();
      KV_FUZZ_CHECK(total <= line.size());
    }
    return ok;
  }
  const Outcome expected = ExpectedWithoutStrings(tables, line);
  KV_FUZZ_CHECK(ok == !expected.overflow);
  if (!ok) return ok;
  KV_FUZZ_CHECK(static_cast<std::size_t>(t.TokenCount()) == expected.tokens.size());
  for (std::size_t i = 0; i < expected.tokens.size(); ++i)
    KV_FUZZ_CHECK(t.Tokens(static_cast<int>(i)) == expected.tokens[i]);
  if (expected.comment) KV_FUZZ_CHECK(t.Tokens(t.TokenCount()) == expected.afterComment);
  return ok;
}

}  // namespace

KV_FUZZ_TARGET(token) {
  if (size < 1) return 0;
  const uint8_t header = data[0];
  const bool wide = (header & 0x40) != 0;
  const bool twice = (header & 0x80) != 0;
  std::size_t pos = 1;
  auto take = [&](std::size_t n, std::string& out) {
    if (size - pos < n) return false;
    out.assign(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return true;
  };

  Tables tables;
  const int counts[3] = {header & 3, (header >> 2) & 3, (header >> 4) & 3};
  std::vector<std::string>* lists[3] = {&tables.delimiters, &tables.strings, &tables.comments};
  for (int table = 0; table < 3; ++table) {
    for (int i = 0; i < counts[table]; ++i) {
      std::string entry;
      if (!take(wide && table == 0 && i == 0 ? 2 : 1, entry)) return 0;
      lists[table]->push_back(entry);
    }
  }
  if (wide && !take(1, tables.unused)) return 0;
  const std::string line(reinterpret_cast<const char*>(data + pos), size - pos);

  kv::clsToken t;
  Configure(t, tables);
  CheckLine(t, tables, line);

  if (twice) {
    // A second line on a used object reads as on a fresh one.
    const std::string second = line.substr(line.size() / 2);
    const bool ok = CheckLine(t, tables, second);
    kv::clsToken fresh;
    Configure(fresh, tables);
    KV_FUZZ_CHECK(Tokenize(fresh, second) == ok);
    if (ok) {
      KV_FUZZ_CHECK(fresh.TokenCount() == t.TokenCount());
      for (int i = 0; i < fresh.TokenCount(); ++i) KV_FUZZ_CHECK(fresh.Tokens(i) == t.Tokens(i));
    }
  }
  return 0;
}
