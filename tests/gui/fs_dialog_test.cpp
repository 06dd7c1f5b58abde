// The detailed settings dialog driven by keys and clicks, offscreen.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <functional>

#include "base/texts.h"
#include "gui_rig.h"
#include "platform/qt_text.h"
#include "windows/frm_fs_dialog.h"

using kv::FileDialog;
using kv::MessageBox;
using kv::Q;

namespace {

// Tests the detailed settings dialog by opening frmFsDialog over a clsInstrument built by Record
// and driving its grids vfgStation, vfgDatas and vfgGasTbl with real key clicks through typeInto
// and lineEditor. Afterwards they check the record's values and change flags, the lblNote text and
// the message boxes recorded by the GUI rig. Record clears every change flag and then marks one
// warning, so any other flag set after OK can only come from the dialog. Many tests keep a copy of
// the record made before the dialog and compare against it, to prove that a refused or cancelled
// edit leaves the record untouched. The last test runs the dialog against a virtual monitor
// session, writes to it, and reads back.
kv::clsInstrument Record() {
  kv::clsInstrument r;
  for (int i = 0; i < kv::clsInstrument::kStations; ++i) r.setStationList(i, "ST" + std::to_string(i + 1));
  r.setStationList(2, "   THREE");
  for (int i = 1; i <= 30; ++i) r.setLI_Name(i, "LIB" + std::to_string(i));
  for (int i = 0; i < 2; ++i) {
    r.setLS_Name(i, "USER");
    r.setLS_Digit(i, 1.0f);
    r.setLS_FullScale(i, 100.0f);
    r.setLS_elem_vol(i, 2000);
    r.setLS_Linear1_c(i, 1.0);
    r.setLS_Linear2_c(i, 1.0);
  }
  r.setSpecNo("SPEC-01");
  r.setCalLimit(90);
  r.setLcdBackLight(30);
  r.setBumpTime(7);
  r.ClearChangeFlags();
  r.setWarning(0, 10.0f);  // marked before the dialog opens
  return r;
}

// Returns an empty string when the file cannot be opened, so a missing file fails the startsWith
// checks instead of throwing.
QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

}  // namespace

class FsDialogTest : public QObject {
  Q_OBJECT

