#include "platform/single_instance.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/dead_lock.h"

namespace kv {

QString DefaultInstanceLockPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return QDir(folder).filePath("kv7300.instance.lock");
}

SingleInstance::SingleInstance(const QString& lockPath) : path_(lockPath), lock_(lockPath) {
  // A program that runs for days is not stale; only one that is gone.
  lock_.setStaleLockTime(0);
}

bool SingleInstance::TryLock() {
  if (lock_.isLocked()) return true;
  (void)ClearDeadLock(path_.toStdString());
  return lock_.tryLock(0);
}

}  // namespace kv
