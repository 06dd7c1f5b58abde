// The status panel driven by keys as a user would, over a record that holds
// data (loaded) or none, and once over a monitor read.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include "app/status_rules.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "gui_rig.h"
#include "support/sample_record.h"
#include "windows/frm_gas_sel.h"
#include "windows/settings_grid.h"
#include "windows/status_panel.h"

using kv::MessageBox;

namespace {

// A loaded record: H2S, full scale 100, resolution 0.5, one decimal.
void Load(kv::clsInstrument& r) {
  r.setImportFlag(true);
  r.setSerialNo("SN-1");
  r.setStationID("STATION 2");
  r.setUserID("USER");
  // The stations are named STATION 1 up to kStations, so the station ID "STATION 2" sits at index
  // 1 of the station list.
  for (int i = 0; i < kv::clsInstrument::kStations; ++i) r.setStationList(i, "STATION " + std::to_string(i + 1));
  r.setIntervals(60);
  kvtest::SetH2SChannel(r);
  // Clearing the flags last keeps the setters above from counting as user edits; several tests
  // check that AnyChangeFlag() is false.
  r.ClearChangeFlags();
}

// Waits until the keyboard goes to a widget of the window just opened.
bool KeyboardIn(QWidget* window) {
  // qWaitFor polls while running the event loop and returns false if the focus never reaches the
  // window, so callers can close the dialog instead of hanging.
  return QTest::qWaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; });
}

}  // namespace

class StatusPanelTest : public QObject {
  Q_OBJECT

 private:
  // init builds the rig for each test and show() builds the panel over rig->adapter, so cleanup
  // resets the panel before the rig.
  std::unique_ptr<kvtest::SessionRig> rig;
  std::unique_ptr<kv::StatusPanel> panel;

  // The panel edits this same record in the rig's session, so the tests read their results
  // straight from it.
  kv::clsInstrument& record() { return rig->session.Record(); }
  template <typename T>
  T* child(const char* name) {
    // qFatal stops the whole run on a missing name, before the null pointer could be used.
    T* w = panel->findChild<T*>(name);
    if (!w) qFatal("no %s", name);
    return w;
  }
  kv::StatusGridView* grid() { return child<kv::StatusGridView>("vfgOption"); }
  // Every cell the tests touch is in row 2 of the grid model.
  QModelIndex cell(int column) { return panel->gridModel().index(2, column); }

  void show() {
    panel = std::make_unique<kv::StatusPanel>(rig->adapter);
    panel->resize(700, 400);
    panel->show();
    // The window has to be active before the keys that follow can reach its widgets.
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
  }

