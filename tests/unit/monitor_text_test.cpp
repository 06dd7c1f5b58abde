/*
 * Tests MonitorTextError. It returns an empty string when text fits a monitor field of the given
 * width, and otherwise a reason for refusing it. Refused text includes non-ASCII bytes, control
 * and delete characters, text longer than the width, and the ';' and ',' marks.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/monitor_text.h"

namespace {

TEST(MonitorText, RefusesWhatTheMonitorCannotHold) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    const char* reason;
  };
  // Positions in the reasons count from 1. For example, the tab in "AB\tCD" is position 3.
  const Case cases[] = {
      {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", 10, "position 1"},
      {"accented letter", "Caf\xC3\xA9", 10, "position 4"},
      {"control character", "AB\tCD", 16, "position 3"},
      {"delete", "AB\x7F", 16, "position 3"},
      {"longer than its field", "0123456789A", 10, "longer than 10 characters"},
      {"comment mark", "AB;CD", 16, "\";\""},
      {"field separator", "AB,CD", 16, "\",\""},
  };
  // Only part of the reason is checked, so its wording may change as long as it names the
  // position, the width or the mark.
  for (const auto& c : cases) {
    const std::string reason = kv::MonitorTextError(c.text, c.width);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
}

TEST(MonitorText, AcceptsPrintableAsciiUpToItsWidth) {
  EXPECT_EQ(kv::MonitorTextError("", kv::kSpecNoWidth), "");
  EXPECT_EQ(kv::MonitorTextError("0123456789", kv::kSpecNoWidth), "");
  EXPECT_EQ(kv::MonitorTextError(" !~{}#-_.@/ZZ  ", kv::kStationNameWidth), "");
  // Blanks on the right are padding.
  EXPECT_EQ(kv::MonitorTextError("0123456789      ", kv::kSpecNoWidth), "");
  EXPECT_NE(kv::MonitorTextError("01234567890123456789X", kv::kSerialNoWidth), "");
}

}  // namespace
