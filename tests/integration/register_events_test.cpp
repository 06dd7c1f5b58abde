// Events the commands record, over the virtual monitor, into a real register
// (the SQLite file and a PostgreSQL server the test starts), compared with the
// update log and the calibration record; several writers at once; a writer
// killed mid-event; a server that goes away and comes back.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <set>
#include <sstream>

#include "app/fleet_import.h"
#include "app/session.h"
#include "base/texts.h"
#include "files/calibration_log.h"
#include "files/update_log.h"
#include "platform/port_factory.h"
#include "platform/qt_link_host.h"
#include "platform/session_adapter.h"
#include "platform/sql_register.h"
#include "support/ctl_run.h"
#include "support/pg_server.h"
#include "support/qt_app.h"
#include "support/test_files.h"

namespace kv {
namespace {

// The build directory, fixed at compile time; kv7300ctl and the register writer helper are started
// from here.
const QString kBin = QStringLiteral(KV_BINARY_DIR);

using app::EventKind;
using app::FleetEvent;

kvtest::PgServer& Server() {
  // One PostgreSQL server is shared by every test in the process and created at first use, and
  // each test takes a fresh database from it. The static Stopper deletes it at exit, after the
  // last test.
  static auto* server = new kvtest::PgServer();
  static struct Stopper {
    ~Stopper() { delete server; }
  } stopper;
  return *server;
}

// The file's last line, split at commas (the update log quotes nothing).
std::vector<std::string> LastLineFields(const std::filesystem::path& path) {
  // Keeps the last line that is neither empty nor a bare CR, then drops a trailing CR, so CR LF
  // files split like LF files. "a,,b" gives three fields with the middle one empty, and an empty
  // file gives one empty field.
  std::istringstream in(kvtest::ReadFile(path));
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty() && line != "\r") last = line;
  if (!last.empty() && last.back() == '\r') last.pop_back();
  std::vector<std::string> fields;
  std::string field;
  for (char c : last) {
    if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

std::vector<std::string> Values(const FleetEvent& e) {
  std::vector<std::string> v;
  // Only the values of the title-value pairs, in stored order, for comparison with the update
  // log's fields.
  for (const auto& [title, value] : e.settings) v.push_back(value);
  return v;
}

class Notes : public app::SessionObserver {
 public:
  // Splits register notes into problems and plain notes, and keeps only alarm notices.
  void RegisterNote(const std::string& text, bool problem) override { (problem ? problems : notes).push_back(text); }
  void Notice(app::NoticeKind kind, const std::string& text, const std::string&) override {
    if (kind == app::NoticeKind::Alarm) alarms.push_back(text);
  }
  std::vector<std::string> notes, problems, alarms;
};

// Each session test runs on both back ends. "sqlite" leaves the URL empty, which opens the
// register file in the test folder. "postgres" first makes a new database on the shared server.
class SessionEvents : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    SetLanguage(Language::English);
    if (GetParam() == "postgres") {
      ASSERT_TRUE(Server().ok()) << Server().error();
      url_ = Server().NewDatabase();
      ASSERT_EQ(Server().error(), "");
    }
    std::string error;
    // An empty url_ selects the SQLite file in folder_.
    reg_ = OpenRegister(url_, folder_.path(), error);
    ASSERT_TRUE(reg_) << error;
    session_.Values().AppFolder = folder_.str();
    session_.SetRegister(reg_.get());
    session_.AddObserver(&notes_);
    // Connects to the simulated monitor, so every command in these tests talks to the virtual
    // monitor.
    ASSERT_TRUE(session_.Connect({app::PortRequest::Kind::Simulated, {}}).ok());
  }
  void TearDown() override {
    // Closes the session and detaches it from reg_ before the members are destroyed.
    session_.Close();
    session_.SetRegister(nullptr);
  }