  // Types into a grid cell as a user does: the first key opens the editor.
  void typeIntoCell(int column, const QString& text) {
    grid()->setFocus();
    grid()->setCurrentIndex(cell(column));
    QTest::keyClick(grid(), text.at(0).toLatin1());
    auto* editor = grid()->findChild<QLineEdit*>("vfgOptionEditor");
    QVERIFY(editor);
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!grid()->findChild<QLineEdit*>("vfgOptionEditor"));  // committed from the event loop
  }

 private slots:
  void init() {
    kvtest::ResetBoxes();
    rig = std::make_unique<kvtest::SessionRig>();
    Load(record());
  }
  void cleanup() {
    panel.reset();
    rig.reset();
  }

  void typingEntersUpperCaseAndRefusesOtherCharacters() {
    show();
    auto* box = child<QLineEdit>("txtOption0");
    box->setFocus();
    box->clear();
    // Lower-case letters are raised and "_" and "." are dropped, which leaves "ABC"; only the Tab
    // that leaves the box writes it to the record and sets the change flag.
    QTest::keyClicks(box, "abc_.");
    QCOMPARE(box->text(), QString("ABC"));
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(record().SerialNo(), std::string("ABC"));
    QVERIFY(record().Change_SerialNo());
  }

  void anOverlongPasteIsPutBackOnLeaving() {
    show();
    auto* box = child<QLineEdit>("txtOption0");
    box->setFocus();
    box->selectAll();
    // The box accepts a 21-character paste, but leaving it puts back "SN-1", and the record stays
    // unchanged and unmarked.
    QApplication::clipboard()->setText(QString(21, 'X'));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QString(21, 'X'));
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(box->text(), QString("SN-1"));
    QCOMPARE(record().SerialNo(), std::string("SN-1"));
    QVERIFY(!record().Change_SerialNo());
  }

  void anAlarmPointTypedIsSnappedAndMarked() {
    show();
    int edits = 0;
    connect(panel.get(), &kv::StatusPanel::edited, [&] { ++edits; });
    // At a resolution of 0.5, 40.3 snaps to 40.5 and is shown with one decimal; the edited signal
    // fires once for the commit.
    typeIntoCell(kv::kColAlarm, "40.3");
    QCOMPARE(record().Alarm(0), 40.5f);
    QVERIFY(record().Change_Alarm(0));
    QCOMPARE(cell(kv::kColAlarm).data().toString(), QString("40.5"));
    QCOMPARE(edits, 1);

    // The flag is cleared by hand so that the next check shows the refused value 1000, which is
    // over the full scale of 100, setting it again.
    record().setChange_Alarm(0, false);
    typeIntoCell(kv::kColAlarm, "1000");  // over the full scale: the old value, still marked
    QCOMPARE(record().Alarm(0), 40.5f);
    QVERIFY(record().Change_Alarm(0));
  }

  void anEditTheRulesRefuseLeavesTheRecord() {
    show();
    // "--" is refused for the warning point, which keeps 10.0 and no change flag, but on the STEL
    // column it clears the value to kNoValue, shown as "-----".
    typeIntoCell(kv::kColWarning, "--");
    QCOMPARE(record().Warning(0), 10.0f);
    QVERIFY(!record().Change_Warn(0));
    QCOMPARE(cell(kv::kColWarning).data().toString(), QString("10.0"));

    typeIntoCell(kv::kColStel, "--");
    QCOMPARE(record().Stel(0), kv::kNoValue);
    QCOMPARE(cell(kv::kColStel).data().toString(), QString("-----"));
  }

  void escapeCancelsAnEdit() {
    show();
    grid()->setFocus();
    grid()->setCurrentIndex(cell(kv::kColWarning));
    QTest::keyClick(grid(), '2');
    auto* editor = grid()->findChild<QLineEdit*>("vfgOptionEditor");
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(record().Warning(0), 10.0f);
    QVERIFY(!record().Change_Warn(0));
  }

  void aBrokenRuleTurnsTheCellsRedWithTheRuleAsTooltip() {
    // The warning is set before show() so the first paint already judges it: warning in red, the
    // rule text 5492 as the alarm cell's tooltip, STEL in black.
    record().setWarning(0, 40.0f);
    show();
    QCOMPARE(cell(kv::kColWarning).data(Qt::ForegroundRole).value<QColor>(), kv::kInvalidTextColor);
    QCOMPARE(cell(kv::kColAlarm).data(Qt::ToolTipRole).toString(), QString::fromStdString(kv::LoadText(5492)));
    QCOMPARE(cell(kv::kColStel).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));

    // After a warning of 20 the rule holds again, so the colour goes back to black and the tooltip
    // is null.
    typeIntoCell(kv::kColWarning, "20");
    QCOMPARE(cell(kv::kColWarning).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
    QVERIFY(cell(kv::kColWarning).data(Qt::ToolTipRole).isNull());
  }

  void clearingEnableAnsweredNoChangesNothing() {
    show();
    // A whole copy of the record, compared with == afterwards, proves that answering No left every
    // field and flag as it was.
    const kv::clsInstrument before = record();
    grid()->setFocus();
    grid()->setCurrentIndex(cell(kv::kColEnable));
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    QTest::keyClick(grid(), Qt::Key_Space);
    QTRY_COMPARE(MessageBox::shown().size(), std::size_t(1));
    // The question is text 5335 with the trimmed gas name as its argument.
    QCOMPARE(MessageBox::shown().back().text, QString::fromStdString(kv::LoadText(5335, {kv::Trim(before.GasName(0))})));
    QCOMPARE(MessageBox::shown().back().title, QString::fromStdString(kv::LoadText(5336)));
    QVERIFY(record() == before);
    QCOMPARE(cell(kv::kColEnable).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  }

  // Answering Yes switches the gas off, sets all five points to kNoValue, marks the enable change
  // and shows "-----".
  void clearingEnableAnsweredYesSwitchesThePointsOff() {
    show();
    grid()->setFocus();
    grid()->setCurrentIndex(cell(kv::kColEnable));
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::keyClick(grid(), Qt::Key_Space);
    QTRY_VERIFY(!record().GasEnabled(0));
    for (float v : {record().Warning(0), record().Alarm(0), record().Stel(0), record().Twa(0), record().AutoCalib(0)})
      QCOMPARE(v, kv::kNoValue);
    QVERIFY(record().Change_GasEnable(0));
    QCOMPARE(cell(kv::kColEnable).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(cell(kv::kColAlarm).data().toString(), QString("-----"));

    // Ticking it again needs no question.
    QTest::keyClick(grid(), Qt::Key_Space);
    QTRY_VERIFY(record().GasEnabled(0));
    QCOMPARE(MessageBox::shown().size(), std::size_t(1));
  }

  void aLockedSensorStaysOn() {
    // The sensor is locked before the panel is built; Space then shows only the Information box
    // 5331, and the record compares equal to its copy.
    rig->session.Values().GasLocked[0] = true;
    show();
    const kv::clsInstrument before = record();
    grid()->setFocus();
    grid()->setCurrentIndex(cell(kv::kColEnable));
    QTest::keyClick(grid(), Qt::Key_Space);
    QTRY_COMPARE(MessageBox::shown().size(), std::size_t(1));
    QCOMPARE(MessageBox::shown().back().text, QString::fromStdString(kv::LoadText(5331)));
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Information);
    QVERIFY(record() == before);
  }

  void withoutDataEveryCellIsReadOnlyAndTheTextsEmpty() {
    // With no import flag every grid cell is read-only and grey, every cell past column 0 is
    // empty, the three text boxes are empty and disabled, and no change flag is set.
    record().setImportFlag(false);
    show();
    auto& model = panel->gridModel();
    for (int col = 0; col < kv::kGridColumns; ++col) {
      QVERIFY(!(model.flags(cell(col)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)));
      QCOMPARE(cell(col).data(Qt::ForegroundRole).value<QColor>(), kv::kReadOnlyTextColor);
      if (col > 0) QVERIFY(cell(col).data().toString().isEmpty());
    }
    QVERIFY(cell(kv::kColEnable).data(Qt::CheckStateRole).isNull());
    for (const char* name : {"txtOption0", "txtOption1", "txtOption2"}) {
      QVERIFY(child<QLineEdit>(name)->text().isEmpty());
      QVERIFY(!child<QLineEdit>(name)->isEnabled());
    }
    QCOMPARE(child<QComboBox>("cmbInterval")->currentText(), QString("300"));
    QVERIFY(!grid()->isEnabled());
    QVERIFY(!record().AnyChangeFlag());
  }

  void valuesOutsideTheListsAreShownAsTheyAreAndNotMarked() {
    // 45 and "YARD 9" are in neither list, so each combo has no current index and shows the value
    // as its placeholder; refresh() must not write the values back or mark them.
    record().setIntervals(45);
    record().setStationID("YARD 9");
    record().ClearChangeFlags();
    show();
    auto* interval = child<QComboBox>("cmbInterval");
    QCOMPARE(interval->currentIndex(), -1);
    QCOMPARE(interval->placeholderText(), QString("45"));
    auto* station = child<QComboBox>("cmbStation");
    QCOMPARE(station->currentIndex(), -1);
    QCOMPARE(station->placeholderText(), QString("YARD 9"));
    panel->refresh();
    QCOMPARE(record().Intervals(), int16_t(45));
    QCOMPARE(record().StationID(), std::string("YARD 9"));
    QVERIFY(!record().AnyChangeFlag());

    // A pick by the user does change the record.
    interval->setFocus();
    // Down from index -1 picks the first entry, 10, and this pick by the user is written and
    // marked.
    QTest::keyClick(interval, Qt::Key_Down);
    QCOMPARE(record().Intervals(), int16_t(10));
    QVERIFY(record().Change_Interval());
  }

  void aStationPickedSetsTheStationId() {
    show();
    auto* station = child<QComboBox>("cmbStation");
    // Index 1 is STATION 2; Down gives STATION 3, which is also copied into the text box.
    QCOMPARE(station->currentIndex(), 1);
    station->setFocus();
    QTest::keyClick(station, Qt::Key_Down);
    QCOMPARE(record().StationID(), std::string("STATION 3"));
    QVERIFY(record().Change_StationID());
    QCOMPARE(child<QLineEdit>("txtOption1")->text(), QString("STATION 3"));
  }

  void aStationIdTypedSelectsItsEntry() {
    show();
    auto* box = child<QLineEdit>("txtOption1");
    box->setFocus();
    box->selectAll();
    // Typed "station 9" is raised to upper case, and it matches list index 8 because the list
    // starts at STATION 1.
    QTest::keyClicks(box, "station 9");
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(record().StationID(), std::string("STATION 9"));
    QCOMPARE(child<QComboBox>("cmbStation")->currentIndex(), 8);
  }

  void editsAreOffWhileACommandRuns() {
    show();
    // While edits are off, the text box is disabled and the grid cells lose their editable flag;
    // applyEnabling(true, false) disables the box as well.
    panel->setEditsAllowed(false);
    QVERIFY(!child<QLineEdit>("txtOption0")->isEnabled());
    QVERIFY(!(panel->gridModel().flags(cell(kv::kColAlarm)) & Qt::ItemIsEditable));
    panel->setEditsAllowed(true);
    QVERIFY(child<QLineEdit>("txtOption0")->isEnabled());
    panel->applyEnabling(true, false);
    QVERIFY(!child<QLineEdit>("txtOption0")->isEnabled());
  }

  void theGasPickedByKeyboardChangesTheGas() {
    auto& table = rig->session.Values().ChgGasTable[0];
    table[0] = kv::BuiltInH2S();
    // Only entries 0 and 3 of the table are filled; the dialog offers exactly these two, H2S with
    // one decimal and CO with none.
    table[3] = {true, "CO", false, "ppm", 500.0f, 1.0f, 0, 25.0f, 50.0f, 100.0f, 25.0f, 1.0f, 100.0f};
    show();
    QString offered;
    // The lambda runs inside the dialog's modal loop, which the Return key on the gas cell opens:
    // Down moves to CO, Space picks it and Return accepts.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<kv::frmGasSel*>(QApplication::activeModalWidget());
      if (!dialog) return;
      for (auto* option : dialog->findChildren<QRadioButton*>()) offered += option->text() + ";";
      if (!KeyboardIn(dialog)) {
        dialog->reject();
        return;
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      if (dialog->isVisible()) dialog->reject();  // not to hang the test
    });
    grid()->setFocus();
    grid()->setCurrentIndex(cell(kv::kColGas));
    QTest::keyClick(grid(), Qt::Key_Return);
    QCOMPARE(offered, QString("H2S(100.0ppm);CO(500ppm);"));
    // Choosing CO brings its full scale of 500 and an alarm of 50, and marks the warning changed.
    QCOMPARE(record().GasName(0), std::string("CO"));
    QCOMPARE(record().GasFullScale(0), 500.0f);
    QCOMPARE(record().Alarm(0), 50.0f);
    QVERIFY(record().Change_Warn(0));
    QCOMPARE(cell(kv::kColGas).data().toString(), QString("CO(500ppm)"));
    QCOMPARE(cell(kv::kColAlarm).data().toString(), QString("50"));
  }

  void theGasDialogCancelledChangesNothing() {
    show();
    const kv::clsInstrument before = record();
    // Any modal widget will do here: Escape cancels the dialog that F2 opened, and the record
    // compares equal to its copy.
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      if (!KeyboardIn(dialog)) {
        dialog->close();
        return;
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    grid()->setFocus();
    grid()->setCurrentIndex(cell(kv::kColGas));
    QTest::keyClick(grid(), Qt::Key_F2);
    QVERIFY(record() == before);
  }

  void aReadFillsThePanelAndTheMonitorClock() {
    // connect() and Read() fill the record from the rig's device before the panel is built, so the
    // panel shows the values that were read, and a read leaves no change flag.
    QVERIFY(rig->connect());
    QVERIFY(rig->session.Read().ok());
    show();
    QCOMPARE(child<QLineEdit>("txtOption0")->text(), QString("KV7300-00012345"));
    QCOMPARE(child<QLineEdit>("txtOption2")->text(), QString("ACME GAS WORKS"));
    QCOMPARE(child<QComboBox>("cmbStation")->currentText(), QString("STATION 001"));
    QCOMPARE(child<QComboBox>("cmbInterval")->currentText(), QString("300"));
    QCOMPARE(child<QLabel>("lblInst7")->text(), QString("01234"));
    QCOMPARE(child<QLabel>("lblInst9")->text(), QString("A5C3"));
    QVERIFY(child<QLabel>("lblOption6")->text().startsWith("2024/01/01"));
    QVERIFY(!child<QLabel>("lblOption5")->text().isEmpty());
    QVERIFY(!record().AnyChangeFlag());
  }
};

QTEST_MAIN(StatusPanelTest)
#include "status_panel_test.moc"
