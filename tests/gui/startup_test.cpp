// The start before the main window: one program per user, the application
// folder, the password.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "base/texts.h"
#include "gui_rig.h"
#include "platform/app_folder.h"
#include "platform/single_instance.h"
#include "windows/frm_password.h"
#include "windows/startup.h"

using kv::MessageBox;

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { kvtest::ResetBoxes(); }

  // Both instances use the same lock file inside a temporary folder, which is removed with the
  // QTemporaryDir; the first holds the lock, so the second is refused.
  void aSecondInstanceIsRefusedWithItsBox() {
    QTemporaryDir dir;
    const QString lock = dir.filePath("instance.lock");
    kv::SingleInstance first(lock);
    QVERIFY(first.TryLock());
    kv::SingleInstance second(lock);
    QVERIFY(!second.TryLock());

    kv::ProgramValues values;
    // Started with the refused instance, RunStartup returns false and raises a single Critical box
    // with text 99 and the program title, and the password is never accepted.
    QVERIFY(!kv::RunStartup(values, second, {0, false}));
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().front().kind, MessageBox::Kind::Critical);
    QCOMPARE(MessageBox::shown().front().text, QString::fromStdString(kv::LoadText(99)));
    QCOMPARE(MessageBox::shown().front().title, QString::fromStdString(kv::ProgramTitle()));
    QVERIFY(!values.PasswordOk);
  }

  // The lock file is written by hand in three lines: a process id, "kv7300" and this machine's
  // host name; TryLock still succeeds over it.
  void aLockLeftByADeadProgramIsTakenOver() {
    QTemporaryDir dir;
    const QString lock = dir.filePath("instance.lock");
    {
      // A process id that no running program has.
      std::ofstream out(lock.toStdString());
      out << "2147483646\nkv7300\n" << QSysInfo::machineHostName().toStdString() << "\n";
    }
    kv::SingleInstance instance(lock);
    QVERIFY(instance.TryLock());
  }

  void theLockLivesInTheRuntimeFolder() {
    // Only the file name at the end of the path and the existence of its folder are checked, not
    // which runtime folder it is.
    const QString path = kv::DefaultInstanceLockPath();
    QVERIFY(path.endsWith("/kv7300.instance.lock"));
    QVERIFY(QFileInfo(path).absoluteDir().exists());
  }

  // The values begin with an old password marked as accepted, so the checks below pass only if
  // RunStartup asks again and replaces both.
  void theStartAsksForTheEntrysPassword() {
    QTemporaryDir dir;
    kv::SingleInstance instance(dir.filePath("instance.lock"));
    kv::ProgramValues values;
    values.ProgramPassword = "from an earlier run";
    values.PasswordOk = true;
    // The dialog is answered as a user would, once it shows.
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<kv::frmPassword*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      // The user types 7351 and presses Return; afterwards ProgramPassword must equal
      // BuiltInPassword.
      QTest::keyClicks(dialog->findChild<QLineEdit*>("txtPass"), "7351");
      QTest::keyClick(dialog->findChild<QLineEdit*>("txtPass"), Qt::Key_Return);
    });
    QVERIFY(kv::RunStartup(values, instance, {0, false}));
    QVERIFY(values.PasswordOk);
    QCOMPARE(values.ProgramPassword, values.BuiltInPassword);
    // After a successful start the instance still holds its lock.
    QVERIFY(instance.held());
  }

  void theApplicationFolderIsMadeOnFirstUse() {
    QTemporaryDir dir;
    std::string error;
    const std::string asked = dir.filePath("a/b/kv").toStdString();
    // None of a, b or kv exists; ResolveAppFolder creates every level and returns the path
    // unchanged with an empty error, and a second call on the existing folder gives the same
    // result.
    QCOMPARE(kv::ResolveAppFolder(asked, error).string(), asked);
    QVERIFY(error.empty());
    QVERIFY(QFileInfo(QString::fromStdString(asked)).isDir());
    // Again: it exists now, nothing changes.
    QCOMPARE(kv::ResolveAppFolder(asked, error).string(), asked);
  }

  void aFileInTheWayOfTheFolderIsRefused() {
    QTemporaryDir dir;
    const QString file = dir.filePath("plain");
    std::ofstream(file.toStdString()) << "keep me";
    std::string error;
    // A regular file in place of the folder gives an empty path and an error that names the file,
    // and the file's first line is still "keep me".
    QVERIFY(kv::ResolveAppFolder(file.toStdString(), error).empty());
    QVERIFY2(QString::fromStdString(error).contains(file), error.c_str());
    std::ifstream in(file.toStdString());
    std::string kept;
    std::getline(in, kept);
    QCOMPARE(kept, std::string("keep me"));
  }

  void withoutAnOptionItIsTheUsersDataFolder() {
    // Test mode moves QStandardPaths to a test location, so the default folder is not made in the
    // user's real data folder; it is turned off again at the end.
    QStandardPaths::setTestModeEnabled(true);
    const std::filesystem::path folder = kv::DefaultAppFolder();
    QCOMPARE(QString::fromStdString(folder.parent_path().string()),
             QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    std::string error;
    // An empty option falls back to DefaultAppFolder, which sits directly under
    // GenericDataLocation, and creates that folder.
    QCOMPARE(kv::ResolveAppFolder("", error), folder);
    QVERIFY(std::filesystem::is_directory(folder));
    QStandardPaths::setTestModeEnabled(false);
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
