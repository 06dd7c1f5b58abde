// The message-box and file-dialog wrappers as the windows use them.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QtTest>

#include "base/texts.h"
#include "gui_rig.h"

using kv::FileDialog;
using kv::MessageBox;

// QTest calls init() before every test function and before each data row, and it runs the slots in
// the order they are declared; the slots ending in _data only fill tables for the test of the same
// name.
class WrappersTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs ahead of every case, so queued answers, recorded boxes and the test-mode setting that one
  // test changes are reset by the rig before the next one starts.
  void init() { kvtest::ResetBoxes(); }

  void answersAreUsedInOrderAndBoxesAreTitled() {
    // Answers are taken first in, first out: the first question gets Yes, the second gets No, and
    // the third finds none left.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    QVERIFY(MessageBox::question(nullptr, "first?"));
    QVERIFY(!MessageBox::question(nullptr, "second?", "Own title"));
    // With the queue empty, the existing comment's rule applies, and this call also drains
    // nothing, so the pending count below is zero.
    QVERIFY(!MessageBox::question(nullptr, "unanswered?"));  // test mode: No
    QCOMPARE(MessageBox::pendingAnswers(), std::size_t{0});
    QCOMPARE(MessageBox::shown().size(), std::size_t{3});
    // The first question passed no title, so the box carries the program's title; the second
    // passed its own.
    QCOMPARE(MessageBox::shown()[0].title, QString::fromStdString(kv::ProgramTitle()));
    QCOMPARE(MessageBox::shown()[1].title, QString("Own title"));
  }

  // The real box speaks the program's language on its buttons too.
  void theBoxButtonsAreInTheProgramsLanguage_data() {
    // The language column holds an int that the test casts back to kv::Language, and the three
    // strings are the exact button texts, mnemonics included.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");
    QTest::addColumn<QString>("ok");
    QTest::newRow("en") << int(kv::Language::English) << "&Yes" << "&No" << "OK";
    QTest::newRow("ja") << int(kv::Language::Japanese) << QString::fromUtf8("\u306f\u3044(&Y)")
                        << QString::fromUtf8("\u3044\u3044\u3048(&N)") << "OK";
  }
  void theBoxButtonsAreInTheProgramsLanguage() {
    QFETCH(int, language);
    QFETCH(QString, yes);
    QFETCH(QString, no);
    QFETCH(QString, ok);
    kv::SetLanguage(static_cast<kv::Language>(language));
    MessageBox::setTestMode(false);
    QStringList seen;
    // The timer is queued before the blocking call, so it fires from inside the modal box's own
    // event loop, reads every button's text and then clicks the one matching `press`, which ends
    // the call.
    auto look = [&](int press) {
      QTimer::singleShot(0, [&, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        box->button(static_cast<QMessageBox::StandardButton>(press))->click();
      });
    };
    // The question box adds its Yes and No texts and the information box adds OK, which gives the
    // three entries the final comparison expects in that order.
    look(QMessageBox::Yes);
    QVERIFY(MessageBox::question(nullptr, "?"));
    look(QMessageBox::Ok);
    MessageBox::information(nullptr, "!");
    // This reset comes before QCOMPARE because a failed comparison returns from the test, and
    // without it the next test would start in the row's language.
    kv::SetLanguage(kv::Language::English);
    QCOMPARE(seen, (QStringList{yes, no, ok}));
  }

  void aSavedNameGetsTheFiltersSuffix_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    // The rows show how save builds its result. A name without a suffix gets the filter's suffix.
    // A name with its own suffix keeps it. With "*.csv *.txt" the first pattern gives ".csv".
    // "(*)" adds nothing, and an empty name stays empty.
    QTest::newRow("no suffix") << "/tmp/monitor" << "Command files (*.seq)" << "/tmp/monitor.seq";
    QTest::newRow("own suffix kept") << "/tmp/monitor.txt" << "Command files (*.seq)" << "/tmp/monitor.txt";
    QTest::newRow("first of several") << "/tmp/list" << "Stations (*.csv *.txt)" << "/tmp/list.csv";
    QTest::newRow("no filter suffix") << "/tmp/any" << "All files (*)" << "/tmp/any";
    QTest::newRow("cancelled") << "" << "Command files (*.seq)" << "";
  }

  void aSavedNameGetsTheFiltersSuffix() {
    QFETCH(QString, chosen);
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    FileDialog::setNextFileName(chosen);
    // The default path never appears in any expected value, so the result depends only on the
    // queued name and the filter.
    QCOMPARE(FileDialog::save(nullptr, "Save", "/tmp/default.seq", filter), expected);
  }

  void anOpenedNameIsTakenAsChosen() {
    FileDialog::setNextFileName("/tmp/monitor");
    // Unlike save, open adds no ".seq" to a name without a suffix, and with no name queued the
    // second call gets an empty string.
    QCOMPARE(FileDialog::open(nullptr, "Open", "/tmp", "Command files (*.seq)"), QString("/tmp/monitor"));
    QCOMPARE(FileDialog::open(nullptr, "Open", "/tmp", "Command files (*.seq)"), QString());  // test mode: cancelled
  }
};

// QTEST_MAIN writes main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(WrappersTest)
#include "wrappers_test.moc"
