/*
 * Keeps a fleet register of monitor events in SQLite or PostgreSQL through Qt SQL. SqlStore owns
 * one named connection: it opens a file or a server, checks and migrates the schema, and its
 * Insert stores an event and folds it into the monitor's summary row in one transaction, with
 * Merge deciding which fields the event may overwrite. SharedRegister pairs a PostgreSQL store
 * with a local SQLite store. Its Record sends to the server when it can; otherwise it stores the
 * event locally with the event's id in an outbox table. Before each new event, Flush sends the
 * outbox oldest first. OpenRegister returns the local store alone for an empty URL and a shared
 * register for a postgres URL.
 */
#include "platform/sql_register.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <deque>
#include <map>

#include "base/texts.h"

namespace kv {

using app::EventKind;
using app::FleetEvent;
using app::MonitorQuery;
using app::MonitorRow;

std::filesystem::path RegisterFilePath(const std::filesystem::path& appFolder) { return appFolder / kRegisterFileName; }

// Only these two schemes name a server; the test is a case-sensitive prefix match.
bool IsServerRegisterUrl(const std::string& url) {
  return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A missing date becomes a typed null double, so the column gets NULL rather than 0. A present
// date is stored as its serial number.
QVariant DateValue(std::optional<KvDate> d) {
  if (!d) return QVariant(QMetaType(QMetaType::Double));
  return QVariant(d->serial());
}

// The inverse of DateValue: NULL gives no date, and any other value is read as a serial.
std::optional<KvDate> DateOf(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return KvDate(v.toDouble());
}

// An event keeps its settings' values; their titles, the same for thousands of
// events, are kept once in setting_titles.
std::string SettingValuesJson(const std::vector<std::pair<std::string, std::string>>& settings) {
  // Only the values go in, in order. SettingTitlesJson lists the titles in the same order, and
  // EventOf pairs the two arrays by position.
  QJsonArray a;
  for (const auto& [title, value] : settings) a.append(Q(value));
  return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

std::string SettingTitlesJson(const std::vector<std::pair<std::string, std::string>>& settings) {
  QJsonArray a;
  for (const auto& [title, value] : settings) a.append(Q(title));
  return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

std::string ChangesJson(const std::vector<app::SettingChange>& changes) {
  QJsonArray a;
  // Each change becomes a three-element array [name, before, after], which EventOf reads back by
  // position.
  for (const auto& c : changes) a.append(QJsonArray{Q(c.name), Q(c.before), Q(c.after)});
  return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

// Text that is not a JSON array gives an empty array, so an unreadable column reads back as no
// settings or no changes.
QJsonArray JsonArray(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }

bool IsRunEvent(EventKind k) { return k == EventKind::Zero || k == EventKind::Span; }
bool IsWriteEvent(EventKind k) { return k == EventKind::Write || k == EventKind::IdentityWrite; }
// Events that carry the whole record as the command left it.
bool CarriesRecord(EventKind k) { return k == EventKind::Read || IsWriteEvent(k); }

// Insert binds its values in this column order, and EventOf reads results by these positions (0 to
// 24). A column added here needs the same position in both places.
const char* const kEventColumns =
    "id, serial, kind, pc_time, user_name, host, ok, result, station_id, user_id, spec_no, rom, gas, unit, "
    "full_scale, cal_limit, monitor_calib, settings, changes, concentration, before_value, after_value, source, "
    "line_key, titles_key";

// StoredOf reads these by position, 0 to 13.
const char* const kMonitorColumns =
    "serial, station_id, user_id, gas, unit, full_scale, last_seen, monitor_calib, last_run, last_calibration, "
    "cal_limit, due, last_write, last_write_ok";

// What the monitors table holds beyond a MonitorRow.
struct StoredMonitor {
  MonitorRow row;
  // StoredOf sets it from a NULL last_seen, which is the state of a row that Insert has just
  // created.
  bool fresh = true;  // no event recorded for it yet
  std::optional<KvDate> monitorCalib;
  std::optional<KvDate> lastRun;
};

// The monitor after one more event, in whatever order events arrive.
void Merge(StoredMonitor& m, const FleetEvent& e) {
  MonitorRow& r = m.row;
  // An event counts as newest when the monitor has none yet or when its PC time is not older than
  // last_seen; a tie counts as newest.
  const bool newest = m.fresh || e.pcTime.serial() >= r.lastSeen.serial();
  auto take = [&](std::string& field, const std::string& value) {
    // A newest event that carries the whole record may set a field to empty, because the record
    // says so. A newest event without a record only sets non-empty values. An older event only
    // fills a field that is still empty: with stationId "A", an older event naming "B" leaves "A".
    if (newest ? (CarriesRecord(e.kind) || !value.empty()) : (field.empty() && !value.empty())) field = value;
  };
  take(r.stationId, e.stationId);
  take(r.userId, e.userId);
  // An imported line names the gas without its unit and full scale.
  if (!e.gas.empty() && (newest || r.gas.empty())) {
    // When the gas changes, unit and full scale follow the event even if they are empty or 0. For
    // the same gas they change only when the event has them, so an imported line that names just
    // the gas keeps the known unit.
    if (r.gas != e.gas || !e.unit.empty()) r.unit = e.unit;
    if (r.gas != e.gas || e.fullScale > 0) r.fullScale = e.fullScale;
    r.gas = e.gas;
  }
  // A limit of 0 or less never overwrites. An older event may only fill a limit not yet known.
  if (e.calLimit > 0 && (newest || r.calLimit <= 0)) r.calLimit = e.calLimit;
  if (newest) r.lastSeen = e.pcTime;
  // Keeps the latest monitor calibration date ever seen, whatever order events arrive in. Serials
  // below 1 are ignored.
  if (e.monitorCalibDate && e.monitorCalibDate->serial() >= 1 &&
      (!m.monitorCalib || e.monitorCalibDate->serial() > m.monitorCalib->serial()))
    m.monitorCalib = e.monitorCalibDate;
  // Only successful zero or span runs count, and only one strictly later than the kept run
  // replaces it.
  if (IsRunEvent(e.kind) && e.ok && (!m.lastRun || e.pcTime.serial() > m.lastRun->serial())) m.lastRun = e.pcTime;
  // With >=, an event at the same time that arrives later wins, its ok flag included.
  if (IsWriteEvent(e.kind) && (!r.lastWrite || e.pcTime.serial() >= r.lastWrite->serial())) {
    r.lastWrite = e.pcTime;
    r.lastWriteOk = e.ok;
  }
  // The calibration and due dates are derived again from the kept dates on every merge, so they do
  // not depend on arrival order.
  r.lastCalibration = app::LastCalibration(m.monitorCalib, m.lastRun);
  r.due = app::DueDate(r.lastCalibration, r.calLimit);
  m.fresh = false;
}

// The increment is atomic, so stores created on different threads still get distinct connection
// names.
std::atomic<int> g_connections{0};

// One connection to one database, SQLite or PostgreSQL, with the schema.
class SqlStore final : public app::FleetRegister {
 public:
  enum class Dialect { Sqlite, Postgres };

  // Each store gets its own connection name, "kv-register-N", so a local and a remote store can be
  // open at the same time.
  explicit SqlStore(Dialect dialect)
      : dialect_(dialect), name_(QStringLiteral("kv-register-%1").arg(++g_connections)) {}
  ~SqlStore() override {
    { QSqlDatabase db = QSqlDatabase::database(name_, false); if (db.isValid()) db.close(); }
    QSqlDatabase::removeDatabase(name_);
  }

  // SQLite file; `error` says why it cannot be used.
  bool OpenFile(const std::filesystem::path& path, std::string& error) {
    // where_ is the location named in every message from this store.
    where_ = path.string();
    std::error_code ec;
    // On a filesystem error exists() gives false, and the file is then handled like a new one.
    const bool existed = std::filesystem::exists(path, ec);
    if (existed && !std::filesystem::is_regular_file(path, ec)) {
      error = LoadText(5800, {where_, "not a regular file"});
      return false;
    }
    // Every event writes, and WAL keeps its files beside the register: say so now, not at the first event.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (const std::filesystem::path& p : {path, folder}) {
      // A file not yet there is skipped because SQLite will create it; the folder is always
      // checked. A new register in a read-only folder fails here, with errno's text.
      if ((p == path && !existed) || ::access(p.c_str(), W_OK) == 0) continue;
      error = LoadText(5803, {where_, p.string() + ": " + std::strerror(errno)});
      return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(Q(where_));
    // Statements wait up to kBusyMs (3000 ms) for another writer's lock before failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyMs));
    if (!db.open()) {
      error = LoadText(5800, {where_, S(db.lastError().text())});
      return false;
    }
    // Read before anything is written: a file that is no database stays as it is.
    QSqlQuery probe(db);
    // Reading sqlite_master works on any valid database, an empty one included, so only a damaged
    // or foreign file fails here.
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
      const QString why = probe.lastError().text();
      error = why.contains(QStringLiteral("not a database"), Qt::CaseInsensitive) ||
                      why.contains(QStringLiteral("malformed"), Qt::CaseInsensitive)
                  ? LoadText(5801, {where_})
                  : LoadText(5800, {where_, S(why)});
      return false;
    }
    probe.finish();
    if (!CheckVersion(error)) return false;
    QSqlQuery q(db);
    // WAL keeps readers and the one writer apart. NORMAL: a commit survives a killed
    // process; a power cut may take the last events back (the CSV files, synced per
    // line, still hold them and import them again), never leave one half.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
      error = Classify(q.lastError().text());
      return false;
    }
    q.finish();
    return Migrate(error);
  }

  // PostgreSQL at `url`; false with `error` when the server cannot be reached,
  // refuses, or holds a register this program cannot write; `refused` set when
  // the address itself is unusable.
  bool OpenServer(const std::string& url, std::string& error, bool& refused) {
    refused = false;
    where_ = app::MaskedUrl(url);
    const QUrl u(Q(url));
    if (!u.isValid() || u.path().size() < 2) {
      refused = true;
      error = LoadText(5808, {where_});
      return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
    if (!db.isValid()) {
      refused = true;
      error = LoadText(5800, {where_, "the PostgreSQL driver of Qt SQL is not installed"});
      return false;
    }
    const QUrlQuery query(u);
    QString host = u.host();
    // A "host" query item, when given, replaces the host of the URL's authority part.
    if (query.hasQueryItem(QStringLiteral("host"))) host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    db.setHostName(host);
    if (u.port() > 0) db.setPort(u.port());
    db.setDatabaseName(u.path().mid(1));
    db.setUserName(u.userName(QUrl::FullyDecoded));
    db.setPassword(u.password(QUrl::FullyDecoded));
    // The server gets three seconds to answer a connection attempt before open() fails.
    db.setConnectOptions(QStringLiteral("connect_timeout=3"));
    if (!db.open()) {
      // The password is cut out of the driver's message before the message is shown.
      error = Masked(S(db.lastError().text()), url);
      return false;
    }
    // A register a newer program made is not written; events wait locally for this one's update.
    if (!CheckVersion(error) || !Migrate(error)) {
      // Closing here leaves IsOpen() false for a server whose schema this program cannot write.
      db.close();
      return false;
    }
    return true;
  }

  const std::string& Where() const { return where_; }
  void Close() {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isValid()) db.close();
  }
  bool IsOpen() const { return QSqlDatabase::database(name_, false).isOpen(); }

  std::string Problem() const override { return problem_; }

  std::string Record(const FleetEvent& event) override {
    // An empty string means stored or already there; otherwise it is the message to show.
    std::string error;
    Insert(event, error);
    return error;
  }

  // Stores the event whole or not at all; true when it is stored now or was
  // already there (`added` tells which).
  bool Insert(const FleetEvent& event, std::string& error, bool* added = nullptr, const char* also = nullptr) {
    if (added) *added = false;
    // The serial is trimmed before the check and before storage, so a serial of only spaces is
    // refused.
    const std::string serial = Trimmed(event.serial);
    if (serial.empty()) {
      error = LoadText(5805, {"the event has no serial number"});
      return false;
    }
    QSqlDatabase db = Db();
    // Everything below runs in one transaction. Every failure goes through fail(), which rolls
    // back, so an event is never half stored.
    if (!db.transaction()) {
      error = Fail(db.lastError().text());
      return false;
    }
    QSqlQuery q(db);
    auto fail = [&](const QSqlQuery& failed) {
      error = Fail(failed.lastError().text());
      db.rollback();
      return false;
    };
    // A file line stands for one event, live or imported, whichever came first
    // (an import queued while the server was away meets the live event there).
    if (!event.lineKey.empty()) {
      // A line key matches an event recorded under that key or an event whose id equals it, so a
      // live event and its imported line are stored once.
      q.prepare(QStringLiteral("SELECT 1 FROM events WHERE line_key = ? OR id = ? LIMIT 1"));
      q.addBindValue(Q(event.lineKey));
      q.addBindValue(Q(event.lineKey));
      if (!q.exec()) return fail(q);
      // Already there: the read-only transaction is committed, and success is reported with
      // `added` still false.
      if (q.next()) {
        q.finish();
        if (!db.commit()) return fail(q);
        return true;
      }
    }
    // Twenty-five placeholders, one per column of kEventColumns.
    q.prepare(QStringLiteral("INSERT INTO events (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
                             "ON CONFLICT (id) DO NOTHING")
                  .arg(QLatin1String(kEventColumns)));
    // A typed null string, so an empty line key or titles key is stored as NULL rather than "".
    const QVariant noText(QMetaType(QMetaType::QString));
    const std::string titles = event.settings.empty() ? std::string() : SettingTitlesJson(event.settings);
    // The key comes from the titles' content, so every event with the same title list shares one
    // setting_titles row.
    const std::string titlesKey = titles.empty() ? std::string() : app::ContentEventId("titles", {titles});
    const QVariant values[] = {Q(event.id), Q(serial), QString::fromLatin1(app::EventKindName(event.kind)),
                               event.pcTime.serial(), Q(event.user), Q(event.host), event.ok ? 1 : 0,
                               Q(event.result), Q(event.stationId), Q(event.userId), Q(event.specNo),
                               static_cast<qint64>(event.rom), Q(event.gas), Q(event.unit),
                               static_cast<double>(event.fullScale), event.calLimit, DateValue(event.monitorCalibDate),
                               Q(SettingValuesJson(event.settings)), Q(ChangesJson(event.changes)),
                               Q(event.concentration), Q(event.before), Q(event.after), Q(event.source),
                               event.lineKey.empty() ? noText : QVariant(Q(event.lineKey)),
                               titlesKey.empty() ? noText : QVariant(Q(titlesKey))};
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) return fail(q);
    // ON CONFLICT DO NOTHING leaves zero rows affected when the id already exists.
    if (q.numRowsAffected() == 0) {  // already recorded
      q.finish();
      if (!db.commit()) return fail(q);
      return true;
    }
    // titles_ lets a title list already known to be stored skip the insert; the insert itself also
    // tolerates an existing key.
    if (!titlesKey.empty() && !titles_.count(titlesKey)) {
      QSqlQuery t(db);
      t.prepare(QStringLiteral("INSERT INTO setting_titles (key, titles) VALUES (?, ?) ON CONFLICT (key) DO NOTHING"));
      t.addBindValue(Q(titlesKey));
      t.addBindValue(Q(titles));
      if (!t.exec()) return fail(t);
    }
    // `also` is one more statement, with the event id as its only parameter, run in the same
    // transaction. The outbox uses it, so the event and its outbox entry are stored together or
    // not at all.
    if (also) {
      QSqlQuery extra(db);
      extra.prepare(QLatin1String(also));
      extra.addBindValue(Q(event.id));
      if (!extra.exec()) return fail(extra);
    }
    // Makes sure the summary row exists. A new row has a NULL last_seen, so StoredOf reads it as
    // fresh.
    q.prepare(QStringLiteral("INSERT INTO monitors (serial) VALUES (?) ON CONFLICT (serial) DO NOTHING"));
    q.addBindValue(Q(serial));
    if (!q.exec()) return fail(q);
    // The row is locked until the commit: another PC's event for the same
    // monitor merges after this one, never over it.
    q.prepare(QStringLiteral("SELECT %1 FROM monitors WHERE serial = ?%2")
                  .arg(QLatin1String(kMonitorColumns),
                       dialect_ == Dialect::Postgres ? QStringLiteral(" FOR UPDATE") : QString()));
    q.addBindValue(Q(serial));
    // A row missing just after the insert counts as a failure and rolls everything back.
    if (!q.exec() || !q.next()) return fail(q);
    StoredMonitor m = StoredOf(q);
    q.finish();
    Merge(m, event);
    const MonitorRow& r = m.row;
    q.prepare(QStringLiteral("UPDATE monitors SET station_id=?, user_id=?, gas=?, unit=?, full_scale=?, last_seen=?, "
                             "monitor_calib=?, last_run=?, last_calibration=?, cal_limit=?, due=?, last_write=?, "
                             "last_write_ok=? WHERE serial=?"));
    const QVariant row[] = {Q(r.stationId), Q(r.userId), Q(r.gas), Q(r.unit), static_cast<double>(r.fullScale),
                            r.lastSeen.serial(), DateValue(m.monitorCalib), DateValue(m.lastRun),
                            DateValue(r.lastCalibration), r.calLimit, DateValue(r.due), DateValue(r.lastWrite),
                            r.lastWriteOk ? 1 : 0, Q(serial)};
    for (const QVariant& v : row) q.addBindValue(v);
    if (!q.exec()) return fail(q);
    if (!db.commit()) return fail(q);
    // The cache is updated only after the commit, so a rolled-back key is never taken for stored.
    if (!titlesKey.empty() && !titles_.count(titlesKey)) titles_[titlesKey] = TitlesOf(titles);
    problem_.clear();  // whatever failed before works again
    if (added) *added = true;
    return true;
  }

  bool HasEvent(const std::string& id) override {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT 1 FROM events WHERE id = ? OR line_key = ? LIMIT 1"));
    q.addBindValue(Q(id));
    q.addBindValue(Q(id));
    // The comma operator records the problem, then returns false.
    if (!q.exec()) return Failed(q), false;
    return q.next();
  }

  int CountMonitors(const MonitorQuery& query) override {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT count(*) FROM monitors") + Where(query));
    BindWhere(q, query);
    // A failed query gives 0 and sets Problem(), which lets callers tell a failure from an empty
    // register.
    if (!q.exec() || !q.next()) return Failed(q), 0;
    return q.value(0).toInt();
  }

  std::vector<MonitorRow> Monitors(const MonitorQuery& query, int offset, int limit) override {
    static const char* const kSortColumns[] = {"serial",     "station_id",       "user_id", "gas",
                                               "last_seen", "last_calibration", "due",     "last_write"};
    // query.sort is used as an index into this table, so its values must stay within 0 to 7 in
    // this order.
    const QString column = QLatin1String(kSortColumns[static_cast<int>(query.sort)]);
    const QString dir = query.descending ? QStringLiteral(" DESC") : QString();
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    // Unknown values last whichever way it is sorted.
    q.prepare(QStringLiteral("SELECT %1 FROM monitors%2 ORDER BY (%3 IS NULL), %3%4, serial%4 LIMIT ? OFFSET ?")
                  .arg(QLatin1String(kMonitorColumns), Where(query), column, dir));
    BindWhere(q, query);
    // Negative limits and offsets count as 0; a limit of 0 returns no rows.
    q.addBindValue(std::max(limit, 0));
    q.addBindValue(std::max(offset, 0));
    std::vector<MonitorRow> rows;
    if (!q.exec()) return Failed(q), rows;
    while (q.next()) rows.push_back(StoredOf(q).row);
    return rows;
  }

  std::optional<MonitorRow> Monitor(const std::string& serial, KvDate) override {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT %1 FROM monitors WHERE serial = ?").arg(QLatin1String(kMonitorColumns)));
    q.addBindValue(Q(Trimmed(serial)));
    if (!q.exec()) return Failed(q), std::nullopt;
    if (!q.next()) return std::nullopt;
    StoredMonitor m = StoredOf(q);
    // A row without any event yet is treated as an unknown monitor.
    if (m.fresh) return std::nullopt;
    return m.row;
  }

  int CountEvents(const std::string& serial) override {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT count(*) FROM events WHERE serial = ?"));
    q.addBindValue(Q(Trimmed(serial)));
    if (!q.exec() || !q.next()) return Failed(q), 0;
    return q.value(0).toInt();
  }

  // Not forward-only: a forward-only PostgreSQL query streams its rows, and
  // looking up titles on the same connection meanwhile would cut it short.
  std::vector<FleetEvent> History(const std::string& serial, int offset, int limit) override {
    QSqlQuery q(Db());
    // Newest first; events at the same PC time come in reverse order of insertion.
    q.prepare(QStringLiteral("SELECT %1 FROM events WHERE serial = ? ORDER BY pc_time DESC, seq DESC LIMIT ? OFFSET ?")
                  .arg(QLatin1String(kEventColumns)));
    q.addBindValue(Q(Trimmed(serial)));
    q.addBindValue(std::max(limit, 0));
    q.addBindValue(std::max(offset, 0));
    std::vector<FleetEvent> events;
    if (!q.exec()) return Failed(q), events;
    while (q.next()) events.push_back(EventOf(q));
    return events;
  }

  // The events whose ids the query (with no parameters) gives, in its order.
  std::vector<FleetEvent> EventsByIds(const QString& idQuery, int limit) {
    QSqlQuery q(Db());
    std::vector<FleetEvent> events;
    // idQuery must select id and seq. Its first `limit` rows are joined back to events and ordered
    // by their seq. Each column gets the "e." prefix by replacing the ", " separators, so "id,
    // serial" becomes "e.id, e.serial".
    if (!q.exec(QStringLiteral("SELECT %1 FROM events e JOIN (%2 LIMIT %3) p ON p.id = e.id ORDER BY p.seq")
                    .arg(QStringLiteral("e.") + QString::fromLatin1(kEventColumns).replace(QStringLiteral(", "), QStringLiteral(", e.")),
                         idQuery)
                    .arg(limit)))
      return Failed(q), events;
    while (q.next()) events.push_back(EventOf(q));
    return events;
  }

  bool Exec(const QString& sql, const std::vector<QVariant>& binds, std::string& error) {
    QSqlQuery q(Db());
    q.prepare(sql);
    for (const QVariant& v : binds) q.addBindValue(v);
    if (q.exec()) return true;
    error = Fail(q.lastError().text());
    return false;
  }

  std::optional<int> Scalar(const QString& sql) {
    QSqlQuery q(Db());
    // Gives no value and records the problem when the statement fails or returns no row.
    if (!q.exec(sql) || !q.next()) return Failed(q), std::nullopt;
    return q.value(0).toInt();
  }

  // Extra tables only the local file has.
  bool EnsureQueueTable(std::string& error) {
    // The AUTOINCREMENT seq keeps insertion order for Flush, and the unique id keeps one entry per
    // event.
    return Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "id TEXT NOT NULL UNIQUE)"),
                {}, error);
  }

