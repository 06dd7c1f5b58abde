// kv7300ctl fleet against the register the monitor commands fill: monitors
// of kv7300-sim read one after another on one port, listed with their due
// states, their history and the import of the CSV files.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include "support/ctl_run.h"
#include "support/qt_app.h"

namespace {

// KV_BINARY_DIR comes from the build; both kv7300-sim and kv7300ctl are started from this folder.
const QString kBin = QStringLiteral(KV_BINARY_DIR);
using kvtest::CtlRun;

// kv7300-sim as one monitor, behind the same path as the ones before it.
class Monitor {
 public:
  // The Monitor counts as ready only if the simulator started and wrote some output, each within 5
  // s; ok() reports whether both happened.
  Monitor(const QString& link, const QStringList& args) {
    proc_.start(kBin + "/kv7300-sim", QStringList{"--link", link} + args);
    ok_ = proc_.waitForStarted(5000) && proc_.waitForReadyRead(5000);
  }
  // The process is terminated, killed if it does not end within 5 s, and waited on once more. As a
  // result each Monitor is gone when its scope ends, and the next one can take the same link path.
  ~Monitor() {
    proc_.terminate();
    if (!proc_.waitForFinished(5000)) proc_.kill();
    proc_.waitForFinished();
  }
  bool ok() const { return ok_; }

 private:
  QProcess proc_;
  bool ok_ = false;
};

// Gives the day `days` before today as yyyy-MM-dd for --calib-date; for example, DaysAgo(100)
// gives the day 100 days back.
QString DaysAgo(int days) { return QDate::currentDate().addDays(-days).toString("yyyy-MM-dd"); }

// A parse error is recorded as a failure without stopping the test; the null document then yields
// an empty array, so size checks after it fail as well.
QJsonArray JsonArray(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
  return doc.array();
}

class CtlFleet : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    ASSERT_TRUE(dir_.isValid());
  }
  // Every run gets this test's temporary folder, so the register and the logs it writes disappear
  // with the test.
  CtlRun ctl(const QStringList& args) { return kvtest::RunCtl(kBin, QStringList{"--folder", dir_.path()} + args); }
  // The simulated monitor lives only for this one kv7300ctl call, and the plain "read" is the
  // default command.
  CtlRun readOn(const QStringList& simArgs, const QStringList& readArgs = {"read"}) {
    Monitor m(link(), simArgs);
    EXPECT_TRUE(m.ok());
    return ctl(QStringList{"--port", link()} + readArgs);
  }
  // Every Monitor is started on this same path, so successive monitors are reached through one
  // port name.
  QString link() const { return dir_.path() + "/monitor"; }
  QString file(const QString& name) const { return dir_.path() + "/" + name; }

  QTemporaryDir dir_;
};

