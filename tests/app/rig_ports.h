/*
 * Hands `app::Session` a port factory whose handles all wire one FakePort into the link as its
 * serial port, and Detach unhooks it again. Clearing `available` makes Make fail with an error
 * text instead.
 */
#pragma once
// A port factory that hands out one fake port, for driving `app::Session`
// against the virtual monitor in process.
#include <memory>
#include <string>

#include "app/session.h"
#include "tests/link/link_rig.h"

namespace kvtest {

class RigPorts : public kv::app::PortFactory {
 public:
  explicit RigPorts(FakePort& port) : port_(port) {}
  std::unique_ptr<kv::app::PortHandle> Make(const kv::app::PortRequest&, std::string& error) override {
    // When cleared, Make returns null and sets the error text; a test can flip it between
    // connects.
    if (!available) {
      error = "no such port";
      return nullptr;
    }
    return std::make_unique<Handle>(port_);
  }
  bool available = true;

 private:
  class Handle : public kv::app::PortHandle {
   public:
    explicit Handle(FakePort& port) : port_(port) {}
    void Attach(kv::uclTqif& link) override {
      link.setSerialPort(&port_);
      link.setSerialComm(true);
    }
    void Detach(kv::uclTqif& link) override { link.setSerialPort(nullptr); }
    bool IsSerial() const override { return true; }
    std::string OpenProblem() const override { return "the port would not open"; }

   private:
    FakePort& port_;
  };
  FakePort& port_;
};

}  // namespace kvtest
