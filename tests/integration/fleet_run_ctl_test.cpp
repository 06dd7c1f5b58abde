// kv7300ctl's read-back after a write and its fleet run, against kv7300-sim
// processes over real pseudo-terminals: a monitor that holds other values
// than it echoes, and monitor after monitor plugged in at the same path.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/ctl_run.h"
#include "support/plugged_sim.h"
#include "support/qt_app.h"

namespace {

// The build folder that holds kv7300ctl and the simulator, given at compile time.
const QString kBin = QStringLiteral(KV_BINARY_DIR);

// Reads the whole file as bytes, with no conversion of line ends.
std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A virtual monitor behind the path, from this build.
class PluggedSim : public kvtest::PluggedSim {
 public:
  // Binds the simulator from this build to the link path; each Plug starts a monitor behind it.
  explicit PluggedSim(QString link) : kvtest::PluggedSim(kBin, std::move(link)) {}
};

// A template: the monitor's own settings with the alarm point at 12.0.
std::string MakeTemplate(const QString& dir, const QString& port, const QString& name) {
  const kvtest::CtlRun read = kvtest::RunCtl(kBin, {"--port", port, "--folder", dir, "read", "--seq", dir + "/a.seq"});
  if (read.exitCode != 0) return "read: " + read.err.toStdString();
  std::string seq = ReadAll(dir + "/a.seq");
  const auto a2 = seq.find("A2,W,");
  if (a2 == std::string::npos) return "no A2 line";
  seq.replace(a2, seq.find(',', a2 + 5) - a2, "A2,W,012.0");
  std::ofstream(dir.toStdString() + "/" + name.toStdString(), std::ios::binary) << seq;
  return {};
}

TEST(CtlWriteVerify, AMonitorThatHoldsOtherValuesThanItEchoesFailsTheWriteAndIsNamed) {
  kvtest::EnsureApp();
  // The simulator arguments make it keep A2 through a write or lose the store. The write's
  // arguments can skip the read-back, and the expected outputs are matched as parts of stdout and
  // stderr.
  struct Case {
    const char* name;
    QStringList simArgs;
    QStringList writeArgs;
    int exitCode;
    const char* out;  // on stdout, or "" for none
    const char* err;  // on stderr, or "" for none
  } cases[] = {
      {"holds what it echoes", {}, {}, 0, "Verified: the monitor holds the", ""},
      {"keeps its alarm point", {"--kept-on-write", "A2"}, {}, 1, "", "Alarm: 12.0 -> 10.0"},
      {"loses the store", {"--store-lost"}, {}, 1, "", "Alarm: 12.0 -> 10.0"},
      {"read-back skipped", {"--kept-on-write", "A2"}, {"--no-verify"}, 0, "Upload Complete.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PluggedSim sim(dir.path() + "/kv7300");
    ASSERT_TRUE(sim.Plug(c.simArgs));
    ASSERT_EQ(MakeTemplate(dir.path(), sim.path(), "t.seq"), "");
    const kvtest::CtlRun write = kvtest::RunCtl(
        kBin, QStringList{"--port", sim.path(), "--folder", dir.path(), "write", dir.path() + "/t.seq"} + c.writeArgs);
    EXPECT_EQ(write.exitCode, c.exitCode) << write.err.toStdString();
    // An empty expectation checks nothing on that stream.
    if (*c.out) {
      EXPECT_TRUE(write.out.contains(c.out)) << write.out.toStdString();
    }
    if (*c.err) {
      EXPECT_TRUE(write.err.contains(c.err)) << write.err.toStdString();
    }
    // A failed write must never report that the upload completed.
    if (c.exitCode != 0) {
      EXPECT_FALSE(write.out.contains("Upload Complete.")) << write.out.toStdString();
    }
    // What was sent is read back only when asked.
    const std::string log = ReadAll(dir.path() + "/SerialLog.log");
    // The last store command in the serial log; a read of A2 after it shows that a read-back
    // happened, and one is expected only when --no-verify was not given.
    const auto store = log.rfind("[STX]0001DW,W,");
    ASSERT_NE(store, std::string::npos);
    EXPECT_EQ(log.find("[STX]0001A2,R,", store) != std::string::npos, c.writeArgs.isEmpty());
  }
}

// The fleet run's stdout, one line per monitor.
class FleetRunProcess {
 public:
  void Start(const QStringList& args) {
    proc_.start(kBin + "/kv7300ctl", args);
    proc_.waitForStarted(5000);
  }
  // Waits until `n` monitor lines came; false after `ms`.
  bool WaitForLines(int n, int ms) {
    QElapsedTimer t;
    t.start();
    while (Lines().size() < n) {
      if (t.elapsed() > ms || proc_.state() == QProcess::NotRunning) return Lines().size() >= n;
      proc_.waitForReadyRead(100);
      out_ += QString::fromUtf8(proc_.readAllStandardOutput());
      err_ += QString::fromUtf8(proc_.readAllStandardError());
    }
    return true;
  }
  // A monitor line has exactly four tabs, so five fields; other stdout lines are ignored.
  QStringList Lines() const {
    QStringList lines;
    for (const QString& l : out_.split('\n'))
      if (l.count('\t') == 4) lines.push_back(l);
    return lines;
  }
  // Gives the process 30 s to end, then kills it; a process that crashed or was killed gives -1.
  int Finish() {
    if (!proc_.waitForFinished(30000)) proc_.kill();
    out_ += QString::fromUtf8(proc_.readAllStandardOutput());
    err_ += QString::fromUtf8(proc_.readAllStandardError());
    return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
  }
  QProcess& process() { return proc_; }
  const QString& out() const { return out_; }
  const QString& err() const { return err_; }

 private:
  QProcess proc_;
  QString out_, err_;
};

TEST(CtlFleetRun, FiveMonitorsOneRepeatedAndOneUnpluggedMidWrite) {
  kvtest::EnsureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PluggedSim sim(dir.path() + "/kv7300");
  // The first monitor is plugged before the run starts, because building the template reads from
  // it.
  ASSERT_TRUE(sim.Plug({"--serial", "FLEET-0001"}));
  ASSERT_EQ(MakeTemplate(dir.path(), sim.path(), "t.seq"), "");

  struct Monitor {
    const char* serial;
    QStringList extra;
    const char* state;
  } monitors[] = {
      {"FLEET-0001", {}, "verified"},
      {"FLEET-0002", {}, "verified"},
      {"FLEET-0099", {"--unplug-at", "A2,W"}, "failed"},  // the cable comes out during the write
      {"FLEET-0003", {}, "verified"},
      {"FLEET-0004", {}, "verified"},
      {"FLEET-0002", {}, "skipped"},
      {"FLEET-0005", {}, "verified"},
  };
  const int count = static_cast<int>(std::size(monitors));
  FleetRunProcess run;
  // The short timeout and single retry limit how long the run spends on the monitor that is
  // unplugged during the write.
  run.Start({"--port", sim.path(), "--folder", dir.path(), "--timeout", "1", "--retry", "1", "fleet-run",
             dir.path() + "/t.seq", "--yes", "--count", QString::number(count)});
  // Each later monitor is plugged only after the line of the one before it has appeared and that
  // one is unplugged, so the run sees one monitor at a time at the same path.
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      ASSERT_TRUE(sim.Plug(QStringList{"--serial", monitors[i].serial} + monitors[i].extra));
    }
    ASSERT_TRUE(run.WaitForLines(i + 1, 30000)) << i << "\n" << run.out().toStdString() << run.err().toStdString();
    sim.Unplug();
  }
  // One failed monitor makes the whole run exit with 1.
  EXPECT_EQ(run.Finish(), 1) << run.err().toStdString();
  const QStringList lines = run.Lines();
  ASSERT_EQ(lines.size(), count) << run.out().toStdString();
  for (int i = 0; i < count; ++i) {
    const QStringList fields = lines[i].split('\t');
    EXPECT_EQ(fields[0], QString::number(i + 1));
    // Each keeps its own serial number: the identity never comes from the template.
    EXPECT_EQ(fields[1], monitors[i].serial) << lines[i].toStdString();
    EXPECT_EQ(fields[3], monitors[i].state) << lines[i].toStdString();
    if (QString(monitors[i].state) == "verified") {
      EXPECT_TRUE(fields[4].contains("Alarm: 10.0 -> 12.0")) << lines[i].toStdString();
    }
  }
  EXPECT_TRUE(run.out().contains("5 done, 1 failed, 1 skipped")) << run.out().toStdString();

