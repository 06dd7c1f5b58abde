// The gas selection dialog on its own: what it offers, and what it returns
// for OK, Cancel and Esc.
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>

#include "gui_rig.h"
#include "windows/frm_gas_sel.h"

namespace {

// Lists every radio button under the dialog as "objectName=text", in the order findChildren
// returns them, so one comparison checks both which gases are offered and in which numbered slot.
// It works on a dialog that was never shown.
QStringList Offered(const kv::frmGasSel& dialog) {
  QStringList names;
  for (auto* option : dialog.findChildren<QRadioButton*>()) names << option->objectName() + "=" + option->text();
  return names;
}

// Fills library slot k with the given name, unit "ppm", full scale 100 and point 1. With these
// values an offered entry reads, for example, "CO(100.0ppm)".
void LibraryEntry(kv::clsInstrument& r, int k, const std::string& name) {
  r.setLI_Name(k, name);
  r.setLI_Unit(k, "ppm");
  r.setLI_FullScale(k, 100.0f);
  r.setLI_Point(k, 1);
}

}  // namespace

class GasSelTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test, so message boxes from the dialog never wait for a user.
  void init() { kvtest::ResetBoxes(); }

  // With nothing picked, SelNum is -1, OK is disabled and Enter leaves the dialog open. Space on
  // the focused option then picks slot 0 and enables OK. Esc still closes without setting Flags,
  // so Esc counts as no choice.
  void okStaysOffUntilAGasIsPicked() {
    kv::ProgramValues values;
    values.ChgGasTable[0][0] = kv::BuiltInH2S();
    kv::clsInstrument record;
    kv::frmGasSel dialog(record, values, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* ok = dialog.findChild<QPushButton*>("cmdGasSel0");
    QCOMPARE(dialog.SelNum(), -1);
    QVERIFY(!ok->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Return);  // Enter on a disabled OK does nothing
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.Flags());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(dialog.SelNum(), 0);
    QVERIFY(ok->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.Flags());
  }

  // The table row passed to the dialog is 1 and the gas sits in column 4. The option's number
  // follows that column, giving optGasList4, and OK returns 4 with Accepted.
  void okReturnsThePick() {
    kv::ProgramValues values;
    values.ChgGasTable[1][4] = kv::BuiltInH2S();
    kv::clsInstrument record;
    kv::frmGasSel dialog(record, values, 1);
    QCOMPARE(Offered(dialog), QStringList{"optGasList4=H2S(100.0ppm)"});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::mouseClick(dialog.findChild<QRadioButton*>("optGasList4"), Qt::LeftButton);
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdGasSel0"), Qt::LeftButton);
    QVERIFY(dialog.Flags());
    QCOMPARE(dialog.SelNum(), 4);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  // Library slots 2 and 3 are left out because their names contain dashes. Going by the expected
  // lists, argument 0 offers slots 1 to 15 as options 0 to 14, and argument 4 offers slots 16 to
  // 30 in the same places. Slot 16 therefore does not appear under argument 0.
  void theLibraryOffersNamedEntriesWithoutDashes() {
    kv::ProgramValues values;
    values.ChgGasTable[0][0] = kv::BuiltInH2S();  // not offered: the library comes first
    kv::clsInstrument record;
    LibraryEntry(record, 1, "CO");
    LibraryEntry(record, 2, "---");
    LibraryEntry(record, 3, "A---B");
    LibraryEntry(record, 15, "NO2");
    LibraryEntry(record, 16, "SO2");
    LibraryEntry(record, 30, "HCN");
    QCOMPARE(Offered(kv::frmGasSel(record, values, 0)),
             (QStringList{"optGasList0=CO(100.0ppm)", "optGasList14=NO2(100.0ppm)"}));
    QCOMPARE(Offered(kv::frmGasSel(record, values, 4)),
             (QStringList{"optGasList0=SO2(100.0ppm)", "optGasList14=HCN(100.0ppm)"}));
  }
};

// Builds the QApplication and runs each private slot as a test, with init before every one.
QTEST_MAIN(GasSelTest)
#include "gas_sel_test.moc"
