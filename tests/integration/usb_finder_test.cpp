// Looking for the monitor's USB serial converter.
#include <gtest/gtest.h>

#include <string>

#include "platform/usb_finder.h"

namespace kv {
namespace {

// The table covers both hardware-ID spellings. The first is the "VID_xxxx&PID_xxxx" form, in any
// letter case, with other text before or after it. The second is the "xxxx:xxxx" form. Each number
// must be exactly four hex digits with the vendor first. Wrong order, a space separator, a missing
// colon, three or five digits, or a non-hex letter are all rejected.
TEST(HardwareIdTest, ReadsVendorAndProduct) {
  struct Case {
    const char* text;
    bool valid;
    uint16_t vid, pid;
  };
  const Case cases[] = {
      {"VID_10C4&PID_EA60", true, 0x10C4, 0xEA60},
      {"vid_10c4&pid_ea60", true, 0x10C4, 0xEA60},
      {"USB\\VID_10C4&PID_EA60&REV_0100", true, 0x10C4, 0xEA60},
      {"USB\\VID_0403&PID_6001\\A12345", true, 0x0403, 0x6001},
      {"10c4:ea60", true, 0x10C4, 0xEA60},
      {"FFFF:0000", true, 0xFFFF, 0x0000},
      {"", false, 0, 0},
      {"VID_10C4", false, 0, 0},
      {"VID_10C4&PID_", false, 0, 0},
      {"VID_10C&PID_EA60", false, 0, 0},
      {"VID_10C4&PID_EA6", false, 0, 0},
      {"VID_10C4&PID_EA600", false, 0, 0},
      {"VID_10G4&PID_EA60", false, 0, 0},
      {"VID_10C4 PID_EA60", false, 0, 0},
      {"PID_EA60&VID_10C4", false, 0, 0},
      {"10c4ea60", false, 0, 0},
      {"10c4:ea6", false, 0, 0},
      {"10c4:ea600", false, 0, 0},
  };
  // SCOPED_TRACE labels each failure with its input. ASSERT_EQ stops the test at the first case
  // whose validity is wrong, so the dereferences below never run on an empty result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto ids = ParseHardwareId(c.text);
    ASSERT_EQ(ids.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(ids->first, c.vid);
    EXPECT_EQ(ids->second, c.pid);
  }
}

// The converter's hardware-ID string must parse to exactly the separate vendor and product
// constants, so changing one constant without the others fails here.
TEST(HardwareIdTest, TheConverterConstantsAgree) {
  auto ids = ParseHardwareId(kConverterHardwareId);
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->first, kConverterVendorId);
  EXPECT_EQ(ids->second, kConverterProductId);
}

}  // namespace
}  // namespace kv
