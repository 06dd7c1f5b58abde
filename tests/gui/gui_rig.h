#pragma once
// A session on the virtual monitor in this process, reached through the
// ordinary serial code on a pseudo-terminal, with the monitor's faults
// chosen by the test; and the boxes and file dialogs answered by the test.
#include <QtTest>

#include <memory>

#include "app/session.h"
#include "platform/port_factory.h"
#include "platform/session_adapter.h"
#include "platform/sim_host.h"
#include "windows/file_dialog.h"
#include "windows/message_box.h"

namespace kvtest {

class SimPortFactory : public kv::app::PortFactory {
 public:
  explicit SimPortFactory(kv::sim::Faults faults = {}) : faults_(faults) {}
  std::unique_ptr<kv::app::PortHandle> Make(const kv::app::PortRequest&, std::string& error) override {
    auto sim = std::make_unique<kv::SimHost>(faults_);
    last_ = sim.get();
    if (!sim->ok()) {
      error = "no pseudo-terminal";
      return nullptr;
    }
    return kv::MakeSimulatedPort(std::move(sim));
  }
  // The virtual monitor behind the last port made (while the session holds it).
  kv::sim::VirtualMonitor& monitor() { return last_->monitor(); }

 private:
  kv::sim::Faults faults_;
  kv::SimHost* last_ = nullptr;
};

struct SessionRig {
  explicit SessionRig(kv::sim::Faults faults = {})
      : ports(faults), session(ports, &kv::QtLinkHost::PumpOnce), adapter(session) {
    // Logs and the update log go to a folder of the test's own.
    session.Values().AppFolder = folder.path().toStdString();
  }
  bool connect() { return session.Connect({kv::app::PortRequest::Kind::Simulated, {}}).ok(); }

  QTemporaryDir folder;
  SimPortFactory ports;
  kv::app::Session session;
  kv::SessionAdapter adapter;
};

// Every test starts with no boxes shown and none answered in advance; a box
// the test did not expect does not block.
inline void ResetBoxes() {
  kv::MessageBox::setTestMode(true);
  kv::MessageBox::setHandler({});
  kv::MessageBox::clearShown();
  kv::MessageBox::clearAnswers();
  kv::FileDialog::setTestMode(true);
}

}  // namespace kvtest
