// Runs every fuzz target over its seed corpus, each file as it is and in a
// fixed set of mutations, so the targets' invariants are checked on every
// build without a fuzzing engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace kvfuzz {
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }
}  // namespace kvfuzz

namespace {

namespace fs = std::filesystem;

// Mutations per target, shared among its files (at most 200 each), so a
// corpus grown by the fuzzer adds its files without multiplying the time.
constexpr int kMutationsPerFile = 200;
constexpr int kMutationsPerTarget = 4000;

// A session input can run a whole read of the monitor, a thousand times the
// work of a parser's input.
int MutationsFor(const std::string& target) { return target == "session" ? 400 : kMutationsPerTarget; }
constexpr std::size_t kMaxInput = 4096;

fs::path CorpusRoot() { return fs::path(KV_SOURCE_DIR) / "fuzz" / "corpus"; }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> SeedFiles(const std::string& target) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(CorpusRoot() / target, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// splitmix64: the same sequence everywhere, so every run tries the same inputs.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

 private:
  uint64_t state_;
};

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 0xCBF29CE484222325ULL;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ULL;
  return h;
}

// Bytes that mean something to one of the formats: frame controls, separators,
// quotes, comment marks, signs and digits.
constexpr char kInteresting[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x15, 0x17, 0x1A, '\t', '\r', '\n', ',',
                                 ';',  '\'', '*',  '-',  '.',  '0',  '9',  'E',  'F',  ' ',  0x7F,
                                 static_cast<char>(0x80), static_cast<char>(0xFF)};

std::string Mutate(std::string s, Rng& rng) {
  const int steps = 1 + static_cast<int>(rng.below(4));
  for (int i = 0; i < steps; ++i) {
    const char interesting = kInteresting[rng.below(sizeof kInteresting)];
    switch (rng.below(6)) {
      case 0:
        if (!s.empty()) s[rng.below(s.size())] ^= static_cast<char>(1u << rng.below(8));
        break;
      case 1:
        if (!s.empty()) s[rng.below(s.size())] = static_cast<char>(rng.below(256));
        break;
      case 2:
        if (!s.empty()) s[rng.below(s.size())] = interesting;
        break;
      case 3:
        s.insert(rng.below(s.size() + 1), 1, interesting);
        break;
      case 4:
        if (!s.empty()) {
          const std::size_t at = rng.below(s.size());
          s.erase(at, 1 + rng.below(std::min<std::size_t>(8, s.size() - at)));
        }
        break;
      default:
        if (!s.empty() && s.size() < kMaxInput) {
          const std::size_t at = rng.below(s.size());
          const std::string piece = s.substr(at, 1 + rng.below(std::min<std::size_t>(32, s.size() - at)));
          s.insert(rng.below(s.size() + 1), piece);
        }
        break;
    }
  }
  return s;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes.substr(0, 400)) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return bytes.size() > 400 ? out + "..." : out;
}

// Empty when the input passes; otherwise why it did not.
std::string RunTarget(const kvfuzz::Target& target, const std::string& input) {
  try {
    target.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    return {};
  } catch (const kvfuzz::InvariantBroken& e) {
    return e.what;
  } catch (const std::exception& e) {
    return std::string("exception escaped: ") + e.what();
  } catch (...) {
    return "unknown exception escaped";
  }
}

class CorpusTest : public ::testing::TestWithParam<kvfuzz::Target> {};

