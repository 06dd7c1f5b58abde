// kv7300ctl after runs that were killed, and the causes its messages name.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <set>

#include "platform/dead_lock.h"
#include "support/ctl_run.h"
#include "support/qt_app.h"

namespace {

const QString kBin = QStringLiteral(KV_BINARY_DIR);

using kvtest::CtlRun;

// Qt's device locks ("LCK..pts_N") that name one of `pids`.
QStringList DeviceLocksOf(const std::set<qint64>& pids) {
  QStringList found;
  for (const QString& folder : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QStringLiteral("/tmp"),
                                QStringLiteral("/var/tmp")}) {
    for (const QString& name : QDir(folder).entryList({"LCK..*"}, QDir::Files | QDir::Hidden | QDir::System)) {
      const QString path = folder + "/" + name;
      if (pids.count(kv::LockHolderPid(path.toStdString()))) found << path;
    }
  }
  return found;
}

class CtlAfterKills : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    // Whatever the killed runs left outside the test's folder.
    for (const QString& lock : DeviceLocksOf(killed_)) {
      QFile::remove(lock);
      QFile::remove(lock + ".rmlock");
    }
  }
  void start(QProcess& p, const QStringList& args) {
    p.start(kBin + "/kv7300ctl", QStringList{"--folder", dir_.path(), "--simulate"} + args);
    ASSERT_TRUE(p.waitForStarted(5000));
  }
  qint64 kill(QProcess& p) {
    const qint64 pid = p.processId();
    killed_.insert(pid);
    p.kill();
    p.waitForFinished(5000);
    return pid;
  }
  QString lock() const { return dir_.path() + "/kv7300.lock"; }

  QTemporaryDir dir_;
  std::set<qint64> killed_;
};

TEST_F(CtlAfterKills, TwoKillsInARowLeaveTheNextRunFree) {
  // Killed at work, then killed again at several moments of its start.
  for (int delayMs : {0, 5, 20, 60}) {
    QProcess working;
    start(working, {"watch", "--count", "1000"});
    ASSERT_TRUE(working.waitForReadyRead(20000)) << working.readAllStandardError().toStdString();
    kill(working);
    QProcess starting;
    start(starting, {"watch", "--count", "1000"});
    QTest::qWait(delayMs);
    kill(starting);

    QProcess next;
    start(next, {"read"});
    const CtlRun r = kvtest::FinishCtl(next);
    EXPECT_EQ(r.exitCode, 0) << delayMs << " ms: " << r.err.toStdString();
  }
}

TEST_F(CtlAfterKills, ATakeoverKilledHalfwayLeavesNothingThatBlocks) {
  QProcess working;
  start(working, {"watch", "--count", "1000"});
  ASSERT_TRUE(working.waitForReadyRead(20000)) << working.readAllStandardError().toStdString();
  const qint64 dead = kill(working);
  // The second run was killed in its takeover of both locks: right after
  // making the ".rmlock", before writing into it.
  ASSERT_TRUE(QFileInfo::exists(lock()));
  ASSERT_TRUE(QFile(lock() + ".rmlock").open(QIODevice::WriteOnly));
  const QStringList deviceLocks = DeviceLocksOf({dead});
  ASSERT_FALSE(deviceLocks.isEmpty()) << "Qt's lock on the pseudo-terminal was not found";
  for (const QString& device : deviceLocks) ASSERT_TRUE(QFile(device + ".rmlock").open(QIODevice::WriteOnly));

  QProcess next;
  start(next, {"read"});
  const CtlRun r = kvtest::FinishCtl(next);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Never named as the holder: it is dead.
  EXPECT_FALSE(r.err.contains("process " + QString::number(dead))) << r.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(lock() + ".rmlock"));
}

TEST(CtlCauses, AFullFolderSaysNoSpaceLeft) {
  kvtest::EnsureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A tiny file system of its own, filled up: needs user and mount namespaces.
  QProcess p;
  p.start("unshare", {"--user", "--map-root-user", "--mount", "sh", "-c",
                      "mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 77; "
                      "dd if=/dev/zero of=\"$1/fill\" bs=1k count=64 2>/dev/null; exec \"$2\" --folder \"$1\" "
                      "--simulate read",
                      "sh", dir.path(), kBin + "/kv7300ctl"});
  const CtlRun r = kvtest::FinishCtl(p);
  if (r.exitCode == 77 || (r.exitCode == 1 && r.err.contains("unshare"))) GTEST_SKIP() << r.err.toStdString();
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("No space left on device")) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("Permission denied")) << r.err.toStdString();
}

}  // namespace
