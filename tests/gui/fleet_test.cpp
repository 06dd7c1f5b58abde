// The fleet window driven as a user would, over a real SQLite register in a
// temporary folder.
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <set>

#include "app/fleet_table.h"
#include "base/texts.h"
#include "fleet_register_rig.h"
#include "gui_rig.h"
#include "windows/fleet_models.h"
#include "windows/frm_fleet.h"

using kv::MessageBox;
using kvtest::ReadEvent;

namespace {

// Drives the fleet window as a user would, with clicks, keys and a scripted file name, over a
// register filled through FleetRegisterRig, and reads the results back from widgets found by
// object name. Tests that have a _data twin run once per back end listed by Backends. Each test
// builds its own rig and window. init clears the recorded message boxes first, so
// MessageBox::shown() holds only the current test's boxes. The helpers read a model column, click
// a header section, and scroll until paging stops, and the tests build on them.
QString T(int id, const std::vector<std::string>& args = {}) { return QString::fromStdString(kv::LoadText(id, args)); }

// Reads display text row by row from the model, so it returns only the rows the model has fetched
// so far; a paged model gives just its first page until it is scrolled.
QStringList Column(QTableView* table, int column) {
  QStringList values;
  for (int r = 0; r < table->model()->rowCount(); ++r) values << table->model()->index(r, column).data().toString();
  return values;
}

// Clicks 4 pixels in from the section's left edge at half the header's height, so the click lands
// inside the section and not on a border; sectionViewportPosition already allows for horizontal
// scrolling.
void ClickHeading(QTableView* table, int column) {
  QHeaderView* header = table->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
}

// Ctrl+End in the table until it holds no more rows.
void ScrollToTheEnd(QTableView* table) {
  table->setFocus();
  // Starting at -1 makes the loop run at least once, even for a model holding 0 rows; it stops
  // once a Ctrl+End plus processed events adds no rows.
  int before = -1;
  while (table->model()->rowCount() != before) {
    before = table->model()->rowCount();
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    // Lets the model's fetch of the next page land before the row count is read again.
    QCoreApplication::processEvents();
  }
}

// The same window over both back ends.
void Backends() {
  // The "backend" string of each row is what the test passes to FleetRegisterRig.
  QTest::addColumn<QString>("backend");
  QTest::newRow("sqlite") << QString("sqlite");
  QTest::newRow("postgres") << QString("postgres");
}

// Enum values used directly as model column indexes.
constexpr int kDue = static_cast<int>(kv::app::FleetColumn::Due);
constexpr int kDaysLeft = static_cast<int>(kv::app::FleetColumn::DaysLeft);

}  // namespace

class FleetTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test slot.
  void init() { kvtest::ResetBoxes(); }

  void aLargeRegisterOpensWithOnePageAndTheRestComesAsTheTableScrolls_data() { Backends(); }
  void aLargeRegisterOpensWithOnePageAndTheRestComesAsTheTableScrolls() {
    QFETCH(QString, backend);
    kvtest::FleetRegisterRig rig(backend);
    // arg(i, 4, 10, '0') zero-pads, giving serials KV0000 to KV0449, so serial order matches i.
    for (int i = 0; i < 450; ++i) QVERIFY(rig.record(ReadEvent(QString("KV%1").arg(i, 4, 10, QChar('0')).toStdString(), 10)));
    kv::frmFleet window(&rig.fleet(), {}, rig.folder.path().toStdString());
    window.show();
    auto* table = window.findChild<QTableView*>("tblMonitors");
    // The table opens with kPage rows, yet the count label must name all 450.
    QCOMPARE(table->model()->rowCount(), kv::FleetModel::kPage);
    QCOMPARE(window.findChild<QLabel*>("lblCount")->text(), T(5834, {"450"}));
    ScrollToTheEnd(table);
    const QStringList serials = Column(table, 0);
    QCOMPARE(serials.size(), 450);
    // Equal set and list sizes show that no page was appended twice while scrolling.
    QCOMPARE(std::set<QString>(serials.begin(), serials.end()).size(), std::size_t{450});  // no page twice
    QCOMPARE(serials.front(), QString("KV0000"));
    QCOMPARE(serials.back(), QString("KV0449"));
  }

  // Each monitor's due state, its colour, the search box and the filter.
  void dueStatesShowInTheirColoursAndTheFilterKeepsOverdueAndDueSoon_data() { Backends(); }
  // Days left here is 90 minus calibratedDaysAgo: KV-LATE gives -30, KV-SOON 5, KV-TODAY 0, and
  // KV-EDGE 8, which must still be Fine.
  void dueStatesShowInTheirColoursAndTheFilterKeepsOverdueAndDueSoon() {
    QFETCH(QString, backend);
    kvtest::FleetRegisterRig rig(backend);
    const struct {
      const char* serial;
      int calibratedDaysAgo;
      kv::app::DueState state;
    } monitors[] = {
        {"KV-LATE", 120, kv::app::DueState::Overdue},
        {"KV-SOON", 85, kv::app::DueState::DueSoon},
        {"KV-TODAY", 90, kv::app::DueState::DueSoon},
        {"KV-FINE", 10, kv::app::DueState::Fine},
        {"KV-EDGE", 82, kv::app::DueState::Fine},  // 8 days left
    };
    for (const auto& m : monitors) QVERIFY(rig.record(ReadEvent(m.serial, m.calibratedDaysAgo)));
    kv::frmFleet window(&rig.fleet(), {}, rig.folder.path().toStdString());
    window.show();
    auto* table = window.findChild<QTableView*>("tblMonitors");
    QCOMPARE(table->model()->rowCount(), 5);
    // Each row is matched back to its entry by serial rather than by position, so the check does
    // not depend on row order.
    for (int r = 0; r < 5; ++r) {
      const QString serial = table->model()->index(r, 0).data().toString();
      const auto* m = std::find_if(std::begin(monitors), std::end(monitors),
                                   [&](const auto& x) { return serial == x.serial; });
      QVERIFY(m != std::end(monitors));
      const kv::app::Rgb rgb = kv::app::DueColour(m->state);
      // Both the due cell and the days-left cell must carry the state's DueColour as their
      // foreground.
      for (const int column : {kDue, kDaysLeft})
        QCOMPARE(table->model()->index(r, column).data(Qt::ForegroundRole).value<QColor>(), QColor(rgb.r, rgb.g, rgb.b));
      QCOMPARE(table->model()->index(r, kDaysLeft).data().toInt(), 90 - m->calibratedDaysAgo);
    }

    // With chkDue ticked only Overdue and DueSoon rows stay, still in serial order.
    QTest::mouseClick(window.findChild<QCheckBox*>("chkDue"), Qt::LeftButton);
    QCOMPARE(Column(table, 0), (QStringList{"KV-LATE", "KV-SOON", "KV-TODAY"}));
    // The lowercase "soon" finds the uppercase KV-SOON, and the search narrows what the due filter
    // kept.
    QTest::keyClicks(window.findChild<QLineEdit*>("txtSearch"), "soon");
    QCOMPARE(Column(table, 0), QStringList{"KV-SOON"});
    // Unticking the filter leaves the search in force; only clearing the search brings all five
    // rows back.
    QTest::mouseClick(window.findChild<QCheckBox*>("chkDue"), Qt::LeftButton);
    QCOMPARE(Column(table, 0), QStringList{"KV-SOON"});
    window.findChild<QLineEdit*>("txtSearch")->clear();
    QCOMPARE(table->model()->rowCount(), 5);
  }

  void aClickOnTheDueHeadingSortsByDueDateAndAgainTheOtherWay_data() { Backends(); }
  void aClickOnTheDueHeadingSortsByDueDateAndAgainTheOtherWay() {
    QFETCH(QString, backend);
    kvtest::FleetRegisterRig rig(backend);
    // Serial order is not due order.
    QVERIFY(rig.record(ReadEvent("KV-A", 10)));
    QVERIFY(rig.record(ReadEvent("KV-B", 200)));
    QVERIFY(rig.record(ReadEvent("KV-C", 60)));
    kv::frmFleet window(&rig.fleet(), {}, rig.folder.path().toStdString());
    window.show();
    auto* table = window.findChild<QTableView*>("tblMonitors");
    QCOMPARE(Column(table, 0), (QStringList{"KV-A", "KV-B", "KV-C"}));
    ClickHeading(table, kDue);
    const QStringList first = Column(table, 0);
    ClickHeading(table, kDue);
    const QStringList second = Column(table, 0);
    // Ascending or descending first is the view's choice; both must come.
    const QStringList soonest{"KV-B", "KV-C", "KV-A"}, latest{"KV-A", "KV-C", "KV-B"};
    // The message shows both orders seen if neither pairing matches.
    QVERIFY2((first == soonest && second == latest) || (first == latest && second == soonest),
             qPrintable(first.join(',') + " / " + second.join(',')));
  }

  void aMonitorsEventsComeNewestFirstAndAWriteShowsWhatItChanged_data() { Backends(); }
  void aMonitorsEventsComeNewestFirstAndAWriteShowsWhatItChanged() {
    QFETCH(QString, backend);
    kvtest::FleetRegisterRig rig(backend);
    // Three events for KV-1 whose last argument is 3, 2 and 1; the order expected below (zero,
    // write, read) is newest first.
    kv::app::FleetEvent read = ReadEvent("KV-1", 10, 90, 3);
    QVERIFY(rig.record(read));
    kv::app::FleetEvent write = ReadEvent("KV-1", 10, 90, 2);
    write.kind = kv::app::EventKind::Write;
    // Each change holds a code, a name, the old value and the new value; the detail pane shows the
    // name and the two values.
    write.changes = {{"A2", "Alarm", "10.0", "12.5"}, {"SC", "Cal. interval", "90", "180"}};
    QVERIFY(rig.record(write));
    kv::app::FleetEvent zero = ReadEvent("KV-1", 1, 180, 1);
    zero.kind = kv::app::EventKind::Zero;
    zero.ok = false;
    zero.result = "H2S(0.0) Failed";
    QVERIFY(rig.record(zero));
    QVERIFY(rig.record(ReadEvent("KV-2", 10)));

    kv::frmFleet window(&rig.fleet(), {}, rig.folder.path().toStdString());
    window.show();
    auto* events = window.findChild<QTableView*>("tblEvents");
    auto* detail = window.findChild<QPlainTextEdit*>("txtDetail");
    // The first monitor is selected: its events, the newest selected.
    QCOMPARE(window.findChild<QLabel*>("lblEvents")->text(), T(5836, {"KV-1"}));
    // Text 5825 is a pipe-separated list of kind names; entries 5, 1 and 0 stand for the zero,
    // write and read rows.
    const QStringList kinds = T(5825).split('|');
    QCOMPARE(Column(events, 1), (QStringList{kinds[5], kinds[1], kinds[0]}));
    QCOMPARE(events->model()->index(0, 2).data().toString(), T(5835).split('|')[1]);
    // The newest event is the selected one, so the detail starts with the failed zero's result
    // text.
    QVERIFY(detail->toPlainText().startsWith("H2S(0.0) Failed"));

    events->setFocus();
    QTest::keyClick(events, Qt::Key_Down);
    // One line per change, "name: old -> new", in the order the changes were given.
    QCOMPARE(detail->toPlainText(), QString("Alarm: 10.0 -> 12.5\nCal. interval: 90 -> 180"));

    // Another monitor: its own events only.
    auto* monitors = window.findChild<QTableView*>("tblMonitors");
    monitors->setFocus();
    // Moving to KV-2 reloads the events table with that monitor's single event and its detail.
    QTest::keyClick(monitors, Qt::Key_Down);
    QCOMPARE(events->model()->rowCount(), 1);
    QVERIFY(detail->toPlainText().contains("Serial No.: KV-2"));
  }

  void exportWritesEveryMonitorTheQueryFindsFetchedOrNot_data() { Backends(); }
  void exportWritesEveryMonitorTheQueryFindsFetchedOrNot() {
    QFETCH(QString, backend);
    kvtest::FleetRegisterRig rig(backend);
    for (int i = 0; i < 450; ++i)
      QVERIFY(rig.record(ReadEvent(QString("KV%1").arg(i, 4, 10, QChar('0')).toStdString(), i % 2 ? 120 : 10)));
    // A serial with a comma and quotes, to check CSV quoting.
    kv::app::FleetEvent odd = ReadEvent("KV,\"9\"", 10);
    QVERIFY(rig.record(odd));
    kv::frmFleet window(&rig.fleet(), {}, rig.folder.path().toStdString());
    window.show();
    const QString path = rig.folder.filePath("fleet.csv");
    kv::FileDialog::setNextFileName(path);
    QTest::mouseClick(window.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting on '\n' after the final CR LF leaves one empty element; each element keeps its
    // '\r'.
    QCOMPARE(lines.size(), 1 + 451 + 1);  // headings, monitors, nothing after the last CR LF
    // CsvLine's result ends in the '\n' that split removed, hence chopped(1).
    QCOMPARE(lines.front(), QByteArray(kv::app::CsvLine(kv::app::FleetHeadings()).c_str()).chopped(1));
    // The serial is quoted with its quotes doubled; the row then carries the event's PC time, the
    // calibration date 10 days back, a due date 80 days ahead, 80 days left and two empty fields.
    QVERIFY(lines.contains("\"KV,\"\"9\"\"\",STATION 001,ACME GAS WORKS,H2S,100 ppm," +
                           QByteArray(kv::FormatDate(odd.pcTime, "yyyy/mm/dd hh:nn:ss").c_str()) + "," +
                           QByteArray(kv::FormatDate(kvtest::DaysAgo(10), "yyyy/mm/dd").c_str()) + "," +
                           QByteArray(kv::FormatDate(kvtest::DaysAgo(-80), "yyyy/mm/dd").c_str()) + ",80,,\r"));
    QCOMPARE(MessageBox::shown().back().text, T(5827, {"451", path.toStdString()}));
    file.close();

    // Only what the filter keeps.
    QTest::mouseClick(window.findChild<QCheckBox*>("chkDue"), Qt::LeftButton);
    kv::FileDialog::setNextFileName(path);
    QTest::mouseClick(window.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count('\n'), 1 + 225);
    file.close();
    // A folder in the file's place is refused and named, and stays.
    QVERIFY(QDir(rig.folder.path()).mkdir("taken.csv"));
    kv::FileDialog::setNextFileName(rig.folder.filePath("taken.csv"));
    QTest::mouseClick(window.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
    QVERIFY(MessageBox::shown().back().text.startsWith(T(5828, {""})));
    QVERIFY(MessageBox::shown().back().text.contains("taken.csv"));
    QVERIFY(QFileInfo(rig.folder.filePath("taken.csv")).isDir());
  }

  // The server goes away between opening the window and the export: no file,
  // a box saying why; the window says the register's problem.
  void anExportFromAServerThatWentAwayWritesNoFile() {
    kvtest::PgServer server;
    QVERIFY2(server.ok(), server.error().c_str());
    const std::string url = server.NewDatabase();
    QTemporaryDir folder;
    std::string error;
    auto fleet = kv::OpenRegister(url, folder.path().toStdString(), error);
    QVERIFY2(fleet && fleet->Problem().empty(), error.c_str());
    for (int i = 0; i < 5; ++i) QVERIFY(fleet->Record(ReadEvent("KV-GONE-" + std::to_string(i), 10)).empty());
    kv::frmFleet window(fleet.get(), {}, folder.path().toStdString());
    window.show();
    QCOMPARE(window.findChild<QTableView*>("tblMonitors")->model()->rowCount(), 5);
    // Stopped only after the window has loaded its five rows, so the failure comes at export time.
    QVERIFY(server.Stop());
    const QString path = folder.filePath("fleet.csv");
    kv::FileDialog::setNextFileName(path);
    QTest::mouseClick(window.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
    QVERIFY(!QFile::exists(path));
    QVERIFY(!MessageBox::shown().empty());
    // The box quotes whatever the register reports as its problem after the failed export.
    QCOMPARE(MessageBox::shown().back().text, T(5828, {fleet->Problem()}));
  }

  // No register at all, and a server register whose server is not there.
  void aRegisterThatCannotBeUsedIsNamedAndNothingIsOffered() {
    QTemporaryDir folder;
    std::string error;
    // Nothing is expected to answer on port 1, yet OpenRegister still returns a register, one
    // whose Problem() is not empty.
    auto unreachable = kv::OpenRegister("postgresql://kv@127.0.0.1:1/fleet", folder.path().toStdString(), error);
    QVERIFY2(unreachable, error.c_str());
    QVERIFY(!unreachable->Problem().empty());
    // An empty result from Record means success here, even with the server unreachable.
    QVERIFY(unreachable->Record(ReadEvent("KV-QUEUED", 10)).empty());  // queued locally
    const struct {
      kv::app::FleetRegister* fleet;
      QString problem;
    } cases[] = {
        {nullptr, T(5839)},
        // As the register says it after the window asked it again.
        {unreachable.get(), {}},
    };
    // For the null register the reason is text 5839; otherwise it is the register's own Problem(),
    // read after the window has been built.
    for (const auto& c : cases) {
      kv::frmFleet window(c.fleet, {}, folder.path().toStdString());
      window.show();
      auto* problem = window.findChild<QLabel*>("lblProblem");
      QVERIFY(problem->isVisible());
      const QString why = c.fleet ? QString::fromStdString(c.fleet->Problem()) : c.problem;
      QVERIFY(!why.isEmpty());
      QCOMPARE(problem->text(), T(5833, {why.toStdString()}));
      // With no usable register, export is disabled and the table stays empty.
      QVERIFY(!window.findChild<QPushButton*>("cmdExport")->isEnabled());
      QCOMPARE(window.findChild<QTableView*>("tblMonitors")->model()->rowCount(), 0);
    }
  }
};

QTEST_MAIN(FleetTest)
#include "fleet_test.moc"
