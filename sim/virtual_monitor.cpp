/*
 * Plays the monitor's side of a framed serial exchange. receive() gathers bytes into STX…EOT or
 * STX…ETB frames, and handleFrame() checks the checksum and address. dispatch() and take() then
 * look the key up in the settings, text and gas-value tables and then in kRoutes. answer() and
 * transmit() wrap the reply payload into frames queued in out_ with a due time, and poll() hands
 * out what is due. Faults are applied in transmit() and corrupt(), drawing from faultRng_, while
 * live readings draw from noiseRng_. Every public entry calls wake() first, which moves the sensor
 * toward appliedGas and ends a power-off period.
 */
#include "sim/virtual_monitor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kv::sim {
namespace {

// Frame control characters; kAddress is the one address answered and put in every reply, and
// incoming partial frames longer than kMaxFrame are dropped.
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
constexpr char kEtb = 0x17;
constexpr char kSub = 0x1A;
constexpr std::size_t kMaxFrame = 1024;
constexpr std::string_view kAddress = "0001";

// ---- frames ---------------------------------------------------------------

std::string ChecksumText(std::string_view stxThroughEtx) {
  // Two hex digits that make the byte sum of STX through ETX plus the checksum 0 mod 256. For a
  // sum of 0x1234 the low byte is 0x34 (52), giving 204, "CC". A sum already a multiple of 256
  // gives "00" through the outer % 256.
  unsigned sum = 0;
  for (unsigned char c : stxThroughEtx) sum += c;
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", (256 - sum % 256) % 256);
  return buf;
}

std::string ReplyFrame(std::string_view key, std::string_view payload, char terminator) {
  // Layout: STX, address, key, comma, payload, ETX, checksum over all of these, then the
  // terminator (EOT or ETB), which the checksum does not cover.
  std::string f;
  f += kStx;
  f += kAddress;
  f += key;
  f += ',';
  f += payload;
  f += kEtx;
  f += ChecksumText(f);
  f += terminator;
  return f;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// ---- value texts ----------------------------------------------------------

std::string TextN(std::string_view value, std::size_t n) {
  // Cut or padded with spaces to exactly n characters.
  std::string s(value.substr(0, n));
  s.resize(n, ' ');
  return s;
}

std::string RightTrimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return RightTrimmed(s);
}

std::string Fixed(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // Rounding before printf makes halves go away from zero: 2.5 at 0 decimals gives "3", where
  // printf alone would usually print "2".
  const double rounded = std::round(value * scale) / scale;  // half away from zero
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
  return buf;
}

// Points 1 to 3 are kept; any other value means no decimals.
int Fix5Decimals(int point) { return point >= 1 && point <= 3 ? point : 0; }

std::string Fix5(double value, int point) {
  if (value < 0) return "*****";
  // Right-aligned in five characters, e.g. 25.0 at point 1 gives " 25.0". A negative value gives
  // "*****", the point being off.
  std::string s = "    " + Fixed(value, Fix5Decimals(point));
  return s.substr(s.size() - 5);
}

std::string Hex16(int value) {
  char buf[8];
  // Low 16 bits only: -1 gives "FFFF".
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(value) & 0xFFFFu);
  return buf;
}

// Four digits when the host's four-digit reading (16-bit signed) gives the
// same value back, eight otherwise.
std::string Hex32(int value) {
  char buf[12];
  // 0x8000 would read back as -32768 in four digits, so it goes out as "00008000"; -1 gives
  // "FFFFFFFF".
  if (value >= 0 && value <= 0x7FFF)
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(value));
  else
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(value));
  return buf;
}

std::string HexSingle(float value) {
  uint32_t bits;
  // The float's raw IEEE bits, e.g. 1.0f gives "3F800000".
  std::memcpy(&bits, &value, sizeof bits);
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", bits);
  return buf;
}

std::optional<int> ParseDec(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // At most nine digits, so v cannot overflow an int. "" and a lone "-" fail.
  if (s.empty() || s.size() > 9) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return static_cast<int>(negative ? -v : v);
}

// Read as the host reads "&H" + digits: up to four digits are 16-bit signed,
// unless the field is 32-bit.
std::optional<int> ParseHex(std::string_view s, bool wide = false) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  // "FFFF" reads as -1, but as 65535 when wide. "0000FFFF" is 65535 either way, having more than
  // four digits.
  if (s.size() <= 4 && !wide) return static_cast<int>(static_cast<int16_t>(v));
  return static_cast<int>(v);
}

std::optional<double> ParseNumber(std::string_view s) {
  // After trimming, only digits, dots and signs may appear, with at least one digit, and strtod
  // must consume the whole text: "1.2.3" fails at the end check, " 5 " gives 5.
  const std::string t = Trimmed(s);
  if (t.empty()) return std::nullopt;
  bool digit = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c != '.' && c != '-' && c != '+') return std::nullopt;
  }
  if (!digit) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

int DecimalPlaces(std::string_view s) {
  const auto dot = s.find('.');
  // "0.05" gives 2, "10" gives 0.
  return dot == std::string_view::npos ? 0 : static_cast<int>(s.size() - dot - 1);
}

// A fix5 value from the host: "*****" (or any negative value) switches the point off.
std::optional<double> ParseFix5(std::string_view s) {
  // Every switched-off value becomes -1.0, which Fix5 prints back as "*****".
  if (Trimmed(s) == "*****") return -1.0;
  auto v = ParseNumber(s);
  if (v && *v < 0) return -1.0;
  return v;
}

