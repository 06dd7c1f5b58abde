#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/posix_file.h"

namespace kv {

namespace {

std::atomic<unsigned> gSequence{0};

// ".<name>.<pid>.<n>.tmp" -> pid, or 0 for any other name.
long TemporaryOwner(const std::string& file, const std::string& target) {
  constexpr std::string_view kTail = ".tmp";
  if (file.size() < 2 + kTail.size() || file[0] != '.' || file.compare(file.size() - kTail.size(), kTail.size(), kTail) != 0)
    return 0;
  const std::string middle = file.substr(1, file.size() - 1 - kTail.size());  // <name>.<pid>.<n>
  const auto lastDot = middle.rfind('.');
  if (lastDot == std::string::npos || lastDot == 0) return 0;
  const auto pidDot = middle.rfind('.', lastDot - 1);
  if (pidDot == std::string::npos || pidDot == 0) return 0;
  const std::string name = middle.substr(0, pidDot);
  const std::string pid = middle.substr(pidDot + 1, lastDot - pidDot - 1);
  const std::string n = middle.substr(lastDot + 1);
  if (!target.empty() && name != target) return 0;
  auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(pid) || !digits(n)) return 0;
  return std::stol(pid);
}

}  // namespace

int RemoveDeadTemporaries(const std::filesystem::path& folder, const std::string& target) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    const long pid = TemporaryOwner(file, target);
    if (pid <= 0 || ProcessRunning(pid)) continue;
    const std::filesystem::path path = folder / file;
    // The writer holds a flock() on its temporary: one taken here means no
    // program on any host that shares the folder is still writing it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    Fd held(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::string NotRegularFileKind(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {};
  return S_ISDIR(st.st_mode)    ? "a folder"
         : S_ISCHR(st.st_mode)  ? "a character device"
         : S_ISBLK(st.st_mode)  ? "a block device"
         : S_ISFIFO(st.st_mode) ? "a FIFO"
         : S_ISSOCK(st.st_mode) ? "a socket"
                                : "not a regular file";
}

std::string NotRegularFileError(const std::filesystem::path& path, std::string_view verb) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ELOOP) return DescribeFileError("Cannot " + std::string(verb), path, ELOOP);
    return {};  // missing, or the write itself reports what is wrong
  }
  const std::string kind = NotRegularFileKind(path);
  if (kind.empty()) return {};
  return "Refused to " + std::string(verb) + " \"" + path.string() + "\": it is " + kind + ", not a regular file";
}

std::string WriteFileAtomically(const std::filesystem::path& given, std::string_view content) {
  // A link stays a link: the file it points to (which may not exist yet)
  // is the one written.
  std::error_code ec;
  std::filesystem::path path = given;
  for (int depth = 0; std::filesystem::is_symlink(path, ec); ++depth) {
    if (depth == 40) return DescribeFileError("Cannot write", given, ELOOP);
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  if (std::string refused = NotRegularFileError(given); !refused.empty()) return refused;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // Named first: "." + a temporary string trips g++ 12's -Wrestrict at -O3.
  const std::string name = path.filename().string();
  const std::string stem = "." + name + "." + std::to_string(::getpid()) + ".";
  // A run killed while writing this file left its temporary behind.
  RemoveDeadTemporaries(folder, path.filename().string());

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / (stem + std::to_string(gSequence++) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return DescribeFileError("Cannot create a temporary file for", path, errno);
  }
  if (fd < 0) return DescribeFileError("Cannot create a temporary file for", path, EEXIST);
  Fd file(fd);
  ::flock(file.get(), LOCK_EX | LOCK_NB);

  auto fail = [&](const char* what) {
    const int err = errno;
    ::unlink(temp.c_str());
    return DescribeFileError(what, path, err);
  };

  // The replacement keeps the old file's owner, group and mode where this
  // user may set them, so colleagues sharing the folder keep their access.
  // The chown comes first: it clears the set-id bits fchmod then restores.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchown(file.get(), old.st_uid, old.st_gid) != 0) (void)!::fchown(file.get(), static_cast<uid_t>(-1), old.st_gid);
    ::fchmod(file.get(), old.st_mode & 07777);
  }

  if (!WriteAll(file.get(), content)) return fail("Cannot write");
  if (::fsync(file.get()) != 0) return fail("Cannot flush");
  if (file.close() != 0) return fail("Cannot close");
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("Cannot replace");

  // Make the rename itself durable; a failure here no longer endangers the file.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace kv
