// kv7300-sim: the virtual monitor on a pseudo-terminal. Prints the slave path
// on its first line, then serves until SIGINT or SIGTERM. With --link PATH a
// symbolic link at PATH names the pseudo-terminal while it runs, so a client
// can find "the same device" again after the simulator restarts.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/posix_file.h"
#include "sim/virtual_monitor.h"

namespace {

// Set by the SIGINT/SIGTERM handler or by the loop when --unplug-at matches; the main loop ends
// once it is nonzero. sig_atomic_t lets the handler write it.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }
// SIGUSR1 applies the span gas, SIGUSR2 clean air: 1 and 2, taken by the loop.
volatile std::sig_atomic_t gGasSignal = 0;
// Remembers only the last of the two signals; the main loop reads it and resets it to 0.
void OnGasSignal(int signal) { gGasSignal = signal == SIGUSR1 ? 1 : 2; }

// Printed to stderr whenever ParseArgs fails, and main then exits with 2.
constexpr const char* kUsage =
    "usage: kv7300-sim [options]\n"
    "  --drop-every N     drop every Nth reply frame\n"
    "  --drop-share X     drop this share (0..1) of reply frames\n"
    "  --corrupt-share X  break this share of reply frames\n"
    "  --split            deliver replies in pieces\n"
    "  --late MS          answer MS milliseconds late\n"
    "  --late-writes MS   answer write commands MS milliseconds later still\n"
    "  --block-size N     send payloads longer than N as acknowledged blocks\n"
    "  --noise-share X    put noise bytes before this share of reply frames\n"
    "  --silent           never answer\n"
    "  --cr-fields        separate reply fields with CR instead of a comma\n"
    "  --crlf             end every reply with CR LF\n"
    "  --silent-from KEY  fall silent for good at the first request with KEY (\"A2,R\")\n"
    "  --prefix TEXT      put TEXT before every reply frame\n"
    "  --seed N           seed of every random choice (default 1)\n"
    "  --baud B           pace output at B baud, 10 bits a byte (0 = unpaced)\n"
    "  --busy-polls N     zero-calibration checks answered busy (default 3)\n"
    "  --power-off-ms MS  silence after a power-off command (default 5000)\n"
    "  --link PATH        keep a symbolic link PATH to the pseudo-terminal while running\n"
    "  --kept-on-write K  answer a write of setting K (\"A2\") as taken but keep the old value\n"
    "  --store-lost       acknowledge the store but keep nothing written\n"
    "  --serial TEXT      the monitor's serial number (at most 20 characters)\n"
    "  --calib-date DATE  the monitor's last calibration, YYYY-MM-DD (09:00 that day)\n"
    "  --cal-limit DAYS   days between calibrations (1 to 65535)\n"
    "  --unplug-at KEY    end (the cable pulled) at the first request with KEY (\"A2,W\")\n"
    "  --gas WHAT         gas at the sensor: air, span or a concentration; the sensor then\n"
    "                     reads 1.5 in clean air and 90 % of a gas until calibrated\n"
    "  --gas-file PATH    take the gas from this file (air, span or a concentration) when it changes\n"
    "  SIGUSR1 applies the span gas, SIGUSR2 clean air (with --gas or --gas-file)\n";

// Numeric fields at -1 mean "not given": main overrides a model default only when the value is >=
// 0 (calLimit only when > 0). Empty strings likewise mean the option was absent.
struct Options {
  kv::sim::Faults faults;
  long baud = 0;
  long busyPolls = -1;
  long powerOffMs = -1;
  std::string link;
  std::string gas;
  std::string gasFile;
  std::string serial;
  std::string unplugAt;
  int64_t calibDateMs = -1;
  long calLimit = -1;
};

// Accepts only a whole non-negative decimal string: "12x", "" and "-3" all fail, and strtol range
// errors fail through errno.
bool ToLong(const char* s, long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtol(s, &end, 10);
  return errno == 0 && end != s && *end == '\0' && out >= 0;
}

// "YYYY-MM-DD" as a device clock value at 09:00 of that day.
bool ToDeviceDate(const char* s, int64_t& out) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The trailing %c makes sscanf return 4 when anything follows the day, so exactly 3 means the
  // text ends there; "2024-05-01x" fails.
  if (std::sscanf(s, "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
  if (y < 2000 || y > 2099 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = 9;
  // timegm reads the fields as UTC and normalises an out-of-range day: 2023-04-31 becomes 1 May,
  // which the round trip through gmtime_r below catches.
  const std::time_t secs = timegm(&t);
  std::tm back{};
  gmtime_r(&secs, &back);
  if (back.tm_mday != d) return false;  // 31 April and the like
  out = static_cast<int64_t>(secs) * 1000;
  return true;
}

// The whole text must parse, and the value must lie in 0..1 inclusive.
bool ToShare(const char* s, double& out) {
  char* end = nullptr;
  out = std::strtod(s, &end);
  return end != s && *end == '\0' && out >= 0.0 && out <= 1.0;
}

// Value-less flags are handled first and continue. Every other option consumes the next argument,
// so one given last without a value fails. Unknown options fail, and a repeated option overwrites
// the earlier value.
bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--split") { o.faults.splitRandomly = true; continue; }
    if (a == "--silent") { o.faults.silent = true; continue; }
    if (a == "--cr-fields") { o.faults.crFields = true; continue; }
    if (a == "--crlf") { o.faults.crlf = true; continue; }
    if (a == "--store-lost") { o.faults.storeLost = true; continue; }
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    long n = 0;
    bool ok = true;
    if (a == "--drop-every") { ok = ToLong(v, n); o.faults.dropEveryNth = static_cast<int>(n); }
    else if (a == "--drop-share") ok = ToShare(v, o.faults.dropShare);
    else if (a == "--corrupt-share") ok = ToShare(v, o.faults.corruptShare);
    else if (a == "--noise-share") ok = ToShare(v, o.faults.noiseShare);
    else if (a == "--late") { ok = ToLong(v, n); o.faults.lateMs = static_cast<int>(n); }
    else if (a == "--late-writes") { ok = ToLong(v, n); o.faults.writeLateMs = static_cast<int>(n); }
    else if (a == "--block-size") { ok = ToLong(v, n); o.faults.blockSize = static_cast<int>(n); }
    else if (a == "--seed") { ok = ToLong(v, n); o.faults.seed = static_cast<uint32_t>(n); }
    else if (a == "--prefix") o.faults.prefix = v;
    else if (a == "--silent-from") { o.faults.silentFrom = v; ok = o.faults.silentFrom.size() == 4; }
    else if (a == "--baud") ok = ToLong(v, o.baud);
    else if (a == "--busy-polls") ok = ToLong(v, o.busyPolls);
    else if (a == "--power-off-ms") ok = ToLong(v, o.powerOffMs);
    else if (a == "--link") { o.link = v; ok = !o.link.empty(); }
    else if (a == "--gas") o.gas = v;
    else if (a == "--gas-file") { o.gasFile = v; ok = !o.gasFile.empty(); }
    else if (a == "--kept-on-write") { o.faults.keptOnWrite = v; ok = o.faults.keptOnWrite.size() == 2; }
    else if (a == "--serial") { o.serial = v; ok = !o.serial.empty() && o.serial.size() <= 20; }
    else if (a == "--unplug-at") { o.unplugAt = v; ok = o.unplugAt.size() == 4; }
    else if (a == "--calib-date") ok = ToDeviceDate(v, o.calibDateMs);
    else if (a == "--cal-limit") ok = ToLong(v, o.calLimit) && o.calLimit >= 1 && o.calLimit <= 65535;
    else return false;
    // One malformed value rejects the whole command line.
    if (!ok) return false;
  }
  return true;
}

using kv::Fd;

// The symbolic link naming the pseudo-terminal; removed when the run ends,
// unless something else has taken its place meanwhile.
class Link {
 public:
  Link(std::string path, std::string target) : path_(std::move(path)), target_(std::move(target)) {}
  ~Link() {
    // Removed only if this run made it and it still points at this run's pseudo-terminal, so a
    // link a later run put in its place survives.
    if (made_ && Target() == target_) ::unlink(path_.c_str());
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // A link left behind by an earlier run is replaced; any other file is not.
  bool Make(std::string& error) {
    // lstat examines the link itself rather than what it points to. A missing PATH is fine and is
    // simply created.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        error = path_ + " exists and is not a symbolic link";
        return false;
      }
    }
    // Made beside it and renamed over it, so PATH never goes missing.
    const std::string temp = path_ + ".new" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    // symlink fails on an existing name, hence the unlink of temp just above. rename then replaces
    // an old link at PATH in one step.
    if (::symlink(target_.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), path_.c_str()) != 0) {
      error = path_ + ": " + std::strerror(errno);
      ::unlink(temp.c_str());
      return false;
    }
    // The destructor only touches PATH when this is set, so a failed Make leaves any existing link
    // alone.
    made_ = true;
    return true;
  }

 private:
  std::string Target() const {
    char buf[4096];
    // readlink does not terminate the text, so exactly n bytes are used. A failure gives "", which
    // never equals a target.
    const ssize_t n = ::readlink(path_.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  std::string path_, target_;
  bool made_ = false;
};

// The gas control file: its text is applied whenever it changes.
class GasFile {
 public:
  explicit GasFile(std::string path) : path_(std::move(path)) {}
  // Yields a gas only when the file's text differs from the last text read and parses. A missing
  // or unreadable file yields nothing and keeps last_. Text that changed but does not parse still
  // becomes last_, so it is not parsed again. Only the first 64 bytes count, and O_NONBLOCK keeps
  // a FIFO from stalling the loop.
  std::optional<double> Changed(const kv::sim::DeviceModel& model) {
    if (path_.empty()) return std::nullopt;
    Fd fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    char buf[64];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) return std::nullopt;
    std::string text(buf, static_cast<std::size_t>(n));
    if (text == last_) return std::nullopt;
    last_ = text;
    return kv::sim::AppliedGasFromText(text, model);
  }

 private:
  std::string path_;
  std::string last_;
};

