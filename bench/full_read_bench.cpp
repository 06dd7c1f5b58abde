// Full read of a monitor (291 commands and the history):
//  (a) in process against the virtual monitor through a fake port: host time
//      per transaction;
//  (b) over a pseudo-terminal against kv7300-sim pacing its bytes at a baud
//      rate: measured time divided by the wire time of the bytes exchanged.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "link/tqif.h"
#include "platform/qt_link_host.h"
#include "platform/qt_serial_port.h"
#include "record/cls_instrument.h"
#include "sim/virtual_monitor.h"

namespace {

// A serial port kept entirely in memory. Whatever the link writes goes to onWrite. The driver
// appends replies to inbox, and readAll hands them back whole. The settings, modem lines and
// handshaking are fixed answers that ignore what is set.
class FakePort : public kv::Port {
 public:
  // InProcess calls sink directly after filling inbox, so the sink must be set before step
  // delivers the first reply.
  void setEventSink(std::function<void(int)> s) override { sink = std::move(s); }
  void setOpen(bool o) override { open = o; }
  bool isOpen() const override { return open; }
  void setSettings(const std::string&) override {}
  std::string settings() const override { return "921600,n,8,1"; }
  void setDtr(bool) override {}
  bool dtr() const override { return false; }
  void setRts(bool) override {}
  bool rts() const override { return false; }
  void setHandshaking(int) override {}
  int handshaking() const override { return 0; }
  void write(const std::string& bytes) override { onWrite(bytes); }
  // std::exchange returns the pending bytes and leaves inbox empty, so each reply is read exactly
  // once.
  std::string readAll() override { return std::exchange(inbox, {}); }
  int bytesWaiting() const override { return static_cast<int>(inbox.size()); }
  int modemStatus() const override { return -1; }
  std::function<void(int)> sink;
  std::function<void(const std::string&)> onWrite;
  std::string inbox;
  bool open = false;
};

// Counts the bytes that cross a real port.
class CountingPort : public kv::Port {
 public:
  // Only a reference is held, so the wrapped port must outlive this one; in OverPty both live in
  // one block, with the real port declared first.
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
  // sent_ grows by what the host asks to send, counted before the inner port is called.
  void write(const std::string& bytes) override {
    sent_ += bytes.size();
    inner_.write(bytes);
  }
  // Only bytes that readAll returns are counted; bytes still waiting in the inner port count once
  // they are read.
  std::string readAll() override {
    std::string b = inner_.readAll();
    bytes_ += b.size();
    return b;
  }
  int bytesWaiting() const override { return inner_.bytesWaiting(); }
  int modemStatus() const override { return inner_.modemStatus(); }
  // Public so that OverPty can zero both counters at the start of each round.
  long long bytes_ = 0;  // received
  long long sent_ = 0;

 private:
  kv::Port& inner_;
};

// The monitor runs on a simulated clock that moves 100 ms per step. The loop never sleeps, so the
// measured time is host work only.
void InProcess() {
  kv::sim::VirtualMonitor monitor;
  FakePort port;
  kv::uclTqif link;
  int64_t nowMs = 0;
  long transactions = 0;
  link.setSerialPort(&port);
  link.setClock([] { return kv::KvDate(46000.0); });
  // Each write counts as one transaction and goes to the monitor with the current simulated time.
  // A round's count is therefore the number of requests the link sent.
  port.onWrite = [&](const std::string& b) {
    ++transactions;
    monitor.receive(b, nowMs);
  };
  // One step advances the clock, delivers whatever the monitor has ready and signals a receive,
  // then ticks the link's timer. The link calls this as its pump while it waits for a reply.
  auto step = [&] {
    nowMs += 100;
    std::string out = monitor.poll(nowMs);
    if (!out.empty()) {
      port.inbox += out;
      port.sink(kv::comm::kReceive);
    }
    link.timerTick();
  };
  link.setPump(step);
  link.setPortOpen(true);
  while (!link.Connected()) step();

  kv::clsInstrument record;
  const int rounds = 200;
  std::vector<double> perTransaction;
  for (int r = 0; r < rounds; ++r) {
    // Reset per round so the division uses only this round's writes; for example, 6000 us over 300
    // writes gives 20 us.
    transactions = 0;
    const auto t0 = std::chrono::steady_clock::now();
    link.GetInstrument(&record);
    link.GetLatestHistory(&record);
    const auto t1 = std::chrono::steady_clock::now();
    perTransaction.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() /
                             static_cast<double>(transactions));
  }
  // After sorting, the front is the best round and index 100 of the 200 is the median.
  std::sort(perTransaction.begin(), perTransaction.end());
  // The transaction count printed is the last round's.
  std::printf("(a) in process, fake port: %ld transactions per read, host time per transaction: "
              "median %.2f us, best %.2f us (goal <= 20 us)\n",
              transactions, perTransaction[perTransaction.size() / 2], perTransaction.front());
}

