// Renders the progress window in the middle of a demo read, the password
// dialog, its wrong-password box and the start-up picture to PNG files, in
// English and Japanese: kv-gui-screenshots [folder] (default docs/images).
// It also lists every control a keyboard can reach that has no accessible
// name, and fails when there is one.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <cstdio>

#include "base/texts.h"
#include "gui_rig.h"
#include "main_window_rig.h"
#include "support/sample_record.h"
#include "windows/busy_scope.h"
#include "fleet_rig.h"
#include "windows/fleet_models.h"
#include "windows/frm_calibration.h"
#include "windows/frm_fleet.h"
#include "windows/frm_fs_dialog.h"
#include "windows/frm_gas_sel.h"
#include "windows/frm_open.h"
#include "windows/frm_password.h"
#include "windows/frm_upload.h"
#include "windows/frm_upload_calib.h"
#include "windows/live_plot.h"
#include "windows/settings_grid.h"
#include "windows/status_panel.h"

namespace {

// Controls a keyboard reaches must have a name assistive tools can read.
bool AllNamed(QWidget& window, const char* what) {
  bool ok = true;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (w->focusPolicy() == Qt::NoFocus) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (a && !a->text(QAccessible::Name).trimmed().isEmpty()) continue;
    std::fprintf(stderr, "%s: %s (%s) has no accessible name\n", what, qPrintable(w->objectName()),
                 w->metaObject()->className());
    ok = false;
  }
  return ok;
}

// The calibration window after half a minute of readings that rise as span
// gas reaches the sensor, then in the middle of a zero run with its progress.
bool RenderCalibration(const QString& folder, const QString& suffix) {
  kvtest::SessionRig rig;
  if (!rig.connect() || !rig.session.Read().ok()) {
    std::fprintf(stderr, "the virtual monitor did not answer\n");
    return false;
  }
  kv::sim::DeviceModel& model = rig.ports.monitor().model();
  model.readingBase = 0.4;
  model.readingNoise = 0.3;
  QWidget owner;
  kv::BusyScope scope(rig.adapter, owner, {});
  kv::frmCalibration window(rig.adapter, scope, &owner);
  window.show();
  QTimer rise;
  QElapsedTimer since;
  since.start();
  QObject::connect(&rise, &QTimer::timeout, [&] {
    const double s = since.elapsed() / 1000.0;
    model.readingBase = s < 8 ? 0.4 : 0.4 + 24.2 * (1 - std::exp(-(s - 8) / 6));
  });
  rise.start(250);
  QTest::qWait(30000);
  rise.stop();
  bool ok = window.grab().save(folder + "/calibration" + suffix + ".png");
  ok = AllNamed(window, "calibration") && ok;

  model.zeroBusyPolls = 60;  // answered busy for a few seconds
  QTimer::singleShot(3200, &window, [&] {
    ok = window.grab().save(folder + "/calibration_zero" + suffix + ".png") && ok;
    if (auto* progress = window.findChild<kv::frmUploadCalib*>()) {
      ok = progress->grab().save(folder + "/calibration_progress" + suffix + ".png") && ok;
      ok = AllNamed(*progress, "calibration progress") && ok;
    }
  });
  window.findChild<QPushButton*>("cmdCal0")->click();
  window.close();
  return ok;
}

// The main window after a read of the virtual monitor.
bool RenderMainWindow(const QString& folder, const QString& suffix) {
  kvtest::MainWindowRig rig;
  if (!rig.start()) {
    std::fprintf(stderr, "main window: the virtual monitor did not answer\n");
    return false;
  }
  rig.window->readMonitor();
  QTest::qWait(1200);  // the clocks come round
  bool ok = rig.window->grab().save(folder + "/main_window" + suffix + ".png");
  return AllNamed(*rig.window, "main window") && ok;
}

