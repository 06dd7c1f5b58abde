// Not a test: writes a sample certificate and as-found / as-left report in
// English and Japanese from the virtual monitor in process, for the pictures
// in docs/images (scripts/screenshots.sh turns their first pages into PNG).
//   kv-report-samples FOLDER
#include <QGuiApplication>

#include <cstdio>
#include <string>

#include "app/report_content.h"
#include "app/session_rig.h"
#include "base/texts.h"
#include "report/pdf_report.h"

int main(int argc, char** argv) {
  // The application must exist before any PDF is drawn.
  QGuiApplication app(argc, argv);
  // Exits with 2 on a usage error and with 1 on any device or write failure.
  if (argc != 2) {
    std::fprintf(stderr, "usage: kv-report-samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  kvtest::SessionRig rig;
  rig.monitor.model().readingBase = 0.4;
  // Prints the failing step's name with the result text, so a failure in the chain below shows
  // where it stopped.
  auto ok = [](const char* what, const kv::app::Result& r) {
    if (!r.ok()) std::fprintf(stderr, "%s: %s\n", what, r.text.c_str());
    return r.ok();
  };
  // || short-circuits, so the chain stops at the first failing step.
  if (!ok("connect", rig.connect()) || !ok("read", rig.session.Read()) || !ok("gas", rig.session.ReadGas()) ||
      !ok("readings", rig.session.StartReadings()))
    return 1;
  // Waits for count readings in turn and gives up at the first failed one.
  auto readings = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const kv::app::Result r = rig.session.WaitForReading();
      if (!r.ok()) {
        std::fprintf(stderr, "reading: %s\n", r.text.c_str());
        return false;
      }
    }
    return true;
  };
  // Clean air, a zero, then span gas rising towards 50 ppm before the span.
  if (!readings(40)) return 1;
  // Readings are stopped before zero, span and update, and restarted after each, as done
  // throughout.
  rig.session.StopReadings();
  if (!ok("zero", rig.session.Zero()) || !ok("readings", rig.session.StartReadings())) return 1;
  // The base reading is stepped up with 8 readings per level, so the recorded values rise towards
  // the span level.
  for (double level : {5.0, 15.0, 30.0, 42.0, 47.0, 49.0, 49.5}) {
    rig.monitor.model().readingBase = level;
    if (!readings(8)) return 1;
  }
  rig.session.StopReadings();
  if (!ok("span", rig.session.Span(50.0f)) || !ok("readings", rig.session.StartReadings())) return 1;
  rig.monitor.model().readingBase = 50.0;
  if (!readings(10)) return 1;
  // Dropping to 2.0 after the span gives a falling stretch to end the run.
  rig.monitor.model().readingBase = 2.0;
  if (!readings(20)) return 1;

  rig.session.StopReadings();
  // The copy taken before the edits is the as-found record. Warning, alarm and station entry 2 are
  // then changed and written.
  const kv::clsInstrument found = rig.session.Record();
  rig.session.Record().setWarning(0, 7.5f);
  rig.session.Record().setAlarm(0, 15.0f);
  rig.session.Record().setStationList(2, "NORTH SHAFT");
  if (!ok("update", rig.session.Update())) return 1;

  for (kv::Language lang : {kv::Language::English, kv::Language::Japanese}) {
    kv::SetLanguage(lang);
    // The suffix gives certificate_ja.pdf for Japanese, while the English files have none.
    const std::string suffix = lang == kv::Language::Japanese ? "_ja" : "";
    const std::string technician = lang == kv::Language::Japanese ? "佐藤 花子" : "Hanako Sato";
    const auto certificate = kv::app::MakeCertificate(rig.session.CurrentRun(), technician, rig.now());
    const auto report = kv::app::MakeSettingsReport(&found, rig.session.AsLeft(), rig.session.AsLeftFrom(), rig.now(),
                                                    technician);
    // Both PDFs are written while the initializer list is built, and only then are the errors
    // checked. The first non-empty one ends the program with 1.
    for (const std::string& error :
         {kv::report::WriteCertificatePdf(folder + "/certificate" + suffix + ".pdf", certificate, kv::report::Paper::A4),
          kv::report::WriteSettingsReportPdf(folder + "/report" + suffix + ".pdf", report, kv::report::Paper::A4)}) {
      if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
    }
  }
  return 0;
}
