// The session's Qt adapter over the real serial path: the virtual monitor on
// a pseudo-terminal, the link ticked and pumped by the adapter's host.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

#include "app/session.h"
#include "platform/port_factory.h"
#include "platform/session_adapter.h"
#include "platform/sim_host.h"
#include "base/text_helpers.h"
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

namespace kv {
namespace {

// The demo's monitor is the factory's: a port opened again after a power-off
// (as the main window does) finds the monitor with what it stored, and loses
// what it did not store.
TEST(SessionPorts, TheVirtualMonitorKeepsWhatItStoredThroughAPowerOff) {
  kvtest::EnsureApp();
  QTemporaryDir folder;
  QtPortFactory ports;
  app::Session session(ports, &QtLinkHost::PumpOnce);
  session.Values().AppFolder = folder.path().toStdString();
  SessionAdapter adapter(session);
  ASSERT_TRUE(session.Connect({app::PortRequest::Kind::Simulated, {}}).ok());
  ASSERT_NE(ports.simulated(), nullptr);
  ports.simulated()->monitor().model().powerOffMs = 300;
  ASSERT_TRUE(session.Read().ok());
  session.Record().setUserID("STORED USER");
  ASSERT_TRUE(session.UpdateID().ok());  // ends with "DW,W,"
  ports.simulated()->monitor().model().working.SpecNo = "NOTSTORED";
  ASSERT_TRUE(session.PowerOff().ok());
  session.Close();

  ASSERT_TRUE(session.Connect({app::PortRequest::Kind::Simulated, {}}).ok());
  ASSERT_TRUE(session.Read().ok());
  EXPECT_EQ(Trim(session.Record().UserID()), "STORED USER");
  EXPECT_EQ(Trim(session.Record().SpecNo()), "STD-01");
}

// The demo's gas control: a file naming the gas, looked at every second.
TEST(SessionPorts, TheDemoGasFileAppliesTheGasItNames) {
  kvtest::EnsureApp();
  QTemporaryDir folder;
  const std::string file = folder.path().toStdString() + "/demo-gas";
  QtPortFactory ports;
  ports.setDemoGasFile(file);
  app::Session session(ports, &QtLinkHost::PumpOnce);
  session.Values().AppFolder = folder.path().toStdString();
  SessionAdapter adapter(session);
  ASSERT_TRUE(session.Connect({app::PortRequest::Kind::Simulated, {}}).ok());
  sim::DeviceModel& model = ports.simulated()->monitor().model();
  EXPECT_DOUBLE_EQ(model.appliedGas, 0.0);
  EXPECT_DOUBLE_EQ(model.readingBase, 1.5);  // the demo's sensor wants a zero
  const auto write = [&](const char* text) {
    std::ofstream(file) << text;
  };
  write("span\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.appliedGas == 25.0; }, 3000));
  write("10.5");
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.appliedGas == 10.5; }, 3000));
  write("nonsense");  // ignored: the gas stays
  QTest::qWait(1500);
  EXPECT_DOUBLE_EQ(model.appliedGas, 10.5);
  write("air");
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.appliedGas == 0.0; }, 3000));
}

}  // namespace
}  // namespace kv
