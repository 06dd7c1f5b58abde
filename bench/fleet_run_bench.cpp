// One monitor of a fleet run over a pseudo-terminal against kv7300-sim
// pacing its bytes at a baud rate: the time from the monitor answering to
// "done" (read, write, store, read-back, update log) as a ratio of the wire
// time of the bytes exchanged, the read-back's share of it, and the time
// from the monitor appearing on the port to the first byte the host sends.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/fleet_run.h"
#include "app/session.h"
#include "base/texts.h"
#include "platform/qt_link_host.h"
#include "platform/qt_serial_port.h"
#include "platform/session_adapter.h"

namespace {

// Counts the bytes that cross a real port, and notes the first one sent
// after `armed` was set.
class CountingPort : public kv::Port {
 public:
  explicit CountingPort(kv::Port& inner) : inner_(inner) {}
  void setEventSink(std::function<void(int)> s) override { inner_.setEventSink(std::move(s)); }
  void setOpen(bool o) override { inner_.setOpen(o); }
  bool isOpen() const override { return inner_.isOpen(); }
  void setSettings(const std::string& s) override { inner_.setSettings(s); }
  std::string settings() const override { return inner_.settings(); }
  void setDtr(bool on) override { inner_.setDtr(on); }
  bool dtr() const override { return inner_.dtr(); }
  void setRts(bool on) override { inner_.setRts(on); }
  bool rts() const override { return inner_.rts(); }
  void setHandshaking(int m) override { inner_.setHandshaking(m); }
  int handshaking() const override { return inner_.handshaking(); }
  void write(const std::string& bytes) override {
    sent += static_cast<long long>(bytes.size());
    if (armed && firstSendMs < 0) firstSendMs = clock.elapsed();
    inner_.write(bytes);
  }
  std::string readAll() override {
    std::string b = inner_.readAll();
    received += static_cast<long long>(b.size());
    return b;
  }
  int bytesWaiting() const override { return inner_.bytesWaiting(); }
  int modemStatus() const override { return inner_.modemStatus(); }

  long long sent = 0, received = 0;
  bool armed = false;
  qint64 firstSendMs = -1;
  QElapsedTimer clock;

 private:
  kv::Port& inner_;
};

class CountingFactory : public kv::app::PortFactory {
 public:
  std::unique_ptr<kv::app::PortHandle> Make(const kv::app::PortRequest& request, std::string&) override {
    auto handle = std::make_unique<Handle>();
    handle->real.setPortName(QString::fromStdString(request.name));
    port = &handle->counting;
    return handle;
  }
  CountingPort* port = nullptr;

