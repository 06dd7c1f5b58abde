#pragma once
// The real main window on the virtual monitor in this process, with the
// monitor within reach of the test: what it holds and what it was asked.
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "gui_rig.h"
#include "windows/frm_main.h"

namespace kvtest {

class ReachableSimFactory : public kv::app::PortFactory {
 public:
  std::unique_ptr<kv::app::PortHandle> Make(const kv::app::PortRequest& request, std::string& error) override {
    ++made;
    lastRequest = request;
    if (failNext) {
      failNext = false;
      error = "no such port";
      return nullptr;
    }
    auto sim = std::make_unique<kv::SimHost>(faults);
    if (!sim->ok()) {
      error = "no pseudo-terminal";
      return nullptr;
    }
    host = sim.get();
    return kv::MakeSimulatedPort(std::move(sim));
  }

  kv::sim::Faults faults;
  QPointer<kv::SimHost> host;  // the monitor of the port open now
  kv::app::PortRequest lastRequest;
  bool failNext = false;
  int made = 0;
};

struct MainWindowRig {
  MainWindowRig() : session(ports, &kv::QtLinkHost::PumpOnce), adapter(session) {
    // What went out, from the serial log's "W : " lines.
    QObject::connect(&adapter, &kv::SessionAdapter::serialLogLine, [this](const QString& line) {
      const qsizetype at = line.indexOf(" W : ");
      if (at >= 0 && !line.contains("RC,R,")) sent.push_back(line.mid(at + 5).toStdString());
    });
  }

  // The window opened on the virtual monitor, shown, and connected.
  bool start() {
    window = std::make_unique<kv::frmMain>(
        adapter, kv::frmMain::Options{folder.path().toStdString(),
                                      kv::app::PortRequest{kv::app::PortRequest::Kind::Simulated, {}}, registerUrl});
    window->show();
    return activate() && connected();
  }
  // The offscreen platform gives the activation back to no window when a
  // modal one (the progress window) closes: another window takes it first.
  bool activate() {
    QWidget other;
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other)) return false;
    other.hide();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
  }
  bool connected() {
    QElapsedTimer t;
    t.start();
    while (session.Connection() != kv::app::ConnectionState::Connected && t.elapsed() < 10000)
      QTest::qWait(20);
    return session.Connection() == kv::app::ConnectionState::Connected;
  }

  kv::sim::VirtualMonitor& monitor() { return ports.host->monitor(); }
  const kv::sim::DeviceSettings& device() { return monitor().model().working; }
  // The frames sent since the last clear, without the connection polls.
  const std::vector<std::string>& asked() const { return sent; }
  void clearAsked() { sent.clear(); }
  template <typename T>
  T* find(const char* name) {
    return window->findChild<T*>(name);
  }

  QTemporaryDir folder;
  std::optional<std::string> registerUrl;  // the window's --register
  ReachableSimFactory ports;
  kv::app::Session session;
  kv::SessionAdapter adapter;
  std::unique_ptr<kv::frmMain> window;
  std::vector<std::string> sent;
};

}  // namespace kvtest
