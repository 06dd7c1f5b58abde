// The session's Qt adapter over the real serial path: the virtual monitor on
// a pseudo-terminal, the link ticked and pumped by the adapter's host.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/session.h"
#include "platform/port_factory.h"
#include "platform/session_adapter.h"
#include "support/qt_app.h"

namespace kv {
namespace {

TEST(SessionAdapter, TurnsTheSessionsEventsIntoSignals) {
  kvtest::EnsureApp();
  QtPortFactory ports;
  app::Session session(ports, &QtLinkHost::PumpOnce);
  SessionAdapter adapter(session);
  QSignalSpy connection(&adapter, &SessionAdapter::connectionChanged);
  QSignalSpy busy(&adapter, &SessionAdapter::busyChanged);
  QSignalSpy log(&adapter, &SessionAdapter::logLine);
  QSignalSpy serial(&adapter, &SessionAdapter::serialLogLine);
  QSignalSpy finished(&adapter, &SessionAdapter::commandFinished);
  QSignalSpy readings(&adapter, &SessionAdapter::reading);

  const app::Result connected = session.Connect({app::PortRequest::Kind::Simulated, {}});
  ASSERT_TRUE(connected.ok()) << connected.text;
  ASSERT_GE(connection.count(), 2);
  EXPECT_EQ(connection.first().at(0).value<app::ConnectionState>(), app::ConnectionState::Connecting);
  EXPECT_EQ(connection.last().at(0).value<app::ConnectionState>(), app::ConnectionState::Connected);

  ASSERT_TRUE(session.Read().ok());
  ASSERT_GE(busy.count(), 3);
  EXPECT_TRUE(busy.first().at(0).toBool());
  EXPECT_EQ(busy.first().at(1).toString(), "read");
  const QList<QVariant> lastProgress = busy.at(busy.count() - 2);
  EXPECT_EQ(lastProgress.at(2).toInt(), 292);
  EXPECT_EQ(lastProgress.at(3).toInt(), 292);
  EXPECT_FALSE(busy.last().at(0).toBool());
  EXPECT_FALSE(log.isEmpty());
  EXPECT_EQ(log.first().at(1).toUInt(), 0x00C000u);  // the progress colour
  EXPECT_FALSE(serial.isEmpty());
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(finished.first().at(0).toString(), "read");
  EXPECT_EQ(finished.first().at(1).value<app::Outcome>(), app::Outcome::Done);

  // Live readings arrive through the adapter's own tick.
  ASSERT_TRUE(session.StartReadings().ok());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !readings.isEmpty(); }, 5000));
  session.StopReadings();
}

TEST(SessionPorts, AMissingSerialPortIsNamedAndAnAbsentInfraredDeviceIsAwaited) {
  kvtest::EnsureApp();
  QtPortFactory ports;
  app::Session session(ports, &QtLinkHost::PumpOnce);
  const app::Result serial = session.Open({app::PortRequest::Kind::Serial, "/dev/kv7300-no-such-port"});
  EXPECT_EQ(serial.outcome, app::Outcome::PortFailed);
  EXPECT_NE(serial.text.find("/dev/kv7300-no-such-port"), std::string::npos) << serial.text;
  EXPECT_EQ(session.Connection(), app::ConnectionState::Closed);

  // The infrared port opens when its poll finds the device.
  const app::Result irda = session.Open({app::PortRequest::Kind::Irda, "/dev/kv7300-no-such-ircomm"});
  EXPECT_TRUE(irda.ok()) << irda.text;
  EXPECT_EQ(session.Connection(), app::ConnectionState::Connecting);
  session.Close();
  EXPECT_EQ(session.Connection(), app::ConnectionState::Closed);
}

// The link a closed port had is gone with it: a port chosen after a
// connected one is not connected before its own monitor answers.
TEST(SessionPorts, ANewPortDoesNotInheritTheLinkOfTheOldOne) {
  kvtest::EnsureApp();
  QtPortFactory ports;
  app::Session session(ports, &QtLinkHost::PumpOnce);
  SessionAdapter adapter(session);
  ASSERT_TRUE(session.Connect({app::PortRequest::Kind::Simulated, {}}).ok());
  ASSERT_EQ(session.Connection(), app::ConnectionState::Connected);
  session.Close();
  ASSERT_TRUE(session.Open({app::PortRequest::Kind::Irda, "/dev/kv7300-no-such-ircomm"}).ok());
  EXPECT_EQ(session.Connection(), app::ConnectionState::Connecting);
  session.Close();
}

}  // namespace
}  // namespace kv
