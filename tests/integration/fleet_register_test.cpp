// The fleet register on real databases: the SQLite file and a PostgreSQL
// server the test starts itself run the same tests.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <memory>

#include "base/texts.h"
#include "platform/sql_register.h"
#include "support/pg_server.h"
#include "support/qt_app.h"
#include "support/test_files.h"

namespace kv {
namespace {

using app::EventKind;
using app::FleetEvent;
using app::MonitorQuery;

// The hour defaults to 0; these values are compared for equality with the dates the register
// returns.
KvDate Day(int y, int m, int d, int h = 0) { return KvDate::fromPartsOrThrow(y, m, d, h); }

// Each call draws a fresh id from NewEventId, so two calls make two separate events even with
// equal content.
FleetEvent Event(const std::string& serial, EventKind kind, KvDate when) {
  FleetEvent e;
  e.id = app::NewEventId();
  e.serial = serial;
  e.kind = kind;
  e.pcTime = when;
  e.user = "tech";
  e.host = "pc1";
  return e;
}

// A read event carries the monitor's identity fields; the calibration limit and the monitor's own
// calibration date feed the due date of its row.
FleetEvent Read(const std::string& serial, KvDate when, const std::string& station, int calLimit,
                std::optional<KvDate> calib) {
  FleetEvent e = Event(serial, EventKind::Read, when);
  e.stationId = station;
  e.userId = "U-" + serial;
  e.gas = "CO";
  e.unit = "ppm";
  e.fullScale = 500;
  e.calLimit = calLimit;
  e.monitorCalibDate = calib;
  return e;
}

// One server is shared by every test in the process and is started on the first call; the
// destructor of the static `stopper` deletes it when the process exits.
kvtest::PgServer& Server() {
  static auto* server = new kvtest::PgServer();  // stopped by the process's end
  static struct Stopper {
    ~Stopper() { delete server; }
  } stopper;
  return *server;
}

// Opens the register of the back end under test in `folder`.
class Backend {
 public:
  // Only the kind "postgres" uses the server; any other kind opens the file register.
  explicit Backend(const std::string& kind) : kind_(kind) {}
  bool server() const { return kind_ == "postgres"; }
  // "" when the back end is there.
  std::string Prepare() {
    if (!server()) return {};
    if (!Server().ok()) return Server().error();
    url_ = Server().NewDatabase();
    return Server().error();
  }
  // With an empty `url_` this opens the file register in `folder`; with a server address the
  // folder is still passed, and the schema test shows events waiting in a local file there.
  std::unique_ptr<app::FleetRegister> Open(const std::filesystem::path& folder, std::string& error) {
    return OpenRegister(url_, folder, error);
  }
  const std::string& url() const { return url_; }

 private:
  std::string kind_;
  std::string url_;
};

// Every TEST_P below runs once for each back end named in INSTANTIATE_TEST_SUITE_P.
class FleetRegisterTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    SetLanguage(Language::English);
    // Prepare has to come before Open, because it sets the address that Open uses.
    const std::string problem = backend_.Prepare();
    ASSERT_EQ(problem, "");
    reg_ = backend_.Open(folder_.path(), error_);
    ASSERT_TRUE(reg_) << error_;
  }

  // Record returns "" on success and a message otherwise.
  void Store(const FleetEvent& e) { ASSERT_EQ(reg_->Record(e), "") << e.serial; }

  // Reduces a page of monitor rows to their serial numbers, so a whole expected order is compared
  // at once.
  std::vector<std::string> Serials(const MonitorQuery& q, int offset = 0, int limit = 100) {
    std::vector<std::string> out;
    for (const auto& row : reg_->Monitors(q, offset, limit)) out.push_back(row.serial);
    return out;
  }

  Backend backend_{GetParam()};
  kvtest::TempFolder folder_;
  std::string error_;
  std::unique_ptr<app::FleetRegister> reg_;
};

