#pragma once
// The fleet run window on a real serial port at a fixed path, where
// kv7300-sim processes are plugged in and pulled out one after another.
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

#include "app/session.h"
#include "support/plugged_sim.h"
#include "platform/port_factory.h"
#include "platform/qt_link_host.h"
#include "platform/session_adapter.h"
#include "windows/busy_scope.h"
#include "windows/frm_fleet_run.h"
#include "windows/frm_upload.h"

namespace kvtest {

struct FleetRig {
  explicit FleetRig(const QString& binaryDir)
      : sim(binaryDir, folder.path() + "/kv7300"), session(ports, &kv::QtLinkHost::PumpOnce), adapter(session) {
    session.Values().AppFolder = folder.path().toStdString();
    session.Values().CommTimeout = 1;
    session.Values().CommRetry = 1;
  }
  // The first monitor plugged in, the port open on it, and a template that
  // moves its alarm point from 10.0 to 12.0 stored as t.seq.
  bool start(const QStringList& firstMonitor) {
    if (!sim.Plug(firstMonitor)) return false;
    if (!session.Connect({kv::app::PortRequest::Kind::Serial, sim.path().toStdString()}).ok()) return false;
    if (!session.Read().ok()) return false;
    session.Record().setAlarm(0, 12.0f);
    if (!session.StoreSequence(templatePath().toStdString()).ok()) return false;
    scope = std::make_unique<kv::BusyScope>(adapter, host, session.Values().ProgramFont);
    window = std::make_unique<kv::frmFleetRun>(adapter, *scope, session.Record(), "kv7300", &host);
    host.show();
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
  }
  QString templatePath() const { return folder.path() + "/t.seq"; }
  template <typename T>
  T* find(const char* name) {
    return window->findChild<T*>(name);
  }

  QTemporaryDir folder;
  PluggedSim sim;
  kv::QtPortFactory ports;
  kv::app::Session session;
  kv::SessionAdapter adapter;
  QWidget host;
  std::unique_ptr<kv::BusyScope> scope;
  std::unique_ptr<kv::frmFleetRun> window;
};

}  // namespace kvtest
