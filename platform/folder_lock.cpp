#include "platform/folder_lock.h"

#include <QString>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/atomic_file.h"
#include "base/posix_file.h"
#include "base/texts.h"
#include "platform/dead_lock.h"

namespace kv {

namespace {

// Why the lock file could not be made (0 when the steps now pass): Qt only
// says "unknown", so the same steps (create, write) are tried on a file
// beside it. A full disk lets the create pass and fails the write.
int LockFileErrno(const std::string& lockPath) {
#ifdef _WIN32
  (void)lockPath;
  return EACCES;
#else
  const std::string probe = (std::filesystem::path(lockPath).parent_path() /
                             (std::string(".") + kFolderLockName + "." + std::to_string(::getpid()) + ".0.tmp"))
                                .string();
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // As long as a lock file's text (process id, program, host).
  const std::string text(256, 'x');
  int reason = 0;
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) reason = errno ? errno : ENOSPC;
  if (reason == 0 && ::fsync(fd) != 0) reason = errno;
  if (::close(fd) != 0 && reason == 0) reason = errno;
  ::unlink(probe.c_str());
  return reason;
#endif
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder)
    : folder_(folder), lock_(QString::fromStdString((folder / kFolderLockName).string())) {
  // A long run must not pass for a dead one: only a holder that is gone
  // makes the lock stale.
  lock_.setStaleLockTime(0);
}

std::string FolderLock::Take() {
  if (lock_.isLocked()) return {};
  const std::string folder = folder_.string();
  const std::string path = (folder_ / kFolderLockName).string();
  // Whatever a killed run left (its lock, a takeover's ".rmlock") goes first;
  // Qt alone would wait 30 s for an empty one, or forever.
  const std::string leftOver = ClearDeadLock(path);
  if (lock_.tryLock(0)) {
    // The files killed runs were writing here are of no use to anyone.
    RemoveDeadTemporaries(folder_);
    return {};
  }
  if (lock_.error() == QLockFile::LockFailedError) {
    qint64 pid = 0;
    QString host, app;
    if (!lock_.getLockInfo(&pid, &host, &app) || !ProcessRunning(static_cast<long>(pid))) {
      // Never name a program that has ended as the holder.
      if (!leftOver.empty()) return LoadText(5745, {folder, leftOver});
      return LoadText(5461, {folder, "?", "?"});
    }
    return LoadText(5461, {folder, app.isEmpty() ? std::string("?") : app.toStdString(), std::to_string(pid)});
  }
  // The lock file could not be made: say why the folder refused it.
  int reason = LockFileErrno(path);
  if (reason == 0) reason = lock_.error() == QLockFile::PermissionError ? EACCES : EIO;
  return LoadText(5462, {folder, std::strerror(reason)});
}

}  // namespace kv