  void SetUrlForMasking(const std::string& url) { url_ = url; }

 private:
  static constexpr int kBusyMs = 3000;

  QSqlDatabase Db() const { return QSqlDatabase::database(name_, false); }

  static std::string Trimmed(const std::string& s) {
    // Trims spaces, tabs, CR and LF; an all-whitespace string gives "".
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
  }

  std::string Masked(std::string text, const std::string& url) const {
    const QUrl u(Q(url));
    const std::string password = S(u.password(QUrl::FullyDecoded));
    // Every occurrence is replaced by "****". An empty password is skipped, since find would match
    // it at every position.
    if (!password.empty())
      for (std::size_t pos; (pos = text.find(password)) != std::string::npos;) text.replace(pos, password.size(), "****");
    return text;
  }

  // A failed statement as the message to show.
  std::string Fail(const QString& why) const { return LoadText(5805, {Classify(why)}); }
  // Read queries keep their failure in problem_; Fail only formats the message.
  void Failed(const QSqlQuery& q) { problem_ = Fail(q.lastError().text()); }

  std::string Classify(const QString& why) const {
    // The raw text decides the kind of failure; the masked text goes into the message. Read-only
    // and locked or busy failures get their own messages, and anything else gets the location as a
    // prefix.
    const std::string text = Masked(S(why), url_);
    if (why.contains(QStringLiteral("readonly"), Qt::CaseInsensitive) ||
        why.contains(QStringLiteral("read-only"), Qt::CaseInsensitive))
      return LoadText(5803, {where_, text});
    if (why.contains(QStringLiteral("locked"), Qt::CaseInsensitive) ||
        why.contains(QStringLiteral("busy"), Qt::CaseInsensitive))
      return LoadText(5804, {where_, text});
    return where_ + ": " + text;
  }

