// kv7300ctl against kv7300-sim over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/ctl_run.h"
#include "support/qt_app.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QThread>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <sstream>

namespace {

// Directory of the built kv7300ctl and kv7300-sim programs, taken from the KV_BINARY_DIR macro;
// every test starts both programs by path under it.
const QString kBin = QStringLiteral(KV_BINARY_DIR);

using kvtest::EnsureApp;

using kvtest::CtlRun;

// Each test gets a fresh temporary folder and its own simulator process. The simulator's first
// output line is the pseudo-terminal path that ctl() passes as --port. Subclasses change the
// simulated monitor's behaviour through extraSimArgs().
class CtlAgainstSim : public ::testing::Test {
 protected:
  // Steps run in order: wait for the simulator to start, wait for its first output, then read that
  // line as the port path. "--power-off-ms 30000" keeps a powered-off monitor silent well past the
  // short dead read in ReadWriteClockZeroAndPowerOff.
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(dir_.isValid());
    // Subclass arguments come after the base ones.
    sim_.start(kBin + "/kv7300-sim", QStringList{"--power-off-ms", "30000"} + extraSimArgs());
    ASSERT_TRUE(sim_.waitForStarted(5000));
    ASSERT_TRUE(sim_.waitForReadyRead(5000));
    port_ = QString::fromUtf8(sim_.readLine()).trimmed();
    // A line not under /dev/ means the simulator printed something other than a port, such as an
    // error; the assertion shows that text.
    ASSERT_TRUE(port_.startsWith("/dev/")) << port_.toStdString();
  }
  // Terminate first so the simulator can end normally; kill it only if it is still running after
  // five seconds.
  void TearDown() override {
    sim_.terminate();
    if (!sim_.waitForFinished(5000)) sim_.kill();
  }

  // Prepends this test's port and folder, so every run talks to this simulator and leaves
  // SerialLog.log, sequence files and CSV records in the temporary folder.
  CtlRun ctl(QStringList args) { return run(QStringList{"--port", port_, "--folder", dir_.path()} + args); }
  // Passes the arguments unchanged, for runs that need no monitor or that use another port or
  // folder.
  static CtlRun run(const QStringList& args) { return kvtest::RunCtl(kBin, args); }
  QString file(const QString& name) const { return dir_.path() + "/" + name; }
  virtual QStringList extraSimArgs() const { return {}; }

  QTemporaryDir dir_;
  QProcess sim_;
  QString port_;
};

// Reads the whole file as bytes. For a missing file the stream fails and the result is empty,
// which the waits and find() checks below depend on.
std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A read saves a command-sequence file and logs the request it sent. That file, edited and written
// back, changes what a later JSON read reports. Clock, zero and power-off then each succeed.
TEST_F(CtlAgainstSim, ReadWriteClockZeroAndPowerOff) {
  CtlRun read = ctl({"read", "--seq", file("a.seq")});
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_TRUE(read.out.contains("ACME GAS WORKS")) << read.out.toStdString();
  std::string seq = ReadAll(file("a.seq"));
  // The saved file holds the alarm pattern as an "AP,W,1," line; value 1 is what JSON reports as
  // AlarmMode 1.
  ASSERT_NE(seq.find("AP,W,1,"), std::string::npos) << seq;
  EXPECT_NE(ReadAll(file("SerialLog.log")).find("R : [STX]0001VP,R,"), std::string::npos);

  // Change the alarm pattern in the file and write it back.
  seq.replace(seq.find("AP,W,1,"), 7, "AP,W,0,");
  // The temporary stream closes at the end of the statement, so the file is complete before
  // kv7300ctl reads it.
  std::ofstream(file("b.seq").toStdString(), std::ios::binary) << seq;
  CtlRun write = ctl({"write", file("b.seq")});
  ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();

  CtlRun again = ctl({"read", "--json"});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.out.contains("\"AlarmMode\": 0,")) << again.out.toStdString();

  // The clock command echoes the time it set, in the same form it was given.
  CtlRun clock = ctl({"clock", "--set", "2026-01-02 03:04:05"});
  EXPECT_EQ(clock.exitCode, 0) << clock.err.toStdString();
  EXPECT_EQ(clock.out, "2026-01-02 03:04:05\n");

  CtlRun zero = ctl({"zero"});
  EXPECT_EQ(zero.exitCode, 0) << zero.err.toStdString();

  CtlRun off = ctl({"power-off"});
  EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
  // Switched off, the monitor does not answer for a while.
  CtlRun dead = ctl({"--timeout", "1", "--retry", "1", "read"});
  EXPECT_EQ(dead.exitCode, 1);
  EXPECT_TRUE(dead.err.contains("No Response")) << dead.err.toStdString();
}

