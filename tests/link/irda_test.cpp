#include <gtest/gtest.h>

#include "link_rig.h"
#include "sim_rig.h"

using kv::uclTqif;
using kvtest::FakePort;

namespace {

// An IrDA port with a link that can come and go.
class FakeIrda : public FakePort {
 public:
  bool linkActive() const override { return active; }
  void linkPoll() override { ++polls; }
  int lastError() const override { return error; }
  int expectedBlockSize() const override { return block; }
  void setExpectedBlockSize(int v) override {
    block = v;
    if (v == 0) ++zeroed;
  }
  bool active = true;
  int polls = 0, error = 0, block = 64, zeroed = 0;
};

// Behaves as the IrCOMM port does: a closed device is reopened by the next
// link poll, and a request to open an open device reports the link again.
class IrcommLikeIrda : public FakeIrda {
 public:
  void linkPoll() override {
    FakeIrda::linkPoll();
    if (!isOpen()) {
      FakePort::setOpen(true);
      raise(kv::comm::kIrdaLink);
    }
  }
  void setOpen(bool open) override {
    FakePort::setOpen(open);
    if (open && isOpen()) raise(kv::comm::kIrdaLink);
  }
};

}  // namespace

TEST(Irda, LinkEventStartsPollingAndErrorsAreReported) {
  FakeIrda irda;  // outlives the link, which detaches from it when destroyed
  kvtest::LinkRig rig;
  rig.link.setIrdaPort(&irda);
  irda.raise(kv::comm::kIrdaLink);
  EXPECT_EQ(rig.link.LinkState(), uclTqif::kLinkConnecting);
  EXPECT_TRUE(rig.logged("KV-7300 ...Conneted. Date = 2026/03/05 10:00:00"));

  rig.link.setStatus(uclTqif::kWritePending);
  irda.error = 10054;
  irda.raise(kv::comm::kIrdaError);
  EXPECT_EQ(rig.link.Status(), uclTqif::kFailed);
  EXPECT_TRUE(rig.logged("Soket Error[2026/03/05 10:00:00](10054)"));
  EXPECT_EQ(rig.events.count("IrDAError 10054"), 1);

  irda.raise(1234);
  EXPECT_TRUE(rig.logged("IrDA Error[2026/03/05 10:00:00][1234] (10054)"));
}

TEST(Irda, SendsThroughTheActiveLinkAndPollsItEveryHalfSecond) {
  FakeIrda irda;  // outlives the link, which detaches from it when destroyed
  kvtest::LinkRig rig;
  rig.link.setIrdaPort(&irda);
  rig.link.DataSend("X", true);
  EXPECT_EQ(irda.written.size(), 1u);
  EXPECT_TRUE(rig.port.written.empty());
  EXPECT_EQ(irda.block, 64);  // restored after the send
  EXPECT_EQ(irda.zeroed, 1);

  rig.link.setSerialComm(true);  // the serial port is forced
  rig.link.DataSend("Y", true);
  EXPECT_EQ(rig.port.written.size(), 1u);

  rig.steps_n(12);
  EXPECT_EQ(irda.polls, 2);
}

TEST(Irda, TheLinkStartsAgainAfterAPowerOff) {
  IrcommLikeIrda irda;  // outlives the link, which detaches from it when destroyed
  kvtest::SimRig rig;
  irda.onWrite = [&](const std::string& bytes) { rig.monitor.receive(bytes, rig.nowMs); };
  rig.link.setIrdaPort(&irda);
  rig.link.setSerialComm(false);
  rig.port.onWrite = nullptr;
  rig.replies = &irda;
  irda.setOpen(true);
  for (int i = 0; i < 20 && !rig.link.Connected(); ++i) rig.step();
  ASSERT_TRUE(rig.link.Connected());

  EXPECT_TRUE(rig.link.BodyPowerOff());
  EXPECT_TRUE(rig.link.PowerOffAcknowledged());
  // The monitor is silent for a while; the link polls for it again.
  EXPECT_EQ(rig.link.LinkState(), uclTqif::kLinkConnecting);
  irda.written.clear();
  for (int i = 0; i < 3; ++i) rig.step();
  ASSERT_FALSE(irda.written.empty());
  EXPECT_EQ(kvtest::BodyOf(irda.written.front()), "RC,R,");
}

TEST(Irda, AlarmPointFlagsClearWhenTheReplyEchoesTheFrame) {
  FakeIrda irda;  // outlives the link, which detaches from it when destroyed
  kvtest::SimRig rig;
  irda.onWrite = [&](const std::string& bytes) { rig.monitor.receive(bytes, rig.nowMs); };
  rig.link.setIrdaPort(&irda);
  rig.port.onWrite = nullptr;
  rig.replies = &irda;  // replies reach the engine through the IrDA port
  irda.raise(kv::comm::kIrdaLink);
  for (int i = 0; i < 20 && !rig.link.Connected(); ++i) rig.step();
  ASSERT_TRUE(rig.link.Connected());

  kv::clsInstrument record;
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  record.setWarning(0, 6.0f);
  record.setStel(0, 20.0f);
  ASSERT_TRUE(rig.link.SetInstrument(&record));
  EXPECT_FALSE(record.Change_Warn(0));
  EXPECT_FALSE(record.Change_Stel(0));
  EXPECT_EQ(rig.monitor.model().stored.gas.Warning, 6.0);
}
