#pragma once
// kv7300ctl run as a separate process, as scripts run it.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvtest {

struct CtlRun {
  int exitCode = -1;  // -1 when it did not end within a minute (it is killed then)
  QString out, err;
};

// Waits for a started kv7300ctl and collects what it printed.
inline CtlRun FinishCtl(QProcess& p) {
  CtlRun r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

inline CtlRun RunCtl(const QString& binaryDir, const QStringList& args) {
  QProcess p;
  p.start(binaryDir + "/kv7300ctl", args);
  return FinishCtl(p);
}

}  // namespace kvtest
