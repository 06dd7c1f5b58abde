// Renders the main window with edits not written, Update's preview and the
// question before edits are dropped, the progress window in the middle of a demo read, the password
// dialog, its wrong-password box and the start-up picture to PNG files, in
// English and Japanese: kv-gui-screenshots [folder] (default docs/images).
// It also lists every control a keyboard can reach that has no accessible
// name, and fails when there is one.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <cstdio>

#include "base/texts.h"
#include "gui_rig.h"
#include "main_window_rig.h"
#include "support/sample_record.h"
#include "windows/busy_scope.h"
#include "windows/desktop_extras.h"
#include "fleet_register_rig.h"
#include "fleet_run_rig.h"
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
#include "windows/report_windows.h"
#include "windows/settings_grid.h"
#include "windows/status_panel.h"

namespace {

// Controls a keyboard reaches must have a name assistive tools can read.
bool AllNamed(QWidget& window, const char* what) {
  // Starts true and is only cleared, never reset, so one unnamed control fails the whole window;
  // the loop runs to the end so every unnamed control is printed in one pass.
  bool ok = true;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    // Widgets with Qt::NoFocus are skipped: only controls that can take keyboard focus are
    // checked.
    if (w->focusPolicy() == Qt::NoFocus) continue;
    // A null interface falls through to the report below, the same as a name that is empty or only
    // spaces after trimming.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (a && !a->text(QAccessible::Name).trimmed().isEmpty()) continue;
    // Each line carries the caller's label, the object name and the class, e.g. "fleet: tblEvents
    // (QTableView) has no accessible name"; an unset object name prints as an empty field.
    std::fprintf(stderr, "%s: %s (%s) has no accessible name\n", what, qPrintable(w->objectName()),
                 w->metaObject()->className());
    ok = false;
  }
  return ok;
}