  bool CheckVersion(std::string& error) {
    QSqlQuery q(Db());
    // A database without a meta table is version 0 and is built up from nothing by Migrate.
    const bool hasMeta = Db().tables().contains(QStringLiteral("meta"));
    if (!hasMeta) {
      version_ = 0;
      return true;
    }
    if (!q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'schema'"))) {
      error = LoadText(5800, {where_, Masked(S(q.lastError().text()), url_)});
      return false;
    }
    // A meta table without a schema row also counts as version 0.
    version_ = q.next() ? q.value(0).toInt() : 0;
    // A newer schema is refused, so this program never writes to a layout it does not know.
    if (version_ > kRegisterSchemaVersion) {
      error = LoadText(5802, {where_, std::to_string(version_), std::to_string(kRegisterSchemaVersion)});
      return false;
    }
    return true;
  }

  // Each step takes the schema one version further, in one transaction.
  bool Migrate(std::string& error) {
    if (version_ >= kRegisterSchemaVersion) return true;
    const bool pg = dialect_ == Dialect::Postgres;
    const QString seq = pg ? QStringLiteral("seq BIGSERIAL PRIMARY KEY") : QStringLiteral("seq INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString real = QStringLiteral("DOUBLE PRECISION");
    // steps[v - 1] holds the statements for version v. Every statement uses IF NOT EXISTS, so
    // running step 1 again on a partly made database does not fail.
    const std::vector<std::vector<QString>> steps = {
        // 1: events and the monitors they sum up.
        {QStringLiteral("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS events (%1, id TEXT NOT NULL UNIQUE, serial TEXT NOT NULL, "
                        "kind TEXT NOT NULL, pc_time %2 NOT NULL, user_name TEXT, host TEXT, ok INTEGER NOT NULL, "
                        "result TEXT, station_id TEXT, user_id TEXT, spec_no TEXT, rom BIGINT, gas TEXT, unit TEXT, "
                        "full_scale %2, cal_limit INTEGER, monitor_calib %2, settings TEXT, changes TEXT, "
                        "concentration TEXT, before_value TEXT, after_value TEXT, source TEXT, line_key TEXT, titles_key TEXT)")
             .arg(seq, real),
         QStringLiteral("CREATE INDEX IF NOT EXISTS events_by_monitor ON events (serial, pc_time, seq)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS events_by_line ON events (line_key)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS setting_titles (key TEXT PRIMARY KEY, titles TEXT NOT NULL)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS monitors (serial TEXT PRIMARY KEY, station_id TEXT NOT NULL "
                        "DEFAULT '', user_id TEXT NOT NULL DEFAULT '', gas TEXT NOT NULL DEFAULT '', unit TEXT NOT "
                        "NULL DEFAULT '', full_scale %1 NOT NULL DEFAULT 0, last_seen %1, monitor_calib %1, "
                        "last_run %1, last_calibration %1, cal_limit INTEGER NOT NULL DEFAULT 0, due %1, "
                        "last_write %1, last_write_ok INTEGER NOT NULL DEFAULT 1)")
             .arg(real),
         QStringLiteral("CREATE INDEX IF NOT EXISTS monitors_by_due ON monitors (due)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS monitors_by_station ON monitors (station_id)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS monitors_by_user ON monitors (user_id)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS monitors_by_gas ON monitors (gas)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS monitors_by_seen ON monitors (last_seen)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS monitors_by_calibration ON monitors (last_calibration)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS monitors_by_write ON monitors (last_write)")},
    };
    QSqlDatabase db = Db();
    if (!db.transaction()) {
      error = Classify(db.lastError().text());
      return false;
    }
    QSqlQuery q(db);
    auto fail = [&] {
      error = Classify(q.lastError().text());
      db.rollback();
      return false;
    };
    // Two PCs starting on an empty server at once make the schema once.
    if (pg && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7300)"))) return fail();
    if (pg) {
      // The other PC may have made it while this one waited.
      if (db.tables().contains(QStringLiteral("meta")) &&
          q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'schema'")) && q.next())
        version_ = q.value(0).toInt();
      if (version_ > kRegisterSchemaVersion) {
        db.rollback();
        error = LoadText(5802, {where_, std::to_string(version_), std::to_string(kRegisterSchemaVersion)});
        return false;
      }
    }
    // From version 0 this runs steps[0] and each later step up to kRegisterSchemaVersion, all in
    // the same transaction.
    for (int v = version_ + 1; v <= kRegisterSchemaVersion; ++v)
      for (const QString& sql : steps[static_cast<std::size_t>(v - 1)])
        if (!q.exec(sql)) return fail();
    // The upsert covers both a new meta table and one that already has a schema row.
    q.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES ('schema', ?) ON CONFLICT (key) DO UPDATE SET "
                             "value = excluded.value"));
    q.addBindValue(QString::number(kRegisterSchemaVersion));
    if (!q.exec()) return fail();
    if (!db.commit()) return fail();
    version_ = kRegisterSchemaVersion;
    return true;
  }