// kv7300-sim prints the pseudo-terminal's path as its first line, which is read as the port name.
void OverPty(long baud) {
  QProcess sim;
  sim.start(QStringLiteral(KV_BINARY_DIR) + "/kv7300-sim", {"--baud", QString::number(baud)});
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
    std::printf("(b) %ld baud: kv7300-sim did not start\n", baud);
    return;
  }
  const QString path = QString::fromUtf8(sim.readLine()).trimmed();
  {
    // The block destroys the link and ports before the simulator is terminated.
    kv::QtSerialPort real;
    real.setPortName(path);
    CountingPort port(real);
    kv::uclTqif link;
    link.setSerialPort(&port);
    kv::QtLinkHost host(link);
    link.setSettings(std::to_string(baud) + ",n,8,1");
    link.setPortOpen(true);
    // Waiting for the connection stops after ten seconds.
    QElapsedTimer guard;
    guard.start();
    while (!link.Connected() && guard.elapsed() < 10000) kv::QtLinkHost::PumpOnce();
    if (!link.Connected()) {
      std::printf("(b) %ld baud: no connection\n", baud);
    } else {
      kv::clsInstrument record;
      // Five rounds at 921600 baud but a single round at 9600.
      const int rounds = baud >= 100000 ? 5 : 1;
      double best = 1e9;
      for (int r = 0; r < rounds; ++r) {
        port.bytes_ = 0;
        port.sent_ = 0;
        QElapsedTimer t;
        t.start();
        const bool ok = link.GetInstrument(&record) && link.GetLatestHistory(&record);
        const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
        // The pseudo-terminal carries the host's requests at once; only the
        // monitor's replies are paced, so they are the wire time to beat.
        const double wire = static_cast<double>(port.bytes_) * 10.0 / static_cast<double>(baud);
        // Ten bit times per byte, for the start bit, 8 data bits and the stop bit of "n,8,1"; for
        // example, 92160 bytes at 921600 baud give 1.0 s.
        const double both = static_cast<double>(port.bytes_ + port.sent_) * 10.0 / static_cast<double>(baud);
        if (!ok) std::printf("(b) %ld baud: read failed\n", baud);
        // The ratio of a failed round still enters best.
        best = std::min(best, seconds / wire);
        std::printf("(b) %ld baud: %lld bytes received, %lld sent; %.3f s measured, %.3f s replies on the wire "
                    "(ratio %.3f), %.3f s both ways (ratio %.3f)\n",
                    baud, port.bytes_, port.sent_, seconds, wire, seconds / wire, both, seconds / both);
      }
      std::printf("(b) %ld baud: best ratio %.3f (goal <= %s)\n", baud, best, baud >= 100000 ? "1.10" : "1.02");
    }
  }
  sim.terminate();
  sim.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  InProcess();
  // --quick counts only as the first argument and skips the 9600 baud run; the in-process run and
  // the 921600 run always happen.
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  OverPty(921600);
  if (!quick) OverPty(9600);
  return 0;
}
