#pragma once
// A real SQLite fleet register in a temporary folder, filled with monitors
// whose calibration is overdue, due soon or fine as of today.
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>
#include <string>

#include "app/fleet_register.h"
#include "platform/sql_register.h"
#include "support/pg_server.h"

namespace kvtest {

// Midnight today, `days` ago (negative: ahead).
inline kv::KvDate DaysAgo(int days) {
  const kv::DateParts p = kv::KvDate::now().parts();
  return kv::KvDate(kv::KvDate::fromPartsOrThrow(p.year, p.month, p.day).serial() - days);
}

inline kv::app::FleetEvent ReadEvent(const std::string& serial, int calibratedDaysAgo, int calLimit = 90,
                                     int seenDaysAgo = 0) {
  static int next = 0;
  kv::app::FleetEvent e;
  e.id = "test-" + serial + "-" + std::to_string(++next);
  e.serial = serial;
  e.kind = kv::app::EventKind::Read;
  e.pcTime = kv::KvDate(DaysAgo(seenDaysAgo).serial() + 0.375);  // 09:00
  e.user = "tech";
  e.host = "bench-pc";
  e.stationId = "STATION 001";
  e.userId = "ACME GAS WORKS";
  e.gas = "H2S";
  e.unit = "ppm";
  e.fullScale = 100;
  e.calLimit = calLimit;
  e.monitorCalibDate = DaysAgo(calibratedDaysAgo);
  e.settings = {{"Serial No.", serial}, {"Alarm", "10.0"}};
  return e;
}

// One PostgreSQL server for the whole test program.
inline PgServer& Server() {
  static auto* server = new PgServer();
  static struct Stopper {
    ~Stopper() { delete server; }
  } stopper;
  return *server;
}

struct FleetRegisterRig {
  // "sqlite": kv7300.db in the rig's folder; "postgres": a fresh database on
  // the test's own server, the folder holding the queue.
  explicit FleetRegisterRig(const QString& backend = "sqlite") {
    std::string url;
    if (backend == "postgres") {
      if (!Server().ok()) qFatal("PostgreSQL: %s", Server().error().c_str());
      url = Server().NewDatabase();
      if (!Server().error().empty()) qFatal("PostgreSQL: %s", Server().error().c_str());
    }
    std::string error;
    register_ = kv::OpenRegister(url, folder.path().toStdString(), error);
    if (!register_) qFatal("fleet register: %s", error.c_str());
  }
  kv::app::FleetRegister& fleet() { return *register_; }
  // False (and why on stderr) when the register refuses the event.
  bool record(const kv::app::FleetEvent& e) {
    const std::string problem = register_->Record(e);
    if (!problem.empty()) qWarning("fleet register: %s", problem.c_str());
    return problem.empty();
  }

  QTemporaryDir folder;
  std::unique_ptr<kv::app::FleetRegister> register_;
};

}  // namespace kvtest
