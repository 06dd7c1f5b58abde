// The calibration window against the virtual monitor in this process.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "base/texts.h"
#include "files/calibration_log.h"
#include "gui_rig.h"
#include "support/test_files.h"
#include "windows/busy_scope.h"
#include "windows/frm_upload.h"
#include "windows/frm_calibration.h"
#include "windows/frm_upload_calib.h"
#include "windows/live_plot.h"

using kv::MessageBox;

namespace {

// Shorthand that turns a text id into a QString for comparisons.
QString T(int id) { return QString::fromStdString(kv::LoadText(id)); }

// The main window's part: its scope, and the calibration window it opens.
struct Harness {
  // The rig is built with the given faults. Every serial log line from then on, including those of
  // connect, is kept as a std::string for sent() to search.
  explicit Harness(kv::sim::Faults faults = {}) : rig(faults) {
    QObject::connect(&rig.adapter, &kv::SessionAdapter::serialLogLine,
                     [this](const QString& line) { serial.push_back(line.toStdString()); });
  }

  // Connected and read, as the main window is when its Calibration button works.
  bool connect() { return rig.connect() && rig.session.Read().ok(); }
  // The order matters: main is shown, the scope is built on it, and then the calibration window is
  // created with that scope and parented to main. Returns false if the window has not reported
  // loaded within 30 s.
  bool open() {
    main.show();
    scope = std::make_unique<kv::BusyScope>(rig.adapter, main, kv::FontData{});
    window = std::make_unique<kv::frmCalibration>(rig.adapter, *scope, &main);
    window->show();
    return QTest::qWaitFor([&] { return window->loaded(); }, 30000);
  }
  // Fails at the first step that fails; open is not tried if connecting or reading fails.
  bool connectAndOpen() { return connect() && open(); }

  // The virtual monitor behind the rig's ports, whose model the tests adjust.
  kv::sim::VirtualMonitor& monitor() { return rig.ports.monitor(); }
  // The commands sent that start with `key`, as the serial log shows them.
  std::vector<std::string> sent(const std::string& key) {
    // Example: a logged line holding "W : [STX]0001SZ,C,…[ETX]" gives the body "SZ,C,…". Four
    // characters after the marker are skipped, then the text is cut at [ETX].
    std::vector<std::string> out;
    const std::string stx = "W : [STX]";
    for (const std::string& line : serial) {
      const auto at = line.find(stx);
      if (at == std::string::npos) continue;
      std::string body = line.substr(at + stx.size() + 4);  // after the address
      body = body.substr(0, body.find("[ETX]"));
      // rfind with a start of 0 is a prefix test. sent("S2,W") therefore matches "S2,W,1,50.0" but
      // not a command that only contains the key further in.
      if (body.rfind(key, 0) == 0) out.push_back(body);
    }
    return out;
  }
  // Space on the check box, as a user toggles it.
  void toggleBox() {
    // Row 0, column 1 is the check-box cell. The Space key goes to the viewport, the way a
    // keyboard user would toggle it.
    grid().setFocus();
    grid().setCurrentCell(0, 1);
    QTest::keyClick(grid().viewport(), Qt::Key_Space);
  }
  // The widgets are looked up by object name and dereferenced without a check, so these helpers
  // assume the window has created them.
  QTableWidget& grid() { return *window->findChild<QTableWidget*>("vfgCal"); }
  QTableWidgetItem& cell(int column) { return *grid().item(0, column); }
  QPushButton& button(int i) { return *window->findChild<QPushButton*>(QString("cmdCal%1").arg(i)); }
  QCheckBox& override() { return *window->findChild<QCheckBox*>("chkOverride"); }
  // A sensor without noise that answers the gas at once, and a short stable window.
  void quickSensor(double base, double gain) {
    // The changes are made on the monitor's model in this process. StabilitySeconds set to 3
    // shortens how long a reading must hold before it counts as stable.
    kv::sim::DeviceModel& m = monitor().model();
    m.readingNoise = 0.0;
    m.readingBase = base;
    m.spanGain = gain;
    m.sensorTauMs = 0;
    rig.session.Values().StabilitySeconds = 3;
  }
  bool waitStable() {
    // Stable means that stabilityText equals text 5904. The wait gives up after 15 s and returns
    // false.
    return QTest::qWaitFor([&] { return window->stabilityText() == T(5904); }, 15000);
  }
  // A reading counts as shown when column 3 is neither empty nor the "-----" placeholder.
  bool readingShown() { return cell(3).text() != "-----" && !cell(3).text().isEmpty(); }
  // The calibration record's lines after the header.
  std::vector<std::string> recordLines() {
    // Only lines ending in CRLF are kept, and then the header line is dropped. Example:
    // "H\r\nA\r\nB" yields just "A", because "B" has no terminator. An empty file yields nothing.
    const std::string text = kvtest::ReadFile(kv::CalibrationLogPath(rig.folder.path().toStdString()));
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(text.substr(at, end - at));
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  // Types into the concentration cell and presses Enter; the editor, when it stayed open.
  QLineEdit* typeConcentration(const QString& text) {
    // Selecting column 2 may open the editor through the table's edit triggers. If it does not,
    // editItem opens it.
    grid().setFocus();
    grid().setCurrentCell(0, 2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!editor) {
      grid().editItem(&cell(2));
      editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    }
    // nullptr here means no editor could be opened, which a caller cannot tell apart from an
    // accepted value.
    if (!editor) return nullptr;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // After Return, a focused line edit means the value was refused and the editor stayed open.
    // nullptr means the value was taken.
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
  }

  // Members are destroyed in reverse order: window, scope, main, serial, rig. The calibration
  // window and the scope go before the rig they refer to. The window, though parented to main, is
  // deleted first, so main does not delete it again.
  kvtest::SessionRig rig;
  std::vector<std::string> serial;
  QWidget main;
  std::unique_ptr<kv::BusyScope> scope;
  std::unique_ptr<kv::frmCalibration> window;
};

}  // namespace

class CalibrationTest : public QObject {
  Q_OBJECT

