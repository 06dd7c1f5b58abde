// kv7300ctl: the monitor commands for scripts and fleets, on the same link,
// record and files as the desktop program.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/report_content.h"
#include "app/session.h"
#include "cli/ctl_commands.h"
#include "cli/fleet_commands.h"
#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "files/calibration_run.h"
#include "files/program_values.h"
#include "files/serial_log_rotation.h"
#include "record/settings_catalogue.h"
#include "base/texts.h"
#include "files/update_log.h"
#include "files/user_config.h"
#include "base/value_formats.h"
#include "platform/app_folder.h"
#include "platform/folder_lock.h"
#include "platform/port_factory.h"
#include "platform/qt_link_host.h"
#include "platform/session_adapter.h"
#include "platform/usb_finder.h"
#include "record/cls_instrument.h"
#include "platform/record_json_qt.h"
#include "report/pdf_report.h"
#include "platform/sql_register.h"
#include "app/fleet_import.h"
#include "cli/fleet.h"

namespace {

// Exit codes: success, a monitor or link that failed, and a refused argument, file, configuration
// or log.
constexpr int kOk = 0, kMonitorFailed = 1, kUsage = 2;

// A refusal made before the port is opened. With `argument` set, main reports it through Usage,
// which points at the command's help.
struct Failure {
  int code;
  std::string reason;
  bool argument = false;  // a wrong argument: the message points at the command's help
};

// Prints the reason on stderr and returns `code`. Calls that ignore the result, with kOk as code,
// only print a warning and let the run go on.
int Fail(int code, const std::string& reason) {
  std::fputs(ctl::ErrorLine(reason).c_str(), stderr);
  return code;
}

// A wrong argument: the line says where that command's help is.
int Usage(const std::string& reason, const QString& command = {}) {
  // Always returns kUsage; `command` may be empty when no known command was given.
  std::fputs(ctl::UsageLine(reason, command.toStdString()).c_str(), stderr);
  return kUsage;
}

using ctl::OneLine;

// With --verbose, the progress messages go to stderr.
class Progress : public kv::app::SessionObserver {
 public:
  explicit Progress(bool verbose) : verbose_(verbose) {}
  // Log lines reach stderr only with --verbose; their colour is dropped.
  void LogLine(const std::string& text, kv::app::Rgb) override { print(text); }
  void Notice(kv::app::NoticeKind kind, const std::string& text, const std::string&) override {
    // Only information notices pass; other kinds are not printed by this observer.
    if (kind == kv::app::NoticeKind::Information) print(text);
  }
  // The register's word is always said: the command's result does not show it.
  void RegisterNote(const std::string& text, bool) override {
    // Printed whether --verbose is given or not.
    std::fprintf(stderr, "kv7300ctl: %s\n", OneLine(kv::LoadText(5812, {text})).c_str());
  }

 private:
  // One line per message, so a multi-line text stays one stderr line.
  void print(const std::string& text) const {
    if (verbose_) std::fprintf(stderr, "%s\n", OneLine(text).c_str());
  }
  bool verbose_;
};


// Only the first gas (index 0) is shown. Its values are formatted with that gas's GasPoint, so
// Warning, Alarm, STEL, TWA and the calibration values share its decimals.
void PrintSummary(const kv::clsInstrument& r) {
  auto line = [](const char* name, const std::string& value) { std::printf("%-18s %s\n", name, value.c_str()); };
  const int point = r.GasPoint(0);
  line("Serial No.", r.SerialNo());
  line("Station ID", r.StationID());
  line("User ID", r.UserID());
  line("Spec No", r.SpecNo());
  line("Program Number", std::to_string(r.RomNumber()));
  line("SUM", r.SUM());
  line("Monitor clock", ctl::DateText(r.SysDate()));
  // A disabled gas shows dashes in place of name, full scale and unit.
  line("Gas", r.GasEnabled(0) ? r.GasName(0) + " " + kv::ValueText(r.GasFullScale(0), point) + " " + r.GasUnit(0)
                              : std::string("-----"));
  line("Warning", kv::ValueText(r.Warning(0), point));
  line("Alarm", kv::ValueText(r.Alarm(0), point));
  line("STEL", kv::ValueText(r.Stel(0), point));
  line("TWA", kv::ValueText(r.Twa(0), point));
  line("Auto Cal.", kv::ValueText(r.AutoCalib(0), point));
  line("Cal. interval", std::to_string(r.CalLimit()));
  line("Trend interval", std::to_string(r.Intervals()));
  line("Last calibration", ctl::DateText(r.CalibDate(0)));
  line("Before/after", kv::ValueText(r.CalibBefore(0), point) + " / " + kv::ValueText(r.CalibAfter(0), point));
}

// SIGINT and SIGTERM cancel the running command. The handler only notes the
// signal and writes a byte to a pipe; the event loop that every wait of the
// link pumps wakes on it and cancels the link, which sends nothing more. A
// write that has begun runs on to its store; a second signal stops it at once,
// unstored. A third ends the program.
int gSignalPipe[2] = {-1, -1};
// Counts signals, capped at 2; 1 asks Cancel, 2 asks CancelNow.
volatile std::sig_atomic_t gSignalled = 0;

// Only write(), signal() and the sig_atomic_t counter are touched, and errno is restored because
// write() may change it in the middle of the interrupted code.
extern "C" void OnCancelSignal(int sig) {
  const int saved = errno;
  if (gSignalled < 2) gSignalled = gSignalled + 1;
  // From the second signal on, the default action is back, so a third SIGINT or SIGTERM ends the
  // process.
  if (gSignalled >= 2) std::signal(sig, SIG_DFL);
  if (gSignalPipe[1] >= 0) {
    // The write end is non-blocking: a full pipe drops the byte without blocking the handler, and
    // the bytes already in the pipe still wake the notifier.
    const auto written = ::write(gSignalPipe[1], "x", 1);
    (void)written;
  }
  errno = saved;
}

class CancelSignals {
 public:
  CancelSignals() {
    // When no pipe can be made, no handler is installed either, so SIGINT and SIGTERM keep their
    // default action and end the program.
    if (::pipe(gSignalPipe) != 0) return;
    // Close-on-exec keeps the pipe out of child processes; non-blocking lets the handler's write
    // and the drain loop below never block.
    for (int fd : gSignalPipe) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    // The notifier fires from the event loop, which every link wait pumps, so onCancel runs
    // outside the signal handler.
    notifier_ = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      char drain[16];
      // Draining every byte means several signals that arrive before the loop runs give one
      // onCancel call; gSignalled still counts them.
      while (::read(gSignalPipe[0], drain, sizeof drain) > 0) {
      }
      if (onCancel) onCancel();
    });
    struct sigaction sa {};
    sa.sa_handler = OnCancelSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
  }
  // True after the first signal, for the checks made between steps of a command.
  static bool requested() { return gSignalled != 0; }
  static bool requestedTwice() { return gSignalled >= 2; }
  // Set by main after construction; called on each wake-up of the notifier.
  std::function<void()> onCancel;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