// The parameter itself names each instance, so results read ".../sqlite" and ".../postgres".
INSTANTIATE_TEST_SUITE_P(Backends, FleetRegisterTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST_P(FleetRegisterTest, AMonitorsRowSumsUpItsEvents) {
  Store(Read("KV-1", Day(2026, 1, 10, 9), "Tank 4", 30, Day(2026, 1, 5)));
  // The zero event leaves `ok` at its default, and the assertions below count it as the last
  // calibration.
  FleetEvent zero = Event("KV-1", EventKind::Zero, Day(2026, 2, 1, 14));
  zero.gas = "CO";
  Store(zero);
  // A failed run is no calibration.
  FleetEvent failedSpan = Event("KV-1", EventKind::Span, Day(2026, 2, 20, 8));
  failedSpan.ok = false;
  Store(failedSpan);
  // A failed write still updates the station, the last-seen time and the last write; only
  // lastWriteOk records the failure.
  FleetEvent write = Read("KV-1", Day(2026, 2, 21, 10), "Tank 5", 30, Day(2026, 1, 5));
  write.kind = EventKind::Write;
  write.ok = false;
  Store(write);

  // The spaces around the serial number are trimmed before the lookup.
  const auto row = reg_->Monitor(" KV-1 ", Day(2026, 2, 22));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->stationId, "Tank 5");
  EXPECT_EQ(row->userId, "U-KV-1");
  EXPECT_EQ(row->gas, "CO");
  EXPECT_FLOAT_EQ(row->fullScale, 500);
  EXPECT_EQ(row->lastSeen, Day(2026, 2, 21, 10));
  ASSERT_TRUE(row->lastCalibration);
  // The last calibration is the successful zero, not the later failed span and not the monitor's
  // own calibration date of Jan 5.
  EXPECT_EQ(*row->lastCalibration, Day(2026, 2, 1, 14));
  ASSERT_TRUE(row->due);
  // Due is the last calibration plus 30 days, kept as a date alone: Feb 1 at 14:00 plus 30 days
  // (27 to Feb 28, then 3) gives Mar 3 at 00:00.
  EXPECT_EQ(*row->due, Day(2026, 3, 3));
  ASSERT_TRUE(row->lastWrite);
  EXPECT_EQ(*row->lastWrite, Day(2026, 2, 21, 10));
  EXPECT_FALSE(row->lastWriteOk);
  // Failed events are still counted.
  EXPECT_EQ(reg_->CountEvents("KV-1"), 4);
  EXPECT_FALSE(reg_->Monitor("KV-2", Day(2026, 2, 22)));
}

// A repeated id is ignored rather than updated, so the first content stays (station "A").
TEST_P(FleetRegisterTest, AnEventRecordedTwiceIsStoredOnce) {
  FleetEvent e = Read("KV-1", Day(2026, 3, 1), "A", 30, std::nullopt);
  Store(e);
  Store(e);
  e.stationId = "B";  // the same id is the same event, whatever it says
  Store(e);
  EXPECT_EQ(reg_->CountEvents("KV-1"), 1);
  EXPECT_EQ(reg_->Monitor("KV-1", Day(2026, 3, 1))->stationId, "A");
}

// An imported line (its id is the line's) and the live event that wrote the
// line (a fresh id, the line as its key) are one event, whichever comes first.
TEST_P(FleetRegisterTest, ALineImportedAndRecordedLiveIsStoredOnce) {
  // `live` has a fresh id and the line as its key, while each `imported` copy uses the line key as
  // its id; the register must match an id against the other event's key in either order.
  FleetEvent live = Read("KV-1", Day(2026, 3, 1), "A", 30, std::nullopt);
  live.lineKey = "update-log-aaaa";
  FleetEvent imported = live;
  imported.id = imported.lineKey;
  FleetEvent otherLine = Read("KV-1", Day(2026, 3, 1), "A", 30, std::nullopt);
  otherLine.lineKey = "update-log-bbbb";
  FleetEvent otherImported = otherLine;
  otherImported.id = otherLine.lineKey;
  Store(live);
  Store(imported);
  Store(otherImported);  // imported first, then the live one arrives (sent from a queue)
  Store(otherLine);
  // Two lines give two events: one for "aaaa" and one for "bbbb".
  EXPECT_EQ(reg_->CountEvents("KV-1"), 2);
}

