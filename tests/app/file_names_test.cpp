/*
 * Tests ProposedSettingsFileName. The serial number is trimmed, unsafe characters and each
 * non-ASCII byte become underscores, and the day is added as yyyymmdd before ".seq". A blank or
 * ".." serial falls back to "KV7300".
 */
#include "app/file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, StoreProposesTheSerialNumberAndTheDay) {
  const kv::KvDate day = *kv::KvDate::fromParts(2026, 3, 7, 23, 59, 0);
  struct Case {
    const char* serial;
    const char* name;
  } cases[] = {
      {"KV7300-00012345", "KV7300-00012345_20260307.seq"},
      {"  SN 12/34  ", "SN_12_34_20260307.seq"},
      {"A:B*C?\"<>|\\", "A_B_C_______20260307.seq"},
      {"", "KV7300_20260307.seq"},
      {"   ", "KV7300_20260307.seq"},
      {"..", "KV7300_20260307.seq"},
      {"\xE6\x97\xA5", "____20260307.seq"},
  };
  for (const Case& c : cases) {
    kv::clsInstrument r;
    r.setSerialNo(c.serial);
    EXPECT_EQ(kv::app::ProposedSettingsFileName(r, day), c.name) << c.serial;
  }
}

}  // namespace