// The cancellation text, with exit 1.
int Cancelled() { return Fail(kMonitorFailed, OneLine(kv::LoadText(5460))); }

// Arguments checked before the port is opened, so a usage or file error
// needs no monitor.
struct Prepared {
  std::optional<kv::KvDate> when;  // clock --set
  std::optional<float> conc;       // span --conc
  int count = 0;                   // watch --count; 0 runs until stopped
  kv::app::SequenceFile file;      // write: the file, loaded into a cleared record
  std::string report;              // certificate --out, write --report: the PDF
  kv::report::Paper paper = kv::report::Paper::A4;
  std::string technician;
};

// Where a report goes, checked before anything is sent: not a folder or a
// device, and a font that can draw the language.
std::optional<Failure> PrepareReport(const std::string& path) {
  // An empty path is refused here, so `--out ""` fails before the port is opened.
  if (path.empty()) return Failure{kUsage, "the report wants a file name"};
  if (const std::string refused = kv::NotRegularFileError(path); !refused.empty()) return Failure{kUsage, refused};
  std::string problem;
  // An empty family means no font can draw the language; `problem` then holds why.
  if (kv::report::ReportFontFamily(problem).isEmpty()) return Failure{kUsage, OneLine(problem)};
  return std::nullopt;
}

// Serials in the calibration record are compared after trimming on both sides.
std::string Trimmed(const std::string& text) { return kv::Trim(text); }

// The run of the calibration record for `serial`: the last one, or the last
// one at `when` (a day, or a time to the second).
std::optional<kv::CalibrationRun> PickRun(const std::filesystem::path& folder, const std::string& serial,
                                          const QString& when, std::string& error) {
  // The whole calibration log is read; any read error ends the search with that error.
  const std::vector<kv::CalibrationEntry> entries = kv::ReadCalibrationLog(folder, error);
  if (!error.empty()) return std::nullopt;
  std::optional<kv::KvDate> exact;
  QDate day;
  if (!when.isEmpty()) {
    // `when` is tried first as a full date and time, then as a day. Prepare has already refused a
    // --date that fits neither form; with an empty `when` both stay unset and any run of the
    // serial matches.
    exact = ctl::ParseDate(when.toStdString());
    if (!exact) day = QDate::fromString(when, "yyyy-MM-dd");
  }
  // Walked from the end of the log, so the last matching entry in the file wins.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (Trimmed(it->serialNo) != serial) continue;
    const kv::DateParts d = it->when.parts();
    // serial() counts days, so the difference times 86400 is in seconds: an entry matches only
    // when it lies less than one second from the given time.
    if (exact && std::abs(it->when.serial() - exact->serial()) * 86400.0 >= 1.0) continue;
    if (day.isValid() && QDate(d.year, d.month, d.day) != day) continue;
    // The full run is preferred; when it cannot be found, a run is built from the log line alone,
    // and the search stops at this entry either way.
    if (auto run = kv::FindCalibrationRun(folder, *it)) return run;
    return kv::RunFromLogEntry(*it);
  }
  // The message names the log file and, when given, the time asked for.
  error = "the calibration record " + kv::CalibrationLogPath(folder).string() + " has no run of " + serial +
          (when.isEmpty() ? std::string() : " at " + when.toStdString());
  return std::nullopt;
}

std::optional<Failure> WriteCertificate(const kv::CalibrationRun& run, const Prepared& p) {
  // The certificate is dated at the moment of writing, not at the run's time.
  const auto content = kv::app::MakeCertificate(run, p.technician, kv::KvDate::now());
  if (const std::string error = kv::report::WriteCertificatePdf(p.report, content, p.paper); !error.empty())
    return Failure{kUsage, OneLine(error)};
  std::printf("%s\n", OneLine(kv::LoadText(5569, {p.report})).c_str());
  return std::nullopt;
}

