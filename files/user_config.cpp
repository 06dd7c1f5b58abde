/*
 * Reads and writes the program's tab-separated configuration file into and out of ProgramValues.
 * Reading loads the whole file with POSIX calls and hands each line to one clsToken. The
 * upper-cased first token picks a row of kKeys, and that row's function stores the fields through
 * a Fields view of the same tokenizer. A range check in Fields or a row throws, and the reading
 * stops there with the line number reported. Writing builds the full text in UserConfigText,
 * including the password scrambled twice, and WriteUserConfig passes it to an atomic file write;
 * LoadProgramValues applies the defaults before reading.
 */
#include "files/user_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/token.h"
#include "base/value_formats.h"

namespace kv {

namespace {

// Thrown by Fields and the row functions to end the reading; ReadUserConfig catches it, like any
// std::exception, and records the line number and message.
struct StopReading : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Value fields of one line, read by position: a numeric field that is not a
// number takes its default; one outside its type's range stops the reading.
class Fields {
 public:
  // Holds a reference, not a copy: the one Fields made before the loop sees each new line once the
  // tokenizer's source is set, so the clsToken must outlive it.
  explicit Fields(const clsToken& t) : t_(t) {}
  std::string text(int i) const { return t_.Tokens(i); }
  // Fields this line has; slots past them still hold an earlier line's.
  int count() const { return t_.TokenCount(); }
  // TRUE in any case counts, so the writer's True and TRUE both read back as set; anything else,
  // an empty field too, gives false.
  bool flag(int i) const { return ToUpperAscii(t_.Tokens(i)) == "TRUE"; }
  bool numeric(int i) const { return IsNumeric(t_.Tokens(i)); }
  // A 16-bit field that must also lie within lo..hi.
  int16_t bounded(int i, int16_t def, int16_t lo, int16_t hi) const {
    // Example with lo 0 and hi 3: a field x gives the default, 2 passes, 5 throws here, and 40000
    // already throws in int16 as beyond 16 bits.
    const int16_t v = int16(i, def);
    if (v < lo || v > hi)
      throw StopReading("value out of its range " + std::to_string(lo) + ".." + std::to_string(hi) + ": " + text(i));
    return v;
  }
  int16_t int16(int i, int16_t def) const { return whole(i, def, ToInteger, "16-bit"); }
  int32_t int32(int i, int32_t def) const { return whole(i, def, ToLong, "32-bit"); }
  float single(int i, float def) const {
    const std::string s = t_.Tokens(i);
    // A field ParseNumber rejects keeps the default; a number SingleFromDouble cannot give as a
    // float stops the reading.
    const auto v = ParseNumber(s);
    if (!v) return def;
    const auto f = SingleFromDouble(*v);
    if (!f) throw StopReading("value out of the single range: " + s);
    return *f;
  }

 private:
  // A field that is no number keeps the default; one beyond the type stops the reading.
  template <class T>
  T whole(int i, T def, std::optional<T> (*parse)(std::string_view), const char* type) const {
    const std::string s = t_.Tokens(i);
    if (!IsNumeric(s)) return def;
    const auto v = parse(s);
    if (!v) throw StopReading(std::string("value out of the ") + type + " range: " + s);
    return *v;
  }

