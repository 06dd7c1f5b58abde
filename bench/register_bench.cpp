// The fleet register's figures:
//  - time to record one read event (295 settings) in the SQLite file and on a
//    PostgreSQL server started for the run (fsync on), and its size per event;
//  - the ratio of that time to a full read of the virtual monitor over a
//    pseudo-terminal, as the commands run it (goal: under 2 %);
//  - with --large: the list queries on 10 000 monitors and 1 000 000 events.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/session.h"
#include "platform/port_factory.h"
#include "platform/qt_link_host.h"
#include "platform/session_adapter.h"
#include "platform/sql_register.h"
#include "support/pg_server.h"
#include "support/test_files.h"

namespace {

using kv::app::FleetEvent;

// Event i belongs to serial number i % monitors, and its PC time moves on by i/1440 of a day. For
// i = 123 and 50 monitors, that gives KV7300-10000023, "Station 26", "Crew 6" and calibration date
// 45923. The line key comes from the fresh id, so no two events share it.
FleetEvent ReadEvent(int i, int monitors) {
  FleetEvent e;
  e.id = kv::app::NewEventId();
  e.serial = "KV7300-" + std::to_string(10000000 + i % monitors);
  e.kind = kv::app::EventKind::Read;
  e.pcTime = kv::KvDate(46000.0 + i / 1440.0);
  e.user = "tech";
  e.host = "bench-pc";
  e.stationId = "Station " + std::to_string(i % 97);
  e.userId = "Crew " + std::to_string(i % 13);
  e.gas = "H2S";
  e.unit = "ppm";
  e.fullScale = 100;
  e.calLimit = 180;
  e.monitorCalibDate = kv::KvDate(45800.0 + (i % 400));
  for (int s = 0; s < 295; ++s) e.settings.emplace_back("Setting title " + std::to_string(s), std::to_string(s * 7 % 1000));
  e.lineKey = kv::app::ContentEventId("update-log", {e.id});
  return e;
}

// Takes a copy, returns 0 when empty, and for an even count picks the upper middle: index 2 of 4.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Median milliseconds of recording `count` events.
double RecordEvents(kv::app::FleetRegister& reg, int count) {
  // Only the Record call is timed, not building the event. The first failure stops the run and
  // returns -1, which the caller prints as it is.
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const FleetEvent e = ReadEvent(i, 50);
    QElapsedTimer t;
    t.start();
    const std::string problem = reg.Record(e);
    ms.push_back(t.nsecsElapsed() / 1e6);
    if (!problem.empty()) {
      std::printf("  failed: %s\n", problem.c_str());
      return -1;
    }
  }
  return Median(ms);
}

// Counts every regular file under the folder, so side files such as the WAL are included.
std::uintmax_t FolderBytes(const std::filesystem::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// Median milliseconds of a full read, as the commands run it, of kv7300-sim
// on a pseudo-terminal pacing its replies at `baud` (0: unpaced).
double FullRead(long baud) {
  QProcess sim;
  sim.start(QStringLiteral(KV_BINARY_DIR) + "/kv7300-sim", {"--baud", QString::number(baud)});
  // Returns -1 if the simulator does not start or prints no path within five seconds.
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) return -1;
  const std::string path = QString::fromUtf8(sim.readLine()).trimmed().toStdString();
  kv::QtPortFactory ports;
  kv::app::Session session(ports, &kv::QtLinkHost::PumpOnce);
  kv::SessionAdapter adapter(session);
  // With baud 0 the configured communication settings are left as they are.
  if (baud > 0) session.Values().CommSettings = std::to_string(baud) + ",n,8,1";
  if (!session.Connect({kv::app::PortRequest::Kind::Serial, path}).ok()) return -1;
  std::vector<double> ms;
  // Three reads; the median is the middle one.
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    if (!session.Read().ok()) return -1;
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  session.Close();
  sim.terminate();
  sim.waitForFinished(5000);
  return Median(ms);
}

