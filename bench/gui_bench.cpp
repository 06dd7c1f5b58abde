// The desktop program's figures, offscreen:
//  (a) the longest stall of the main window's event loop during a full read,
//      of the demo monitor in process and of kv7300-sim pacing its bytes at
//      921600 baud (goal: 30 ms or less);
//  (b) start to password dialog shown, without the start-up picture (goal:
//      0.5 s or less), and the start of the process itself;
//  (c) resident memory after a read.
// kv7300-gui-bench [--quick]: --quick skips the paced run.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/session.h"
#include "platform/port_factory.h"
#include "platform/qt_link_host.h"
#include "platform/session_adapter.h"
#include "platform/single_instance.h"
#include "windows/frm_main.h"
#include "windows/frm_password.h"
#include "windows/message_box.h"
#include "windows/startup.h"

namespace {

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Fires every millisecond; the longest gap between two firings while a
// command runs is the longest time the event loop did not come round.
class StallMeter : public QObject {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (measuring_ && last_ > 0) longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  void measure(bool on) {
    if (on == measuring_) return;  // every progress step says busy again
    measuring_ = on;
    last_ = 0;
  }
  double longestMs() const { return static_cast<double>(longest_) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  bool measuring_ = false;
};

// A full read in the main window; false when the monitor did not answer.
bool ReadInWindow(const kv::app::PortRequest& port, const char* what) {
  kv::QtPortFactory ports;
  kv::app::Session session(ports, &kv::QtLinkHost::PumpOnce);
  kv::SessionAdapter adapter(session);
  QTemporaryDir folder;
  kv::frmMain window(adapter, {folder.path().toStdString(), port, std::nullopt});
  window.show();
  QElapsedTimer wait;
  wait.start();
  while (session.Connection() != kv::app::ConnectionState::Connected && wait.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  if (session.Connection() != kv::app::ConnectionState::Connected) {
    std::printf("(a) %s: the monitor did not answer\n", what);
    return false;
  }
  StallMeter meter;
  QObject::connect(&adapter, &kv::SessionAdapter::busyChanged, &meter,
                   [&](bool busy, const QString&, int, int) { meter.measure(busy); });
  QElapsedTimer took;
  took.start();
  window.readMonitor();
  const qint64 ms = took.elapsed();
  if (!session.Record().CommFlags()) {
    std::printf("(a) %s: the read failed\n", what);
    return false;
  }
  std::printf("(a) %s: full read %lld ms, longest event-loop stall %.1f ms (goal <= 30 ms)\n", what,
              static_cast<long long>(ms), meter.longestMs());
  std::printf("(c) resident memory after the read: %.1f MiB\n", ResidentKiB() / 1024.0);
  return true;
}

void StartToPassword(QElapsedTimer& sinceMain) {
  kv::QtPortFactory ports;
  kv::app::Session session(ports, &kv::QtLinkHost::PumpOnce);
  QTemporaryDir runtime;
  kv::SingleInstance instance(runtime.filePath("bench.lock"));
  double shownMs = -1;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<kv::frmPassword*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      shownMs = static_cast<double>(sinceMain.nsecsElapsed()) / 1e6;
      kv::MessageBox::setNextAnswer(kv::MessageBox::Answer::Yes);  // "End ?"
      dialog->reject();
    }
  });
  kv::RunStartup(session.Values(), instance, {0, false});
  std::printf("(b) start to password dialog shown, in process: %.1f ms (goal <= 500 ms)\n", shownMs);
}

// The process's own start: exec, libraries, QApplication, arguments.
void ProcessStart() {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start(QStringLiteral(KV_BINARY_DIR) + "/kv7300", {"--version"});
  if (!p.waitForFinished(10000)) {
    std::printf("(b) kv7300 --version did not finish\n");
    return;
  }
  std::printf("(b) kv7300 --version (process start and end): %lld ms\n", static_cast<long long>(t.elapsed()));
}

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer sinceMain;
  sinceMain.start();
  QApplication app(argc, argv);
  const bool quick = QApplication::arguments().contains("--quick");
  kv::MessageBox::setTestMode(true);

  StartToPassword(sinceMain);
  ProcessStart();
  ReadInWindow({kv::app::PortRequest::Kind::Simulated, {}}, "demo monitor in process");
  if (quick) return 0;

  QProcess sim;
  sim.start(QStringLiteral(KV_BINARY_DIR) + "/kv7300-sim", {"--baud", "921600"});
  if (!sim.waitForReadyRead(5000)) {
    std::printf("(a) kv7300-sim did not start\n");
    return 1;
  }
  const QString path = QString::fromUtf8(sim.readLine()).trimmed();
  ReadInWindow({kv::app::PortRequest::Kind::Serial, path.toStdString()}, "kv7300-sim at 921600 baud");
  sim.terminate();
  sim.waitForFinished(3000);
  return 0;
}