  // Builds only the clause. BindWhere must bind in the same order: the three search patterns, then
  // the due limit.
  static QString Where(const MonitorQuery& query) {
    QStringList parts;
    // Both sides are lowercased, so the search ignores case in serial, station and user id.
    if (!query.search.empty())
      parts << QStringLiteral("(lower(serial) LIKE ? ESCAPE '!' OR lower(station_id) LIKE ? ESCAPE '!' OR "
                              "lower(user_id) LIKE ? ESCAPE '!')");
    if (query.dueWithinDays) parts << QStringLiteral("due IS NOT NULL AND due < ?");
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
  }

  static void BindWhere(QSqlQuery& q, const MonitorQuery& query) {
    if (!query.search.empty()) {
      QString pattern = Q(query.search).toLower();
      // '!' is the escape character, so it is doubled first; then '%' and '_' are escaped. "a_1%"
      // becomes the pattern "%a!_1!%%", which matches those characters literally.
      pattern.replace(QStringLiteral("!"), QStringLiteral("!!"));
      pattern.replace(QStringLiteral("%"), QStringLiteral("!%"));
      pattern.replace(QStringLiteral("_"), QStringLiteral("!_"));
      pattern = QStringLiteral("%") + pattern + QStringLiteral("%");
      for (int i = 0; i < 3; ++i) q.addBindValue(pattern);
    }
    // Due dates are whole days: due within N days is before the day after today + N.
    if (query.dueWithinDays) q.addBindValue(std::floor(query.today.serial()) + *query.dueWithinDays + 1);
  }