TEST_P(FleetRegisterTest, AnOlderEventArrivingLaterChangesNothingNewer) {
  // The newer read sets the monitor's calibration date to Apr 1; with no zero or span events, that
  // date becomes the row's last calibration.
  Store(Read("KV-1", Day(2026, 5, 1), "New place", 90, Day(2026, 4, 1)));
  FleetEvent writeOk = Read("KV-1", Day(2026, 5, 1), "New place", 90, Day(2026, 4, 1));
  writeOk.kind = EventKind::Write;
  Store(writeOk);
  // Imported later from an old update log.
  FleetEvent old = Read("KV-1", Day(2025, 1, 1), "Old place", 30, Day(2024, 12, 1));
  old.kind = EventKind::Write;
  old.ok = false;
  Store(old);
  // The older failed write is stored but moves nothing back: not the station, the limit, the
  // last-seen time, the calibration date or the write's result.
  const auto row = reg_->Monitor("KV-1", Day(2026, 5, 2));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->stationId, "New place");
  EXPECT_EQ(row->calLimit, 90);
  EXPECT_EQ(row->lastSeen, Day(2026, 5, 1));
  EXPECT_EQ(*row->lastCalibration, Day(2026, 4, 1));
  EXPECT_TRUE(row->lastWriteOk);
  EXPECT_EQ(reg_->CountEvents("KV-1"), 3);
}

TEST_P(FleetRegisterTest, SearchDueFilterSortAndPaging) {
  // The hour of 11 has no effect on these due states; a monitor due today counts as overdue for
  // the filter of 0 days.
  const KvDate today = Day(2026, 6, 15, 11);
  struct M {
    const char* serial;
    const char* station;
    std::optional<KvDate> calib;
    int limit;
  };
  const M fleet[] = {
      {"A-100", "Boiler", Day(2026, 5, 1), 30},     // due 05-31: overdue
      {"A-200", "Boiler 2", Day(2026, 5, 16), 30},  // due 06-15: due today
      {"B-300", "Dock", Day(2026, 5, 20), 30},      // due 06-19: soon
      {"B-400", "50%_mix", Day(2026, 6, 1), 30},    // due 07-01: fine
      {"C-500", "Dock", std::nullopt, 30},          // never calibrated: unknown
  };
  // Every monitor is read on Jun 10 with a limit of 30 days, so each due date is its calibration
  // date plus 30.
  for (const M& m : fleet) Store(Read(m.serial, Day(2026, 6, 10), m.station, m.limit, m.calib));

  using S = MonitorQuery::Sort;
  struct Case {
    const char* what;
    std::string search;
    std::optional<int> within;
    S sort;
    bool desc;
    std::vector<std::string> expect;
  };
  // The cases show that the search matches the serial number, station or user ID as a substring
  // regardless of case, and that % and _ are matched as literal characters.
  const Case cases[] = {
      {"all by serial", "", std::nullopt, S::Serial, false, {"A-100", "A-200", "B-300", "B-400", "C-500"}},
      {"descending", "", std::nullopt, S::Serial, true, {"C-500", "B-400", "B-300", "A-200", "A-100"}},
      {"overdue only", "", 0, S::Serial, false, {"A-100", "A-200"}},
      {"due within 7 days", "", 7, S::Due, false, {"A-100", "A-200", "B-300"}},
      {"by due, unknown last", "", std::nullopt, S::Due, false, {"A-100", "A-200", "B-300", "B-400", "C-500"}},
      {"by due descending, unknown still last", "", std::nullopt, S::Due, true,
       {"B-400", "B-300", "A-200", "A-100", "C-500"}},
      {"search station, any case", "dOCK", std::nullopt, S::Serial, false, {"B-300", "C-500"}},
      {"search serial part", "-2", std::nullopt, S::Serial, false, {"A-200"}},
      {"search user ID", "u-b-4", std::nullopt, S::Serial, false, {"B-400"}},
      {"% and _ are plain characters", "50%_", std::nullopt, S::Serial, false, {"B-400"}},
      {"% alone matches only a %", "%", std::nullopt, S::Serial, false, {"B-400"}},
      {"search and due together", "boiler", 0, S::StationId, true, {"A-200", "A-100"}},
  };
  for (const Case& c : cases) {
    MonitorQuery q;
    q.search = c.search;
    q.dueWithinDays = c.within;
    q.today = today;
    q.sort = c.sort;
    q.descending = c.desc;
    EXPECT_EQ(Serials(q), c.expect) << c.what;
    // The count must agree with the list in every case, so both apply the same filter.
    EXPECT_EQ(reg_->CountMonitors(q), static_cast<int>(c.expect.size())) << c.what;
  }
  MonitorQuery all;
  all.today = today;
  // Paging uses the default sort, which these results show orders by serial: offset 1 and limit 2
  // give the second and third monitors, and offset 4 gives only the last.
  EXPECT_EQ(Serials(all, 1, 2), (std::vector<std::string>{"A-200", "B-300"}));
  EXPECT_EQ(Serials(all, 4, 10), (std::vector<std::string>{"C-500"}));
  // B-300 is due Jun 19, four days after today, which gives DueSoon.
  EXPECT_EQ(app::StateOf(reg_->Monitor("B-300", today)->due, today), app::DueState::DueSoon);
}