TEST_P(CorpusTest, SeedsAndTheirMutationsKeepTheInvariants) {
  const kvfuzz::Target& target = GetParam();
  const auto files = SeedFiles(target.name);
  ASSERT_FALSE(files.empty()) << "no seeds in " << (CorpusRoot() / target.name);
  int failures = 0;
  const int mutations = std::clamp(MutationsFor(target.name) / static_cast<int>(files.size()), 1, kMutationsPerFile);
  for (const fs::path& file : files) {
    const std::string seed = ReadAll(file);
    Rng rng(Fnv1a(std::string(target.name) + "/" + file.filename().string()));
    for (int m = 0; m <= mutations && failures < 5; ++m) {
      const std::string input = m == 0 ? seed : Mutate(seed, rng);
      const std::string why = RunTarget(target, input);
      if (why.empty()) continue;
      ++failures;
      ADD_FAILURE() << file.filename().string() << (m == 0 ? " as it is" : ", mutation " + std::to_string(m))
                    << ": " << why << "\n  input: \"" << Printable(input) << "\"";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusTest, ::testing::ValuesIn(kvfuzz::Targets()),
                         [](const ::testing::TestParamInfo<kvfuzz::Target>& info) {
                           return std::string(info.param.name);
                         });

TEST(FuzzCorpus, EveryCorpusFolderBelongsToATarget) {
  std::set<std::string> names;
  for (const auto& t : kvfuzz::Targets()) names.insert(t.name);
  for (const auto& e : fs::directory_iterator(CorpusRoot())) {
    if (e.is_directory()) {
      EXPECT_TRUE(names.count(e.path().filename().string())) << e.path();
    }
  }
}

// scripts/fuzz.sh --coverage reports each target on the reader files it
// lists for it; a target without an entry, or an entry naming a file that
// moved, stops the report.
TEST(FuzzCoverageReport, ListsExistingReaderFilesForEveryTarget) {
  const std::string script = ReadAll(fs::path(KV_SOURCE_DIR) / "scripts" / "fuzz.sh");
  const std::size_t begin = script.find("readers() {");
  ASSERT_NE(begin, std::string::npos) << "no readers() in scripts/fuzz.sh";
  const std::size_t end = script.find("\n}", begin);
  std::istringstream lines(script.substr(begin, end - begin));
  std::map<std::string, std::vector<std::string>> files;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, echo;
    if (!(words >> name >> echo) || echo != "echo" || name.size() < 2 || name.back() != ')') continue;
    name.pop_back();
    for (std::string f; words >> f && f != ";;";) files[name].push_back(f);
  }
  for (const auto& t : kvfuzz::Targets()) {
    const auto entry = files.find(t.name);
    ASSERT_NE(entry, files.end()) << t.name << " has no reader files in scripts/fuzz.sh";
    EXPECT_FALSE(entry->second.empty()) << t.name;
    for (const std::string& f : entry->second)
      EXPECT_TRUE(fs::is_regular_file(fs::path(KV_SOURCE_DIR) / f)) << t.name << ": " << f;
  }
}

// A session input steers the first commands of a read or an update; the rest
// of a read that can only go on as the clean read did is not run again, nor
// the clean read after an update the monitor took whole.
TEST(FuzzSessionTarget, RunsOnlyTheCommandsItsInputCanChange) {
  const auto& targets = kvfuzz::Targets();
  const auto session = std::find_if(targets.begin(), targets.end(),
                                    [](const kvfuzz::Target& t) { return std::string(t.name) == "session"; });
  ASSERT_NE(session, targets.end());
  struct Case {
    const char* what;
    std::string input;
  };
  const Case cases[] = {
      {"read, every reply whole", std::string(1, '\x00')},
      {"read, the first reply lost", std::string("\x00\x03", 2)},
      {"read, the first reply in two pieces", std::string("\x00\x01", 2)},
      {"read, the first reply twice", std::string("\x00\x05", 2)},
      {"update, every reply whole", std::string(1, '\x01')},
  };
  for (const Case& c : cases) {
    kvfuzz::CommandsSent() = -1;
    EXPECT_EQ(RunTarget(*session, c.input), "") << c.what;
    EXPECT_GE(kvfuzz::CommandsSent(), 1) << c.what;
    EXPECT_LT(kvfuzz::CommandsSent(), 60) << c.what;
  }
}

// The session target serves every input with one session, reset in between.
// Each input must run as it would on a session built for it alone: the same
// bytes sent at the same moments, the same outcome, whatever ran before it
// (a cancelled read, an update that failed half-way, a lost link).
TEST(FuzzSessionTarget, EachInputRunsAsOnANewSession) {
  const auto& targets = kvfuzz::Targets();
  const auto session = std::find_if(targets.begin(), targets.end(),
                                    [](const kvfuzz::Target& t) { return std::string(t.name) == "session"; });
  ASSERT_NE(session, targets.end());
  std::vector<std::string> inputs;
  for (const fs::path& file : SeedFiles("session")) {
    const std::string seed = ReadAll(file);
    Rng rng(Fnv1a("reuse/" + file.filename().string()));
    inputs.push_back(seed);
    inputs.push_back(Mutate(seed, rng));
  }
  auto traces = [&](bool fresh) {
    kvfuzz::FreshSession() = fresh;
    kvfuzz::TraceRuns() = true;
    std::vector<std::string> out;
    for (const std::string& input : inputs) {
      const std::string why = RunTarget(*session, input);
      out.push_back(why.empty() ? kvfuzz::RunTrace() : "failed: " + why);
    }
    kvfuzz::FreshSession() = false;
    kvfuzz::TraceRuns() = false;
    return out;
  };
  const std::vector<std::string> reused = traces(false);
  const std::vector<std::string> fresh = traces(true);
  ASSERT_EQ(reused.size(), fresh.size());
  int differences = 0;
  for (std::size_t i = 0; i < inputs.size() && differences < 3; ++i) {
    if (reused[i] == fresh[i]) continue;
    ++differences;
    ADD_FAILURE() << "input " << i << " \"" << Printable(inputs[i]) << "\" after \""
                  << (i > 0 ? Printable(inputs[i - 1]) : std::string()) << "\"\n  reused:\n"
                  << Printable(reused[i]) << "\n  new:\n" << Printable(fresh[i]);
  }
}

}  // namespace
