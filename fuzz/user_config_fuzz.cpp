// The configuration reader, on the input as "KV7300UserConfig.ini", loaded as
// the main window loads it. Whatever was read must be written in a form the
// reader takes whole, and reading what is written must reach a fixed point.
#include <limits>
#include <string>

#include "base/kv_date.h"
#include "files/program_values.h"
#include "files/user_config.h"
#include "base/value_formats.h"
#include "fuzz/fuzz_support.h"

namespace {

const kv::KvDate kWhen = kv::KvDate::fromPartsOrThrow(2026, 3, 5, 10, 0, 0);

kv::ProgramValues Load(const std::string& text, kv::ConfigReadReport& report) {
  const auto& folder = kvfuzz::ScratchFolder::path();
  kvfuzz::WriteBytes(folder / kv::kUserConfigFileName, text);
  kv::ProgramValues values;
  report = kv::LoadProgramValues(values, folder.string());
  KV_FUZZ_CHECK(report.fileFound && !report.unreadable);
  // Whatever the file says, the link gets a time-out and retries it can hold.
  KV_FUZZ_CHECK(values.CommTimeout >= 0 && values.CommTimeout <= kv::kCommTimeoutMax);
  KV_FUZZ_CHECK(values.CommRetry >= 0 && values.CommRetry <= kv::kCommRetryMax);
  return values;
}

std::size_t LineCount(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

}  // namespace

KV_FUZZ_TARGET(user_config) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  kv::ConfigReadReport report;
  const kv::ProgramValues read = Load(input, report);
  KV_FUZZ_CHECK(report.stoppedAtLine >= 0);
  KV_FUZZ_CHECK(static_cast<std::size_t>(report.stoppedAtLine) <= LineCount(input));
  KV_FUZZ_CHECK((report.stoppedAtLine == 0) == report.error.empty());

  std::string written;
  try {
    written = kv::UserConfigText(read, kWhen);
  } catch (const kv::ConversionError&) {
    return 0;  // a password that cannot be scrambled: the writer refuses it
  }
  const kv::ProgramValues once = Load(written, report);
  KV_FUZZ_CHECK(report.stoppedAtLine == 0 && report.error.empty());

  const std::string rewritten = kv::UserConfigText(once, kWhen);
  kv::ProgramValues twice = Load(rewritten, report);
  KV_FUZZ_CHECK(report.stoppedAtLine == 0 && report.error.empty());
  const int32_t max = std::numeric_limits<int32_t>::max();
  KV_FUZZ_CHECK(twice.ExecuteCount == (once.ExecuteCount == max ? max : once.ExecuteCount + 1));
  twice.ExecuteCount = once.ExecuteCount;
  KV_FUZZ_CHECK(twice == once);
  return 0;
}