  // The adapter's timers need the application before they are made.
  bool app_ = (kvtest::EnsureApp(), true);
  kvtest::TempFolder folder_;
  std::string url_;
  std::unique_ptr<app::FleetRegister> reg_;
  QtPortFactory ports_;
  // Members are built in declaration order: app_ first makes the application, then the session
  // over the port factory and QtLinkHost::PumpOnce, then the adapter over the session.
  app::Session session_{ports_, &QtLinkHost::PumpOnce};
  SessionAdapter adapter_{session_};
  Notes notes_;
};

// The parameter text also names each instance.
INSTANTIATE_TEST_SUITE_P(Backends, SessionEvents, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST_P(SessionEvents, AReadAWriteAndAZeroEachAppearOnceWithTheFilesValues) {
  // A forced read is the first event, and the serial it reads picks the history checked below.
  ASSERT_TRUE(session_.Read(true).ok());
  const std::string serial = Trim(session_.Record().SerialNo());
  ASSERT_FALSE(serial.empty());
  const auto logPath = UpdateLogPath(folder_.path(), "");
  // Exactly one event. Its values equal the fields of the update log's last line, and its titles
  // follow the log header.
  ASSERT_EQ(reg_->CountEvents(serial), 1);
  FleetEvent read = reg_->History(serial, 0, 1).at(0);
  EXPECT_EQ(read.kind, EventKind::Read);
  EXPECT_EQ(Values(read), LastLineFields(logPath));
  EXPECT_EQ(read.settings.at(3).first, UpdateLogHeader().at(3));
  EXPECT_FALSE(read.user.empty());
  EXPECT_FALSE(read.host.empty());

  // A write of a changed setting, as the Update preview would show it.
  const int limit = session_.Record().CalLimit();
  // Raising the cal limit by 10, say from 30 to 40, must give a write event whose changes include
  // "30" to "40".
  session_.Record().setCalLimit(static_cast<int16_t>(limit + 10));
  ASSERT_TRUE(session_.Update().ok());
  ASSERT_EQ(reg_->CountEvents(serial), 2);
  FleetEvent write = reg_->History(serial, 0, 1).at(0);
  EXPECT_EQ(write.kind, EventKind::Write);
  EXPECT_TRUE(write.ok);
  EXPECT_EQ(Values(write), LastLineFields(logPath));
  EXPECT_EQ(write.calLimit, limit + 10);
  bool sawChange = false;
  for (const auto& c : write.changes)
    if (c.before == std::to_string(limit) && c.after == std::to_string(limit + 10)) sawChange = true;
  EXPECT_TRUE(sawChange) << write.changes.size();

  // The zero event's gas, concentration, before, after and result must equal columns 3 to 7 of the
  // calibration log's last line, and its PC time column 0.
  ASSERT_TRUE(session_.ReadGas().ok());
  ASSERT_TRUE(session_.Zero().ok());
  ASSERT_EQ(reg_->CountEvents(serial), 3);
  FleetEvent zero = reg_->History(serial, 0, 1).at(0);
  EXPECT_EQ(zero.kind, EventKind::Zero);
  EXPECT_TRUE(zero.ok);
  const auto cal = LastLineFields(CalibrationLogPath(folder_.path()));
  ASSERT_EQ(cal.size(), 8u);
  EXPECT_EQ(cal[2], serial);
  EXPECT_EQ(zero.gas, cal[3]);
  EXPECT_EQ(zero.concentration, cal[4]);
  EXPECT_EQ(zero.before, cal[5]);
  EXPECT_EQ(zero.after, cal[6]);
  EXPECT_EQ(zero.result, cal[7]);
  EXPECT_EQ(FormatDate(zero.pcTime, "yyyy/mm/dd hh:nn:ss"), cal[0]);

  // Setting the clock is recorded as its own kind, the fourth event.
  ASSERT_TRUE(session_.SetClock().ok());
  EXPECT_EQ(reg_->History(serial, 0, 1).at(0).kind, EventKind::ClockSet);
  EXPECT_EQ(reg_->CountEvents(serial), 4);

  // The monitor row sums up the history: the last calibration is no earlier than the zero, the new
  // cal limit is kept, the due date is derived from both, and the last write is marked ok.
  const auto row = reg_->Monitor(serial, KvDate::now());
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->lastCalibration);
  EXPECT_GE(row->lastCalibration->serial(), zero.pcTime.serial());
  EXPECT_EQ(row->calLimit, limit + 10);
  ASSERT_TRUE(row->due);
  EXPECT_EQ(*row->due, *app::DueDate(row->lastCalibration, limit + 10));
  ASSERT_TRUE(row->lastWrite);
  EXPECT_TRUE(row->lastWriteOk);
  EXPECT_TRUE(notes_.problems.empty()) << notes_.problems.front();

  // Importing this PC's own files adds nothing: their lines are the events.
  const auto fromLog = app::ImportFleetFile(*reg_, logPath);
  // The read and write lines of the update log and the one calibration line are all found as
  // already recorded, so the count stays at 4.
  EXPECT_EQ(fromLog.error, "");
  EXPECT_EQ(fromLog.imported, 0);
  EXPECT_EQ(fromLog.already, 2);
  const auto fromCal = app::ImportFleetFile(*reg_, CalibrationLogPath(folder_.path()));
  EXPECT_EQ(fromCal.imported, 0);
  EXPECT_EQ(fromCal.already, 1);
  EXPECT_EQ(reg_->CountEvents(serial), 4);
}

// ---------------------------------------------------------------- faults

class RegisterFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    SetLanguage(Language::English);
  }
  kvtest::TempFolder folder_;
};

