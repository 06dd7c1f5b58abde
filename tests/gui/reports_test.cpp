// Reports from the windows: the calibration window's Certificate..., the
// chooser of past runs, File > Report... after a write, and the technician
// asked once; against the virtual monitor in this process.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "base/texts.h"
#include "files/calibration_log.h"
#include "gui_rig.h"
#include "main_window_rig.h"
#include "support/test_files.h"
#include "windows/busy_scope.h"
#include "windows/frm_calibration.h"
#include "windows/frm_upload.h"
#include "windows/report_windows.h"

using kv::MessageBox;

namespace {

QString T(int id) { return QString::fromStdString(kv::LoadText(id)); }

QString PdfText(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-layout", path, "-"});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// Runs `act` on the next modal dialog of type W once it is open, for as long
// as the watch it returns lives: one that never saw its dialog must not act
// on another test's.
template <typename W>
[[nodiscard]] std::unique_ptr<QTimer> WhenOpen(std::function<void(W&)> act, bool* seen = nullptr) {
  auto timer = std::make_unique<QTimer>();
  QTimer* t = timer.get();
  t->setInterval(20);
  QObject::connect(t, &QTimer::timeout, [t, act, seen] {
    if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
      t->stop();
      if (seen) *seen = true;
      act(*w);
    }
  });
  t->start();
  return timer;
}

QPushButton& Button(QWidget& w, const char* name) { return *w.findChild<QPushButton*>(name); }

}  // namespace

class ReportsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    kvtest::ResetBoxes();
    kv::SetLanguage(kv::Language::English);
  }

  void aRunsCertificateIsSavedFromTheCalibrationWindowAndTheTechnicianAskedOnce() {
    kvtest::SessionRig rig;
    QVERIFY(rig.connect() && rig.session.Read().ok());
    QWidget main;
    main.show();
    kv::BusyScope scope(rig.adapter, main, kv::FontData{});
    kv::frmCalibration window(rig.adapter, scope, &main);
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return window.loaded(); }, 30000));
    auto& certificate = Button(window, "cmdCertificate");
    QVERIFY(!certificate.isEnabled());  // no run yet
    QVERIFY(QTest::qWaitFor([&] { return rig.session.CurrentRun().readings.size() >= 2; }, 10000));
    QTest::mouseClick(window.findChild<QPushButton*>("cmdCal0"), Qt::LeftButton);
    QVERIFY(certificate.isEnabled());

    const QString pdf = rig.folder.path() + "/cert.pdf";
    bool asked = false;
    const auto chooserWatch = WhenOpen<kv::frmCertificates>([&](kv::frmCertificates& chooser) {
      QCOMPARE(chooser.chosen()->steps.size(), std::size_t{1});
      // The run just made, not again as its line of the record.
      QCOMPARE(chooser.runCount(), 1);
      // The name is asked before the first report, typed as a user types it.
      const auto settingsWatch = WhenOpen<kv::frmReportSettings>(
          [](kv::frmReportSettings& settings) {
            QTest::keyClicks(settings.findChild<QLineEdit*>("txtTechnician"), "Hanako Sato");
            QTest::keyClick(&settings, Qt::Key_Return);
          },
          &asked);
      kv::FileDialog::setNextFileName(pdf);
      QTest::mouseClick(&Button(chooser, "cmdSave"), Qt::LeftButton);
      chooser.reject();
    });
    QTest::mouseClick(&certificate, Qt::LeftButton);
    QVERIFY(asked);
    QCOMPARE(rig.session.Values().Technician, std::string("Hanako Sato"));
    const QString text = PdfText(pdf);
    for (const QString& expected : {T(5840), QString("KV7300-00012345"), QString("H2S"), QString("Hanako Sato"),
                                    T(5218) + " " + QString::fromStdString(kv::FormatDate(
                                                        rig.session.CurrentRun().steps[0].pcTime, "yyyy/mm/dd hh:nn:ss"))})
      QVERIFY2(text.contains(expected), qPrintable(expected + "\n" + text));
    QVERIFY2(!text.contains(T(5845)), qPrintable(text));  // the readings are there
    QCOMPARE(MessageBox::shown().back().text, QString::fromStdString(kv::LoadText(5569, {pdf.toStdString()})));

    // Once known, the name is not asked again.
    bool askedAgain = false;
    const auto watch = WhenOpen<kv::frmReportSettings>([](kv::frmReportSettings& settings) { settings.reject(); },
                                                       &askedAgain);
    kv::frmCertificates chooser(rig.session, &rig.session.CurrentRun(), &main);
    kv::FileDialog::setNextFileName(rig.folder.path() + "/again.pdf");
    QVERIFY(chooser.save());
    QVERIFY(!askedAgain);
    window.reject();
  }

  void theChooserOffersPastRunsAndSaysWhenOneKeptNoReadings() {
    kvtest::SessionRig rig;
    rig.session.Values().Technician = "A. Tech";
    const std::string folder = rig.folder.path().toStdString();
    kvtest::WriteFile(kv::CalibrationLogPath(folder),
                      "Date,Calibration,Serial No.,Gas,Concentration,Reading Before,Reading After,Result\r\n"
                      "2025/11/02 14:05:00,Span,KV7300-00099999,CO,50,47.0,50.0,OK\r\n"
                      "2025/12/01 09:00:00,Zero,KV7300-00012345,H2S,0.0,0.3,0.0,OK\r\n");
    kv::frmCertificates chooser(rig.session, nullptr);
    chooser.show();
    QCOMPARE(chooser.runCount(), 2);
    auto* list = chooser.findChild<QTableWidget*>("lstRuns");
    QCOMPARE(list->item(0, 2)->text(), QString("KV7300-00012345"));  // newest first
    QCOMPARE(list->item(1, 7)->text(), QString("-----"));             // no readings kept
    chooser.choose(1);
    const QString pdf = rig.folder.path() + "/old.pdf";
    kv::FileDialog::setNextFileName(pdf);
    QVERIFY(chooser.save());
    const QString text = PdfText(pdf);
    for (const QString& expected : {QString("KV7300-00099999"), QString("CO"), QString("47.0 50.0"), T(5845)})
      QVERIFY2(text.contains(expected), qPrintable(expected + "\n" + text));

    // A path that is a folder: the box says why and nothing is written.
    const QString dir = rig.folder.path() + "/a folder.pdf";
    QVERIFY(QDir().mkdir(dir));
    kv::FileDialog::setNextFileName(dir);
    QVERIFY(!chooser.save());
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Critical);
    QVERIFY2(MessageBox::shown().back().text.contains("a folder.pdf"), qPrintable(MessageBox::shown().back().text));

    // Printing draws the same page (to a PDF printer here: the dialog is the system's).
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(rig.folder.path() + "/printed.pdf");
    QCOMPARE(chooser.printTo(printer), std::string());
    QVERIFY(PdfText(rig.folder.path() + "/printed.pdf").contains("KV7300-00099999"));
  }

  void fileReportAfterAWriteGivesTheAsFoundAndAsLeftValues() {
    kvtest::MainWindowRig rig;
    QVERIFY(rig.start());
    rig.session.Values().Technician = "A. Tech";
    auto* report = rig.window->findChild<QAction*>("actReport");
    QVERIFY(!report->isEnabled());  // nothing written yet
    rig.window->readMonitor();
    rig.session.Record().setAlarm(0, 12.0f);
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(rig.find<QPushButton>("cmdOption0"), Qt::LeftButton);
    QCOMPARE(rig.device().gas.Alarm, 12.0);
    QVERIFY(report->isEnabled());
    // Edits after the write are not what the write left.
    rig.session.Record().setAlarm(0, 14.0f);

    const QString pdf = rig.folder.path() + "/report.pdf";
    bool opened = false;
    const auto watch = WhenOpen<kv::frmSettingsReport>(
        [&](kv::frmSettingsReport& dialog) {
          kv::FileDialog::setNextFileName(pdf);
          QTest::keyClick(&dialog, Qt::Key_Return);  // Save as PDF is the default
          dialog.reject();
        },
        &opened);
    // Alt+F, then the item's key, as a user reaches it.
    QVERIFY(rig.activate());
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : rig.window.get(), Qt::Key_F, Qt::AltModifier);
    auto* menu = rig.window->findChild<QMenu*>("mnuFile");
    QVERIFY(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    QTest::keyClick(menu, Qt::Key_R);
    QVERIFY(QTest::qWaitFor([&] { return opened; }, 5000));
    const QString text = PdfText(pdf);
    for (const QString& expected : {T(5846), QString("KV7300-00012345"), QString("H2S 100.0 ppm"),
                                    "* " + T(5651).trimmed() + " 10.0 ppm 12.0 ppm", QString("A. Tech")})
      QVERIFY2(text.contains(expected), qPrintable(expected + "\n" + text));
    QVERIFY2(!text.contains("14.0 ppm"), qPrintable(text));
  }

  void theReportSettingsRefuseANameTheConfigurationCannotHold() {
    kvtest::SessionRig rig;
    kv::frmReportSettings dialog(rig.session.Values());
    dialog.show();
    auto* name = dialog.findChild<QLineEdit*>("txtTechnician");
    QTest::keyClicks(name, "O'Brien");
    dialog.accept();
    QCOMPARE(MessageBox::shown().back().kind, MessageBox::Kind::Critical);
    QCOMPARE(MessageBox::shown().back().text, T(5859));
    QVERIFY(dialog.isVisible());
    QCOMPARE(rig.session.Values().Technician, std::string());
    name->clear();
    QTest::keyClicks(name, "Obrien");
    dialog.accept();
    QCOMPARE(rig.session.Values().Technician, std::string("Obrien"));
  }
};

QTEST_MAIN(ReportsTest)
#include "reports_test.moc"
