#pragma once
// The virtual monitor on a pseudo-terminal inside this process, served from
// the Qt event loop. The program opens portPath() through its ordinary serial
// code, so a demo or a simulated run takes the real path end to end.
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/pty_pair.h"
#include "sim/virtual_monitor.h"

namespace kv {

class SimHost : public QObject {
 public:
  explicit SimHost(sim::Faults faults = {}, QObject* parent = nullptr);
  ~SimHost() override;

  bool ok() const { return pty_.ok() && slaveFd_ >= 0; }
  const std::string& portPath() const { return pty_.slavePath(); }
  sim::VirtualMonitor& monitor() { return monitor_; }
  // The demo's gas control: a small file holding "air", "span" or a
  // concentration, looked at every second; the gas it names is applied to
  // the monitor's sensor whenever the file changes.
  void watchGasFile(const std::string& path);

 private:
  void onReadable();
  void flush();
  void readGasFile();

  PtyPair pty_;
  int slaveFd_ = -1;  // held open so the master never sees a hang-up between clients
  sim::VirtualMonitor monitor_;
  QElapsedTimer clock_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer flushTimer_;
  QTimer gasTimer_;
  std::string gasFile_;
  std::string gasText_;  // the file's text last applied
};

}  // namespace kv