 private:
  struct Handle : kv::app::PortHandle {
    kv::QtSerialPort real;
    CountingPort counting{real};
    void Attach(kv::uclTqif& link) override {
      link.setSerialPort(&counting);
      link.setSerialComm(true);
    }
    void Detach(kv::uclTqif& link) override { link.setSerialPort(nullptr); }
    bool IsSerial() const override { return true; }
    std::string OpenProblem() const override { return "the port would not open"; }
  };
};

// Notes when the read-back of a write begins.
class VerifyStart : public kv::app::SessionObserver {
 public:
  void BusyChanged(const kv::app::BusyState& b) override {
    if (b.busy && b.command == "update" && b.label.rfind(prefix, 0) == 0 && !started.isValid()) started.start();
  }
  std::string prefix;
  QElapsedTimer started;
};

bool Plug(QProcess& sim, const QString& link, long baud, const QString& serial) {
  sim.start(QStringLiteral(KV_BINARY_DIR) + "/kv7300-sim",
            {"--baud", QString::number(baud), "--link", link, "--serial", serial});
  return sim.waitForStarted(5000) && sim.waitForReadyRead(5000);
}

void Unplug(QProcess& sim) {
  sim.terminate();
  if (!sim.waitForFinished(5000)) sim.kill();
}

void OneMonitor(long baud) {
  QTemporaryDir dir;
  const QString link = dir.path() + "/kv7300";
  QProcess first, second;
  if (!Plug(first, link, baud, "BENCH-0001")) {
    std::printf("%ld baud: kv7300-sim did not start\n", baud);
    return;
  }
  CountingFactory ports;
  kv::app::Session session(ports, &kv::QtLinkHost::PumpOnce);
  session.Values().AppFolder = dir.path().toStdString();
  session.Values().CommSettings = std::to_string(baud) + ",n,8,1";
  kv::SessionAdapter host(session);
  if (!session.Connect({kv::app::PortRequest::Kind::Serial, link.toStdString()}).ok() || !session.Read().ok()) {
    std::printf("%ld baud: no connection\n", baud);
    return;
  }
  // The template: the monitor's settings with two alarm points moved.
  session.Record().setWarning(0, 6.0f);
  session.Record().setAlarm(0, 12.0f);
  kv::app::SequenceFile tpl;
  tpl.record = session.Record();

  // Pulled out, and another plugged in at the same path.
  Unplug(first);
  QElapsedTimer guard;
  guard.start();
  while (session.Connection() == kv::app::ConnectionState::Connected && guard.elapsed() < 10000)
    kv::QtLinkHost::PumpOnce();
  CountingPort& port = *ports.port;
  port.clock.start();
  port.armed = true;
  port.firstSendMs = -1;
  if (!Plug(second, link, baud, "BENCH-0002")) {
    std::printf("%ld baud: the second kv7300-sim did not start\n", baud);
    return;
  }
  const qint64 pluggedMs = port.clock.elapsed();
  while (session.Connection() != kv::app::ConnectionState::Connected && guard.elapsed() < 20000)
    kv::QtLinkHost::PumpOnce();
  if (session.Connection() != kv::app::ConnectionState::Connected) {
    std::printf("%ld baud: the second monitor did not connect\n", baud);
    return;
  }
  const qint64 firstByteMs = port.firstSendMs - pluggedMs;

  const std::string label = kv::LoadText(5860, {"\x01"});
  kv::app::FleetRun::Hooks hooks;
  hooks.repeat = [](const kv::app::FleetMonitor&) { return true; };  // the same monitor, round after round
  kv::app::FleetRun run(session, tpl, &kv::QtLinkHost::PumpOnce, hooks);
  // The machine may be busy with other work: the best of a few rounds is the program's own figure.
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    VerifyStart verify;
    verify.prefix = label.substr(0, label.find('\x01'));
    session.AddObserver(&verify);
    port.sent = port.received = 0;
    QElapsedTimer t;
    t.start();
    qint64 verifyMs = 0;
    if (run.Take()) {
      run.Write();
      verifyMs = verify.started.isValid() ? verify.started.elapsed() : 0;
    }
    const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    session.RemoveObserver(&verify);
    const bool ok = run.Monitors().back().state == kv::app::FleetMonitor::State::Verified;
    const double replies = static_cast<double>(port.received) * 10.0 / static_cast<double>(baud);
    const double both = static_cast<double>(port.received + port.sent) * 10.0 / static_cast<double>(baud);
    best = std::min(best, seconds / both);
    std::printf("%ld baud: one monitor %s: %lld bytes received, %lld sent; connection to done %.3f s; "
                "wire time of the replies %.3f s (ratio %.3f), of every byte both ways %.3f s (ratio %.3f); "
                "read-back %.3f s (%.1f %% of the total)\n",
                baud, ok ? "verified" : "NOT verified", port.received, port.sent, seconds, replies,
                seconds / replies, both, seconds / both, static_cast<double>(verifyMs) / 1000.0,
                100.0 * static_cast<double>(verifyMs) / 1000.0 / seconds);
  }
  std::printf("%ld baud: best ratio to the wire time of every byte %.3f (goal <= 1.15); plug to first byte %lld ms "
              "(the port looks for its device once a second)\n",
              baud, best, static_cast<long long>(firstByteMs));
  session.Close();
  Unplug(second);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  OneMonitor(115200);
  OneMonitor(921600);
  return 0;
}