TEST_F(RegisterFaults, ALockedRegisterNeverFailsTheCommandOrItsFiles) {
  std::string error;
  // An empty URL opens the SQLite register file in the folder.
  auto reg = OpenRegister("", folder_.path(), error);
  ASSERT_TRUE(reg) << error;
  QtPortFactory ports;
  app::Session session(ports, &QtLinkHost::PumpOnce);
  SessionAdapter adapter(session);
  Notes notes;
  session.AddObserver(&notes);
  session.Values().AppFolder = folder_.str();
  session.SetRegister(reg.get());
  ASSERT_TRUE(session.Connect({app::PortRequest::Kind::Simulated, {}}).ok());

  // A second connection under its own name holds an exclusive transaction on the same file, as
  // another program would.
  QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "kvtest-other-program");
  other.setDatabaseName(QString::fromStdString(RegisterFilePath(folder_.path()).string()));
  ASSERT_TRUE(other.open());
  QSqlQuery lock(other);
  ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
  // Both reads succeed with no log problem while the register is locked.
  for (int i = 0; i < 2; ++i) {
    const app::Result r = session.Read(true);
    EXPECT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.logProblem, "");
  }
  // Rollback, finish and dropping every handle come before removeDatabase, since Qt warns when a
  // connection is removed while still in use.
  ASSERT_TRUE(lock.exec("ROLLBACK"));
  lock.finish();
  other.close();
  other = QSqlDatabase();
  QSqlDatabase::removeDatabase("kvtest-other-program");

  std::istringstream log(kvtest::ReadFile(UpdateLogPath(folder_.path(), "")));
  int lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  EXPECT_EQ(lines, 3);  // the header and both reads
  // Each locked read gives a problem note that names the lock.
  ASSERT_EQ(notes.problems.size(), 2u);
  EXPECT_NE(notes.problems[0].find("locked by another program"), std::string::npos) << notes.problems[0];
  EXPECT_EQ(notes.alarms.size(), 1u);  // one box; the repeat goes to the log only
  // Unlocked, the next command records again.
  ASSERT_TRUE(session.Read().ok());
  // Only the unlocked read is in the register; the two locked reads are not added later.
  EXPECT_EQ(reg->CountEvents(Trim(session.Record().SerialNo())), 1);
  session.Close();
  session.SetRegister(nullptr);
}

