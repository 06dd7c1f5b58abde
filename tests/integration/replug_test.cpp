// Unplugging and plugging the monitor back in, over a real pseudo-terminal:
// kv7300-sim keeps a symbolic link to its pseudo-terminal, so stopping it is
// pulling the cable and starting it again at the same link is plugging the
// same device back in.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include "app/session.h"
#include "platform/port_factory.h"
#include "platform/session_adapter.h"
#include "support/qt_app.h"

namespace kv {
namespace {

const QString kBin = QStringLiteral(KV_BINARY_DIR);

// The simulator behind a fixed path.
class PluggedSim {
 public:
  explicit PluggedSim(QString link) : link_(std::move(link)) {}
  ~PluggedSim() { Unplug(); }
  bool Plug(const QStringList& extra = {}) {
    proc_ = std::make_unique<QProcess>();
    proc_->start(kBin + "/kv7300-sim", QStringList{"--link", link_} + extra);
    return proc_->waitForStarted(5000) && proc_->waitForReadyRead(5000);
  }
  // Asks it to stop; the pseudo-terminal goes when it has.
  void PullAsync() {
    if (proc_) proc_->terminate();
  }
  void Unplug() {
    if (!proc_) return;
    proc_->terminate();
    if (!proc_->waitForFinished(5000)) proc_->kill();
    proc_->waitForFinished();
    proc_.reset();
  }

 private:
  QString link_;
  std::unique_ptr<QProcess> proc_;
};

// Pulls the cable once a running read has done `after` commands.
class PullMidRead : public app::SessionObserver {
 public:
  PullMidRead(PluggedSim& sim, int after) : sim_(sim), after_(after) {}
  void BusyChanged(const app::BusyState& busy) override {
    if (pulled_.isValid() || !busy.busy || busy.done < after_) return;
    pulled_.start();
    sim_.PullAsync();
  }
  QElapsedTimer pulled_;

 private:
  PluggedSim& sim_;
  int after_;
};

TEST(Replug, AReadFailsWhenTheCableIsPulledAndTheLinkComesBackByItself) {
  kvtest::EnsureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.path() + "/kv7300";
  PluggedSim sim(link);
  ASSERT_TRUE(sim.Plug({"--late", "5"}));

  QtPortFactory ports;
  app::Session session(ports, &QtLinkHost::PumpOnce);
  session.Values().CommTimeout = 1;
  session.Values().CommRetry = 2;
  session.Values().AppFolder = dir.path().toStdString();
  SessionAdapter host(session);
  const app::Result connected = session.Connect({app::PortRequest::Kind::Serial, link.toStdString()});
  ASSERT_TRUE(connected.ok()) << connected.text;

  const clsInstrument before = session.Record();
  PullMidRead puller(sim, 40);
  session.AddObserver(&puller);
  const app::Result read = session.Read();
  session.RemoveObserver(&puller);
  ASSERT_TRUE(puller.pulled_.isValid()) << "the read ended before the cable was pulled";
  const qint64 failedAfterMs = puller.pulled_.elapsed();
  EXPECT_EQ(read.outcome, app::Outcome::LinkLost) << app::OutcomeName(read.outcome) << " " << read.text;
  EXPECT_EQ(session.Connection(), app::ConnectionState::Lost);
  // One reply's time-out and its resends at most.
  EXPECT_LT(failedAfterMs, 1000 * (1 + 2) + 500);
  EXPECT_TRUE(session.Record() == before);
  sim.Unplug();

  QElapsedTimer replugged;
  ASSERT_TRUE(sim.Plug());
  replugged.start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return session.Connection() == app::ConnectionState::Connected; }, 15000));
  std::printf("[ figure ] reconnected %lld ms after the device came back\n",
              static_cast<long long>(replugged.elapsed()));
  const app::Result again = session.Read();
  EXPECT_TRUE(again.ok()) << again.text;
  EXPECT_EQ(session.Record().SerialNo().empty(), false);
}

TEST(Replug, ClosingTheSessionStopsTheSearchForTheDevice) {
  kvtest::EnsureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.path() + "/kv7300";
  PluggedSim sim(link);
  ASSERT_TRUE(sim.Plug());
  QtPortFactory ports;
  app::Session session(ports, &QtLinkHost::PumpOnce);
  session.Values().AppFolder = dir.path().toStdString();
  SessionAdapter host(session);
  ASSERT_TRUE(session.Connect({app::PortRequest::Kind::Serial, link.toStdString()}).ok());
  sim.Unplug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return session.Connection() == app::ConnectionState::Lost; }, 5000));
  session.Close();
  ASSERT_TRUE(sim.Plug());
  QTest::qWait(2500);
  EXPECT_EQ(session.Connection(), app::ConnectionState::Closed);
}

}  // namespace
}  // namespace kv
