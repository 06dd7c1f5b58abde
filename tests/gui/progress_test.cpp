// The progress window during reads of the virtual monitor: it opens once
// the read talks to the monitor, keeps other windows from taking input,
// counts the commands, and its Cancel button cancels the read.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "base/texts.h"
#include "gui_rig.h"
#include "windows/frm_upload.h"

class ProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { kvtest::ResetBoxes(); }

  void countsTheReadAndClosesAtItsEnd() {
    kvtest::SessionRig rig;
    QVERIFY(rig.connect());
    QWidget owner;
    // A button on the owner counts clicks, to show whether the owner took input while the progress
    // window was open.
    auto* other = new QPushButton("Other", &owner);
    int clicks = 0;
    connect(other, &QPushButton::clicked, this, [&] { ++clicks; });
    owner.show();
    kv::frmUpload progress(rig.adapter, {}, &owner);
    // Building the window does not show it; it opens only once a read talks to the monitor.
    QVERIFY(!progress.isVisible());

    // The window is open only while Read runs, so its state is captured inside the signal handler
    // and checked after Read returns.
    struct Seen {
      bool visible = false, noCloseBox = false;
      QString title, status, count, bar;
      int barMax = 0;
    } seen;
    // The connection ends when rig's adapter, the sender, is destroyed at the end of the case, so
    // the by-reference captures never outlive these locals.
    connect(&rig.adapter, &kv::SessionAdapter::busyChanged, this, [&](bool busy, const QString&, int done, int) {
      // The snapshot is taken once, at 143 of 292 commands, so the count text is text 5480 filled
      // with "143" and "292" and the bar reads 143 of 292.
      if (!busy || done != 143) return;
      seen.visible = progress.isVisible();
      QTest::mouseClick(other, Qt::LeftButton);
      seen.noCloseBox = !(progress.windowFlags() & Qt::WindowCloseButtonHint);
      seen.title = progress.windowTitle();
      seen.status = progress.statusText();
      seen.count = progress.countText();
      auto* bar = progress.findChild<QProgressBar*>("prgUpload");
      seen.barMax = bar->maximum();
      seen.bar = QString::number(bar->value());
    });

    // Read returns only after the read ends; the handler above runs inside it.
    const kv::app::Result read = rig.session.Read();
    QVERIFY2(read.ok(), read.text.c_str());
    QVERIFY(seen.visible);
    QCOMPARE(clicks, 0);  // the owner took no click while the read ran
    QVERIFY(seen.noCloseBox);
    QCOMPARE(seen.title, QString::fromStdString(kv::LoadText(6056)));
    QCOMPARE(seen.status, QString::fromStdString(kv::LoadText(6004)));
    QCOMPARE(seen.count, QString::fromStdString(kv::LoadText(5480, {"143", "292"})));
    QCOMPARE(seen.barMax, 292);
    QCOMPARE(seen.bar, QString("143"));
    QVERIFY(!progress.isVisible());

    // Text 5482 filled with an empty argument gives its fixed lead-in, which the elapsed text must
    // start with.
    QVERIFY(progress.elapsedText().startsWith(QString::fromStdString(kv::LoadText(5482, {""}))));
  }

  void withoutTheCallersTextsItSaysNowDownloadingAndKeepsItsSize() {
    kvtest::SessionRig rig;
    kv::frmUpload progress(rig.adapter, {});
    const QString downloading = QString::fromStdString(kv::LoadText(6004));
    // Without caller texts, title and status both fall back to text 6004.
    QCOMPARE(progress.windowTitle(), downloading);
    QCOMPARE(progress.statusText(), downloading);
    progress.show();
    const QSize size = progress.size();
    // Doubling the size has no effect because the window keeps a fixed size.
    progress.resize(size * 2);
    QCOMPARE(progress.size(), size);
  }

  void theCallersTextsLastForOneCommand() {
    kvtest::SessionRig rig;
    QVERIFY(rig.connect());
    QWidget owner;
    kv::frmUpload progress(rig.adapter, {}, &owner);
    progress.setCaption("Reading the history");
    progress.setStatusText("Please wait");
    QString title, status;
    // Each read overwrites title and status at its first command, so after the second Read they
    // hold that read's values.
    connect(&rig.adapter, &kv::SessionAdapter::busyChanged, this, [&](bool busy, const QString&, int done, int) {
      if (busy && done == 1) {
        title = progress.windowTitle();
        status = progress.statusText();
      }
    });
    QVERIFY(rig.session.Read().ok());
    QCOMPARE(title, QString("Reading the history"));
    QCOMPARE(status, QString("Please wait"));
    // The second read shows title 6056 and status 6004 again, proving the caller's texts were used
    // once only.
    QVERIFY(rig.session.Read().ok());
    QCOMPARE(title, QString::fromStdString(kv::LoadText(6056)));
    QCOMPARE(status, QString::fromStdString(kv::LoadText(6004)));
  }

  void cancelEndsTheReadAndLeavesTheRecord() {
    kvtest::SessionRig rig;
    QVERIFY(rig.connect());
    QWidget owner;
    kv::frmUpload progress(rig.adapter, {}, &owner);
    // A copy of the record before the read, for checking that a cancelled read changes nothing.
    const kv::clsInstrument before = rig.session.Record();

    bool closeRefused = false;
    const auto once = connect(&rig.adapter, &kv::SessionAdapter::busyChanged, this, [&](bool busy, const QString&, int done, int) {
      if (!busy || done != 100) return;
      // At 100 commands, close() must be refused while the read runs; only Cancel ends it.
      progress.close();
      closeRefused = progress.isVisible();
      QTest::mouseClick(progress.findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    });

    const kv::app::Result read = rig.session.Read();
    QCOMPARE(read.outcome, kv::app::Outcome::Cancelled);
    QCOMPARE(QString(kv::app::OutcomeName(read.outcome)), QString("cancelled"));
    QVERIFY(closeRefused);
    QVERIFY(rig.session.Record() == before);
    QVERIFY(!progress.isVisible());
    // Without this disconnect, the next read would also be cancelled at 100 commands.
    disconnect(once);

    // The cancel was for that read only: the next one runs to its end.
    const kv::app::Result again = rig.session.Read();
    QVERIFY2(again.ok(), again.text.c_str());
    // The full read does change the record, so the equality check above is not trivially true.
    QVERIFY(!(rig.session.Record() == before));
  }

  void escapeCancelsAsTheButtonDoes() {
    kvtest::SessionRig rig;
    QVERIFY(rig.connect());
    QWidget owner;
    kv::frmUpload progress(rig.adapter, {}, &owner);
    connect(&rig.adapter, &kv::SessionAdapter::busyChanged, this, [&](bool busy, const QString&, int done, int) {
      if (busy && done == 10) QTest::keyClick(&progress, Qt::Key_Escape);
    });
    QCOMPARE(rig.session.Read().outcome, kv::app::Outcome::Cancelled);
  }

  void aWriteCountsItsGroups() {
    kvtest::SessionRig rig;
    QVERIFY(rig.connect());
    // Update needs a record already read, and the user ID change gives it something to write.
    QVERIFY(rig.session.Read().ok());
    QWidget owner;
    kv::frmUpload progress(rig.adapter, {}, &owner);
    rig.session.Record().setUserID("TECHNICIAN 7");
    QString title, count, expected;
    connect(&rig.adapter, &kv::SessionAdapter::busyChanged, this, [&](bool busy, const QString&, int done, int total) {
      // Keeps the last values seen while the window was open, so count and expected are taken at
      // the same moment.
      if (busy && total > 0 && progress.isVisible()) {
        title = progress.windowTitle();
        count = progress.countText();
        expected = QString::fromStdString(kv::LoadText(5481, {std::to_string(done), std::to_string(total)}));
      }
    });
    const kv::app::Result update = rig.session.Update();
    QVERIFY2(update.ok(), update.text.c_str());
    // A write uses title 6057 and counts with text 5481.
    QCOMPARE(title, QString::fromStdString(kv::LoadText(6057)));
    QVERIFY(!count.isEmpty());
    QCOMPARE(count, expected);
  }
};

QTEST_MAIN(ProgressTest)
#include "progress_test.moc"