// kv7300ctl with a register it cannot use still reads, logs and exits 0, and
// leaves the file alone.
TEST_F(RegisterFaults, Kv7300ctlGoesOnWithoutARegisterItCannotUse) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  };
  // A file that is not a database, and an address with an unsupported scheme that carries a
  // password, which must never show in the error output.
  const Case cases[] = {
      {"not a database", "kv7300 notes\r\nnot a database at all\r\n", "is not a fleet register"},
      {"another address", "", "is not a register address"},
  };
  for (const Case& c : cases) {
    kvtest::TempFolder folder;
    QStringList args{"--simulate", "--folder", QString::fromStdString(folder.str())};
    // Either the register file is filled with plain text, or the command line names the other
    // address.
    if (!c.bytes.empty())
      kvtest::WriteFile(RegisterFilePath(folder.path()), c.bytes);
    else
      args << "--register" << "mysql://kv:hunter2@db/fleet";
    const kvtest::CtlRun read = kvtest::RunCtl(kBin, args + QStringList{"read", "--log"});
    EXPECT_EQ(read.exitCode, 0) << c.what << read.err.toStdString();
    EXPECT_TRUE(read.err.contains(c.says)) << c.what << ": " << read.err.toStdString();
    EXPECT_FALSE(read.err.contains("hunter2")) << read.err.toStdString();
    // The read is still logged, and the bytes of a bad file are left unchanged.
    EXPECT_EQ(LastLineFields(UpdateLogPath(folder.path(), "")).at(0), "Read") << c.what;
    if (!c.bytes.empty()) {
      EXPECT_EQ(kvtest::ReadFile(RegisterFilePath(folder.path())), c.bytes);
    }
  }
}