  static StoredMonitor StoredOf(const QSqlQuery& q) {
    StoredMonitor m;
    MonitorRow& r = m.row;
    r.serial = S(q.value(0).toString());
    r.stationId = S(q.value(1).toString());
    r.userId = S(q.value(2).toString());
    r.gas = S(q.value(3).toString());
    r.unit = S(q.value(4).toString());
    r.fullScale = static_cast<float>(q.value(5).toDouble());
    // fresh follows a NULL last_seen, and lastSeen then reads as serial 0.
    m.fresh = q.value(6).isNull();
    r.lastSeen = KvDate(q.value(6).toDouble());
    m.monitorCalib = DateOf(q.value(7));
    m.lastRun = DateOf(q.value(8));
    r.lastCalibration = DateOf(q.value(9));
    r.calLimit = q.value(10).toInt();
    r.due = DateOf(q.value(11));
    r.lastWrite = DateOf(q.value(12));
    r.lastWriteOk = q.value(13).toInt() != 0;
    return m;
  }

  static std::vector<std::string> TitlesOf(const std::string& json) {
    std::vector<std::string> titles;
    for (const QJsonValue& v : JsonArray(Q(json))) titles.push_back(S(v.toString()));
    return titles;
  }

  // A key missing from the table is cached as an empty list, so its values get numbered titles.
  // The reference returned points into the std::map and stays valid as new keys are added.
  const std::vector<std::string>& Titles(const std::string& key) {
    auto it = titles_.find(key);
    if (it != titles_.end()) return it->second;
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT titles FROM setting_titles WHERE key = ?"));
    q.addBindValue(Q(key));
    std::vector<std::string> titles;
    if (q.exec() && q.next()) titles = TitlesOf(S(q.value(0).toString()));
    return titles_[key] = std::move(titles);
  }

