/*
 * Builds the port handles a session asks for and binds each one to the link engine. Make picks by
 * the request's kind: a serial port by name, the single USB converter found by
 * FindTheUsbConverter, the infrared device, or the pseudo-terminal of the virtual monitor. Each
 * handle owns its port object; Attach gives the engine a pointer to it and Detach clears that
 * pointer. The virtual monitor is created on the first simulated request and then shared by the
 * factory and every handle made from it.
 */
#include "platform/port_factory.h"

#include <cstring>

#include "base/texts.h"
#include "platform/irda_port.h"
#include "platform/port_problem.h"
#include "platform/qt_serial_port.h"
#include "platform/sim_host.h"
#include "platform/usb_finder.h"

namespace kv {

namespace {

// sim_ is declared before port_, so port_ is destroyed first and the far end of a simulated port
// outlives the open port.
class SerialHandle : public app::PortHandle {
 public:
  SerialHandle(std::string name, std::shared_ptr<SimHost> sim, bool findConverterAgain = false)
      : name_(std::move(name)), sim_(std::move(sim)) {
    port_.setPortName(QString::fromStdString(name_));
    // Plugged in again, the converter may get another device name.
    if (findConverterAgain)
      port_.setReopenTarget([] {
        std::string error;
        return QString::fromStdString(FindTheUsbConverter(error));
      });
  }
  void Attach(uclTqif& link) override {
    link.setSerialPort(&port_);
    link.setSerialComm(true);
  }
  void Detach(uclTqif& link) override { link.setSerialPort(nullptr); }
  bool IsSerial() const override { return true; }
  // Checks the same device path the open uses, and passes the system locations of the ports found
  // so a missing port's message can list them.
  std::string OpenProblem() const override {
    std::vector<std::string> existing;
    for (const auto& e : ListSerialPorts()) existing.push_back(e.systemLocation.toStdString());
    return PortOpenProblem(name_, LookAtPort(PortDevicePath(name_)), existing);
  }

 private:
  std::string name_;
  std::shared_ptr<SimHost> sim_;  // the far end of the port, closed after it
  QtSerialPort port_;
};

class IrdaHandle : public app::PortHandle {
 public:
  explicit IrdaHandle(const std::string& path) {
    if (!path.empty()) port_.setDevicePath(QString::fromStdString(path));
  }
  void Attach(uclTqif& link) override {
    link.setIrdaPort(&port_);
    link.setSerialComm(false);
  }
  // The link is dropped before the engine loses its pointer to the port.
  void Detach(uclTqif& link) override {
    port_.setOpen(false);
    link.setIrdaPort(nullptr);
  }
  bool IsSerial() const override { return false; }
  std::string OpenProblem() const override {
    // The device path followed by the system's text for the errno of the last failure.
    return port_.devicePath().toStdString() + ": " + std::strerror(port_.lastError());
  }

 private:
  IrdaPort port_;
};

}  // namespace

std::string FindTheUsbConverter(std::string& error) {
  const auto found = FindUsbConverters();
  if (found.empty()) {
    error = std::string("no USB serial converter (") + kConverterHardwareId + ") found";
    return {};
  }
  // With several converters none is chosen. For "ttyUSB0" and "ttyUSB1", names becomes " ttyUSB0
  // ttyUSB1" and substr(1) drops the leading blank; the message uses port names, while a single
  // match returns its system location.
  if (found.size() > 1) {
    std::string names;
    for (const auto& f : found) names.append(" ").append(f.portName.toStdString());
    error = LoadText(20015) + ": " + LoadText(20014) + " (" + names.substr(1) + ")";
    return {};
  }
  return found.front().systemLocation.toStdString();
}

std::unique_ptr<app::PortHandle> MakeSimulatedPort(std::unique_ptr<SimHost> sim) {
  // The path is read before the call because the order in which arguments are evaluated is
  // unspecified, so it could otherwise be read through an already moved-from pointer.
  std::string path = sim->portPath();
  return std::make_unique<SerialHandle>(path, std::move(sim));
}

QtPortFactory::QtPortFactory() = default;
QtPortFactory::~QtPortFactory() = default;

std::unique_ptr<app::PortHandle> QtPortFactory::Make(const app::PortRequest& request, std::string& error) {
  using Kind = app::PortRequest::Kind;
  switch (request.kind) {
    case Kind::Serial:
      return std::make_unique<SerialHandle>(request.name, nullptr);
    case Kind::UsbConverter: {
      std::string device = FindTheUsbConverter(error);
      // error was already filled by FindTheUsbConverter.
      if (device.empty()) return nullptr;
      return std::make_unique<SerialHandle>(device, nullptr, true);
    }
    case Kind::Irda:
      return std::make_unique<IrdaHandle>(request.name);
    case Kind::Simulated: {
      // When the pseudo-terminal cannot be opened, sim_ stays empty and the next simulated request
      // tries again. The demo gas file counts only when set before that first success.
      if (!sim_) {
        auto sim = std::make_shared<SimHost>();
        if (!sim->ok()) {
          error = "cannot open a pseudo-terminal for the virtual monitor";
          return nullptr;
        }
        if (!demoGasFile_.empty()) {
          sim::UseDemoSensor(sim->monitor().model());
          sim->watchGasFile(demoGasFile_);
        }
        sim_ = std::move(sim);
      }
      // Every handle shares sim_, so a port made again after closing finds the same monitor with
      // its stored state.
      return std::make_unique<SerialHandle>(sim_->portPath(), sim_);
    }
  }
  // Reached only for a kind value that no case above matches.
  error = "unknown kind of port";
  return nullptr;
}

}  // namespace kv