// Checks arguments and loads files before any port is opened, so a usage or file error needs no
// monitor. `p.paper` arrives already set from the configuration, and --paper overrides it here.
std::optional<Failure> Prepare(const kv::app::Session& session, const QString& command, const QCommandLineParser& args,
                               Prepared& p) {
  if ((command == "watch" || command == "fleet-run") && args.isSet("count")) {
    bool ok = false;
    // toInt refuses "2.5" and "x"; 0 and negatives are refused too, so "until stopped" is only
    // reached by leaving --count out.
    p.count = args.value("count").toInt(&ok);
    if (!ok || p.count < 1) return Failure{kUsage, "--count wants a whole number of 1 or more", true};
  }
  if (command == "write" || command == "fleet-run") {
    // Position 1 is the command-sequence file; main has already required exactly two positional
    // words for write and fleet-run.
    const std::string file = args.positionalArguments().at(1).toStdString();
    std::error_code ec;
    // An error while testing makes exists() false, so an unreachable path also reads "no such
    // file".
    if (!std::filesystem::exists(file, ec)) return Failure{kUsage, "no such file: " + file};
    if (const kv::app::Result loaded = session.LoadSequence(file, p.file); !loaded.ok())
      return Failure{kUsage, loaded.text};
  }
  if (command == "clock" && args.isSet("set")) {
    p.when = ctl::ParseDate(args.value("set").toStdString());
    if (!p.when) return Failure{kUsage, "--set wants \"" + std::string(ctl::kDateForm) + "\"", true};
    // The monitor keeps a two-digit year.
    const int year = p.when->parts().year;
    // 1999 or 2100 are refused; 2024 passes.
    if (year < 2000 || year > 2099) return Failure{kUsage, "--set wants a time in the years 2000 to 2099", true};
  }
  if (command == "span" && args.isSet("conc")) {
    const auto n = kv::ParseNumber(args.value("conc").toStdString());
    // A number that parses but does not convert to a single leaves `conc` empty and is refused
    // like text that is not a number.
    p.conc = n ? kv::SingleFromDouble(*n) : std::nullopt;
    // Written as !(x > 0), so NaN is refused along with zero and negatives.
    if (!p.conc || !(*p.conc > 0)) return Failure{kUsage, "--conc wants a concentration above 0", true};
  }
  if (args.isSet("paper")) {
    // Compared in lower case, so "A4" and "Letter" are accepted.
    const QString paper = args.value("paper").toLower();
    if (paper != "a4" && paper != "letter") return Failure{kUsage, "--paper wants a4 or letter", true};
    p.paper = paper == "letter" ? kv::report::Paper::Letter : kv::report::Paper::A4;
  }
  if (args.isSet("technician")) {
    p.technician = args.value("technician").toStdString();
    if (const std::string problem = kv::app::TechnicianNameProblem(p.technician); !problem.empty())
      return Failure{kUsage, "--technician: " + OneLine(problem), true};
  }
  if (command == "certificate") {
    if (!args.isSet("out")) return Failure{kUsage, "certificate wants --out FILE.pdf", true};
    // A date only narrows a run taken from the record, which --serial selects.
    if (args.isSet("date") && !args.isSet("serial")) return Failure{kUsage, "--date goes with --serial", true};
    if (args.isSet("date") && !ctl::ParseDate(args.value("date").toStdString()) &&
        !QDate::fromString(args.value("date"), "yyyy-MM-dd").isValid())
      return Failure{kUsage, "--date wants \"YYYY-MM-DD\" or \"YYYY-MM-DD hh:mm:ss\"", true};
    p.report = args.value("out").toStdString();
  }
  if (command == "write" && args.isSet("report")) p.report = args.value("report").toStdString();
  // Runs whenever a report is wanted or its option was given at all, so an empty --out or --report
  // value reaches the empty-name refusal.
  if (!p.report.empty() || args.isSet("out") || args.isSet("report"))
    if (auto failure = PrepareReport(p.report)) return failure;
  return std::nullopt;
}

// Opens the port and, unless told not to, waits for the monitor to answer the
// connection poll. `portName` gets the port used, for the messages.
std::optional<Failure> Connect(kv::app::Session& session, const QCommandLineParser& args, std::string& portName,
                               bool wait = true) {
  // --simulate, else --port, else the USB converter the search finds; when none is found the
  // message suggests --port.
  kv::app::PortRequest request;
  if (args.isSet("simulate")) {
    request.kind = kv::app::PortRequest::Kind::Simulated;
  } else if (args.isSet("port")) {
    request = {kv::app::PortRequest::Kind::Serial, args.value("port").toStdString()};
  } else {
    std::string error;
    const std::string device = kv::FindTheUsbConverter(error);
    if (device.empty()) return Failure{kMonitorFailed, error + "; use --port"};
    request = {kv::app::PortRequest::Kind::Serial, device};
  }
  // The name used in later messages: the device path, or a fixed label for the virtual monitor.
  portName = request.kind == kv::app::PortRequest::Kind::Simulated ? "(virtual monitor)" : request.name;
  if (const kv::app::Result opened = session.Open(request); !opened.ok())
    return Failure{kMonitorFailed, OneLine(opened.text)};
  // A signal that came while the port was opening ends the command before the connection poll.
  if (CancelSignals::requested()) return Failure{kMonitorFailed, OneLine(kv::LoadText(5460))};
  // fleet-run passes false: FleetRun waits for each monitor itself.
  if (!wait) return std::nullopt;
  if (const kv::app::Result connected = session.WaitForConnection(); !connected.ok())
    return Failure{kMonitorFailed, OneLine(connected.text)};
  return std::nullopt;
}

