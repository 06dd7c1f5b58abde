#pragma once
// One desktop program per user: a lock file in the user's runtime folder.
// A lock left by a program that died is taken over.
#include <QLockFile>
#include <QString>

namespace kv {

// "kv7300.instance.lock" in the user's runtime folder (the temporary folder
// when the platform has none).
QString DefaultInstanceLockPath();

class SingleInstance {
 public:
  explicit SingleInstance(const QString& lockPath = DefaultInstanceLockPath());
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock without waiting; false while another running program
  // holds it. Released on destruction.
  bool TryLock();
  bool held() const { return lock_.isLocked(); }
  const QString& path() const { return path_; }

 private:
  QString path_;
  QLockFile lock_;
};

}  // namespace kv