// Run as another user when the tests run as root: root may write anything.
TEST_F(RegisterFaults, AReadOnlyRegisterSaysSoAndIsLeftAsItIs) {
  {
    std::string error;
    auto reg = OpenRegister("", folder_.path(), error);
    ASSERT_TRUE(reg) << error;
    FleetEvent e;
    e.id = "ro-1";
    e.serial = "RO-1";
    ASSERT_EQ(reg->Record(e), "");
  }
  namespace fs = std::filesystem;
  // Others lose write access to the folder and everyone loses it on the file, so the writer, when
  // not run as root, cannot write the register.
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(RegisterFilePath(folder_.path()), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string before = kvtest::ReadFile(RegisterFilePath(folder_.path()));
  ASSERT_FALSE(before.empty());
  QProcess writer;
  const QString exe = kBin + "/tests/kv7300-register-writer";
  // Writer arguments: folder, register URL (empty for SQLite), event count and serial prefix.
  const QStringList args{QString::fromStdString(folder_.str()), "", "1", "RO"};
  // Under root the writer runs as nobody through runuser, since root is not held back by the
  // permissions.
  if (::geteuid() == 0)
    writer.start("runuser", QStringList{"-u", "nobody", "--", exe} + args);
  else
    writer.start(exe, args);
  ASSERT_TRUE(writer.waitForFinished(30000));
  // Exit code 1 with the read-only message, and the file byte for byte as before.
  EXPECT_EQ(writer.exitCode(), 1);
  const std::string err = writer.readAllStandardError().toStdString();
  EXPECT_NE(err.find("cannot be written (read-only)"), std::string::npos) << err;
  EXPECT_EQ(kvtest::ReadFile(RegisterFilePath(folder_.path())), before);
  // Gives the owner full access to the folder again.
  fs::permissions(folder_.path(), fs::perms::owner_all);
}

// A writer killed with SIGKILL mid-event leaves every event whole, its
// monitor's row with it, and a register that opens and takes the next one.
TEST_F(RegisterFaults, AWriterKilledMidEventLeavesEveryEventWholeOrAbsent) {
  // 100000 events, far more than the writer can store before it is killed, spread over serials
  // KILL-0 to KILL-9.
  QProcess writer;
  writer.start(kBin + "/tests/kv7300-register-writer",
               {QString::fromStdString(folder_.str()), "", "100000", "KILL"});
  ASSERT_TRUE(writer.waitForStarted(5000));
  // Let it store some events, then kill it wherever it is.
  int stored = 0;
  // The writer prints a running count on each line, and the last complete line read is kept until
  // it reaches 40.
  while (stored < 40 && writer.waitForReadyRead(10000))
    while (writer.canReadLine()) stored = writer.readLine().trimmed().toInt();
  ASSERT_GE(stored, 40) << writer.readAllStandardError().toStdString();
  // A short extra wait, then SIGKILL, which ends the process with no cleanup.
  QTest::qWait(37);
  ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
  writer.waitForFinished(5000);
  // What it said it stored before it died; one more may have been committed unsaid.
  for (const QByteArray& line : writer.readAllStandardOutput().split('\n'))
    if (!line.trimmed().isEmpty()) stored = line.trimmed().toInt();

  std::string error;
  auto reg = OpenRegister("", folder_.path(), error);
  ASSERT_TRUE(reg) << error;
  int total = 0;
  // Every stored event must carry all 295 settings, and each monitor's row must agree with its
  // newest event.
  for (int m = 0; m < 10; ++m) {
    const std::string serial = "KILL-" + std::to_string(m);
    const auto events = reg->History(serial, 0, 100000);
    total += static_cast<int>(events.size());
    for (const FleetEvent& e : events) ASSERT_EQ(e.settings.size(), 295u) << e.id;
    // The row was written in the event's transaction.
    if (!events.empty()) {
      const auto row = reg->Monitor(serial, KvDate(46000));
      ASSERT_TRUE(row);
      EXPECT_EQ(row->lastSeen, events.front().pcTime) << serial;
      EXPECT_EQ(row->stationId, events.front().stationId) << serial;
    }
  }
  // Between the last reported count and one more, since an event may commit before its count is
  // printed.
  EXPECT_GE(total, stored);
  EXPECT_LE(total, stored + 1);
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "kvtest-check");
  db.setDatabaseName(QString::fromStdString(RegisterFilePath(folder_.path()).string()));
  ASSERT_TRUE(db.open());
  {
    QSqlQuery q(db);
    // SQLite's integrity_check returns the single row "ok" for an undamaged file.
    ASSERT_TRUE(q.exec("PRAGMA integrity_check") && q.next());
    EXPECT_EQ(q.value(0).toString(), "ok");
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("kvtest-check");
  // The register still takes a new event after the crash.
  FleetEvent next;
  next.id = app::NewEventId();
  next.serial = "AFTER";
  EXPECT_EQ(reg->Record(next), "");
}

// ---------------------------------------------------------------- PostgreSQL

class ServerRegister : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    SetLanguage(Language::English);
    ASSERT_TRUE(Server().ok()) << Server().error();
    url_ = Server().NewDatabase();
    ASSERT_EQ(Server().error(), "");
  }
  kvtest::TempFolder folder_;
  std::string url_;
};

