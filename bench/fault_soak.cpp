// Fault soak: kv7300-sim on a pseudo-terminal with faults chosen by a seed
// (dropped, broken, split, late and noisy replies, CR LF line ends, CR field
// separators, multi-block replies). Each run reads the monitor, writes two
// settings and reads them back, through the session and the real serial
// port. A command that reports success must leave exactly the monitor's
// values in the record; a failure is allowed, a wrong success is not.
//
//   kv7300-soak [FIRST_SEED] [RUNS]      (default 1 and 100)
//
// Prints one line per run and the figures at the end; exits 1 when any run
// reported success with a wrong value or overran its bound.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/session.h"
#include "platform/port_factory.h"
#include "platform/record_json_qt.h"
#include "platform/session_adapter.h"

namespace {

constexpr int kTimeout = 1, kRetry = 3;

// The monitor's values in the record, one line each; the clock moves, and
// FailLine is the program's own note, not a value of the monitor.
std::vector<std::string> Values(const kv::clsInstrument& r) {
  std::vector<std::string> lines;
  std::istringstream in(kv::RecordToJson(r));
  std::string line;
  while (std::getline(in, line))
    if (line.find("SysDate") == std::string::npos && line.find("\"FailLine\"") == std::string::npos)
      lines.push_back(line);
  return lines;
}

std::string FirstDifference(const kv::clsInstrument& got, const kv::clsInstrument& want) {
  const auto a = Values(got), b = Values(want);
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return "got" + a[i] + " want" + b[i];
  return a.size() == b.size() ? std::string() : std::string("different shapes");
}

QStringList FaultsFor(unsigned seed) {
  std::mt19937 g(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(g) < p; };
  QStringList args{"--seed", QString::number(seed)};
  if (chance(0.5)) args << "--drop-share" << "0.01";
  if (chance(0.5)) args << "--corrupt-share" << QString::number(0.01 + 0.04 * std::uniform_real_distribution<>(0, 1)(g));
  if (chance(0.5)) args << "--split";
  if (chance(0.3)) args << "--late" << QString::number(std::uniform_int_distribution<>(1, 30)(g));
  if (chance(0.4)) args << "--crlf";
  if (chance(0.3)) args << "--cr-fields";
  if (chance(0.4)) args << "--noise-share" << "0.03";
  if (chance(0.25)) args << "--block-size" << QString::number(std::uniform_int_distribution<>(8, 64)(g));
  return args;
}

struct Sim {
  QProcess proc;
  QString path;
  bool Start(const QStringList& args) {
    proc.start(QStringLiteral(KV_BINARY_DIR) + "/kv7300-sim", args);
    if (!proc.waitForStarted(5000) || !proc.waitForReadyRead(5000)) return false;
    path = QString::fromUtf8(proc.readLine()).trimmed();
    return !path.isEmpty();
  }
  ~Sim() {
    proc.terminate();
    if (!proc.waitForFinished(5000)) proc.kill();
  }
};

struct Outcome {
  bool ok = false;
  std::string wrong;  // success with a value the monitor does not hold
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const unsigned first = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 100;
  const QString folder = QDir::tempPath() + "/kv7300-soak";
  QDir().mkpath(folder);

  kv::QtPortFactory ports;
  auto session = [&](const QString& path, kv::app::Session& s) {
    s.Values().CommTimeout = kTimeout;
    s.Values().CommRetry = kRetry;
    s.Values().AppFolder = folder.toStdString();
    return s.Connect({kv::app::PortRequest::Kind::Serial, path.toStdString()});
  };

  // What the monitor holds before and after the write, from a clean line.
  kv::clsInstrument reference;
  {
    Sim clean;
    kv::app::Session s(ports, &kv::QtLinkHost::PumpOnce);
    kv::SessionAdapter host(s);
    if (!clean.Start({}) || !session(clean.path, s).ok() || !s.Read().ok()) {
      std::fprintf(stderr, "kv7300-soak: no clean read\n");
      return 2;
    }
    reference = s.Record();
  }
  kv::clsInstrument written = reference;
  written.setAlarmMode(reference.AlarmMode() == 0 ? 1 : 0);
  written.setCalLimit(static_cast<int16_t>(reference.CalLimit() == 90 ? 60 : 90));

  int wrong = 0, overran = 0, readsOk = 0, writesOk = 0, backOk = 0;
  double worst = 0;
  // Every command of a read, and the write's groups, using up every resend.
  const double boundMs = 300.0 * (kRetry + 1) * (kTimeout * 1000 + 200) + 10000;
  for (int i = 0; i < runs; ++i) {
    const unsigned seed = first + static_cast<unsigned>(i);
    const QStringList faults = FaultsFor(seed);
    Sim sim;
    if (!sim.Start(faults)) {
      std::fprintf(stderr, "kv7300-soak: seed %u: the simulator did not start\n", seed);
      return 2;
    }
    kv::app::Session s(ports, &kv::QtLinkHost::PumpOnce);
    kv::SessionAdapter host(s);
    QElapsedTimer t;
    t.start();
    std::string problems, failure;
    const bool connected = session(sim.path, s).ok();
    bool readOk = false, writeOk = false, readBackOk = false;
    if (connected) {
      const kv::app::Result read = s.Read();
      readOk = read.ok();
      if (!readOk) failure = std::string(kv::app::OutcomeName(read.outcome)) + " at " + s.Record().FailLine();
      if (readOk) {
        if (std::string d = FirstDifference(s.Record(), reference); !d.empty()) problems += " read: " + d;
        ++readsOk;
        s.Record().setAlarmMode(written.AlarmMode());
        s.Record().setCalLimit(written.CalLimit());
        const kv::app::Result update = s.Update();
        writeOk = update.ok();
        if (!writeOk) failure = std::string("write: ") + kv::app::OutcomeName(update.outcome);
        if (writeOk) {
          ++writesOk;
          readBackOk = s.Read().ok();
          if (readBackOk) {
            ++backOk;
            if (std::string d = FirstDifference(s.Record(), written); !d.empty()) problems += " read back: " + d;
          }
        }
      }
    }
    const double ms = static_cast<double>(t.elapsed());
    worst = std::max(worst, ms);
    if (!problems.empty()) ++wrong;
    if (ms > boundMs) ++overran;
    std::printf("seed %3u  %-8s read %-4s write %-4s back %-4s %7.0f ms  %s%s%s\n", seed,
                connected ? "conn" : "no conn", readOk ? "ok" : "fail", writeOk ? "ok" : (readOk ? "fail" : "-"),
                readBackOk ? "ok" : (writeOk ? "fail" : "-"), ms, faults.join(' ').toStdString().c_str(),
                failure.empty() ? "" : ("  [" + failure + "]").c_str(),
                problems.empty() ? "" : ("  WRONG" + problems).c_str());
    std::fflush(stdout);
  }
  std::printf("\n%d runs: %d reads, %d writes, %d read-backs succeeded; %d wrong successes; "
              "%d over the bound of %.0f ms; worst run %.0f ms\n",
              runs, readsOk, writesOk, backOk, wrong, overran, boundMs, worst);
  return wrong == 0 && overran == 0 ? 0 : 1;
}