 private slots:
  // English is set because several checks compare literal English result texts.
  void init() {
    kvtest::ResetBoxes();
    kv::SetLanguage(kv::Language::English);
  }

  void thePlotKeepsTheLastMinutesAndTimesARun() {
    kv::LivePlot plot;
    QCOMPARE(plot.minutes(), 2);
    // Readings from 0 s to 180 s, every 10 s: 19 in all.
    for (int s = 0; s <= 180; s += 10) plot.addReading(s * 1000LL, static_cast<float>(s));
    plot.addReading(185000, -101.0f);  // no value: a gap, still a reading
    // The last reading is at 185 s, and two minutes back is 65 s. That keeps 70..180 s, which is
    // 12 readings, plus the gap at 185 s: 13.
    QCOMPARE(plot.shownReadings(), 13);  // 70 s to 185 s
    plot.setNow(200000);
    // With now at 200 s the window starts at 80 s. That leaves 80..180 s, 11 readings, plus 185 s:
    // 12.
    QCOMPARE(plot.shownReadings(), 12);  // 80 s on
    plot.startRun("Zero", 135000);
    // The run started at 135 s, and now is 200 s, so 65 s have passed, shown as 1:05.
    QCOMPARE(plot.runText(), QString("Zero 1:05"));
    plot.stopRun();
    QCOMPARE(plot.runText(), QString());
    // A level of 0 counts as no span level at all.
    plot.setSpanLevel(0.0f);
    QCOMPARE(plot.spanLevel(), std::nullopt);
    plot.setSpanLevel(25.0f);
    QCOMPARE(plot.spanLevel(), std::optional<float>(25.0f));
    plot.resize(400, 200);
    QVERIFY(!plot.grab().isNull());  // paints readings, the gap and the level
  }