 private:
  static QTableView* grid(QWidget& d, const char* name) { return d.findChild<QTableView*>(name); }
  static QPushButton* button(QWidget& d, const char* name) { return d.findChild<QPushButton*>(name); }
  // The open line editor; a closed one is gone once the events ran.
  static QLineEdit* lineEditor(QTableView* view) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return view->viewport()->findChild<QLineEdit*>();
  }
  // Selects a cell and starts typing into it, as a user would.
  static QLineEdit* typeInto(QTableView* view, int row, int column, const QString& keys) {
    // Called only to flush away an editor left over from an earlier edit before F2 opens a new
    // one.
    lineEditor(view);
    view->setFocus();
    view->setCurrentIndex(view->model()->index(row, column));
    // F2 opens the editor for the current cell; no editor means the cell is not editable, and the
    // caller gets null.
    QTest::keyClick(view, Qt::Key_F2);
    QLineEdit* editor = lineEditor(view);
    if (!editor) return nullptr;
    // Select-all and Backspace clear the old value, so the typed keys replace it; keyClicks goes
    // through the editor's key filter one character at a time, unlike setData.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, keys);
    return editor;
  }
  static QString cell(QTableView* view, int row, int column) {
    return view->model()->index(row, column).data().toString();
  }

 private slots:
  // Runs before every test slot.
  void init() { kvtest::ResetBoxes(); }

  void okWithoutEditsLeavesTheRecordAsItWas() {
    kv::clsInstrument record = Record();
    const kv::clsInstrument before = record;
    kv::ProgramValues values;
    kv::frmFsDialog dialog(record, values);
    dialog.show();
    QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Equality includes the warning flag Record set before the dialog opened.
    QVERIFY(record == before);
    QVERIFY(MessageBox::shown().empty());
  }

  void cancelEscAndTheCloseBoxLeaveTheRecord() {
    // The three ways out are Cancel, Escape and close(); each must reject, even though the edit
    // below was committed to the grid.
    for (int way = 0; way < 3; ++way) {
      kv::clsInstrument record = Record();
      const kv::clsInstrument before = record;
      kv::ProgramValues values;
      kv::frmFsDialog dialog(record, values);
      dialog.show();
      QVERIFY(typeInto(grid(dialog, "vfgStation"), 4, 1, "CHANGED"));
      QTest::keyClick(lineEditor(grid(dialog, "vfgStation")), Qt::Key_Return);
      // The edit reached the table model; only the record must stay as it was.
      QCOMPARE(cell(grid(dialog, "vfgStation"), 4, 1), QString("CHANGED"));
      if (way == 0) QTest::mouseClick(button(dialog, "cmdCancel"), Qt::LeftButton);
      if (way == 1) QTest::keyClick(&dialog, Qt::Key_Escape);
      if (way == 2) dialog.close();
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
      QVERIFY2(record == before, qPrintable(QString("way %1").arg(way)));
    }
  }

  void typedStationNamesGoBackMarked() {
    kv::clsInstrument record = Record();
    kv::ProgramValues values;
    kv::frmFsDialog dialog(record, values);
    dialog.show();
    QTableView* stations = grid(dialog, "vfgStation");
    // "*" is refused key by key; the seventeenth character too.
    QLineEdit* editor = typeInto(stations, 9, 1, "North*Gate 1234567890");
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("NorthGate 123456"));
    QCOMPARE(dialog.findChild<QLabel*>("lblNote")->text(), Q(kv::LoadText(5584, {"16"})));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(record.StationList(9), std::string("NorthGate 123456"));
    // Only the edited station is marked; the pre-set warning mark survives, and the untouched bump
    // time is neither changed nor marked.
    QVERIFY(record.Change_StationList(9));
    QVERIFY(!record.Change_StationList(8));
    QVERIFY(record.Change_Warn(0));
    QCOMPARE(record.BumpTime(), int16_t(7));
    QVERIFY(!record.Change_BumpTime());
  }

  void theLeftSpaceLabelFollowsTheName() {
    kv::clsInstrument record = Record();
    kv::ProgramValues values;
    kv::frmFsDialog dialog(record, values);
    dialog.show();
    QTableView* stations = grid(dialog, "vfgStation");
    auto* label = dialog.findChild<QLabel*>("lblSpaceCount");
    stations->setCurrentIndex(stations->model()->index(2, 1));
    // Station 3 was stored as "   THREE", so the label counts 3 leading spaces.
    QCOMPARE(label->text(), QString("(Left space 3)"));
    QLineEdit* editor = typeInto(stations, 2, 1, "  AB");
    QVERIFY(editor);
    // The label follows the editor as keys arrive: "  AB" gives 2, and after two Backspaces "  "
    // still gives 2.
    QCOMPARE(label->text(), QString("(Left space 2)"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(label->text(), QString("(Left space 2)"));
    editor->clear();
    QCOMPARE(label->text(), QString("(Left space 0)"));
    QTest::keyClick(editor, Qt::Key_Escape);
    // Moving to column 0 empties the label.
    stations->setCurrentIndex(stations->model()->index(2, 0));
    QCOMPARE(label->text(), QString());
  }

  void aFailedOkShowsTheTabAndTheRedCell() {
    kv::clsInstrument record = Record();
    const kv::clsInstrument before = record;
    kv::ProgramValues values;
    kv::frmFsDialog dialog(record, values);
    dialog.show();
    auto* tabs = dialog.findChild<QTabWidget*>("SSTab1");
    QTableView* stations = grid(dialog, "vfgStation");
    // A pasted name skips the key filter; it is kept red and blocks OK.
    QVERIFY(stations->model()->setData(stations->model()->index(200, 1), "BAD*NAME"));
    QCOMPARE(stations->model()->index(200, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    tabs->setCurrentIndex(1);
    // OK is pressed from tab 1 on purpose: the failure must switch back to tab 0, select the red
    // cell, show a critical box naming text 8038 and change nothing.
    QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(MessageBox::shown().back().text, Q(kv::LoadText(8056, {kv::LoadText(8038)})));
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Critical);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(stations->currentIndex(), stations->model()->index(200, 1));
    QVERIFY(record == before);

    QVERIFY(typeInto(stations, 200, 1, "GOOD"));
    QTest::keyClick(lineEditor(stations), Qt::Key_Return);
    QTableView* gas = grid(dialog, "vfgGasTbl");
    tabs->setCurrentIndex(1);
    // Zeroing columns 21 to 23 of user row 15 is the next thing OK refuses; the box names text
    // 5578, tab 1 comes back and the first of those cells, column 21, becomes current.
    for (int c : {21, 22, 23}) {
      QVERIFY(typeInto(gas, 15, c, "0"));
      QTest::keyClick(lineEditor(gas), Qt::Key_Return);
    }
    tabs->setCurrentIndex(0);
    QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(MessageBox::shown().back().text, Q(kv::LoadText(8056, {kv::LoadText(5578)})));
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(gas->currentIndex(), gas->model()->index(15, 21));
    QVERIFY(record == before);
  }

  void digitRowsKeepTheEditorOpenOnABadNumber() {
    kv::clsInstrument record = Record();
    kv::ProgramValues values;
    kv::frmFsDialog dialog(record, values);
    dialog.show();
    dialog.findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
    QTableView* datas = grid(dialog, "vfgDatas");
    // The "a" is refused key by key, leaving "366", which Return then refuses for the calibration
    // limit, so the editor stays open and lblNote gives the reason.
    QLineEdit* editor = typeInto(datas, 3, 1, "3a66");  // calibration limit
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("366"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(lineEditor(datas), editor);  // still open
    QVERIFY(!dialog.findChild<QLabel*>("lblNote")->text().isEmpty());
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    // Retyping the value the field already holds still commits and marks it, as Change_CalLimit
    // shows below.
    QTest::keyClicks(editor, "90");  // the value it has
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(cell(datas, 3, 1), QString("90"));
    // SpecNo is shown only.
    datas->setCurrentIndex(datas->model()->index(0, 1));
    // The SpecNo row is read-only: F2 opens no editor.
    QTest::keyClick(datas, Qt::Key_F2);
    QVERIFY(!lineEditor(datas));
    QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
    QVERIFY(record.Change_CalLimit());
    QCOMPARE(record.CalLimit(), int16_t(90));
    QVERIFY(!record.Change_LcdBackLight());
  }

  void okTakesTheCellBeingEditedAndARefusedTextKeepsTheDialogOpen() {
    enum class How { ClickOk, KeyedOk, ClickOkFromTheOtherTab };
    struct Case {
      const char* what;
      const char* grid;
      int row, column;
      const char* text;
      How how;
      // A null check means the typed value must be refused and the dialog must stay open.
      std::function<bool(const kv::clsInstrument&)> took;  // null: refused
    };
    const Case cases[] = {
        {"backlight 0, OK clicked", "vfgDatas", 7, 1, "0", How::ClickOk, nullptr},
        {"backlight 0, OK by its key", "vfgDatas", 7, 1, "0", How::KeyedOk, nullptr},
        {"volt 0, OK clicked", "vfgGasTbl", 15, 5, "0", How::ClickOk, nullptr},
        {"volt 0, OK clicked on the other tab", "vfgGasTbl", 15, 5, "0", How::ClickOkFromTheOtherTab, nullptr},
        {"backlight 45, OK by its key", "vfgDatas", 7, 1, "45", How::KeyedOk,
         [](const kv::clsInstrument& r) { return r.LcdBackLight() == 45 && r.Change_LcdBackLight(); }},
        {"volt 2500, OK clicked on the other tab", "vfgGasTbl", 15, 5, "2500", How::ClickOkFromTheOtherTab,
         [](const kv::clsInstrument& r) { return r.LS_elem_vol(0) == 2500 && r.Change_LSData(0); }},
    };
    for (const Case& c : cases) {
      kvtest::ResetBoxes();
      kv::clsInstrument record = Record();
      const kv::clsInstrument before = record;
      kv::ProgramValues values;
      kv::frmFsDialog dialog(record, values);
      dialog.show();
      // Waiting for the window to become active makes focus, and so the commit of the open editor,
      // behave as it would for a user.
      dialog.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&dialog));
      auto* tabs = dialog.findChild<QTabWidget*>("SSTab1");
      tabs->setCurrentIndex(1);
      QTableView* view = grid(dialog, c.grid);
      QVERIFY2(typeInto(view, c.row, c.column, c.text), c.what);
      if (c.how == How::ClickOkFromTheOtherTab) tabs->setCurrentIndex(0);
      // click() leaves the focus in the editor, as the button's key does, while mouseClick moves
      // it to the button.
      if (c.how == How::KeyedOk)
        button(dialog, "cmdOK")->click();  // as its key does: the focus stays in the editor
      else
        QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
      // Accepted values are committed by OK alone, without Return, and end up stored and marked.
      if (c.took) {
        QVERIFY2(dialog.result() == QDialog::Accepted && !dialog.isVisible(), c.what);
        QVERIFY2(c.took(record), c.what);
        continue;
      }
      // Still open on the cell, with the text as typed and the reason beside OK.
      QVERIFY2(dialog.isVisible(), c.what);
      // A refused value brings back tab 1, where its editor is, even when OK was pressed from tab
      // 0.
      QCOMPARE(tabs->currentIndex(), 1);
      QLineEdit* editor = lineEditor(view);
      QVERIFY2(editor, c.what);
      QCOMPARE(editor->text(), QString(c.text));
      QVERIFY2(!dialog.findChild<QLabel*>("lblNote")->text().isEmpty(), c.what);
      // The reason goes to lblNote, not to a box.
      QVERIFY2(MessageBox::shown().empty(), c.what);
      QVERIFY2(record == before, c.what);
      // A click on another cell leaves the editor where it is.
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 1)).center());
      QCOMPARE(lineEditor(view), editor);
      QTest::mouseClick(button(dialog, "cmdCancel"), Qt::LeftButton);
      QVERIFY2(record == before, c.what);
    }
  }

  void choiceRowsOfferTheirListAndAMarkedValue() {
    kv::clsInstrument record = Record();
    kv::ProgramValues values;
    kv::frmFsDialog dialog(record, values);
    dialog.show();
    dialog.findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
    QTableView* datas = grid(dialog, "vfgDatas");
    // Row 9 shows the bump time of 7 through text 5583.
    QCOMPARE(cell(datas, 9, 1), Q(kv::LoadText(5583, {"7"})));
    datas->setFocus();
    datas->setCurrentIndex(datas->model()->index(10, 1));  // bump threshold
    QTest::keyClick(datas, Qt::Key_F2);
    auto* combo = datas->viewport()->findChild<QComboBox*>();
    QVERIFY(combo);
    // The bump threshold row opens a combo with 6 entries; picking "50" shows "50" but stores 5 in
    // the record.
    QCOMPARE(combo->count(), 6);
    combo->setCurrentIndex(combo->findText("50"));
    QTest::keyClick(combo, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(cell(datas, 10, 1), QString("50"));
    // Enter outside an editor is OK, the default button.
    QTest::keyClick(datas, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(record.BumpThreshold(), int16_t(5));
    QVERIFY(record.Change_BumpThreshold());
    QCOMPARE(record.BumpTime(), int16_t(7));
    QVERIFY(!record.Change_BumpTime());
  }

  void theGasTableEditsOnlyTheUserRow() {
    kv::clsInstrument record = Record();
    kv::ProgramValues values;
    kv::frmFsDialog dialog(record, values);
    dialog.show();
    dialog.findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
    QTableView* gas = grid(dialog, "vfgGasTbl");
    // Row 3 is a library row and opens no editor.
    QVERIFY(!typeInto(gas, 3, 2, "5"));  // a library row
    QLineEdit* editor = typeInto(gas, 15, 5, "70000");  // volt
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // 70000 volts is refused, the editor stays open, and Escape restores the 2000 set by Record.
    QCOMPARE(lineEditor(gas), editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(cell(gas, 15, 5), QString("2000"));
    // Typing 0.05 in column 3 makes the same row's column 2 show 100.00 and sets LS_Point(0) to 2
    // after OK.
    editor = typeInto(gas, 15, 3, "0.05");
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(cell(gas, 15, 2), QString("100.00"));
    editor = typeInto(gas, 15, 1, "ABCDEFGHIJKL*");
    // The name stops at 11 characters, so neither the twelfth letter nor the "*" gets in; after
    // Return it shows in column 15 and is stored as LS_Name(1).
    QCOMPARE(editor->text(), QString("ABCDEFGHIJK"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(cell(gas, 15, 15), QString("ABCDEFGHIJK"));
    QVERIFY(dialog.findChild<QLabel*>("lblUserGas")->isVisible());
    QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
    QCOMPARE(record.LS_Point(0), int16_t(2));
    QCOMPARE(record.LS_Name(1), std::string("ABCDEFGHIJK"));
    QVERIFY(record.Change_LSData(0));
  }

  void exportAndImportThroughTheFileDialog() {
    QTemporaryDir folder;
    kv::clsInstrument record = Record();
    kv::ProgramValues values;
    values.AppFolder = folder.path().toStdString();
    kv::frmFsDialog dialog(record, values);
    dialog.show();
    const QString path = folder.filePath("Station.csv");

    // An empty name stands for a cancelled file dialog: no file and no box.
    FileDialog::setNextFileName("");  // cancelled: nothing happens
    QTest::mouseClick(button(dialog, "cmdStationExport"), Qt::LeftButton);
    QVERIFY(!QFile::exists(path));
    QVERIFY(MessageBox::shown().empty());

    FileDialog::setNextFileName(path);
    QTest::mouseClick(button(dialog, "cmdStationExport"), Qt::LeftButton);
    const QString text = ReadText(path);
    // Each of the 256 stations is written as "number,name" with CR LF, numbered from 1, with
    // leading spaces kept.
    QVERIFY(text.startsWith("1,ST1\r\n2,ST2\r\n3,   THREE\r\n"));
    QVERIFY(text.endsWith("256,ST256\r\n"));
    // Said in the dialog's note, not in a box that needs a key press.
    QVERIFY(MessageBox::shown().empty());
    // Success is reported in lblNote rather than in a box.
    QCOMPARE(dialog.findChild<QLabel*>("lblNote")->text(), Q(kv::LoadText(5577)));

    // A folder that is not there: said so, no "Export Complete".
    MessageBox::clearShown();
    // A missing folder gives exactly one critical box, starting with text 5579 without its
    // argument.
    FileDialog::setNextFileName(folder.filePath("none/Station.csv"));
    QTest::mouseClick(button(dialog, "cmdStationExport"), Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), std::size_t(1));
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Critical);
    QVERIFY(MessageBox::shown().back().text.startsWith(Q(kv::LoadText(5579, {""})).trimmed()));

    // A header, then names placed by their numbers, in any order.
    QFile lines(folder.filePath("long.csv"));
    QVERIFY(lines.open(QIODevice::WriteOnly));
    // The header line is skipped. "12,NORTH,GATE" keeps everything after the first comma, "ABC"
    // loses its quotes, "5," empties station 5, and 13 to 256 arrive in descending order, 247
    // names in all.
    lines.write("No,Name\r\n12,NORTH,GATE\r\n4,\"ABC\"\r\n5,\r\n");
    for (int i = 256; i >= 13; --i) lines.write(QString("%1,N%1\r\n").arg(i).toLatin1());
    lines.close();
    MessageBox::clearShown();
    FileDialog::setNextFileName(lines.fileName());
    QTest::mouseClick(button(dialog, "cmdStationImport"), Qt::LeftButton);
    QVERIFY(MessageBox::shown().empty());  // no box to close
    QTableView* stations = grid(dialog, "vfgStation");
    QCOMPARE(cell(stations, 11, 1), QString("NORTH,GATE"));
    QCOMPARE(cell(stations, 3, 1), QString("ABC"));
    QCOMPARE(cell(stations, 4, 1), QString());
    // Stations missing from the file keep their names.
    QCOMPARE(cell(stations, 0, 1), QString("ST1"));  // not in the file
    QCOMPARE(cell(stations, 255, 1), QString("N256"));
    const QString note = dialog.findChild<QLabel*>("lblNote")->text();
    // The note gives the count (247) with the native path, text 5928, and text 5929 with 1, for
    // the one name that is red.
    QVERIFY2(note.contains(Q(kv::LoadText(5927, {"247", QDir::toNativeSeparators(lines.fileName()).toStdString()}))),
             qPrintable(note));
    QVERIFY2(note.contains(Q(kv::LoadText(5928))), qPrintable(note));
    QVERIFY2(note.contains(Q(kv::LoadText(5929, {"1"}))), qPrintable(note));
    // The red row is the current one and says why.
    QCOMPARE(stations->currentIndex().row(), 11);
    // The red cell is current but not selected, since the selection colour would hide the red.
    QVERIFY(!stations->selectionModel()->isSelected(stations->currentIndex()));  // a selection would hide its red
    // The tooltip names the refused comma (text 5931) and the 16-character limit.
    QCOMPARE(stations->model()->index(11, 1).data(Qt::ToolTipRole).toString(),
             Q(kv::LoadText(5931, {","}) + " " + kv::LoadText(5584, {"16"})));
    QVERIFY(stations->model()->index(3, 1).data(Qt::ToolTipRole).toString().isEmpty());

    // The red name blocks the export as it blocks OK.
    MessageBox::clearShown();
    FileDialog::setNextFileName(path);
    // A red name blocks export with the same box OK shows; the file still holds the earlier
    // export.
    QTest::mouseClick(button(dialog, "cmdStationExport"), Qt::LeftButton);
    QCOMPARE(MessageBox::shown().back().text, Q(kv::LoadText(8056, {kv::LoadText(8038)})));
    QVERIFY(ReadText(path).startsWith("1,ST1\r\n"));
    FileDialog::setNextFileName("");  // the unused answer

    // Import what was exported: every station comes back, marked.
    FileDialog::setNextFileName(path);
    // Importing the earlier export restores all 256 names, including ST12 over the red cell.
    QTest::mouseClick(button(dialog, "cmdStationImport"), Qt::LeftButton);
    QCOMPARE(cell(stations, 0, 1), QString("ST1"));
    QCOMPARE(cell(stations, 11, 1), QString("ST12"));
    QCOMPARE(dialog.findChild<QLabel*>("lblNote")->text(),
             Q(kv::LoadText(5927, {"256", QDir::toNativeSeparators(path).toStdString()})));
    QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // After OK every station is marked, even those whose text did not change, such as ST1 and "
    // THREE".
    for (int i = 0; i < kv::clsInstrument::kStations; ++i) QVERIFY(record.Change_StationList(i));
    QCOMPARE(record.StationList(2), std::string("   THREE"));
  }

  // A file whose lines cannot all be placed changes nothing and says which line.
  void anImportThatCannotPlaceALineChangesNothing() {
    QTemporaryDir folder;
    kv::clsInstrument record = Record();
    kv::ProgramValues values;
    values.AppFolder = folder.path().toStdString();
    kv::frmFsDialog dialog(record, values);
    dialog.show();
    QFile file(folder.filePath("bad.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1,ONE\r\n2,TWO\r\n1,AGAIN\r\n300,FAR\r\n");
    file.close();
    MessageBox::clearShown();
    FileDialog::setNextFileName(file.fileName());
    QTest::mouseClick(button(dialog, "cmdStationImport"), Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), std::size_t(1));
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Critical);
    const QString text = MessageBox::shown().back().text;
    // One critical box: text 5580 wrapping 5926, which carries the file name, text 5922 with "3",
    // "1", "1", and then "2".
    QCOMPARE(text, Q(kv::LoadText(5580, {kv::LoadText(5926, {file.fileName().toStdString(),
                                                            kv::LoadText(5922, {"3", "1", "1"}), "2"})})));
    QTableView* stations = grid(dialog, "vfgStation");
    // Even the valid first two lines were not applied: the import is all or nothing, so OK marks
    // nothing.
    QCOMPARE(cell(stations, 0, 1), QString("ST1"));
    QCOMPARE(cell(stations, 1, 1), QString("ST2"));
    QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
    QVERIFY(!record.Change_StationList(0));
    QVERIFY(!record.Change_StationList(1));
  }

  void editsReachTheVirtualMonitor() {
    kvtest::SessionRig rig;
    QVERIFY(rig.connect());
    QVERIFY(rig.session.Read().ok());
    kv::clsInstrument& record = rig.session.Record();
    {
      kv::frmFsDialog dialog(record, rig.session.Values());
      dialog.show();
      QTableView* stations = grid(dialog, "vfgStation");
      QVERIFY(typeInto(stations, 5, 1, "DOCK 6"));
      QTest::keyClick(lineEditor(stations), Qt::Key_Return);
      QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
    }
    QVERIFY(rig.session.UpdateID().ok());
    // Blanking the station in memory before Read proves the name comes back from the monitor and
    // not from the local record.
    record.setStationList(5, "");
    QVERIFY(rig.session.Read().ok());
    QCOMPARE(rig.session.Record().StationList(5), std::string("DOCK 6"));
  }
};

QTEST_MAIN(FsDialogTest)
#include "fs_dialog_test.moc"