  FleetEvent EventOf(const QSqlQuery& q) {
    FleetEvent e;
    e.id = S(q.value(0).toString());
    e.serial = S(q.value(1).toString());
    // An unknown kind name is read as Read.
    e.kind = app::EventKindFromName(S(q.value(2).toString())).value_or(EventKind::Read);
    e.pcTime = KvDate(q.value(3).toDouble());
    e.user = S(q.value(4).toString());
    e.host = S(q.value(5).toString());
    e.ok = q.value(6).toInt() != 0;
    e.result = S(q.value(7).toString());
    e.stationId = S(q.value(8).toString());
    e.userId = S(q.value(9).toString());
    e.specNo = S(q.value(10).toString());
    e.rom = static_cast<int32_t>(q.value(11).toLongLong());
    e.gas = S(q.value(12).toString());
    e.unit = S(q.value(13).toString());
    e.fullScale = static_cast<float>(q.value(14).toDouble());
    e.calLimit = q.value(15).toInt();
    e.monitorCalibDate = DateOf(q.value(16));
    const QJsonArray values = JsonArray(q.value(17).toString());
    if (!values.isEmpty()) {
      const std::vector<std::string>& titles = Titles(S(q.value(24).toString()));
      for (qsizetype i = 0; i < values.size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Values without a title are titled by their 1-based position: the third value, with two
        // titles known, is titled "3".
        e.settings.emplace_back(at < titles.size() ? titles[at] : std::to_string(i + 1), S(values.at(i).toString()));
      }
    }
    for (const QJsonValue& v : JsonArray(q.value(18).toString())) {
      const QJsonArray c = v.toArray();
      // The first member of each change is left default, and the three stored strings fill the
      // next three members in order.
      e.changes.push_back({{}, S(c.at(0).toString()), S(c.at(1).toString()), S(c.at(2).toString())});
    }
    e.concentration = S(q.value(19).toString());
    e.before = S(q.value(20).toString());
    e.after = S(q.value(21).toString());
    e.source = S(q.value(22).toString());
    e.lineKey = S(q.value(23).toString());
    return e;
  }