// The fleet window over a register of a site's monitors: some overdue, some
// due soon, one whose last write failed; the selected monitor's write shows
// what it changed.
bool RenderFleet(const QString& folder, const QString& suffix) {
  kvtest::FleetRig rig;
  const char* stations[] = {"NORTH GATE", "TANK FARM", "PUMP HOUSE", "LAB 2", "WORKSHOP", "DOCK 1"};
  const char* users[] = {"ACME GAS WORKS", "ACME MAINTENANCE", "ACME SAFETY"};
  const char* gases[] = {"H2S", "CO", "O2", "CH4"};
  const float scales[] = {100, 500, 25, 100};
  const char* units[] = {"ppm", "ppm", "vol%", "%LEL"};
  const int calibrated[] = {12, 95, 86, 30, 140, 60, 84, 5, 45, 91, 20, 70, 88, 33, 120, 2, 64, 79};
  bool ok = true;
  for (int i = 0; i < 18; ++i) {
    const std::string serial = "KV7300-" + std::to_string(10231 + i * 17);
    kv::app::FleetEvent e = kvtest::ReadEvent(serial, calibrated[i], 90, i % 9);
    e.stationId = stations[i % 6];
    e.userId = users[i % 3];
    e.gas = gases[i % 4];
    e.fullScale = scales[i % 4];
    e.unit = units[i % 4];
    e.user = i % 2 ? "tanaka" : "smith";
    e.host = i % 3 ? "SITE-PC-1" : "SITE-PC-2";
    ok = rig.record(e) && ok;
    if (i % 4 == 0) {
      kv::app::FleetEvent w = e;
      w.id += "-w";
      w.kind = i == 8 ? kv::app::EventKind::IdentityWrite : kv::app::EventKind::Write;
      w.pcTime = kv::KvDate(e.pcTime.serial() + 0.01);
      w.ok = i != 4;
      if (!w.ok) w.result = "No answer from the monitor.";
      w.changes = {{"A1 Warning", "5.0", "4.0"}, {"A2 Alarm", "10.0", "8.0"}, {"SS STEL", "15.0", "12.0"}};
      w.settings.clear();
      ok = rig.record(w) && ok;
    }
  }
  kv::frmFleet window(&rig.fleet(), {}, rig.folder.path().toStdString());
  window.resize(1240, 640);
  window.show();
  auto* events = window.findChild<QTableView*>("tblEvents");
  events->selectRow(0);
  QTest::qWait(200);
  ok = window.grab().save(folder + "/fleet" + suffix + ".png") && ok;
  return AllNamed(window, "fleet") && ok;
}

// The detailed settings dialog on a demo record: each tab, with a red
// station name and a red coefficient range to show the marks.
bool RenderFsDialog(const QString& folder, const QString& suffix) {
  kv::clsInstrument record;
  for (int i = 0; i < kv::clsInstrument::kStations; ++i) record.setStationList(i, "STATION " + std::to_string(i + 1));
  record.setStationList(1, "   NORTH GATE");
  record.setStationList(2, "TANK*7");
  for (int i = 1; i <= 30; ++i) {
    record.setLI_Name(i, "GAS" + std::to_string(i));
    record.setLI_FullScale(i, 100.0f);
    record.setLI_Digit(i, 1.0f);
    record.setLI_Unit(i, "%LEL");
    record.setLI_elem_vol(i, 1200 + i);
    record.setLI_Ratio(i, 1.0f);
    record.setLI_Linear1_c(i, 1.0);
    record.setLI_Linear2_c(i, 1.0);
  }
  record.setLI_Name(1, "METHANE");
  record.setLI_Name(2, "PROPANE");
  for (int i = 0; i < 2; ++i) {
    record.setLS_Name(i, "USER GAS");
    record.setLS_FullScale(i, 50.0f);
    record.setLS_Digit(i, 0.5f);
    record.setLS_Point(i, 1);
    record.setLS_Unit(i, "%LEL");
    record.setLS_elem_vol(i, 2000);
    record.setLS_Ratio(i, 1.0f);
    record.setLS_Linear1_c(i, 1.0);
    record.setLS_Linear2_c(i, 1.0);
  }
  record.setBumpTime(7);
  record.setCalLimit(90);
  record.setLcdBackLight(30);
  record.setSpecNo("SPEC-01");
  kv::ProgramValues values;
  kv::frmFsDialog dialog(record, values);
  dialog.show();
  auto* station = dialog.findChild<QTableView*>("vfgStation");
  station->setCurrentIndex(station->model()->index(1, 1));
  bool ok = dialog.grab().save(folder + "/fs_station" + suffix + ".png");
  auto* gas = dialog.findChild<QTableView*>("vfgGasTbl");
  for (int c : {7, 8, 9}) gas->model()->setData(gas->model()->index(15, c), "0", Qt::EditRole);
  dialog.findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
  ok = dialog.grab().save(folder + "/fs_parameter" + suffix + ".png") && ok;
  ok = AllNamed(dialog, "detail settings") && ok;
  return ok;
}