// A value written as "-----" is left unsent, so the monitor keeps what it holds. A setting missing
// from the file is refused unless it is one that is never written.
TEST_F(CtlAgainstSim, ValuesAFileLeavesUnsentAreNotWritten) {
  ASSERT_EQ(ctl({"read", "--seq", file("a.seq")}).exitCode, 0);
  std::string seq = ReadAll(file("a.seq"));
  const auto a1 = seq.find("A1,W,");
  ASSERT_NE(a1, std::string::npos);
  // a1 + 5 skips "A1,W," and finds the comma that ends the value. The replaced span runs from the
  // key to just before that comma, so only the value becomes "-----".
  seq.replace(a1, seq.find(',', a1 + 5) - a1, "A1,W,-----");
  std::ofstream(file("b.seq").toStdString(), std::ios::binary) << seq;
  // The empty string adds no argument because its first character is '\0'. The same file is
  // therefore written once with --id and once without.
  for (const char* mode : {"--id", ""}) {
    QStringList args{"write", file("b.seq")};
    if (*mode) args << mode;
    CtlRun write = ctl(args);
    ASSERT_EQ(write.exitCode, 0) << mode << write.err.toStdString();
    CtlRun read = ctl({"read", "--json"});
    ASSERT_EQ(read.exitCode, 0);
    // The warning point stays as it was instead of being switched off.
    EXPECT_TRUE(read.out.contains("\"Warning\": 5,")) << mode << read.out.toStdString();
  }

  // Left out, the alarm point would go out at its reset value: refused.
  const auto a2 = seq.find("A2,W,");
  // Removes the whole A2 line with its newline: the length is the newline's position minus the
  // start, plus one.
  seq.erase(a2, seq.find('\n', a2) - a2 + 1);
  std::ofstream(file("c.seq").toStdString(), std::ios::binary) << seq;
  CtlRun partial = ctl({"write", file("c.seq")});
  EXPECT_EQ(partial.exitCode, 2);
  EXPECT_TRUE(partial.err.contains("does not set A2;")) << partial.err.toStdString();

  // Flow level and pressure offset are never written, so they may be left out.
  seq = ReadAll(file("a.seq"));
  for (const char* drop : {"CP,W,", "HF,W,"}) {
    const auto at = seq.find(drop);
    ASSERT_NE(at, std::string::npos);
    seq.erase(at, seq.find('\n', at) - at + 1);
  }
  std::ofstream(file("d.seq").toStdString(), std::ios::binary) << seq;
  CtlRun noFlow = ctl({"write", file("d.seq")});
  EXPECT_EQ(noFlow.exitCode, 0) << noFlow.err.toStdString();
}