  Dialect dialect_;
  QString name_;
  std::string where_;
  std::string url_;
  std::string problem_;
  int version_ = 0;
  std::map<std::string, std::vector<std::string>> titles_;  // known to be stored
};

// PostgreSQL shared by a team; events the server cannot take now wait in the
// local file's outbox and go out, oldest first, once it answers again.
class SharedRegister final : public app::FleetRegister {
 public:
  SharedRegister(std::string url, std::unique_ptr<SqlStore> local) : url_(std::move(url)), local_(std::move(local)) {}

  // Connects now; a server that cannot be reached is not fatal.
  bool Start(std::string& error) {
    bool refused = false;
    if (!Connect(refused) && refused) {
      error = problem_;
      return false;
    }
    Flush();
    return true;
  }

  // A list query that failed on the server is a problem too: without it an
  // export could not tell a lost server from an empty register.
  std::string Problem() const override {
    // This register's own problem comes first; while connected, the remote store's last query
    // failure is reported.
    if (!problem_.empty() || !remote_) return problem_;
    return remote_->Problem();
  }

  std::string Record(const FleetEvent& event) override {
    // Flushing first puts waiting events on the server ahead of the new one.
    Flush();
    if (remote_) {
      std::string error;
      if (remote_->Insert(event, error)) return {};
      // Any failed insert drops the connection, and the event goes to the outbox instead.
      Lost(error);
    }
    return Queue(event);
  }

  std::vector<std::string> Notes() override {
    std::vector<std::string> notes;
    // The swap hands the notes over once and leaves the list empty.
    notes.swap(notes_);
    return notes;
  }