  const clsToken& t_;
};

// Turns the file's -1 into kNoValue, as ReadGasInst does in place for STEL and TWA; any other
// value passes unchanged.
float NoValueForMinusOne(float v) { return v == -1.0f ? kNoValue : v; }

void ReadGasInst(const Fields& f, ProgramValues& v) {
  // A line whose gas number is not numeric is passed over; any number but 1 stops the reading, so
  // i is always 0 for the slots below.
  if (!f.numeric(1)) return;
  const int16_t n = f.int16(1, 0);
  if (n != 1) throw StopReading("gas number out of range: " + f.text(1));
  const int i = n - 1;
  clsInstrument& d = v.DefaultRecord;
  d.setGasName(i, f.text(2));
  d.setGasEnabled(i, f.flag(3));
  v.GasLocked[i] = f.flag(4);
  d.setGasPoint(i, f.int16(5, 0));
  d.setGasUnit(i, f.text(6));
  d.setWarning(i, f.single(7, 0.0f));
  d.setAlarm(i, f.single(8, 0.0f));
  d.setStel(i, f.single(9, 0.0f));
  if (d.Stel(i) == -1.0f) d.setStel(i, kNoValue);
  d.setTwa(i, f.single(10, 0.0f));
  if (d.Twa(i) == -1.0f) d.setTwa(i, kNoValue);
  d.setGasDesit(i, f.single(11, 0.0f));
  d.setGasFullScale(i, f.single(12, 0.0f));
  d.setAutoCalib(i, f.single(13, 0.0f));
  v.FactAutoCal[i] = f.single(14, 0.0f);
  v.GraphColor[i] = f.int32(15, 0);
}

void ReadChgGas(const Fields& f, ProgramValues& v) {
  // Both group and entry must be numeric or the line is skipped; numeric values outside
  // 1..kChgGasGroups or 1..kChgGasEntries stop the reading before the 1-based numbers index the
  // table.
  if (!f.numeric(1) || !f.numeric(2)) return;
  const int16_t g = f.int16(1, 0);
  const int16_t e = f.int16(2, 0);
  if (g < 1 || g > kChgGasGroups) throw StopReading("gas group out of range: " + f.text(1));
  if (e < 1 || e > kChgGasEntries) throw StopReading("gas entry out of range: " + f.text(2));
  ChgGasEntry& c = v.ChgGasTable[g - 1][e - 1];
  c.Name = f.text(3);
  c.Enabled = f.flag(4);
  c.Locked = f.flag(5);
  c.Points = f.int16(6, 0);
  c.Unit = f.text(7);
  c.Warning = f.single(8, 0.0f);
  c.Alarm = f.single(9, 0.0f);
  c.Stel = NoValueForMinusOne(f.single(10, 0.0f));
  c.Twa = NoValueForMinusOne(f.single(11, 0.0f));
  c.Digit = f.single(12, 0.0f);
  c.FullScale = f.single(13, 0.0f);
  c.AutoCal = f.single(14, 0.0f);
}

using KeyAction = void (*)(const Fields&, ProgramValues&);

struct KeyRow {
  std::string_view key;
  KeyAction apply;
};

// Searched linearly against the upper-cased first field, so each key here must be upper case; a
// key with no row, such as IrCOMM Num, is passed over. Rows read their fields by position,
// starting at 1.
const KeyRow kKeys[] = {
    {"FACTORY RECORD SUFFIX", [](const Fields& f, ProgramValues& v) { v.FactoryRecordSuffix = f.text(1); }},
    {"EXECUTE COUNT", [](const Fields& f, ProgramValues& v) { v.ExecuteCount = f.int32(1, 0); }},
    // The register's address; its password, when it has one, scrambled in the next field.
    {"REGISTER",
     [](const Fields& f, ProgramValues& v) {
       // The URL's own password is dropped; the one used is field 2 unscrambled, put before the
       // first '@'. Example: bare u@host with password pw gives u:pw@host; without '@' or a
       // password the bare text stands. count() keeps a field 2 left over from an earlier line
       // out.
       const auto [bare, ignored] = SplitUrlPassword(f.text(1));
       const std::string password = f.count() > 2 ? UnscrambleText(f.text(2)) : std::string();
       const auto at = bare.find('@');
       v.RegisterUrl = password.empty() || at == std::string::npos
                           ? bare
                           : bare.substr(0, at) + ":" + password + bare.substr(at);
     }},
    {"SERIAL LOG FILE", [](const Fields& f, ProgramValues& v) { v.SerialLogEnabled = ToUpperAscii(f.text(1)) == "ON"; }},
    {"DELAY", [](const Fields& f, ProgramValues& v) { v.CommDelay = f.int16(1, 100); }},
    {"TIMEOUT", [](const Fields& f, ProgramValues& v) { v.CommTimeout = f.bounded(1, 3, 0, kCommTimeoutMax); }},
    {"RETRY", [](const Fields& f, ProgramValues& v) { v.CommRetry = f.bounded(1, 3, 0, kCommRetryMax); }},
    {"AUTO LOAD MODE",
     [](const Fields& f, ProgramValues& v) {
       v.AutoLoadEnabled = f.flag(1);
       v.AutoRemoveEnabled = f.flag(2);
     }},
    {"FONT",
     [](const Fields& f, ProgramValues& v) {
       v.ProgramFont.Name = f.text(1);
       v.ProgramFont.Size = f.single(2, 9.0f);
       v.ProgramFont.Bold = f.flag(3);
       v.ProgramFont.Italic = f.flag(4);
       v.ProgramFont.Underline = f.flag(5);
     }},
    {"CALIB. RANGE", [](const Fields& f, ProgramValues& v) { v.CalibRange[0] = f.int16(1, 0); }},
    {"DEFAULTVALUE1",
     [](const Fields& f, ProgramValues& v) {
       clsInstrument& d = v.DefaultRecord;
       d.setCalLimit(f.int16(1, 90));
       d.setLcdBackLight(f.int16(2, 30));
       d.setAlarmMode(f.int16(3, 1));
       d.setIntervals(f.int16(4, 5));
       d.setDispCalLimit(f.int16(5, 0));
       d.setCalCheck(f.int16(6, 0));
     }},
    {"DEFAULTVALUE2",
     [](const Fields& f, ProgramValues& v) {
       clsInstrument& d = v.DefaultRecord;
       d.setLogOverWrite(f.int16(1, 1));
       d.setFlowValue(f.int16(2, 128));
       d.setAlarmO2(f.int16(3, 1));
       d.setAutoZero(f.int16(4, 0));
       d.setDemandZero(f.int16(5, 1));
       d.setUseUserPassword(f.int16(6, 0));
     }},
    {"GAS INST", ReadGasInst},
    {"CONV PARAM",
     [](const Fields& f, ProgramValues& v) {
       // The enabled flag the writer saves is not read: loading always sets it off.
       v.ConvFactor = f.single(1, 0.2f);
       v.ConvEnabled = false;
     }},
    {"CHGGAS", ReadChgGas},
    {"SIZE VALUES",
     [](const Fields& f, ProgramValues& v) {
       const int16_t state = f.int16(1, 0);
       // Only states 0 and 2 are kept; 1 or any other number becomes 0.
       v.MainWindowState = (state == 0 || state == 2) ? state : 0;
       v.MainWindowWidth = f.single(2, 7680.0f);
       v.MainWindowHeight = f.single(3, 5760.0f);
     }},
    {"PRT WIDTH",
     [](const Fields& f, ProgramValues& v) {
       v.PrtWidth[0] = f.single(1, 1.0f);
       v.PrtWidth[1] = f.single(2, 1.0f);
     }},
    {"KV-7300", [](const Fields& f, ProgramValues& v) { v.ProgramPassword = UnscrambleText(UnscrambleText(f.text(1))); }},
    {"CALUNITONWAIT", [](const Fields& f, ProgramValues& v) { v.CalUnitOnWait = f.int16(1, 120); }},
    {"CALSPANONWAIT", [](const Fields& f, ProgramValues& v) { v.CalSpanOnWait = f.int16(1, 120); }},
    {"CALSPANOFFWAIT", [](const Fields& f, ProgramValues& v) { v.CalSpanOffWait = f.int16(1, 30); }},
    {"COMPLETELY VIEW", [](const Fields& f, ProgramValues& v) { v.CompletelyView = f.flag(1); }},
    {"TREND SEARCH",
     [](const Fields& f, ProgramValues& v) {
       v.TrendBefore = f.int16(1, 0);
       v.TrendAfter = f.int16(2, 0);
     }},
    // Read for its range check only.
    {"LIMITDAYS", [](const Fields& f, ProgramValues&) { (void)f.int16(1, 0); }},
};

std::string TrueFalse(bool on) { return on ? "True" : "False"; }
std::string TRUEFALSE(bool on) { return on ? "TRUE" : "FALSE"; }

// Up to four decimals, trailing zeros dropped.
std::string FontSizeText(float size) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(size), std::chars_format::fixed, 4);
  std::string s(buf, res.ptr);
  // Fixed notation with four decimals always has a point for a finite size, so 9.5 gives 9.5000
  // and then 9.5, and 10 gives 10; inf and nan have no point and stay as they are. A tiny negative
  // size gives -0.0000, then -0, returned as 0.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

std::string MakerLine() {
  // Picks one of two comment lines by whether loaded text 101 reads EN; the reader skips either as
  // a comment.
  return LoadText(101) == "EN" ? ";        Copyright (C) 2025 KV-7300 monitor maker"
                               : ";        Copyright (C) 2025 KV-7300 monitor maker (JP)";
}

}  // namespace

