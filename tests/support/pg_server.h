/*
 * Starts a private PostgreSQL cluster for a test and hands out fresh databases on it. The
 * constructor picks a loopback port, finds the server tools, hands the temporary folder to the
 * postgres account when running as root, runs initdb and then Start. Failures are kept in error()
 * rather than thrown, so callers check ok() before use. Every tool goes through Run, which wraps
 * it in runuser when needed and keeps its merged output for error texts. NewDatabase creates a
 * uniquely named database over the socket folder and returns a TCP URL with the password, and the
 * destructor stops a started server.
 */
#pragma once
// A real PostgreSQL server of the test's own: a throwaway cluster in a
// temporary folder, on a free port of 127.0.0.1 and a socket in that folder,
// run by a user other than root (Debian's "postgres" when the tests run as
// root). Stopped and removed with the object.
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace kvtest {

// Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back. The
// socket is closed so the server can take the port. Returns 0 if bind or getsockname fails.
inline int FreeLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

class PgServer {
 public:
  // kUser becomes the cluster's superuser through initdb -U, and both constants go into every URL.
  static constexpr const char* kUser = "kv";
  static constexpr const char* kPassword = "s3cret-pw";

  // `durable` keeps fsync on (for figures); tests run without it.
  explicit PgServer(bool durable = false) : folder_("kv_pg_"), durable_(durable) {
    port_ = FreeLocalPort();
    bin_ = FindBin();
    if (bin_.empty()) {
      error_ = "PostgreSQL's initdb and pg_ctl are not installed";
      return;
    }
    // initdb will not run as root, so the folder is opened up and given to postgres, and every
    // tool then runs as that user.
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("postgres");
      if (!pw) {
        error_ = "running as root without a postgres user";
        return;
      }
      runAs_ = "postgres";
      std::filesystem::permissions(folder_.path(), std::filesystem::perms::all);
      if (::chown(folder_.str().c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        error_ = "cannot give the temporary folder to postgres";
        return;
      }
    }
    // The password file is handed to postgres as well, so initdb run as that user can read it.
    WriteFile(folder_.path() / "pw", std::string(kPassword) + "\n");
    if (!runAs_.empty()) {
      const passwd* pw = ::getpwnam("postgres");
      if (::chown((folder_.path() / "pw").c_str(), pw->pw_uid, pw->pw_gid) != 0) error_ = "chown pw";
    }
    // Password over TCP, trust on the socket in our own folder.
    if (!Run(bin_ + "/initdb", {"-D", Data(), "-U", kUser, "--pwfile", Str(folder_.path() / "pw"), "--auth-local=trust",
                                "--auth-host=scram-sha-256", "-E", "UTF8", "--no-sync"})) {
      error_ = "initdb failed: " + output_;
      return;
    }
    started_ = Start();
  }
  ~PgServer() {
    if (started_) Stop();
  }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Also false after a later NewDatabase failure, because that sets error_.
  bool ok() const { return started_ && error_.empty(); }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string socketDir() const { return folder_.str(); }

  bool Start() {
    // -k puts the Unix socket in the temporary folder, and the server listens on loopback only.
    std::string opts = "-p " + std::to_string(port_) + " -k " + folder_.str() + " -c listen_addresses=127.0.0.1";
    if (!durable_) opts += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    // -w waits up to 60 s for the server to accept connections. On failure, the server log is
    // added to the error text.
    started_ = Run(bin_ + "/pg_ctl", {"-D", Data(), "-l", Str(folder_.path() / "log"), "-o", opts, "-w", "-t", "60", "start"});
    if (!started_) error_ = "pg_ctl start failed: " + output_ + ReadFile(folder_.path() / "log");
    return started_;
  }
  bool Stop() {
    // started_ is cleared only when pg_ctl succeeds, so a failed stop is retried by the
    // destructor.
    const bool stopped = Run(bin_ + "/pg_ctl", {"-D", Data(), "-m", "fast", "-w", "stop"});
    if (stopped) started_ = false;
    return stopped;
  }

  // A fresh database; its address with the password, over TCP.
  std::string NewDatabase() {
    // The process id plus a counter shared by all servers in the process keeps names unique,
    // giving for example reg4242_1, reg4242_2.
    static std::atomic<int> n{0};
    const std::string name = "reg" + std::to_string(::getpid()) + "_" + std::to_string(++n);
    // Each call uses its own connection name, and the handle lives in an inner scope. No
    // QSqlDatabase copy must be alive when removeDatabase runs.
    const QString conn = QString::fromStdString("kvtest-admin-" + name);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", conn);
      // A host name that is a folder makes the driver use the Unix socket there, where
      // authentication is trust, so no password is set.
      db.setHostName(QString::fromStdString(folder_.str()));
      db.setPort(port_);
      db.setUserName(kUser);
      db.setDatabaseName("postgres");
      if (!db.open()) {
        error_ = "admin connection: " + db.lastError().text().toStdString();
      } else {
        QSqlQuery q(db);
        if (!q.exec(QString::fromStdString("CREATE DATABASE " + name))) error_ = q.lastError().text().toStdString();
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    // The URL is returned even if creating the database failed, and error_ records why.
    return Url(name);
  }

  std::string Url(const std::string& database, const std::string& password = kPassword) const {
    return std::string("postgresql://") + kUser + ":" + password + "@127.0.0.1:" + std::to_string(port_) + "/" +
           database;
  }

 private:
  // Takes the first versioned folder under /usr/lib/postgresql that has bin/pg_ctl, in directory
  // order. With the error_code, a missing folder gives an empty result instead of throwing.
  static std::string FindBin() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
      if (fs::exists(e.path() / "bin" / "pg_ctl")) return (e.path() / "bin").string();
    return {};
  }
  static std::string Str(const std::filesystem::path& p) { return p.string(); }
  std::string Data() const { return Str(folder_.path() / "data"); }

  // As root this becomes runuser -u postgres -- program args. The tool starts in the temporary
  // folder, which postgres owns then.
  bool Run(const std::string& program, const std::vector<std::string>& args) {
    QProcess p;
    QStringList list;
    QString exe = QString::fromStdString(program);
    if (!runAs_.empty()) {
      list << "-u" << QString::fromStdString(runAs_) << "--" << exe;
      exe = "runuser";
    }
    for (const auto& a : args) list << QString::fromStdString(a);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(QString::fromStdString(folder_.str()));
    p.start(exe, list);
    // A tool still running after 120 s is killed and the run counts as failed.
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      output_ = "timed out";
      return false;
    }
    output_ = p.readAll().toStdString();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  TempFolder folder_;
  bool durable_;
  int port_ = 0;
  std::string bin_;
  std::string runAs_;
  std::string error_;
  std::string output_;
  bool started_ = false;
};

}  // namespace kvtest
