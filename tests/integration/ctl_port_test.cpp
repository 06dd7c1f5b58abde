// kv7300ctl when its port goes away mid-command or another instance holds it.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include "base/texts.h"
#include "support/qt_app.h"

namespace {

const QString kBin = QStringLiteral(KV_BINARY_DIR);

class CtlPort : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkpath("a"));
    ASSERT_TRUE(QDir(dir_.path()).mkpath("b"));
    link_ = dir_.path() + "/kv7300";
    // Late replies make a full read last a few seconds.
    sim_.start(kBin + "/kv7300-sim", {"--link", link_, "--late", "10"});
    ASSERT_TRUE(sim_.waitForStarted(5000));
    ASSERT_TRUE(sim_.waitForReadyRead(5000));
    pty_ = QString::fromUtf8(sim_.readLine()).trimmed();
    ASSERT_EQ(QFileInfo(link_).symLinkTarget(), pty_);
  }
  void TearDown() override {
    sim_.terminate();
    if (!sim_.waitForFinished(5000)) sim_.kill();
  }
  void startCtl(QProcess& p, const QString& port, const QString& folder, const QStringList& args) {
    p.start(kBin + "/kv7300ctl", QStringList{"--port", port, "--folder", dir_.path() + "/" + folder} + args);
    ASSERT_TRUE(p.waitForStarted(5000));
  }
  // Waits until the read in `folder` has had some replies.
  bool readUnderWay(const QString& folder) {
    return QTest::qWaitFor(
        [&] {
          QFile log(dir_.path() + "/" + folder + "/SerialLog.log");
          return log.open(QIODevice::ReadOnly) && log.readAll().count("R : ") > 20;
        },
        10000);
  }

  QTemporaryDir dir_;
  QProcess sim_;
  QString link_, pty_;
};

TEST_F(CtlPort, APulledCableEndsTheReadWithinItsTimeOutAndStoresNothing) {
  QProcess ctl;
  startCtl(ctl, link_, "a", {"--timeout", "1", "--retry", "1", "read", "--seq", dir_.path() + "/a/out.seq"});
  ASSERT_TRUE(readUnderWay("a"));
  QElapsedTimer pulled;
  pulled.start();
  sim_.terminate();
  ASSERT_TRUE(ctl.waitForFinished(10000));
  // The time-out and one resend, and the program's start-up and exit.
  EXPECT_LT(pulled.elapsed(), 1000 * (1 + 1) + 1000);
  EXPECT_EQ(ctl.exitCode(), 1);
  const QString err = QString::fromUtf8(ctl.readAllStandardError());
  EXPECT_TRUE(err.contains(link_ + " is gone")) << err.toStdString();
  EXPECT_TRUE(ctl.readAllStandardOutput().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/a/out.seq"));
  // The simulator takes its link away when it ends.
  ASSERT_TRUE(sim_.waitForFinished(5000));
  EXPECT_FALSE(QFileInfo(link_).isSymLink());
}

// The watch runs with a time-out of 1 s and two resends; the monitor either
// goes away (the pty closes) or hangs (stopped, the pty stays).
TEST_F(CtlPort, AWatchEndsWhenItsPortGoesOrTheReadingsStop) {
  struct Case {
    const char* what;
    bool pull;
    qint64 withinMs;  // after the pull or the hang
    QString says;
  };
  const qint64 budgetMs = 1000 * 1 * (2 + 1);
  const Case cases[] = {
      {"pulled", true, budgetMs + 1000, link_ + " is gone"},
      // The next request goes out within the reading tick's second.
      {"hung", false, 1000 + budgetMs + 1000, QString::fromStdString(kv::LoadText(5760, {"4"}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (sim_.state() == QProcess::NotRunning) {
      sim_.start(kBin + "/kv7300-sim", {"--link", link_});
      ASSERT_TRUE(sim_.waitForStarted(5000));
      ASSERT_TRUE(sim_.waitForReadyRead(5000));
    }
    QProcess ctl;
    startCtl(ctl, link_, c.pull ? "a" : "b", {"--timeout", "1", "--retry", "2", "watch", "--count", "30"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctl.peek(4096).count('\n') >= 2; }, 15000));
    QElapsedTimer since;
    since.start();
    if (c.pull)
      sim_.terminate();
    else
      ::kill(static_cast<pid_t>(sim_.processId()), SIGSTOP);
    const bool ended = ctl.waitForFinished(30000);
    const qint64 tookMs = since.elapsed();
    if (!c.pull) ::kill(static_cast<pid_t>(sim_.processId()), SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_LT(tookMs, c.withinMs);
    EXPECT_EQ(ctl.exitCode(), 1);
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
    EXPECT_LT(ctl.readAllStandardOutput().count('\n'), 30);
    sim_.terminate();
    ASSERT_TRUE(sim_.waitForFinished(5000));
  }
}

TEST_F(CtlPort, ASecondInstanceOnThePortRefusesAtOnceAndTheFirstCompletes) {
  QProcess first;
  startCtl(first, link_, "a", {"read"});
  ASSERT_TRUE(readUnderWay("a"));
  // The same device under another name: Qt's lock file goes by the name.
  for (const QString& port : {pty_, link_}) {
    QProcess second;
    QElapsedTimer t;
    t.start();
    startCtl(second, port, "b", {"read"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(second.exitCode(), 1);
    const QString err = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(err.contains("is busy: kv7300ctl (process " + QString::number(first.processId()) + ")"))
        << err.toStdString();
    QFile log(dir_.path() + "/b/SerialLog.log");
    EXPECT_FALSE(log.open(QIODevice::ReadOnly) && log.readAll().contains("W : ")) << "the second one sent";
  }
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  EXPECT_TRUE(first.readAllStandardOutput().contains("ACME GAS WORKS"));
}


TEST_F(CtlPort, ARelativePathIsOpenedAndCheckedFromTheCurrentFolder) {
  // "folder/kv7300" from the folder above: Qt alone would look in /dev/.
  const QFileInfo link(link_);
  const QString relative = link.dir().dirName() + "/" + link.fileName();
  QProcess ctl;
  ctl.setWorkingDirectory(link.dir().absolutePath() + "/..");
  ctl.start(kBin + "/kv7300ctl", {"--port", relative, "--folder", dir_.path() + "/a", "read"});
  ASSERT_TRUE(ctl.waitForFinished(60000));
  EXPECT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();

  // Each cause as the path was given: missing, and not a serial port.
  QFile plain(dir_.path() + "/plain");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const struct {
    QString port, expected;
  } cases[] = {
      {link.dir().dirName() + "/missing", "Port " + link.dir().dirName() + "/missing does not exist"},
      {link.dir().dirName() + "/plain", "Port " + link.dir().dirName() + "/plain is not a serial port: it is a regular file"},
  };
  for (const auto& c : cases) {
    QProcess bad;
    bad.setWorkingDirectory(link.dir().absolutePath() + "/..");
    bad.start(kBin + "/kv7300ctl", {"--port", c.port, "--folder", dir_.path() + "/b", "read"});
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_EQ(bad.exitCode(), 1);
    const QString err = QString::fromUtf8(bad.readAllStandardError());
    EXPECT_TRUE(err.contains(c.expected)) << err.toStdString();
    EXPECT_FALSE(err.contains("busy")) << err.toStdString();
  }
}

}  // namespace
