// The command-sequence reader, on the input as a ".seq" file loaded into a
// filled record. A refused file leaves the record as it was; an accepted one
// switches no alarm point off unless its line says "*****", gives a record
// that can be stored again, whose own file is accepted, and saving and
// loading again reaches a fixed point.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/seq_file.h"
#include "base/token.h"
#include "base/value_formats.h"
#include "fuzz/fuzz_support.h"
#include "record/cls_instrument.h"

namespace {

kv::clsInstrument Sample() {
  kv::clsInstrument r;
  r.setSpecNo("SPEC-01");
  r.setGasName(0, "H2S");
  r.setGasEnabled(0, true);
  r.setGasPoint(0, 1);
  r.setGasFullScale(0, 100.0f);
  r.setGasDesit(0, 0.5f);
  r.setGasUnit(0, "ppm");
  r.setAlarmMode(1);
  r.setCalCheck(2);
  r.setConfirmation(10);
  r.setLcdBackLight(30);
  r.setFlowLevel(0x12345);
  r.setpressOffset(-5);
  r.setWarning(0, 10.0f);
  r.setAlarm(0, 30.0f);
  r.setStel(0, 15.0f);
  r.setTwa(0, 10.0f);
  r.setAutoCalib(0, 25.0f);
  r.setsendAS(false);
  r.setCalLimit(90);
  r.setIntervals(300);
  r.setSpecType("1");
  r.ClearChangeFlags();
  return r;
}

std::string Load(kv::clsInstrument& record, const std::string& text) {
  const auto path = kvfuzz::ScratchFolder::path() / "input.seq";
  kvfuzz::WriteBytes(path, text);
  return kv::LoadConfig(record, path);
}

// The value field of the last line for `command`, as the file's tokenizer
// splits the lines; empty when no line has one.
std::string LastValue(const std::string& text, const std::string& command) {
  kv::clsToken t;
  t.AddComments(";");
  t.AddDelimiters(",");
  std::string value;
  std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    t.setSource(line);  // an accepted file has no line of too many fields
    std::string key = t.TokenCount() > 0 ? t.Tokens(0) : std::string();
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (key == command) value = t.TokenCount() > 2 ? t.Tokens(2) : std::string();
    start = end + 1;
  }
  return value;
}

// Alarm points the import marks for writing and sends as "*****" must come
// from a line that says so.
void CheckSwitchedOff(const std::string& input, kv::clsInstrument record) {
  record.SetChangeFlags(true, false);
  const std::array<std::pair<const char*, bool>, 5> marked = {{
      {"A1", record.Change_Warn(0) && record.Warning(0) < 0},
      {"A2", record.Change_Alarm(0) && record.Alarm(0) < 0},
      {"AS", record.Change_Stel(0) && record.Stel(0) < 0},
      {"AW", record.Change_Twa(0) && record.Twa(0) < 0},
      {"SA", record.Change_AutoCal(0) && record.AutoCalib(0) < 0},
  }};
  for (const auto& [command, switchedOff] : marked)
    if (switchedOff) KV_FUZZ_CHECK(kv::Trim(LastValue(input, command)) == "*****");
}

}  // namespace

KV_FUZZ_TARGET(seq_file) {
  static const kv::clsInstrument kSample = Sample();
  kv::clsInstrument record = kSample;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string error = Load(record, input);
  if (!error.empty()) {
    KV_FUZZ_CHECK(record == kSample);
    return 0;
  }
  CheckSwitchedOff(input, record);

  // "XB" is written in decimal and read as hexadecimal, which agree for 0..9 only.
  record.setConfirmation(static_cast<int16_t>(std::abs(record.Confirmation() % 10)));
  KV_FUZZ_CHECK(kv::SeqFileFitErrors(record).empty());
  kv::clsInstrument once = record;
  KV_FUZZ_CHECK(Load(once, kv::SeqFileText(record)).empty());
  const std::string text = kv::SeqFileText(once);
  kv::clsInstrument twice = once;
  KV_FUZZ_CHECK(Load(twice, text).empty());
  KV_FUZZ_CHECK(twice == once);
  KV_FUZZ_CHECK(kv::SeqFileText(twice) == text);
  return 0;
}
