/*
 * Checks the helpers that explain why a serial port would not open. PortOpenProblem turns a
 * PortFacts value and a list of existing ports into a message naming the device and the cause.
 * FlockHolder picks out of lock-table text the process holding a flock on a given device and
 * inode. PortDevicePath and LookAtPort gather the facts from a real path. Every test except the
 * last builds its input in memory; the last one reads /dev/null as an existing device.
 */
#include "platform/port_problem.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(PortProblem, EachCauseSaysWhatToDo) {
  // Builds PortFacts with defaults for what a case leaves out: an empty group, an empty holder and
  // a pid of 0. The busy cases use these to tell an unnamed holder from a named one.
  auto facts = [](bool exists, bool permitted, std::string group = {}, std::string holder = {}, long pid = 0) {
    kv::PortFacts f;
    f.exists = exists;
    f.permitted = permitted;
    f.group = std::move(group);
    f.holder = std::move(holder);
    f.holderPid = pid;
    return f;
  };
  struct Case {
    kv::PortFacts facts;
    std::vector<std::string> existing;
    std::string expected;
  } cases[] = {
      {facts(false, true), {"/dev/ttyUSB0", "/dev/ttyS0"}, "/dev/ttyUSB0, /dev/ttyS0"},
      {facts(false, true), {}, "no serial port was found"},
      {facts(true, false, "dialout"), {}, "group dialout"},
      {facts(true, true, "dialout"), {}, "busy: another program"},
      {facts(true, true, "dialout", "minicom", 4711), {}, "busy: minicom (process 4711)"},
  };
  // The path is passed apart from the facts, so each message must name it as well as the cause.
  // The expected text only has to appear somewhere in the message.
  for (const auto& c : cases) {
    const std::string text = kv::PortOpenProblem("/dev/ttyUSB3", c.facts, c.existing);
    EXPECT_NE(text.find("/dev/ttyUSB3"), std::string::npos) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST(PortProblem, TheLockHolderIsFoundByDeviceAndInode) {
  // Lines in the kernel lock-table form: the fifth field is the pid, the sixth is
  // major:minor:inode. For 00:19 and inode 7 the match is pid 400. Neither the POSIX lock ahead of
  // it nor the "->" waiter line after it is taken, and inode 77 does not count as 7.
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 100 00:19:7 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 200 08:01:7 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 300 00:19:77 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 400 00:19:7 0 EOF\n"
      "4: -> FLOCK  ADVISORY  WRITE 500 00:19:7 0 EOF\n";
  // makedev(0, 0x19) is the device that the text writes as 00:19.
  const unsigned long long dev = makedev(0, 0x19);
  EXPECT_EQ(kv::FlockHolder(locks, dev, 7), 400);
  // The same inode on device 08:01 selects the second line's holder, 200.
  EXPECT_EQ(kv::FlockHolder(locks, makedev(8, 1), 7), 200);
  EXPECT_EQ(kv::FlockHolder(locks, dev, 8), 0);
  // Lines too short to parse are skipped, and a search with no match gives 0.
  EXPECT_EQ(kv::FlockHolder("garbage\n\n1: FLOCK\n", dev, 7), 0);
}

TEST(PortProblem, FactsComeFromTheDevice) {
  // A bare name gets the /dev/ prefix, and a full path is kept as given.
  EXPECT_EQ(kv::PortDevicePath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(kv::PortDevicePath("/dev/pts/4"), "/dev/pts/4");
  EXPECT_FALSE(kv::LookAtPort("/dev/kv7300-no-such-port").exists);
  const kv::PortFacts null = kv::LookAtPort("/dev/null");
  EXPECT_TRUE(null.exists);
  EXPECT_TRUE(null.permitted);
  EXPECT_FALSE(null.group.empty());
}

}  // namespace
