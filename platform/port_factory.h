#pragma once
// The session's ports on Qt: a serial port by name or path, the USB
// converter found by its ids, the infrared port, and the virtual monitor
// served in process on a pseudo-terminal.
#include <memory>
#include <string>

#include "app/session.h"

namespace kv {

class SimHost;

class QtPortFactory : public app::PortFactory {
 public:
  QtPortFactory();
  ~QtPortFactory() override;
  std::unique_ptr<app::PortHandle> Make(const app::PortRequest& request, std::string& error) override;

  // The demo: its virtual monitor gets the demo sensor and takes the gas
  // applied from this file (see SimHost::watchGasFile).
  void setDemoGasFile(std::string path) { demoGasFile_ = std::move(path); }
  // The virtual monitor, once a simulated port was made. It lives as long as
  // the factory: a port opened again after a power-off finds the same
  // monitor, with what it stored.
  SimHost* simulated() { return sim_.get(); }

 private:
  std::shared_ptr<SimHost> sim_;
  std::string demoGasFile_;
};

// The device of the one USB converter attached, or "" with `error` saying
// why: none found, or more than one (named).
std::string FindTheUsbConverter(std::string& error);

// A serial port on the pseudo-terminal of `sim`, which it owns and closes
// after itself.
std::unique_ptr<app::PortHandle> MakeSimulatedPort(std::unique_ptr<SimHost> sim);

}  // namespace kv
