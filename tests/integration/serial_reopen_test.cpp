// A serial port whose device went away opens it again by itself.
#include <gtest/gtest.h>

#include <QTest>

#include <vector>

#include "platform/pty_pair.h"
#include "platform/qt_serial_port.h"
#include "support/qt_app.h"

namespace kv {
namespace {

struct Seen {
  int code;
  bool open;
  int modem;
};

TEST(SerialReopen, ALostDeviceIsOpenedAgainWhereTheTargetSays) {
  kvtest::EnsureApp();
  PtyPair first;
  ASSERT_TRUE(first.ok());
  QtSerialPort port;
  std::vector<Seen> seen;
  port.setEventSink([&](int code) { seen.push_back({code, port.isOpen(), port.modemStatus()}); });
  QString target = "/dev/pts/kv-not-there";
  port.setReopenTarget([&] { return target; });
  port.setPortName(QString::fromStdString(first.slavePath()));
  port.setOpen(true);
  ASSERT_TRUE(port.isOpen());

  first.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 3000));
  EXPECT_EQ(seen.back().code, comm::kCtsChange);
  EXPECT_EQ(seen.back().modem, 0);
  EXPECT_FALSE(port.isOpen());
  EXPECT_TRUE(port.reopening());
  // While the device is missing the port keeps looking, quietly.
  QTest::qWait(1500);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(port.isOpen());

  // Back, under another name.
  PtyPair second;
  ASSERT_TRUE(second.ok());
  target = QString::fromStdString(second.slavePath());
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.isOpen(); }, 3000));
  EXPECT_FALSE(port.reopening());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back().code, comm::kCtsChange);
  EXPECT_TRUE(seen.back().open);
  EXPECT_EQ(seen.back().modem, -1);  // a pseudo-terminal has no lines: the engine polls
  ASSERT_TRUE(second.write("abc"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.back().code == comm::kReceive; }, 3000));
  EXPECT_EQ(port.readAll(), "abc");
}

}  // namespace
}  // namespace kv