// The status panel over loaded settings with a warning above the alarm
// (red, with its tooltip), and the gas selection dialog.
bool RenderStatusPanel(const QString& folder, const QString& suffix) {
  bool ok = true;
  kvtest::SessionRig rig;
  kv::clsInstrument& r = rig.session.Record();
  r.setImportFlag(true);
  r.setCommFlags(true);
  r.setRomNumber(1234);
  r.setSUM("A5C3");
  r.setSerialNo("KV7300-00012345");
  r.setUserID("ACME GAS WORKS");
  for (int i = 0; i < kv::clsInstrument::kStations; ++i) r.setStationList(i, "STATION " + std::to_string(i + 1));
  r.setStationID("STATION 1");
  r.setIntervals(300);
  kvtest::SetH2SChannel(r, {40.0f, 30.0f, 15.0f, -101.0f, 50.0f});
  rig.session.Values().ChgGasTable[0][0] = kv::BuiltInH2S();
  rig.session.Values().ChgGasTable[0][1] = {true, "CO", false, "ppm", 500.0f, 1.0f, 0, 25.0f, 50.0f, 100.0f, 25.0f, 1.0f, 100.0f};
  rig.session.Values().ChgGasTable[0][2] = {true, "O2", false, "%vol", 25.0f, 0.1f, 1, 19.5f, 18.0f, -101.0f, -101.0f, 1.0f, 20.9f};

  QWidget window;
  auto* panel = new kv::StatusPanel(rig.adapter, &window);
  panel->setGeometry(0, 0, 720, panel->sizeHint().height());
  window.resize(panel->size());
  window.show();
  panel->tick();
  auto* grid = panel->findChild<kv::StatusGridView*>("vfgOption");
  const QModelIndex red = panel->gridModel().index(2, kv::kColWarning);
  grid->setCurrentIndex(panel->gridModel().index(2, kv::kColStel));
  grid->selectionModel()->clearSelection();
  QApplication::processEvents();
  ok = panel->grab().save(folder + "/status_panel" + suffix + ".png") && ok;
  ok = AllNamed(*panel, "status panel") && ok;

  const QRect cellRect = grid->visualRect(red);
  QToolTip::showText(grid->viewport()->mapToGlobal(cellRect.center()), red.data(Qt::ToolTipRole).toString(), grid);
  QApplication::processEvents();
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->inherits("QTipLabel") && top->isVisible())
      ok = top->grab().save(folder + "/status_panel_tooltip" + suffix + ".png") && ok;
  QToolTip::hideText();

  kv::frmGasSel dialog(r, rig.session.Values(), 0, &window);
  dialog.show();
  ok = dialog.grab().save(folder + "/gas_select" + suffix + ".png") && ok;
  ok = AllNamed(dialog, "gas select") && ok;
  return ok;
}

bool Render(const QString& folder, const QString& suffix) {
  bool ok = RenderMainWindow(folder, suffix);
  ok = RenderFsDialog(folder, suffix) && ok;
  ok = RenderStatusPanel(folder, suffix) && ok;

  {
    kv::sim::Faults slow;
    slow.lateMs = 4;
    kvtest::SessionRig rig(slow);
    if (!rig.connect()) {
      std::fprintf(stderr, "the virtual monitor did not answer\n");
      return 1;
    }
    QWidget owner;
    kv::frmUpload progress(rig.adapter, {}, &owner);
    QObject::connect(&rig.adapter, &kv::SessionAdapter::busyChanged, [&](bool busy, const QString&, int done, int) {
      if (busy && done == 143) {
        ok = progress.grab().save(folder + "/progress" + suffix + ".png") && ok;
        ok = AllNamed(progress, "progress") && ok;
      }
    });
    ok = rig.session.Read().ok() && ok;

    // A write that has begun: Cancel waits for the store.
    bool shot = false;
    QObject::connect(&rig.adapter, &kv::SessionAdapter::busyChanged, [&](bool busy, const QString&, int done, int) {
      if (busy && done == 3 && !rig.session.Busy().cancellable && !shot) {
        shot = true;
        ok = progress.grab().save(folder + "/progress_write" + suffix + ".png") && ok;
      }
    });
    rig.session.Record().setAlarm(0, 12.0f);
    ok = rig.session.Update().ok() && shot && ok;
  }
  {
    kv::ProgramValues values;
    kv::frmPassword dialog(values);
    dialog.show();
    dialog.findChild<QLineEdit*>("txtPass")->setText("735");
    ok = dialog.grab().save(folder + "/password" + suffix + ".png") && ok;
    ok = AllNamed(dialog, "password") && ok;
    values.PasswordOk = true;
  }
  {
    // The wrong-password box as the wrapper builds it.
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(kv::LoadText(7102)),
                    QString::fromStdString(kv::LoadText(7101)), QMessageBox::Ok);
    box.show();
    ok = box.grab().save(folder + "/wrong_password" + suffix + ".png") && ok;
  }
  {
    kv::frmOpen splash(60000);
    splash.show();
    ok = splash.grab().save(folder + "/splash" + suffix + ".png") && ok;
    ok = AllNamed(splash, "splash") && ok;
  }
  ok = RenderCalibration(folder, suffix) && ok;
  ok = RenderFleet(folder, suffix) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(KV_SOURCE_DIR "/docs/images");
  QDir().mkpath(folder);
  kv::MessageBox::setTestMode(true);
  kv::SetLanguage(kv::Language::English);
  bool ok = Render(folder, "");
  kv::SetLanguage(kv::Language::Japanese);
  ok = Render(folder, "_ja") && ok;
  std::printf("%s\n", ok ? qPrintable(folder) : "failed");
  return ok ? 0 : 1;
}