// ---- calendar (proleptic Gregorian, days since 1970-01-01) ----------------

int64_t DaysFromCivil(int y, int m, int d) {
  // Counts from a March-based year so that a leap day falls at its end, in 400-year eras of 146097
  // days. The final offset makes 1970-01-01 day 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int year, month, day, hour, minute, second;
};

Civil CivilFromMs(int64_t ms) {
  // Floor divisions, so negative times land on the earlier day: -1 ms is 1969-12-31 23:59:59.
  int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t sod = secs - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int y = static_cast<int>(yoe + era * 400) + (m <= 2);
  return {y, static_cast<int>(m), static_cast<int>(d), static_cast<int>(sod / 3600),
          static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60)};
}

int DaysInMonth(int y, int m) {
  // m must be 1 to 12; ParseDate12 checks the month before calling.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// "YYMMDDhhnnss", year 2000 + YY.
std::string Date12(int64_t ms) {
  // Only year % 100 is printed, so 2024 shows as "24".
  const Civil c = CivilFromMs(ms);
  char buf[72];  // room for any int the compiler cannot rule out
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d", c.year % 100, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

std::optional<int64_t> ParseDate12(std::string_view s) {
  if (s.size() != 12) return std::nullopt;
  int f[6];
  for (int i = 0; i < 6; ++i) {
    const char a = s[2 * i], b = s[2 * i + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    f[i] = (a - '0') * 10 + (b - '0');
  }
  const int year = 2000 + f[0];
  // Days are checked against the real month length: "240229120000" is accepted (2024 is a leap
  // year), "230229120000" is not.
  if (f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > DaysInMonth(year, f[1]) || f[3] > 23 ||
      f[4] > 59 || f[5] > 59)
    return std::nullopt;
  const int64_t secs = DaysFromCivil(year, f[1], f[2]) * 86400 + f[3] * 3600 + f[4] * 60 + f[5];
  return secs * 1000;
}

// ---- the settings tables -----------------------------------------------------

enum class ReadForm { Dec, Hex16, Hex32, Bit };
// None marks a read-only setting: ParseSetting refuses every write to it, so the request gets no
// reply.
enum class WriteForm { None, Dec, Hex16, Hex32, Bit };

// Binds a two-letter code to an int member of DeviceSettings, with separate read and write forms.
struct SettingDef {
  std::string_view code;
  int DeviceSettings::*field;
  ReadForm read;
  WriteForm write;
};

// The host writes some hexadecimal settings in decimal and reads them back
// as hexadecimal; the device takes each in the form the host writes it.
constexpr SettingDef kSettings[] = {
    {"AP", &DeviceSettings::AlarmMode, ReadForm::Dec, WriteForm::Dec},
    {"SD", &DeviceSettings::DispCalLimit, ReadForm::Dec, WriteForm::Bit},
    {"SM", &DeviceSettings::CalCheck, ReadForm::Dec, WriteForm::Dec},
    {"XB", &DeviceSettings::Confirmation, ReadForm::Hex16, WriteForm::Dec},
    {"XW", &DeviceSettings::LogOverWrite, ReadForm::Dec, WriteForm::Dec},
    {"XT", &DeviceSettings::LcdBackLight, ReadForm::Hex16, WriteForm::Hex16},
    {"UQ", &DeviceSettings::autoBackLight, ReadForm::Dec, WriteForm::Dec},
    {"SC", &DeviceSettings::CalLimit, ReadForm::Hex16, WriteForm::Hex16},
    {"XP", &DeviceSettings::Intervals, ReadForm::Hex16, WriteForm::Hex16},
    {"JT", &DeviceSettings::BuzzerType, ReadForm::Hex16, WriteForm::Dec},
    {"AF", &DeviceSettings::AlarmOnOff, ReadForm::Dec, WriteForm::Dec},
    {"AM", &DeviceSettings::StelTwaOnOff, ReadForm::Dec, WriteForm::Dec},
    {"AT", &DeviceSettings::AlarmO2, ReadForm::Dec, WriteForm::Dec},
    {"SJ", &DeviceSettings::AutoZero, ReadForm::Bit, WriteForm::Bit},
    {"SG", &DeviceSettings::DemandZero, ReadForm::Bit, WriteForm::Bit},
    {"CP", &DeviceSettings::FlowLevel, ReadForm::Hex32, WriteForm::Hex32},
    {"HF", &DeviceSettings::pressOffset, ReadForm::Hex16, WriteForm::Hex16},
    {"HS", &DeviceSettings::Bias, ReadForm::Dec, WriteForm::None},
    {"PR", &DeviceSettings::PumpRatio, ReadForm::Hex32, WriteForm::None},
};

// Reads pad the member to width; writes cut the sent text to width and drop trailing spaces.
struct TextDef {
  std::string_view code;
  std::string DeviceSettings::*field;
  std::size_t width;
};

constexpr TextDef kTexts[] = {
    {"IN", &DeviceSettings::SerialNo, 20},
    {"HN", &DeviceSettings::DummySerial, 20},
    {"XZ", &DeviceSettings::UserID, 16},
    {"BS", &DeviceSettings::SpecNo, 10},
};

// Binds a two-letter code to a double of the gas channel, read and written in the fix5 form.
struct GasValueDef {
  std::string_view code;
  double GasChannel::*field;
};

constexpr GasValueDef kGasValues[] = {
    {"A1", &GasChannel::Warning}, {"A2", &GasChannel::Alarm},     {"AS", &GasChannel::Stel},
    {"AW", &GasChannel::Twa},     {"SA", &GasChannel::AutoCalib},
};

std::string SettingText(ReadForm form, int value) {
  switch (form) {
    case ReadForm::Dec: return std::to_string(value);
    case ReadForm::Hex16: return Hex16(value);
    case ReadForm::Hex32: return Hex32(value);
    // Any nonzero value reads as "1".
    case ReadForm::Bit: return value != 0 ? "1" : "0";
  }
  return {};
}

std::optional<int> ParseSetting(WriteForm form, std::string_view s) {
  switch (form) {
    // Every decimal and four-digit setting is a 16-bit value on the device.
    case WriteForm::Dec:
      if (auto v = ParseDec(s); v && *v >= -32768 && *v <= 32767) return v;
      return std::nullopt;
    case WriteForm::Hex16:
      // More than four hex digits are refused here, though ParseHex would take up to eight.
      if (s.size() > 4) return std::nullopt;
      return ParseHex(s);
    case WriteForm::Hex32: return ParseHex(s, true);
    case WriteForm::Bit:
      // A Bit write takes any decimal: "5" is stored as 1. Non-numeric text fails.
      if (auto v = ParseDec(s)) return *v != 0 ? 1 : 0;
      return std::nullopt;
    case WriteForm::None: return std::nullopt;
  }
  return std::nullopt;
}

std::string Gas25(const GasChannel& g) {
  // 11 + 5 + 5 + 4 = 25 characters: name, full scale, resolution and unit, at the same offsets
  // onGasWrite parses. A disabled gas reads as 25 stars.
  if (!g.GasEnabled) return std::string(25, '*');
  return TextN(g.GasName, 11) + Fix5(g.GasFullScale, g.GasPoint) + Fix5(g.GasDesit, g.GasPoint) +
         TextN(g.GasUnit, 4);
}

std::string StationReply(std::string_view index, std::string_view name) {
  return std::string(index) + "," + TextN(name, 16);
}

// Exactly four hex digits naming a station 0..255.
std::optional<int> StationIndex(std::string_view s) {
  if (s.size() != 4) return std::nullopt;
  auto v = ParseHex(s);
  // "00FF" gives 255; "0100" (256) and "FFFF" (read as -1) are refused.
  if (!v || *v < 0 || *v > 255) return std::nullopt;
  return v;
}

// A payload cut into blocks of at most `size` characters, each ending after
// a field separator where one fits, so that fields stay whole.
std::vector<std::string> BlockPayloads(std::string_view payload, std::size_t size) {
  std::vector<std::string> parts;
  // Each cut lands just after the last comma or CR in the first size characters, or at size when
  // there is none, and is always at least 1, so the loop ends. "AAA,BBB,CC" at size 5 gives
  // "AAA,", "BBB," and "CC".
  while (payload.size() > size) {
    std::size_t cut = payload.substr(0, size).find_last_of(",\r");
    cut = cut == std::string_view::npos ? size : cut + 1;
    parts.emplace_back(payload.substr(0, cut));
    payload.remove_prefix(cut);
  }
  if (!payload.empty()) parts.emplace_back(payload);
  return parts;
}

constexpr unsigned char kNoiseBytes[] = {0x00, 0x11, 0x13, 0x7F, 0x80, 0xAA, 0xFE, 0xFF};

}  // namespace

// ---- sample data --------------------------------------------------------------

std::array<SensorEntry, 31> SampleLibrary() {
  struct Row {
    const char* name;
    double fullScale, digit;
    int point;
    const char* unit;
  };
  static constexpr Row kRows[31] = {
      {"H2S", 100.0, 0.5, 1, "ppm"},  {"CO", 500, 1, 0, "ppm"},       {"O2", 25.0, 0.1, 1, "vol%"},
      {"CH4", 100, 1, 0, "%LEL"},     {"SO2", 20.0, 0.1, 1, "ppm"},   {"NO2", 20.0, 0.1, 1, "ppm"},
      {"NH3", 100, 1, 0, "ppm"},      {"CL2", 10.0, 0.05, 2, "ppm"},  {"HCN", 30.0, 0.5, 1, "ppm"},
      {"PH3", 5.0, 0.01, 2, "ppm"},   {"H2", 2000, 10, 0, "ppm"},     {"NO", 250, 1, 0, "ppm"},
      {"CO2", 5.0, 0.01, 2, "vol%"},  {"C3H8", 100, 1, 0, "%LEL"},    {"C4H10", 100, 1, 0, "%LEL"},
      {"C2H4", 100, 1, 0, "%LEL"},    {"ETO", 20.0, 0.1, 1, "ppm"},   {"HCL", 20.0, 0.1, 1, "ppm"},
      {"HF", 10.0, 0.1, 1, "ppm"},    {"ASH3", 0.2, 0.005, 3, "ppm"}, {"SIH4", 50.0, 0.5, 1, "ppm"},
      {"B2H6", 0.5, 0.01, 2, "ppm"},  {"O3", 1.0, 0.01, 2, "ppm"},    {"CH3SH", 10.0, 0.1, 1, "ppm"},
      {"C6H6", 50.0, 0.1, 1, "ppm"},  {"TOLUENE", 500, 1, 0, "ppm"},  {"XYLENE", 500, 1, 0, "ppm"},
      {"IPA", 2000, 10, 0, "ppm"},    {"ACETONE", 2000, 10, 0, "ppm"}, {"MEK", 1000, 5, 0, "ppm"},
      {"METHANOL", 2000, 10, 0, "ppm"},
  };
  std::array<SensorEntry, 31> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Row& r = kRows[i];
    // Each of the 31 rows becomes an entry whose number is 3000 + 10 × index (3000 for the first,
    // 3300 for the last). The other trailing fields are the same for every entry.
    out[i] = SensorEntry{r.name, r.fullScale, r.digit, r.point, r.unit, 3000 + static_cast<int>(i) * 10,
                         1.0, {0.0, 1.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}};
  }
  return out;
}

std::array<SensorEntry, 2> SampleUserEntries() {
  return {SensorEntry{"USER1", 100, 1, 0, "ppm", 3500, 1.0, {0.0, 1.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}},
          SensorEntry{"USER2", 50.0, 0.1, 1, "ppm", 3600, 1.0, {0.0, 1.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}}};
}

std::array<std::string, 256> SampleStations() {
  std::array<std::string, 256> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char buf[32];
    // Names run from "STATION 001" to "STATION 256".
    std::snprintf(buf, sizeof buf, "STATION %03u", static_cast<unsigned>(i + 1));
    out[i] = buf;
  }
  return out;
}

