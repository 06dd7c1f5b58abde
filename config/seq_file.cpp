/*
 * Converts the settable values of a clsInstrument to and from a text of command lines, and saves
 * and loads that text as a file. SeqFileText writes one "XX,W,value,...," line per setting in a
 * fixed order, formatting each value as decimal, hex digits, fixed-point or dashes; SaveConfig
 * passes that text to the atomic writer. LoadConfig splits each line on commas, looks up its
 * upper-cased first token in kCommands, and lets that entry read its values from position 2 on
 * through Fields into a working copy of the record. A value that cannot be converted is thrown as
 * a BadValue, which LoadConfig turns into a message naming the file and line; the caller's record
 * is replaced only after the last line has been read.
 */
#include "config/seq_file.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "config/atomic_file.h"
#include "config/token.h"
#include "config/value_formats.h"
#include "record/gas_field.h"

namespace kv {

namespace {

// A field that cannot be converted; carries the text that failed.
struct BadValue : std::runtime_error {
  // what() is always the fixed "bad value"; LoadConfig builds its message from `text`, so put the
  // failing field text there.
  explicit BadValue(std::string value) : std::runtime_error("bad value"), text(std::move(value)) {}
  std::string text;
};

// Only ASCII a to z change, so "bu" and "Bu" both find the "BU" entry; any other byte is left as
// it is.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Last n hex digits, left-padded with "0".
std::string HexDigits(int32_t value, std::size_t n) {
  // Pads to n digits, then keeps the last n: "1A" with n = 4 gives "001A", and "12345" with n = 4
  // gives "2345".
  std::string h = HexText(value);
  if (h.size() < n) h.insert(0, n - h.size(), '0');
  return h.substr(h.size() - n);
}

std::string SendOrDashes(bool send, float value, int decimals) {
  // The five dashes are exactly the text ApplySent tests for when reading, so an unsent level
  // reads back with its send flag off.
  return send ? Fix5Text(value, decimals) : std::string("-----");
}

// Value fields of one line from position 2 on.
class Fields {
 public:
  // Holds a reference to the tokenizer, not a copy. One Fields therefore serves every line of a
  // load: each setSource on the tokenizer makes it read the new line.
  explicit Fields(const clsToken& t) : t_(t) {}
  std::string text(int i) const { return present(i) ? t_.Tokens(i) : std::string(); }
  // A missing field fails with the text "(missing)", so the load message reads: cannot read the
  // value "(missing)".
  std::string required(int i) const {
    if (!present(i)) throw BadValue("(missing)");
    return t_.Tokens(i);
  }
  int16_t dec(int i) const {
    const std::string s = required(i);
    const auto v = ToInteger(s);
    if (!v) throw BadValue(s);
    return *v;
  }
  int32_t hex32(int i) const {
    const std::string s = required(i);
    const auto v = HexValue(s);
    if (!v) throw BadValue(s);
    return *v;
  }
  // The hex value must fit a signed 16-bit number: 40000 fails, while -5 and 32767 pass. The error
  // quotes the token exactly as written.
  int16_t hex16(int i) const {
    const int32_t v = hex32(i);
    if (v < -32768 || v > 32767) throw BadValue(t_.Tokens(i));
    return static_cast<int16_t>(v);
  }