TEST_P(FleetRegisterTest, HistoryIsNewestFirstAndKeepsEverything) {
  FleetEvent write = Read("KV-9", Day(2026, 7, 2, 10), "Lab", 60, Day(2026, 7, 1));
  write.kind = EventKind::IdentityWrite;
  write.result = "half written, \"quoted\"";
  write.specNo = "SPEC-7";
  write.rom = 123456;
  // The values include commas, quotes, a non-ASCII name and an empty value, and all must come back
  // unchanged.
  write.settings = {{"Serial No.", "KV-9"}, {"Station ID", "Lab"}, {"Alarm, high", "50.0"}, {"空", ""}};
  write.changes = {{"XS", "Station ID", "Old, place", "Lab"}};
  write.source = "KV7300_Setting.csv:12";
  write.lineKey = "update-log-0123";
  FleetEvent span = Event("KV-9", EventKind::Span, Day(2026, 7, 3, 8));
  span.concentration = "25.0";
  span.before = "24.1";
  span.after = "25.0";
  span.result = "Succeeded";
  FleetEvent older = Event("KV-9", EventKind::ClockSet, Day(2026, 7, 1, 8));
  // Stored out of time order; History must still sort by PC time, newest first.
  Store(write);
  Store(span);
  Store(older);

  const auto events = reg_->History("KV-9", 0, 10);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, EventKind::Span);
  EXPECT_EQ(events[1].kind, EventKind::IdentityWrite);
  EXPECT_EQ(events[2].kind, EventKind::ClockSet);
  const FleetEvent& w = events[1];
  EXPECT_EQ(w.id, write.id);
  EXPECT_EQ(w.pcTime, write.pcTime);
  EXPECT_EQ(w.user, "tech");
  EXPECT_EQ(w.host, "pc1");
  EXPECT_EQ(w.result, write.result);
  EXPECT_EQ(w.specNo, "SPEC-7");
  EXPECT_EQ(w.rom, 123456);
  EXPECT_EQ(w.calLimit, 60);
  EXPECT_EQ(w.monitorCalibDate, write.monitorCalibDate);
  EXPECT_EQ(w.settings, write.settings);
  ASSERT_EQ(w.changes.size(), 1u);
  EXPECT_EQ(w.changes[0].name, "Station ID");
  EXPECT_EQ(w.changes[0].before, "Old, place");
  EXPECT_EQ(w.changes[0].after, "Lab");
  EXPECT_EQ(w.source, write.source);
  EXPECT_EQ(w.lineKey, write.lineKey);
  EXPECT_EQ(events[0].lineKey, "");
  // HasEvent finds an event both by its id and by its line key.
  EXPECT_TRUE(reg_->HasEvent(write.id));
  EXPECT_TRUE(reg_->HasEvent("update-log-0123"));
  EXPECT_FALSE(reg_->HasEvent("update-log-0124"));
  EXPECT_EQ(events[0].concentration, "25.0");
  EXPECT_EQ(events[0].before, "24.1");
  EXPECT_EQ(events[0].after, "25.0");
  // The clock-set event was built without a monitor calibration date, and none is stored for it.
  EXPECT_FALSE(events[2].monitorCalibDate);
  // Offset 1 with limit 1 returns the second-newest event.
  EXPECT_EQ(reg_->History("KV-9", 1, 1).at(0).id, write.id);
}