  bool HasEvent(const std::string& id) override {
    // Without the server, HasEvent falls back to the local file; counts and lists come back empty.
    return Remote() ? remote_->HasEvent(id) : (local_ && local_->HasEvent(id));
  }
  int CountMonitors(const MonitorQuery& query) override { return Remote() ? remote_->CountMonitors(query) : 0; }
  std::vector<MonitorRow> Monitors(const MonitorQuery& query, int offset, int limit) override {
    return Remote() ? remote_->Monitors(query, offset, limit) : std::vector<MonitorRow>{};
  }
  std::optional<MonitorRow> Monitor(const std::string& serial, KvDate today) override {
    return Remote() ? remote_->Monitor(serial, today) : std::nullopt;
  }
  int CountEvents(const std::string& serial) override { return Remote() ? remote_->CountEvents(serial) : 0; }
  std::vector<FleetEvent> History(const std::string& serial, int offset, int limit) override {
    return Remote() ? remote_->History(serial, offset, limit) : std::vector<FleetEvent>{};
  }

 private:
  bool Connect(bool& refused) {
    // A server that let the last try run into its time-out is not tried at
    // every command: each try would hold the command up for seconds.
    if (!retryAfter_.isForever() && !retryAfter_.hasExpired()) return false;
    auto store = std::make_unique<SqlStore>(SqlStore::Dialect::Postgres);
    store->SetUrlForMasking(url_);
    std::string error;
    QElapsedTimer took;
    took.start();
    if (!store->OpenServer(url_, error, refused)) {
      problem_ = LoadText(5806, {app::MaskedUrl(url_), error, std::to_string(Waiting())});
      // Only a try that took more than a second sets the 30-second pause; a quick refusal is tried
      // again at the next call.
      if (took.elapsed() > 1000) retryAfter_.setRemainingTime(30000);
      return false;
    }
    retryAfter_ = QDeadlineTimer(QDeadlineTimer::Forever);
    remote_ = std::move(store);
    problem_.clear();
    return true;
  }

  bool Remote() {
    bool refused = false;
    return remote_ || Connect(refused);
  }

  void Lost(const std::string& error) {
    // Dropping remote_ makes the next Remote() call connect again, subject to the pause.
    remote_.reset();
    problem_ = error;
  }

  int Waiting() { return local_ ? local_->Scalar(QStringLiteral("SELECT count(*) FROM outbox")).value_or(0) : 0; }

  std::string Queue(const FleetEvent& event) {
    // Without the local file the event cannot wait, and the server's problem is returned.
    if (!local_) return problem_;
    std::string error;
    // The outbox insert goes in as `also`, in the event's own transaction.
    if (!local_->Insert(event, error, nullptr, "INSERT INTO outbox (id) VALUES (?) ON CONFLICT (id) DO NOTHING"))
      return error;
    notes_.push_back(LoadText(5806, {app::MaskedUrl(url_), problem_, std::to_string(Waiting())}));
    return {};
  }

  // Sends what waits, oldest first; stops at the first failure.
  void Flush() {
    // Waiting() is checked first, so no connection is tried while nothing waits.
    if (!local_ || Waiting() == 0) return;
    if (!Remote()) return;
    int sent = 0;
    for (;;) {
      // Each round reads the first 100 outbox ids again. Sent ones are deleted, so the next round
      // continues with later ones until the outbox is empty.
      const std::vector<FleetEvent> batch =
          local_->EventsByIds(QStringLiteral("SELECT id, seq FROM outbox ORDER BY seq"), 100);
      if (batch.empty()) break;
      for (const FleetEvent& e : batch) {
        std::string error;
        // Stopping at the first failure keeps that event and every later one in order for the next
        // flush.
        if (!remote_->Insert(e, error)) {
          Lost(error);
          if (sent) notes_.push_back(LoadText(5807, {app::MaskedUrl(url_), std::to_string(sent)}));
          return;
        }
        // If the delete fails, the event stays in the outbox and is sent again later. The server's
        // id and line-key checks turn that resend into a no-op.
        if (!local_->Exec(QStringLiteral("DELETE FROM outbox WHERE id = ?"), {Q(e.id)}, error)) {
          problem_ = error;
          return;
        }
        ++sent;
      }
    }
    if (sent) notes_.push_back(LoadText(5807, {app::MaskedUrl(url_), std::to_string(sent)}));
  }

  std::string url_;
  QDeadlineTimer retryAfter_{QDeadlineTimer::Forever};  // Forever: try at once
  std::unique_ptr<SqlStore> local_;
  std::unique_ptr<SqlStore> remote_;
  std::string problem_;
  std::vector<std::string> notes_;
};

}  // namespace

std::unique_ptr<app::FleetRegister> OpenRegister(const std::string& url, const std::filesystem::path& appFolder,
                                                 std::string& error) {
  error.clear();
  auto local = std::make_unique<SqlStore>(SqlStore::Dialect::Sqlite);
  std::string localError;
  // The local file is opened even for a server URL, to hold the outbox.
  const bool localOk = local->OpenFile(RegisterFilePath(appFolder), localError);
  if (url.empty()) {
    if (!localOk) {
      error = localError;
      return nullptr;
    }
    return local;
  }
  // Any other non-empty URL is refused before a server is tried.
  if (!IsServerRegisterUrl(url)) {
    error = LoadText(5808, {app::MaskedUrl(url)});
    return nullptr;
  }
  if (localOk && !local->EnsureQueueTable(localError)) {
    error = localError;
    return nullptr;
  }
  // Without the local file a shared register still runs, but events the server cannot take are not
  // kept.
  auto shared = std::make_unique<SharedRegister>(url, localOk ? std::move(local) : nullptr);
  if (!shared->Start(error)) return nullptr;
  // Without the local file nothing can wait for the server.
  if (!localOk) error = localError;
  return shared;
}

}  // namespace kv