std::filesystem::path UserConfigPath(const ProgramValues& values) {
  return std::filesystem::path(values.AppFolder) / kUserConfigFileName;
}

ConfigReadReport ReadUserConfig(ProgramValues& values) {
  ConfigReadReport report;
  const auto path = UserConfigPath(values);
  auto unreadable = [&](const std::string& why) {
    report.unreadable = true;
    report.error = "Cannot read \"" + path.string() + "\": " + why;
    return report;
  };

  struct stat st {};
  // A missing file, or a path part that is no folder, returns the untouched report with fileFound
  // false; any other stat failure counts as a file found but unreadable.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return report;  // no file: the defaults stand
    report.fileFound = true;
    return unreadable(std::strerror(errno));
  }
  report.fileFound = true;
  // Folders and other kinds of non-regular file are refused before open, so no line is applied and
  // error gives the reason.
  if (S_ISDIR(st.st_mode)) return unreadable(std::strerror(EISDIR));
  if (const std::string kind = NotRegularFileKind(path); !kind.empty())
    return unreadable("it is " + kind + ", not a regular file");

  // O_NONBLOCK: a FIFO put there after the check must not hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return unreadable(std::strerror(errno));
  std::string text;
  char buf[8192];
  for (;;) {
    // Reads to the end in 8 KiB pieces and retries on EINTR. Any other read error closes the
    // descriptor and reports the file unreadable before any line has been applied.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      return unreadable(std::strerror(err));
    }
  }
  ::close(fd);
  // A byte-order mark some editors put first is not part of the first key.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::istringstream content(std::move(text));

  // Set up to match UserConfigText: ';' starts a comment, fields are split on tabs only, and
  // single quotes mark the quoted names the writer puts out.
  clsToken token;
  token.ClearComments();
  token.ClearDelimiters();
  token.ClearStrings();
  token.AddComments(";");
  token.AddDelimiters("\t");
  token.AddStrings("'");
  const Fields fields(token);

  std::string line;
  int lineNo = 0;
  while (std::getline(content, line)) {
    // Counts every line, comments and blanks too, so stoppedAtLine is the 1-based line in the
    // file.
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      token.setSource(line);
      // A comment, a blank line or a key with no value has fewer than two tokens and is skipped.
      if (token.TokenCount() < 2) continue;
      const std::string key = ToUpperAscii(token.Tokens(0));
      for (const KeyRow& row : kKeys) {
        if (row.key == key) {
          row.apply(fields, values);
          break;
        }
      }
    } catch (const std::exception& e) {
      // Any exception from a row, StopReading or one from unscrambling a password, ends the loop
      // at this line; later lines are never read.
      report.stoppedAtLine = lineNo;
      report.error = e.what();
      break;
    }
  }
  return report;
}

