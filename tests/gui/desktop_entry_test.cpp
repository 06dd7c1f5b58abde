// The desktop program's command line: wrong arguments end it before any
// window, with a line saying why.
#include <QProcess>
#include <QtTest>

class DesktopEntryTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs bad arguments with a fragment the program must print on standard error.
  void wrongArgumentsAreRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("port and demo") << QStringList{"--port", "ttyUSB0", "--demo"} << "exclude each other";
    QTest::newRow("language") << QStringList{"--lang", "de"} << "--lang wants en or ja";
    QTest::newRow("unknown option") << QStringList{"--colour"} << "Unknown option 'colour'";
    QTest::newRow("stray argument") << QStringList{"read"} << "unexpected argument read";
  }
  void wrongArgumentsAreRefused() {
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    QProcess p;
    // The program is expected two directories above the test binary. The test waits up to 20 s for
    // it to end.
    p.start(QCoreApplication::applicationDirPath() + "/../../kv7300", args);
    QVERIFY(p.waitForFinished(20000));
    // A refusal is a normal exit with code 2, not a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(says), qPrintable(err));
  }
};

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "desktop_entry_test.moc"