TEST_P(FleetRegisterTest, ReopenedItKeepsItsEventsAndANewerSchemaIsLeftAlone) {
  Store(Read("KV-1", Day(2026, 3, 1), "A", 30, Day(2026, 2, 1)));
  reg_.reset();
  reg_ = backend_.Open(folder_.path(), error_);
  ASSERT_TRUE(reg_) << error_;
  EXPECT_EQ(reg_->CountEvents("KV-1"), 1);
  reg_.reset();

  // A later version of the program moved the schema on.
  {
    // A separate connection name, so the register's own connection is left alone. The braces end
    // `db` before removeDatabase, because Qt expects no QSqlDatabase handle to be alive when a
    // connection is removed.
    QSqlDatabase db = QSqlDatabase::addDatabase(backend_.server() ? "QPSQL" : "QSQLITE", "kvtest-raw");
    if (backend_.server()) {
      db.setHostName(QString::fromStdString(Server().socketDir()));
      db.setPort(Server().port());
      db.setUserName(kvtest::PgServer::kUser);
      // The database name is the path of the server address without its leading slash.
      db.setDatabaseName(QUrl(QString::fromStdString(backend_.url())).path().mid(1));
    } else {
      db.setDatabaseName(QString::fromStdString(RegisterFilePath(folder_.path()).string()));
    }
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    // Sets a schema number higher than this build knows.
    ASSERT_TRUE(q.exec("UPDATE meta SET value = '99' WHERE key = 'schema'")) << q.lastError().text().toStdString();
    db.close();
  }
  QSqlDatabase::removeDatabase("kvtest-raw");
  std::string error;
  // With the server, Open still returns a register: Problem() reports the newer schema, and Record
  // still succeeds.
  if (backend_.server()) {
    // The server's register cannot be used; events wait in the local file.
    reg_ = backend_.Open(folder_.path(), error);
    ASSERT_TRUE(reg_);
    EXPECT_NE(reg_->Problem().find("newer version"), std::string::npos) << reg_->Problem();
    EXPECT_EQ(reg_->Record(Read("KV-2", Day(2026, 3, 2), "B", 30, std::nullopt)), "");
  } else {
    // With the file, Open is refused, the error names the newer version and its number 99, and the
    // file's bytes stay unchanged.
    const std::string before = kvtest::ReadFile(RegisterFilePath(folder_.path()));
    EXPECT_FALSE(backend_.Open(folder_.path(), error));
    EXPECT_NE(error.find("newer version"), std::string::npos) << error;
    EXPECT_NE(error.find("99"), std::string::npos) << error;
    EXPECT_EQ(kvtest::ReadFile(RegisterFilePath(folder_.path())), before);
  }
}

// ---------------------------------------------------------------- SQLite file

class SqliteRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    SetLanguage(Language::English);
  }
  kvtest::TempFolder folder_;
};

TEST_F(SqliteRegisterTest, AFileThatIsNoDatabaseIsLeftAsItIs) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case puts bytes that are not a register where the register file goes.
  const Case cases[] = {
      {"a text file", "Serial No.,Station ID\r\nKV-1,Tank\r\n"},
      {"binary noise", std::string("\x00\x01\xff\xfe garbage \x7f", 14) + std::string(5000, 'x')},
      {"a cut SQLite header", std::string("SQLite format 3\0", 16) + std::string(80, '\x01')},
  };
  for (const Case& c : cases) {
    kvtest::WriteFile(RegisterFilePath(folder_.path()), c.bytes);
    std::string error;
    EXPECT_FALSE(OpenRegister("", folder_.path(), error)) << c.what;
    EXPECT_NE(error.find("not a fleet register"), std::string::npos) << c.what << ": " << error;
    // A refused file is not rewritten, and opening it leaves no write-ahead log file beside it.
    EXPECT_EQ(kvtest::ReadFile(RegisterFilePath(folder_.path())), c.bytes) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "kv7300.db-wal")) << c.what;
  }
}