// "KV-7300 Calibration Fail." and why, when the session tells.
std::string CalibrationFailLine(const kv::app::Result& r) {
  std::string line = OneLine(kv::LoadText(5413));
  // The session's reason is added only when it differs from the fixed failure text, so the line
  // does not say the same thing twice.
  if (!r.text.empty() && r.text != kv::LoadText(5413)) line += " " + OneLine(r.text);
  return line;
}

// Runs one command on the connected session. Each branch reads what it needs first and maps the
// session's Result to an exit code and a message.
int RunCommand(kv::app::Session& session, const QString& command, const QCommandLineParser& args, const Prepared& p,
               const std::string& portName) {
  using kv::app::Outcome;
  using kv::app::Result;
  // Exit status after a command that reached the monitor.
  auto done = [](const Result& r) {
    // After a success, a failed update-log entry still makes the exit code 2.
    return r.logProblem.empty() ? kOk : Fail(kUsage, "update log: " + OneLine(r.logProblem));
  };
  // After a signal every failure is the cancelling.
  auto fail = [](int code, const std::string& reason) {
    // Once a signal has come, any failure is reported as the cancellation, with exit 1.
    return CancelSignals::requested() ? Cancelled() : Fail(code, reason);
  };
  // A command the monitor did not complete; a port that went away says so.
  auto failed = [&](const Result& r, const std::string& reason) {
    // Only a link loss with the connection state Lost gets the message naming the port; other
    // failures keep the reason passed in.
    if (r.outcome == Outcome::LinkLost && session.Connection() == kv::app::ConnectionState::Lost)
      return fail(kMonitorFailed, OneLine(kv::LoadText(5472, {portName})));
    return fail(kMonitorFailed, reason);
  };
  // A reference: it shows the session's current record, so it reflects every Read and
  // ApplySequence below.
  const kv::clsInstrument& record = session.Record();

  if (command == "read") {
    // With --log the read is appended to the update log.
    const Result r = session.Read(args.isSet("log"));
    if (r.outcome == Outcome::Refused) return fail(kUsage, OneLine(r.text));
    if (!r.ok()) return failed(r, OneLine(kv::LoadText(5416)));
    // With --seq the read settings are also stored as a sequence file; if that fails, nothing is
    // printed and the exit code is 2.
    if (args.isSet("seq"))
      if (const Result stored = session.StoreSequence(args.value("seq").toStdString()); !stored.ok())
        return Fail(kUsage, OneLine(stored.text));
    if (args.isSet("json"))
      std::fputs(kv::RecordToJson(record).c_str(), stdout);
    else
      PrintSummary(record);
    return done(r);
  }
  if (command == "write") {
    // The monitor's identity, history and the settings the file leaves alone
    // go into the record that is written and logged.
    if (const Result read = session.Read(); !read.ok()) return failed(read, OneLine(kv::LoadText(5416)));
    // As found, for the report.
    const kv::clsInstrument found = record;
    const auto changes = session.ApplySequence(p.file);
    // A dry run lists the changes after the read and sends nothing; it always exits 0.
    if (args.isSet("dry-run")) {
      if (changes.empty()) {
        std::printf("%s\n", OneLine(kv::LoadText(5468)).c_str());
        return kOk;
      }
      std::printf("%s\n", OneLine(kv::LoadText(5467)).c_str());
      for (const auto& c : changes)
        std::printf("  %s: %s -> %s\n", c.name.c_str(), c.before.c_str(), c.after.c_str());
      return kOk;
    }
    Result r;
    if (args.isSet("id")) {
      // What Update would send, marked as edits.
      kv::clsInstrument& marked = session.Record();
      marked.SetChangeFlags(true, false);
      marked.setChange_LSData(0, false);
      marked.setChange_LSData(1, false);
      r = session.UpdateID();
    } else {
      r = session.Update();
    }
    // The session refused the write before sending: exit 2.
    if (r.outcome == Outcome::Refused) return fail(kUsage, OneLine(r.text));
    // Half a write is said whatever stopped it, a signal too.
    if (!r.ok() && session.WriteLeftUnstored()) return Fail(kMonitorFailed, OneLine(r.text));
    // The monitor holds other values than were written: each is named.
    if (r.outcome == Outcome::NotVerified) {
      kvctl::ReportVerdict(session);
      return kMonitorFailed;
    }
    // Stored, but not read back.
    if (!r.ok() && session.LastVerdict()) return failed(r, OneLine(r.text));
    // No verdict at all: the generic write-failure text.
    if (!r.ok()) return failed(r, OneLine(kv::LoadText(5430)));
    std::printf("%s\n", OneLine(kv::LoadText(5311)).c_str());
    kvctl::ReportVerdict(session);
    if (!p.report.empty()) {
      // The report pairs the record as found with the session's as-left values. A PDF failure
      // exits 2 although the monitor already holds the write.
      const auto content = kv::app::MakeSettingsReport(&found, session.AsLeft(), session.AsLeftFrom(),
                                                       kv::KvDate::now(), p.technician);
      if (const std::string error = kv::report::WriteSettingsReportPdf(p.report, content, p.paper); !error.empty())
        return Fail(kUsage, "report: " + OneLine(error));
      std::printf("%s\n", OneLine(kv::LoadText(5569, {p.report})).c_str());
    }
    return done(r);
  }
  if (command == "clock") {
    // Without --set `p.when` is empty; the time actually sent is printed from ClockSent.
    if (const Result r = session.SetClock(p.when); !r.ok()) return failed(r, OneLine(kv::LoadText(5430)));
    std::printf("%s\n", ctl::DateText(*session.ClockSent()).c_str());
    return kOk;
  }
  if (command == "power-off") {
    if (const Result r = session.PowerOff(); !r.ok()) return failed(r, "the monitor did not acknowledge the power-off");
    std::printf("%s\n", OneLine(kv::LoadText(5407)).c_str());
    return kOk;
  }
  if (command == "zero" || command == "span") {
    // The calibration record names the monitor and its gas.
    if (const Result r = session.Read(); !r.ok()) return failed(r, OneLine(kv::LoadText(5416)));
    if (const Result r = session.ReadGas(); !r.ok()) return failed(r, OneLine(kv::LoadText(5416)));
  }
  // A run that reached the monitor has its line in the calibration record.
  auto recorded = [&](const Result& r, int code) {
    if (r.logProblem.empty()) return code;
    Fail(kUsage, "calibration record: " + OneLine(r.logProblem));
    return code == kOk ? kUsage : code;
  };
  const kv::clsInstrument& gas = session.GasRecord();
  if (command == "zero") {
    const Result r = session.Zero();
    // The monitor ran the calibration and reported failure; the line quotes its result text, and
    // the run is still recorded.
    if (r.outcome == Outcome::CalibrationFailed)
      return recorded(r, fail(kMonitorFailed, "the monitor reports the zero calibration as failed (result \"" +
                                                  session.ZeroResultText() + "\")"));
    if (!r.ok()) return recorded(r, failed(r, CalibrationFailLine(r)));
    std::printf("zero ok\n");
    return recorded(r, kOk);
  }
  if (command == "span") {
    if (!gas.GasEnabled(0)) return fail(kMonitorFailed, OneLine(kv::LoadText(5365)));
    const int decimals = session.GasDecimals();
    // Without --conc the span uses the gas record's auto-calibration value, and the message shows
    // that value with the gas decimals.
    const float conc = p.conc ? *p.conc : gas.AutoCalib(0);
    const std::string what = p.conc ? "--conc " + args.value("conc").toStdString()
                                    : OneLine(kv::LoadText(5380)) + " " + kv::ValueText(conc, decimals);
    // The concentration is checked against the gas and its decimals before anything is sent; a
    // refusal exits 2.
    if (const std::string problem = kv::app::SpanConcentrationProblem(gas, conc, decimals); !problem.empty())
      return fail(kUsage, what + ": " + problem);
    const Result r = session.Span(conc);
    if (r.outcome == Outcome::CalibrationFailed)
      return recorded(r, fail(kMonitorFailed, "the monitor reports the span calibration (" + session.SpanFlag() +
                                                  ") as failed (result \"" + session.SpanResultText() + "\")"));
    if (!r.ok()) return recorded(r, failed(r, CalibrationFailLine(r)));
    std::printf("span ok (%s)\n", session.SpanFlag().c_str());
    return recorded(r, kOk);
  }
  if (command == "certificate") {
    // The last run of the monitor now connected.
    if (const Result r = session.Read(); !r.ok()) return failed(r, OneLine(kv::LoadText(5416)));
    std::string error;
    // The serial just read, trimmed, with no time: the last run of that monitor in the record.
    const auto run = PickRun(session.Values().AppFolder, Trimmed(record.SerialNo()), {}, error);
    if (!run) return Fail(kUsage, OneLine(error));
    if (auto failure = WriteCertificate(*run, p)) return Fail(failure->code, failure->reason);
    return kOk;
  }
  if (command == "watch") {
    const int count = p.count;
    if (const Result r = session.StartReadings(); !r.ok()) return failed(r, OneLine(kv::LoadText(5416)));
    const int point = gas.GasPoint(0);
    int shown = 0;
    // A count of 0 reads until a signal. Each line is flushed so a pipe sees readings as they
    // come.
    while ((count == 0 || shown < count) && !CancelSignals::requested()) {
      const Result r = session.WaitForReading();
      // A signal or a cancelled wait ends the loop, and the command then exits 0 after
      // StopReadings.
      if (CancelSignals::requested() || r.outcome == Outcome::Cancelled) break;
      // A port that went away says so at once; missing readings after the time-out.
      if (!r.ok()) return failed(r, OneLine(r.text));
      ++shown;
      // The time printed is the host clock when the reading arrived.
      std::printf("%s %s %s\n", kv::FormatDate(kv::KvDate::now(), "hh:nn:ss").c_str(),
                  kv::ValueText(*session.LatestReading(), point).c_str(), gas.GasUnit(0).c_str());
      std::fflush(stdout);
    }
    session.StopReadings();
    return kOk;
  }
  // Reached only for a command that FindCommand knows but no branch here handles.
  return Usage("unknown command " + command.toStdString());
}

}  // namespace

