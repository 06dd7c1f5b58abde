/*
 * Serves a simulated monitor on a pseudo-terminal. Bytes the program writes to the slave arrive on
 * the master, where a socket notifier hands them to the monitor with the elapsed time. flush()
 * then writes whatever the monitor has ready, and a 1 ms timer keeps running while output is still
 * pending. A one-second timer re-reads the gas file and applies a changed gas to the monitor's
 * model.
 */
#include "platform/sim_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kv {

SimHost::SimHost(sim::Faults faults, QObject* parent) : QObject(parent), monitor_(faults) {
  clock_.start();
  // If the pseudo-terminal or the slave descriptor fails, no notifier or timers are wired up, and
  // ok() reports false.
  if (!pty_.ok()) return;
  slaveFd_ = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slaveFd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pty_.masterFd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
  flushTimer_.setInterval(1);
  flushTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&flushTimer_, &QTimer::timeout, this, [this] { flush(); });
  gasTimer_.setInterval(1000);
  QObject::connect(&gasTimer_, &QTimer::timeout, this, [this] { readGasFile(); });
}

SimHost::~SimHost() {
  // The notifier is released before the slave is closed, so it is no longer watching the master
  // when the slave goes away.
  notifier_.reset();
  if (slaveFd_ >= 0) ::close(slaveFd_);
}

void SimHost::watchGasFile(const std::string& path) {
  gasFile_ = path;
  gasTimer_.start();
  readGasFile();
}

void SimHost::readGasFile() {
  std::ifstream in(gasFile_);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  // Comparing the whole text keeps an unchanged file from being applied again every second. A text
  // that does not parse is still remembered, so it is not parsed again until it changes.
  if (text.str() == gasText_) return;
  gasText_ = text.str();
  if (const auto gas = sim::AppliedGasFromText(gasText_, monitor_.model())) monitor_.model().appliedGas = *gas;
}

void SimHost::onReadable() {
  const std::string bytes = pty_.read(0);
  if (!bytes.empty()) monitor_.receive(bytes, clock_.elapsed());
  monitor_.clearRequests();  // kept for tests in process; a long session would only grow it
  flush();
}

void SimHost::flush() {
  const std::string out = monitor_.poll(clock_.elapsed());
  if (!out.empty()) pty_.write(out);
  // The timer runs only while output waits, so an idle monitor causes no 1 ms wakeups.
  if (monitor_.hasPendingOutput()) {
    if (!flushTimer_.isActive()) flushTimer_.start();
  } else {
    flushTimer_.stop();
  }
}

}  // namespace kv