TEST_F(SqliteRegisterTest, TheFirstOpenMakesAWalFileWithTheSchemaVersion) {
  std::string error;
  auto reg = OpenRegister("", folder_.path(), error);
  ASSERT_TRUE(reg) << error;
  ASSERT_EQ(reg->Record(Read("KV-1", Day(2026, 1, 1), "A", 30, std::nullopt)), "");
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "kvtest-wal");
  db.setDatabaseName(QString::fromStdString(RegisterFilePath(folder_.path()).string()));
  ASSERT_TRUE(db.open());
  QSqlQuery q(db);
  // The file's journal mode is kept in the file itself, so a separate connection can see that it
  // is "wal".
  ASSERT_TRUE(q.exec("PRAGMA journal_mode") && q.next());
  EXPECT_EQ(q.value(0).toString(), "wal");
  ASSERT_TRUE(q.exec("SELECT value FROM meta WHERE key = 'schema'") && q.next());
  EXPECT_EQ(q.value(0).toInt(), kRegisterSchemaVersion);
  // The list and the due filter use indexes, never a scan of the events.
  ASSERT_TRUE(q.exec("EXPLAIN QUERY PLAN SELECT count(*) FROM monitors WHERE due IS NOT NULL AND due < 46000"));
  QString plan;
  while (q.next()) plan += q.value(3).toString() + "\n";
  EXPECT_TRUE(plan.contains("monitors_by_due")) << plan.toStdString();
  ASSERT_TRUE(q.exec("EXPLAIN QUERY PLAN SELECT * FROM events WHERE serial = 'x' ORDER BY pc_time DESC, seq DESC"));
  plan.clear();
  while (q.next()) plan += q.value(3).toString() + "\n";
  EXPECT_TRUE(plan.contains("events_by_monitor")) << plan.toStdString();
  // No temporary B-tree means the index returns the rows in pc_time and seq order, with no
  // separate sort.
  EXPECT_FALSE(plan.contains("TEMP B-TREE")) << plan.toStdString();
  // The query is finished, the handle closed and replaced before removeDatabase, so the connection
  // is no longer in use when it is removed.
  q.finish();
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("kvtest-wal");
}

TEST_F(SqliteRegisterTest, ARegisterLockedByAnotherProgramSaysSoAndLosesNothingStored) {
  std::string error;
  auto reg = OpenRegister("", folder_.path(), error);
  ASSERT_TRUE(reg) << error;
  ASSERT_EQ(reg->Record(Read("KV-1", Day(2026, 1, 1), "A", 30, std::nullopt)), "");
  {
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "kvtest-locker");
    other.setDatabaseName(QString::fromStdString(RegisterFilePath(folder_.path()).string()));
    ASSERT_TRUE(other.open());
    QSqlQuery q(other);
    // An exclusive transaction on a second connection keeps the register from writing until the
    // ROLLBACK.
    ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE")) << q.lastError().text().toStdString();
    const std::string refused = reg->Record(Read("KV-2", Day(2026, 1, 2), "B", 30, std::nullopt));
    // Record returns a message saying the register is locked, rather than an empty string.
    EXPECT_NE(refused.find("locked by another program"), std::string::npos) << refused;
    ASSERT_TRUE(q.exec("ROLLBACK"));
    other.close();
  }
  QSqlDatabase::removeDatabase("kvtest-locker");
  // The refused event was not stored; recording it again after the lock is released stores it
  // once, and KV-1 is still there.
  EXPECT_EQ(reg->CountEvents("KV-2"), 0);
  EXPECT_EQ(reg->Record(Read("KV-2", Day(2026, 1, 2), "B", 30, std::nullopt)), "");
  EXPECT_EQ(reg->CountEvents("KV-1"), 1);
  EXPECT_EQ(reg->CountEvents("KV-2"), 1);
}

TEST_F(SqliteRegisterTest, AnAddressOfAnotherKindIsRefusedWithoutItsPassword) {
  std::string error;
  // An address with another scheme is refused before anything is opened.
  EXPECT_FALSE(OpenRegister("mysql://me:hunter2@db/kv", folder_.path(), error));
  EXPECT_NE(error.find("not a register address"), std::string::npos) << error;
  // The error does not repeat the password from the address.
  EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
}

}  // namespace
}  // namespace kv