TEST_F(ServerRegister, TwoWritersAtOnceLoseAndDoubleNothing) {
  // A second folder acts as a second PC: the two writers have separate local files but share one
  // server database.
  kvtest::TempFolder pc2;
  QProcess a, b;
  constexpr int kEach = 150;
  // Both write to the same ten monitors, so their rows are fought over.
  a.start(kBin + "/tests/kv7300-register-writer",
          {QString::fromStdString(folder_.str()), QString::fromStdString(url_), QString::number(kEach), "M"});
  // Both writers use the prefix M, so they update the same ten monitor rows.
  b.start(kBin + "/tests/kv7300-register-writer",
          {QString::fromStdString(pc2.str()), QString::fromStdString(url_), QString::number(kEach), "M"});
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();

  std::string error;
  auto reg = OpenRegister(url_, folder_.path(), error);
  ASSERT_TRUE(reg) << error;
  std::set<std::string> ids;
  int total = 0;
  for (int m = 0; m < 10; ++m) {
    const std::string serial = "M-" + std::to_string(m);
    const auto events = reg->History(serial, 0, 10000);
    total += static_cast<int>(events.size());
    for (const FleetEvent& e : events) ids.insert(e.id);
    ASSERT_FALSE(events.empty());
    // Each row's last-seen time matches its newest event, though both writers updated it.
    EXPECT_EQ(reg->Monitor(serial, KvDate(46000))->lastSeen, events.front().pcTime) << serial;
  }
  // 2 × 150 = 300 events with 300 distinct ids: none is lost or stored twice.
  EXPECT_EQ(total, 2 * kEach);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(2 * kEach));
  // Nothing waited locally: the server took every one.
  EXPECT_EQ(reg->Notes().size(), 0u);
}

TEST_F(ServerRegister, WithTheServerStoppedEventsWaitLocallyAndArriveWhenItIsBack) {
  std::string error;
  auto reg = OpenRegister(url_, folder_.path(), error);
  ASSERT_TRUE(reg) << error;
  auto event = [](int n) {
    FleetEvent e;
    e.id = "queue-test-" + std::to_string(n);
    e.serial = "Q-1";
    e.pcTime = KvDate(46000 + n);
    e.calLimit = 30;
    return e;
  };
  // Event 1 reaches the server. While the server is stopped, events 2 to 4 are queued locally and
  // each still returns no error.
  ASSERT_EQ(reg->Record(event(1)), "");
  ASSERT_TRUE(Server().Stop());
  for (int n = 2; n <= 4; ++n) EXPECT_EQ(reg->Record(event(n)), "") << n;
  const auto queued = reg->Notes();
  // One note per queued event, the last reporting 3 waiting. No note and no local file holds the
  // server password.
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_NE(queued.back().find("cannot be reached"), std::string::npos) << queued.back();
  EXPECT_NE(queued.back().find("3 waiting"), std::string::npos) << queued.back();
  for (const auto& n : queued) EXPECT_EQ(n.find(kvtest::PgServer::kPassword), std::string::npos) << n;
  EXPECT_EQ(kvtest::ReadFile(RegisterFilePath(folder_.path())).find(kvtest::PgServer::kPassword), std::string::npos);

  // A program started while the server is down queues too, and on top.
  {
    std::string e2;
    auto other = OpenRegister(url_, folder_.path(), e2);
    ASSERT_TRUE(other) << e2;
    // Opening reports the server as unreachable, yet recording works and adds event 5 to the same
    // local queue.
    EXPECT_NE(other->Problem().find("cannot be reached"), std::string::npos);
    EXPECT_EQ(other->Record(event(5)), "");
  }

  ASSERT_TRUE(Server().Start());
  // The first record after the restart also sends the 4 waiting events, reported in a single note.
  ASSERT_EQ(reg->Record(event(6)), "");
  const auto sent = reg->Notes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("4 waiting events sent"), std::string::npos) << sent[0];
  EXPECT_EQ(reg->CountEvents("Q-1"), 6);
  const auto history = reg->History("Q-1", 0, 10);
  // History comes newest first, so the ids run from event 6 down to event 1.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(history[static_cast<std::size_t>(i)].id, event(6 - i).id);
  // Sent once: nothing waits any more.
  ASSERT_EQ(reg->Record(event(7)), "");
  EXPECT_TRUE(reg->Notes().empty());
  EXPECT_EQ(reg->CountEvents("Q-1"), 7);
}