// ---- the monitor ----------------------------------------------------------------

const VirtualMonitor::Route VirtualMonitor::kRoutes[] = {
    {"VP,R", &VirtualMonitor::onRomNumber},    {"VS,R", &VirtualMonitor::onSum},
    {"RC,R", &VirtualMonitor::onConnect},      {"XS,R", &VirtualMonitor::onStationRead},
    {"XS,W", &VirtualMonitor::onStationWrite}, {"UJ,R", &VirtualMonitor::onSpecTypeRead},
    {"UJ,W", &VirtualMonitor::onSpecTypeWrite}, {"HC,R", &VirtualMonitor::onClockRead},
    {"HC,W", &VirtualMonitor::onClockWrite},   {"BU,R", &VirtualMonitor::onBumpRead},
    {"BU,W", &VirtualMonitor::onBumpWrite},    {"GJ,R", &VirtualMonitor::onGasRead},
    {"GJ,W", &VirtualMonitor::onGasWrite},     {"SO,R", &VirtualMonitor::onHistory},
    {"HA,R", &VirtualMonitor::onAnalog},       {"DN,R", &VirtualMonitor::onReading},
    {"SZ,W", &VirtualMonitor::onZeroStart},    {"SZ,C", &VirtualMonitor::onZeroCheck},
    {"S2,W", &VirtualMonitor::onSpan},         {"RO,W", &VirtualMonitor::onPowerOff},
    {"DW,W", &VirtualMonitor::onStore},        {"BP,W", &VirtualMonitor::onPump},
};

