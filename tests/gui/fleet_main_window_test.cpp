// The main window and the fleet register: the due date beside the identity
// after a read, and the fleet window opened from the main window showing the
// monitors read on its port. A real SQLite register in the rig's folder.
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "app/fleet_table.h"
#include "base/texts.h"
#include "main_window_rig.h"
#include "windows/frm_fleet.h"
#include "windows/status_panel.h"

namespace {

QString T(int id, const std::vector<std::string>& args = {}) { return QString::fromStdString(kv::LoadText(id, args)); }

// 09:00 local time `days` ago, as the monitor's clock counts.
int64_t DeviceDaysAgo(int days) {
  const QDate date = QDate::currentDate().addDays(-days);
  return QDateTime(date, QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
}

QString DayText(int daysFromToday) {
  return QDate::currentDate().addDays(daysFromToday).toString("yyyy/MM/dd");
}

// Another monitor on the port: its own serial number, calibration and interval.
void MakeMonitor(kvtest::MainWindowRig& rig, const std::string& serial, int calibratedDaysAgo, int calLimit) {
  kv::sim::DeviceModel& model = rig.monitor().model();
  for (kv::sim::DeviceSettings* s : {&model.stored, &model.working}) {
    s->SerialNo = serial;
    s->CalLimit = calLimit;
  }
  model.history.dateMs = DeviceDaysAgo(calibratedDaysAgo);
}

QColor Colour(kv::app::DueState state) {
  const kv::app::Rgb c = kv::app::DueColour(state);
  return {c.r, c.g, c.b};
}

struct Monitor {
  const char* serial;
  int calibratedDaysAgo;
  int calLimit;
  kv::app::DueState state;
  int daysLeft;
};

const Monitor kMonitors[] = {
    {"KV7300-LATE", 100, 90, kv::app::DueState::Overdue, -10},
    {"KV7300-SOON", 25, 30, kv::app::DueState::DueSoon, 5},
    {"KV7300-FINE", 3, 180, kv::app::DueState::Fine, 177},
};

}  // namespace

class FleetMainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    kvtest::ResetBoxes();
    kv::SetLanguage(kv::Language::English);
  }

  // Three monitors plugged in one after another on the same port, each read
  // with F5: the due date beside the serial number in its colour, and three
  // rows with the right due states in the fleet window opened by its key.
  void threeMonitorsReadOnOnePortShowTheirDueDatesAndThreeRows() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.window->fleetRegister());
    auto* due = rig.find<QLabel>("lblDue");
    QCOMPARE(due->text(), QString());  // sample values: nothing read

    for (const Monitor& m : kMonitors) {
      rig.window->selectPort({kv::app::PortRequest::Kind::Simulated, {}});  // unplugged, the next plugged in
      QVERIFY(rig.connected());
      MakeMonitor(rig, m.serial, m.calibratedDaysAgo, m.calLimit);
      QVERIFY(rig.activate());
      QTest::keyClick(rig.window.get(), Qt::Key_F5);
      QTRY_VERIFY(rig.session.Record().CommFlags());
      QCOMPARE(QString::fromStdString(rig.session.Record().SerialNo()).trimmed(), QString(m.serial));
      const std::string date = DayText(m.daysLeft).toStdString();
      const QString expected = m.daysLeft < 0 ? T(5831, {date, std::to_string(-m.daysLeft)})
                                              : T(5830, {date, std::to_string(m.daysLeft)});
      QCOMPARE(due->text(), expected);
      QCOMPARE(due->palette().color(QPalette::WindowText), Colour(m.state));
    }

    QStringList serials;
    QList<QColor> colours;
    QStringList days;
    // The button's key presses it as a click would (Qt animates the click).
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* window = qobject_cast<kv::frmFleet*>(QApplication::activeModalWidget());
      if (!window || shown) return;
      shown = true;
      auto* table = window->findChild<QTableView*>("tblMonitors");
      for (int r = 0; r < table->model()->rowCount(); ++r) {
        serials << table->model()->index(r, 0).data().toString();
        days << table->model()->index(r, static_cast<int>(kv::app::FleetColumn::DaysLeft)).data().toString();
        colours << table->model()->index(r, static_cast<int>(kv::app::FleetColumn::Due)).data(Qt::ForegroundRole).value<QColor>();
      }
      QTest::keyClick(window, Qt::Key_Escape);
    });
    poll.start(20);
    QVERIFY(rig.activate());
    QTest::keyClick(rig.window.get(), Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(shown);
    QCOMPARE(serials, (QStringList{"KV7300-FINE", "KV7300-LATE", "KV7300-SOON"}));
    QCOMPARE(days, (QStringList{"177", "-10", "5"}));
    QCOMPARE(colours, (QList<QColor>{Colour(kv::app::DueState::Fine), Colour(kv::app::DueState::Overdue),
                                     Colour(kv::app::DueState::DueSoon)}));
  }

  // Without the monitor's row in the register (the session records nothing
  // here) the record's own calibration date and interval tell.
  void withoutARegisterRowTheDueDateComesFromTheRecord() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.session.SetRegister(nullptr);
    MakeMonitor(rig, "KV7300-NOREG", 100, 90);
    rig.window->readMonitor();
    QCOMPARE(rig.find<QLabel>("lblDue")->text(), T(5831, {DayText(-10).toStdString(), "10"}));
    QVERIFY(!rig.window->fleetRegister()->Monitor("KV7300-NOREG", kv::KvDate::now()));
  }

  // A zero the register knows of, newer than the monitor's own date, moves
  // the due date the window shows.
  void theRegistersNewerCalibrationWinsOverTheMonitorsDate() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    MakeMonitor(rig, "KV7300-ZEROED", 100, 90);
    rig.window->readMonitor();
    QCOMPARE(rig.find<QLabel>("lblDue")->text(), T(5831, {DayText(-10).toStdString(), "10"}));
    kv::app::FleetEvent zero;
    zero.id = "zero-on-another-pc";
    zero.serial = "KV7300-ZEROED";
    zero.kind = kv::app::EventKind::Zero;
    zero.pcTime = kv::KvDate::now();
    zero.calLimit = 90;
    QVERIFY(rig.window->fleetRegister()->Record(zero).empty());
    rig.window->readMonitor();
    QCOMPARE(rig.find<QLabel>("lblDue")->text(), T(5830, {DayText(90).toStdString(), "90"}));
    QCOMPARE(rig.find<QLabel>("lblDue")->palette().color(QPalette::WindowText), Colour(kv::app::DueState::Fine));
  }

  void theFleetButtonAndMenuEntryHaveNamesInBothLanguages() {
    for (const auto language : {kv::Language::English, kv::Language::Japanese}) {
      kv::SetLanguage(language);
      kvtest::MainWindowRig rig;
      QVERIFY(rig.start());
      auto* button = rig.find<QPushButton>("cmdFleet");
      QCOMPARE(button->accessibleName(), T(5820));
      QVERIFY(button->text().contains("&"));
      QVERIFY(button->isEnabled());
    }
    kv::SetLanguage(kv::Language::English);
  }
};

QTEST_MAIN(FleetMainWindowTest)
#include "fleet_main_window_test.moc"
