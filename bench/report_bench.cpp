// The time to render a calibration certificate to PDF (goal: under 0.3 s),
// from a run of ten minutes of live readings with a zero and a span, in
// English and Japanese; the first render (fonts loaded) and the median of ten.
//   kv7300-report-bench
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/report_content.h"
#include "base/texts.h"
#include "report/pdf_report.h"

namespace {

// There are 600 readings, one per second. They hold at 0.3 for 200 s, then rise toward 50 with a
// 30 s time constant, then drop to 1.0 from s = 420 on; a 0.2 sine ripple is added throughout. At
// s = 230 the rise gives 50·(1 − e⁻¹) ≈ 31.6.
kv::CalibrationRun TenMinuteRun() {
  kv::CalibrationRun run;
  run.started = *kv::KvDate::fromParts(2026, 3, 5, 10, 0, 0);
  run.serialNo = "KV7300-00012345";
  run.specNo = "STD-01";
  run.rom = "1234";
  run.stationID = "STATION 001";
  run.userID = "ACME GAS WORKS";
  run.gas = "H2S";
  run.fullScale = "100.0";
  run.unit = "ppm";
  run.decimals = 1;
  run.calLimitDays = 90;
  run.spanLevel = 50.0f;
  for (int s = 0; s < 600; ++s) {
    const double level = s < 200 ? 0.3 : s < 420 ? 50.0 * (1 - std::exp(-(s - 200) / 30.0)) : 1.0;
    run.readings.push_back({static_cast<double>(s), static_cast<float>(level + 0.2 * std::sin(s))});
  }
  // Seconds are turned into a fraction of a day on top of the start's serial, placing the zero
  // step at 190 s and the span step at 410 s.
  auto at = [&](int s) { return kv::KvDate(run.started.serial() + s / 86400.0); };
  run.steps.push_back({false, at(190), at(190), "0.0", "0.3", "0.0", "OK", true});
  run.steps.push_back({true, at(410), at(410), "50.0", "49.4", "50.0", "OK", true});
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs offscreen unless a platform is already chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  const kv::CalibrationRun run = TenMinuteRun();
  std::printf("certificate render to PDF, %zu readings (goal: under 300 ms)\n", run.readings.size());
  for (kv::Language lang : {kv::Language::English, kv::Language::Japanese}) {
    kv::SetLanguage(lang);
    std::vector<double> ms;
    // Eleven renders: the first is reported on its own, and the other ten give the median at
    // sorted index 5 and the slowest.
    for (int i = 0; i < 11; ++i) {
      QElapsedTimer t;
      t.start();
      const auto content = kv::app::MakeCertificate(run, "Hanako Sato", run.started);
      const std::string error =
          kv::report::WriteCertificatePdf((dir.path() + "/c.pdf").toStdString(), content, kv::report::Paper::A4);
      // The time covers building the content and writing the PDF.
      ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
    }
    const double first = ms.front();
    std::vector<double> rest(ms.begin() + 1, ms.end());
    std::sort(rest.begin(), rest.end());
    std::printf("  %-8s first %.1f ms, median %.1f ms, slowest %.1f ms\n",
                lang == kv::Language::English ? "English" : "Japanese", first, rest[rest.size() / 2], rest.back());
  }
  return 0;
}