// The guided calibration on the demo's sensor: a zero in clean air, the span
// gas settling, then stable, and the span's result; then in the middle of a
// zero run with its progress window.
bool RenderCalibration(const QString& folder, const QString& suffix) {
  // A failed connect or first read ends the function before any window exists, so no picture of
  // this group is written.
  kvtest::SessionRig rig;
  if (!rig.connect() || !rig.session.Read().ok()) {
    std::fprintf(stderr, "the virtual monitor did not answer\n");
    return false;
  }
  // The model is tuned after the read and before the window loads: the demo sensor, a sensorTauMs
  // of 3000, reading noise, and two busy polls for a zero.
  kv::sim::DeviceModel& model = rig.ports.monitor().model();
  kv::sim::UseDemoSensor(model);
  model.sensorTauMs = 3000;
  model.readingNoise = 0.15;
  model.zeroBusyPolls = 2;
  QWidget owner;
  kv::BusyScope scope(rig.adapter, owner, {});
  kv::frmCalibration window(rig.adapter, scope, &owner);
  window.show();
  // A window that never loads within 30 s returns false with nothing saved and no message.
  if (!QTest::qWaitFor([&] { return window.loaded(); }, 30000)) return false;
  // Readings run in clean air before cmdCal0 is clicked, so the zero has readings to work from.
  QTest::qWait(3000);
  window.findChild<QPushButton*>("cmdCal0")->click();  // zero in clean air
  QTest::qWait(2000);
  model.appliedGas = 25.0;  // the span gas reaches the sensor
  // Nine seconds is three times the sensorTauMs set above, so the reading is still rising toward
  // 25.0 when the settling picture is taken.
  QTest::qWait(9000);
  // Later saves are written as "save && ok" so each save runs first even after an earlier one
  // failed; ok only collects the results.
  bool ok = window.grab().save(folder + "/calibration_settling" + suffix + ".png");
  // cmdCal1 becoming enabled is what the code takes as the span reading stable; after 60 s without
  // it the function returns false, and the settling picture saved above stays on disk.
  if (!QTest::qWaitFor([&] { return window.findChild<QPushButton*>("cmdCal1")->isEnabled(); }, 60000)) {
    std::fprintf(stderr, "calibration: the span gas never read stable\n");
    return false;
  }
  QTest::qWait(1500);
  ok = window.grab().save(folder + "/calibration_stable" + suffix + ".png") && ok;
  // The same stable view is saved a second time under the plain calibration name.
  ok = window.grab().save(folder + "/calibration" + suffix + ".png") && ok;
  // The name check runs here, while both calibration buttons are in their enabled state.
  ok = AllNamed(window, "calibration") && ok;
  window.findChild<QPushButton*>("cmdCal1")->click();
  QTest::qWait(3000);
  ok = window.grab().save(folder + "/calibration_result" + suffix + ".png") && ok;

  // The gas goes back to zero and the zero is made to answer busy for 60 polls, so the second zero
  // lasts long enough for the timed picture.
  model.appliedGas = 0.0;
  model.zeroBusyPolls = 60;  // answered busy for a few seconds
  // The timer uses the window as its context, so it only fires while the event loop spins during
  // the click below and is dropped once the window is gone; with no frmUploadCalib child at that
  // moment only the zero picture is taken.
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

// The chooser of calibration certificates after a zero and a span, with an
// older run of the record below, and the report settings.
bool RenderReports(const QString& folder, const QString& suffix) {
  kvtest::SessionRig rig;
  // The three calls run in order and stop at the first one that fails, which gives the one message
  // below.
  if (!rig.connect() || !rig.session.Read().ok() || !rig.session.ReadGas().ok() ||
      !rig.session.StartReadings().ok()) {
    std::fprintf(stderr, "reports: the virtual monitor did not answer\n");
    return false;
  }
  // Three readings are waited for before the readings stop, so the zero and span below have
  // readings in the run.
  for (int i = 0; i < 3; ++i) rig.session.WaitForReading();
  rig.session.StopReadings();
  // A failed zero or span returns false without printing anything.
  if (!rig.session.Zero().ok() || !rig.session.Span(25.0f).ok()) return false;
  // An empty suffix is the English pass; any other suffix gets the second name, so the technician
  // shown matches the language.
  rig.session.Values().Technician = suffix.isEmpty() ? "Hanako Sato" : "佐藤 花子";
  // The run just made is passed as the chosen one, as the calibration window's Certificate...
  // does.
  kv::frmCertificates chooser(rig.session, &rig.session.CurrentRun());
  chooser.show();
  // The short waits let the window lay itself out before it is grabbed.
  QTest::qWait(200);
  bool ok = chooser.grab().save(folder + "/certificate_chooser" + suffix + ".png");
  ok = AllNamed(chooser, "certificates") && ok;
  kv::frmReportSettings settings(rig.session.Values());
  settings.show();
  QTest::qWait(100);
  ok = settings.grab().save(folder + "/report_settings" + suffix + ".png") && ok;
  ok = AllNamed(settings, "report settings") && ok;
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
  // AllNamed is called before ok is read, so the check runs even when the save failed.
  return AllNamed(*rig.window, "main window") && ok;
}

// The fleet window over a register of a site's monitors: some overdue, some
// due soon, one whose last write failed; the selected monitor's write shows
// what it changed.
bool RenderFleet(const QString& folder, const QString& suffix) {
  kvtest::FleetRegisterRig rig;
  // The arrays are cycled by i modulo their length: stations by 6, users by 3, and gases, scales
  // and units all by 4, so each gas keeps its own full scale and unit, e.g. i = 5 gives CO, 500,
  // ppm.
  const char* stations[] = {"NORTH GATE", "TANK FARM", "PUMP HOUSE", "LAB 2", "WORKSHOP", "DOCK 1"};
  const char* users[] = {"ACME GAS WORKS", "ACME MAINTENANCE", "ACME SAFETY"};
  const char* gases[] = {"H2S", "CO", "O2", "CH4"};
  const float scales[] = {100, 500, 25, 100};
  const char* units[] = {"ppm", "ppm", "vol%", "%LEL"};
  // One value per monitor, 18 in all, matching the loop bound below.
  const int calibrated[] = {12, 95, 86, 30, 140, 60, 84, 5, 45, 91, 20, 70, 88, 33, 120, 2, 64, 79};
  bool ok = true;
  for (int i = 0; i < 18; ++i) {
    // Serials step by 17: i = 0 gives KV7300-10231 and i = 17 gives KV7300-10520.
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
    // Monitors 0, 4, 8, 12 and 16 get a second event, a write copied from their read.
    if (i % 4 == 0) {
      kv::app::FleetEvent w = e;
      // The suffix keeps the write's id apart from the id of the read it was copied from.
      w.id += "-w";
      // Only i = 8 records an identity write; the other four are plain writes.
      w.kind = i == 8 ? kv::app::EventKind::IdentityWrite : kv::app::EventKind::Write;
      // The write is dated 0.01 later on the KvDate serial scale than the read it copies.
      w.pcTime = kv::KvDate(e.pcTime.serial() + 0.01);
      // Only i = 4 is a failed write, and only it carries a result text.
      w.ok = i != 4;
      if (!w.ok) w.result = "No answer from the monitor.";
      // Each write lists the same three changes as field, name, old value and new value, and its
      // settings are emptied.
      w.changes = {{"A1", "Warning", "5.0", "4.0"}, {"A2", "Alarm", "10.0", "8.0"}, {"SS", "STEL", "15.0", "12.0"}};
      w.settings.clear();
      ok = rig.record(w) && ok;
    }
  }
  kv::frmFleet window(&rig.fleet(), {}, rig.folder.path().toStdString());
  // A fixed size keeps the picture the same from run to run.
  window.resize(1240, 640);
  window.show();
  auto* events = window.findChild<QTableView*>("tblEvents");
  // Row 0 is selected before the grab so the picture shows a selected event; the 200 ms wait lets
  // the window draw it.
  events->selectRow(0);
  QTest::qWait(200);
  ok = window.grab().save(folder + "/fleet" + suffix + ".png") && ok;
  return AllNamed(window, "fleet") && ok;
}

// The detailed settings dialog on a demo record: each tab, with a red
// station name and a red coefficient range to show the marks.
bool RenderFsDialog(const QString& folder, const QString& suffix) {
  // A record built in memory: the detailed settings dialog here needs no monitor.
  kv::clsInstrument record;
  // Station slots are 0-based while their names count from 1; entries 1 and 2 are then replaced
  // with a name that has leading spaces and one with an asterisk.
  for (int i = 0; i < kv::clsInstrument::kStations; ++i) record.setStationList(i, "STATION " + std::to_string(i + 1));
  record.setStationList(1, "   NORTH GATE");
  record.setStationList(2, "TANK*7");
  // The LI gas rows are addressed 1 to 30 here, while the LS rows below use 0 and 1.
  for (int i = 1; i <= 30; ++i) {
    record.setLI_Name(i, "GAS" + std::to_string(i));
    record.setLI_FullScale(i, 100.0f);
    record.setLI_Digit(i, 1.0f);
    record.setLI_Unit(i, "%LEL");
    // Element volumes 1201 to 1230 give each row its own value.
    record.setLI_elem_vol(i, 1200 + i);
    record.setLI_Ratio(i, 1.0f);
    record.setLI_Linear1_c(i, 1.0);
    record.setLI_Linear2_c(i, 1.0);
  }
  // Rows 1 and 2 are renamed after the loop, which would otherwise overwrite them.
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
  // The current cell is set to row 1, column 1 of the station table before the first grab.
  station->setCurrentIndex(station->model()->index(1, 1));
  bool ok = dialog.grab().save(folder + "/fs_station" + suffix + ".png");
  auto* gas = dialog.findChild<QTableView*>("vfgGasTbl");
  // "0" is written into columns 7, 8 and 9 of row 15 through the model with EditRole, the path an
  // edit in the table takes.
  for (int c : {7, 8, 9}) gas->model()->setData(gas->model()->index(15, c), "0", Qt::EditRole);
  // The second grab is taken on tab index 1.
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
  // The flags and identity fields are filled so the panel draws as over settings already loaded.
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
  // Row 0 of ChgGasTable gets three entries: the built-in H2S, then CO and O2 given field by
  // field.
  rig.session.Values().ChgGasTable[0][0] = kv::BuiltInH2S();
  rig.session.Values().ChgGasTable[0][1] = {true, "CO", false, "ppm", 500.0f, 1.0f, 0, 25.0f, 50.0f, 100.0f, 25.0f, 1.0f, 100.0f};
  rig.session.Values().ChgGasTable[0][2] = {true, "O2", false, "%vol", 25.0f, 0.1f, 1, 19.5f, 18.0f, -101.0f, -101.0f, 1.0f, 20.9f};

  QWidget window;
  // The panel is a child of window and goes with it when window leaves scope.
  auto* panel = new kv::StatusPanel(rig.adapter, &window);
  // Width is fixed at 720 and height comes from the panel's size hint; the window takes the
  // panel's size.
  panel->setGeometry(0, 0, 720, panel->sizeHint().height());
  window.resize(panel->size());
  window.show();
  // One tick fills the panel before it is drawn.
  panel->tick();
  auto* grid = panel->findChild<kv::StatusGridView*>("vfgOption");
  // The current cell goes to the STEL column of row 2 and the selection is cleared, so the warning
  // cell of that row is drawn without a selection over it.
  const QModelIndex red = panel->gridModel().index(2, kv::kColWarning);
  grid->setCurrentIndex(panel->gridModel().index(2, kv::kColStel));
  grid->selectionModel()->clearSelection();
  QApplication::processEvents();
  ok = panel->grab().save(folder + "/status_panel" + suffix + ".png") && ok;
  ok = AllNamed(*panel, "status panel") && ok;

  const QRect cellRect = grid->visualRect(red);
  // The tooltip is placed at the centre of the warning cell, mapped to screen coordinates, with
  // the text the model gives for ToolTipRole.
  QToolTip::showText(grid->viewport()->mapToGlobal(cellRect.center()), red.data(Qt::ToolTipRole).toString(), grid);
  QApplication::processEvents();
  // A tooltip is its own top-level window, not a child of the panel, so it is found among the
  // top-level widgets; each visible one is saved under the same file name.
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

// The fleet run window waiting for the next monitor after two, asking about
// the third, and its summary after one pulled out mid-write and Stop.
bool RenderFleetRun(const QString& folder, const QString& suffix) {
  kvtest::FleetRig rig(QStringLiteral(KV_BINARY_DIR));
  if (!rig.start({"--serial", "KV7300-00012345"})) {
    std::fprintf(stderr, "fleet run: the virtual monitor did not answer\n");
    return false;
  }
  using State = kv::frmFleetRun::State;
  // until polls every 20 ms for up to 30 s and calls done() once more at the end, so a condition
  // met at the last moment still counts.
  auto until = [&](auto done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000) QTest::qWait(20);
    return done();
  };
  auto* window = rig.window.get();
  window->findChild<QLineEdit*>("txtFile")->setText(rig.templatePath());
  // The name check runs on the idle window before start; a failure also stops the loop below, as
  // its condition reads ok.
  bool ok = AllNamed(*window, "fleet run");
  window->start();
  const char* serials[] = {"KV7300-00012345", "KV7300-00012346"};
  // Each of the two monitors goes Asking, Write, WaitingForUnplug, unplugged, WaitingForMonitor;
  // the first is the one start plugged, the second is plugged when i is 1.
  for (int i = 0; i < 2 && ok; ++i) {
    if (i > 0) ok = rig.sim.Plug({"--serial", serials[i]});
    ok = ok && until([&] { return window->state() == State::Asking; });
    window->findChild<QPushButton*>("cmdWrite")->click();
    ok = ok && until([&] { return window->state() == State::WaitingForUnplug; });
    rig.sim.Unplug();
    ok = ok && until([&] { return window->state() == State::WaitingForMonitor; });
  }
  // Unlike the other renderers, each step here is skipped once ok is false, so a failure leaves
  // the later pictures unsaved.
  ok = ok && window->grab().save(folder + "/fleet_run_waiting" + suffix + ".png");
  ok = ok && rig.sim.Plug({"--serial", "KV7300-00012347"});
  ok = ok && until([&] { return window->state() == State::Asking; });
  ok = ok && window->grab().save(folder + "/fleet_run_running" + suffix + ".png");
  window->findChild<QPushButton*>("cmdWrite")->click();
  ok = ok && until([&] { return window->state() == State::WaitingForUnplug; });
  // The fourth monitor is plugged while the window still waits for the third to be unplugged, with
  // an --unplug-at option for its write.
  ok = ok && rig.sim.Plug({"--serial", "KV7300-00012348", "--unplug-at", "A2,W"});
  ok = ok && until([&] { return window->state() == State::Asking; });
  window->findChild<QPushButton*>("cmdWrite")->click();
  ok = ok && until([&] { return window->state() == State::WaitingForMonitor; });
  // stop comes after the window is back to WaitingForMonitor; the summary is grabbed after it.
  window->stop();
  ok = ok && window->grab().save(folder + "/fleet_run_summary" + suffix + ".png");
  if (!ok) std::fprintf(stderr, "fleet run: the run did not go as planned\n");
  return ok;
}

// A question box as the wrapper builds it.
bool SaveQuestion(const kv::MessageBox::Shown& shown, const QString& path) {
  // Only the recorded title, text and which button is the default are carried over into a Yes/No
  // question box.
  QMessageBox box(QMessageBox::Question, shown.title, shown.text, QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(shown.defaultNo ? QMessageBox::No : QMessageBox::Yes);
  box.show();
  return box.grab().save(path);
}

// Edits not written: marked in the main window and counted in its status
// bar, Update's preview in plain words naming the edit only Update ID
// writes, and the question a read asks before it drops the edits.
bool RenderEdits(const QString& folder, const QString& suffix) {
  kvtest::MainWindowRig rig;
  if (!rig.start()) {
    std::fprintf(stderr, "edits: the virtual monitor did not answer\n");
    return false;
  }
  rig.window->readMonitor();
  // The result of activate is not checked here.
  rig.activate();
  kv::clsInstrument& record = rig.session.Record();
  record.setBumpTime(3);  // as the detailed settings dialog sets them
  // The alarm mode is flipped between 0 and 1, so it differs from the value read whatever that
  // was.
  record.setAlarmMode(record.AlarmMode() == 0 ? 1 : 0);
  auto* box = rig.find<QLineEdit>("txtOption2");
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, "NEW OWNER");
  // Tab leaves the line edit after the typed text.
  QTest::keyClick(box, Qt::Key_Tab);
  auto* grid = rig.find<kv::StatusGridView>("vfgOption");
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(kv::StatusGridModel::kChannelRow, kv::kColAlarm));
  // The first digit is typed on the grid; only if an editor named vfgOptionEditor then exists does
  // the second digit go into it with Return, giving 12.
  QTest::keyClick(grid, '1');
  if (auto* editor = grid->findChild<QLineEdit*>("vfgOptionEditor")) {
    QTest::keyClicks(editor, "2");
    QTest::keyClick(editor, Qt::Key_Return);
  }
  QTest::qWait(1200);
  // The current cell is moved to the STEL column of the same row before the grab.
  grid->setCurrentIndex(grid->model()->index(kv::StatusGridModel::kChannelRow, kv::kColStel));
  bool ok = rig.window->grab().save(folder + "/edits_marked" + suffix + ".png");

  std::vector<kv::MessageBox::Shown> questions;
  // Every box raised while the handler is set is recorded and answered No.
  kv::MessageBox::setHandler([&](const kv::MessageBox::Shown& shown) {
    questions.push_back(shown);
    return kv::MessageBox::Answer::No;
  });
  rig.window->update();
  rig.window->readMonitor();
  // An empty handler is set once both calls have returned.
  kv::MessageBox::setHandler({});
  // Any count but two, the preview from update and the question from readMonitor, returns false
  // before either question is saved.
  if (questions.size() != 2) {
    std::fprintf(stderr, "edits: %zu questions, not the preview and the discard question\n", questions.size());
    return false;
  }
  ok = SaveQuestion(questions[0], folder + "/preview_plain" + suffix + ".png") && ok;
  ok = SaveQuestion(questions[1], folder + "/discard_question" + suffix + ".png") && ok;
  return AllNamed(*rig.window, "main window with edits") && ok;
}