// Unknown commands and options, missing or out-of-range values, and unreadable files all exit with
// 2; --help-all exits with 0.
TEST_F(CtlAgainstSim, UsageAndFileErrorsExitWithTwo) {
  EXPECT_EQ(ctl({"bogus"}).exitCode, 2);
  EXPECT_EQ(ctl({"--bogus", "read"}).exitCode, 2);
  EXPECT_EQ(ctl({"--help-all"}).exitCode, 0);
  EXPECT_EQ(ctl({"write"}).exitCode, 2);
  EXPECT_EQ(ctl({"clock", "--set", "1999-06-01 12:00:00"}).exitCode, 2);  // the monitor keeps two year digits
  // 3001 is one above the 3000 that the --retry message accepts; -1 is below 0, and x is not a
  // number.
  for (const char* bad : {"-1", "3001", "x"}) EXPECT_EQ(ctl({"--retry", bad, "read"}).exitCode, 2) << bad;
  for (const char* bad : {"0", "-5", "86401"}) EXPECT_EQ(ctl({"--cal-limit", bad, "zero"}).exitCode, 2) << bad;
  CtlRun missing = ctl({"write", file("missing.seq")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_FALSE(missing.err.isEmpty());
}

}  // namespace

namespace {

// Drops trailing CR and LF, then returns the text after the last newline. With no newline, rfind
// returns npos, npos + 1 wraps to 0, and the whole string comes back.
std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t.substr(t.rfind('\n') + 1);
}

// --dry-run lists each change by caption and value name but sends no write request and records
// nothing. The real write then appends a "Write," row to KV7300_Setting.csv. That row combines the
// monitor's identity with the file's settings.
TEST_F(CtlAgainstSim, WriteLogsTheMonitorItWroteAndDryRunChangesNothing) {
  ASSERT_EQ(ctl({"read", "--seq", file("a.seq")}).exitCode, 0);
  std::string seq = ReadAll(file("a.seq"));
  seq.replace(seq.find("AP,W,1,"), 7, "AP,W,0,");
  std::ofstream(file("b.seq").toStdString(), std::ios::binary) << seq;

  CtlRun dry = ctl({"write", file("b.seq"), "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
  // The setting by its caption and the pattern by its name; no protocol key.
  EXPECT_TRUE(dry.out.contains("  Alarm pattern: Latch -> Reset\n")) << dry.out.toStdString();
  EXPECT_FALSE(dry.out.contains("AP ")) << dry.out.toStdString();
  EXPECT_FALSE(dry.out.contains("Warning")) << dry.out.toStdString();
  const std::string dryLog = ReadAll(file("SerialLog.log"));
  // The dry run's log holds no ",W," request at all, so it only read from the monitor.
  EXPECT_EQ(dryLog.find(",W,"), std::string::npos) << dryLog;
  // No settings record is made until something is really written.
  EXPECT_FALSE(QFile::exists(file("KV7300_Setting.csv")));
  CtlRun unchanged = ctl({"read", "--json"});
  EXPECT_TRUE(unchanged.out.contains("\"AlarmMode\": 1,")) << unchanged.out.toStdString();

  CtlRun write = ctl({"write", file("b.seq")});
  ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
  const std::string row = LastLine(ReadAll(file("KV7300_Setting.csv")));
  // rfind searching back from position 0 can only match at 0, so this is a starts-with test.
  EXPECT_EQ(row.rfind("Write,", 0), 0u) << row;
  // The monitor's identity and history, the file's settings.
  for (const char* part : {",KV7300-00012345", ",STD-01,01234,A5C3,STATION 001,ACME GAS WORKS,Reset,"})
    EXPECT_NE(row.find(part), std::string::npos) << part << "\n" << row;
  // The row must contain neither of these texts in any field.
  EXPECT_EQ(row.find("1899/"), std::string::npos) << row;
  EXPECT_EQ(row.find("*****"), std::string::npos) << row;
  CtlRun written = ctl({"read", "--json"});
  EXPECT_TRUE(written.out.contains("\"AlarmMode\": 0,")) << written.out.toStdString();
}

// Each refused run exits with 2 and leaves SerialLog.log byte for byte as the first read left it,
// with no SerialLog1.log. Arguments are therefore checked before any log is opened or moved.
TEST_F(CtlAgainstSim, RefusedArgumentsLeaveTheLastSerialLogInPlace) {
  ASSERT_EQ(ctl({"read"}).exitCode, 0);
  const std::string before = ReadAll(file("SerialLog.log"));
  ASSERT_FALSE(before.empty());
  for (const QStringList& args : {QStringList{"write", "/nonexistent.seq"}, QStringList{"span", "--conc", "0"},
                                  QStringList{"clock", "--set", "tomorrow"}, QStringList{"watch", "--count", "0"}}) {
    CtlRun r = ctl(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_EQ(ReadAll(file("SerialLog.log")), before) << args.join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(file("SerialLog1.log"))) << args.join(' ').toStdString();
  }
}

// 0 and -1 are not above zero, 1e30 and 100.5 are above full scale, and 0.04 and 25.55 have two
// decimals. Each is refused before any S2,W request goes out. 100 is accepted and reported with
// one decimal.
TEST_F(CtlAgainstSim, SpanConcentrationIsCheckedBeforeTheSpanGoesOut) {
  // The virtual monitor's gas: 100.0 ppm full scale, one decimal.
  for (const char* conc : {"1e30", "0", "-1", "0.04", "100.5", "25.55"}) {
    CtlRun r = ctl({"span", "--conc", conc});
    EXPECT_EQ(r.exitCode, 2) << conc << " " << r.out.toStdString();
    EXPECT_EQ(ReadAll(file("SerialLog.log")).find("S2,W"), std::string::npos) << conc;
  }
  CtlRun ok = ctl({"span", "--conc", "100"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
  EXPECT_TRUE(ok.out.contains("span ok (1,100.0)")) << ok.out.toStdString();
}

// The record gets a header and then one CRLF-ended row per zero or span that ran. The refused span
// adds no row, so the file ends with three lines.
TEST_F(CtlAgainstSim, ZeroAndSpanEachAppendALineToTheCalibrationRecord) {
  ASSERT_EQ(ctl({"zero"}).exitCode, 0);
  ASSERT_EQ(ctl({"span", "--conc", "0"}).exitCode, 2);  // refused: nothing ran
  CtlRun span = ctl({"span", "--conc", "50"});
  ASSERT_EQ(span.exitCode, 0) << span.err.toStdString();
  const std::string record = ReadAll(file("KV7300_Calibration.csv"));
  std::vector<std::string> lines;
  // Each pass takes the text up to the next CRLF and moves past it by two. A last line without
  // CRLF would not be counted.
  for (std::size_t at = 0, end; (end = record.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(record.substr(at, end - at));
  ASSERT_EQ(lines.size(), 3u) << record;
  EXPECT_EQ(lines[0], "Date,Calibration,Serial No.,Gas,Concentration,Reading Before,Reading After,Result");
  EXPECT_NE(lines[1].find(",Zero,KV7300-00012345,H2S,0.0,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(",0.0,OK"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(",Span,KV7300-00012345,H2S,50.0,"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(",OK"), std::string::npos) << lines[2];
}

TEST_F(CtlAgainstSim, ACalibrationRecordThatCannotBeWrittenFailsTheCommand) {
  // A directory at the record's path makes the record impossible to open for writing.
  ASSERT_TRUE(QDir().mkpath(file("KV7300_Calibration.csv")));
  // The zero itself succeeds and says so, but the failed record makes the exit code 2.
  CtlRun zero = ctl({"zero"});
  EXPECT_EQ(zero.exitCode, 2);
  EXPECT_TRUE(zero.out.contains("zero ok")) << zero.out.toStdString();
  EXPECT_TRUE(zero.err.contains("calibration record:")) << zero.err.toStdString();
}

// The first program holds the folder while it runs watch. A second program on that folder is
// refused with exit 2 and a message naming the folder, and it leaves the first program's log
// alone.
TEST_F(CtlAgainstSim, ASecondProgramOnTheSameFolderIsRefused) {
  QProcess first;
  first.start(kBin + "/kv7300ctl", {"--port", port_, "--folder", dir_.path(), "watch"});
  // Waits up to twenty seconds for watch's first output, so the folder is surely held before the
  // second run starts.
  ASSERT_TRUE(first.waitForReadyRead(20000)) << first.readAllStandardError().toStdString();
  const std::string log = ReadAll(file("SerialLog.log"));
  CtlRun second = ctl({"read"});
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_TRUE(second.err.contains(dir_.path()) && second.err.contains("in use")) << second.err.toStdString();
  // The first program's log is neither moved nor cut.
  EXPECT_FALSE(QFile::exists(file("SerialLog1.log")));
  // The log may only have grown since the second run started.
  EXPECT_GE(ReadAll(file("SerialLog.log")).size(), log.size());
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(5000));
  // Free again once the first has ended.
  EXPECT_EQ(ctl({"read"}).exitCode, 0);
}

// A port path that does not exist and a port held open by another user both exit with 1, each with
// its own message.
TEST_F(CtlAgainstSim, PortProblemsSayWhatToDo) {
  CtlRun missing = run({"--port", "/dev/kv7300-no-such-port", "--folder", dir_.path(), "read"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains("/dev/kv7300-no-such-port does not exist")) << missing.err.toStdString();

  // This process holds the simulator's port open for the rest of the test, so kv7300ctl finds it
  // busy.
  QSerialPort holder;
  holder.setPortName(port_);
  ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
  CtlRun busy = ctl({"read"});
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_TRUE(busy.err.contains("busy")) << busy.err.toStdString();
}

}  // namespace

namespace {

// A monitor whose zero calibration never finishes.
class CtlAgainstBusySim : public CtlAgainstSim {
 protected:
  // A million busy answers keeps the zero unfinished far past any limit the tests set.
  QStringList extraSimArgs() const override { return {"--busy-polls", "1000000"}; }
};

// With --cal-limit 2 the zero gives up by itself, exits with 1 and still appends a record row with
// "-----" readings and "No answer".
TEST_F(CtlAgainstBusySim, ZeroEndsByItselfAtTheCalibrationLimit) {
  CtlRun r = ctl({"--cal-limit", "2", "zero"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("Calibration Fail")) << r.err.toStdString();
  const std::string record = ReadAll(file("KV7300_Calibration.csv"));
  EXPECT_NE(record.find(",Zero,KV7300-00012345,H2S,0.0,-----,-----,No answer\r\n"), std::string::npos) << record;
}

// SIGINT and SIGTERM each end a running zero as a normal exit with code 1 and a "cancelled"
// message. The serial log ends on a complete line.
TEST_F(CtlAgainstBusySim, SignalsCancelAZeroCalibrationAndLeaveTheLogWhole) {
  for (int sig : {SIGINT, SIGTERM}) {
    QFile::remove(file("SerialLog.log"));  // so the wait below sees this run's log
    QProcess p;
    p.start(kBin + "/kv7300ctl", {"--port", port_, "--folder", dir_.path(), "zero"});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Wait until the monitor is being polled for the result.
    for (int i = 0; i < 400 && ReadAll(file("SerialLog.log")).find("SZ,C,") == std::string::npos; ++i)
      QThread::msleep(50);
    ASSERT_NE(ReadAll(file("SerialLog.log")).find("SZ,C,"), std::string::npos);
    ::kill(static_cast<pid_t>(p.processId()), sig);
    ASSERT_TRUE(p.waitForFinished(5000)) << sig;
    // A normal exit shows that the signal was handled by kv7300ctl and did not kill it.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << sig;
    EXPECT_EQ(p.exitCode(), 1) << sig;
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("cancelled")) << sig;
    const std::string log = ReadAll(file("SerialLog.log"));
    ASSERT_FALSE(log.empty());
    // A final '\n' means the last log line was finished, not cut off.
    EXPECT_EQ(log.back(), '\n') << sig;
  }
}

// A monitor that answers slowly, so a signal lands in the middle of a write.
class CtlAgainstSlowSim : public CtlAgainstSim {
 protected:
  // The simulator answers writes late, so there is time to signal in the middle of a write.
  QStringList extraSimArgs() const override { return {"--late-writes", "150"}; }
};

// Once the write has begun, one signal lets it reach its store; a second
// stops it at once and says what the monitor holds unstored.
TEST_F(CtlAgainstSlowSim, ASignalDuringAWriteLetsItStoreASecondStopsItAndSaysWhatWasWritten) {
  // a.seq is written back unchanged. Each run waits until the log shows the "BS,W" request, then
  // sends one or two SIGINTs. The log shows whether the "DW,W" store went out.
  ASSERT_EQ(ctl({"read", "--seq", file("a.seq")}).exitCode, 0);
  for (int interrupts : {1, 2}) {
    QFile::remove(file("SerialLog.log"));
    QProcess p;
    p.start(kBin + "/kv7300ctl", {"--port", port_, "--folder", dir_.path(), "write", file("a.seq")});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Polls for up to 400 × 20 ms = 8 s.
    for (int i = 0; i < 400 && ReadAll(file("SerialLog.log")).find("R : [STX]0001BS,W,") == std::string::npos; ++i)
      QThread::msleep(20);
    ASSERT_NE(ReadAll(file("SerialLog.log")).find("R : [STX]0001BS,W,"), std::string::npos);
    for (int i = 0; i < interrupts; ++i) {
      ::kill(static_cast<pid_t>(p.processId()), SIGINT);
      // The gap lets the first signal be handled before the second arrives.
      QThread::msleep(100);
    }
    ASSERT_TRUE(p.waitForFinished(20000)) << interrupts;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << interrupts;
    const std::string err = p.readAllStandardError().toStdString();
    const std::string log = ReadAll(file("SerialLog.log"));
    const bool stored = log.find("W : [STX]0001DW,W,") != std::string::npos;
    // One interrupt: the write finishes and stores, exit 0. Two: it stops at once with exit 1,
    // lists what the monitor acknowledged, and nothing is stored.
    if (interrupts == 1) {
      EXPECT_EQ(p.exitCode(), 0) << err;
      EXPECT_NE(err.find("runs on to its store"), std::string::npos) << err;
      EXPECT_TRUE(stored);
    } else {
      EXPECT_EQ(p.exitCode(), 1) << err;
      EXPECT_NE(err.find("acknowledged Spec No, "), std::string::npos) << err;
      EXPECT_FALSE(stored);
    }
  }
}

// watch ends on SIGINT with exit 0 and releases the folder lock, so a following read succeeds.
TEST_F(CtlAgainstSim, WatchEndsWithZeroOnSigint) {
  QProcess p;
  p.start(kBin + "/kv7300ctl", {"--port", port_, "--folder", dir_.path(), "watch"});
  ASSERT_TRUE(p.waitForReadyRead(20000));
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // The folder is free again.
  EXPECT_EQ(ctl({"read"}).exitCode, 0);
}

// --retry 0 still makes one attempt, so the read succeeds.
TEST_F(CtlAgainstSim, RetryZeroIsOneTry) {
  CtlRun r = ctl({"--retry", "0", "read"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

}  // namespace

namespace {

// A 300-character suffix gives the update log a name longer than the usual 255-byte limit for a
// file name, so it cannot be opened. write and read --log both exit with 2 before anything reaches
// the monitor or the serial log.
TEST_F(CtlAgainstSim, AnUpdateLogThatCannotBeOpenedStopsTheCommandBeforeAnythingIsSent) {
  ASSERT_EQ(ctl({"read", "--seq", file("a.seq")}).exitCode, 0);
  const std::string before = ReadAll(file("SerialLog.log"));
  const QString longSuffix(300, QChar('x'));
  for (const QStringList& args : {QStringList{"write", file("a.seq")}, QStringList{"read", "--log"}}) {
    CtlRun r = ctl(QStringList{"--suffix", longSuffix} + args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_EQ(ReadAll(file("SerialLog.log")), before) << args.join(' ').toStdString();
  }
}

// A directory at the configuration file's path makes it unreadable. The run exits with 2 naming
// the file and leaves the serial log unmoved.
TEST_F(CtlAgainstSim, AConfigurationThatCannotBeReadIsAnErrorAndMovesNoLog) {
  ASSERT_EQ(ctl({"read"}).exitCode, 0);
  const std::string before = ReadAll(file("SerialLog.log"));
  // A folder where the file should be cannot be read, even by root.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("KV7300UserConfig.ini"));
  CtlRun r = ctl({"read"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains("KV7300UserConfig.ini")) << r.err.toStdString();
  EXPECT_EQ(ReadAll(file("SerialLog.log")), before);
  EXPECT_FALSE(QFile::exists(file("SerialLog1.log")));
}

// Stopped before its "Serial Log File" line, the configuration does not say
// whether earlier logs are kept: none is moved or removed.
TEST_F(CtlAgainstSim, AConfigurationReadPartWayMovesNoLog) {
  ASSERT_EQ(ctl({"read"}).exitCode, 0);
  const std::string before = ReadAll(file("SerialLog.log"));
  ASSERT_FALSE(before.empty());
  // Tab-separated, CRLF-ended lines. The second line's Retry 3001 is above the accepted 3000, so
  // reading stops there, before the "Serial Log File" line.
  std::ofstream(file("KV7300UserConfig.ini").toStdString(), std::ios::binary)
      << "Timeout\t7\r\nRetry\t3001\r\nSerial Log File\tON\r\n";
  CtlRun r = ctl({"read"});
  // A part-read configuration only warns; the read still runs and exits with 0.
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("stopped at line 2")) << r.err.toStdString();
  const std::string after = ReadAll(file("SerialLog.log"));
  // The earlier log is kept as it was and the new run's lines are appended after it.
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_GT(after.size(), before.size());
  EXPECT_FALSE(QFile::exists(file("SerialLog1.log")));
}

}  // namespace

namespace {

// A folder the user cannot write in is refused with exit 2 and exactly one line on stderr.
TEST_F(CtlAgainstSim, AReadOnlyFolderGivesOneLine) {
  QTemporaryDir ro;
  ASSERT_TRUE(ro.isValid());
  // Owner may read and enter the folder but not create files in it.
  ASSERT_TRUE(QFile::setPermissions(ro.path(), QFile::ReadOwner | QFile::ExeOwner));
  // If a file can still be created there, as it can for root, the permissions are restored and the
  // test is skipped.
  if (QFile probe(ro.path() + "/probe"); probe.open(QIODevice::WriteOnly)) {
    probe.remove();
    QFile::setPermissions(ro.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GTEST_SKIP() << "this user writes in read-only folders";
  }
  CtlRun r = run({"--port", port_, "--folder", ro.path(), "read"});
  // Write permission is restored right after the run so the temporary directory can be removed.
  QFile::setPermissions(ro.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Cannot write in the folder")) << r.err.toStdString();
}

}  // namespace

namespace {

// These runs pass no port or folder: --version prints the program name and three dotted numbers,
// and each command's help starts with a usage line naming that command.
TEST_F(CtlAgainstSim, VersionAndEachCommandsHelpNeedNoMonitor) {
  CtlRun version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(QRegularExpression("^kv7300ctl \\d+\\.\\d+\\.\\d+\\n$").match(version.out).hasMatch())
      << version.out.toStdString();

  struct Case {
    QStringList args;
    const char* says;
  } cases[] = {
      {{"read", "--help"}, "--json"},
      {{"write", "--help"}, "--dry-run"},
      {{"clock", "--help"}, "2000 to 2099"},
      {{"--help", "span"}, "--conc X"},
      {{"watch", "-h"}, "--count N"},
  };
  for (const Case& c : cases) {
    CtlRun r = run(c.args);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(r.exitCode, 0) << what;
    // The filter keeps arguments starting with a lowercase letter, so {"--help", "span"} gives
    // "span" and {"watch", "-h"} gives "watch".
    EXPECT_TRUE(r.out.startsWith("Usage: kv7300ctl [OPTIONS] " + c.args.filter(QRegularExpression("^[a-z]")).first()))
        << what << "\n" << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(c.says)) << what << "\n" << r.out.toStdString();
    // One command's help, not the whole list.
    EXPECT_FALSE(r.out.contains("power-off")) << what << "\n" << r.out.toStdString();
  }
  // The full help lists every command, each on a line indented by two spaces.
  CtlRun all = run({"--help"});
  EXPECT_EQ(all.exitCode, 0);
  for (const char* command : {"ports", "config", "read", "write", "clock", "power-off", "zero", "span", "watch"})
    EXPECT_TRUE(all.out.contains(QString("\n  ") + command)) << command;
}

// Every bad argument gives exit 2, exactly one stderr line and nothing on stdout. The hint names
// the command's own help when a command was given. An impossible calendar date is refused with the
// same message as a wrong format.
TEST_F(CtlAgainstSim, EveryWrongArgumentGetsOneLineInOneStyle) {
  struct Case {
    QStringList args;
    const char* line;
  } cases[] = {
      {{"bogus"}, "kv7300ctl: unknown command bogus; see kv7300ctl --help\n"},
      {{}, "kv7300ctl: no command given; see kv7300ctl --help\n"},
      {{"--bogus", "read"}, "kv7300ctl: unknown option 'bogus'; see kv7300ctl read --help\n"},
      {{"write"}, "kv7300ctl: write wants one command-sequence file; see kv7300ctl write --help\n"},
      {{"read", "extra"}, "kv7300ctl: unexpected argument extra; see kv7300ctl read --help\n"},
      {{"read", "--dry-run"}, "kv7300ctl: --dry-run goes with write only; see kv7300ctl read --help\n"},
      {{"--retry", "x", "read"}, "kv7300ctl: --retry wants a whole number from 0 to 3000; see kv7300ctl --help\n"},
      {{"clock", "--set", "2026/01/02 03:04:05"},
       "kv7300ctl: --set wants \"YYYY-MM-DD hh:mm:ss\"; see kv7300ctl clock --help\n"},
      {{"clock", "--set", "2026-02-30 03:04:05"},
       "kv7300ctl: --set wants \"YYYY-MM-DD hh:mm:ss\"; see kv7300ctl clock --help\n"},
      {{"span", "--conc", "0"}, "kv7300ctl: --conc wants a concentration above 0; see kv7300ctl span --help\n"},
  };
  for (const Case& c : cases) {
    CtlRun r = ctl(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
    EXPECT_EQ(r.err.toStdString(), c.line);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  }
}

// The missing file is reported by name, and no serial log is created in the fresh folder, so the
// file is checked before logging starts.
TEST_F(CtlAgainstSim, AMissingFileIsNamedAsMissing) {
  CtlRun r = ctl({"write", file("missing.seq")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.toStdString(), "kv7300ctl: no such file: " + file("missing.seq").toStdString() + "\n");
  EXPECT_FALSE(QFile::exists(file("SerialLog.log")));
}

// The time given to clock --set is printed back in the same form. read's clock and
// last-calibration lines use that form, a printed time is accepted as input, and the JSON SysDate
// matches it.
TEST_F(CtlAgainstSim, DatesAreTakenAndPrintedInTheSameForm) {
  CtlRun clock = ctl({"clock", "--set", "2031-12-24 18:30:05"});
  ASSERT_EQ(clock.exitCode, 0) << clock.err.toStdString();
  EXPECT_EQ(clock.out, "2031-12-24 18:30:05\n");
  const QRegularExpression dateForm("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
  CtlRun read = ctl({"read"});
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  for (const QString& line : read.out.split('\n')) {
    if (!line.startsWith("Monitor clock") && !line.startsWith("Last calibration")) continue;
    EXPECT_TRUE(dateForm.match(line).hasMatch()) << line.toStdString();
  }
  // What it printed it takes back.
  const QString printed = dateForm.match(clock.out).captured(0);
  EXPECT_EQ(ctl({"clock", "--set", printed}).exitCode, 0);
  CtlRun json = ctl({"read", "--json"});
  ASSERT_EQ(json.exitCode, 0);
  const QString sysDate = QRegularExpression("\"SysDate\": \"([^\"]*)\"").match(json.out).captured(1);
  EXPECT_TRUE(dateForm.match(sysDate).hasMatch()) << sysDate.toStdString();
}

}  // namespace
