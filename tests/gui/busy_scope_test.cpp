// The scope around a window's commands, on a slow virtual monitor: a close
// request waits for the command, and notices wait until it has ended.
#include <QCloseEvent>
#include <QPushButton>
#include <QtTest>

#include "base/texts.h"
#include "gui_rig.h"
#include "windows/busy_scope.h"
#include "windows/frm_upload.h"

using kv::MessageBox;

namespace {

// A main window in miniature: its close asks "End ?" and notes what it saw.
class TinyWindow : public QWidget {
 public:
  // The window keeps a reference to the session, so the session must outlive it; each test
  // declares its rig before the window for this reason.
  explicit TinyWindow(kv::app::Session& session) : session_(session) {}
  // Counts calls to closeEvent: 0 means a close was held back, and 1 means it was delivered once
  // afterwards.
  int asked = 0;
  bool busyWhenAsked = false;
  std::string serialWhenAsked;

 protected:
  // The busy flag and the serial number are captured before the question is asked. This lets the
  // tests prove that a held close reached the window only after the command had ended and the
  // record was filled. Whether the close is accepted follows the answer queued with
  // MessageBox::setNextAnswer.
  void closeEvent(QCloseEvent* event) override {
    ++asked;
    busyWhenAsked = session_.Busy().busy;
    serialWhenAsked = session_.Record().SerialNo();
    if (MessageBox::question(this, QString::fromStdString(kv::LoadText(5373)), "KV-7300"))
      event->accept();
    else
      event->ignore();
  }

 private:
  kv::app::Session& session_;
};

// Returns Faults with only lateMs set, to 3. The tests that use it rely on a slowed monitor so
// that one read reports several busyChanged steps.
kv::sim::Faults Slow() {
  kv::sim::Faults faults;
  faults.lateMs = 3;
  return faults;
}

}  // namespace

class BusyScopeTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls init before every test slot. The counts of MessageBox::shown() in each test
  // assume it starts with no recorded boxes.
  void init() { kvtest::ResetBoxes(); }

  void aCloseDuringASlowReadWaitsForTheRead() {
    kvtest::SessionRig rig(Slow());
    QVERIFY(rig.connect());
    // The serial number is taken after connecting but before any Read, so the comparison near the
    // end proves the read changed the record.
    const std::string blankSerial = rig.session.Record().SerialNo();
    TinyWindow window(rig.session);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The scope wraps this window. The close request and the nested run below go through it.
    kv::BusyScope scope(rig.adapter, window, {});
    // A child button of the window. The click aimed at it from inside the busy handler must not
    // arrive while the command runs, so clicks should stay 0.
    auto* button = new QPushButton("Other", &window);
    button->show();
    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&] { ++clicks; });

    bool openAfterClose = false, held = false, progressUp = false;
    kv::app::Result nested;
    // The handler acts only on the busy step whose done count is 20, so the close, the click and
    // the nested run each happen once, in the middle of the read. The connection is kept in once
    // and dropped after run returns, so later emissions do nothing.
    const auto once = connect(&rig.adapter, &kv::SessionAdapter::busyChanged, this,
                              [&](bool busy, const QString&, int done, int) {
                                if (!busy || done != 20) return;
                                // The close is requested mid-command. The window still being
                                // visible, with closeHeld true, shows that the scope intercepted
                                // it rather than the window.
                                window.close();
                                openAfterClose = window.isVisible();
                                held = scope.closeHeld();
                                progressUp = scope.progress().isVisible();
                                // No other window takes a click meanwhile.
                                QTest::mouseClick(button, Qt::LeftButton);
                                // A second command from inside the wait is refused and ends nothing.
                                nested = scope.run([&] { return rig.session.Read(); });
                              });

    // Yes is queued for the single question that the held close asks after the read. Had the
    // question been asked during the read, asked would not be 0 below.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    // run calls the lambda synchronously, and busyChanged fires from inside it. So every flag the
    // handler sets is settled by the time the Result comes back.
    const kv::app::Result read = scope.run([&] { return rig.session.Read(); });
    disconnect(once);
    QVERIFY2(read.ok(), read.text.c_str());
    QVERIFY(openAfterClose);
    QVERIFY(held);
    QVERIFY(progressUp);
    QCOMPARE(clicks, 0);
    QCOMPARE(nested.outcome, kv::app::Outcome::Refused);
    QCOMPARE(nested.text, kv::LoadText(5470));
    QCOMPARE(window.asked, 0);  // not even asked while the read ran
    QVERIFY(window.isVisible());

    // The held close comes once the command has returned.
    QTRY_VERIFY(!window.isVisible());
    // Exactly one question, with busy already false: the held close was replayed once, after the
    // command.
    QCOMPARE(window.asked, 1);
    QVERIFY(!window.busyWhenAsked);
    QVERIFY(window.serialWhenAsked != blankSerial);  // the read had filled the record
    // One box only, the close question. The nested refusal came back as a Result text, not as a
    // box.
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().front().text, QString::fromStdString(kv::LoadText(5373)));
    // The hold is cleared once the close has been delivered.
    QVERIFY(!scope.closeHeld());
  }

  void aCloseAnsweredNoAfterTheCommandKeepsTheWindow() {
    kvtest::SessionRig rig;
    QVERIFY(rig.connect());
    TinyWindow window(rig.session);
    window.show();
    kv::BusyScope scope(rig.adapter, window, {});
    const auto once = connect(&rig.adapter, &kv::SessionAdapter::busyChanged, this,
                              [&](bool busy, const QString&, int done, int) {
                                // The close is requested while busy, at the step where done is 5,
                                // on an unslowed rig.
                                if (busy && done == 5) window.close();
                              });
    // No means the replayed close is refused, so the window must stay visible.
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    QVERIFY(scope.run([&] { return rig.session.Read(); }).ok());
    disconnect(once);
    // QTRY_COMPARE processes events while it polls, which gives the held close time to be
    // delivered after run has returned.
    QTRY_COMPARE(window.asked, 1);
    QVERIFY(window.isVisible());
    // An ordinary close later is not held.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    // With no command running, close reaches closeEvent at once: asked goes straight to 2 without
    // any waiting.
    window.close();
    QCOMPARE(window.asked, 2);
    QVERIFY(!window.isVisible());
  }

  void aNoticeDuringTheCommandIsShownAfterIt() {
    kvtest::SessionRig rig(Slow());
    QVERIFY(rig.connect());
    TinyWindow window(rig.session);
    window.show();
    kv::BusyScope scope(rig.adapter, window, {});

    std::vector<bool> busyWhenShown;
    // For each box, records whether the session or the scope counted as busy at that moment.
    // Questions are answered No and any other kind Ok.
    MessageBox::setHandler([&](const MessageBox::Shown& box) {
      busyWhenShown.push_back(rig.session.Busy().busy || scope.running());
      return box.kind == MessageBox::Kind::Question ? MessageBox::Answer::No : MessageBox::Answer::Ok;
    });
    std::size_t shownDuringRead = 0;
    QStringList succeeded;
    // A success is recorded alongside the boxes, so busyWhenShown gains one entry per box and one
    // per success.
    connect(&scope, &kv::BusyScope::succeeded, this, [&](const QString& text) {
      succeeded << text;
      busyWhenShown.push_back(rig.session.Busy().busy || scope.running());
    });
    const auto once = connect(&rig.adapter, &kv::SessionAdapter::busyChanged, this,
                              [&](bool busy, const QString&, int done, int) {
                                if (!busy) return;
                                // Two notices of different kinds are raised at consecutive steps
                                // inside the read.
                                if (done == 30) emit rig.adapter.notice(kv::app::NoticeKind::Alarm, "first", "Alarm");
                                if (done == 31) emit rig.adapter.notice(kv::app::NoticeKind::Information, "second", "Info");
                                // Keeps the largest number of boxes seen at any busy step. It must
                                // stay 0, because nothing may show while the read runs.
                                shownDuringRead = std::max(shownDuringRead, MessageBox::shown().size());
                              });
    QVERIFY(scope.run([&] { return rig.session.Read(); }).ok());
    disconnect(once);

    QCOMPARE(shownDuringRead, std::size_t{0});
    // A success needs no answer: it is handed on, not boxed.
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown()[0].text, QString("first"));
    // The Alarm notice is shown as a Critical box.
    QCOMPARE(MessageBox::shown()[0].kind, MessageBox::Kind::Critical);
    QCOMPARE(succeeded, QStringList{"second"});
    // Two entries, both false: one for the "first" box and one for the "second" success, so both
    // came after the read had finished.
    QCOMPARE(busyWhenShown, (std::vector<bool>{false, false}));
  }

  void aNoticeOutsideACommandWaitsForTheEventLoop() {
    kvtest::SessionRig rig;
    TinyWindow window(rig.session);
    kv::BusyScope scope(rig.adapter, window, {});
    // A notice raised with no command running.
    emit rig.adapter.notice(kv::app::NoticeKind::Refusal, "refused", "Title");
    // Checked right after emit: the box has not been shown synchronously inside the signal.
    QVERIFY(MessageBox::shown().empty());  // not inside the event that raised it
    // The box appears once the event loop runs, which QTRY_COMPARE provides while it polls.
    QTRY_COMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().front().title, QString("Title"));
  }
};

QTEST_MAIN(BusyScopeTest)
#include "busy_scope_test.moc"