// Reports need a QGuiApplication for their fonts; without a display it runs
// on the offscreen platform. Every other command keeps the plain core.
bool DrawsReports(int argc, char** argv) {
  // Scans the raw argv before any parsing, so "certificate" or --report in any position picks the
  // GUI application.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "certificate" || arg == "--report" || arg.rfind("--report=", 0) == 0) return true;
  }
  return false;
}

// The offscreen platform's note that it has no runtime folder says nothing
// a script needs; everything else Qt says still goes to stderr.
void QuietRuntimeFolderNote(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Every other Qt message is formatted and printed as usual.
  if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Only report commands get a QGuiApplication. `args` owns the extended argv, and Qt keeps pointers
// to argc and argv, so both must outlive the application.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, std::vector<char*>& args) {
  if (!DrawsReports(argc, argv)) return std::make_unique<QCoreApplication>(argc, argv);
  qInstallMessageHandler(QuietRuntimeFolderNote);
  args.assign(argv, argv + argc);
  // Static, so the pointers put into argv stay valid for the whole run.
  static char platform[] = "-platform", offscreen[] = "offscreen";
  // The offscreen platform is added only when no platform is chosen and no X11 or Wayland display
  // is set.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    // Inserted right after the program name; argc grows by the two words.
    args.insert(args.begin() + 1, {platform, offscreen});
    argc += 2;
  }
  // argv ends with a null pointer, as programs expect.
  args.push_back(nullptr);
  return std::make_unique<QGuiApplication>(argc, args.data());
}

