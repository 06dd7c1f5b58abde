// The main window says what happens in plain words: log lines with their
// time, Date/Time Set naming the time it sets, successes without a box.
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

#include "base/kv_date.h"
#include "base/texts.h"
#include "main_window_rig.h"

using kv::MessageBox;

namespace {

// Loads text id with its arguments filled in and converts it for comparison with widget strings;
// with no args the text comes back unfilled.
QString T(int id, std::initializer_list<std::string> args = {}) { return QString::fromStdString(kv::LoadText(id, args)); }

}  // namespace

class PlainWordsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    kvtest::ResetBoxes();
    // Pins the language so the expected texts do not depend on what an earlier case or the machine
    // left set.
    kv::SetLanguage(kv::Language::English);
  }

  void everyLogLineStartsWithItsTime() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    // F5 is relied on to fill the log with more than five lines.
    QTest::keyClick(rig.window.get(), Qt::Key_F5);
    const QStringList lines = rig.find<QTextEdit>("rtbLog")->toPlainText().split('\n', Qt::SkipEmptyParts);
    QVERIFY(lines.size() > 5);
    // Two-digit hours, minutes and seconds, two spaces, then a non-space; "09:14:02  Connected"
    // matches, "9:14:02 Connected" does not.
    const QRegularExpression timed("^\\d\\d:\\d\\d:\\d\\d  \\S");
    int timedLines = 0;
    for (const QString& line : lines) {
      // SkipEmptyParts drops only empty lines, so lines holding just spaces are skipped here.
      if (line.trimmed().isEmpty()) continue;
      QVERIFY2(timed.match(line).hasMatch(), qPrintable(line));
      ++timedLines;
    }
    QVERIFY(timedLines > 5);
  }

  // The question shows the time it will set; the success needs no key press.
  void dateTimeSetNamesTheTimeAndSucceedsWithoutABox() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    const std::string today = kv::FormatDate(kv::KvDate::now(), "yyyy/mm/dd");
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption1"), Qt::LeftButton);
    // Polls until the rig has recorded a sent command containing "HC,W,", so the checks below run
    // after the set was carried out.
    QTRY_VERIFY(std::any_of(rig.asked().begin(), rig.asked().end(),
                            [](const std::string& b) { return b.find("HC,W,") != std::string::npos; }));
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    const MessageBox::Shown& question = MessageBox::shown().front();
    QCOMPARE(question.title, T(5215));
    const QString set = T(5891, {today});
    // Only the part of text 5891 up to the end of the date is compared; if the date starts at
    // index 13 and is 10 chars long, left(23) keeps everything through the date and drops what
    // follows.
    QVERIFY2(question.text.contains(set.left(set.indexOf(QString::fromStdString(today)) + static_cast<int>(today.size()))), qPrintable(question.text));
    // Success shows in the status bar only: the box count checked above stayed at the single
    // question.
    QTRY_COMPARE(rig.window->statusBar()->currentMessage(), T(5311));
  }
};

QTEST_MAIN(PlainWordsTest)
#include "plain_words_test.moc"
