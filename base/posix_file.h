#pragma once
// A file descriptor that closes itself, and a write that finishes or fails.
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

}  // namespace kv
