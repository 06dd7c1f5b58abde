// The main window as a desktop program: files in the folder last used with
// a proposed name and a recent-files list, the window's place remembered,
// Ctrl+Q, the user guide on F1, About, Preferences, and a port where no
// monitor answers.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/texts.h"
#include "files/desktop_state.h"
#include "files/update_log.h"
#include "files/user_config.h"
#include "main_window_rig.h"
#include "platform/qt_text.h"
#include "windows/desktop_extras.h"
#include "windows/port_choice.h"

using kv::FileDialog;
using kv::MessageBox;
using kv::Q;

namespace {

// Binary mode keeps "\r\n" as two bytes, so the Preferences test can compare the file byte for
// byte. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `answer` on the modal dialog `name` once it is up, while `open` shows it.
bool WithDialog(const char* name, const std::function<void()>& open, const std::function<void(QDialog&)>& answer) {
  // open() blocks in the modal dialog's own event loop, so the answer has to come from a timer
  // that fires inside that loop. The timer is polled every 20 ms until the named dialog is the
  // active modal widget.
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // The timer keeps firing until it is stopped, and `seen` makes sure `answer` runs only once.
    // Other modal dialogs, or none yet, are skipped.
    if (!dialog || dialog->objectName() != name || seen) return;
    seen = true;
    poll.stop();
    answer(*dialog);
    // If `answer` left the dialog open, rejecting it ends its loop so that open() returns and the
    // test cannot hang.
    if (dialog->isVisible()) dialog->reject();
  });
  poll.start(20);
  open();
  // False when open() returned without the named dialog ever becoming the active modal widget.
  return seen;
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init before each test slot. The recorded boxes start empty, and the texts are
  // compared against their English wording.
  void init() {
    kvtest::ResetBoxes();
    kv::SetLanguage(kv::Language::English);
  }

  void storeProposesTheSerialNumberAndDateAndLoadOpensTheFolderLastUsed() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    // The read fills the record before Store. Activating again sends the key clicks below to the
    // main window.
    rig.window->readMonitor();
    QVERIFY(rig.activate());
    const QString folder = rig.folder.path();
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    QVERIFY(QDir(folder).mkdir("site A"));
    const QString site = folder + "/site A";

    // Nothing used yet: the program folder, the serial number and the date.
    FileDialog::setNextFileName(site + "/first.seq");
    // The dialog's answer differs from the offer, so the next offer can only come from where this
    // file went.
    QTest::keyClick(rig.window.get(), Qt::Key_S, Qt::ControlModifier);
    // The offer here is the program folder plus the serial number and today's date in yyyyMMdd,
    // which is eight digits.
    QCOMPARE(FileDialog::lastOffered(), folder + "/KV7300-00012345_" + today + ".seq");
    QVERIFY(QFile::exists(site + "/first.seq"));

    // From then on where the last file went, for Load as for Store.
    FileDialog::setNextFileName("");
    QTest::keyClick(rig.window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(FileDialog::lastOffered(), site);
    FileDialog::setNextFileName("");
    QTest::keyClick(rig.window.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(FileDialog::lastOffered(), site + "/KV7300-00012345_" + today + ".seq");

    // And in the next run.
    rig.window.reset();
    QVERIFY(rig.start());
    FileDialog::setNextFileName("");
    QTest::keyClick(rig.window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(FileDialog::lastOffered(), site);

    // A folder that has gone: the program folder again.
    QVERIFY(QDir(site).removeRecursively());
    FileDialog::setNextFileName("");
    QTest::keyClick(rig.window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(FileDialog::lastOffered(), folder);
  }

  void theRecentFilesAreInTheFileMenuNewestFirstAndLoadWhenChosen() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    auto* recent = rig.find<QMenu>("mnuRecent");
    QVERIFY(recent);
    QVERIFY(rig.find<QMenu>("mnuFile")->actions().contains(recent->menuAction()));
    // Emitting aboutToShow fills the menu as opening it would, without popping it up.
    emit recent->aboutToShow();
    QCOMPARE(recent->actions().size(), 1);
    QVERIFY(!recent->actions().front()->isEnabled());  // "(none yet)"

    rig.window->readMonitor();
    QVERIFY(rig.activate());
    const QString a = rig.folder.filePath("a.seq"), b = rig.folder.filePath("b.seq");
    // The two files hold different alarms (a 17.5, b 12.5), so which file a load read can be told
    // by the alarm alone.
    rig.session.Record().setAlarm(0, 17.5f);
    FileDialog::setNextFileName(a);
    QTest::keyClick(rig.window.get(), Qt::Key_S, Qt::ControlModifier);
    rig.session.Record().setAlarm(0, 12.5f);
    FileDialog::setNextFileName(b);
    QTest::keyClick(rig.window.get(), Qt::Key_S, Qt::ControlModifier);

    emit recent->aboutToShow();
    QCOMPARE(recent->actions().size(), 2);
    // b.seq was stored last, so it is first. Each entry carries an "&n" mnemonic and shows only
    // the file name.
    QCOMPARE(recent->actions().at(0)->text(), QString("&1 b.seq"));
    QCOMPARE(recent->actions().at(1)->text(), QString("&2 a.seq"));
    QCOMPARE(recent->actions().at(1)->toolTip(), QDir::toNativeSeparators(a));

    rig.session.Record().setAlarm(0, 20.0f);
    // Yes answers the question about dropping the unwritten 20.0. The 17.5 checked next proves
    // a.seq was loaded.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);  // the edits not written go
    recent->actions().at(1)->trigger();
    QCOMPARE(rig.session.Record().Alarm(0), 17.5f);
    emit recent->aboutToShow();
    // Loading a file moves it to the front, just as storing one does.
    QCOMPARE(recent->actions().at(0)->text(), QString("&1 a.seq"));
    // Kept for the next run.
    const kv::DesktopState kept = kv::ReadDesktopState(rig.folder.path().toStdString());
    QCOMPARE(kept.recentFiles.size(), std::size_t(2));
    QCOMPARE(Q(kept.recentFiles.front()), QFileInfo(a).absoluteFilePath());

    // A file that has gone says so, changes nothing and leaves the list.
    QVERIFY(QFile::remove(b));
    emit recent->aboutToShow();
    recent->actions().at(1)->trigger();
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Critical);
    QVERIFY2(MessageBox::shown().back().text.contains("no such file"), qPrintable(MessageBox::shown().back().text));
    QCOMPARE(rig.session.Record().Alarm(0), 17.5f);
    emit recent->aboutToShow();
    // The missing file is dropped from both the menu and the kept state, 2 becoming 1.
    QCOMPARE(recent->actions().size(), 1);
    QCOMPARE(kv::ReadDesktopState(rig.folder.path().toStdString()).recentFiles.size(), std::size_t(1));
  }

  void ctrlQAsksToEndAsTheCloseBoxDoes() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    // No keeps the window. Exactly one box, the same question the close box asks, is expected.
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    QTest::keyClick(rig.window.get(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(MessageBox::shown().size(), std::size_t(1));
    QCOMPARE(MessageBox::shown().back().text, Q(kv::LoadText(5373)));
    QVERIFY(rig.window->isVisible());
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::keyClick(rig.window.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!rig.window->isVisible());
  }

  void theWindowOpensWhereItWasLeft() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    const QRect place(QPoint(60, 40), QSize(1012, 777));
    rig.window->setGeometry(place);
    QCOMPARE(rig.window->geometry(), place);
    // Closing asks the same question as Ctrl+Q, and Yes lets close() succeed. That is when the
    // place is kept.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QVERIFY(rig.window->close());
    rig.window.reset();
    QVERIFY(rig.start());
    // A window built fresh takes the geometry set before closing.
    QCOMPARE(rig.window->geometry(), place);
  }

  void f1ShowsTheUserGuideOnce() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    QTest::keyClick(rig.window.get(), Qt::Key_F1);
    // This counts only visible top-level guide windows, so a hidden leftover does not count.
    auto guides = [] {
      QList<kv::frmGuide*> found;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* g = qobject_cast<kv::frmGuide*>(w); g && g->isVisible()) found << g;
      return found;
    };
    QCOMPARE(guides().size(), 1);
    kv::frmGuide* guide = guides().front();
    QVERIFY(guide->loaded());
    const QString text = guide->findChild<QTextBrowser*>("txtGuide")->toPlainText();
    // "calibrat" matches both calibrate and calibration. Each topic's text is the failure message.
    for (const char* topic : {"Update ID", "calibrat", "KV7300UserConfig.ini"})
      QVERIFY2(text.contains(topic, Qt::CaseInsensitive), topic);
    // The guide took focus. A second F1 from the main window must bring back the same guide, not
    // open another.
    QVERIFY(rig.activate());
    QTest::keyClick(rig.window.get(), Qt::Key_F1);
    QCOMPARE(guides().size(), 1);
  }

  void aboutNamesTheVersionTheBuildAndTheLicence() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    // The program's icon, not the window system's blank one.
    QVERIFY(!rig.window->windowIcon().isNull());
    // A 32-pixel pixmap must exist, not merely a non-null icon object.
    QVERIFY(!rig.window->windowIcon().pixmap(32).isNull());
    QString version, licence, file;
    // The labels are read while the dialog is up and checked after it has closed, outside its
    // event loop.
    QVERIFY(WithDialog(
        "frmAbout", [&] { rig.find<QAction>("actAbout")->trigger(); },
        [&](QDialog& about) {
          version = about.findChild<QLabel*>("lblVersion")->text();
          licence = about.findChild<QLabel*>("lblLicence")->text();
          file = about.findChild<QLabel*>("lblLicenceFile")->text();
          QTest::mouseClick(about.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        }));
    // For example "Version 1.2.3, build abc123" matches: three dotted numbers and a build token
    // with no spaces.
    QVERIFY2(QRegularExpression(R"(^Version \d+\.\d+\.\d+, build \S+$)").match(version).hasMatch(), qPrintable(version));
    QCOMPARE(licence, QString("Licence: MIT"));
    QVERIFY2(file.contains("copyright"), qPrintable(file));
  }

  // OK writes the values' own lines; every other line stays byte for byte.
  void preferencesWriteTheirLinesAndLeaveTheRest() {
    kvtest::MainWindowRig rig;
    const auto config = std::filesystem::path(rig.folder.path().toStdString()) / kv::kUserConfigFileName;
    // This holds a comment line, an unknown key with two values, a blank line and CRLF endings.
    // All of them must survive a write untouched.
    const std::string before =
        "; my notes\r\nExecute Count\t4\r\nTimeout\t3\r\nRetry\t3\r\nSerial Log File\tOFF\r\n"
        "Some Key Of Another Version\t1\t2\r\n\r\nFactory Record Suffix\t_A\r\n";
    std::ofstream(config, std::ios::binary) << before;
    QVERIFY(rig.start());
    QCOMPARE(rig.find<QLineEdit>("txtSuffix")->text(), QString("_A"));

    // Focus plus selectAll makes the typed text replace the old value. Timeout goes 3→7, Retry
    // 3→12, Space turns the serial log OFF→ON, and two Down presses pick the language that reads
    // back as "ja".
    auto fill = [](QDialog& d, const QString& suffix) {
      auto* timeout = d.findChild<QSpinBox*>("txtTimeout");
      timeout->setFocus();
      timeout->selectAll();
      QTest::keyClicks(timeout, "7");
      auto* retry = d.findChild<QSpinBox*>("txtRetry");
      retry->setFocus();
      retry->selectAll();
      QTest::keyClicks(retry, "12");
      auto* log = d.findChild<QCheckBox*>("chkSerialLog");
      log->setFocus();
      QTest::keyClick(log, Qt::Key_Space);
      auto* line = d.findChild<QLineEdit*>("txtSuffix");
      line->setFocus();
      line->selectAll();
      QTest::keyClicks(line, suffix);
      auto* language = d.findChild<QComboBox*>("cmbLanguage");
      language->setFocus();
      QTest::keyClick(language, Qt::Key_Down);
      QTest::keyClick(language, Qt::Key_Down);
    };
    // A suffix no file name takes is refused in the dialog, and nothing is written.
    QString note;
    QVERIFY(WithDialog(
        "frmPreferences", [&] { QTest::keyClick(rig.window.get(), Qt::Key_Comma, Qt::ControlModifier); },
        [&](QDialog& d) {
          // A slash cannot be part of a file name, so OK must keep the dialog open and show the
          // note instead.
          fill(d, "a/b");
          QTest::mouseClick(d.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
          QVERIFY(d.isVisible());
          note = d.findChild<QLabel*>("lblNote")->text();
          QTest::mouseClick(d.findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        }));
    QCOMPARE(note, Q(kv::SuffixError("a/b")));
    // A refused OK writes nothing, and the session keeps its old timeout of 3.
    QCOMPARE(ReadAll(config), before);
    QCOMPARE(rig.session.Values().CommTimeout, 3);

    QVERIFY(rig.activate());  // the dialog had it
    QVERIFY(WithDialog(
        "frmPreferences", [&] { QTest::keyClick(rig.window.get(), Qt::Key_Comma, Qt::ControlModifier); },
        [&](QDialog& d) {
          fill(d, "_B");
          QTest::mouseClick(d.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        }));
    // Changed values are rewritten in their own lines in place. Language had no line before, so it
    // is appended at the end.
    QCOMPARE(ReadAll(config),
             "; my notes\r\nExecute Count\t4\r\nTimeout\t7\r\nRetry\t12\r\nSerial Log File\tON\r\n"
             "Some Key Of Another Version\t1\t2\r\n\r\nFactory Record Suffix\t_B\r\nLanguage\tja\r\n");
    const kv::ProgramValues& v = rig.session.Values();
    QCOMPARE(v.CommTimeout, 7);
    QCOMPARE(v.CommRetry, 12);
    QVERIFY(v.SerialLogEnabled);
    QCOMPARE(v.FactoryRecordSuffix, std::string("_B"));
    QCOMPARE(v.Language, std::string("ja"));
    QCOMPARE(rig.find<QLineEdit>("txtSuffix")->text(), QString("_B"));
    // What it wrote reads back.
    kv::ProgramValues again;
    // The written file loads back with no error and gives the same values.
    QVERIFY(kv::LoadProgramValues(again, rig.folder.path().toStdString()).error.empty());
    QCOMPARE(again.Language, std::string("ja"));
    QCOMPARE(again.CommRetry, 12);
  }

  // --lang first, then the language chosen in Preferences, then the system's.
  void theLanguageChosenInPreferencesIsTheOneTheNextStartUses() {
    using L = kv::Language;
    // The cases show the order of precedence: an option beats the configured language, which beats
    // the locale. "EN" in capitals still picks English, and a "C" locale gives English.
    struct Case {
      const char* option;
      const char* configured;
      const char* locale;
      L language;
    } cases[] = {
        {"", "ja", "en_GB.UTF-8", L::Japanese}, {"", "en", "ja_JP.UTF-8", L::English},
        {"", "", "ja_JP.UTF-8", L::Japanese},   {"", "", "C", L::English},
        {"EN", "ja", "ja_JP.UTF-8", L::English}, {"ja", "en", "C", L::Japanese},
    };
    for (const Case& c : cases)
      QVERIFY2(kv::StartLanguage(c.option, c.configured, c.locale) == c.language,
               qPrintable(QString("%1 / %2 / %3").arg(c.option, c.configured, c.locale)));
  }

  // Said after the first unanswered poll, not when polling gives up; the
  // values of the monitor read before are marked as old.
  void aPortWithNoMonitorSaysSoAtOnceAndTheValuesReadBeforeAreMarkedOld() {
    kvtest::MainWindowRig rig;
    const auto config = std::filesystem::path(rig.folder.path().toStdString()) / kv::kUserConfigFileName;
    // With 20 retries, giving up would take far longer than the 3000 ms wait below. Passing
    // therefore shows the message comes from the first unanswered poll.
    std::ofstream(config, std::ios::binary) << "Retry\t20\r\n";  // polling would give up after 25 s
    QVERIFY(rig.start());
    // A read first gives values that can later be marked old. The mark starts hidden.
    rig.window->readMonitor();
    auto* old = rig.find<QLabel>("lblOldValues");
    QVERIFY(old);
    QVERIFY(!old->isVisible());

    rig.ports.faults.silent = true;
    rig.window->selectPort({kv::app::PortRequest::Kind::Simulated, {}});
    // The expected text names the port just selected.
    const QString silent = Q(kv::LoadText(5938, {kv::PortRequestName(rig.window->currentPort()).toStdString()}));
    auto* link = rig.find<QLabel>("lblLink");
    QTRY_COMPARE_WITH_TIMEOUT(link->text(), silent, 3000);
    // Further unanswered polls during 2.5 s must not repeat the message in the log.
    QTest::qWait(2500);  // more polls go unanswered: the log says it once
    QCOMPARE(rig.find<QTextEdit>("rtbLog")->toPlainText().count(silent), 1);
    QVERIFY(old->isVisible());
    // Only the first five space-separated words of the text are compared, so the part after the
    // empty argument does not matter.
    QVERIFY2(old->text().startsWith(Q(kv::LoadText(5939, {""})).section(' ', 0, 4)), qPrintable(old->text()));

    // A monitor that answers and is read takes the mark away.
    rig.ports.faults.silent = false;
    rig.window->selectPort({kv::app::PortRequest::Kind::Simulated, {}});
    QVERIFY(rig.connected());
    // Connecting alone keeps the mark, because the answering monitor may be a different one. Only
    // a read clears it.
    QVERIFY(old->isVisible());  // another monitor may answer: old until read
    rig.window->readMonitor();
    QTRY_VERIFY(!old->isVisible());
  }
};

// QTEST_MAIN creates the QApplication and runs each private slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
