/*
 * Runs the simulator as a child process tied to one link path; Plug restarts it and Unplug or
 * destruction stops it.
 */
#pragma once
// A virtual monitor behind a fixed path: stopping it is pulling the cable.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace kvtest {

class PluggedSim {
 public:
  PluggedSim(QString binaryDir, QString link) : bin_(std::move(binaryDir)), link_(std::move(link)) {}
  ~PluggedSim() { Unplug(); }
  PluggedSim(const PluggedSim&) = delete;
  PluggedSim& operator=(const PluggedSim&) = delete;
  bool Plug(const QStringList& extra = {}) {
    Unplug();
    proc_ = std::make_unique<QProcess>();
    proc_->start(bin_ + "/kv7300-sim", QStringList{"--link", link_} + extra);
    // Plug succeeds only if the process starts and prints something, each within 5 s.
    return proc_->waitForStarted(5000) && proc_->waitForReadyRead(5000);
  }
  void Unplug() {
    if (!proc_) return;
    // The process is asked to terminate and is killed if it has not ended after 5 s.
    proc_->terminate();
    if (!proc_->waitForFinished(5000)) proc_->kill();
    proc_->waitForFinished();
    proc_.reset();
  }
  const QString& path() const { return link_; }

 private:
  QString bin_, link_;
  std::unique_ptr<QProcess> proc_;
};

}  // namespace kvtest
