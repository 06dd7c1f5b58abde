// The fleet window's figures, offscreen, over a SQLite register with
// 10 000 monitors and 1 000 000 events (goal: it opens in under 0.5 s):
//  (a) opening the window: the count, the first page, the first paint;
//  (b) the "overdue or due soon" filter, a search, a sort by due date;
//  (c) selecting a monitor (its history) and scrolling the table to its end.
// kv7300-fleet-bench [--monitors N] [--events M] [--keep DIR]
// The register is filled directly in one transaction with prepared inserts
// (a bench-only shortcut; the program records one event per transaction).
// --keep DIR fills DIR/kv7300.db once and reuses it on later runs.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "app/fleet_register.h"
#include "platform/sql_register.h"
#include "windows/fleet_models.h"
#include "windows/frm_fleet.h"
#include "windows/message_box.h"

namespace {

// Nanoseconds turned into milliseconds with the fraction kept, so 1 234 567 ns gives 1.234567 ms
// rather than a whole count.
double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Events spread over the last two years; each monitor's calibration date
// somewhere in the last 200 days, its interval 90 or 180 days.
bool Fill(const QString& file, int monitors, int events) {
  // A connection of its own name, so the fill does not share the default connection; it is removed
  // at 380, only after the block has destroyed every object using it.
  const QString name = QStringLiteral("bench-fill");
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (!db.open()) return false;
    QSqlQuery q(db);
    // Gives up durability for the speed of the bulk fill; together with the single transaction
    // opened next and committed at 376, the inserts avoid one disk sync per row.
    q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    db.transaction();
    QSqlQuery ev(db);
    ev.prepare(QStringLiteral(
        "INSERT INTO events (id, serial, kind, pc_time, user_name, host, ok, result, station_id, user_id, spec_no, "
        "rom, gas, unit, full_scale, cal_limit, monitor_calib, settings, changes, concentration, before_value, "
        "after_value, source, line_key, titles_key) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    QSqlQuery mon(db);
    mon.prepare(QStringLiteral(
        "INSERT INTO monitors (serial, station_id, user_id, gas, unit, full_scale, last_seen, monitor_calib, "
        "last_run, last_calibration, cal_limit, due, last_write, last_write_ok) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // A fixed seed, so every fill of the same sizes gives the same calibration dates, intervals
    // and event kinds.
    std::mt19937 random(7);
    const double today = kv::KvDate::now().serial();
    // "read" appears three times among seven kinds, so about three events in seven are reads.
    const char* kinds[] = {"read", "read", "read", "write", "zero", "span", "clock"};
    // The register keeps a read's titles once and its values with the event.
    const std::string titles =
        "[\"Serial No.\",\"Station ID\",\"User ID\",\"Gas\",\"Full Scale\",\"Warning\",\"Alarm\",\"STEL\",\"TWA\","
        "\"Auto Cal.\",\"Cal. interval\",\"Interval\"]";
    // The titles are stored once under a key made from their content; ON CONFLICT DO NOTHING lets
    // this insert pass when the key is already there.
    const QString titlesKey = QString::fromStdString(kv::app::ContentEventId("titles", {titles}));
    q.prepare(QStringLiteral("INSERT INTO setting_titles (key, titles) VALUES (?, ?) ON CONFLICT (key) DO NOTHING"));
    q.addBindValue(titlesKey);
    q.addBindValue(QString::fromStdString(titles));
    q.exec();
    const QString settings = QStringLiteral(
        "[\"%1\",\"STATION 001\",\"ACME GAS WORKS\",\"H2S\",\"100.0\",\"5.0\",\"10.0\",\"15.0\",\"5.0\",\"25.0\",\"90\","
        "\"300\"]");
    const QString changes = QStringLiteral("[[\"A2 Alarm\",\"10.0\",\"12.5\"]]");
    // Events per monitor, at least one: 1 000 000 events over 10 000 monitors gives 100. At 343
    // the last monitor takes whatever is left, so with 1 005 events over 10 monitors the first
    // nine make 900 and the last makes 105.
    const int perMonitor = std::max(1, events / std::max(1, monitors));
    long long made = 0;
    for (int m = 0; m < monitors && ok; ++m) {
      // Eight zero-padded digits, so monitor 123 is "KV7300-00000123", the kind of serial the
      // search at 445 looks for.
      const QString serial = QStringLiteral("KV7300-%1").arg(m, 8, 10, QChar('0'));
      // A whole day between 0 and 199 days before today; the 0.375 added below places the
      // calibration at 09:00 on that day.
      const double calibrated = std::floor(today) - static_cast<int>(random() % 200);
      const int limit = random() % 2 ? 90 : 180;
      double lastSeen = 0, lastWrite = 0;
      const int count = m == monitors - 1 ? static_cast<int>(events - made) : perMonitor;
      for (int e = 0; e < count; ++e, ++made) {
        const char* kind = kinds[random() % 7];
        // Spreads a monitor's events evenly across the 730 days before today, never on either end:
        // with 100 events the first lands about 722.8 days back.
        const double when = today - 730 + 730.0 * (e + 1) / (count + 1);
        lastSeen = std::max(lastSeen, when);
        const bool write = std::strcmp(kind, "write") == 0;
        if (write) lastWrite = when;
        // Bound in the column order of the prepared insert. The id is the serial plus the event
        // index, so it is distinct across the whole fill. Only read and write events carry
        // settings and the titles key; the others get a null string.
        const QVariant values[] = {serial + QStringLiteral("-%1").arg(e), serial, QString::fromLatin1(kind), when,
                                   QStringLiteral("tech"), QStringLiteral("SITE-PC-1"), 1, QString(),
                                   QStringLiteral("STATION 001"), QStringLiteral("ACME GAS WORKS"),
                                   QStringLiteral("STD-01"), 1234, QStringLiteral("H2S"), QStringLiteral("ppm"), 100.0,
                                   limit, calibrated + 0.375, std::strcmp(kind, "read") == 0 || write ? settings.arg(serial) : QString(),
                                   write ? changes : QStringLiteral("[]"), QString(), QString(), QString(), QString(),
                                   QVariant(QMetaType(QMetaType::QString)),
                                   std::strcmp(kind, "read") == 0 || write ? QVariant(titlesKey)
                                                                            : QVariant(QMetaType(QMetaType::QString))};
        for (int i = 0; i < static_cast<int>(std::size(values)); ++i) ev.bindValue(i, values[i]);
        if (!ev.exec()) {
          std::fprintf(stderr, "fill: %s\n", qPrintable(ev.lastError().text()));
          ok = false;
          break;
        }
      }
      // Station names cycle through "STATION 001" to "STATION 256"; the due date is the
      // calibration date plus the 90 or 180 day interval; last_write is null when the monitor got
      // no write event.
      const QVariant row[] = {serial, QStringLiteral("STATION %1").arg(m % 256 + 1, 3, 10, QChar('0')),
                              QStringLiteral("ACME GAS WORKS"), QStringLiteral("H2S"), QStringLiteral("ppm"), 100.0,
                              lastSeen, calibrated + 0.375, QVariant(), calibrated + 0.375, limit,
                              calibrated + 0.375 + limit, lastWrite > 0 ? QVariant(lastWrite) : QVariant(), 1};
      for (int i = 0; i < static_cast<int>(std::size(row)); ++i) mon.bindValue(i, row[i]);
      if (!mon.exec()) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(mon.lastError().text()));
        ok = false;
      }
    }
    // The commit runs even after a failed insert, and the fill only counts as done when both the
    // inserts and the commit succeeded.
    ok = db.commit() && ok;
    // Refreshes the statistics SQLite's query planner uses, so the timings below run against a
    // planned register.
    q.exec(QStringLiteral("ANALYZE"));
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int monitors = 10000, events = 1000000;
  QString keep;
  // Options come in name and value pairs; a name without a value and any unknown name are ignored,
  // and a value std::atoi cannot read becomes 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--monitors") monitors = std::atoi(argv[i + 1]);
    else if (a == "--events") events = std::atoi(argv[i + 1]);
    else if (a == "--keep") keep = QString::fromLocal8Bit(argv[i + 1]);
  }
  kv::MessageBox::setTestMode(true);
  QTemporaryDir temp;
  // Without --keep the temporary folder goes away when the program ends, so every run fills a new
  // register.
  const QString folder = keep.isEmpty() ? temp.path() : keep;
  const QString file = folder + "/kv7300.db";
  std::string error;

  // Only the file's existence is checked; an existing file is reused as it is, whatever sizes were
  // asked for.
  const bool filled = QFileInfo::exists(file);
  if (!filled) {
    // The program makes the schema; the bench fills it.
    if (!kv::OpenRegister({}, folder.toStdString(), error)) {
      std::fprintf(stderr, "register: %s\n", error.c_str());
      return 1;
    }
    QElapsedTimer fill;
    fill.start();
    if (!Fill(file, monitors, events)) return 1;
    std::printf("filled %d monitors, %d events in %.1f s\n", monitors, events, Ms(fill) / 1000);
  }
  std::printf("register file: %.1f MB\n", QFileInfo(file).size() / 1e6);

  QElapsedTimer t;
  t.start();
  // Timed separately from the first open, which had to make the schema.
  auto fleet = kv::OpenRegister({}, folder.toStdString(), error);
  if (!fleet) {
    std::fprintf(stderr, "register: %s\n", error.c_str());
    return 1;
  }
  std::printf("open the register:            %8.1f ms\n", Ms(t));

  t.restart();
  kv::frmFleet window(fleet.get(), {}, folder.toStdString());
  window.show();
  // Lets the show and its queued events run before the time is taken.
  QCoreApplication::processEvents();
  const double opened = Ms(t);
  std::printf("open the fleet window:        %8.1f ms  (goal: under 500 ms; %d monitors)\n", opened,
              window.monitors().total());

  // The window's children are found by object name, so these names must match the ones frmFleet
  // gives them.
  auto* due = window.findChild<QCheckBox*>("chkDue");
  t.restart();
  due->setChecked(true);
  QCoreApplication::processEvents();
  std::printf("filter overdue / due soon:    %8.1f ms  (%d monitors)\n", Ms(t), window.monitors().total());
  t.restart();
  due->setChecked(false);
  QCoreApplication::processEvents();
  std::printf("filter off again:             %8.1f ms\n", Ms(t));

  auto* search = window.findChild<QLineEdit*>("txtSearch");
  t.restart();
  search->setText("0000123");
  QCoreApplication::processEvents();
  std::printf("search \"0000123\":             %8.1f ms  (%d monitors)\n", Ms(t), window.monitors().total());
  search->clear();
  QCoreApplication::processEvents();

  auto* table = window.findChild<QTableView*>("tblMonitors");
  t.restart();
  // Column 7 is taken as the due date column; this depends on the fleet model's column order.
  table->sortByColumn(7, Qt::AscendingOrder);
  QCoreApplication::processEvents();
  std::printf("sort by due date:             %8.1f ms\n", Ms(t));

  t.restart();
  table->selectRow(1);
  QCoreApplication::processEvents();
  std::printf("select a monitor (history):   %8.1f ms  (%d events shown)\n", Ms(t),
              window.history().rowCount());

  t.restart();
  int pages = 0;
  // Asks for page after page on the root index until the model has none left, so the figure covers
  // loading the whole table through its paging.
  while (window.monitors().canFetchMore({})) {
    window.monitors().fetchMore({});
    ++pages;
  }
  QCoreApplication::processEvents();
  // When there were no further pages the per-page figure is 0 rather than a division by zero.
  std::printf("fetch every page (%3d pages): %8.1f ms  (%.2f ms a page)\n", pages, Ms(t),
              pages ? Ms(t) / pages : 0.0);
  return 0;
}