  // One update-log row per monitor written, and the summary beside it.
  const QStringList logs = QDir(dir.path()).entryList({"KV7300_Setting*.csv"});
  ASSERT_EQ(logs.size(), 1);
  const std::string log = ReadAll(dir.path() + "/" + logs[0]);
  int rows = 0;
  for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++rows;
  EXPECT_EQ(rows, 1 + 5);
  const QStringList summaries = QDir(dir.path()).entryList({"FleetRun_*.csv"});
  ASSERT_EQ(summaries.size(), 1);
  const std::string summary = ReadAll(dir.path() + "/" + summaries[0]);
  // The failure says what the monitor acknowledged; nothing is said to have changed.
  EXPECT_NE(summary.find("FLEET-0099,STATION 001,\"failed: The write stopped part-way"), std::string::npos) << summary;
  EXPECT_NE(summary.find("but they were not stored. Switched off, the monitor goes back to its stored settings. Read "
                         "the monitor and write again.\",\r\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("FLEET-0002,STATION 001,skipped: Already done in this run.,\r\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("FLEET-0005,STATION 001,verified,Alarm: 10.0 -> 12.0"), std::string::npos) << summary;
}

TEST(CtlFleetRun, WithoutYesALineOnStdinWritesOrSkips) {
  kvtest::EnsureApp();
  struct Case {
    const char* answer;
    const char* state;
    int exitCode;
  } cases[] = {{"\n", "verified", 0}, {"s\n", "skipped", 0}};
  // Without --yes, an empty line (Enter) writes, "s" skips, and either answer ends with exit code
  // 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PluggedSim sim(dir.path() + "/kv7300");
    ASSERT_TRUE(sim.Plug());
    ASSERT_EQ(MakeTemplate(dir.path(), sim.path(), "t.seq"), "");
    FleetRunProcess run;
    run.Start({"--port", sim.path(), "--folder", dir.path(), "fleet-run", dir.path() + "/t.seq", "--count", "1"});
    // The question names the change before anything is written.
    QElapsedTimer t;
    t.start();
    QString err;
    // Waits up to 30 s for the question on stderr before answering.
    while (!err.contains("Enter writes") && t.elapsed() < 30000) {
      run.process().waitForReadyRead(100);
      err += QString::fromUtf8(run.process().readAllStandardError());
    }
    ASSERT_TRUE(err.contains("Alarm: 10.0 -> 12.0")) << err.toStdString();
    run.process().write(c.answer);
    EXPECT_EQ(run.Finish(), c.exitCode) << run.err().toStdString();
    ASSERT_EQ(run.Lines().size(), 1) << run.out().toStdString();
    EXPECT_EQ(run.Lines()[0].split('\t')[3], c.state);
  }
}