 private:
  // Field i exists only while i is below the token count; callers use i >= 2 because field 0 is
  // the command and field 1 is never read.
  bool present(int i) const { return i < t_.TokenCount(); }
  const clsToken& t_;
};

using Apply = void (*)(const Fields&, clsInstrument&);

struct Command {
  std::string_view name;
  Apply apply;
};

// Value first, then the send flag, both from the same field.
template <void (clsInstrument::*SetValue)(int, float), void (clsInstrument::*SetSend)(bool)>
void ApplySent(const Fields& f, clsInstrument& r) {
  // The flag is off only for the exact text "-----". The same field is still passed to LevelValue
  // for the value.
  const std::string s = f.required(2);
  (r.*SetValue)(0, LevelValue(s));
  (r.*SetSend)(s != "-----");
}

// Entries follow the order SeqFileText writes, and LoadConfig uses each entry's position as its
// index into the `set` flags and the not-set list. A new command needs both an entry here and a
// line in SeqFileText to survive a save and load.
const Command kCommands[] = {
    {"BS", [](const Fields& f, clsInstrument& r) { r.setSpecNo(Trim(f.text(2))); }},
    {"GJ",
     [](const Fields& f, clsInstrument& r) {
       // A gas field the reader rejects becomes a BadValue holding the whole field, so the message
       // shows it. Other exceptions from the reader reach LoadConfig's generic handler.
       const std::string s = f.required(2);
       try {
         ReadGasField(s, r, 0);
       } catch (const ConversionError&) {
         throw BadValue(s);
       }
     }},
    {"AP", [](const Fields& f, clsInstrument& r) { r.setAlarmMode(f.dec(2)); }},
    {"SD", [](const Fields& f, clsInstrument& r) { r.setDispCalLimit(f.dec(2)); }},
    {"SM", [](const Fields& f, clsInstrument& r) { r.setCalCheck(f.dec(2)); }},
    {"XB", [](const Fields& f, clsInstrument& r) { r.setConfirmation(f.hex16(2)); }},
    {"XW", [](const Fields& f, clsInstrument& r) { r.setLogOverWrite(f.dec(2)); }},
    {"XT", [](const Fields& f, clsInstrument& r) { r.setLcdBackLight(f.hex16(2)); }},
    {"UQ", [](const Fields& f, clsInstrument& r) { r.setautoBackLight(f.dec(2)); }},
    {"BU",
     [](const Fields& f, clsInstrument& r) {
       // All four values are converted before any setter runs, so a bad fourth value stops the
       // line before the first one is stored.
       const int16_t time = f.dec(2), threshold = f.dec(3), failCalTime = f.dec(4), failAfter = f.dec(5);
       r.setBumpTime(time);
       r.setBumpThreshold(threshold);
       r.setBumpFailCalTime(failCalTime);
       r.setBumpFailAfter(failAfter);
     }},
    {"AF", [](const Fields& f, clsInstrument& r) { r.setAlarmOnOff(f.dec(2)); }},
    {"CP", [](const Fields& f, clsInstrument& r) { r.setFlowLevel(f.hex32(2)); }},
    {"HF", [](const Fields& f, clsInstrument& r) { r.setpressOffset(f.hex16(2)); }},
    {"AM", [](const Fields& f, clsInstrument& r) { r.setStelTwaOnOff(f.dec(2)); }},
    {"AT", [](const Fields& f, clsInstrument& r) { r.setAlarmO2(f.dec(2)); }},
    {"A1", ApplySent<&clsInstrument::setWarning, &clsInstrument::setsendA1>},
    {"A2", ApplySent<&clsInstrument::setAlarm, &clsInstrument::setsendA2>},
    {"AS", ApplySent<&clsInstrument::setStel, &clsInstrument::setsendAS>},
    {"AW", ApplySent<&clsInstrument::setTwa, &clsInstrument::setsendAW>},
    {"SA", ApplySent<&clsInstrument::setAutoCalib, &clsInstrument::setsendSA>},
    {"SC", [](const Fields& f, clsInstrument& r) { r.setCalLimit(f.hex16(2)); }},
    {"XP", [](const Fields& f, clsInstrument& r) { r.setIntervals(f.hex16(2)); }},
    {"UJ", [](const Fields& f, clsInstrument& r) { r.setSpecType(f.text(2)); }},
    {"SJ", [](const Fields& f, clsInstrument& r) { r.setAutoZero(f.dec(2)); }},
    {"SG", [](const Fields& f, clsInstrument& r) { r.setDemandZero(f.dec(2)); }},
    {"JT", [](const Fields& f, clsInstrument& r) { r.setBuzzerType(f.dec(2) == 0 ? 0 : 1); }},
};

}  // namespace

// Each line is the command, ",W,", then each value followed by a comma, ending in CR LF: bump
// values 10, 20, 30 and 40 give "BU,W,10,20,30,40,\r\n".
std::string SeqFileText(const clsInstrument& r) {
  std::string out;
  auto line = [&out](std::string_view cmd, std::initializer_list<std::string> values) {
    out.append(cmd);
    out.append(",W,");
    for (const auto& v : values) {
      out.append(v);
      out.push_back(',');
    }
    out.append("\r\n");
  };
  auto dec = [](auto v) { return std::to_string(v); };
  // The decimals of gas point 0 set the precision of all five alarm levels (A1, A2, AS, AW, SA).
  const int point = r.GasPoint(0);

  std::string gas25;
  // A disabled gas writes 25 fill characters in place of the field: '*' when sendGJ is on, '-'
  // otherwise.
  if (r.GasEnabled(0))
    gas25 = GasField(r, 0);
  else
    gas25 = std::string(25, r.sendGJ() ? '*' : '-');

  line("BS", {FixedText(r.SpecNo(), 10)});
  line("GJ", {gas25});
  line("AP", {dec(r.AlarmMode())});
  // Only zero or non-zero is written, so a stored 5 saves as "1" and loads back as 1.
  line("SD", {r.DispCalLimit() != 0 ? "1" : "0"});
  line("SM", {dec(r.CalCheck())});
  line("XB", {dec(r.Confirmation())});
  line("XW", {dec(r.LogOverWrite())});
  // The widths differ per command: HF keeps 2 hex digits, while XT, CP, SC and XP keep 4.
  line("XT", {HexDigits(r.LcdBackLight(), 4)});
  line("UQ", {dec(r.autoBackLight())});
  line("BU", {dec(r.BumpTime()), dec(r.BumpThreshold()), dec(r.BumpFailCalTime()), dec(r.BumpFailAfter())});
  line("AF", {dec(r.AlarmOnOff())});
  line("CP", {HexDigits(r.FlowLevel(), 4)});
  line("HF", {HexDigits(r.pressOffset(), 2)});
  line("AM", {dec(r.StelTwaOnOff())});
  line("AT", {dec(r.AlarmO2())});
  line("A1", {SendOrDashes(r.sendA1(), r.Warning(0), point)});
  line("A2", {SendOrDashes(r.sendA2(), r.Alarm(0), point)});
  line("AS", {SendOrDashes(r.sendAS(), r.Stel(0), point)});
  line("AW", {SendOrDashes(r.sendAW(), r.Twa(0), point)});
  line("SA", {SendOrDashes(r.sendSA(), r.AutoCalib(0), point)});
  line("SC", {HexDigits(r.CalLimit(), 4)});
  line("XP", {HexDigits(r.Intervals(), 4)});
  line("UJ", {r.SpecType()});
  line("SJ", {dec(r.AutoZero())});
  line("SG", {dec(r.DemandZero())});
  line("JT", {dec(r.BuzzerType())});
  return out;
}

std::string SaveConfig(const clsInstrument& iObj, const std::filesystem::path& Path) {
  return WriteFileAtomically(Path, SeqFileText(iObj));
}

// A path that is missing or not a regular file fails before any read. The whole file is read into
// memory first, so a read error is reported before any line is applied.
std::string LoadConfig(clsInstrument& iObj, const std::filesystem::path& Path, std::vector<std::string>* notSet) {
  std::error_code ec;
  // A folder opens as a stream that reads nothing, which would pass for an empty file.
  if (!std::filesystem::is_regular_file(Path, ec)) return "Cannot open \"" + Path.string() + "\": not a file";
  std::ifstream in(Path, std::ios::binary);
  if (!in) return "Cannot open \"" + Path.string() + "\"";
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) return "Cannot read \"" + Path.string() + "\"";

