/*
 * Renders a record as indented JSON by expanding the same property lists the record is built from,
 * so a new list entry is exported with no further change. Scalars come first under their own
 * names, then channel 0 as one nested object, the station list, the readings, and the LI and LS
 * tables. Writer places a comma before every top-level member after the first, and the Value
 * overload picked by each property's type formats it.
 */
#include "record/record_json.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "base/text_helpers.h"

namespace kv {

namespace {

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Value(const std::string& v) { return Quote(v); }
std::string Value(bool v) { return v ? "true" : "false"; }
std::string Value(int16_t v) { return std::to_string(v); }
std::string Value(int32_t v) { return std::to_string(v); }
std::string Value(double v) {
  // JSON has no NaN or infinity, so they are written as null.
  if (!std::isfinite(v)) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}
std::string Value(float v) {
  if (!std::isfinite(v)) return "null";
  char buf[40];
  // A float is widened and printed with up to seven significant digits, so the reset value -101
  // appears as -101.
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return buf;
}
std::string Value(KvDate d) { return Quote(FormatDate(d, "yyyy/mm/dd hh:nn:ss")); }

struct Writer {
  std::string out;
  bool first = true;
  template <class T>
  void field(const char* name, const T& v) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += Quote(name) + ": " + Value(v);
  }
  // A password never leaves the program in clear.
  void field(const char* name, const std::string& v) {
    // For a std::string value this non-template overload is preferred to the template, so every
    // text property passes the name check below.
    out += first ? "\n  " : ",\n  ";
    first = false;
    const bool password = std::string_view(name).find("Password") != std::string_view::npos;
    out += Quote(name) + ": " + Value(password ? MaskedPassword(v) : v);
  }
  void raw(const char* name, const std::string& json) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += Quote(name) + ": " + json;
  }
};

}  // namespace

std::string RecordToJson(const clsInstrument& r) {
  Writer w;
  w.out = "{";
#define KV_J(T, name, reset, flag) w.field(#name, r.name());
#define KV_JK(T, name, flag) w.field(#name, r.name());
  KV_SCALAR_PROPS(KV_J, KV_JK)
#undef KV_J
#undef KV_JK

  std::string channel = "{";
  bool first = true;
#define KV_CJ(T, name, reset, flag, range) KV_CJK(T, name, flag, range)
// Only channel 0 is exported; Warning, Alarm, Stel and Twa of channel 1 do not appear.
#define KV_CJK(T, name, flag, range)                                \
  channel += std::string(first ? "" : ", ") + Quote(#name) + ": " + Value(r.name(0)); \
  first = false;
  KV_CHANNEL_PROPS(KV_CJ, KV_CJK)
#undef KV_CJ
#undef KV_CJK
  channel += "}";
  w.raw("Channel0", channel);

  std::string stations = "[";
  for (int i = 0; i < clsInstrument::kStations; ++i) stations += (i ? ", " : "") + Quote(r.StationList(i));
  w.raw("StationList", stations + "]");

  std::string analog = "[";
  for (int i = 0; i < clsInstrument::kAnalogValues; ++i) analog += (i ? ", " : "") + Value(r.AnalogValue(i));
  w.raw("AnalogValue", analog + "]");
  w.raw("LimitValue", "[" + Value(r.LimitValue(0)) + ", " + Value(r.LimitValue(1)) + "]");

  // Writes one array member of count objects, each holding every sensor field, read from LI when
  // library is true and from LS otherwise.
  auto table = [&](const char* name, int count, bool library) {
    std::string t = "[";
    for (int i = 0; i < count; ++i) {
      t += i ? ",\n    {" : "\n    {";
      bool f = true;
#define KV_TJ(TLI, TLS, field)                                                               \
  t += std::string(f ? "" : ", ") + Quote(#field) + ": " +                                   \
       (library ? Value(r.LI_##field(i)) : Value(r.LS_##field(i)));                          \
  f = false;
      KV_SENSOR_FIELDS(KV_TJ)
#undef KV_TJ
      t += "}";
    }
    w.raw(name, t + "]");
  };
  table("LI", clsInstrument::kLibraryEntries, true);
  table("LS", clsInstrument::kUserEntries, false);
  w.out += "\n}\n";
  return w.out;
}

}  // namespace kv
