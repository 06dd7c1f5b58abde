// The start-up picture: it closes itself, and its time stands still while
// its "Pause!!" box is open.
#include <QFrame>
#include <QLabel>
#include <QtTest>

#include "base/texts.h"
#include "gui_rig.h"
#include "windows/frm_open.h"

using kv::MessageBox;

class SplashTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls init before every test slot; resetting the boxes here means the checks on
  // MessageBox::shown() in each case see only the boxes that case raised.
  void init() { kvtest::ResetBoxes(); }

  void closesItselfAfterItsTime() {
    // The argument is the splash's time in milliseconds, so it is due to close after 150 ms, far
    // inside the 5000 ms limit below.
    kv::frmOpen splash(150);
    splash.show();
    QVERIFY(splash.isVisible());
    // QTRY_VERIFY_WITH_TIMEOUT spins the event loop while it polls, which lets the splash's timer
    // fire; 5000 ms is only a ceiling.
    QTRY_VERIFY_WITH_TIMEOUT(!splash.isVisible(), 5000);
    // A close by its own timer ends the dialog as Accepted, and with no box shown.
    QCOMPARE(splash.result(), int(QDialog::Accepted));
    QVERIFY(MessageBox::shown().empty());
  }

  // Each row runs the test once: false double-clicks the title label, true presses Space on the
  // frame.
  void theTimeStandsStillWhilePaused_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("double click") << false;
    QTest::newRow("space") << true;
  }

  void theTimeStandsStillWhilePaused() {
    QFETCH(bool, byKey);
    kv::frmOpen splash(300);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    bool visibleAtAnswer = false;
    // The handler runs in place of a real box, so the splash keeps running while it waits; after
    // 900 ms a timer that did not pause would long since have closed the 300 ms splash.
    MessageBox::setHandler([&](const MessageBox::Shown&) {
      QTest::qWait(900);  // the user reads the box for three times the splash's time
      visibleAtAnswer = splash.isVisible();
      return MessageBox::Answer::Ok;
    });
    auto* frame = splash.findChild<QFrame*>("fraOpen");
    if (byKey)
      QTest::keyClick(frame, Qt::Key_Space);
    else
      QTest::mouseDClick(frame->findChild<QLabel*>("lblTitle"), Qt::LeftButton);

    // Exactly one box, of the Information kind, with texts 5483 and 5484.
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().front().text, QString::fromStdString(kv::LoadText(5483)));
    QCOMPARE(MessageBox::shown().front().title, QString::fromStdString(kv::LoadText(5484)));
    QCOMPARE(MessageBox::shown().front().kind, MessageBox::Kind::Information);
    QVERIFY(visibleAtAnswer);
    // It goes on with the time it had left, and then closes.
    QVERIFY(splash.isVisible());
    QVERIFY(splash.remainingMs() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!splash.isVisible(), 5000);
  }

  // Each key gets a fresh splash of 60000 ms, so only the key can close it while the test runs.
  void enterAndEscapeCloseItAtOnce() {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      kv::frmOpen splash(60000);
      splash.show();
      QVERIFY(QTest::qWaitForWindowExposed(&splash));
      QTest::keyClick(splash.findChild<QFrame*>("fraOpen"), key);
      // This is checked with no wait: the key click closes the splash before it returns, and
      // remainingMs() then reports -1.
      QVERIFY(!splash.isVisible());
      QCOMPARE(splash.remainingMs(), -1);
    }
  }

  void showsThePartNumber() {
    kv::frmOpen splash;
    QCOMPARE(splash.findChild<QLabel*>("lblPCs")->text(), QString("P.No.05364"));
    QCOMPARE(splash.findChild<QLabel*>("lblCompany")->text(), QString::fromStdString(kv::LoadText(5487)));
    for (QLabel* label : splash.findChildren<QLabel*>())
      if (label->isVisibleTo(&splash)) QVERIFY(!label->accessibleName().isEmpty());
  }
};

QTEST_MAIN(SplashTest)
#include "splash_test.moc"
