#include "platform/folder_lock.h"

#include <QString>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/texts.h"

namespace kv {

FolderLock::FolderLock(const std::filesystem::path& folder)
    : folder_(folder), lock_(QString::fromStdString((folder / kFolderLockName).string())) {
  // A long run must not pass for a dead one: only a holder that is gone
  // makes the lock stale.
  lock_.setStaleLockTime(0);
}

std::string FolderLock::Take() {
  if (lock_.isLocked()) return {};
  if (lock_.tryLock(0)) return {};
  const std::string folder = folder_.string();
  if (lock_.error() == QLockFile::LockFailedError) {
    qint64 pid = 0;
    QString host, app;
    if (!lock_.getLockInfo(&pid, &host, &app)) return LoadText(5461, {folder, "?", "?"});
    return LoadText(5461, {folder, app.isEmpty() ? std::string("?") : app.toStdString(), std::to_string(pid)});
  }
  // The lock file could not be made: say why the folder refused it.
  int reason = EACCES;
#ifndef _WIN32
  if (::access(folder.c_str(), W_OK) != 0) reason = errno;
#endif
  return LoadText(5462, {folder, std::strerror(reason)});
}

}  // namespace kv
