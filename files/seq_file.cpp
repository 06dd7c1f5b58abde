#include "files/seq_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "base/atomic_file.h"
#include "base/monitor_text.h"
#include "base/texts.h"
#include "base/token.h"
#include "base/value_formats.h"
#include "record/gas_field.h"

namespace kv {

namespace {

constexpr std::string_view kNotSent = "-----";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A line the file may not hold; carries the reason.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void CannotRead(std::string_view value) { throw Refused(LoadText(5441, {std::string(value)})); }
std::string OutOfRangeText(std::string_view value, std::string low, std::string high) {
  return LoadText(5442, {std::string(value), std::move(low), std::move(high)});
}
[[noreturn]] void OutOfRange(std::string_view value, std::string low, std::string high) {
  throw Refused(OutOfRangeText(value, std::move(low), std::move(high)));
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one decimal point: the only numbers a gas value field
// holds (no sign, exponent or words).
bool PlainNumber(std::string_view t) {
  std::size_t digits = 0, points = 0;
  for (char c : t) {
    if (IsDigit(c))
      ++digits;
    else if (c == '.')
      ++points;
    else
      return false;
  }
  return digits > 0 && points <= 1;
}

// Last n hex digits, left-padded with "0".
std::string HexDigits(int32_t value, std::size_t n) {
  std::string h = HexText(value);
  if (h.size() < n) h.insert(0, n - h.size(), '0');
  return h.substr(h.size() - n);
}

// Flow level: four digits while they read back as the same 16-bit value,
// otherwise the 32-bit digits, at least five so that they read as 32 bits.
std::string FlowLevelDigits(int32_t v) {
  if (v >= -32768 && v <= 32767) return HexDigits(v, 4);
  std::string h = HexText(v);
  if (h.size() < 5) h.insert(0, 5 - h.size(), '0');
  return h;
}

// Pressure offset: two digits for 0..255, otherwise four (read back as 16 bits).
std::string PressOffsetDigits(int16_t v) { return (v >= 0 && v <= 255) ? HexDigits(v, 2) : HexDigits(v, 4); }

// Decimals of a five-character gas value at the gas's decimal places.
int Fix5Decimals(int point) { return (point >= 1 && point <= 3) ? point : 0; }

// A gas value that its field keeps whole: it fits five characters and comes
// back unchanged from the text at the gas's decimals.
bool GasValueFits(float value, int point) {
  const int decimals = Fix5Decimals(point);
  if (!Fix5Fits(value, decimals)) return false;
  const auto back = ParseNumber(FormatNumber(value, DecimalPattern(decimals)));
  return back && SingleFromDouble(*back) == value;
}

std::string GasValueRefusal(std::string_view valueText, int point) {
  return LoadText(5449, {std::string(valueText), std::to_string(Fix5Decimals(point))});
}


// The five gas values that a line sends or gives as "-----".
enum Point { kA1, kA2, kAS, kAW, kSA, kPointCount };

// What one load has seen so far.
struct Context {
  int line = 0;
  int gasLine = 0;
  std::array<int, kPointCount> pointLine{};
  std::array<std::string, kPointCount> pointText{};
};

// Value fields of one line from position 2 on.
class Fields {
 public:
  explicit Fields(const clsToken& t) : t_(t) {}
  int count() const { return std::max(0, t_.TokenCount() - 2); }
  std::string text(int i) const { return present(i) ? t_.Tokens(i) : std::string(); }
  std::string required(int i) const {
    if (!present(i)) CannotRead("(missing)");
    return t_.Tokens(i);
  }
  // A whole number from 0 to 32767: digits only, blanks around allowed.
  int16_t dec(int i) const {
    const std::string s = required(i);
    std::string_view t = Trimmed(s);
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    if (t.empty() || !std::all_of(t.begin(), t.end(), IsDigit)) CannotRead(s);
    const auto nz = t.find_first_not_of('0');
    const std::string_view digits = nz == std::string_view::npos ? std::string_view() : t.substr(nz);
    if ((negative && !digits.empty()) || digits.size() > 5 || (digits.size() == 5 && digits > "32767"))
      OutOfRange(s, "0", "32767");
    int v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return static_cast<int16_t>(v);
  }
  int32_t hex32(int i) const {
    const std::string s = required(i);
    const auto v = HexValue(s);
    if (!v) CannotRead(s);
    return *v;
  }
  int16_t hex16(int i) const {
    const int32_t v = hex32(i);
    if (v < -32768 || v > 32767) OutOfRange(t_.Tokens(i), "0", "FFFF");
    return static_cast<int16_t>(v);
  }

 private:
  static std::string_view Trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  }
  bool present(int i) const { return i < t_.TokenCount(); }
  const clsToken& t_;
};

using Apply = void (*)(const Fields&, clsInstrument&, Context&);

// How a command's values are written, which decides its "not sent" form:
// only a setting whose record has a send flag has one.
enum class Form { kText, kNumber, kSendable, kGas, kPoint };

struct Command {
  std::string_view name;
  Form form;
  Apply apply;
};

void CheckText(std::string_view text, std::size_t width) {
  if (std::string reason = MonitorTextError(text, width); !reason.empty())
    throw Refused("\"" + std::string(text) + "\": " + reason);
}

// A gas value: "-----" not sent, "*****" switched off, otherwise a plain
// number; whether it fits the gas is checked once the whole file is read.
template <Point P, void (clsInstrument::*SetValue)(int, float), void (clsInstrument::*SetSend)(bool)>
void ApplyPoint(const Fields& f, clsInstrument& r, Context& ctx) {
  const std::string s = f.required(2);
  const std::string t = Trim(s);
  ctx.pointLine[P] = 0;
  if (t == kNotSent) {
    (r.*SetValue)(0, kNoValue);
    (r.*SetSend)(false);
    return;
  }
  if (t == "*****") {
    (r.*SetValue)(0, kNoValue);
  } else {
    if (!PlainNumber(t)) CannotRead(s);
    try {
      (r.*SetValue)(0, LevelValue(t));
    } catch (const ConversionError&) {
      CannotRead(s);
    }
    ctx.pointLine[P] = ctx.line;
    ctx.pointText[P] = t;
  }
  (r.*SetSend)(true);
}

// "-----" leaves the setting as it was and unsent.
void ApplyAlarmO2(const Fields& f, clsInstrument& r, Context&) {
  if (Trim(f.required(2)) == kNotSent) {
    r.setsendAT(false);
    return;
  }
  r.setAlarmO2(f.dec(2));
  r.setsendAT(true);
}

void ApplyGas(const Fields& f, clsInstrument& r, Context& ctx) {
  const std::string s = f.required(2);
  const bool off = s == std::string(25, '*') || s == std::string(25, '-');
  if (!off) {
    if (s.size() != 25) CannotRead(s);
    CheckText(std::string_view(s).substr(0, kGasNameWidth), kGasNameWidth);
    CheckText(std::string_view(s).substr(21, kGasUnitWidth), kGasUnitWidth);
    if (!PlainNumber(Trim(s.substr(11, 5))) || !PlainNumber(Trim(s.substr(16, 5)))) CannotRead(s);
  }
  try {
    ReadGasField(s, r, 0);
  } catch (const ConversionError&) {
    CannotRead(s);
  }
  ctx.gasLine = ctx.line;
}

#define KV_SET(...) [](const Fields& f, clsInstrument& r, Context&) { __VA_ARGS__; }

const Command kCommands[] = {
    {"BS", Form::kText, KV_SET(CheckText(f.text(2), kSpecNoWidth); r.setSpecNo(Trim(f.text(2))))},
    {"GJ", Form::kGas, ApplyGas},
    {"AP", Form::kNumber, KV_SET(r.setAlarmMode(f.dec(2)))},
    {"SD", Form::kNumber, KV_SET(r.setDispCalLimit(f.dec(2)))},
    {"SM", Form::kNumber, KV_SET(r.setCalCheck(f.dec(2)))},
    {"XB", Form::kNumber, KV_SET(r.setConfirmation(f.hex16(2)))},
    {"XW", Form::kNumber, KV_SET(r.setLogOverWrite(f.dec(2)))},
    {"XT", Form::kNumber, KV_SET(r.setLcdBackLight(f.hex16(2)))},
    {"UQ", Form::kNumber, KV_SET(r.setautoBackLight(f.dec(2)))},
    {"BU", Form::kNumber, KV_SET(const int16_t time = f.dec(2), threshold = f.dec(3),
                                    failCalTime = f.dec(4), failAfter = f.dec(5);
                                    r.setBumpTime(time); r.setBumpThreshold(threshold);
                                    r.setBumpFailCalTime(failCalTime); r.setBumpFailAfter(failAfter))},
    {"AF", Form::kNumber, KV_SET(r.setAlarmOnOff(f.dec(2)))},
    {"CP", Form::kNumber, KV_SET(r.setFlowLevel(f.hex32(2)))},
    {"HF", Form::kNumber, KV_SET(r.setpressOffset(f.hex16(2)))},
    {"AM", Form::kNumber, KV_SET(r.setStelTwaOnOff(f.dec(2)))},
    {"AT", Form::kSendable, ApplyAlarmO2},
    {"A1", Form::kPoint, ApplyPoint<kA1, &clsInstrument::setWarning, &clsInstrument::setsendA1>},
    {"A2", Form::kPoint, ApplyPoint<kA2, &clsInstrument::setAlarm, &clsInstrument::setsendA2>},
    {"AS", Form::kPoint, ApplyPoint<kAS, &clsInstrument::setStel, &clsInstrument::setsendAS>},
    {"AW", Form::kPoint, ApplyPoint<kAW, &clsInstrument::setTwa, &clsInstrument::setsendAW>},
    {"SA", Form::kPoint, ApplyPoint<kSA, &clsInstrument::setAutoCalib, &clsInstrument::setsendSA>},
    {"SC", Form::kNumber, KV_SET(r.setCalLimit(f.hex16(2)))},
    {"XP", Form::kNumber, KV_SET(r.setIntervals(f.hex16(2)))},
    // The monitor answers its spec type with "0", "1" or "2" and no other text.
    {"UJ", Form::kText, KV_SET(const std::string t = Trim(f.text(2));
                                  if (t != "0" && t != "1" && t != "2") OutOfRange(f.text(2), "0", "2");
                                  r.setSpecType(t))},
    {"SJ", Form::kNumber, KV_SET(r.setAutoZero(f.dec(2)))},
    {"SG", Form::kNumber, KV_SET(r.setDemandZero(f.dec(2)))},
    {"JT", Form::kNumber, KV_SET(r.setBuzzerType(f.dec(2) == 0 ? 0 : 1))},
};

#undef KV_SET

const Command* Find(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// Whether `cmd` is written in its "not sent" form for being listed in `notSent`.
bool ListedNotSent(std::string_view cmd, const std::vector<std::string>& notSent) {
  const Command* c = Find(cmd);
  return c && c->form != Form::kText && c->form != Form::kNumber &&
         std::find(notSent.begin(), notSent.end(), cmd) != notSent.end();
}


// A ";" right after a value's text cuts that value short.
bool CommentCutsAValue(std::string_view line) {
  const auto mark = line.find(';');
  if (mark == std::string_view::npos) return false;
  const auto comma = line.rfind(',', mark);
  const std::size_t from = comma == std::string_view::npos ? 0 : comma + 1;
  return !Trim(line.substr(from, mark - from)).empty();
}

const std::array<const char*, kPointCount> kPointCommands = {"A1", "A2", "AS", "AW", "SA"};

float PointValue(const clsInstrument& r, int p) {
  switch (p) {
    case kA1: return r.Warning(0);
    case kA2: return r.Alarm(0);
    case kAS: return r.Stel(0);
    case kAW: return r.Twa(0);
    default: return r.AutoCalib(0);
  }
}

bool PointSent(const clsInstrument& r, int p) {
  switch (p) {
    case kA1: return r.sendA1();
    case kA2: return r.sendA2();
    case kAS: return r.sendAS();
    case kAW: return r.sendAW();
    default: return r.sendSA();
  }
}

const std::array<const char*, kPointCount> kPointNames = {"Warning", "Alarm", "Stel", "Twa", "AutoCalib"};

}  // namespace

std::string SeqFileText(const clsInstrument& r, const std::vector<std::string>& notSent) {
  std::string out;
  auto line = [&out, &notSent](std::string_view cmd, std::initializer_list<std::string> values) {
    const bool dashes = ListedNotSent(cmd, notSent);
    out.append(cmd);
    out.append(",W,");
    for (const auto& v : values) {
      out.append(dashes ? (cmd == "GJ" ? std::string(25, '-') : std::string(kNotSent)) : v);
      out.push_back(',');
    }
    out.append("\r\n");
  };
  auto dec = [](auto v) { return std::to_string(v); };
  const int point = r.GasPoint(0);
  auto sendOrDashes = [point](bool send, float value) {
    return send ? Fix5Text(value, point) : std::string(kNotSent);
  };

  std::string gas25;
  if (r.GasEnabled(0))
    gas25 = GasField(r, 0);
  else
    gas25 = std::string(25, r.sendGJ() ? '*' : '-');

  line("BS", {FixedText(r.SpecNo(), kSpecNoWidth)});
  line("GJ", {gas25});
  line("AP", {dec(r.AlarmMode())});
  line("SD", {r.DispCalLimit() != 0 ? "1" : "0"});
  line("SM", {dec(r.CalCheck())});
  line("XB", {dec(r.Confirmation())});
  line("XW", {dec(r.LogOverWrite())});
  line("XT", {HexDigits(r.LcdBackLight(), 4)});
  line("UQ", {dec(r.autoBackLight())});
  line("BU", {dec(r.BumpTime()), dec(r.BumpThreshold()), dec(r.BumpFailCalTime()), dec(r.BumpFailAfter())});
  line("AF", {dec(r.AlarmOnOff())});
  line("CP", {FlowLevelDigits(r.FlowLevel())});
  line("HF", {PressOffsetDigits(r.pressOffset())});
  line("AM", {dec(r.StelTwaOnOff())});
  line("AT", {r.sendAT() ? dec(r.AlarmO2()) : std::string(kNotSent)});
  line("A1", {sendOrDashes(r.sendA1(), r.Warning(0))});
  line("A2", {sendOrDashes(r.sendA2(), r.Alarm(0))});
  line("AS", {sendOrDashes(r.sendAS(), r.Stel(0))});
  line("AW", {sendOrDashes(r.sendAW(), r.Twa(0))});
  line("SA", {sendOrDashes(r.sendSA(), r.AutoCalib(0))});
  line("SC", {HexDigits(r.CalLimit(), 4)});
  line("XP", {HexDigits(r.Intervals(), 4)});
  line("UJ", {r.SpecType()});
  line("SJ", {dec(r.AutoZero())});
  line("SG", {dec(r.DemandZero())});
  line("JT", {dec(r.BuzzerType())});
  return out;
}

std::string SeqFileFitErrors(const clsInstrument& r, const std::vector<std::string>& notSent) {
  std::vector<std::string> errors;
  auto sent = [&notSent](std::string_view cmd) { return !ListedNotSent(cmd, notSent); };
  auto add = [&errors](std::string_view cmd, std::string_view setting, const std::string& reason) {
    errors.push_back(std::string(cmd) + " " + std::string(setting) + ": " + reason);
  };
  auto text = [&add](std::string_view cmd, std::string_view setting, const std::string& value, std::size_t width) {
    if (std::string reason = MonitorTextError(value, width); !reason.empty())
      add(cmd, setting, "\"" + value + "\": " + reason);
  };
  auto gasValue = [&add, &r](std::string_view cmd, std::string_view setting, float value) {
    if (!(value >= 0) || !GasValueFits(value, r.GasPoint(0)))
      add(cmd, setting, GasValueRefusal(FormatNumber(value, ""), r.GasPoint(0)));
  };
  auto whole = [&add, &sent](std::string_view cmd, std::string_view setting, int value) {
    if (sent(cmd) && value < 0) add(cmd, setting, OutOfRangeText(std::to_string(value), "0", "32767"));
  };

  text("BS", "SpecNo", r.SpecNo(), kSpecNoWidth);
  if (r.GasEnabled(0) && sent("GJ")) {
    text("GJ", "GasName", r.GasName(0), kGasNameFileWidth);
    text("GJ", "GasUnit", r.GasUnit(0), kGasUnitWidth);
    gasValue("GJ", "GasFullScale", r.GasFullScale(0));
    gasValue("GJ", "GasDesit", r.GasDesit(0));
  }
  whole("AP", "AlarmMode", r.AlarmMode());
  whole("SM", "CalCheck", r.CalCheck());
  whole("XB", "Confirmation", r.Confirmation());
  whole("XW", "LogOverWrite", r.LogOverWrite());
  whole("UQ", "autoBackLight", r.autoBackLight());
  whole("BU", "BumpTime", r.BumpTime());
  whole("BU", "BumpThreshold", r.BumpThreshold());
  whole("BU", "BumpFailCalTime", r.BumpFailCalTime());
  whole("BU", "BumpFailAfter", r.BumpFailAfter());
  whole("AF", "AlarmOnOff", r.AlarmOnOff());
  whole("AM", "StelTwaOnOff", r.StelTwaOnOff());
  if (r.sendAT()) whole("AT", "AlarmO2", r.AlarmO2());
  for (int p = 0; p < kPointCount; ++p) {
    const float v = PointValue(r, p);
    // A negative value is the switched-off form "*****".
    if (PointSent(r, p) && sent(kPointCommands[p]) && v >= 0) gasValue(kPointCommands[p], kPointNames[p], v);
  }
  if (const std::string& t = r.SpecType(); t != "0" && t != "1" && t != "2")
    add("UJ", "SpecType", OutOfRangeText(t, "0", "2"));
  whole("SJ", "AutoZero", r.AutoZero());
  whole("SG", "DemandZero", r.DemandZero());
  whole("JT", "BuzzerType", r.BuzzerType());

  std::string out;
  for (const auto& e : errors) out += (out.empty() ? "" : "; ") + e;
  return out;
}

std::string SaveConfig(const clsInstrument& iObj, const std::filesystem::path& Path,
                       const std::vector<std::string>& notSent) {
  if (std::string errors = SeqFileFitErrors(iObj, notSent); !errors.empty())
    return LoadText(5448, {Path.string(), errors});
  return WriteFileAtomically(Path, SeqFileText(iObj, notSent));
}

std::string LoadConfig(clsInstrument& iObj, const std::filesystem::path& Path, std::vector<std::string>* notSet) {
  std::error_code ec;
  // A folder opens as a stream that reads nothing, which would pass for an empty file.
  if (!std::filesystem::is_regular_file(Path, ec)) return "Cannot open \"" + Path.string() + "\": not a file";
  std::ifstream in(Path, std::ios::binary);
  if (!in) return "Cannot open \"" + Path.string() + "\"";
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) return "Cannot read \"" + Path.string() + "\"";
  std::string text = std::move(content).str();
  if (text.starts_with(kBom)) text.erase(0, kBom.size());

