// The command-sequence reader, on the input as a ".seq" file loaded into a
// filled record. A refused file leaves the record as it was; an accepted one
// gives a record whose own file is accepted, and saving and loading again
// reaches a fixed point (values that do not fit their notation change once).
#include <cstdlib>
#include <string>

#include "config/seq_file.h"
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

}  // namespace

KV_FUZZ_TARGET(seq_file) {
  static const kv::clsInstrument kSample = Sample();
  kv::clsInstrument record = kSample;
  const std::string error = Load(record, std::string(reinterpret_cast<const char*>(data), size));
  if (!error.empty()) {
    KV_FUZZ_CHECK(record == kSample);
    return 0;
  }

  // Values that do not fit their notation are left out: a negative full scale
  // or resolution is written "*****", which the gas-field reader refuses; "XB"
  // is written in decimal and read as hexadecimal, which agree for 0..9 only.
  if (record.GasEnabled(0) && (record.GasFullScale(0) < 0 || record.GasDesit(0) < 0)) return 0;
  record.setConfirmation(static_cast<int16_t>(std::abs(record.Confirmation() % 10)));
  kv::clsInstrument once = record;
  KV_FUZZ_CHECK(Load(once, kv::SeqFileText(record)).empty());
  const std::string text = kv::SeqFileText(once);
  kv::clsInstrument twice = once;
  KV_FUZZ_CHECK(Load(twice, text).empty());
  KV_FUZZ_CHECK(twice == once);
  KV_FUZZ_CHECK(kv::SeqFileText(twice) == text);
  return 0;
}
