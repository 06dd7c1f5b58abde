#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "link/frame.h"
#include "link_rig.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

TEST(SerialLogFile, LinesGoToARegularFileOnly) {
  kvtest::TempFolder dir("kv_link_log_");
  const fs::path log = dir.path() / "SerialLog.log";

  {
    kvtest::LinkRig rig;
    rig.link.setLogFolder(dir.str());
    rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
    EXPECT_NE(kvtest::ReadFile(log).find("W : [STX]0001VP,R,"), std::string::npos);
  }

  // A FIFO under the log's name: with a reader the open would succeed and the
  // lines would leave through it; without one it would block for ever.
  fs::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    kvtest::LinkRig rig;
    rig.link.setLogFolder(dir.str());
    rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
    // Still reported to the observer, with one line saying the file is refused.
    ASSERT_EQ(rig.log.size(), 2u);
    EXPECT_NE(rig.log[0].find("W : [STX]0001VP,R,"), std::string::npos);
    EXPECT_NE(rig.log[1].find("not a regular file"), std::string::npos);
  }
  char buf[64];
  EXPECT_LE(::read(reader, buf, sizeof buf), 0);
  ::close(reader);
  EXPECT_EQ(fs::status(log).type(), fs::file_type::fifo);
}

}  // namespace
