#include "platform/port_problem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PortProblem, EachCauseSaysWhatToDo) {
  struct Case {
    kv::PortFacts facts;
    std::vector<std::string> existing;
    std::string expected;
  } cases[] = {
      {{false, true, ""}, {"/dev/ttyUSB0", "/dev/ttyS0"}, "/dev/ttyUSB0, /dev/ttyS0"},
      {{false, true, ""}, {}, "no serial port was found"},
      {{true, false, "dialout"}, {}, "group dialout"},
      {{true, true, "dialout"}, {}, "busy"},
  };
  for (const auto& c : cases) {
    const std::string text = kv::PortOpenProblem("/dev/ttyUSB3", c.facts, c.existing);
    EXPECT_NE(text.find("/dev/ttyUSB3"), std::string::npos) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST(PortProblem, FactsComeFromTheDevice) {
  EXPECT_EQ(kv::PortDevicePath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(kv::PortDevicePath("/dev/pts/4"), "/dev/pts/4");
  EXPECT_FALSE(kv::LookAtPort("/dev/kv7300-no-such-port").exists);
  const kv::PortFacts null = kv::LookAtPort("/dev/null");
  EXPECT_TRUE(null.exists);
  EXPECT_TRUE(null.permitted);
  EXPECT_FALSE(null.group.empty());
}

}  // namespace