int main(int argc, char** argv) {
  std::vector<char*> appArgs;
  const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv, appArgs);
  QCoreApplication::setApplicationName("kv7300ctl");
  // The language of the texts follows the system locale.
  kv::SetLanguage(kv::LanguageForLocale(QLocale::system().name().toStdString()));

  QCoreApplication::setApplicationVersion(KV_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromStdString(ctl::Overview()));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addOptions({
      {"port", "Serial port name or device path.", "name"},
      {"simulate", "Use the built-in virtual monitor."},
      {"folder", "Application folder (configuration, logs); default: the one the desktop program uses.", "dir"},
      {"timeout", "Reply time-out in seconds.", "s"},
      {"retry", "Resends of a command after its first try (0: one try).", "n"},
      {"seq", "Store the read settings as a command-sequence file.", "file"},
      {"json", "Print the read record (or the fleet register's answer) as JSON."},
      {"due", "fleet list: only monitors due within this many days.", "days"},
      {"log", "Append the read to the update log."},
      {"id", "Write through Update ID (the same settings; logged as WriteID)."},
      {"dry-run", "Read the monitor and list what the write would change; write nothing."},
      {"no-verify", "Do not read back what the write stored."},
      {"yes", "fleet-run: write each monitor without asking."},
      {"set", "Clock to set, \"YYYY-MM-DD hh:mm:ss\".", "datetime"},
      {"conc", "Span gas concentration.", "value"},
      {"count", "Number of live readings; for fleet-run, of monitors.", "n"},
      {"cal-limit", "Seconds a zero calibration may run before it counts as failed.", "seconds"},
      {"suffix", "File-name suffix of the update log.", "text"},
      {"verbose", "Print the progress messages."},
      {"out", "certificate: the PDF to write.", "file"},
      {"serial", "certificate: the monitor's serial number, for a run from the calibration record.", "serial"},
      {"date", "certificate: the run's day (YYYY-MM-DD) or time (\"YYYY-MM-DD hh:mm:ss\").", "date"},
      {"report", "write: the as-found / as-left report (PDF) to write.", "file"},
      {"technician", "The technician named on the report (default: the configuration's).", "name"},
      {"paper", "Report paper: a4 or letter (default: the configuration's).", "size"},
      {"register", "Fleet register: postgresql://user@host:port/database (default: the configuration's, else "
                   "kv7300.db in the application folder).", "url"},
  });
  parser.addPositionalArgument("command", "The command to run; kv7300ctl COMMAND --help tells more.");
  // parse() rather than process(), so an error is reported through Usage with exit 2 and not by
  // Qt.
  const bool parsed = parser.parse(QCoreApplication::arguments());
  const QStringList pos = parser.positionalArguments();
  const QString command = pos.isEmpty() ? QString() : pos.at(0);
  const ctl::CommandInfo* info = ctl::FindCommand(command.toStdString());
  // The usage line points at the command's help only when the command is known.
  if (!parsed) return Usage(parser.errorText().toStdString(), info ? command : QString());
  if (parser.isSet(help) || parser.isSet("help-all")) {
    if (info) {
      std::fputs(ctl::CommandHelp(*info).c_str(), stdout);
      return kOk;
    }
    // Shows the general help and exits with status 0; the code below is not reached.
    parser.showHelp(0);
  }
  if (parser.isSet(version)) {
    std::printf("kv7300ctl %s\n", KV_VERSION);
    return kOk;
  }

  // Positional counts: write and fleet-run take exactly one file, fleet is checked by
  // ParseFleetArgs, and every other command takes none.
  if (pos.isEmpty()) return Usage("no command given");
  if (!info) return Usage("unknown command " + command.toStdString());
  if (command == "write" && pos.size() != 2) return Usage("write wants one command-sequence file", command);
  if (command == "fleet-run" && pos.size() != 2) return Usage("fleet-run wants one command-sequence file", command);
  if (command != "write" && command != "fleet-run" && command != "fleet" && pos.size() != 1)
    return Usage("unexpected argument " + pos.at(1).toStdString(), command);
  if (parser.isSet("dry-run") && command != "write") return Usage("--dry-run goes with write only", command);
  // A fleet run counts a monitor done only once it is read back.
  if (parser.isSet("no-verify") && command != "write") return Usage("--no-verify goes with write only", command);
  if (parser.isSet("yes") && command != "fleet-run") return Usage("--yes goes with fleet-run only", command);
  // --port and --simulate choose the port in two different ways in Connect, so only one may be
  // given.
  if (parser.isSet("port") && parser.isSet("simulate")) return Usage("--port and --simulate exclude each other");
  kvctl::FleetArgs fleetArgs;
  if (command == "fleet") {
    // --due is passed as raw text; ParseFleetArgs checks its number and that it goes with list.
    const std::optional<QString> due = parser.isSet("due") ? std::optional<QString>(parser.value("due")) : std::nullopt;
    if (const std::string error = kvctl::ParseFleetArgs(pos, parser.isSet("json"), due, fleetArgs); !error.empty())
      return Usage(error, command);
  } else if (parser.isSet("due")) {
    return Usage("--due goes with fleet list only", command);
  }
  // --report is refused both for other commands and with --dry-run, which writes nothing.
  if (parser.isSet("report") && command != "write") return Usage("--report goes with write only", command);
  if (parser.isSet("report") && parser.isSet("dry-run"))
    return Usage("--report goes with a write, not with --dry-run", command);
  // The options that only the certificate command reads.
  for (const char* option : {"out", "serial", "date"})
    if (parser.isSet(option) && command != "certificate")
      return Usage(std::string("--") + option + " goes with certificate only", command);

  // ports needs no folder, configuration or lock, so it lists the serial ports before any of them
  // is touched.
  if (command == "ports") {
    for (const auto& p : kv::ListSerialPorts())
      std::printf("%s\t%s\t%s%s\n", qPrintable(p.portName), qPrintable(p.systemLocation), qPrintable(p.description),
                  p.converter ? "\t[USB converter]" : "");
    return kOk;
  }

  // Held until the session (its serial log among it) has closed.
  std::unique_ptr<kv::FolderLock> lock;
  // Declared before the session and so destroyed after it; the session holds a pointer to the
  // register through SetRegister.
  std::unique_ptr<kv::app::FleetRegister> fleet;
  kv::QtPortFactory ports;
  // The session pumps the Qt event loop through PumpOnce while it waits on the link.
  kv::app::Session session(ports, &kv::QtLinkHost::PumpOnce);
  kv::ProgramValues& values = session.Values();
  std::error_code ec;
  std::filesystem::path folder;
  if (parser.isSet("folder")) {
    // Made absolute and canonical; the folder must already exist as a directory.
    folder = std::filesystem::weakly_canonical(std::filesystem::absolute(parser.value("folder").toStdString()), ec);
    if (ec || !std::filesystem::is_directory(folder)) return Fail(kUsage, "no such folder: " + parser.value("folder").toStdString());
  } else {
    // The desktop program's folder, made on first use: both share one configuration.
    std::string error;
    folder = kv::ResolveAppFolder({}, error);
    if (folder.empty()) return Fail(kUsage, OneLine(error));
  }
  // The configuration is read before the command options, which override its values.
  const kv::ConfigReadReport report = kv::LoadProgramValues(values, folder.string());
  // On defaults the update log would get another name and the serial logs
  // another rotation: nothing goes on.
  if (report.unreadable) return Fail(kUsage, OneLine(report.error));
  // A configuration read only up to some line, or with other errors, is warned about with exit
  // code kOk ignored; the run goes on with what was read.
  if (report.stoppedAtLine > 0)
    Fail(kOk, std::string(kv::kUserConfigFileName) + " stopped at line " + std::to_string(report.stoppedAtLine) + ": " +
                  report.error);
  else if (!report.error.empty())
    Fail(kOk, report.error);
  // The configuration's bounds.
  for (auto [name, target, top] : {std::tuple{"timeout", &values.CommTimeout, kv::kCommTimeoutMax},
                                   std::tuple{"retry", &values.CommRetry, kv::kCommRetryMax}}) {
    if (!parser.isSet(name)) continue;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < 0 || v > top)
      return Usage(std::string("--") + name + " wants a whole number from 0 to " + std::to_string(top));
    *target = static_cast<int16_t>(v);
  }
  if (parser.isSet("cal-limit")) {
    bool ok = false;
    const int v = parser.value("cal-limit").toInt(&ok);
    // One second to one day.
    if (!ok || v < 1 || v > 86400) return Usage("--cal-limit wants a whole number of seconds from 1 to 86400");
    values.CalibrationLimitSeconds = v;
  }

  if (parser.isSet("suffix")) values.FactoryRecordSuffix = parser.value("suffix").toStdString();
  // Refused before anything is sent where the suffix forms the update log's path.
  const bool logs = (command == "write" && !parser.isSet("dry-run")) || (command == "read" && parser.isSet("log")) ||
                    command == "fleet-run";
  // SuffixError is always computed but only refuses when a log will be written.
  if (const std::string error = kv::SuffixError(values.FactoryRecordSuffix); logs && !error.empty())
    return Fail(kUsage, OneLine(error));
  if (logs)
    if (const std::string error = kv::UpdateLogWritableError(values); !error.empty())
      return Fail(kUsage, "update log: " + OneLine(error));

  // Printed after the options are applied, so --timeout, --retry, --cal-limit and --suffix show in
  // the output.
  if (command == "config") {
    for (const auto& line : kv::ProgramValueLines(values)) std::printf("%s\n", line.c_str());
    return kOk;
  }

  // The register only: no port, no folder lock, so it runs beside the
  // desktop program and other kv7300ctl runs on the same folder.
  if (command == "fleet") {
    std::string error;
    // --register overrides the configured register URL.
    const std::string url = parser.isSet("register") ? parser.value("register").toStdString() : values.RegisterUrl;
    fleet = kv::OpenRegister(url, folder, error);
    if (!fleet) return Fail(kMonitorFailed, OneLine(kv::LoadText(5812, {error})));
    // An import queues what a server cannot take now; a list needs the register.
    if (const std::string problem = fleet->Problem(); !problem.empty() && fleetArgs.command != "import")
      return Fail(kMonitorFailed, OneLine(kv::LoadText(5812, {problem})));
    int code = kOk;
    // Each file is imported on its own: a failing file sets exit 1 and the next one is still
    // tried.
    if (fleetArgs.command == "import") {
      for (const QString& file : fleetArgs.files) {
        const kv::app::FleetImportReport report = kv::app::ImportFleetFile(*fleet, file.toStdString());
        for (const std::string& problem : report.problems) std::fprintf(stderr, "kv7300ctl: %s\n", problem.c_str());
        if (!report.error.empty()) {
          std::fprintf(stderr, "kv7300ctl: %s\n", OneLine(report.error).c_str());
          code = kMonitorFailed;
          continue;
        }
        // A file with problems still gets its summary line, but the exit code becomes 1.
        if (!report.problems.empty()) code = kMonitorFailed;
        std::printf("%s\n", OneLine(report.Summary()).c_str());
      }
    } else {
      code = kvctl::RunFleetQuery(*fleet, fleetArgs);
    }
    // The register's notes come after the command's output, each on its own stderr line.
    for (const std::string& note : fleet->Notes())
      std::fprintf(stderr, "kv7300ctl: %s\n", OneLine(kv::LoadText(5812, {note})).c_str());
    return code;
  }

  // Arguments and files are checked before the folder is taken and the logs move.
  Prepared prepared;
  // The configured paper is set before Prepare, so --paper can still override it.
  if (values.ReportLetter) prepared.paper = kv::report::Paper::Letter;
  if (auto failure = Prepare(session, command, parser, prepared))
    return failure->argument ? Usage(failure->reason, command) : Fail(failure->code, failure->reason);
  // Prepare checks only a --technician that was given; the configured name is taken as it is.
  if (!parser.isSet("technician")) prepared.technician = values.Technician;

  // A run from the record needs no monitor.
  if (command == "certificate" && parser.isSet("serial")) {
    std::string error;
    const auto run = PickRun(folder, Trimmed(parser.value("serial").toStdString()), parser.value("date"), error);
    if (!run) return Fail(kUsage, OneLine(error));
    if (auto failure = WriteCertificate(*run, prepared)) return Fail(failure->code, failure->reason);
    return kOk;
  }

  // Ticks and pumps the link from here on.
  kv::SessionAdapter host(session);
  Progress progress(parser.isSet("verbose"));
  session.AddObserver(&progress);
  // SIGINT and SIGTERM are caught only from here on; before this they end the program at once.
  CancelSignals cancelSignals;
  // First signal: Cancel, plus a note when the running step cannot be cancelled. Second signal:
  // CancelNow.
  cancelSignals.onCancel = [&session] {
    if (CancelSignals::requestedTwice()) {
      session.CancelNow();
      return;
    }
    session.Cancel();
    if (!session.Busy().cancellable) Fail(kOk, OneLine(kv::LoadText(5685)));
  };
  // Taken only after every check has passed; a held folder exits 2 before any serial log is
  // started.
  lock = std::make_unique<kv::FolderLock>(folder);
  if (const std::string error = lock->Take(); !error.empty()) return Fail(kUsage, OneLine(error));
  // Messages from starting the serial logs are warnings; the command goes on.
  for (const auto& message : kv::StartSerialLogs(folder, report, values.SerialLogEnabled))
    Fail(kOk, message);

  // A register that cannot be used is said; the command goes on without it.
  {
    std::string error;
    // Opened again for the session: an error is printed and the session runs with a null register.
    fleet = kv::OpenRegister(parser.isSet("register") ? parser.value("register").toStdString() : values.RegisterUrl,
                             folder, error);
    if (!error.empty()) std::fprintf(stderr, "kv7300ctl: %s\n", OneLine(kv::LoadText(5812, {error})).c_str());
    if (fleet) {
      for (const std::string& note : fleet->Notes())
        std::fprintf(stderr, "kv7300ctl: %s\n", OneLine(kv::LoadText(5812, {note})).c_str());
      if (!fleet->Problem().empty())
        std::fprintf(stderr, "kv7300ctl: %s\n", OneLine(kv::LoadText(5812, {fleet->Problem()})).c_str());
    }
    // The pointer may be null, and the register stays owned here.
    session.SetRegister(fleet.get());
  }

  // A signal during the set-up ends the command before any port is opened.
  if (CancelSignals::requested()) return Cancelled();
  // --no-verify switches off the read-back of each write.
  session.SetVerifyWrites(!parser.isSet("no-verify"));
  std::string portName;
  const bool fleetRun = command == "fleet-run";
  // fleet-run opens the port without waiting for a monitor; every other command waits for the
  // connection poll.
  if (auto failure = Connect(session, parser, portName, !fleetRun)) return Fail(failure->code, failure->reason);
  // RunFleet's stop polls the signal state, and its pump is the same PumpOnce the session uses.
  if (fleetRun)
    return kvctl::RunFleet(session, prepared.file,
                           {portName, parser.isSet("yes"), prepared.count, [] { return CancelSignals::requested(); },
                            &kv::QtLinkHost::PumpOnce});
  return RunCommand(session, command, parser, prepared, portName);
}
