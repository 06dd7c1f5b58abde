#pragma once
// What the calibration certificate and the as-found / as-left report say,
// worked out without any drawing: captions, values as the windows show them
// and the due date. The report layer only lays these out.
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "base/kv_date.h"
#include "files/calibration_run.h"
#include "record/cls_instrument.h"

namespace kv::app {

struct ReportField {
  std::string caption, value;
};

struct ReportTable {
  std::vector<std::string> headings;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> marked;  // per row: drawn as changed
};

struct ReportPlot {
  std::vector<RunReading> readings;
  std::optional<float> spanLevel;
  std::string spanLabel;  // "Span gas 50.0 ppm"
  std::string unit;
  int decimals = 0;
  float top = 0;         // the value axis runs from 0 (or the lowest reading) to this
  std::string missing;   // said in place of the plot when no readings were kept
  std::vector<std::pair<double, std::string>> marks;  // each step: seconds into the run, "Zero"
};

struct CertificateContent {
  std::string title;
  std::vector<std::string> sections;  // monitor, gas, steps, readings, sign-off
  std::vector<ReportField> monitor;
  std::vector<ReportField> gas;
  ReportTable steps;
  ReportPlot plot;
  std::vector<ReportField> signOff;
  std::string dueDate;  // "yyyy/mm/dd", "-----" when not known
};

// The day the monitor is due again: `days` after the last step that went
// well; nullopt without such a step or a known interval.
std::optional<KvDate> NextDueDate(const CalibrationRun& run);

CertificateContent MakeCertificate(const CalibrationRun& run, const std::string& technician, KvDate issued);

struct SettingsReportContent {
  std::string title;
  std::vector<ReportField> identity;
  std::string source;  // where the two columns come from
  ReportTable settings;
  std::string summary;  // how many changed
};

// Where the as-left column comes from. The read-back after a verified write
// replaces the record after the write when the write does one.
enum class AsLeftSource { RecordAfterWrite, ReadBack };

// `found` is the record read before the write, null when there was none.
SettingsReportContent MakeSettingsReport(const clsInstrument* found, const clsInstrument& left, AsLeftSource source,
                                         KvDate when, const std::string& technician);

// Why a technician's name cannot be stored, or "".
std::string TechnicianNameProblem(const std::string& name);

}  // namespace kv::app
