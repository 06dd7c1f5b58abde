// The read-back after Update in the main window: a monitor that answers a
// write as taken but keeps its old alarm point is caught and named.
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include "base/texts.h"
#include "main_window_rig.h"
#include "windows/frm_upload.h"

using kv::MessageBox;

namespace {
QString T(int id, std::initializer_list<std::string> args = {}) {
  return QString::fromStdString(kv::LoadText(id, std::vector<std::string>(args)));
}

// The lines of the information log in `color` that contain `part`.
int LinesIn(const QTextEdit& log, const QColor& color, const QString& part) {
  int n = 0;
  for (QTextBlock b = log.document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().foreground().color() == color && it.fragment().text().contains(part)) ++n;
  return n;
}
}  // namespace

class WriteVerifyWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    kvtest::ResetBoxes();
    kv::SetLanguage(kv::Language::English);
  }

  void updateNamesTheAlarmPointTheMonitorDidNotKeep_data() {
    QTest::addColumn<QString>("kept");
    QTest::newRow("holds what it echoes") << QString();
    QTest::newRow("keeps its old alarm point") << QString("A2");
  }
  void updateNamesTheAlarmPointTheMonitorDidNotKeep() {
    QFETCH(QString, kept);
    kvtest::MainWindowRig rig;
    rig.ports.faults.keptOnWrite = kept.toStdString();
    QVERIFY(rig.start());
    rig.window->readMonitor();
    QCOMPARE(rig.session.Record().Alarm(0), 10.0f);
    rig.session.Record().setAlarm(0, 12.0f);
    // The progress window's text while the read-back runs.
    QStringList labels;
    auto* progress = rig.window->findChild<kv::frmUpload*>();
    QVERIFY(progress);
    QObject::connect(&rig.adapter, &kv::SessionAdapter::busyChanged, progress, [&] {
      if (progress->isVisible() && !labels.contains(progress->statusText())) labels << progress->statusText();
    }, Qt::QueuedConnection);
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption0"), Qt::LeftButton);
    QTRY_VERIFY(!rig.session.Busy().busy);
    // The question, then a box only for a write not verified: success is said in the log.
    QTRY_VERIFY(MessageBox::shown().size() >= (kept.isEmpty() ? 1u : 2u));
    QTest::qWait(100);
    QCOMPARE(MessageBox::shown().size(), kept.isEmpty() ? std::size_t(1) : std::size_t(2));

    const auto& verdictBox = MessageBox::shown().back();
    auto* log = rig.find<QTextEdit>("rtbLog");
    const QString named = "Alarm: 12.0 -> 10.0";
    QVERIFY(rig.session.LastVerdict().has_value());
    const QString count = QString::number(rig.session.LastVerdict()->settings);
    QVERIFY(log->toPlainText().contains(T(5861, {count.toStdString()})));
    QVERIFY2(labels.contains(T(5860, {count.toStdString()})), qPrintable(labels.join(" | ")));
    if (kept.isEmpty()) {
      QCOMPARE(verdictBox.kind, MessageBox::Kind::Question);
      QVERIFY(log->toPlainText().contains(T(5862, {count.toStdString()})));
      QCOMPARE(LinesIn(*log, QColor(255, 0, 0), "Alarm"), 0);
      QCOMPARE(rig.session.Record().Alarm(0), 12.0f);
    } else {
      QCOMPARE(verdictBox.kind, MessageBox::Kind::Critical);
      QVERIFY2(verdictBox.text.contains(named), qPrintable(verdictBox.text));
      QCOMPARE(LinesIn(*log, QColor(255, 0, 0), named), 1);
      QVERIFY(!log->toPlainText().contains(T(5429).trimmed()));
      // The window shows what the monitor holds.
      QCOMPARE(rig.session.Record().Alarm(0), 10.0f);
      QCOMPARE(rig.window->lastRead()->Alarm(0), 10.0f);
    }
  }
};

QTEST_MAIN(WriteVerifyWindowTest)
#include "write_verify_test.moc"