// Two generators from the same seed, one xored, so that the noise drawn for readings never shifts
// the fault choices. working starts as a copy of stored.
VirtualMonitor::VirtualMonitor(Faults faults)
    : faults_(faults),
      faultRng_(faults.seed),
      noiseRng_(static_cast<uint64_t>(faults.seed) ^ 0x5DEECE66DULL) {
  model_.working = model_.stored;
}

uint32_t VirtualMonitor::nextRandom(uint64_t& state) {
  // splitmix64: tiny, and the same sequence with every standard library.
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  // Advances state once per call and returns the upper 32 bits of the mixed value.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// Dividing by 2^32 gives a share in [0, 1).
double VirtualMonitor::nextShare(uint64_t& state) { return nextRandom(state) / 4294967296.0; }

void UseDemoSensor(DeviceModel& model) {
  // Clean air reads 1.5, and a gas reads 1.5 plus 90 % of it once settled: 50 applied shows 46.5.
  // It settles with an 8 s time constant.
  model.readingBase = 1.5;
  model.spanGain = 0.9;
  model.sensorTauMs = 8000;
}

std::optional<double> AppliedGasFromText(std::string_view text, const DeviceModel& model) {
  // A file written by "echo" ends in a line break.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string t(text);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Matching ignores case and surrounding whitespace: " Span\n" means the span gas. Numbers must
  // lie from 0 up to the full scale, or nothing is returned.
  if (t == "air" || t == "clean" || t == "zero") return 0.0;
  if (t == "span") return std::max(0.0, model.working.gas.AutoCalib);
  const auto v = ParseNumber(t);
  if (!v || *v < 0.0 || *v > model.working.gas.GasFullScale) return std::nullopt;
  return *v;
}

void VirtualMonitor::advanceSensor(int64_t nowMs) {
  // The first call has no earlier time and so moves nothing. With no time constant the exposure
  // jumps straight to appliedGas.
  const int64_t since = sensorMs_ ? nowMs - *sensorMs_ : 0;
  sensorMs_ = nowMs;
  if (model_.sensorTauMs <= 0) {
    model_.exposure = model_.appliedGas;
    return;
  }
  if (since <= 0) return;
  // A first-order lag: each step closes the share 1 − e^(−Δt/τ) of the gap, so after one τ (8000
  // ms for the demo sensor) about 63 % of a change has arrived.
  const double share = 1.0 - std::exp(-static_cast<double>(since) / static_cast<double>(model_.sensorTauMs));
  model_.exposure += (model_.appliedGas - model_.exposure) * share;
}

void VirtualMonitor::wake(int64_t nowMs) {
  advanceSensor(nowMs);
  // Once the power-off time has passed, the model is power-cycled and the monitor is awake again.
  if (offUntilMs_ && nowMs >= *offUntilMs_) {
    offUntilMs_.reset();
    model_.powerCycle();
  }
}

bool VirtualMonitor::poweredOff(int64_t nowMs) {
  wake(nowMs);
  return offUntilMs_.has_value();
}

void VirtualMonitor::receive(std::string_view bytes, int64_t nowMs) {
  wake(nowMs);
  // While silent, every byte is ignored and nothing is ever answered.
  if (faults_.silent) return;
  for (char c : bytes) {
    // While powered off the rest of the input is discarded, and so is any partial frame.
    if (offUntilMs_) {
      in_.clear();
      return;
    }
    if (c == kStx) {
      in_.assign(1, c);  // a new frame start abandons a partial one
      continue;
    }
    if (in_.empty()) continue;  // noise between frames
    in_ += c;
    // Both EOT and ETB end a frame; handleFrame tells the two apart by the last character.
    if (c == kEot || c == kEtb) {
      std::string frame;
      frame.swap(in_);
      handleFrame(frame, nowMs);
    } else if (in_.size() > kMaxFrame) {
      in_.clear();
    }
  }
}

std::string VirtualMonitor::poll(int64_t nowMs) {
  wake(nowMs);
  std::string result;
  // Stops at the first entry not yet due, even when later entries are. With splitRandomly set,
  // only one piece is handed out per call.
  while (!out_.empty() && out_.front().dueMs <= nowMs) {
    result += out_.front().bytes;
    out_.pop_front();
    if (faults_.splitRandomly) break;
  }
  return result;
}

void VirtualMonitor::handleFrame(std::string_view frame, int64_t nowMs) {
  const std::size_t n = frame.size();
  // STX, address, at least "XX,R,", ETX, two checksum digits, terminator.
  if (n < 14 || frame[n - 4] != kEtx) return;
  const int hi = HexDigit(frame[n - 3]), lo = HexDigit(frame[n - 2]);
  if (hi < 0 || lo < 0) return;
  unsigned sum = static_cast<unsigned>(hi * 16 + lo);
  for (unsigned char c : frame.substr(0, n - 3)) sum += c;
  // The received checksum plus all bytes through ETX must come to 0 mod 256, the same rule
  // ChecksumText writes.
  if (sum % 256 != 0) return;
  if (frame.substr(1, 4) != kAddress) return;

  // n − 9 leaves out STX, four address characters, ETX, two checksum digits and the terminator;
  // "VP,R," is a typical body.
  const std::string_view body = frame.substr(5, n - 9);
  // The matching request is neither recorded nor answered, and silence lasts for the rest of the
  // run.
  if (!faults_.silentFrom.empty() && body.substr(0, 4) == faults_.silentFrom) {
    faults_.silent = true;
    return;
  }
  // Recorded before any further check, so main's --unplug-at sees every frame that passed the
  // checksum, block acknowledgements included.
  requests_.emplace_back(body);
  // A host frame ending in ETB is an acknowledgement of a block reply, not a command.
  if (frame.back() == kEtb) {
    handleBlockAck(body, nowMs);
    return;
  }
  blocks_.reset();  // a new command ends any multi-block reply
  // A command body reads "XX,M,payload": the key is the first four characters and the payload
  // follows the second comma.
  if (body.size() < 5 || body[2] != ',' || body[4] != ',') return;
  const Request rq{body.substr(0, 4), body.substr(5), frame, nowMs};
  if (auto reply = dispatch(rq)) answer(rq.key, *reply, nowMs);
}

void VirtualMonitor::handleBlockAck(std::string_view body, int64_t nowMs) {
  // The acknowledgement must carry the key of the pending block reply and end in ACK or NAK. ACK
  // sends the next block, NAK repeats the current one, and an ACK after the last block sends
  // nothing.
  if (!blocks_ || body.size() < 6 || body.substr(0, 4) != blocks_->key) return;
  const char verdict = body.back();
  BlockReply& b = *blocks_;
  if (verdict == kAck) {
    if (b.current + 1 >= b.frames.size()) return;  // nothing follows the last block
    ++b.current;
  } else if (verdict != kNak) {
    return;
  }
  transmit(b.frames[b.current], Reply{}, nowMs);
}

void VirtualMonitor::answer(std::string_view key, const Reply& given, int64_t nowMs) {
  // A raw echo already is a whole frame, so it skips CR fields and block splitting.
  if (given.rawEcho) {
    transmit(given.payload, given, nowMs);
    return;
  }
  Reply reply = given;
  if (faults_.crFields) std::replace(reply.payload.begin(), reply.payload.end(), ',', '\r');
  const std::size_t size = static_cast<std::size_t>(std::max(faults_.blockSize, 0));
  if (size > 0 && reply.payload.size() > size) {
    BlockReply b;
    b.key = std::string(key);
    for (const std::string& part : BlockPayloads(reply.payload, size))
      b.frames.push_back(ReplyFrame(key, part, kEtb));
    // The last block ends with EOT; swapping the terminator does not change the checksum.
    b.frames.back().back() = kEot;  // the terminator is outside the checksum
    transmit(b.frames.front(), Reply{}, nowMs);
    // Kept after the first block goes out, so later ACK and NAK frames can walk through or repeat
    // the blocks.
    blocks_ = std::move(b);
    return;
  }
  transmit(ReplyFrame(key, reply.payload, kEot), reply, nowMs);
}

void VirtualMonitor::transmit(std::string frame, const Reply& meta, int64_t nowMs) {
  const uint64_t frameId = nextFrameId_++;
  ++framesSent_;
  // Three shares are drawn for every frame, whichever faults are on. framesSent_ also counts
  // dropped frames and repeated blocks, so --drop-every 3 drops the 3rd, 6th, … frame sent.
  const double drop = nextShare(faultRng_);
  const double damage = nextShare(faultRng_);
  const double noise = nextShare(faultRng_);
  if (faults_.dropEveryNth > 0 && framesSent_ % static_cast<uint64_t>(faults_.dropEveryNth) == 0)
    return;
  if (drop < faults_.dropShare) return;
  if (damage < faults_.corruptShare ||
      (faults_.corruptFrame > 0 && framesSent_ == static_cast<uint64_t>(faults_.corruptFrame)))
    frame = corrupt(frame, meta);
  if (faults_.crlf) frame += "\r\n";
  if (noise < faults_.noiseShare) {
    const int count = 1 + static_cast<int>(nextRandom(faultRng_) % 3);
    std::string prefix;
    for (int i = 0; i < count; ++i)
      prefix += static_cast<char>(kNoiseBytes[nextRandom(faultRng_) % sizeof kNoiseBytes]);
    frame.insert(0, prefix);
  }
  frame.insert(0, faults_.prefix);
  const std::size_t stx = frame.find(kStx);
  // The host's write flag sits right after the two-letter code, seven characters past STX. STX is
  // searched for because noise and the prefix may precede it.
  const bool toWrite = stx != std::string::npos && frame.size() > stx + 8 && frame.compare(stx + 7, 2, ",W") == 0;
  const int64_t due = nowMs + std::max(faults_.lateMs, 0) + (toWrite ? std::max(faults_.writeLateMs, 0) : 0);
  if (!faults_.splitRandomly || frame.size() < 2) {
    out_.push_back({due, std::move(frame), frameId});
    return;
  }
  // One to three distinct cut points in 1..size−1, never more than size − 1: a 2-character frame
  // is cut once, at 1. All pieces share the frame's id and due time.
  const std::size_t cuts = std::min<std::size_t>(1 + nextRandom(faultRng_) % 3, frame.size() - 1);
  std::vector<std::size_t> at;
  while (at.size() < cuts) {
    const std::size_t p = 1 + nextRandom(faultRng_) % (frame.size() - 1);
    if (std::find(at.begin(), at.end(), p) == at.end()) at.push_back(p);
  }
  std::sort(at.begin(), at.end());
  std::size_t from = 0;
  for (std::size_t p : at) {
    out_.push_back({due, frame.substr(from, p - from), frameId});
    from = p;
  }
  out_.push_back({due, frame.substr(from), frameId});
}

// Every kind of damage leaves a frame the host must reject; none can read as
// a different valid value.
std::string VirtualMonitor::corrupt(const std::string& frame, const Reply& meta) {
  enum Kind { kCutShort, kNoTerminator, kDropToken, kNotNumeric };
  std::vector<Kind> kinds{kCutShort, kNoTerminator};
  if (meta.checkedTokens > 1) kinds.push_back(kDropToken);
  if (meta.numericChecked) kinds.push_back(kNotNumeric);
  // Cutting short and dropping the terminator are always possible. Dropping a token needs more
  // than one checked token, and breaking a number needs a numeric reply; the kind is drawn evenly
  // from those allowed.
  const Kind kind = kinds[nextRandom(faultRng_) % kinds.size()];
  const char terminator = frame.back();

  if (kind == kCutShort) {  // the host refuses anything under 15 characters
    // Keeps 1 to 13 characters plus the terminator, at most 14, below the host's minimum of 15.
    const std::size_t keep = 1 + nextRandom(faultRng_) % std::min<std::size_t>(13, frame.size() - 2);
    return frame.substr(0, keep) + terminator;
  }
  if (kind == kNoTerminator) return frame.substr(0, frame.size() - 1);

  // The key sits at 5..8 and the payload runs from 10 to just before ETX; the 14 stripped
  // characters are the ten in front and ETX, two checksum digits and terminator behind.
  const std::string key = frame.substr(5, 4);
  std::string payload = frame.substr(10, frame.size() - 14);
  if (kind == kDropToken) {
    std::vector<std::string> tokens;
    std::size_t from = 0;
    for (std::size_t comma; (comma = payload.find(',', from)) != std::string::npos; from = comma + 1)
      tokens.push_back(payload.substr(from, comma - from));
    tokens.push_back(payload.substr(from));
    tokens.erase(tokens.begin() + static_cast<long>(nextRandom(faultRng_) % tokens.size()));
    payload.clear();
    for (std::size_t i = 0; i < tokens.size(); ++i) payload += (i ? "," : "") + tokens[i];
  } else {
    const std::size_t end = std::min(payload.find(','), payload.size());
    // The last character of the first field becomes 'G'.
    if (end > 0) payload[end - 1] = 'G';  // neither a digit, nor a hex digit, nor a mark
  }
  return ReplyFrame(key, payload, terminator);
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::dispatch(const Request& rq) {
  const std::string_view code = rq.key.substr(0, 2);
  const char mode = rq.key[3];
  // Only the working settings are restored; anything else the command changed in the model stays
  // changed.
  if (mode == 'W' && !faults_.keptOnWrite.empty() && code == faults_.keptOnWrite) {
    // The reply tells of the value written; the setting keeps the old one.
    const DeviceSettings before = model_.working;
    auto reply = take(rq);
    model_.working = before;
    return reply;
  }
  return take(rq);
}

// Searched in order: settings, texts, gas values, then kRoutes. A code found in a table with an
// unsupported mode returns no reply without reaching the routes, and no reply means the request
// goes unanswered.
std::optional<VirtualMonitor::Reply> VirtualMonitor::take(const Request& rq) {
  const std::string_view code = rq.key.substr(0, 2);
  const char mode = rq.key[3];
  DeviceSettings& w = model_.working;

  for (const SettingDef& s : kSettings) {
    if (s.code != code) continue;
    if (mode == 'R') return Reply{SettingText(s.read, w.*s.field)};
    if (mode != 'W' || s.write == WriteForm::None) return std::nullopt;
    auto v = ParseSetting(s.write, rq.payload);
    if (!v) return std::nullopt;
    w.*s.field = *v;
    // The reply shows the written value in its read form: an "XB" write of decimal "16" answers
    // "0010", and an "SC" write of "0100" answers "0100".
    return Reply{SettingText(s.read, *v)};
  }
  for (const TextDef& t : kTexts) {
    if (t.code != code) continue;
    // A written text is cut to the width and loses its trailing spaces; the reply pads it back.
    if (mode == 'W') w.*t.field = RightTrimmed(rq.payload.substr(0, t.width));
    else if (mode != 'R') return std::nullopt;
    return Reply{TextN(w.*t.field, t.width)};
  }
  for (const GasValueDef& g : kGasValues) {
    if (g.code != code) continue;
    if (mode == 'W') {
      auto v = ParseFix5(rq.payload);
      if (!v) return std::nullopt;
      w.gas.*g.field = *v;
    } else if (mode != 'R') {
      return std::nullopt;
    }
    Reply r{Fix5(w.gas.*g.field, w.gas.GasPoint)};
    // Marks a reply the host reads as a number, which lets corrupt() break one of its digits.
    r.numericChecked = true;
    return r;
  }
  for (const Route& route : kRoutes)
    if (route.key == rq.key) return (this->*route.handler)(rq);
  return std::nullopt;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onRomNumber(const Request&) {
  return Reply{std::to_string(model_.working.RomNumber)};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onSum(const Request&) {
  Reply r{model_.working.SUM};
  r.numericChecked = true;
  return r;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onConnect(const Request&) {
  return Reply{"KV-7300"};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onStationRead(const Request& rq) {
  DeviceSettings& w = model_.working;
  // "****" addresses the current station ID; otherwise a four-digit index picks one of the 256
  // list entries, and the reply repeats the index in that form.
  if (rq.payload == "****") return Reply{StationReply("****", w.StationID)};
  auto index = StationIndex(rq.payload);
  if (!index) return std::nullopt;
  return Reply{StationReply(Hex16(*index), w.StationList[static_cast<std::size_t>(*index)])};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onStationWrite(const Request& rq) {
  DeviceSettings& w = model_.working;
  // The payload is "IIII,name", and at most 16 name characters are kept.
  if (rq.payload.size() < 5 || rq.payload[4] != ',') return std::nullopt;
  const std::string name = RightTrimmed(rq.payload.substr(5, 16));
  if (rq.payload.substr(0, 4) == "****") {
    w.StationID = name;
    return Reply{StationReply("****", name)};
  }
  auto index = StationIndex(rq.payload.substr(0, 4));
  if (!index) return std::nullopt;
  w.StationList[static_cast<std::size_t>(*index)] = name;
  return Reply{StationReply(Hex16(*index), name)};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onSpecTypeRead(const Request&) {
  Reply r{model_.working.SpecType};
  r.numericChecked = true;
  return r;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onSpecTypeWrite(const Request& rq) {
  const std::string v = Trimmed(rq.payload);
  // Only "0", "1" or "2", after trimming, is accepted.
  if (v != "0" && v != "1" && v != "2") return std::nullopt;
  model_.working.SpecType = v;
  Reply r{v};
  r.numericChecked = true;
  return r;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onClockRead(const Request& rq) {
  // Device time is loop time plus the clock offset.
  Reply r{Date12(rq.nowMs + model_.clockOffsetMs)};
  r.numericChecked = true;
  return r;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onClockWrite(const Request& rq) {
  auto ms = ParseDate12(rq.payload);
  if (!ms) return std::nullopt;
  // The offset is set so that a read at this moment returns the written time. The reply is the
  // request frame itself, sent back unchanged.
  model_.clockOffsetMs = *ms - rq.nowMs;
  Reply r{std::string(rq.frame)};
  r.rawEcho = true;
  return r;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onBumpRead(const Request&) {
  const DeviceSettings& w = model_.working;
  Reply r{std::to_string(w.BumpTime) + "," + std::to_string(w.BumpThreshold) + "," +
          std::to_string(w.BumpFailCalTime) + "," + std::to_string(w.BumpFailAfter)};
  // Four comma-separated values, so one token can be dropped as damage.
  r.checkedTokens = 4;
  return r;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onBumpWrite(const Request& rq) {
  int v[4];
  std::string_view rest = rq.payload;
  for (int i = 0; i < 4; ++i) {
    // The first three values must end at a comma, and the fourth takes all the remaining text, so
    // "1,2,3,4,5" fails on the fourth. Nothing changes unless all four parse.
    const std::size_t comma = i < 3 ? rest.find(',') : rest.size();
    if (comma == std::string_view::npos) return std::nullopt;
    auto parsed = ParseDec(rest.substr(0, comma));
    if (!parsed) return std::nullopt;
    v[i] = *parsed;
    rest = i < 3 ? rest.substr(comma + 1) : std::string_view{};
  }
  DeviceSettings& w = model_.working;
  w.BumpTime = v[0];
  w.BumpThreshold = v[1];
  w.BumpFailCalTime = v[2];
  w.BumpFailAfter = v[3];
  // The same text as a read, but the host does not look at a write's reply,
  // so no damage may rely on its tokens.
  Reply r = *onBumpRead(rq);
  r.checkedTokens = 0;
  return r;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onGasRead(const Request&) {
  return Reply{Gas25(model_.working.gas)};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onGasWrite(const Request& rq) {
  const std::string_view f = rq.payload;
  if (f.size() != 25) return std::nullopt;
  GasChannel& g = model_.working.gas;
  // A field of all '*' or all '-' switches the gas off and keeps its other fields.
  if (f == std::string(25, '*') || f == std::string(25, '-')) {
    g.GasEnabled = false;
    return Reply{Gas25(g)};
  }
  auto fullScale = ParseNumber(f.substr(11, 5));
  auto resolution = ParseNumber(f.substr(16, 5));
  if (!fullScale || !resolution) return std::nullopt;
  g.GasEnabled = true;
  g.GasName = Trimmed(f.substr(0, 11));
  g.GasFullScale = *fullScale;
  g.GasDesit = *resolution;
  // The decimals of the resolution text become the point: " 0.05" gives 2.
  g.GasPoint = DecimalPlaces(Trimmed(f.substr(16, 5)));
  g.GasUnit = Trimmed(f.substr(21, 4));
  return Reply{Gas25(g)};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onHistory(const Request&) {
  const CalibrationHistory& h = model_.history;
  const int point = model_.working.gas.GasPoint;
  // A 12-character date, then the readings before and after in five characters each.
  return Reply{Date12(h.dateMs) + Fix5(h.before, point) + Fix5(h.after, point)};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onAnalog(const Request&) {
  std::string payload;
  for (int v : model_.AnalogValue) payload += Hex16(v) + ",";
  Reply r{payload + HexSingle(model_.AdrealValue)};
  r.checkedTokens = 9;
  return r;
}

double VirtualMonitor::liveReading() {
  // Base plus gain × exposure plus noise drawn evenly from ±readingNoise, never below 0, rounded
  // to the gas's decimals (0 to 3). The demo sensor in clean air with no noise reads 1.5, shown as
  // 2 at point 0.
  const double deviation = (nextShare(noiseRng_) * 2.0 - 1.0) * model_.readingNoise;
  const int point = std::clamp(model_.working.gas.GasPoint, 0, 3);
  const double v = std::max(0.0, model_.readingBase + model_.spanGain * model_.exposure + deviation);
  const double scale = std::pow(10.0, point);
  return std::round(v * scale) / scale;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onReading(const Request&) {
  Reply r{Fixed(liveReading(), std::clamp(model_.working.gas.GasPoint, 0, 3))};
  r.numericChecked = true;
  return r;
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onZeroStart(const Request&) {
  zeroRunning_ = true;
  // A negative busy count counts as none.
  zeroBusyLeft_ = std::max(model_.zeroBusyPolls, 0);
  return Reply{std::string(1, kAck)};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onZeroCheck(const Request& rq) {
  // With zeroBusyPolls 3, three checks answer SUB and the fourth gives the result. Checks after
  // that only repeat the result without changing anything.
  if (zeroRunning_ && zeroBusyLeft_ > 0) {
    --zeroBusyLeft_;
    return Reply{std::string(1, kSub)};
  }
  if (zeroRunning_) {
    zeroRunning_ = false;
    if (model_.zeroResult == '0') {
      // Records the reading before and 0 after. The new base cancels the current exposure so base
      // + gain × exposure comes to 0.
      model_.history = {rq.nowMs + model_.clockOffsetMs, liveReading(), 0.0};
      // Whatever the sensor sees now reads 0 from here on.
      model_.readingBase = -model_.spanGain * model_.exposure;
    }
  }
  return Reply{std::string(1, model_.zeroResult)};
}

// "S2,W,1,25.0": the gas is spanned with the concentration sent. A payload
// without one spans with the stored calibration gas concentration.
std::optional<VirtualMonitor::Reply> VirtualMonitor::onSpan(const Request& rq) {
  double conc = model_.working.gas.AutoCalib;
  if (const auto comma = rq.payload.find(','); comma != std::string_view::npos) {
    // Text after the first comma gives the concentration when it parses: "1,25.0" spans with 25.
    if (const auto sent = ParseNumber(rq.payload.substr(comma + 1))) conc = *sent;
  }
  if (model_.spanResult == '0') {
    model_.history = {rq.nowMs + model_.clockOffsetMs, liveReading(), conc};
    // The sensor's response now reads as the concentration.
    if (model_.exposure > 0.0) model_.spanGain = (conc - model_.readingBase) / model_.exposure;
  }
  return Reply{std::string(1, model_.spanResult)};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onPowerOff(const Request& rq) {
  // Input is ignored until this time; the ACK is still queued and goes out.
  offUntilMs_ = rq.nowMs + std::max<int64_t>(model_.powerOffMs, 0);
  zeroRunning_ = false;
  return Reply{std::string(1, kAck)};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onStore(const Request&) {
  // With storeLost the ACK still goes out, but working falls back to the stored copy instead of
  // being saved.
  if (faults_.storeLost)
    model_.working = model_.stored;
  else
    model_.stored = model_.working;
  return Reply{std::string(1, kAck)};
}

std::optional<VirtualMonitor::Reply> VirtualMonitor::onPump(const Request& rq) {
  // Only an exact "1" turns the pump on; any other payload turns it off.
  model_.pumpOn = rq.payload == "1";
  return Reply{std::string(1, kAck)};
}

}  // namespace kv::sim
