#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/posix_file.h"

namespace kv {

namespace {

std::atomic<unsigned> gSequence{0};

}  // namespace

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

std::string NotRegularFileError(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ELOOP) return DescribeFileError("Cannot write", path, ELOOP);
    return {};  // missing, or the write itself reports what is wrong
  }
  const std::string kind = NotRegularFileKind(path);
  if (kind.empty()) return {};
  return "Refused to write \"" + path.string() + "\": it is " + kind + ", not a regular file";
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
  const std::string stem = "." + path.filename().string() + "." + std::to_string(::getpid()) + ".";

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / (stem + std::to_string(gSequence++) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return DescribeFileError("Cannot create a temporary file for", path, errno);
  }
  if (fd < 0) return DescribeFileError("Cannot create a temporary file for", path, EEXIST);
  Fd file(fd);

  auto fail = [&](const char* what) {
    const int err = errno;
    ::unlink(temp.c_str());
    return DescribeFileError(what, path, err);
  };

  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(file.get(), old.st_mode & 07777);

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
