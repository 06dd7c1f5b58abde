#pragma once
// A file descriptor that closes itself, and a write that finishes or fails.
#include <filesystem>
#include <string>
#include <string_view>

namespace kv {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a delayed write error can show here).
  int close();

 private:
  int fd_;
};

// Writes all of `data`, going on after interruptions; false on an error (errno says which).
bool WriteAll(int fd, std::string_view data);

// True while a process with this id runs on this host; a zombie has ended.
bool ProcessRunning(long pid);

// "Cannot write \"path\": No space left on device": what failed, on which file, and why.
std::string DescribeFileError(const std::string& what, const std::filesystem::path& path, int err);

}  // namespace kv
