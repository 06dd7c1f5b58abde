// The link engine on a real QSerialPort, talking to the virtual monitor over
// a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "support/qt_app.h"
#include <QTest>

#include "base/value_formats.h"
#include "link/tqif.h"
#include "platform/qt_link_host.h"
#include "platform/qt_serial_port.h"
#include "platform/sim_host.h"
#include "record/cls_instrument.h"

namespace kv {
namespace {

using kvtest::EnsureApp;

class Connected : public LinkListener {
 public:
  void OnConnect() override { ++connects; }
  int connects = 0;
};

class LinkOverPty : public ::testing::TestWithParam<bool> {};

// Also with replies ending in CR LF: the line end may arrive in a read of its
// own, after the next command went out.
TEST_P(LinkOverPty, RealPortDeliversRepliesToTheEngine) {
  EnsureApp();
  sim::Faults faults;
  faults.crlf = GetParam();
  SimHost sim(faults);
  ASSERT_TRUE(sim.ok());
  QtSerialPort port;
  port.setPortName(QString::fromStdString(sim.portPath()));
  uclTqif link;
  Connected events;
  link.setListener(&events);
  link.setSerialPort(&port);
  QtLinkHost host(link);
  link.setSettings("921600,n,8,1");
  link.setPortOpen(true);
  ASSERT_TRUE(link.PortOpen());
  ASSERT_TRUE(QTest::qWaitFor([&] { return link.Connected(); }, 10000));
  EXPECT_EQ(events.connects, 1);

  clsInstrument record;
  ASSERT_TRUE(link.GetInstrument(&record));
  const auto& model = sim.monitor().model().working;
  EXPECT_EQ(record.RomNumber(), model.RomNumber);
  EXPECT_EQ(record.SerialNo(), Trim(model.SerialNo));
  EXPECT_EQ(record.StationList(255), Trim(model.StationList[255]));
  EXPECT_EQ(record.Warning(0), static_cast<float>(model.gas.Warning));
  EXPECT_FALSE(record.AnyChangeFlag());

  std::vector<std::string> log;
  link.setLogObserver([&](const std::string& line) { log.push_back(line); });
  auto sent = [&](const std::string& body) {
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
      return l.find("W : [STX]0001" + body + "[ETX]") != std::string::npos;
    });
  };
  record.setAlarm(0, 12.0f);
  ASSERT_TRUE(link.SetInstrument(&record));
  EXPECT_EQ(sim.monitor().model().stored.gas.Alarm, 12.0);
  EXPECT_EQ(sent("DW,W,"), 1);

  ASSERT_TRUE(link.SpanCal("1,25.0"));
  QTest::qWait(300);  // nothing is resent after the operation ended
  EXPECT_EQ(sent("S2,W,1,25.0"), 1);
  EXPECT_EQ(link.Status(), uclTqif::kDone);
}

// Text left from other frames ahead of every reply must not shift what the
// reply says: a shifted Spec No would be written back by the next write.
TEST(LinkOverPtyWithText, TextAheadOfEveryReplyIsNoPartOfIt) {
  EnsureApp();
  sim::Faults faults;
  faults.prefix = "A1,RHN,R";
  SimHost sim(faults);
  ASSERT_TRUE(sim.ok());
  QtSerialPort port;
  port.setPortName(QString::fromStdString(sim.portPath()));
  uclTqif link;
  link.setSerialPort(&port);
  QtLinkHost host(link);
  link.setSettings("921600,n,8,1");
  link.setPortOpen(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return link.Connected(); }, 10000));

  clsInstrument record;
  ASSERT_TRUE(link.GetInstrument(&record));
  const auto& model = sim.monitor().model();
  EXPECT_EQ(record.DummySerial(), Trim(model.working.DummySerial));
  EXPECT_EQ(record.SpecNo(), Trim(model.working.SpecNo));
  EXPECT_EQ(record.StationList(0), Trim(model.working.StationList[0]));

  record.SetChangeFlags(true, false);
  record.setAlarm(0, 12.0f);
  ASSERT_TRUE(link.SetInstrument(&record));
  EXPECT_EQ(model.stored.SpecNo, model.working.SpecNo);
  EXPECT_EQ(Trim(model.stored.SpecNo), "STD-01");
  EXPECT_EQ(model.stored.gas.Alarm, 12.0);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, LinkOverPty, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CrLf" : "EtxOnly"; });

}  // namespace
}  // namespace kv
