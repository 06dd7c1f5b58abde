#pragma once
// A pseudo-terminal pair: the slave side is opened by a serial port by its
// path, the master side is read and written here. Used by the integration
// tests and by the virtual-monitor host.
#include <string>
#include <string_view>

namespace kv {

class PtyPair {
 public:
  // Opens the pair; ok() tells whether it worked. The slave is put in raw
  // mode so that bytes pass unchanged even before a port opens it.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  PtyPair(PtyPair&& other) noexcept;
  PtyPair& operator=(PtyPair&& other) noexcept;

  bool ok() const { return master_ >= 0; }
  const std::string& slavePath() const { return slave_path_; }
  int masterFd() const { return master_; }
  // errno of the failed step when !ok().
  int error() const { return error_; }

  // Writes every byte; false when the master is closed or the write fails
  // or stalls for more than timeout_ms.
  bool write(std::string_view bytes, int timeout_ms = 1000);
  // Waits up to timeout_ms for data, then returns everything waiting.
  std::string read(int timeout_ms = 0);
  // Closes the master; the slave end then sees a hang-up.
  void close();

 private:
  int master_ = -1;
  int error_ = 0;
  std::string slave_path_;
};

}  // namespace kv