  clsToken token;
  token.ClearComments();
  token.ClearDelimiters();
  token.ClearStrings();
  token.AddComments(";");
  token.AddDelimiters(",");
  const Fields fields(token);
  std::vector<bool> set(std::size(kCommands), false);

  clsInstrument work = iObj;
  Context ctx;
  auto refusal = [&Path](int line, std::string_view command, const std::string& reason) {
    return LoadText(5440, {Path.string(), std::to_string(line), std::string(command), reason});
  };
  std::istringstream lines(std::move(text));
  std::string line;
  while (std::getline(lines, line)) {
    ++ctx.line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      token.setSource(line);
    } catch (const std::out_of_range&) {
      return LoadText(5444, {Path.string(), std::to_string(ctx.line), std::to_string(clsToken::kTokenSlots)});
    }
    if (token.TokenCount() == 0) continue;
    const std::string command = Upper(token.Tokens(0));
    const Command* c = Find(command);
    if (!c) continue;
    try {
      if (CommentCutsAValue(line)) throw Refused(LoadText(5443));
      c->apply(fields, work, ctx);
      set[static_cast<std::size_t>(c - kCommands)] = true;
    } catch (const std::exception& e) {
      return refusal(ctx.line, command, e.what());
    }
  }

  // Gas values against the gas they end up with, whichever line came first.
  const int point = work.GasPoint(0);
  if (ctx.gasLine > 0 && work.GasEnabled(0)) {
    for (const float v : {work.GasFullScale(0), work.GasDesit(0)})
      if (!GasValueFits(v, point)) return refusal(ctx.gasLine, "GJ", GasValueRefusal(FormatNumber(v, ""), point));
  }
  for (int p = 0; p < kPointCount; ++p) {
    const float v = PointValue(work, p);
    if (!PointSent(work, p) || v < 0) continue;
    if (ctx.pointLine[p] > 0) {
      const std::string& t = ctx.pointText[p];
      if (t.size() > 5 || !GasValueFits(v, point))
        return refusal(ctx.pointLine[p], kPointCommands[p], GasValueRefusal(t, point));
    } else if (ctx.gasLine > 0 && !GasValueFits(v, point)) {
      // The record's own value no longer fits the gas the file gives.
      return refusal(ctx.gasLine, "GJ", GasValueRefusal(FormatNumber(v, ""), point));
    }
  }

  iObj = std::move(work);
  if (notSet) {
    notSet->clear();
    for (std::size_t i = 0; i < std::size(kCommands); ++i)
      if (!set[i]) notSet->emplace_back(kCommands[i].name);
  }
  return {};
}

std::vector<std::string> SeqCommandsNotRead(const std::vector<std::string>& readBodies) {
  std::vector<std::string> out;
  for (const auto& c : kCommands) {
    const bool read = std::any_of(readBodies.begin(), readBodies.end(), [&c](const std::string& body) {
      return body.size() >= 4 && std::string_view(body).substr(0, 4) == std::string(c.name) + ",R";
    });
    if (!read) out.emplace_back(c.name);
  }
  return out;
}

}  // namespace kv