  clsToken token;
  // All three tokenizer lists are cleared first, so only ';' starts a comment, only ',' splits
  // fields, and no quoting is recognised.
  token.ClearComments();
  token.ClearDelimiters();
  token.ClearStrings();
  token.AddComments(";");
  token.AddDelimiters(",");
  const Fields fields(token);
  std::vector<bool> set(std::size(kCommands), false);

  // Setters write only to this copy. Any early return discards it, which leaves iObj as it was.
  clsInstrument work = iObj;
  std::string line;
  int lineNo = 0;
  while (std::getline(content, line)) {
    // lineNo counts every line, including skipped ones, so the reported number matches the line in
    // the file.
    ++lineNo;
    // Removes the CR of a CR LF end, so LF-only files read the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string command;
    try {
      token.setSource(line);
      // A line with no tokens, such as a blank line, is skipped; a line with an unmatched command
      // falls through the loop below and is skipped too.
      if (token.TokenCount() == 0) continue;
      command = Upper(token.Tokens(0));
      for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        if (kCommands[i].name == command) {
          kCommands[i].apply(fields, work);
          // Marks this command as set. A second line for the same command runs its setter again,
          // so the later value wins.
          set[i] = true;
          break;
        }
      }
    } catch (const BadValue& e) {
      return "\"" + Path.string() + "\", line " + std::to_string(lineNo) + ": command " + command +
             ": cannot read the value \"" + e.text + "\"";
    } catch (const std::exception& e) {
      return "\"" + Path.string() + "\", line " + std::to_string(lineNo) + ": " + e.what();
    }
  }
  // Reached only when every line was applied, so the record changes all at once or not at all.
  iObj = std::move(work);
  if (notSet) {
    // The list is cleared even when every command was set, and it follows kCommands order.
    notSet->clear();
    for (std::size_t i = 0; i < std::size(kCommands); ++i)
      if (!set[i]) notSet->emplace_back(kCommands[i].name);
  }
  return {};
}

}  // namespace kv