// Refused before any port is opened.
TEST(CtlFleetRun, ArgumentsAreCheckedFirst) {
  kvtest::EnsureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The empty template exists but is still refused, by its name.
  std::ofstream(dir.path().toStdString() + "/empty.seq") << "";
  // The port path does not exist, so only checks made before the port is opened can produce these
  // messages.
  const QString port = dir.path() + "/no-such-port";
  struct Case {
    QStringList args;
    const char* err;
  } cases[] = {
      {{"fleet-run"}, "fleet-run wants one command-sequence file"},
      {{"fleet-run", dir.path() + "/missing.seq"}, "missing.seq"},
      {{"fleet-run", dir.path() + "/empty.seq"}, "empty.seq"},
      {{"fleet-run", dir.path() + "/empty.seq", "--no-verify"}, "--no-verify goes with write only"},
      {{"fleet-run", dir.path() + "/empty.seq", "--count", "0"}, "--count wants a whole number of 1 or more"},
      {{"write", dir.path() + "/empty.seq", "--yes"}, "--yes goes with fleet-run only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const kvtest::CtlRun run = kvtest::RunCtl(kBin, QStringList{"--port", port, "--folder", dir.path()} + c.args);
    // Argument errors exit with 2 and print nothing on stdout.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  }
}

}  // namespace
