// The start-up password dialog, driven by keys and clicks.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "base/texts.h"
#include "gui_rig.h"
#include "windows/frm_password.h"

using kv::MessageBox;

// Each private slot is one test case; QtTest calls init before every case and runs
// checksThePasswordIgnoringCase once per row that its _data slot adds.
class PasswordTest : public QObject {
  Q_OBJECT

 private slots:
  // The MessageBox::shown() counts asserted below assume the record starts empty for each case,
  // which this reset before every case provides.
  void init() { kvtest::ResetBoxes(); }

  // Rows show the rules: case is ignored even for non-ASCII letters, the whole password must match
  // ("735" fails against "7351"), and an empty password accepts only an empty entry.
  void checksThePasswordIgnoringCase_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("built-in") << "7351" << "7351" << true;
    QTest::newRow("lower typed, mixed set") << "KvSeT" << "kvset" << true;
    QTest::newRow("upper typed, lower set") << "razed" << "RAZED" << true;
    QTest::newRow("non-ASCII letters") << "Ärger" << "äRGER" << true;
    QTest::newRow("wrong") << "7351" << "7352" << false;
    QTest::newRow("prefix only") << "7351" << "735" << false;
    QTest::newRow("empty typed") << "7351" << "" << false;
    QTest::newRow("empty password, empty typed") << "" << "" << true;
    QTest::newRow("empty password, something typed") << "" << "x" << false;
  }

  void checksThePasswordIgnoringCase() {
    QFETCH(QString, password);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    kv::ProgramValues values;
    values.ProgramPassword = password.toStdString();
    // The dialog writes its verdict into the ProgramValues it was built with, so the test reads
    // PasswordOk from values afterwards.
    kv::frmPassword dialog(values);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* entry = dialog.findChild<QLineEdit*>("txtPass");
    QVERIFY(entry);
    // The dialog must focus the entry when shown, so a user can type at once.
    QVERIFY(entry->hasFocus());
    bool ascii = true;
    // A single char at or above 128 sends the whole string through insert instead of key clicks;
    // for example "äRGER" is inserted because of "ä", while "kvset" is typed key by key.
    for (const QChar c : typed) ascii = ascii && c.unicode() < 128;
    if (ascii)
      QTest::keyClicks(entry, typed);
    else
      entry->insert(typed);  // as an input method delivers it
    // Return in the entry reaches the OK button because cmdOK is the default button, as the last
    // test checks.
    QTest::keyClick(entry, Qt::Key_Return);

    QCOMPARE(values.PasswordOk, accepted);
    // Acceptance closes the dialog; a wrong entry leaves it open for another try.
    QCOMPARE(dialog.isVisible(), !accepted);
    if (accepted) {
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QVERIFY(MessageBox::shown().empty());
    } else {
      // A wrong entry gives exactly one critical box, with text 7101 and title 7102.
      QCOMPARE(MessageBox::shown().size(), std::size_t{1});
      const MessageBox::Shown& box = MessageBox::shown().front();
      QCOMPARE(box.kind, MessageBox::Kind::Critical);
      QCOMPARE(box.text, QString::fromStdString(kv::LoadText(7101)));
      QCOMPARE(box.title, QString::fromStdString(kv::LoadText(7102)));
      QCOMPARE(entry->text(), typed);  // left as typed
    }
  }

  // After a wrong entry the text is selected: typing the right one replaces
  // it instead of being added to it.
  void aWrongEntryIsSelectedSoTypingReplacesIt() {
    // A default-constructed ProgramValues is relied on to accept "7351" and to reject "7531".
    kv::ProgramValues values;
    kv::frmPassword dialog(values);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* entry = dialog.findChild<QLineEdit*>("txtPass");
    QTest::keyClicks(entry, "7531");
    QTest::keyClick(entry, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QVERIFY(entry->hasFocus());
    // The whole wrong entry is selected, so the key clicks that follow overwrite it rather than
    // giving "75317351".
    QCOMPARE(entry->selectedText(), QString("7531"));
    QTest::keyClicks(entry, "7351");
    QTest::keyClick(entry, Qt::Key_Return);
    QVERIFY(values.PasswordOk);
    // The one box is from the wrong try; the right entry adds none.
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
  }

  void closingBeforeAcceptanceAsksToEnd() {
    kv::ProgramValues values;
    kv::frmPassword dialog(values);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // The close box, Esc and Cancel each ask; No keeps the dialog.
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    dialog.close();
    QVERIFY(dialog.isVisible());
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    QTest::keyClick(dialog.findChild<QLineEdit*>("txtPass"), Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    // Each of the three tries showed its own question, and all three share the same text and
    // title.
    QCOMPARE(MessageBox::shown().size(), std::size_t{3});
    for (const MessageBox::Shown& box : MessageBox::shown()) {
      QCOMPARE(box.kind, MessageBox::Kind::Question);
      QCOMPARE(box.text, QString::fromStdString(kv::LoadText(5373)));
      QCOMPARE(box.title, QString("KV-7300"));
    }

    // Yes lets the close go through: the dialog ends Rejected and PasswordOk stays false.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    dialog.close();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!values.PasswordOk);
  }

  void anAcceptedPasswordClosesWithoutAsking() {
    kv::ProgramValues values;
    kv::frmPassword dialog(values);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.findChild<QLineEdit*>("txtPass"), "7351");
    // Clicking OK checks the entry just as Return does.
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    QVERIFY(values.PasswordOk);
    // Once the password is accepted, closing no longer asks, so no box appears.
    dialog.close();
    QVERIFY(MessageBox::shown().empty());
  }

  void everyControlHasANameAndTheEntryHidesThePassword() {
    kv::ProgramValues values;
    kv::frmPassword dialog(values);
    // The dialog is never shown here; everything checked is set up by the constructor.
    QCOMPARE(dialog.windowTitle(), QString::fromStdString(kv::ProgramTitle()));
    auto* label = dialog.findChild<QLabel*>("lblPass");
    auto* entry = dialog.findChild<QLineEdit*>("txtPass");
    QCOMPARE(label->text(), QString::fromStdString(kv::LoadText(7005)));
    // The buddy lets the label's shortcut move focus to the entry.
    QCOMPARE(label->buddy(), entry);
    QCOMPARE(entry->accessibleName(), label->text());
    QCOMPARE(entry->echoMode(), QLineEdit::Password);
    QVERIFY(entry->text().isEmpty());
    // Each button's accessible name must be set and must match its visible caption.
    for (const char* name : {"cmdOK", "cmdCancel"}) {
      auto* button = dialog.findChild<QPushButton*>(name);
      QVERIFY(!button->accessibleName().isEmpty());
      QCOMPARE(button->accessibleName(), button->text());
    }
    QVERIFY(dialog.findChild<QPushButton*>("cmdOK")->isDefault());
  }
};

// QTEST_MAIN supplies main with an application object; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(PasswordTest)
#include "password_test.moc"
