// kv7300ctl against kv7300-sim over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/qt_app.h"
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

namespace {

const QString kBin = QStringLiteral(KV_BINARY_DIR);

using kvtest::EnsureApp;

struct CtlRun {
  int exitCode = -1;
  QString out, err;
};

class CtlAgainstSim : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(dir_.isValid());
    sim_.start(kBin + "/kv7300-sim", {"--power-off-ms", "30000"});
    ASSERT_TRUE(sim_.waitForStarted(5000));
    ASSERT_TRUE(sim_.waitForReadyRead(5000));
    port_ = QString::fromUtf8(sim_.readLine()).trimmed();
    ASSERT_TRUE(port_.startsWith("/dev/")) << port_.toStdString();
  }
  void TearDown() override {
    sim_.terminate();
    if (!sim_.waitForFinished(5000)) sim_.kill();
  }

  CtlRun ctl(QStringList args) {
    QProcess p;
    args = QStringList{"--port", port_, "--folder", dir_.path()} + args;
    p.start(kBin + "/kv7300ctl", args);
    CtlRun r;
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  QString file(const QString& name) const { return dir_.path() + "/" + name; }

  QTemporaryDir dir_;
  QProcess sim_;
  QString port_;
};

std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(CtlAgainstSim, ReadWriteClockZeroAndPowerOff) {
  CtlRun read = ctl({"read", "--seq", file("a.seq")});
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_TRUE(read.out.contains("ACME GAS WORKS")) << read.out.toStdString();
  std::string seq = ReadAll(file("a.seq"));
  ASSERT_NE(seq.find("AP,W,1,"), std::string::npos) << seq;
  EXPECT_NE(ReadAll(file("SerialLog.log")).find("R : [STX]0001VP,R,"), std::string::npos);

  // Change the alarm pattern in the file and write it back.
  seq.replace(seq.find("AP,W,1,"), 7, "AP,W,0,");
  std::ofstream(file("b.seq").toStdString(), std::ios::binary) << seq;
  CtlRun write = ctl({"write", file("b.seq")});
  ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();

  CtlRun again = ctl({"read", "--json"});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.out.contains("\"AlarmMode\": 0,")) << again.out.toStdString();

  CtlRun clock = ctl({"clock", "--set", "2026-01-02 03:04:05"});
  EXPECT_EQ(clock.exitCode, 0) << clock.err.toStdString();
  EXPECT_TRUE(clock.out.contains("2026/01/02 03:04:05"));

  CtlRun zero = ctl({"zero"});
  EXPECT_EQ(zero.exitCode, 0) << zero.err.toStdString();

  CtlRun off = ctl({"power-off"});
  EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
  // Switched off, the monitor does not answer for a while.
  CtlRun dead = ctl({"--timeout", "1", "--retry", "1", "read"});
  EXPECT_EQ(dead.exitCode, 1);
  EXPECT_TRUE(dead.err.contains("No Response")) << dead.err.toStdString();
}

TEST_F(CtlAgainstSim, ValuesAFileLeavesUnsentAreNotWritten) {
  ASSERT_EQ(ctl({"read", "--seq", file("a.seq")}).exitCode, 0);
  std::string seq = ReadAll(file("a.seq"));
  const auto a1 = seq.find("A1,W,");
  ASSERT_NE(a1, std::string::npos);
  seq.replace(a1, seq.find(',', a1 + 5) - a1, "A1,W,-----");
  std::ofstream(file("b.seq").toStdString(), std::ios::binary) << seq;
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

TEST_F(CtlAgainstSim, UsageAndFileErrorsExitWithTwo) {
  EXPECT_EQ(ctl({"bogus"}).exitCode, 2);
  EXPECT_EQ(ctl({"--bogus", "read"}).exitCode, 2);
  EXPECT_EQ(ctl({"--help-all"}).exitCode, 0);
  EXPECT_EQ(ctl({"write"}).exitCode, 2);
  EXPECT_EQ(ctl({"clock", "--set", "1999-06-01 12:00:00"}).exitCode, 2);  // the monitor keeps two year digits
  CtlRun missing = ctl({"write", file("missing.seq")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_FALSE(missing.err.isEmpty());
}

}  // namespace
