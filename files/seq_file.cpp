#include "files/seq_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "base/atomic_file.h"
#include "base/monitor_text.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/token.h"
#include "base/value_formats.h"
#include "record/gas_field.h"
#include "record/settings_catalogue.h"

namespace kv {

namespace {

constexpr std::string_view kNotSent = "-----";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A line the file may not hold; carries the reason.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void CannotRead(std::string_view value) { throw Refused(LoadText(5441, {QuotedField(value)})); }
std::string OutOfRangeText(std::string_view value, std::string low, std::string high) {
  return LoadText(5442, {QuotedField(value), std::move(low), std::move(high)});
}
[[noreturn]] void OutOfRange(std::string_view value, std::string low, std::string high) {
  throw Refused(OutOfRangeText(value, std::move(low), std::move(high)));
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
  return LoadText(5449, {QuotedField(valueText), std::to_string(Fix5Decimals(point))});
}


// A gas value a line gave, to be checked against the gas the file ends with.
struct PointSeen {
  int line = 0;
  std::string text;
};

// What one load has seen so far.
struct Context {
  int line = 0;
  int gasLine = 0;
  std::map<std::string_view, PointSeen> points;  // by command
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
    const std::string trimmed = Trim(s);
    std::string_view t = trimmed;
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
  bool present(int i) const { return i < t_.TokenCount(); }
  const clsToken& t_;
};

using Apply = void (*)(const CommandRow&, const Fields&, clsInstrument&, Context&);

void CheckText(std::string_view text, std::size_t width) {
  if (std::string reason = MonitorTextError(text, width); !reason.empty())
    throw Refused("\"" + QuotedField(text) + "\": " + reason);
}

// A gas value: "-----" not sent, "*****" switched off, otherwise a plain
// number; whether it fits the gas is checked once the whole file is read.
void ApplyPoint(const CommandRow& row, const Fields& f, clsInstrument& r, Context& ctx) {
  const std::string s = f.required(2);
  const std::string t = Trim(s);
  PointSeen& seen = ctx.points[row.key];
  seen.line = 0;
  const auto setValue = row.fields[0].setLevel;
  if (t == kNotSent) {
    setValue(r, kNoValue);
    (r.*row.setSent)(false);
    return;
  }
  if (t == "*****") {
    setValue(r, kNoValue);
  } else {
    if (!PlainNumber(t)) CannotRead(s);
    try {
      setValue(r, LevelValue(t));
    } catch (const ConversionError&) {
      CannotRead(s);
    }
    seen = {ctx.line, t};
  }
  (r.*row.setSent)(true);
}

void ApplyGas(const CommandRow&, const Fields& f, clsInstrument& r, Context& ctx) {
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

// The values of a line in the row's file notation. A setting with a send
// flag given as "-----" is left as it was and unsent.
void ApplyValues(const CommandRow& row, const Fields& f, clsInstrument& r, Context&) {
  if (row.setSent && Trim(f.required(2)) == kNotSent) {
    (r.*row.setSent)(false);
    return;
  }
  for (int i = 0; i < row.fieldCount(); ++i) {
    const CommandField& field = row.fields[static_cast<std::size_t>(i)];
    const int at = 2 + i;
    switch (row.fileRead) {
      case Notation::Text:
        CheckText(f.text(at), static_cast<std::size_t>(row.width));
        field.setText(r, Trim(f.text(at)));
        break;
      case Notation::HexI: field.setNumber(r, f.hex16(at)); break;
      case Notation::Bit: field.setNumber(r, f.dec(at) == 0 ? 0 : 1); break;
      default: field.setNumber(r, f.dec(at)); break;
    }
  }
  if (row.setSent) (r.*row.setSent)(true);
}

// Lines read otherwise than by their notation alone.
Apply ApplyFor(const CommandRow& row) {
  if (row.key == "GJ") return ApplyGas;
  if (row.fileRead == Notation::Level) return ApplyPoint;
  // The monitor answers `SpecType` with "0", "1" or "2" and no other text.
  if (row.key == "UJ")
    return [](const CommandRow&, const Fields& f, clsInstrument& r, Context&) {
      const std::string t = Trim(f.text(2));
      if (t != "0" && t != "1" && t != "2") OutOfRange(f.text(2), "0", "2");
      r.setSpecType(t);
    };
  // The flow level is a 32-bit value.
  if (row.key == "CP")
    return [](const CommandRow&, const Fields& f, clsInstrument& r, Context&) { r.setFlowLevel(f.hex32(2)); };
  return ApplyValues;
}

const CommandRow* Find(std::string_view name) {
  for (const CommandRow* row : FileLines())
    if (row->key == name) return row;
  return nullptr;
}

// Whether `cmd` is written in its "not sent" form for being listed in
// `notSent`: only a setting whose record has a send flag has one.
bool ListedNotSent(std::string_view cmd, const std::vector<std::string>& notSent) {
  const CommandRow* c = Find(cmd);
  return c && c->sent && std::find(notSent.begin(), notSent.end(), cmd) != notSent.end();
}

// A ";" right after a value's text cuts that value short.
bool CommentCutsAValue(std::string_view line) {
  const auto mark = line.find(';');
  if (mark == std::string_view::npos) return false;
  const auto comma = line.rfind(',', mark);
  const std::size_t from = comma == std::string_view::npos ? 0 : comma + 1;
  return !Trim(line.substr(from, mark - from)).empty();
}

}  // namespace

std::string QuotedField(std::string_view value) {
  if (value.size() <= kQuotedFieldLength) return std::string(value);
  std::size_t cut = kQuotedFieldLength;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return LoadText(5703, {std::string(value.substr(0, cut)), std::to_string(value.size())});
}

std::string SeqFileText(const clsInstrument& r, const std::vector<std::string>& notSent) {
  std::string out;
  for (const CommandRow* row : FileLines()) {
    const bool listed = ListedNotSent(row->key, notSent);
    const bool unsent = row->sent && !(r.*row->sent)();
    out.append(row->key);
    out.append(",W,");
    for (int i = 0; i < row->fieldCount(); ++i) {
      if (row->write == Notation::Gas25 && (listed || !r.GasEnabled(0)))
        // A gas switched off is written "*", or "-" when it is not sent.
        out.append(std::string(25, listed || unsent ? '-' : '*'));
      else if (listed || (unsent && row->write != Notation::Gas25))
        out.append(kNotSent);
      else
        out.append(FieldText(*row, row->fields[static_cast<std::size_t>(i)], r, row->write));
      out.push_back(',');
    }
    out.append("\r\n");
  }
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

  for (const CommandRow* row : FileLines()) {
    const std::string_view cmd = row->key;
    switch (row->write) {
      case Notation::Text:
        text(cmd, row->fields[0].property, row->fields[0].text(r), static_cast<std::size_t>(row->width));
        break;
      case Notation::Gas25:
        if (r.GasEnabled(0) && sent(cmd)) {
          text(cmd, "GasName", r.GasName(0), kGasNameFileWidth);
          text(cmd, "GasUnit", r.GasUnit(0), kGasUnitWidth);
          gasValue(cmd, "GasFullScale", r.GasFullScale(0));
          gasValue(cmd, "GasDesit", r.GasDesit(0));
        }
        break;
      case Notation::Fix5: {
        const float v = row->fields[0].level(r);
        // A negative value is the switched-off form "*****".
        if ((r.*row->sent)() && sent(cmd) && v >= 0) gasValue(cmd, row->fields[0].property, v);
        break;
      }
      case Notation::AsIs:
        if (const std::string& t = r.SpecType(); t != "0" && t != "1" && t != "2")
          add(cmd, "SpecType", OutOfRangeText(t, "0", "2"));
        break;
      case Notation::Dec:
        if (row->sent && !(r.*row->sent)()) break;
        for (int i = 0; i < row->fieldCount(); ++i) {
          const CommandField& field = row->fields[static_cast<std::size_t>(i)];
          whole(cmd, field.property, field.number(r));
        }
        break;
      default: break;
    }
  }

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
  const auto type = std::filesystem::status(Path, ec).type();
  if (type == std::filesystem::file_type::not_found) return "Cannot open \"" + Path.string() + "\": no such file";
  if (type != std::filesystem::file_type::regular) return "Cannot open \"" + Path.string() + "\": not a file";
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
  const auto rows = FileLines();
  std::vector<bool> set(rows.size(), false);

  clsInstrument work = iObj;
  Context ctx;
  auto refusal = [&Path](int line, std::string_view command, const std::string& reason) {
    return LoadText(5440, {Path.string(), std::to_string(line), std::string(command), reason});
  };
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    ++ctx.line;
    std::size_t length = end - start;
    if (length > 0 && text[end - 1] == '\r') --length;
    // Refused before it is copied or quoted anywhere.
    if (length > kMaxSeqLineLength)
      return LoadText(5704, {Path.string(), std::to_string(ctx.line), std::to_string(kMaxSeqLineLength)});
    std::string line = text.substr(start, length);
    start = end + 1;
    try {
      token.setSource(line);
    } catch (const std::out_of_range&) {
      return LoadText(5444, {Path.string(), std::to_string(ctx.line), std::to_string(clsToken::kTokenSlots)});
    }
    if (token.TokenCount() == 0) continue;
    const std::string command = ToUpperAscii(token.Tokens(0));
    const auto c = std::find_if(rows.begin(), rows.end(), [&command](const CommandRow* row) { return row->key == command; });
    if (c == rows.end()) continue;
    try {
      if (CommentCutsAValue(line)) throw Refused(LoadText(5443));
      // A value more than the command takes (a "," inside a text, a stray
      // value) would otherwise be dropped unseen.
      if (fields.count() > (*c)->fieldCount())
        throw Refused(LoadText(5705, {std::to_string(fields.count()), std::to_string((*c)->fieldCount())}));
      ApplyFor(**c)(**c, fields, work, ctx);
      set[static_cast<std::size_t>(c - rows.begin())] = true;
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
  for (const CommandRow* row : rows) {
    if (row->fileRead != Notation::Level) continue;
    const float v = row->fields[0].level(work);
    if (!(work.*row->sent)() || v < 0) continue;
    if (const PointSeen& seen = ctx.points[row->key]; seen.line > 0) {
      if (seen.text.size() > 5 || !GasValueFits(v, point))
        return refusal(seen.line, row->key, GasValueRefusal(seen.text, point));
    } else if (ctx.gasLine > 0 && !GasValueFits(v, point)) {
      // The record's own value no longer fits the gas the file gives.
      return refusal(ctx.gasLine, "GJ", GasValueRefusal(FormatNumber(v, ""), point));
    }
  }

  iObj = std::move(work);
  if (notSet) {
    notSet->clear();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (!set[i]) notSet->emplace_back(rows[i]->key);
  }
  return {};
}

std::vector<std::string> SeqCommandsNotRead(const std::vector<std::string>& readBodies) {
  std::vector<std::string> out;
  for (const CommandRow* c : FileLines()) {
    const bool read = std::any_of(readBodies.begin(), readBodies.end(), [c](const std::string& body) {
      return body.size() >= 4 && std::string_view(body).substr(0, 4) == std::string(c->key) + ",R";
    });
    if (!read) out.emplace_back(c->key);
  }
  return out;
}

}  // namespace kv