TEST_F(ServerRegister, ARefusedPasswordKeepsEventsLocalAndIsNeverShown) {
  // The same database name, taken from the URL path without its leading slash, with a wrong
  // password.
  const std::string wrong = Server().Url(QUrl(QString::fromStdString(url_)).path().mid(1).toStdString(), "Wr0ngPass");
  std::string error;
  auto reg = OpenRegister(wrong, folder_.path(), error);
  ASSERT_TRUE(reg) << error;
  // The server's refusal is reported without the password, and the register still opens and queues
  // locally.
  EXPECT_NE(reg->Problem().find("password authentication failed"), std::string::npos) << reg->Problem();
  EXPECT_EQ(reg->Problem().find("Wr0ngPass"), std::string::npos) << reg->Problem();
  FleetEvent e;
  e.id = "pw-1";
  e.serial = "P-1";
  EXPECT_EQ(reg->Record(e), "");
  for (const auto& n : reg->Notes()) EXPECT_EQ(n.find("Wr0ngPass"), std::string::npos) << n;
  // The register is closed before the local file is searched for the password.
  reg.reset();
  EXPECT_EQ(kvtest::ReadFile(RegisterFilePath(folder_.path())).find("Wr0ngPass"), std::string::npos);
  // With the right password the waiting event goes to the server.
  auto right = OpenRegister(url_, folder_.path(), error);
  ASSERT_TRUE(right) << error;
  // The event queued under the wrong password now counts on the server.
  EXPECT_EQ(right->CountEvents("P-1"), 1);
}

TEST_F(ServerRegister, TwoKv7300ctlProcessesAtOnceLoseAndDoubleNothing) {
  kvtest::TempFolder pc2;
  constexpr int kRuns = 4;
  // Starts one shell that runs the clock command kRuns times for one folder and stops at the first
  // failure.
  auto runs = [&](const kvtest::TempFolder& folder) {
    auto p = std::make_unique<QProcess>();
    // One shell loop per PC: each run sets the clock of its own virtual monitor.
    const QString cmd = QString("for i in $(seq %1); do \"%2/kv7300ctl\" --simulate --folder \"%3\" --register \"%4\" "
                                "clock || exit 1; done")
                            .arg(kRuns)
                            .arg(kBin, QString::fromStdString(folder.str()), QString::fromStdString(url_));
    p->start("sh", {"-c", cmd});
    return p;
  };
  auto a = runs(folder_);
  auto b = runs(pc2);
  ASSERT_TRUE(a->waitForFinished(120000));
  ASSERT_TRUE(b->waitForFinished(120000));
  EXPECT_EQ(a->exitCode(), 0) << a->readAllStandardError().toStdString();
  EXPECT_EQ(b->exitCode(), 0) << b->readAllStandardError().toStdString();
  std::string error;
  auto reg = OpenRegister(url_, folder_.path(), error);
  ASSERT_TRUE(reg) << error;
  const auto row = reg->Monitors({}, 0, 10);
  // Both folders' virtual monitors give one monitor row, with 2 × 4 = 8 clock events and 8
  // distinct ids.
  ASSERT_EQ(row.size(), 1u);
  const auto events = reg->History(row[0].serial, 0, 100);
  EXPECT_EQ(events.size(), static_cast<std::size_t>(2 * kRuns));
  std::set<std::string> ids;
  for (const auto& e : events) {
    ids.insert(e.id);
    EXPECT_EQ(e.kind, EventKind::ClockSet);
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(2 * kRuns));
}