TEST_F(CtlFleet, ThreeMonitorsReadOnOnePortAreThreeRowsWithTheirDueStates) {
  const struct {
    const char* serial;
    int calibratedDaysAgo;
    int calLimit;
    const char* state;
    int daysLeft;
  } monitors[] = {
      {"KV7300-FINE", 3, 180, "fine", 177},
      {"KV7300-LATE", 100, 90, "overdue", -10},
      {"KV7300-SOON", 25, 30, "due-soon", 5},
  };
  // The expected days left are the limit minus the days since calibration. FINE gives 180 − 3 =
  // 177, LATE gives 90 − 100 = −10 and is overdue, and SOON gives 30 − 25 = 5.
  for (const auto& m : monitors) {
    const CtlRun r = readOn({"--serial", m.serial, "--calib-date", DaysAgo(m.calibratedDaysAgo), "--cal-limit",
                             QString::number(m.calLimit)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(m.serial)) << r.out.toStdString();
  }

  const CtlRun list = ctl({"fleet", "list", "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
  const QJsonArray rows = JsonArray(list.out);
  ASSERT_EQ(rows.size(), 3);
  // The rows are compared by index with the table, whose order is both the order of reading and
  // the alphabetical order of the serials.
  for (int i = 0; i < 3; ++i) {
    const QJsonObject row = rows[i].toObject();
    EXPECT_EQ(row["serial"].toString(), monitors[i].serial);
    EXPECT_EQ(row["state"].toString(), monitors[i].state) << monitors[i].serial;
    EXPECT_EQ(row["daysLeft"].toInt(), monitors[i].daysLeft) << monitors[i].serial;
    EXPECT_EQ(row["calLimit"].toInt(), monitors[i].calLimit);
    // The due date is today plus daysLeft in yyyy/MM/dd; for LATE that is ten days ago. startsWith
    // allows anything after the date.
    EXPECT_TRUE(row["due"].toString().startsWith(QDate::currentDate().addDays(monitors[i].daysLeft).toString("yyyy/MM/dd")));
  }

  // Due within 7 days, overdue included, soonest first; the text form too.
  const CtlRun due = ctl({"fleet", "list", "--due", "7", "--json"});
  ASSERT_EQ(due.exitCode, 0) << due.err.toStdString();
  const QJsonArray dueRows = JsonArray(due.out);
  // --due 7 drops FINE at 177 days and keeps LATE at −10 and SOON at 5, with −10 first because it
  // is sooner.
  ASSERT_EQ(dueRows.size(), 2);
  EXPECT_EQ(dueRows[0].toObject()["serial"].toString(), "KV7300-LATE");
  EXPECT_EQ(dueRows[1].toObject()["serial"].toString(), "KV7300-SOON");
  const CtlRun text = ctl({"fleet", "list", "--due", "0"});
  ASSERT_EQ(text.exitCode, 0);
  const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << text.out.toStdString();  // the headings and the overdue one
  EXPECT_TRUE(lines[0].startsWith("Serial No."));
  EXPECT_TRUE(lines[1].startsWith("KV7300-LATE"));
  // --due 0 leaves only the overdue row; the pattern needs −10 as a field of its own, so a value
  // such as −100 would not match.
  EXPECT_TRUE(lines[1].contains(QRegularExpression("\\s-10(\\s|$)"))) << lines[1].toStdString();
}

TEST_F(CtlFleet, HistoryIsNewestFirstAndImportingTheUpdateLogAgainAddsNothing) {
  ASSERT_EQ(readOn({"--serial", "KV7300-H1"}, {"read", "--log"}).exitCode, 0);
  {
    // The monitor is scoped to this block, so the simulator has stopped before the history, which
    // needs no monitor, is queried.
    Monitor m(link(), {"--serial", "KV7300-H1", "--busy-polls", "0"});
    ASSERT_TRUE(m.ok());
    const CtlRun zero = ctl({"--port", link(), "zero"});
    ASSERT_EQ(zero.exitCode, 0) << zero.err.toStdString();
  }
  const CtlRun history = ctl({"fleet", "history", "KV7300-H1", "--json"});
  ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
  const QJsonArray events = JsonArray(history.out);
  QStringList kinds;
  for (const auto& e : events) kinds << e.toObject()["kind"].toString();
  // The zero, the read it does first, the logged read before them.
  EXPECT_EQ(kinds, (QStringList{"zero", "read", "read"}));
  // The history is newest first, so the first event is the zero.
  const QJsonObject zero = events.first().toObject();
  EXPECT_TRUE(zero.contains("concentration"));
  EXPECT_EQ(zero["serial"].toString(), "KV7300-H1");

  const CtlRun text = ctl({"fleet", "history", "KV7300-H1"});
  ASSERT_EQ(text.exitCode, 0);
  EXPECT_TRUE(text.out.split('\n').first().contains(" zero ")) << text.out.toStdString();

  // The update log's line was recorded live when it was written.
  const QString log = file("KV7300_Setting.csv");
  ASSERT_TRUE(QFile::exists(log));
  // The update log is imported twice; the history's length afterwards must equal the earlier
  // count, so neither import may add an event.
  for (int i = 0; i < 2; ++i) {
    const CtlRun imported = ctl({"fleet", "import", log});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
  }
  const CtlRun again = ctl({"fleet", "history", "KV7300-H1", "--json"});
  EXPECT_EQ(JsonArray(again.out).size(), events.size());
}

TEST_F(CtlFleet, AnImportWithABadRowImportsTheRestNamesItAndFails) {
  ASSERT_EQ(readOn({"--serial", "KV7300-B1"}, {"read", "--log"}).exitCode, 0);
  QFile log(file("KV7300_Setting.csv"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  QByteArray bytes = log.readAll();
  log.close();
  // A copy from another PC: the line of another monitor and a broken line.
  const qsizetype at = bytes.indexOf("KV7300-B1");
  ASSERT_GT(at, 0);
  const qsizetype start = bytes.lastIndexOf('\n', at) + 1;
  const qsizetype end = bytes.indexOf('\n', at) + 1;
  QByteArray other = bytes.mid(start, end - start);
  other.replace("KV7300-B1", "KV7300-B2");
  const QString copy = file("copy.csv");
  QFile out(copy);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The file holds the original contents, the same line under serial B2, and a line that does not
  // parse.
  out.write(bytes + other + "not,a,line\r\n");
  out.close();

  // Exit 1 and the file's name report the bad line, yet the list below must hold both serials, so
  // the good rows were still imported.
  const CtlRun imported = ctl({"fleet", "import", copy});
  EXPECT_EQ(imported.exitCode, 1);
  EXPECT_TRUE(imported.err.contains("copy.csv")) << imported.err.toStdString();
  const CtlRun list = ctl({"fleet", "list", "--json"});
  QStringList serials;
  for (const auto& row : JsonArray(list.out)) serials << row.toObject()["serial"].toString();
  EXPECT_EQ(serials, (QStringList{"KV7300-B1", "KV7300-B2"}));
}

// A server that is not there: the import's events wait in the local file,
// while a list, which needs the server, fails.
TEST_F(CtlFleet, AnImportToAServerThatIsAwayQueuesAndAListFails) {
  ASSERT_EQ(readOn({"--serial", "KV7300-Q1"}, {"read", "--log"}).exitCode, 0);
  // Imported on another PC, whose folder holds no register yet.
  QTemporaryDir other;
  // Port 1 on the local host has no register server, so every connection attempt there fails.
  const QString away = "postgresql://kv@127.0.0.1:1/fleet";
  const CtlRun imported = kvtest::RunCtl(
      kBin, {"--folder", other.path(), "--register", away, "fleet", "import", file("KV7300_Setting.csv")});
  // The import succeeds and only names the unreachable address on stderr, while the list against
  // the same address exits 1.
  EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
  EXPECT_TRUE(imported.err.contains("127.0.0.1:1")) << imported.err.toStdString();
  const CtlRun list = kvtest::RunCtl(kBin, {"--folder", other.path(), "--register", away, "fleet", "list"});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_TRUE(list.err.contains("127.0.0.1:1")) << list.err.toStdString();
}

TEST_F(CtlFleet, UsageErrorsExitWithTwoAndAnUnknownMonitorOrBrokenRegisterWithOne) {
  const QStringList usage[] = {
      {"fleet"},
      {"fleet", "bogus"},
      {"fleet", "history"},
      {"fleet", "history", "A", "B"},
      {"fleet", "list", "extra"},
      {"fleet", "import"},
      {"fleet", "import", "x.csv", "--json"},
      {"fleet", "history", "A", "--due", "3"},
      {"fleet", "list", "--due", "-1"},
      {"fleet", "list", "--due", "soon"},
      {"read", "--due", "3"},
  };
  // Each malformed command must exit 2 and print a message; no monitor is running during these
  // calls.
  for (const QStringList& args : usage) {
    const CtlRun r = ctl(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_FALSE(r.err.isEmpty());
  }

  // The register in this folder is still empty, so the list succeeds with an empty JSON array,
  // while an unknown serial exits 1 and names it.
  const CtlRun empty = ctl({"fleet", "list", "--json"});
  EXPECT_EQ(empty.exitCode, 0) << empty.err.toStdString();
  EXPECT_EQ(JsonArray(empty.out).size(), 0);
  const CtlRun unknown = ctl({"fleet", "history", "NO-SUCH"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_TRUE(unknown.err.contains("NO-SUCH"));

  // Something else in the register's place is named and left as it is.
  QFile::remove(file("kv7300.db"));
  QFile::remove(file("kv7300.db-wal"));
  QFile::remove(file("kv7300.db-shm"));
  QFile notADatabase(file("kv7300.db"));
  ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
  notADatabase.write("a note, not a database\n");
  notADatabase.close();
  const CtlRun broken = ctl({"fleet", "list"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_TRUE(broken.err.contains("kv7300.db")) << broken.err.toStdString();
  // The failed list must leave the file byte for byte as it was written.
  ASSERT_TRUE(notADatabase.open(QIODevice::ReadOnly));
  EXPECT_EQ(notADatabase.readAll(), QByteArray("a note, not a database\n"));
}

}  // namespace
