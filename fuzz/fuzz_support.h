#pragma once
// Shared by the fuzz targets. Built alone, each target defines libFuzzer's
// entry point; built into the corpus test (KV_FUZZ_IN_TESTS), each defines a
// function of its own name and registers it, so all targets share one binary.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kvfuzz {

using EntryPoint = int (*)(const uint8_t* data, std::size_t size);

struct Target {
  const char* name;
  EntryPoint run;
};

inline std::vector<Target>& Targets() {
  static std::vector<Target> targets;
  return targets;
}

inline bool Register(const char* name, EntryPoint run) {
  Targets().push_back({name, run});
  return true;
}

// Thrown, not derived from std::exception, so that no catch in the code under
// test can swallow it.
struct InvariantBroken {
  std::string what;
};

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
  std::string what = std::string(file) + ":" + std::to_string(line) + ": invariant broken: " + condition;
#ifdef KV_FUZZ_IN_TESTS
  throw InvariantBroken{std::move(what)};
#else
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
#endif
}

// One folder per process for targets that read files; removed at exit. In
// memory where the system has a tmpfs: on a disk every fsync of an atomic
// write or a log line would hold the input up for milliseconds.
class ScratchFolder {
 public:
  static const std::filesystem::path& path() {
    static ScratchFolder folder;
    return folder.path_;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  ScratchFolder() {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const auto base = std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0
                          ? shm
                          : std::filesystem::temp_directory_path();
    std::string templ = (base / "kv_fuzz_XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = templ;
  }
  std::filesystem::path path_;
};

// Commands the last run of a target sent to the monitor (targets that drive
// one set it), so a test can see a target skip what its input cannot change.
inline long& CommandsSent() {
  static long count = 0;
  return count;
}

// The session target reuses one session for every input. A test sets
// FreshSession() to build one for each input instead, and TraceRuns() to have
// RunTrace() tell what the host sent and when, and how the run ended.
inline bool& FreshSession() {
  static bool fresh = false;
  return fresh;
}
inline bool& TraceRuns() {
  static bool on = false;
  return on;
}
inline std::string& RunTrace() {
  static std::string trace;
  return trace;
}

inline void WriteBytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::perror("writing a fuzz input file");
    std::abort();
  }
}

}  // namespace kvfuzz

#define KV_FUZZ_CHECK(cond)                                  \
  do {                                                       \
    if (!(cond)) ::kvfuzz::Fail(#cond, __FILE__, __LINE__);  \
  } while (0)

#ifdef KV_FUZZ_IN_TESTS
#define KV_FUZZ_TARGET(name)                                                                  \
  static int kv_fuzz_##name(const uint8_t* data, std::size_t size);                           \
  [[maybe_unused]] static const bool kv_fuzz_registered_##name =                              \
      ::kvfuzz::Register(#name, &kv_fuzz_##name);                                             \
  static int kv_fuzz_##name(const uint8_t* data, std::size_t size)
#else
#define KV_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
#endif
