// The fleet run window driven as a user would: a template file typed in,
// "write without asking" ticked, Start; monitor after monitor plugged in at
// the same path, one of them pulled out in the middle of its write, one
// repeating a serial number; Stop; the summary.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

#include <fstream>
#include <sstream>

#include "base/texts.h"
#include "fleet_run_rig.h"
#include "gui_rig.h"
#include "main_window_rig.h"

using kv::MessageBox;
using State = kv::frmFleetRun::State;

namespace {
// This is the build directory the rig starts kv7300-sim from, given at build time.
const QString kBin = QStringLiteral(KV_BINARY_DIR);
// The brace list is turned into the vector LoadText takes.
QString T(int id, std::initializer_list<std::string> args = {}) {
  return QString::fromStdString(kv::LoadText(id, std::vector<std::string>(args)));
}
// Binary mode keeps the summary's "\r\n" endings, so the checks below see them exactly.
std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

class FleetRunWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    kvtest::ResetBoxes();
    kv::SetLanguage(kv::Language::English);
  }

  void fiveMonitorsOneRepeatedAndOneUnpluggedMidWrite() {
    kvtest::FleetRig rig(kBin);
    QVERIFY(rig.start({"--serial", "FLEET-0001"}));
    auto* file = rig.find<QLineEdit>("txtFile");
    file->setFocus();
    QTest::keyClicks(file, rig.templatePath());
    rig.find<QCheckBox>("chkYes")->setFocus();
    QTest::keyClick(rig.find<QCheckBox>("chkYes"), Qt::Key_Space);
    QVERIFY(rig.find<QCheckBox>("chkYes")->isChecked());
    // Space on the focused button presses Start from the keyboard.
    QTest::keyClick(rig.find<QPushButton>("cmdStart"), Qt::Key_Space);
    QVERIFY(rig.window->state() != State::Idle);

    struct Monitor {
      const char* serial;
      QStringList extra;
      kv::app::FleetMonitor::State state;
    } monitors[] = {
        {"FLEET-0001", {}, kv::app::FleetMonitor::State::Verified},
        {"FLEET-0002", {}, kv::app::FleetMonitor::State::Verified},
        {"FLEET-0099", {"--unplug-at", "A2,W"}, kv::app::FleetMonitor::State::Failed},
        {"FLEET-0003", {}, kv::app::FleetMonitor::State::Verified},
        {"FLEET-0004", {}, kv::app::FleetMonitor::State::Verified},
        {"FLEET-0002", {}, kv::app::FleetMonitor::State::Skipped},
        {"FLEET-0005", {}, kv::app::FleetMonitor::State::Verified},
    };
    const int count = static_cast<int>(std::size(monitors));
    for (int i = 0; i < count; ++i) {
      // start() already plugged the first monitor, so plugging starts at the second one.
      if (i > 0) QVERIFY(rig.sim.Plug(QStringList{"--serial", monitors[i].serial} + monitors[i].extra));
      // monitors() grows by one row per monitor, in plug order. The 30 s allows for a whole read,
      // write and verify.
      QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(rig.window->monitors().size()), i + 1, 30000);
      const auto& m = rig.window->monitors().back();
      QCOMPARE(m.serial, std::string(monitors[i].serial));
      QCOMPARE(m.state, monitors[i].state);
      // A failed monitor was pulled out mid-write, so the window's own unplug wait is not checked
      // for it.
      if (m.state != kv::app::FleetMonitor::State::Failed) {
        // Done: the window asks for the next one and waits for this one to go.
        QCOMPARE(rig.window->state(), State::WaitingForUnplug);
        QCOMPARE(rig.window->statusText(), T(5869));
      }
      rig.sim.Unplug();
      QTRY_COMPARE_WITH_TIMEOUT(rig.window->state(), State::WaitingForMonitor, 10000);
      // The waiting text names "kv7300", the name the rig gave the window.
      QCOMPARE(rig.window->statusText(), T(5868, {"kv7300"}));
    }
    // The repeated serial number was asked about, and left alone.
    QVERIFY(std::any_of(MessageBox::shown().begin(), MessageBox::shown().end(),
                        [](const MessageBox::Shown& s) { return s.text == T(5879, {"FLEET-0002"}); }));
    QCOMPARE(rig.window->countText(), T(5876, {"5", "1", "1"}));

    QTest::keyClick(rig.find<QPushButton>("cmdStop"), Qt::Key_Space);
    QCOMPARE(rig.window->state(), State::Ended);
    auto* table = rig.find<QTableWidget>("tblSummary");
    // The summary has one row per monitor, the repeated serial number included: seven rows.
    QCOMPARE(table->rowCount(), count);
    QCOMPARE(table->item(2, 0)->text(), QString("FLEET-0099"));
    // Row 2 is the third monitor plugged, the one pulled out during its write.
    QVERIFY(table->item(2, 2)->text().startsWith("failed: "));
    QCOMPARE(table->item(3, 3)->text(), QString("Alarm: 10.0 -> 12.0"));
    QVERIFY(!rig.window->summaryPath().isEmpty());
    const std::string summary = ReadAll(rig.window->summaryPath());
    QVERIFY(summary.find("FLEET-0005,STATION 001,verified,Alarm: 10.0 -> 12.0\r\n") != std::string::npos);
    // The file has one line more than the seven monitor rows.
    QCOMPARE(static_cast<int>(std::count(summary.begin(), summary.end(), '\n')), count + 1);
  }

  // Without "write without asking": each monitor waits for Write or Skip.
  void aMonitorWaitsForWriteOrSkip() {
    kvtest::FleetRig rig(kBin);
    QVERIFY(rig.start({"--serial", "FLEET-0001"}));
    // Choosing optRecord and leaving "write without asking" unticked makes each monitor stop at
    // Asking.
    rig.find<QRadioButton>("optRecord")->setFocus();
    QTest::keyClick(rig.find<QRadioButton>("optRecord"), Qt::Key_Space);
    QVERIFY(rig.find<QRadioButton>("optRecord")->isChecked());
    QTest::mouseClick(rig.find<QPushButton>("cmdStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.window->state(), State::Asking, 15000);
    QVERIFY(rig.find<QPlainTextEdit>("txtChanges")->toPlainText().contains("Alarm: 10.0 -> 12.0"));
    // A monitor gets no row until Write or Skip answers it.
    QVERIFY(rig.window->monitors().empty());
    QTest::keyClick(rig.find<QPushButton>("cmdWrite"), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(rig.window->monitors().size()), 1, 15000);
    QCOMPARE(rig.window->monitors()[0].state, kv::app::FleetMonitor::State::Verified);

    QVERIFY(rig.sim.Plug({"--serial", "FLEET-0002"}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.window->state(), State::Asking, 15000);
    QTest::keyClick(rig.find<QPushButton>("cmdSkip"), Qt::Key_Space);
    QCOMPARE(rig.window->monitors().back().state, kv::app::FleetMonitor::State::Skipped);
    // The second monitor was skipped after the first was written, giving 1 verified, 0 failed and
    // 1 skipped.
    QCOMPARE(rig.window->countText(), T(5876, {"1", "0", "1"}));
  }

  // The main window opens it from its File menu, by the keyboard.
  void theMainWindowOpensItFromTheFileMenu() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    QAction* action = rig.window->findChild<QAction*>("actFleetRun");
    QVERIFY(action);
    QVERIFY(rig.window->findChild<QMenu*>("mnuFile")->actions().contains(action));
    bool opened = false;
    // The zero-delay timer fires from the first event loop that runs. While trigger() shows the
    // window modally, that loop is the window's own. Escape closes the window so trigger()
    // returns.
    QTimer::singleShot(0, [&] {
      auto* dialog = rig.window->findChild<kv::frmFleetRun*>();
      opened = dialog && dialog->isVisible();
      if (dialog) QTest::keyClick(dialog, Qt::Key_Escape);
    });
    action->trigger();
    QVERIFY(opened);
  }
};

// QTEST_MAIN creates the QApplication and runs each private slot.
QTEST_MAIN(FleetRunWindowTest)
#include "fleet_run_test.moc"