std::string ScrambleText(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Each byte plus its position becomes two characters, low four bits first, each offset by 70.
    // Example: A (65) at position 0 gives t = 65, so 71 and 74, that is GJ. The check throws once
    // t reaches 2976, which only positions from 2721 on can reach.
    const unsigned t = static_cast<unsigned>(k) + static_cast<unsigned char>(text[k]);
    if (t / 16 + 70 > 255) throw ConversionError("text too long to scramble");
    out.push_back(static_cast<char>(t % 16 + 70));
    out.push_back(static_cast<char>(t / 16 + 70));
  }
  return out;
}

std::string UnscrambleText(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; 2 * k + 2 <= text.size(); ++k) {
    const int lo = static_cast<unsigned char>(text[2 * k]) - 70;
    const int hi = static_cast<unsigned char>(text[2 * k + 1]) - 70;
    // Reverses ScrambleText: only the low four bits of the first character count, the second gives
    // the multiple of 16, and the position is subtracted. Example: GJ at position 0 gives 4*16 + 1
    // - 0 = 65, that is A. Other input can give a code outside 0..255, which throws.
    const long code = static_cast<long>(hi) * 16 + (lo & 15) - static_cast<long>(k);
    if (code < 0 || code > 255) throw ConversionError("scrambled text gives a character code out of 0..255");
    out.push_back(static_cast<char>(code));
  }
  return out;
}