// Monotonic milliseconds, unaffected by changes to the wall clock.
int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The device clock starts at the computer's local time.
int64_t LocalClockOffset(int64_t steadyNow) {
  using namespace std::chrono;
  // timegm over localtime's fields yields local wall time counted as if it were UTC. Subtracting
  // steadyNow gives an offset such that loop time plus offset reads as local time; at 10:00 UTC in
  // UTC+2 the device shows 12:00.
  const auto wall = system_clock::now();
  const std::time_t t = system_clock::to_time_t(wall);
  std::tm local{};
  localtime_r(&t, &local);
  const int64_t localMs = static_cast<int64_t>(timegm(&local)) * 1000 +
                          duration_cast<milliseconds>(wall.time_since_epoch()).count() % 1000;
  return localMs - steadyNow;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseArgs(argc, argv, opt)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  Fd master(::posix_openpt(O_RDWR | O_NOCTTY));
  // grantpt and unlockpt must both succeed before the slave side can be opened.
  if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    std::perror("kv7300-sim: pseudo-terminal");
    return 1;
  }
  const char* slavePath = ::ptsname(master.get());
  if (!slavePath) {
    std::perror("kv7300-sim: ptsname");
    return 1;
  }
  const std::string path = slavePath;
  // Held open for the whole run: when the last slave descriptor closes the
  // master sees a hang-up (reads fail with EIO) and clients that open the
  // port one after another would find it dead. It also keeps the raw mode.
  Fd slave(::open(path.c_str(), O_RDWR | O_NOCTTY));
  if (slave.get() < 0) {
    std::perror("kv7300-sim: open slave");
    return 1;
  }
  termios tio{};
  // Raw mode passes every byte (STX, ETX, CR) unchanged, without echo or line editing. A failing
  // tcgetattr just leaves the modes as they were.
  if (::tcgetattr(slave.get(), &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave.get(), TCSANOW, &tio);
  }
  ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);

  // No SA_RESTART, so a signal cuts poll short and the loop checks gStop at once. Ignoring SIGPIPE
  // makes a failing write return an error instead of ending the process.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<Link> link;
  if (!opt.link.empty()) {
    // Owned by a unique_ptr, so its destructor removes the link when main returns.
    link = std::make_unique<Link>(opt.link, path);
    std::string error;
    if (!link->Make(error)) {
      std::fprintf(stderr, "kv7300-sim: --link %s\n", error.c_str());
      return 1;
    }
  }

  kv::sim::VirtualMonitor monitor(opt.faults);
  const int64_t start = SteadyMs();
  // start was taken just before, so the argument is about 0 and the offset maps loop time (ms
  // since start) onto the local clock.
  monitor.model().clockOffsetMs = LocalClockOffset(SteadyMs() - start);
  if (opt.busyPolls >= 0) monitor.model().zeroBusyPolls = static_cast<int>(opt.busyPolls);
  if (opt.powerOffMs >= 0) monitor.model().powerOffMs = opt.powerOffMs;
  // The demo sensor and the gas signals are set up only with --gas or --gas-file. Without them
  // SIGUSR1 and SIGUSR2 keep their default action.
  const bool gasControl = !opt.gas.empty() || !opt.gasFile.empty();
  if (gasControl) {
    kv::sim::UseDemoSensor(monitor.model());
    if (!opt.gas.empty()) {
      const auto gas = kv::sim::AppliedGasFromText(opt.gas, monitor.model());
      if (!gas) {
        std::fprintf(stderr, "kv7300-sim: --gas wants air, span or a concentration up to the full scale\n");
        return 2;
      }
      monitor.model().appliedGas = *gas;
    }
    struct sigaction gasAction {};
    gasAction.sa_handler = OnGasSignal;
    ::sigemptyset(&gasAction.sa_mask);
    ::sigaction(SIGUSR1, &gasAction, nullptr);
    ::sigaction(SIGUSR2, &gasAction, nullptr);
  }
  GasFile gasFile(opt.gasFile);
  // -1000 makes the first pass, at now >= 0, check the file at once.
  int64_t gasFileChecked = -1000;
  // Identity and history as the monitor left the factory: both copies.
  for (kv::sim::DeviceSettings* s : {&monitor.model().stored, &monitor.model().working}) {
    if (!opt.serial.empty()) s->SerialNo = opt.serial;
    if (opt.calLimit > 0) s->CalLimit = static_cast<int>(opt.calLimit);
  }
  if (opt.calibDateMs >= 0) monitor.model().history.dateMs = opt.calibDateMs;

  // The slave path is the first stdout line, flushed so that a parent reading through a pipe gets
  // it immediately.
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);

  std::string pending;  // reply bytes not yet written to the master
  double credit = 0.0;  // bytes the baud rate allows now
  int64_t lastPace = 0;
  char buf[4096];
  while (!gStop) {
    pollfd p{master.get(), POLLIN, 0};
    // Waits 1 ms while output is queued and 5 ms when idle, so due replies and baud pacing are
    // served promptly.
    const bool busy = !pending.empty() || monitor.hasPendingOutput();
    ::poll(&p, 1, busy ? 1 : 5);
    const int64_t now = SteadyMs() - start;
    if (gasControl && gGasSignal != 0) {
      // 1 (SIGUSR1) applies the span concentration, never below 0; 2 (SIGUSR2) applies clean air.
      monitor.model().appliedGas = gGasSignal == 1 ? std::max(0.0, monitor.model().working.gas.AutoCalib) : 0.0;
      gGasSignal = 0;
    }
    // The gas file is read at most once a second of loop time.
    if (now - gasFileChecked >= 1000) {
      gasFileChecked = now;
      if (const auto gas = gasFile.Changed(monitor.model())) monitor.model().appliedGas = *gas;
    }

    for (;;) {
      const ssize_t n = ::read(master.get(), buf, sizeof buf);
      // The nonblocking read fails once the master is drained, which ends the loop; an error such
      // as EIO ends it the same way.
      if (n <= 0) break;
      monitor.receive(std::string_view(buf, static_cast<std::size_t>(n)), now);
    }
    // Any recorded request whose first four characters equal the key stops the run. The rest of
    // this pass still runs, so a reply already due may still go out.
    if (!opt.unplugAt.empty())
      for (const std::string& body : monitor.requests())
        if (body.compare(0, 4, opt.unplugAt) == 0) gStop = 1;
    // Cleared every pass, so each request is matched once.
    monitor.clearRequests();
    pending += monitor.poll(now);

    std::size_t allowed = pending.size();
    if (opt.baud > 0) {
      // Credit grows by baud/10 bytes a second; 9600 baud over 5 ms adds 4.8 bytes. Only whole
      // bytes are sent, and the fraction carries over.
      credit += static_cast<double>(now - lastPace) * static_cast<double>(opt.baud) / 10000.0;
      if (pending.empty()) credit = std::min(credit, 1.0);  // no saving up while idle
      allowed = std::min(pending.size(), static_cast<std::size_t>(credit));
    }
    // Updated every pass, also when unpaced, so a burst of credit never builds up from an old
    // timestamp.
    lastPace = now;
    if (allowed > 0) {
      // A partial write leaves the rest in pending, and credit drops only by the bytes actually
      // written.
      const ssize_t w = ::write(master.get(), pending.data(), allowed);
      if (w > 0) {
        pending.erase(0, static_cast<std::size_t>(w));
        credit -= static_cast<double>(w);
      }
    }
  }
  return 0;
}