// kv7300ctl with the server stopped: the command works, says its event waits,
// and a run after the server is back sends it.
TEST_F(ServerRegister, Kv7300ctlQueuesWhileTheServerIsStoppedAndSendsWhenItIsBack) {
  auto clock = [&] {
    return kvtest::RunCtl(kBin, {"--simulate", "--folder", QString::fromStdString(folder_.str()), "--register",
                                 QString::fromStdString(url_), "clock"});
  };
  // The first run, with the server up, records directly. The second, with the server stopped,
  // still exits 0 and says its event waits locally.
  ASSERT_EQ(clock().exitCode, 0);
  ASSERT_TRUE(Server().Stop());
  const kvtest::CtlRun queued = clock();
  EXPECT_EQ(queued.exitCode, 0) << queued.err.toStdString();
  EXPECT_TRUE(queued.err.contains("events wait in the local file (1 waiting)")) << queued.err.toStdString();
  EXPECT_FALSE(queued.err.contains(kvtest::PgServer::kPassword)) << queued.err.toStdString();
  ASSERT_TRUE(Server().Start());
  // The third run, with the server back, sends the one waiting event, leaving 3 events for the
  // monitor.
  const kvtest::CtlRun sent = clock();
  EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
  EXPECT_TRUE(sent.err.contains("answers again: 1 waiting events sent")) << sent.err.toStdString();
  std::string error;
  auto reg = OpenRegister(url_, folder_.path(), error);
  ASSERT_TRUE(reg) << error;
  const auto monitors = reg->Monitors({}, 0, 10);
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(reg->CountEvents(monitors[0].serial), 3);
}

// kv7300ctl records its commands with the same values as its files, on either back end.
TEST_F(ServerRegister, Kv7300ctlReadWriteAndZeroAppearOnceInBothBackEnds) {
  // Runs once with an empty URL (the SQLite file) and once against the server, each in a fresh
  // folder.
  for (const std::string& url : {std::string(), url_}) {
    kvtest::TempFolder folder;
    auto ctl = [&](QStringList args) {
      QStringList all{"--simulate", "--folder", QString::fromStdString(folder.str())};
      if (!url.empty()) all << "--register" << QString::fromStdString(url);
      return kvtest::RunCtl(kBin, all + args);
    };
    // The read saves a.seq, which the write then sends back unchanged.
    const kvtest::CtlRun read = ctl({"read", "--log", "--seq", QString::fromStdString((folder.path() / "a.seq").string())});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // A register that works raises no message about itself.
    EXPECT_FALSE(read.err.contains("register")) << read.err.toStdString();
    const auto readLine = LastLineFields(UpdateLogPath(folder.path(), ""));
    const kvtest::CtlRun write = ctl({"write", QString::fromStdString((folder.path() / "a.seq").string())});
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    const auto writeLine = LastLineFields(UpdateLogPath(folder.path(), ""));
    const kvtest::CtlRun zero = ctl({"zero"});
    ASSERT_EQ(zero.exitCode, 0) << zero.err.toStdString();
    const auto cal = LastLineFields(CalibrationLogPath(folder.path()));

    std::string error;
    auto reg = OpenRegister(url, folder.path(), error);
    ASSERT_TRUE(reg) << error;
    // Column 3 of the update log line holds the serial.
    const std::string serial = readLine.at(3);
    // write and zero read first: those reads are events too.
    const auto events = reg->History(serial, 0, 100);
    // Newest first: the zero, its read, the write, its read, and the first read.
    ASSERT_EQ(events.size(), 5u) << url;
    EXPECT_EQ(events[0].kind, EventKind::Zero);
    EXPECT_EQ(events[0].before, cal.at(5));
    EXPECT_EQ(events[0].after, cal.at(6));
    EXPECT_EQ(events[0].result, cal.at(7));
    EXPECT_EQ(events[1].kind, EventKind::Read);
    EXPECT_EQ(events[2].kind, EventKind::Write);
    EXPECT_EQ(Values(events[2]), writeLine);
    EXPECT_TRUE(events[2].changes.empty()) << events[2].changes.size();  // the file holds what was read
    EXPECT_EQ(events[3].kind, EventKind::Read);
    EXPECT_EQ(events[4].kind, EventKind::Read);
    EXPECT_EQ(Values(events[4]), readLine);
  }
}

}  // namespace
}  // namespace kv
