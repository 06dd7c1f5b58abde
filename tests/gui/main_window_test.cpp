// The main window driven as a user would, on the virtual monitor in process.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <set>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/update_preview.h"
#include "base/texts.h"
#include "files/calibration_log.h"
#include "files/update_log.h"
#include "files/user_config.h"
#include "base/text_helpers.h"
#include "support/pg_server.h"
#include "support/test_files.h"
#include "main_window_rig.h"
#include "support/sample_record.h"
#include "window_system.h"
#include "windows/frm_upload.h"
#include "windows/busy_scope.h"
#include "windows/frm_calibration.h"
#include "windows/port_choice.h"
#include "windows/settings_grid.h"
#include "windows/status_lamp.h"

using kv::MessageBox;

namespace {

// Loads text by id in the language that init sets, so expectations follow the window's own texts.
QString T(int id) { return QString::fromStdString(kv::LoadText(id)); }

// True when any frame sent carries the ",W," marker that every write command in these tests uses,
// for example "A2,W,12.0".
bool AnyWrite(const std::vector<std::string>& asked) {
  return std::any_of(asked.begin(), asked.end(), [](const std::string& b) { return b.find(",W,") != std::string::npos; });
}

// A substring match over every frame, so "BP,W,1" also matches a longer frame that contains it.
bool Asked(const std::vector<std::string>& asked, const std::string& body) {
  return std::any_of(asked.begin(), asked.end(), [&](const std::string& b) { return b.find(body) != std::string::npos; });
}

// Stores the record through "Store local file" as `name` in the rig's folder;
// the path, and the file's bytes in `text`.
QString StoreAsUser(kvtest::MainWindowRig& rig, const QString& name, QByteArray& text) {
  const QString path = rig.folder.filePath(name);
  // In test mode the file dialog returns the name given here instead of asking.
  kv::FileDialog::setNextFileName(path);
  rig.window->storeLocalFile();
  QFile file(path);
  // An unreadable file gives empty bytes, which callers see as a failed store.
  text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  return path;
}

// Truncates the file and succeeds only if every byte was written. Empty bytes succeed whenever the
// open does.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    kvtest::ResetBoxes();
    kv::SetLanguage(kv::Language::English);
  }

  void startShowsTheSampleValuesAsImportedDataAndConnects() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    const kv::clsInstrument& record = rig.session.Record();
    QVERIFY(record.ImportFlag());
    QVERIFY(!record.CommFlags());
    QVERIFY(record.Change_Warn(0));       // every setting marked, as imported data
    QVERIFY(!record.Change_SerialNo());  // the identity not
    QVERIFY(rig.find<QLineEdit>("txtOption0")->isEnabled());  // editable offline
    // The bracketed P.No comes from the sample values the window starts on.
    QCOMPARE(rig.window->windowTitle(), T(5011) + " [P.No.05364]");
    QCOMPARE(rig.find<kv::StatusLamp>("shpStatus0")->state(), kv::StatusLamp::State::On);
    // QTRY because the second lamp may only come on after start has returned.
    QTRY_COMPARE(rig.find<kv::StatusLamp>("shpStatus1")->state(), kv::StatusLamp::State::On);
    QVERIFY(rig.find<QTextEdit>("rtbLog")->toPlainText().contains(T(5432)));
    QVERIFY(rig.window->linkStateText() == T(5567));
  }

  void theRunStartsItsOwnSerialLog() {
    kvtest::MainWindowRig rig;
    const auto folder = std::filesystem::path(rig.folder.path().toStdString());
    // A log left from an earlier run must not survive start.
    std::ofstream(folder / "SerialLog.log") << "the run before\n";
    QVERIFY(rig.start());
    std::ifstream in(folder / "SerialLog.log");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    QVERIFY(log.find("the run before") == std::string::npos);
    // Only the first 20 characters of the text are compared, so the value filled into it does not
    // matter.
    QVERIFY2(log.find(kv::LoadText(5541, {""}).substr(0, 20)) != std::string::npos, log.c_str());
  }

  // Read part-way, the configuration's "Serial Log File" switch is unknown:
  // neither its default (drop the last log) nor a rotation may act on it.
  void aConfigurationReadPartWayLeavesTheSerialLogsAlone() {
    kvtest::MainWindowRig rig;
    const auto folder = std::filesystem::path(rig.folder.path().toStdString());
    std::ofstream(folder / kv::kUserConfigFileName, std::ios::binary)
        << "Timeout\t7\r\nRetry\t3001\r\nSerial Log File\tON\r\n";
    std::ofstream(folder / "SerialLog.log") << "the run before\n";
    std::ofstream(folder / "SerialLog1.log") << "two runs before\n";
    QVERIFY(rig.start());
    QVERIFY2(MessageBox::shown().front().text.contains("line 2"), qPrintable(MessageBox::shown().front().text));
    auto read = [&folder](const char* name) {
      std::ifstream in(folder / name);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string log = read("SerialLog.log");
    // The old log stays at the front and this run's lines follow it. SerialLog1 is unchanged and
    // no SerialLog2 appears, so nothing rotated.
    QVERIFY2(log.starts_with("the run before\n"), log.c_str());
    QVERIFY2(log.find(kv::LoadText(5541, {""}).substr(0, 20)) != std::string::npos, log.c_str());  // this run follows
    QCOMPARE(read("SerialLog1.log"), std::string("two runs before\n"));
    QVERIFY(!std::filesystem::exists(folder / "SerialLog2.log"));
    QVERIFY(rig.find<QTextEdit>("rtbLog")->toPlainText().contains(T(5707)));
  }

  // The single map from (connected, has data) to the controls.
  void enablingFollowsConnectionAndData_data() {
    // Each row names, separated by spaces, the widgets that must be enabled and the widgets that
    // must be disabled.
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    QTest::newRow("neither") << false << false << "cmdFactorySetting cmdImportSetting cmdExportSetting"
                             << "txtOption0 txtSuffix cmdDown1 cmdDown4 cmdDown5 cmdOption0 cmdOption1 cmdOption2 cmdOption7";
    QTest::newRow("data only") << false << true << "txtOption0 cmdFactorySetting cmdImportSetting cmdExportSetting"
                               << "txtSuffix cmdDown1 cmdDown4 cmdDown5 cmdOption0 cmdOption1 cmdOption2 cmdOption7";
    QTest::newRow("connected only") << true << false
                                    << "txtSuffix cmdDown1 cmdDown4 cmdDown5 cmdOption1 cmdImportSetting"
                                    << "txtOption0 cmdOption0 cmdOption2 cmdOption7";
    QTest::newRow("both") << true << true
                          << "txtOption0 txtSuffix cmdDown1 cmdDown4 cmdDown5 cmdOption0 cmdOption1 cmdOption2 cmdOption7"
                          << "";
  }
  void enablingFollowsConnectionAndData() {
    QFETCH(bool, connected);
    QFETCH(bool, hasData);
    QFETCH(QString, on);
    QFETCH(QString, off);
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    // The offline rows make the next port open fail. Ok answers the failure's box, and the lamp
    // must show Error before the flags are set.
    if (!connected) {
      rig.ports.failNext = true;
      MessageBox::setNextAnswer(MessageBox::Answer::Ok);
      rig.window->selectPort({kv::app::PortRequest::Kind::Serial, "/dev/kv-none"});
      QCOMPARE(rig.find<kv::StatusLamp>("shpStatus0")->state(), kv::StatusLamp::State::Error);
    }
    // The flags are set directly, without a state change, so the window has not yet recomputed its
    // enabling.
    rig.session.Record().setImportFlag(hasData);
    rig.session.Record().setCommFlags(false);
    // Any state change runs the routine; a failed store is one that changes nothing else.
    kv::FileDialog::setNextFileName("");
    rig.window->storeLocalFile();
    rig.window->selectPort(rig.window->currentPort());  // reopen: runs the routine
    // Only the connected rows wait, at most 10 s, for the reopened link.
    if (connected) QVERIFY(rig.connected());
    for (const QString& name : on.split(' ', Qt::SkipEmptyParts))
      QVERIFY2(rig.find<QWidget>(name.toLatin1())->isEnabled(), qPrintable(name));
    for (const QString& name : off.split(' ', Qt::SkipEmptyParts))
      QVERIFY2(!rig.find<QWidget>(name.toLatin1())->isEnabled(), qPrintable(name));
  }

  void thePortIsTheOneConverterElseInfrared() {
    // Builds a port entry marked as a converter, located at /dev/ plus its name.
    auto converter = [](const char* name, int number) {
      kv::SerialPortEntry e;
      e.portName = name;
      e.systemLocation = QString("/dev/") + name;
      e.converter = true;
      e.commNumber = number;
      return e;
    };
    // With no converter, IrDA is chosen, with no several flag and comm number 0. One converter
    // gives Serial at its location with its own number. Two converters give IrDA again, with
    // several set.
    const kv::PortChoice none = kv::ChoosePort({});
    QCOMPARE(none.request.kind, kv::app::PortRequest::Kind::Irda);
    QVERIFY(!none.several);
    QCOMPARE(none.commNumber, 0);
    const kv::PortChoice one = kv::ChoosePort({converter("ttyUSB1", 1)});
    QCOMPARE(one.request.kind, kv::app::PortRequest::Kind::Serial);
    QCOMPARE(one.request.name, std::string("/dev/ttyUSB1"));
    QCOMPARE(one.commNumber, 1);
    const kv::PortChoice two = kv::ChoosePort({converter("ttyUSB0", 0), converter("ttyUSB1", 1)});
    QCOMPARE(two.request.kind, kv::app::PortRequest::Kind::Irda);
    QVERIFY(two.several);
  }

  void thePortMenuReopensTheLinkAndAFailedPortSaysWhy() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    QVERIFY(rig.window->lastRead());
    auto* menu = rig.find<QMenu>("mnuPort");
    // Emitting aboutToShow refreshes the checked item and the link-state text without opening the
    // menu.
    emit menu->aboutToShow();
    QVERIFY(menu->findChild<QAction*>("actDemo")->isChecked());
    QCOMPARE(menu->findChild<QAction*>("actLinkState")->text(), T(5567));

    // The factory fails the IrDA open; lastRequest shows the kind that was asked for.
    rig.ports.failNext = true;
    menu->findChild<QAction*>("actIrda")->trigger();
    QCOMPARE(rig.ports.lastRequest.kind, kv::app::PortRequest::Kind::Irda);
    // QTRY because the failure box can appear after trigger returns. Its text must carry the
    // factory's own error.
    QTRY_VERIFY(!MessageBox::shown().empty());
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Critical);
    QVERIFY2(MessageBox::shown().back().text.contains("no such port"), qPrintable(MessageBox::shown().back().text));
    QCOMPARE(rig.find<kv::StatusLamp>("shpStatus0")->state(), kv::StatusLamp::State::Error);
    QCOMPARE(rig.find<kv::StatusLamp>("shpStatus1")->state(), kv::StatusLamp::State::Off);
    QVERIFY(!rig.window->lastRead());  // nothing read counts for another link
    QVERIFY(!rig.find<QPushButton>("cmdDown1")->isEnabled());
    emit menu->aboutToShow();
    // After the failure the menu's link state shows a different text from the connected one.
    QCOMPARE(menu->findChild<QAction*>("actLinkState")->text(), T(5565));

    // Choosing Demo again opens a working port and restores the lamp and the read button.
    menu->findChild<QAction*>("actDemo")->trigger();
    QVERIFY(rig.connected());
    QTRY_COMPARE(rig.find<kv::StatusLamp>("shpStatus1")->state(), kv::StatusLamp::State::On);
    QVERIFY(rig.find<QPushButton>("cmdDown1")->isEnabled());
  }

  void f5ReadsTheMonitor() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    // F5 reads. Afterwards the record counts as read from the monitor, not imported, and carries
    // the device's serial.
    QTest::keyClick(rig.window.get(), Qt::Key_F5);
    const kv::clsInstrument& record = rig.session.Record();
    QVERIFY(record.CommFlags());
    QVERIFY(!record.ImportFlag());
    QCOMPARE(record.SerialNo(), rig.device().SerialNo);
    QVERIFY(rig.window->lastRead().has_value());
    // The panel shows what was read.
    QCOMPARE(rig.find<QLineEdit>("txtOption0")->text().trimmed(), QString::fromStdString(rig.device().SerialNo));
    QCOMPARE(rig.find<QLineEdit>("txtOption2")->text().trimmed(), QString::fromStdString(rig.device().UserID));
    QVERIFY(rig.find<QTextEdit>("rtbLog")->toPlainText().contains(T(5415).trimmed()));
  }

  // Answering No to the question sends no write and leaves the device at the 10.0 it was read
  // with.
  void updateAnsweredNoSendsNothing() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    rig.session.Record().setAlarm(0, 12.0f);
    rig.clearAsked();
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption0"), Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().front().kind, MessageBox::Kind::Question);
    QVERIFY(!AnyWrite(rig.asked()));
    QCOMPARE(rig.device().gas.Alarm, 10.0);
  }

  void updateWritesAChangedAlarmAndThePreviewListsIt() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    rig.session.Record().setAlarm(0, 12.0f);
    rig.clearAsked();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption0"), Qt::LeftButton);
    QVERIFY(!MessageBox::shown().empty());
    const QString question = MessageBox::shown().front().text;
    QVERIFY2(question.startsWith(T(5309)), qPrintable(question));
    // Alarm index 0 is listed as A2, "label: old -> new". Unchanged settings such as A1 get no
    // line of their own.
    QVERIFY2(question.contains("A2 " + T(5651) + ": 10.0 -> 12.0"), qPrintable(question));
    QVERIFY2(!question.contains("A1 "), qPrintable(question));  // unchanged values are only counted
    QCOMPARE(rig.device().gas.Alarm, 12.0);
    // The device now holds 12.0 and an A2 write went out. The last box is the completion text.
    QVERIFY(Asked(rig.asked(), "A2,W,"));
    QCOMPARE(MessageBox::shown().back().text, T(5311));
  }

  // The keys of the preview's lines are the commands the write sends.
  void theWriteSendsWhatThePreviewListed_data() {
    QTest::addColumn<bool>("identityOnly");
    QTest::newRow("update") << false;
    QTest::newRow("update ID") << true;
  }
  // The preview is built from the same record and the last read before sending. Its keys are the
  // first two characters of each listed setting.
  void theWriteSendsWhatThePreviewListed() {
    QFETCH(bool, identityOnly);
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    kv::clsInstrument& record = rig.session.Record();
    record.setAlarm(0, 12.0f);
    record.setUserID("NEW OWNER");
    record.setStationList(7, "EAST GATE");
    const auto preview = kv::app::PreviewUpdate(record, identityOnly, &*rig.window->lastRead());
    std::set<std::string> listed;
    for (const auto& line : preview.lines) listed.insert(line.setting.substr(0, 2));
    rig.clearAsked();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    identityOnly ? rig.window->updateID() : rig.window->update();
    std::set<std::string> sent;
    for (const std::string& frame : rig.asked()) {
      const auto at = frame.find(",W,");
      // The key is the two characters before ",W,", and the at >= 2 check keeps substr in range.
      // DW is left out because the preview does not list it, while other tests expect it at the
      // end of every write.
      if (at != std::string::npos && at >= 2 && frame.substr(at - 2, 2) != "DW") sent.insert(frame.substr(at - 2, 2));
    }
    QVERIFY(!sent.empty());
    QCOMPARE(sent, listed);
    // XZ is listed only by the identity update.
    QCOMPARE(listed.count("XZ"), std::size_t(identityOnly ? 1 : 0));
  }

  // On sample values there is no last read, and the question must say so with text 5474.
  void thePreviewSaysPlainlyWhenTheValuesWereNotRead() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.session.Record().setGasName(0, "H2S");
    rig.session.Record().setGasEnabled(0, true);
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    rig.window->update();
    QVERIFY(!MessageBox::shown().empty());
    QVERIFY(MessageBox::shown().front().text.contains(T(5474)));
  }

  // On the sample values: Enable ticked on a channel without a gas.
  void updateOfAnEnabledChannelWithoutAGasIsRefusedBeforeAnythingIsSent() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    kv::clsInstrument& record = rig.session.Record();
    QVERIFY(record.GasName(0).empty());
    QVERIFY(!record.GasEnabled(0));
    auto* grid = rig.find<kv::StatusGridView>("vfgOption");
    grid->setFocus();
    // Row 2 in the Enable column is channel 0's box, as the record check after Space shows. QTRY
    // because the edit reaches the record through the model.
    grid->setCurrentIndex(grid->model()->index(2, kv::kColEnable));
    QTest::keyClick(grid, Qt::Key_Space);
    QTRY_VERIFY(record.GasEnabled(0));
    const std::string specNo = rig.device().SpecNo;
    rig.clearAsked();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    // The check runs before the question, so a critical box with 5680 appears, nothing is written
    // and the device's Spec No stays.
    QTest::mouseClick(rig.find<QPushButton>("cmdOption0"), Qt::LeftButton);
    QVERIFY(!MessageBox::shown().empty());
    QCOMPARE(MessageBox::shown().front().kind, MessageBox::Kind::Critical);
    QCOMPARE(MessageBox::shown().front().text, T(5680));
    QVERIFY(!AnyWrite(rig.asked()));
    QCOMPARE(rig.device().SpecNo, specNo);
  }

  // Values not read from this monitor: No is the default, and a blank Spec No
  // does not blank the monitor's.
  void updateOfValuesNotReadKeepsTheMonitorsSpecNo() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    kv::clsInstrument& record = rig.session.Record();
    // SetH2SChannel gives channel 0 a gas, so the refusal above does not apply. Only the Spec No
    // is blank.
    kvtest::SetH2SChannel(record);
    record.setSpecNo("");
    const std::string specNo = rig.device().SpecNo;
    rig.clearAsked();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption0"), Qt::LeftButton);
    QVERIFY(!MessageBox::shown().empty());
    const MessageBox::Shown& question = MessageBox::shown().front();
    QCOMPARE(question.kind, MessageBox::Kind::Question);
    // For values not read from this monitor the question defaults to No and shows 5683.
    QVERIFY(question.defaultNo);
    QVERIFY2(question.text.contains(T(5683)), qPrintable(question.text));
    // The write ends with DW, yet no BS frame goes out, and the monitor's stored Spec No keeps its
    // value.
    QTRY_VERIFY(Asked(rig.asked(), "DW,W,"));
    QVERIFY(!Asked(rig.asked(), "BS,W,"));
    QCOMPARE(rig.monitor().model().stored.SpecNo, specNo);

    // Read from the monitor, Yes is the default again.
    rig.window->readMonitor();
    rig.session.Record().setAlarm(0, 12.0f);
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption0"), Qt::LeftButton);
    QVERIFY(!MessageBox::shown().empty());
    QVERIFY(!MessageBox::shown().front().defaultNo);
  }

  // Once the first write command is out, Cancel cannot leave the monitor
  // half-written: it turns to "finishing" and the write reaches its store.
  void cancelDuringTheWriteLetsItReachItsStore() {
    kvtest::MainWindowRig rig;
    // The monitor's lateMs fault is set to 3, so the write is still busy while the handler below
    // runs.
    rig.ports.faults.lateMs = 3;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    rig.session.Record().setAlarm(0, 12.0f);
    bool clicked = false;
    QString cancelText;
    bool cancelEnabled = true;
    QObject::connect(&rig.adapter, &kv::SessionAdapter::busyChanged, [&](bool busy, const QString&, int done, int) {
      // The handler acts only while busy and from step 2 on. It clicks once, then records the
      // button on every later step, so the checks see its state until the end.
      if (!busy || done < 2) return;
      auto* progress = rig.window->findChild<kv::frmUpload*>();
      auto* cancel = progress ? progress->findChild<QPushButton*>("cmdCancel") : nullptr;
      if (!cancel) return;
      if (!clicked) {
        clicked = true;
        QTest::mouseClick(cancel, Qt::LeftButton);  // disabled now: the click does nothing
        rig.session.Cancel();                       // as a close would
      }
      cancelText = cancel->text();
      cancelEnabled = cancel->isEnabled();
    });
    rig.clearAsked();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    rig.window->update();
    QVERIFY(clicked);
    // Through the rest of the write the button shows 5684 and stays disabled. The write still
    // sends DW, and the stored alarm becomes 12.0.
    QCOMPARE(cancelText, T(5684));
    QVERIFY(!cancelEnabled);
    QVERIFY(Asked(rig.asked(), "DW,W,"));
    QCOMPARE(rig.monitor().model().stored.gas.Alarm, 12.0);
  }

  void updateWithWarningAboveAlarmIsRefusedBeforeAnyQuestion() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    // Warning 40 above alarm 30 must give the critical 5361 with no question at all, and nothing
    // is written.
    rig.session.Record().setWarning(0, 40.0f);
    rig.session.Record().setAlarm(0, 30.0f);
    rig.clearAsked();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    rig.window->update();
    QCOMPARE(MessageBox::shown().front().kind, MessageBox::Kind::Critical);
    QCOMPARE(MessageBox::shown().front().text, T(5361));
    QVERIFY(std::none_of(MessageBox::shown().begin(), MessageBox::shown().end(),
                         [](const MessageBox::Shown& s) { return s.kind == MessageBox::Kind::Question; }));
    QVERIFY(!AnyWrite(rig.asked()));
  }

  void readAndSaveWithABadSuffixIsRefusedBeforeTheRead() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    auto* suffix = rig.find<QLineEdit>("txtSuffix");
    suffix->clear();
    // The "?" makes the suffix invalid. One box appears, no frame is sent (polls are not counted),
    // nothing is read, and focus returns to the field.
    QTest::keyClicks(suffix, "a?b");
    rig.clearAsked();
    QTest::mouseClick(rig.find<QPushButton>("cmdDown5"), Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().front().text, T(5382));
    QVERIFY(rig.asked().empty());
    QVERIFY(!rig.session.Record().CommFlags());
    QCOMPARE(QApplication::focusWidget(), suffix);
  }

  void storeThenLoadGivesTheSameSettings() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    rig.session.Record().setAlarm(0, 17.5f);
    const kv::clsInstrument stored = rig.session.Record();
    const QString path = rig.folder.filePath("settings.seq");
    kv::FileDialog::setNextFileName(path);
    QVERIFY(rig.activate());  // the progress window had it
    // Ctrl+S stores to the name set above, and Ctrl+O below loads it back.
    QTest::keyClick(rig.window.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFile::exists(path));

    // Both values change after the store, so the load must restore them from the file.
    rig.session.Record().setAlarm(0, 20.0f);
    rig.session.Record().setWarning(0, 2.0f);
    kv::FileDialog::setNextFileName(path);
    QTest::keyClick(rig.window.get(), Qt::Key_O, Qt::ControlModifier);
    const kv::clsInstrument& loaded = rig.session.Record();
    QCOMPARE(loaded.Alarm(0), 17.5f);
    QCOMPARE(loaded.Warning(0), stored.Warning(0));
    QCOMPARE(loaded.Intervals(), stored.Intervals());
    QCOMPARE(loaded.GasName(0), stored.GasName(0));
    // A loaded file counts as imported data. The alarm is marked for sending, the serial is not.
    QVERIFY(loaded.ImportFlag());
    QVERIFY(loaded.Change_Alarm(0));
    QVERIFY(!loaded.Change_SerialNo());
    // Loading does not replace what was read: either no read is kept, or it still holds 10.0.
    QVERIFY(!rig.window->lastRead() || rig.window->lastRead()->Alarm(0) == 10.0f);
  }

  void aBadFileShowsItsLineAndLeavesTheRecord() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    QByteArray text;
    const QString path = StoreAsUser(rig, "bad.seq", text);
    // The alarm line with a value that is no number.
    const qsizetype at = text.indexOf("A2,W,");
    QVERIFY(at >= 0);
    // Replaces 10 bytes, the command plus the next 5, with the 9-byte "A2,W,x?!z", so the value is
    // no number.
    text.replace(at, 10, "A2,W,x?!z");
    QVERIFY(WriteBytes(path, text));

    const kv::clsInstrument before = rig.session.Record();
    MessageBox::clearShown();
    kv::FileDialog::setNextFileName(path);
    rig.window->loadLocalFile();
    QCOMPARE(MessageBox::shown().size(), std::size_t{1});
    QCOMPARE(MessageBox::shown().front().kind, MessageBox::Kind::Critical);
    const QString error = MessageBox::shown().front().text;
    // The error names the alarm's line, 17 in a stored file, and the command. The record stays as
    // it was before the load.
    QVERIFY2(error.contains("17") && error.contains("A2"), qPrintable(error));
    QVERIFY(rig.session.Record() == before);
  }

  // What kv7300ctl write refuses, Load refuses too: a file that is not a
  // settings file, or leaves settings out that Update would then send at a
  // cleared record's values.
  void loadRefusesWhatIsNoCompleteSettingsFile() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    QByteArray text;
    StoreAsUser(rig, "good.seq", text);
    QVERIFY(!text.isEmpty());

    // 1 MiB of pseudo-random bytes. The fixed seed makes every run use the same bytes.
    QByteArray noise(1 << 20, '\0');
    std::mt19937 random(7300);
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    QByteArray gasAndPattern;
    // Keeps only the GJ and AP lines, so the BS, SD and SM settings are missing.
    for (const QByteArray& line : text.split('\n'))
      if (line.startsWith("GJ,") || line.startsWith("AP,")) gasAndPattern += line + '\n';
    // A little-endian UTF-16 byte order mark followed by each byte of the good file with a zero
    // byte after it.
    QByteArray utf16("\xFF\xFE", 2);
    for (char c : text) utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    const struct {
      const char* name;
      QByteArray bytes;
      QString says;  // a part of the refusal
    } cases[] = {
        {"empty.seq", {}, "holds no settings"},
        {"noise.seq", noise, ""},
        {"utf16.seq", utf16, "holds no settings"},
        {"gas-and-pattern.seq", gasAndPattern, "does not set BS SD SM"},
        {"long-line.seq", "AP,W," + QByteArray(2 << 20, '1') + ",\r\n", "line 1:"},
    };
    const kv::clsInstrument before = rig.session.Record();
    auto load = [&rig](const QString& path) {
      MessageBox::clearShown();
      kv::FileDialog::setNextFileName(path);
      QTest::keyClick(rig.window.get(), Qt::Key_O, Qt::ControlModifier);
    };
    for (const auto& c : cases) {
      const QString path = rig.folder.filePath(c.name);
      QVERIFY(WriteBytes(path, c.bytes));
      QVERIFY(rig.activate());
      load(path);
      QVERIFY2(MessageBox::shown().size() == 1, c.name);
      QCOMPARE(MessageBox::shown().front().kind, MessageBox::Kind::Critical);
      const QString error = MessageBox::shown().front().text;
      QVERIFY2(error.contains(c.name) && error.contains(c.says), qPrintable(error));
      QVERIFY2(error.size() < 600, c.name);  // the box and the log stay readable
      QVERIFY2(rig.session.Record() == before, c.name);
    }
    const QString link = rig.folder.filePath("passwd.seq");
    // A link to a readable system file that is not a settings file. It must be refused as holding
    // no settings.
    QVERIFY(QFile::link("/etc/passwd", link));
    load(link);
    QVERIFY(MessageBox::shown().size() == 1);
    QVERIFY2(MessageBox::shown().front().text.contains("holds no settings"), qPrintable(MessageBox::shown().front().text));
    QVERIFY(rig.session.Record() == before);
    // The log must not show the start of 5570, the part before its "~".
    QVERIFY(!rig.find<QTextEdit>("rtbLog")->toPlainText().contains(T(5570).section("~", 0, 0)));
  }

  // A file saved from a read gives AT as not sent; here A1 and the gas too.
  // None of them is marked after Load, so none goes out; an alarm point the
  // file switches off is shown as such in the question.
  void aSettingTheFileDoesNotSendIsNotWrittenAfterLoad() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    QByteArray text;
    const QString path = StoreAsUser(rig, "unsent.seq", text);
    // Replaces the value between the 5-character "XX,W," and the next comma.
    auto replace = [&text](const char* command, const QByteArray& value) {
      const qsizetype at = text.indexOf(command);
      QVERIFY(at >= 0);
      const qsizetype end = text.indexOf(',', at + 5);
      text.replace(at + 5, end - at - 5, value);
    };
    replace("A1,W,", "-----");
    replace("A2,W,", "*****");
    replace("GJ,W,", QByteArray(25, '-'));
    QVERIFY(text.contains("AT,W,-----,"));
    QVERIFY(WriteBytes(path, text));

    // A locked channel found off is switched on by the load's display update.
    rig.session.Values().GasLocked[0] = true;
    rig.session.Record().setGasEnabled(0, false);
    kv::FileDialog::setNextFileName(path);
    rig.window->loadLocalFile();
    const kv::clsInstrument& loaded = rig.session.Record();
    QVERIFY(loaded.GasEnabled(0));
    // Only the alarm stays marked. Warning, O2 alarm and gas enable do not.
    QVERIFY(!loaded.Change_GasEnable(0));
    QVERIFY(!loaded.Change_Warn(0));
    QVERIFY(!loaded.Change_AlarmO2());
    QVERIFY(loaded.Change_Alarm(0));

    rig.clearAsked();
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    rig.window->update();
    QVERIFY(!MessageBox::shown().empty());
    const QString question = MessageBox::shown().front().text;
    // A switched-off alarm point shows as 5702 in the question and goes out as the stars
    // themselves. A1, GJ and AT are not sent.
    QVERIFY2(question.contains("A2 " + T(5651) + ": 10.0 -> " + T(5702)), qPrintable(question));
    QVERIFY(Asked(rig.asked(), "A2,W,*****"));
    for (const char* unsent : {"A1,W,", "GJ,W,", "AT,W,"}) QVERIFY2(!Asked(rig.asked(), unsent), unsent);
  }

  void closeAsksEndNoKeepsTheWindowYesWritesTheConfiguration() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    const auto config = std::filesystem::path(rig.folder.path().toStdString()) / kv::kUserConfigFileName;
    std::filesystem::remove(config);
    // With No, close returns false, the window stays, the box is 5373 and no configuration is
    // written. With Yes it is written.
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    QVERIFY(!rig.window->close());
    QVERIFY(rig.window->isVisible());
    QCOMPARE(MessageBox::shown().back().text, T(5373));
    QVERIFY(!std::filesystem::exists(config));
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QVERIFY(rig.window->close());
    QVERIFY(std::filesystem::exists(config));
  }

  void aConfigurationThatStopsPartWayIsShownAndNotOverwritten() {
    kvtest::MainWindowRig rig;
    const auto config = std::filesystem::path(rig.folder.path().toStdString()) / kv::kUserConfigFileName;
    const std::string text = "Timeout\t7\r\nRetry\t3001\r\nTimeout\t9\r\n";
    std::ofstream(config, std::ios::binary) << text;
    QVERIFY(rig.start());
    QCOMPARE(MessageBox::shown().front().kind, MessageBox::Kind::Critical);
    QVERIFY2(MessageBox::shown().front().text.contains("line 2"), qPrintable(MessageBox::shown().front().text));
    QCOMPARE(rig.session.Values().CommTimeout, 7);  // the lines before it apply
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QVERIFY(rig.window->close());
    std::ifstream in(config, std::ios::binary);
    // On close the file must still hold exactly the bytes written here.
    QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }

  void aFailedConfigurationWriteIsShown() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    const auto config = std::filesystem::path(rig.folder.path().toStdString()) / kv::kUserConfigFileName;
    std::filesystem::remove(config);
    // A folder at the configuration's path makes the write on close fail, and that failure must be
    // shown.
    std::filesystem::create_directory(config);  // nothing can replace a folder
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QVERIFY(rig.window->close());
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Critical);
    // Compares the first 20 characters of the part before "~" in 5571.
    QVERIFY(MessageBox::shown().back().text.startsWith(T(5571).section("~", 0, 0).left(20)));
  }

  void aCloseDuringAReadWaitsForTheRead() {
    kvtest::MainWindowRig rig;
    rig.ports.faults.lateMs = 3;
    QVERIFY(rig.start());
    bool closed = false;
    QObject::connect(&rig.adapter, &kv::SessionAdapter::busyChanged, [&](bool busy, const QString&, int done, int) {
      // At step 50 of the read, a close is asked for. The window stays open and no box appears
      // while the read goes on.
      if (busy && done == 50 && !closed) {
        closed = true;
        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        rig.window->close();
        QVERIFY(rig.window->isVisible());
        QVERIFY(MessageBox::shown().empty());
      }
    });
    rig.window->readMonitor();
    QVERIFY(closed);
    QVERIFY(rig.session.Record().CommFlags());  // the read completed
    // Once the read has finished the window closes. QTRY because that happens later, after the
    // 5373 question.
    QTRY_VERIFY(!rig.window->isVisible());
    QCOMPARE(MessageBox::shown().back().text, T(5373));
  }

  void theCloseBoxPressedDuringAReadOrAnUpdateAsksEndOnceItIsDone() {
    for (const bool update : {false, true}) {
      // Each pass of the loop starts without init, so boxes are reset here.
      kvtest::ResetBoxes();
      kvtest::MainWindowRig rig;
      rig.ports.faults.lateMs = 3;
      QVERIFY(rig.start());
      if (update) {
        rig.window->readMonitor();
        rig.session.Record().setAlarm(0, 12.0f);
      }
      // Yes to the update's question and to "End ?".
      MessageBox::setHandler([](const MessageBox::Shown& box) {
        return box.kind == MessageBox::Kind::Question ? MessageBox::Answer::Yes : MessageBox::Answer::Ok;
      });
      auto* progress = rig.window->findChild<kv::frmUpload*>("frmUpload");
      bool pressed = false, progressUp = false;
      const auto once = QObject::connect(&rig.adapter, &kv::SessionAdapter::busyChanged, [&](bool busy) {
        if (!busy || pressed || !progress->isVisible()) return;
        pressed = true;
        // The close box is pressed from the event loop after the signal, and progressUp records
        // that the progress window was up and the session busy at that moment.
        QTimer::singleShot(0, [&] {
          progressUp = progress->isVisible() && rig.session.Busy().busy;
          kvtest::PressCloseBox(rig.window->windowHandle());
        });
      });
      update ? rig.window->update() : rig.window->readMonitor();
      // Stops the handler before the result is checked and the rig is destroyed, since it holds
      // references to this pass's locals.
      QObject::disconnect(once);
      QVERIFY(pressed);
      QVERIFY(progressUp);
      if (update)
        QCOMPARE(rig.device().gas.Alarm, 12.0);  // the update went through
      else
        QVERIFY(rig.session.Record().CommFlags());  // the read completed
      QTRY_VERIFY2(!rig.window->isVisible(), update ? "update" : "read");
      QCOMPARE(MessageBox::shown().back().text, T(5373));
    }
  }

  void onlyTheFirstRunFitsTheWindowToTheScreenAndCentresIt() {
    // Only Execute Count 1 fits and centres the window. 0 and 2 both give 980 x 720, grown to the
    // least size if needed.
    for (const int count : {1, 0, 2}) {
      kvtest::MainWindowRig rig;
      std::ofstream(std::filesystem::path(rig.folder.path().toStdString()) / kv::kUserConfigFileName)
          << "Execute Count\t" << count << "\r\n";
      QVERIFY(rig.start());
      QCOMPARE(rig.session.Values().ExecuteCount, count);
      const QScreen* screen = rig.window->screen();
      QVERIFY(screen);
      const QSize least = rig.window->minimumSize();
      if (count != 1) {
        QCOMPARE(rig.window->size(), QSize(980, 720).expandedTo(least));
        continue;
      }
      // 80 % of the screen's width and 60 % of its height at most, never
      // beyond the design's 776 x 619 nor below the window's least size.
      const QSize whole = screen->geometry().size();
      // On a 1024 x 768 screen the bound is 819 x 460, so fitted is 776 x 460. On 1920 x 1080 the
      // bound is 1536 x 648, so 776 x 619 stays.
      const QSize fitted = QSize(776, 619).boundedTo(QSize(whole.width() * 8 / 10, whole.height() * 6 / 10));
      QCOMPARE(rig.window->size(), fitted.expandedTo(least));
      const QPoint off = rig.window->frameGeometry().center() - screen->availableGeometry().center();
      // The frame's centre may be at most 2 pixels from the centre of the available area.
      QVERIFY2(qAbs(off.x()) <= 2 && qAbs(off.y()) <= 2, qPrintable(QString("%1,%2").arg(off.x()).arg(off.y())));
    }
  }

  void powerOffReturnsToTheSampleValues() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    QVERIFY(rig.session.Record().CommFlags());
    const int opened = rig.ports.made;
    rig.session.Values().ProgramFont.Size = 11.0f;
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    // Yes to the box. Afterwards the record is the default record's, no read is kept and the port
    // is opened once more.
    QTest::mouseClick(rig.find<QPushButton>("cmdDown4"), Qt::LeftButton);
    // The configuration was stored and read again: the font is not back at 9.
    QCOMPARE(rig.session.Values().ProgramFont.Size, 11.0f);
    QCOMPARE(rig.window->font().pointSizeF(), 11.0);
    const kv::clsInstrument& record = rig.session.Record();
    QVERIFY(!record.CommFlags());
    QVERIFY(record.ImportFlag());
    QCOMPARE(record.SerialNo(), kv::clsInstrument().SerialNo());
    QVERIFY(!rig.window->lastRead());
    QCOMPARE(rig.ports.made, opened + 1);  // the port chosen and opened again
    QVERIFY(std::filesystem::exists(std::filesystem::path(rig.folder.path().toStdString()) / kv::kUserConfigFileName));
  }

  void detailSettingsOpensItsDialogOnTheRecord() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    const kv::clsInstrument before = rig.session.Record();
    QString shown;
    // Runs once the dialog's modal loop is running, records the dialog's name and rejects it.
    QTimer::singleShot(0, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        shown = dialog->objectName();
        dialog->reject();
      }
    });
    QTest::mouseClick(rig.find<QPushButton>("cmdFactorySetting"), Qt::LeftButton);
    QCOMPARE(shown, QString("frmFsDialog"));
    QVERIFY(rig.session.Record() == before);  // cancelled: nothing carried back
  }

  void calibrationOpensItsWindowWithThePumpOnAndOffAround() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.window->readMonitor();
    rig.clearAsked();
    bool loaded = false;
    QTimer poll;
    // Polls every 20 ms until the calibration window is the active modal one and has loaded, then
    // rejects it. The pump commands BP,W,1 and BP,W,0 must both have been sent around it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* window = qobject_cast<kv::frmCalibration*>(QApplication::activeModalWidget());
      if (!window || !window->loaded()) return;
      loaded = true;
      poll.stop();
      window->reject();
    });
    poll.start(20);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption2"), Qt::LeftButton);
    QVERIFY(loaded);
    QVERIFY(Asked(rig.asked(), "BP,W,1"));
    QVERIFY(Asked(rig.asked(), "BP,W,0"));
    QVERIFY(rig.find<QPushButton>("cmdOption2")->isEnabled());
  }

  // Height the window has beyond what the settings need goes to the log, at
  // the least size as at a large one, and nothing is cut off at the least,
  // in either language.
  void theLogTakesTheSpareHeight_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("en") << int(kv::Language::English);
    QTest::newRow("ja") << int(kv::Language::Japanese);
  }
  void theLogTakesTheSpareHeight() {
    QFETCH(int, language);
    kv::SetLanguage(static_cast<kv::Language>(language));
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    QWidget* central = rig.window->centralWidget();
    QWidget* status = rig.find<QWidget>("fraStatus");
    QWidget* log = rig.find<QTextEdit>("rtbLog");
    // Tried at the least size and at 1200 x 900. QTRY waits until the resize has taken effect
    // before positions are measured.
    for (const QSize size : {rig.window->minimumSize(), QSize(1200, 900)}) {
      rig.window->resize(size);
      QTRY_COMPARE(rig.window->size(), size);
      QApplication::processEvents();
      const QRect statusArea(status->mapTo(central, QPoint(0, 0)), status->size());
      const QRect logArea(log->mapTo(central, QPoint(0, 0)), log->size());
      // The log must start no more than 24 pixels below the status frame.
      QVERIFY2(logArea.top() - statusArea.bottom() <= 24,
               qPrintable(QString("gap %1 at %2x%3").arg(logArea.top() - statusArea.bottom()).arg(size.width()).arg(size.height())));
      for (QWidget* w : central->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible()) continue;
        // Every visible direct child lies inside the central widget and is no shorter than its
        // size hint. No visible label with text is narrower than its hint.
        QVERIFY2(central->rect().contains(QRect(w->pos(), w->size())), qPrintable(w->objectName()));
        QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(w->objectName()));
      }
      for (QLabel* l : central->findChildren<QLabel*>()) {
        if (l->isVisible() && !l->text().isEmpty())
          QVERIFY2(l->width() >= l->minimumSizeHint().width(), qPrintable(l->objectName() + " " + l->text()));
      }
    }
  }

  void everyButtonHasAKeyAndANameAndTheLogAnObjectName() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    for (QPushButton* b : rig.window->centralWidget()->findChildren<QPushButton*>()) {
      // Every central button has an "&" key mark. Its accessible name is not empty and has no "(&"
      // part.
      QVERIFY2(b->text().contains('&'), qPrintable(b->objectName()));
      // Read aloud without the key mark.
      QVERIFY2(!b->accessibleName().isEmpty() && !b->accessibleName().contains("(&"), qPrintable(b->objectName()));
    }
    QVERIFY(rig.find<QTextEdit>("rtbLog"));
    QVERIFY(rig.find<kv::StatusLamp>("shpStatus0"));
  }

  // The window's read and log, write and zero each go once into the
  // register, the file in the application folder or a server, with the files' values.
  void readWriteAndZeroByTheWindowEachAppearOnceInTheRegister_data() {
    QTest::addColumn<bool>("server");
    QTest::newRow("kv7300.db") << false;
    QTest::newRow("PostgreSQL") << true;
  }
  void readWriteAndZeroByTheWindowEachAppearOnceInTheRegister() {
    QFETCH(bool, server);
    std::unique_ptr<kvtest::PgServer> pg;
    kvtest::MainWindowRig rig;
    if (server) {
      // The PostgreSQL server exists only for the server row. Its new database goes to the window
      // as the register URL.
      pg = std::make_unique<kvtest::PgServer>();
      QVERIFY2(pg->ok(), pg->error().c_str());
      rig.registerUrl = pg->NewDatabase();
      QVERIFY2(pg->error().empty(), pg->error().c_str());
    }
    QVERIFY(rig.start());
    kv::app::FleetRegister* reg = rig.window->fleetRegister();
    QVERIFY(reg);
    QCOMPARE(reg->Problem(), std::string());
    // The application folder's database file exists in both rows.
    QVERIFY(QFile::exists(rig.folder.filePath("kv7300.db")));
    // Read and save must add exactly one event.
    QTest::mouseClick(rig.find<QPushButton>("cmdDown5"), Qt::LeftButton);
    const std::string serial = kv::Trim(rig.session.Record().SerialNo());
    QCOMPARE(reg->CountEvents(serial), 1);
    // Takes the last line that ends in CRLF. For "a\r\nb\r\n", end is 4, the CRLF before it is at
    // 1, and substr(3, 1) gives "b".
    auto lastLogLine = [&] {
      const std::string text = kvtest::ReadFile(kv::UpdateLogPath(rig.folder.path().toStdString(), ""));
      const auto end = text.rfind("\r\n");
      return text.substr(text.rfind("\r\n", end - 1) + 2, end - text.rfind("\r\n", end - 1) - 2);
    };
    // Joins the event's values with commas in stored order, the form of an update log line.
    auto joined = [](const kv::app::FleetEvent& e) {
      std::string line;
      for (const auto& [title, value] : e.settings) line += (line.empty() ? "" : ",") + value;
      return line;
    };
    // The event taken from History(serial, 0, 1) is the newest one, matching the update log's last
    // line.
    QCOMPARE(joined(reg->History(serial, 0, 1).at(0)), lastLogLine());

    rig.session.Record().setAlarm(0, 12.0f);
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption0"), Qt::LeftButton);
    QCOMPARE(reg->CountEvents(serial), 2);
    const kv::app::FleetEvent write = reg->History(serial, 0, 1).at(0);
    QCOMPARE(write.kind, kv::app::EventKind::Write);
    QCOMPARE(joined(write), lastLogLine());
    QVERIFY(std::any_of(write.changes.begin(), write.changes.end(), [](const kv::app::SettingChange& c) {
      return c.before == "10.0" && c.after == "12.0";
    }));

    // The calibration window is opened directly on the adapter and the window's scope, and may
    // take up to 30 s to load. cmdCal0 adds one Zero event.
    kv::frmCalibration calibration(rig.adapter, rig.window->scope(), rig.window.get());
    calibration.show();
    QVERIFY(QTest::qWaitFor([&] { return calibration.loaded(); }, 30000));
    QTest::mouseClick(calibration.findChild<QPushButton*>("cmdCal0"), Qt::LeftButton);
    calibration.close();
    QCOMPARE(reg->CountEvents(serial), 3);
    const kv::app::FleetEvent zero = reg->History(serial, 0, 1).at(0);
    QCOMPARE(zero.kind, kv::app::EventKind::Zero);
    const std::string cal = kvtest::ReadFile(kv::CalibrationLogPath(rig.folder.path().toStdString()));
    // The text between the first CRLF and the final two bytes: the line after the header, when the
    // file holds one entry.
    const std::string calLine = cal.substr(cal.find("\r\n") + 2, cal.size() - cal.find("\r\n") - 4);
    // The calibration log line is time, text 5218, serial, gas, concentration, before, after and
    // result, in that order.
    QCOMPARE(FormatDate(zero.pcTime, "yyyy/mm/dd hh:nn:ss") + "," + kv::LoadText(5218) + "," + serial + "," + zero.gas +
                 "," + zero.concentration + "," + zero.before + "," + zero.after + "," + zero.result,
             calLine);
  }
};

// Builds the QApplication and runs each private slot as a test, with init before every one.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
