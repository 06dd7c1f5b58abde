#pragma once
// One program at a time on an application folder: whoever holds the lock
// file "kv7300.lock" there rotates and writes the serial logs. A lock left
// by a program that died is taken over at once, and the temporary files such
// programs were writing in the folder are removed.
#include <QLockFile>
#include <filesystem>
#include <string>

namespace kv {

inline constexpr char kFolderLockName[] = "kv7300.lock";

class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock without waiting: an empty text on success, otherwise one
  // line saying why not (another running program holds the folder, named
  // with its process id, or the folder cannot be written, with the system's
  // reason). Released on destruction.
  std::string Take();
  bool held() const { return lock_.isLocked(); }

 private:
  std::filesystem::path folder_;
  QLockFile lock_;
};

}  // namespace kv