// 10 000 monitors and 1 000 000 events written straight into a fresh file,
// then the queries the fleet list runs.
void Large() {
  // The first 10 000 events go through Record, one per monitor, so the register fills its own
  // tables. The other 990 000 rows are inserted directly.
  kvtest::TempFolder folder("kv_bench_large_");
  std::string error;
  auto reg = kv::OpenRegister("", folder.path(), error);
  if (!reg) {
    std::printf("large: %s\n", error.c_str());
    return;
  }
  // Each Record result is discarded here.
  for (int m = 0; m < 10000; ++m) (void)reg->Record(ReadEvent(m, 10000));
  {
    // A separately named connection is used. The inner block destroys q and db before
    // removeDatabase, which expects the connection no longer in use.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-fill");
    db.setDatabaseName(QString::fromStdString(kv::RegisterFilePath(folder.path()).string()));
    db.open();
    QSqlQuery q(db);
    QElapsedTimer t;
    t.start();
    // One transaction around all inserts, so the rows are committed once.
    db.transaction();
    // Only these columns are filled: ok is 1 and the settings and changes are empty arrays.
    q.prepare("INSERT INTO events (id, serial, kind, pc_time, ok, settings, changes) VALUES (?, ?, 'read', ?, 1, '[]', '[]')");
    for (int i = 10000; i < 1000000; ++i) {
      q.addBindValue(QString("fill-%1").arg(i));
      // i % 10000 spreads the fill over every monitor, 99 rows each; i = 14242 goes to
      // KV7300-10004242.
      q.addBindValue(QString("KV7300-%1").arg(10000000 + i % 10000));
      q.addBindValue(46000.0 + i / 1440.0);
      q.exec();
    }
    db.commit();
    std::printf("large: filled 1 000 000 events in %.1f s\n", t.elapsed() / 1000.0);
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase("bench-fill");
  kv::app::MonitorQuery all;
  // A fixed today keeps the due-date queries independent of the clock.
  all.today = kv::KvDate(46200);
  auto time = [](const char* what, auto&& f) {
    QElapsedTimer t;
    t.start();
    const auto n = f();
    std::printf("large: %-44s %8.2f ms (%d)\n", what, t.nsecsElapsed() / 1e6, static_cast<int>(n));
  };
  time("count all monitors", [&] { return reg->CountMonitors(all); });
  time("first 200 monitors by serial", [&] { return reg->Monitors(all, 0, 200).size(); });
  all.sort = kv::app::MonitorQuery::Sort::Due;
  time("first 200 monitors by due date", [&] { return reg->Monitors(all, 0, 200).size(); });
  kv::app::MonitorQuery due = all;
  due.dueWithinDays = 7;
  time("count due within 7 days", [&] { return reg->CountMonitors(due); });
  time("first 200 due within 7 days", [&] { return reg->Monitors(due, 0, 200).size(); });
  kv::app::MonitorQuery search = all;
  search.search = "station 4";
  time("search 'station 4', first 200", [&] { return reg->Monitors(search, 0, 200).size(); });
  // KV7300-10004242 holds one recorded event plus 99 fill rows, 100 in all.
  time("history of one monitor, newest 100", [&] { return reg->History("KV7300-10004242", 0, 100).size(); });
  time("count events of one monitor", [&] { return reg->CountEvents("KV7300-10004242"); });
  // The figure printed is the length of Record's problem text; 0 means it succeeded.
  time("record one more event", [&] { return reg->Record(ReadEvent(424242, 10000)).size(); });
  std::printf("large: file size %.1f MB\n", FolderBytes(folder.path()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr int kEvents = 300;
  // The unpaced read is the baseline for the second percentage; the paced read at 921600 baud is
  // the first.
  const double unpacedMs = FullRead(0);
  const double readMs = FullRead(921600);
  std::printf("full read of kv7300-sim on a pty (median of 3): %.1f ms at 921600 baud, %.1f ms unpaced\n", readMs,
              unpacedMs);

  {
    kvtest::TempFolder folder("kv_bench_sqlite_");
    std::string error;
    auto reg = kv::OpenRegister("", folder.path(), error);
    if (!reg) {
      std::printf("sqlite: %s\n", error.c_str());
      return 1;
    }
    // Taken before any event, so the size per event leaves out what an empty register already
    // occupies.
    const std::uintmax_t empty = FolderBytes(folder.path());
    const double ms = RecordEvents(*reg, kEvents);
    reg.reset();  // checkpoints the WAL into the file
    // The growth over the empty register, divided by the 300 events.
    const double perEvent = static_cast<double>(FolderBytes(folder.path()) - empty) / kEvents;
    std::printf("sqlite: record one read event (median of %d): %.3f ms = %.2f %% of a paced full read (%.1f %% "
                "unpaced); %.0f bytes per event\n",
                kEvents, ms, 100.0 * ms / readMs, 100.0 * ms / unpacedMs, perEvent);
  }

  kvtest::PgServer server(true);
  if (!server.ok()) {
    std::printf("postgresql: not measured (%s)\n", server.error().c_str());
  } else {
    kvtest::TempFolder folder("kv_bench_pg_");
    // Each run records into a new database on the server.
    const std::string url = server.NewDatabase();
    std::string error;
    auto reg = kv::OpenRegister(url, folder.path(), error);
    if (!reg) {
      std::printf("postgresql: %s\n", error.c_str());
      return 1;
    }
    const double ms = RecordEvents(*reg, kEvents);
    std::printf("postgresql (local TCP, fsync on): record one read event (median of %d): %.3f ms = %.2f %% of a paced "
                "full read (%.1f %% unpaced)\n",
                kEvents, ms, 100.0 * ms / readMs, 100.0 * ms / unpacedMs);
  }
  // --large is honoured only as the first argument.
  if (argc > 1 && std::string(argv[1]) == "--large") Large();
  return 0;
}