bool Render(const QString& folder, const QString& suffix) {
  // The renderers run one after another; each result is and-ed after the call, so a failing
  // renderer never stops the later ones.
  bool ok = RenderMainWindow(folder, suffix);
  ok = RenderEdits(folder, suffix) && ok;
  ok = RenderFsDialog(folder, suffix) && ok;
  ok = RenderStatusPanel(folder, suffix) && ok;

  {
    // lateMs of 4 slows the monitor's answers so the read lasts long enough to catch the progress
    // window mid-way.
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
      // The picture is taken only when a busy signal reports exactly 143 done; a read that never
      // reports that count leaves no progress picture and does not fail.
      if (busy && done == 143) {
        ok = progress.grab().save(folder + "/progress" + suffix + ".png") && ok;
        ok = AllNamed(progress, "progress") && ok;
      }
    });
    ok = rig.session.Read().ok() && ok;

    // A write that has begun: Cancel waits for the store.
    bool shot = false;
    // This second handler joins the first on the same signal; both stay connected for the write.
    QObject::connect(&rig.adapter, &kv::SessionAdapter::busyChanged, [&](bool busy, const QString&, int done, int) {
      // shot keeps it to one picture: the first busy signal with 3 done while the session reports
      // no cancel.
      if (busy && done == 3 && !rig.session.Busy().cancellable && !shot) {
        shot = true;
        ok = progress.grab().save(folder + "/progress_write" + suffix + ".png") && ok;
      }
    });
    rig.session.Record().setAlarm(0, 12.0f);
    // The write must succeed and must have produced the picture.
    ok = rig.session.Update().ok() && shot && ok;
  }
  {
    kv::ProgramValues values;
    kv::frmPassword dialog(values);
    dialog.show();
    // The text is set directly on the field before the grab.
    dialog.findChild<QLineEdit*>("txtPass")->setText("735");
    ok = dialog.grab().save(folder + "/password" + suffix + ".png") && ok;
    ok = AllNamed(dialog, "password") && ok;
    values.PasswordOk = true;
  }
  {
    // The wrong-password box as the wrapper builds it.
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(kv::LoadText(7102)),
                    QString::fromStdString(kv::LoadText(7101)), QMessageBox::Ok);
    // Built from texts 7102 as the title and 7101 as the text, with one OK button.
    box.show();
    ok = box.grab().save(folder + "/wrong_password" + suffix + ".png") && ok;
  }
  {
    kv::frmOpen splash(60000);
    splash.show();
    ok = splash.grab().save(folder + "/splash" + suffix + ".png") && ok;
    ok = AllNamed(splash, "splash") && ok;
  }
  // The reports, the calibration and the fleet window come last in this pass.
  ok = RenderReports(folder, suffix) && ok;
  ok = RenderCalibration(folder, suffix) && ok;
  ok = RenderFleet(folder, suffix) && ok;
  return ok;
}