std::string UserConfigText(const ProgramValues& v, KvDate now) {
  std::string out;
  auto line = [&out](std::string_view s) {
    out.append(s);
    out.append("\r\n");
  };
  auto lines = [&line](std::initializer_list<std::string_view> ls) {
    for (auto s : ls) line(s);
  };
  const std::string T = "\t";
  auto n = [](auto x) { return std::to_string(x); };
  auto s = [](float x) { return SingleText(x); };
  auto q = [](const std::string& x) { return "'" + x + "'"; };
  const clsInstrument& d = v.DefaultRecord;

  line(";");
  line(";            KV-7300 Data logger program");
  line(";      Last update = " + GeneralDate(now));
  line(";         Delimiter is tab,comma(,) character");
  line(";           This file is changed set menu");
  line(";");
  line(MakerLine());
  lines({";", ""});
  // Saves count one more run, stopping at the int32 maximum instead of overflowing.
  const int32_t count = v.ExecuteCount == std::numeric_limits<int32_t>::max() ? v.ExecuteCount : v.ExecuteCount + 1;
  line("Execute Count" + T + n(count));
  line("Serial Log File" + T + (v.SerialLogEnabled ? "ON" : "OFF"));
  line("Factory Record Suffix" + T + v.FactoryRecordSuffix);
  line("IrCOMM Num" + T + n(v.IrCommNum));
  line("COMM Settings" + T + v.CommSettings);
  // A zero timeout, delay or retry is written as 3, 300 and 3; on reading, a non-numeric field
  // gives 3, 100 and 3.
  line("Timeout" + T + n(v.CommTimeout == 0 ? 3 : v.CommTimeout));
  line("Delay" + T + n(v.CommDelay == 0 ? 300 : v.CommDelay));
  line("Retry" + T + n(v.CommRetry == 0 ? 3 : v.CommRetry));
  // Only when set, so a file without a register reads as it always did.
  if (!v.RegisterUrl.empty()) {
    const auto [bare, password] = SplitUrlPassword(v.RegisterUrl);
    // The address is written quoted and without its password, which goes scrambled into a field of
    // its own, the one the REGISTER row unscrambles and puts back before '@'.
    line("Register" + T + q(bare) + (password.empty() ? std::string() : T + ScrambleText(password)));
  }
  lines({"", ";", "; Formats = Autoload enable, Auto remove data enable", ";"});
  line("Auto Load Mode" + T + TrueFalse(v.AutoLoadEnabled) + T + TrueFalse(v.AutoRemoveEnabled));
  lines({"", ";", "; Formats = Name , Size , Bold , Italic , Underline (Font setting)", ";"});
  const FontData& f = v.ProgramFont;
  line("Font" + T + q(f.Name) + T + FontSizeText(f.Size) + T + TrueFalse(f.Bold) + T + TrueFalse(f.Italic) + T +
       TrueFalse(f.Underline));
  lines({"", ";", "; Formats = Scale , Back , Cursor (RGB) (Color datas), Gas1, Gas2, Gas3, Gas4", ";"});
  line("Graph Color\t0\t0\t0\t0\t1\t0\t0");
  lines({"", ";", "; Formats = Gas1...Gas4 (Calibration Range ... Serial Value Format)", ";"});
  line("Calib. Range" + T + s(v.CalibRange[0]));
  line("");
  lines({";", "; Gas Instrument Information.", ";",
         "; CalibLimit, BackLightTime, AlarmPattern, IntervalCycle, Cal Disp,  Cal Proc"});
  line("DefaultValue1" + T + n(d.CalLimit()) + T + n(d.LcdBackLight()) + T + n(d.AlarmMode()) + T +
       n(d.Intervals()) + T + n(d.DispCalLimit()) + T + n(d.CalCheck()));
  line("; Overwrite, FlowDA, Oxy alarm type, Auto Zero, Demand Zero, Enabled UserPassword");
  line("DefaultValue2" + T + n(d.LogOverWrite()) + T + n(d.FlowValue()) + T + n(d.AlarmO2()) + T +
       n(d.AutoZero()) + T + n(d.DemandZero()) + T + n(d.UseUserPassword()));
  lines({";", "; Gas Instrument Information.",
         "; Format = No , Name , Enabled , Locked , Points , Unit , Warning , Alarm , STEL , TWA , Digit , "
         "FullSacle , AutoCal ,  Fact AutoCal. , GraphColor",
         ";"});
  // Only gas 1 is written, the one number ReadGasInst accepts. Enabled goes out as TRUE/FALSE and
  // Locked as True/False; Fields::flag reads both.
  line("Gas Inst" + T + "1" + T + q(d.GasName(0)) + T + TRUEFALSE(d.GasEnabled(0)) + T + TrueFalse(v.GasLocked[0]) +
       T + n(d.GasPoint(0)) + T + q(d.GasUnit(0)) + T + s(d.Warning(0)) + T + s(d.Alarm(0)) + T + s(d.Stel(0)) +
       T + s(d.Twa(0)) + T + s(d.GasDesit(0)) + T + s(d.GasFullScale(0)) + T + s(d.AutoCalib(0)) + T +
       s(v.FactAutoCal[0]) + T + n(v.GraphColor[0]));
  line("");
  line("Conv Param" + T + s(v.ConvFactor) + T + TrueFalse(v.ConvEnabled));
  lines({"", ";", ";Changed Gas Lists",
         "; Format = GasNo , No , Name , Enabled , Locked , Points , Unit , Warning , Alarm , STEL , TWA , Digit "
         ", FullSacle , AutoCal",
         ";"});
  line("; GasNo 1");
  // Writes the sixteen entries of group 1 only; other groups of ChgGasTable are not saved.
  for (int e = 0; e < 16; ++e) {
    const ChgGasEntry& c = v.ChgGasTable[0][e];
    line("ChgGas" + T + "1" + T + n(e + 1) + T + q(c.Name) + T + TRUEFALSE(c.Enabled) + T + TrueFalse(c.Locked) +
         T + n(c.Points) + T + q(c.Unit) + T + s(c.Warning) + T + s(c.Alarm) + T + s(c.Stel) + T + s(c.Twa) + T +
         s(c.Digit) + T + s(c.FullScale) + T + s(c.AutoCal));
  }
  lines({";", "; Calibration Timer 1 : Cal.Unit On After Zero Calib, Bitween wait time."});
  line("CalUnitOnWait" + T + n(v.CalUnitOnWait));
  line("; Calibration Timer 2 : Span Gas valve On To Span Calib, Bitween wait time.");
  line("CalSpanOnWait" + T + n(v.CalSpanOnWait));
  line("; Calibration Timer 3 : Span valve Off After Cal.Unit Off, Bitween wait time.");
  line("CalSpanOffWait" + T + n(v.CalSpanOffWait));
  lines({"", "; ", "; Format = SerialNo,StationID,UserID"});
  line("Data Select\tFalse\tFalse\tFalse");
  lines({"", ";", "; Formats = Form status , Form Width , Form Height (Twips value)", ";"});
  line("Size Values" + T + n(v.MainWindowState) + T + s(v.MainWindowWidth) + T + s(v.MainWindowHeight));
  lines({"", ";", "; Formats = Printing Data Line Width, Printing Scale Line Width", ";"});
  line("Prt Width" + T + s(v.PrtWidth[0]) + T + s(v.PrtWidth[1]));
  lines({"", ";", "; Format = True or False", ";"});
  line("Completely View" + T + TrueFalse(v.CompletelyView));
  lines({"", ";", "; ; Format = Before Event , After Event", ";"});
  line("Trend Search" + T + n(v.TrendBefore) + T + n(v.TrendAfter));
  lines({"", ";"});
  // Scrambled twice, so the field is four times the password's length, and the KV-7300 row
  // unscrambles twice. Example: A becomes GJ, then MJQJ. A password long enough to reach
  // ScrambleText's limit throws here, and WriteUserConfig returns that as its error.
  line("KV-7300" + T + ScrambleText(ScrambleText(v.ProgramPassword)));
  return out;
}

std::string WriteUserConfig(const ProgramValues& values, KvDate now) {
  std::string text;
  try {
    // The text is built before any file operation, so a throw here returns without touching the
    // disk.
    text = UserConfigText(values, now);
  } catch (const std::exception& e) {
    return e.what();
  }
  return WriteFileAtomically(UserConfigPath(values), text);
}

ConfigReadReport LoadProgramValues(ProgramValues& values, const std::string& folder) {
  // AppFolder is set first because ReadUserConfig finds the file through it. The file is read
  // after all defaults, so each line it holds overrides its default, and a missing or half-read
  // file leaves the rest at their defaults.
  values.AppFolder = folder;
  ApplyGasTableDefaults(values);
  ApplyDefaults(values);
  ApplyLoadDefaults(values);
  return ReadUserConfig(values);
}

}  // namespace kv