  void aSlowMonitorStillLeavesTheGasSelectable() {
    kv::sim::Faults slow;
    // Each answer is slowed by 1200 ms, so the window can be inspected before its first reads
    // finish.
    slow.lateMs = 1200;
    Harness h(slow);
    QVERIFY(h.rig.connect());
    h.main.show();
    h.scope = std::make_unique<kv::BusyScope>(h.rig.adapter, h.main, kv::FontData{});
    h.window = std::make_unique<kv::frmCalibration>(h.rig.adapter, *h.scope, &h.main);
    h.window->show();
    // Nothing to press until the gas is read.
    QVERIFY(!h.button(0).isEnabled());
    QVERIFY(!h.button(1).isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return h.window->loaded(); }, 30000));
    QCOMPARE(h.cell(0).text(), QString("H2S(100.0ppm)"));
    QCOMPARE(h.cell(2).text(), QString("25.0"));
    QCOMPARE(h.cell(1).checkState(), Qt::Checked);
    QVERIFY(h.cell(1).flags() & Qt::ItemIsUserCheckable);
    QVERIFY(h.button(0).isEnabled());
    QVERIFY(h.button(3).isEnabled());
    // Button 1 stays disabled because the reading is not yet stable near the span concentration.
    QVERIFY(!h.button(1).isEnabled());  // until the span gas reads stable
    QCOMPARE(h.window->statusText(), QString());
    // The readings started only after the reads.
    const auto gas = h.sent("SA,R");
    QCOMPARE(gas.size(), std::size_t{1});
    // No DN,R command may be logged before the first SA,R line. This is the test's check that
    // readings start only after the gas read.
    const auto sa = std::find_if(h.serial.begin(), h.serial.end(),
                                 [](const std::string& l) { return l.find("SA,R,") != std::string::npos; });
    QVERIFY(std::none_of(h.serial.begin(), sa, [](const std::string& l) { return l.find("DN,R,") != std::string::npos; }));
  }

  void everyWayOfClosingSwitchesTheReadingsAndThePumpOff() {
    const char* ways[] = {"close box", "Esc", "Exit"};
    // Each way of closing gets a fresh Harness, so no state carries over between them.
    for (const char* way : ways) {
      Harness h;
      QVERIFY(h.connectAndOpen());
      // The pump and the readings must be on first, so that switching them off can be observed.
      QVERIFY(h.monitor().model().pumpOn);
      QTRY_VERIFY_WITH_TIMEOUT(h.readingShown(), 10000);
      QVERIFY(h.rig.session.ReadingsOn());
      const QString w = way;
      if (w == "close box")
        h.window->close();
      else if (w == "Esc")
        QTest::keyClick(h.window.get(), Qt::Key_Escape);
      else
        QTest::mouseClick(&h.button(3), Qt::LeftButton);
      // QTRY is used because the close may have to wait for a command that is running.
      QTRY_VERIFY2(!h.window->isVisible(), way);
      QVERIFY2(!h.rig.session.ReadingsOn(), way);
      QVERIFY2(!h.monitor().model().pumpOn, way);
      // The BP,W commands were sent exactly twice, 1 on opening and 0 on closing.
      QCOMPARE(h.sent("BP,W"), (std::vector<std::string>{"BP,W,1", "BP,W,0"}));
      // The main window's next read is not broken by a reading left polling.
      const kv::app::Result read = h.scope->run([&] { return h.rig.session.Read(); });
      QVERIFY2(read.ok(), read.text.c_str());
      QVERIFY2(MessageBox::shown().empty(), way);
    }
  }

  void noConcentrationKeepsTheBoxGreyAndSpanRefuses() {
    Harness h;
    QVERIFY(h.connect());
    // The concentration is removed on the monitor before open, so the window loads with none.
    h.monitor().model().working.gas.AutoCalib = -101;
    QVERIFY(h.open());
    QCOMPARE(h.cell(2).text(), QString("-----"));
    QCOMPARE(h.cell(1).checkState(), Qt::Unchecked);
    // Grey, RGB 192, marks a box that cannot be checked.
    QCOMPARE(h.cell(1).background().color(), QColor(192, 192, 192));
    // Space has no effect on the greyed box.
    h.toggleBox();
    QCOMPARE(h.cell(1).checkState(), Qt::Unchecked);
    // Span is refused with one box: nothing is sent and nothing is recorded.
    QTest::mouseClick(&h.button(1), Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().back().text, T(5380));
    QCOMPARE(MessageBox::shown().back().title, T(5346));
    QVERIFY(h.sent("S2,W").empty());
    QVERIFY(h.recordLines().empty());

    // An unchecked box of a gas that has a concentration says so instead.
    QVERIFY(h.typeConcentration("30") == nullptr);
    QCOMPARE(h.cell(1).checkState(), Qt::Checked);
    h.toggleBox();
    QCOMPARE(h.cell(1).checkState(), Qt::Unchecked);
    QVERIFY(!h.window->spanSelected());
    QTest::mouseClick(&h.button(1), Qt::LeftButton);
    QCOMPARE(MessageBox::shown().back().text, T(5345));
    QVERIFY(h.sent("S2,W").empty());
  }

  void typedConcentrationsAreCheckedAndTheSpanSendsTheOneTaken() {
    Harness h;
    QVERIFY(h.connectAndOpen());
    // Each of these entries keeps the editor open, puts a status text up, and leaves the stored
    // concentration at 25.0.
    for (const char* bad : {"150", "-1", "abc"}) {
      QLineEdit* editor = h.typeConcentration(bad);
      QVERIFY2(editor != nullptr, bad);  // refused: the editor stays open
      QVERIFY2(!h.window->statusText().isEmpty(), bad);
      QCOMPARE(h.window->calibrationRecord().AutoCalib(0), 25.0f);
    }
    // 50 is accepted: the cell shows it with one decimal, the status clears, and the plot's span
    // level follows.
    QVERIFY(h.typeConcentration("50") == nullptr);
    QCOMPARE(h.cell(2).text(), QString("50.0"));
    QCOMPARE(h.window->statusText(), QString());
    QCOMPARE(h.window->plot().spanLevel(), std::optional<float>(50.0f));

    // Clean air is far from 50: only the override offers Span.
    QVERIFY(!h.button(1).isEnabled());
    // Space on the focused override check box enables Span even though the reading is far from 50.
    h.override().setFocus();
    QTest::keyClick(&h.override(), Qt::Key_Space);
    QVERIFY(h.button(1).isEnabled());
    QTest::mouseClick(&h.button(1), Qt::LeftButton);
    // The typed value, not the one loaded, is what goes out in S2,W.
    QCOMPARE(h.sent("S2,W"), std::vector<std::string>{"S2,W,1,50.0"});
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Information);
    QCOMPARE(MessageBox::shown().back().text, QString("H2S  ") + T(5354));
    QCOMPARE(MessageBox::shown().back().title, T(5355));
    const auto lines = h.recordLines();
    QCOMPARE(lines.size(), std::size_t{1});
    // The record line carries the run, the serial number, the gas and the concentration used.
    QVERIFY2(lines[0].find(",Span,KV7300-00012345,H2S,50.0,") != std::string::npos, lines[0].c_str());
    // Readings are on again after the run.
    QVERIFY(h.rig.session.ReadingsOn());
    QVERIFY(h.button(0).isEnabled());
  }

  void aMonitorThatStaysBusyEndsTheZeroRunAtTheLimit() {
    Harness h;
    // The limit is set before connect, so the run times out after 2 s.
    h.rig.session.Values().CalibrationLimitSeconds = 2;
    QVERIFY(h.connect());
    // The monitor stays busy for so many polls that the limit ends the run first.
    h.monitor().model().zeroBusyPolls = 1000000;
    QVERIFY(h.open());
    QTest::mouseClick(&h.button(0), Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Critical);
    QVERIFY(MessageBox::shown().back().text.startsWith(T(5413)));
    // The box says why, as the record does.
    QCOMPARE(MessageBox::shown().back().text, T(5413) + "\n" + QString::fromStdString(kv::LoadText(5740, {"2"})));
    // The readings are back, the window is still open, and Zero can be pressed again.
    QVERIFY(h.rig.session.ReadingsOn());  // on again whatever the outcome
    QVERIFY(h.window->isVisible());
    QVERIFY(h.button(0).isEnabled());
    const auto lines = h.recordLines();
    QCOMPARE(lines.size(), std::size_t{1});
    // The record marks the failed zero with "-----" readings and "No answer".
    QVERIFY2(lines[0].find(",Zero,KV7300-00012345,H2S,0.0,-----,-----,No answer") != std::string::npos,
             lines[0].c_str());
  }

  // The monitor cannot be told to stop a calibration it has begun: Cancel is
  // there only until the command goes out, then "Stop waiting", which leaves
  // the result not confirmed rather than failed.
  void cancelBeforeTheCommandAndStopWaitingAfterIt() {
    // One row per cancel moment: the expected record ending and the expected result text.
    struct Case {
      const char* what;
      bool afterSending;
      QString record;
      QString result;
    };
    const Case cases[] = {
        {"before", false, ",Cancelled", QString::fromStdString(kv::LoadText(5914, {kv::LoadText(5218), kv::LoadText(5460)}))},
        {"after", true, ",Not confirmed", QString::fromStdString(kv::LoadText(5913, {kv::LoadText(5218)}))},
    };
    for (const Case& c : cases) {
      Harness h;
      QVERIFY(h.connect());
      h.monitor().model().zeroBusyPolls = 1000000;
      QVERIFY(h.open());
      QString captionBefore, captionAfter, elapsed, step;
      bool noteShown = false, clicked = false;
      // Clicks Cancel on the progress window that is a child of the calibration window, and notes
      // that it happened.
      const auto press = [&] {
        auto* progress = h.window->findChild<kv::frmUploadCalib*>();
        QTest::mouseClick(progress->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        clicked = true;
      };
      // The zero has begun, its command not yet out.
      const auto atStart = QObject::connect(&h.rig.adapter, &kv::SessionAdapter::busyChanged, h.window.get(),
                                            [&](bool busy, const QString& command) {
                                              auto* progress = h.window->findChild<kv::frmUploadCalib*>();
                                              if (!busy || command != "zero" || !progress || !captionBefore.isEmpty())
                                                return;
                                              captionBefore = progress->cancelText();
                                              if (!c.afterSending) press();
                                            });
      // The monitor is asked for the result: the command went out long ago.
      const auto atCheck = QObject::connect(&h.rig.adapter, &kv::SessionAdapter::serialLogLine, h.window.get(),
                                            [&](const QString& line) {
                                              if (clicked || !line.contains("W : [STX]0001SZ,C,")) return;
                                              auto* progress = h.window->findChild<kv::frmUploadCalib*>();
                                              captionAfter = progress->cancelText();
                                              elapsed = progress->elapsedText();
                                              step = h.window->stepText();
                                              noteShown = progress->findChild<QLabel*>("lblNote")->isVisible();
                                              press();
                                            });
      // The whole zero run, and both handlers, happen inside this click. The disconnects then keep
      // them from firing in later checks.
      QTest::mouseClick(&h.button(0), Qt::LeftButton);
      QObject::disconnect(atStart);
      QObject::disconnect(atCheck);
      QVERIFY2(clicked, c.what);
      QCOMPARE(captionBefore, T(7011));
      if (c.afterSending) {
        // After sending, the button's caption has changed and a note is visible.
        QCOMPARE(captionAfter, T(5907));
        QVERIFY(noteShown);
        // The time limit is in sight while the monitor works.
        QVERIFY2(elapsed.endsWith(" 3:00"), qPrintable(elapsed));
        QCOMPARE(step, QString::fromStdString(kv::LoadText(5902, {"3:00"})));
      } else {
        // Cancelled before sending, so no SZ,W command was written.
        QVERIFY(h.sent("SZ,W").empty());
      }
      // Not a failure: no box, the window stays, the readings come back.
      QVERIFY2(MessageBox::shown().empty(), c.what);
      QVERIFY(h.window->isVisible());
      QTRY_VERIFY(h.rig.session.ReadingsOn());
      QCOMPARE(h.window->resultText(), c.result);
      QCOMPARE(h.window->stepText(), T(5900));
      const auto lines = h.recordLines();
      QCOMPARE(lines.size(), std::size_t{1});
      QVERIFY2(QString::fromStdString(lines[0]).endsWith(c.record), lines[0].c_str());
      // The session still answers a normal read through the scope after either kind of cancel.
      QVERIFY(h.scope->run([&] { return h.rig.session.Read(); }).ok());
    }
  }

  // Step 1 zero in clean air, step 2 span with the span gas; each result says
  // which run, the readings before and after and the concentration.
  void aGuidedZeroThenSpan() {
    Harness h;
    QVERIFY(h.connect());
    // Base 1.5 with gain 0.9. The expected 22.5 later is 25 ppm times that 0.9.
    h.quickSensor(1.5, 0.9);
    QVERIFY(h.open());
    QCOMPARE(h.window->stepText(), T(5900));
    QCOMPARE(h.window->resultText(), QString());
    QVERIFY(h.waitStable());
    QTest::mouseClick(&h.button(0), Qt::LeftButton);
    // "before" is the base reading of 1.5, and "after" is the zeroed 0.0.
    QCOMPARE(h.window->resultText(), QString("Zero: done. Reading before 1.5, after 0.0 ppm."));
    QCOMPARE(h.window->stepText(), QString::fromStdString(kv::LoadText(5901, {"25.0", "ppm", "H2S"})));
    QTRY_COMPARE(h.cell(3).text(), QString("0.0"));

    // Gas is applied on the model. With no sensor lag the reading moves straight to 22.5.
    h.monitor().model().appliedGas = 25.0;  // the technician opens the span gas
    QTRY_COMPARE(h.cell(3).text(), QString("22.5"));
    QVERIFY(h.waitStable());
    QTRY_VERIFY(h.button(1).isEnabled());
    QTest::mouseClick(&h.button(1), Qt::LeftButton);
    QCOMPARE(h.sent("S2,W"), std::vector<std::string>{"S2,W,1,25.0"});
    // After the span the reading matches the 25.0 concentration sent.
    QCOMPARE(h.window->resultText(), QString("Span with 25.0 ppm H2S: done. Reading before 22.5, after 25.0 ppm."));
    QTRY_COMPARE(h.cell(3).text(), QString("25.0"));
    const auto lines = h.recordLines();
    // One record line per run, in the order the runs happened.
    QCOMPARE(lines.size(), std::size_t{2});
    QVERIFY2(lines[0].find(",Zero,KV7300-00012345,H2S,0.0,1.5,0.0,OK") != std::string::npos, lines[0].c_str());
    QVERIFY2(lines[1].find(",Span,KV7300-00012345,H2S,25.0,22.5,25.0,OK") != std::string::npos, lines[1].c_str());
  }

  // Span waits for a reading that is stable and near the concentration; the
  // override offers it at once.
  void spanIsHeldUntilTheSpanGasReadsStable() {
    Harness h;
    QVERIFY(h.connect());
    // Base 0 and gain 1: clean air reads 0 and the span gas reads its own value.
    h.quickSensor(0.0, 1.0);
    QVERIFY(h.open());
    // Right after opening there are too few readings, and stabilityText shows text 5905.
    QVERIFY(!h.button(1).isEnabled());  // too few readings yet
    QCOMPARE(h.window->stabilityText(), T(5905));
    QVERIFY(h.waitStable());
    QVERIFY2(!h.button(1).isEnabled(), "stable, but clean air");
    QVERIFY(h.button(0).isEnabled());
    // The override enables Span at once. Space a second time turns it off again.
    h.override().setFocus();
    QTest::keyClick(&h.override(), Qt::Key_Space);
    QVERIFY(h.button(1).isEnabled());
    QTest::keyClick(&h.override(), Qt::Key_Space);
    QVERIFY(!h.button(1).isEnabled());

    // The gas rises through the span gas's range: near 25, but settling.
    h.monitor().model().sensorTauMs = 10000;
    h.monitor().model().appliedGas = 35.0;
    // Once the reading is at least 18, it is near the concentration but not stable, so Span stays
    // off and the band is marked not stable.
    QTRY_VERIFY_WITH_TIMEOUT(h.cell(3).text().toDouble() >= 18.0, 15000);
    QCOMPARE(h.window->stabilityText(), T(5905));
    QVERIFY2(!h.button(1).isEnabled(), "settling");
    QVERIFY(h.window->plot().band() && !h.window->plot().band()->stable);
    // It has arrived.
    h.monitor().model().sensorTauMs = 0;
    h.monitor().model().appliedGas = 25.0;
    QVERIFY(h.waitStable());
    QTRY_VERIFY(h.button(1).isEnabled());
    QVERIFY(h.window->plot().band() && h.window->plot().band()->stable);
    // Nothing was sent: enabling Span does not press it.
    QVERIFY(h.sent("S2,W").empty());
  }

  void aCloseDuringARunWaitsForIt() {
    Harness h;
    QVERIFY(h.connectAndOpen());
    bool closed = false, openAfterClose = false, held = false;
    // The close is requested at the first SZ,C line, while the zero run is waiting for the
    // monitor. closeHeld is asked about this particular window.
    const auto once = QObject::connect(&h.rig.adapter, &kv::SessionAdapter::serialLogLine, h.window.get(),
                                       [&](const QString& line) {
                                         if (closed || !line.contains("W : [STX]0001SZ,C,")) return;
                                         closed = true;
                                         h.window->close();
                                         openAfterClose = h.window->isVisible();
                                         held = h.scope->closeHeld(*h.window);
                                       });
    QTest::mouseClick(&h.button(0), Qt::LeftButton);
    QObject::disconnect(once);
    QVERIFY(closed);
    QVERIFY(openAfterClose);
    QVERIFY(held);
    // The run finished normally, with its success box, before the held close was applied.
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().back().text, QString("H2S  ") + T(5354));
    // The held close then goes through, switching the readings and the pump off.
    QTRY_VERIFY(!h.window->isVisible());
    QVERIFY(!h.rig.session.ReadingsOn());
    QVERIFY(!h.monitor().model().pumpOn);
    QCOMPARE(h.recordLines().size(), std::size_t{1});
  }

  // kv7300-sim keeps a symbolic link to its pseudo-terminal: stopping it
  // pulls the cable, starting it again at the link plugs the same device in.
  void aPulledCableIsNamedAndTheReadingsComeBackWithTheMonitor() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.path() + "/kv7300";
    QProcess sim;
    // Starts the simulator with its link path and waits for it to start and print its first
    // output, up to 5 s each.
    const auto plug = [&] {
      sim.start(QStringLiteral(KV_BINARY_DIR) + "/kv7300-sim", {"--link", link});
      return sim.waitForStarted(5000) && sim.waitForReadyRead(5000);
    };
    QVERIFY(plug());
    kv::QtPortFactory ports;
    kv::app::Session session(ports, &kv::QtLinkHost::PumpOnce);
    session.Values().AppFolder = dir.path().toStdString();
    // CommTimeout 1 and CommRetry 2 keep the failure detection short enough for the timeouts
    // below.
    session.Values().CommTimeout = 1;
    session.Values().CommRetry = 2;
    kv::SessionAdapter adapter(session);
    QVERIFY(session.Connect({kv::app::PortRequest::Kind::Serial, link.toStdString()}).ok());
    QVERIFY(session.Read().ok());
    QWidget main;
    main.show();
    kv::BusyScope scope(adapter, main, kv::FontData{});
    kv::frmCalibration window(adapter, scope, &main);
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return window.loaded(); }, 30000));
    QTableWidgetItem& reading = *window.findChild<QTableWidget*>("vfgCal")->item(0, 3);
    QTRY_VERIFY_WITH_TIMEOUT(reading.text() != "-----", 10000);
    QCOMPARE(window.statusText(), QString());

    // Ending the process removes the device. The window names this in its status and puts the
    // placeholder back in the reading cell.
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(window.statusText(), T(5761) + "\n" + T(5763), 5000);
    QCOMPARE(reading.text(), QString("-----"));
    QVERIFY(!session.ReadingsOn());

    // The simulator is started again at the same link. The readings resume without any action in
    // the window and without a box.
    QVERIFY(plug());
    QTRY_VERIFY_WITH_TIMEOUT(session.ReadingsOn(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(reading.text() != "-----", 10000);
    QCOMPARE(window.statusText(), QString());
    QVERIFY(MessageBox::shown().empty());

    // Exit closes the window and turns the readings off. The simulator is then ended.
    QTest::mouseClick(window.findChild<QPushButton*>("cmdCal3"), Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(!session.ReadingsOn());
    sim.terminate();
    sim.waitForFinished(5000);
  }
};

QTEST_MAIN(CalibrationTest)
#include "calibration_test.moc"