// About, Preferences, the user guide, a station import, and the File menu
// with its recent files open over the main window.
bool RenderDesktop(const QString& folder, const QString& suffix) {
  bool ok = true;
  kv::ProgramValues values;
  {
    kv::frmAbout about(values);
    about.show();
    QTest::qWait(50);
    ok = about.grab().save(folder + "/about" + suffix + ".png") && ok;
    ok = AllNamed(about, "about") && ok;
  }
  {
    // Both values are set before the dialog is built so it opens with them filled.
    values.FactoryRecordSuffix = "_SITE-A";
    values.SerialLogEnabled = true;
    kv::frmPreferences preferences(values);
    preferences.show();
    QTest::qWait(50);
    ok = preferences.grab().save(folder + "/preferences" + suffix + ".png") && ok;
    ok = AllNamed(preferences, "preferences") && ok;
  }
  // Only the pass with an empty suffix, the English one, renders the guide.
  if (suffix.isEmpty()) {
    // The guide is written in English only.
    kv::frmGuide guide(values);
    guide.resize(760, 560);
    guide.show();
    QTest::qWait(50);
    // guide.loaded() comes first: a guide that did not load is neither saved nor passed.
    ok = guide.loaded() && guide.grab().save(folder + "/user_guide.png") && ok;
    ok = AllNamed(guide, "user guide") && ok;
  }
  {
    // A station file with a header, out of order, a quoted name and one the
    // monitor does not take: the note says what came in, the red row why.
    kv::clsInstrument record;
    for (int i = 0; i < kv::clsInstrument::kStations; ++i) record.setStationList(i, "STATION " + std::to_string(i + 1));
    QTemporaryDir scratch;
    QFile csv(scratch.filePath("Stations.csv"));
    csv.open(QIODevice::WriteOnly);
    // The rows come in the order 3, 1, 2, 4 after a header line, with one name in quotes.
    csv.write("No,Name\r\n3,\"NORTH GATE\"\r\n1,MAIN ENTRANCE\r\n2,TANK#7 (OLD)\r\n4,DOCK 4\r\n");
    csv.close();
    // AppFolder points at the scratch folder for the import and is emptied again before the folder
    // is removed with scratch.
    values.AppFolder = scratch.path().toStdString();
    kv::frmFsDialog dialog(record, values);
    dialog.resize(760, 420);
    dialog.show();
    // The next file dialog answers with the CSV, so the import button reads it without a dialog on
    // screen.
    kv::FileDialog::setNextFileName(csv.fileName());
    dialog.findChild<QPushButton*>("cmdStationImport")->click();
    QTest::qWait(50);
    auto* stations = dialog.findChild<QTableView*>("vfgStation");
    const QModelIndex red = stations->model()->index(1, 1);
    // The tooltip for row 1, column 1 is placed 60 px right and 4 px down from the cell's top-left
    // corner.
    QToolTip::showText(stations->viewport()->mapToGlobal(stations->visualRect(red).topLeft() + QPoint(60, 4)),
                       red.data(Qt::ToolTipRole).toString(), stations->viewport());
    QTest::qWait(100);
    // The tooltip window is not part of the dialog's grab, so it is painted onto the picture at
    // its offset from the dialog's global origin.
    QPixmap picture = dialog.grab();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->inherits("QTipLabel") || !top->isVisible()) continue;
      QPainter painter(&picture);
      painter.drawPixmap(top->pos() - dialog.mapToGlobal(QPoint(0, 0)), top->grab());
    }
    ok = picture.save(folder + "/station_import" + suffix + ".png") && ok;
    QToolTip::hideText();
    values.AppFolder.clear();
  }
  kvtest::MainWindowRig rig;
  if (!rig.start()) {
    std::fprintf(stderr, "file menu: the virtual monitor did not answer\n");
    return false;
  }
  rig.window->readMonitor();
  QDir(rig.folder.path()).mkdir("site A");
  // Three stores, one into a subfolder whose name has a space, give the recent-files menu entries
  // to show.
  for (const char* name : {"KV7300-00012345_20261201.seq", "KV7300-00012345_20261213.seq", "site A/spare.seq"}) {
    kv::FileDialog::setNextFileName(rig.folder.filePath(name));
    rig.window->storeLocalFile();
  }
  auto* file = rig.window->findChild<QMenu*>("mnuFile");
  auto* recent = rig.window->findChild<QMenu*>("mnuRecent");
  QMenuBar* bar = rig.window->menuBar();
  file->popup(bar->mapToGlobal(bar->actionGeometry(file->menuAction()).bottomLeft()));
  file->setActiveAction(recent->menuAction());
  emit recent->aboutToShow();
  // The recent menu opens beside its entry in the File menu, at the entry's top-right corner.
  recent->popup(file->mapToGlobal(file->actionGeometry(recent->menuAction()).topRight()));
  recent->setActiveAction(recent->actions().value(0));
  QTest::qWait(100);
  // The menus are windows of their own: painted over the main window where they are.
  const QPoint origin = rig.window->mapToGlobal(QPoint(0, 0));
  // The area starts as the window's rectangle and grows to take in each menu, which can reach past
  // the window's edges.
  QRect area(QPoint(0, 0), rig.window->size());
  for (QMenu* m : {file, recent}) area |= QRect(m->pos() - origin, m->size());
  QPixmap picture(area.size());
  picture.fill(Qt::white);
  QPainter painter(&picture);
  // Drawing at minus the area's top-left keeps every offset positive when a menu lies left of or
  // above the window.
  painter.drawPixmap(-area.topLeft(), rig.window->grab());
  for (QMenu* m : {file, recent}) painter.drawPixmap(m->pos() - origin - area.topLeft(), m->grab());
  painter.end();
  // The picture is cut to at most 760 by 420 from its top-left corner.
  ok = picture.copy(QRect(QPoint(0, 0), QSize(std::min(area.width(), 760), std::min(area.height(), 420))))
           .save(folder + "/file_menu_recent" + suffix + ".png") &&
       ok;
  recent->hide();
  file->hide();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The folder is the first argument or the source tree's docs/images, and is created if it is not
  // there.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(KV_SOURCE_DIR "/docs/images");
  QDir().mkpath(folder);
  kv::MessageBox::setTestMode(true);
  // "desktop" renders only About, Preferences and the File menu; "fleet" only the fleet run window.
  const bool desktopOnly = argc > 2 && QString(argv[2]) == "desktop";
  kv::SetLanguage(kv::Language::English);
  // "fleet" renders only the fleet run window.
  const bool fleetOnly = argc > 2 && QString::fromLocal8Bit(argv[2]) == "fleet";
  // fleetOnly renders only the fleet run; desktopOnly skips Render and the fleet run but still
  // runs RenderDesktop; with neither, all three run.
  const auto renderAll = [&](const QString& suffix) {
    if (fleetOnly) return RenderFleetRun(folder, suffix);
    bool done = desktopOnly || Render(folder, suffix);
    done = RenderDesktop(folder, suffix) && done;
    return (desktopOnly || RenderFleetRun(folder, suffix)) && done;
  };
  // The English pass writes names without a suffix; the Japanese pass then writes the same names
  // ending in _ja.
  bool ok = renderAll("");
  kv::SetLanguage(kv::Language::Japanese);
  ok = renderAll("_ja") && ok;
  // On success the folder is printed and the exit code is 0; otherwise "failed" and 1.
  std::printf("%s\n", ok ? qPrintable(folder) : "failed");
  return ok ? 0 : 1;
}
