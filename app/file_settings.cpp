#include "app/file_settings.h"

#include <algorithm>
#include <functional>

#include "base/texts.h"
#include "base/value_formats.h"
#include "record/gas_field.h"
#include "record/settings_catalogue.h"

namespace kv::app {

namespace {

struct Setting {
  const char* name;
  std::function<std::string(const clsInstrument&)> text;
  // Whether the file sends it; copies it when it does.
  std::function<bool(const clsInstrument& file, clsInstrument& monitor)> apply;
};

template <typename T>
std::string Dec(T v) {
  return std::to_string(v);
}

std::string GasText(const clsInstrument& r) {
  if (!r.GasEnabled(0)) return "-----";
  std::string field = GasField(r, 0), out;
  // The fixed-width field with its padding folded to single blanks.
  for (char c : field)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

#define KV_PLAIN(label, Prop)                                                                          \
  Setting {                                                                                            \
    label, [](const clsInstrument& r) { return Dec(r.Prop()); },                                        \
        [](const clsInstrument& f, clsInstrument& m) {                                                 \
          m.set##Prop(f.Prop());                                                                       \
          return true;                                                                                 \
        }                                                                                              \
  }
#define KV_GAS_VALUE(label, Prop, send)                                                                \
  Setting {                                                                                            \
    label, [](const clsInstrument& r) { return ValueText(r.Prop(0), r.GasPoint(0)); },                  \
        [](const clsInstrument& f, clsInstrument& m) {                                                 \
          m.set##send(f.send());                                                                       \
          if (f.send()) m.set##Prop(0, f.Prop(0));                                                     \
          return f.send();                                                                             \
        }                                                                                              \
  }

const std::vector<Setting>& Settings() {
  static const std::vector<Setting> kSettings = {
      {"BS Spec No", [](const clsInstrument& r) { return r.SpecNo(); },
       [](const clsInstrument& f, clsInstrument& m) {
         m.setSpecNo(f.SpecNo());
         return true;
       }},
      {"GJ Gas", GasText,
       [](const clsInstrument& f, clsInstrument& m) {
         m.setsendGJ(f.sendGJ());
         if (!f.sendGJ()) return false;
         m.setGasName(0, f.GasName(0));
         m.setGasEnabled(0, f.GasEnabled(0));
         m.setGasFullScale(0, f.GasFullScale(0));
         m.setGasDesit(0, f.GasDesit(0));
         m.setGasPoint(0, f.GasPoint(0));
         m.setGasUnit(0, f.GasUnit(0));
         return true;
       }},
      KV_PLAIN("AP Alarm pattern", AlarmMode),
      KV_PLAIN("SD Cal. limit display", DispCalLimit),
      KV_PLAIN("SM Cal. limit check", CalCheck),
      KV_PLAIN("XB Confirmation beep", Confirmation),
      KV_PLAIN("XW Logger overwrite", LogOverWrite),
      KV_PLAIN("XT LCD backlight time", LcdBackLight),
      KV_PLAIN("UQ Auto backlight", autoBackLight),
      KV_PLAIN("BU Bump test time", BumpTime),
      KV_PLAIN("BU Bump test threshold", BumpThreshold),
      KV_PLAIN("BU Cal. time after failed bump test", BumpFailCalTime),
      KV_PLAIN("BU Cal. after failed bump test", BumpFailAfter),
      KV_PLAIN("AF Alarm function", AlarmOnOff),
      KV_PLAIN("AM STEL/TWA", StelTwaOnOff),
      // The read does not read it, so a file saved from a read gives it unsent.
      {"AT O2 alarm", [](const clsInstrument& r) { return Dec(r.AlarmO2()); },
       [](const clsInstrument& f, clsInstrument& m) {
         m.setsendAT(f.sendAT());
         if (f.sendAT()) m.setAlarmO2(f.AlarmO2());
         return f.sendAT();
       }},
      KV_GAS_VALUE("A1 Warning", Warning, sendA1),
      KV_GAS_VALUE("A2 Alarm", Alarm, sendA2),
      KV_GAS_VALUE("AS STEL", Stel, sendAS),
      KV_GAS_VALUE("AW TWA", Twa, sendAW),
      KV_GAS_VALUE("SA Auto Cal.", AutoCalib, sendSA),
      KV_PLAIN("SC Cal. interval", CalLimit),
      KV_PLAIN("XP Interval trend time", Intervals),
      {"UJ Spec type", [](const clsInstrument& r) { return r.SpecType(); },
       [](const clsInstrument& f, clsInstrument& m) {
         m.setSpecType(f.SpecType());
         return true;
       }},
      KV_PLAIN("SJ Auto zero", AutoZero),
      KV_PLAIN("SG Zero on demand", DemandZero),
      KV_PLAIN("JT Buzzer volume", BuzzerType),
  };
  return kSettings;
}

#undef KV_PLAIN
#undef KV_GAS_VALUE

}  // namespace

std::vector<SettingChange> ApplyFileSettings(const clsInstrument& file, clsInstrument& monitor) {
  std::vector<SettingChange> changes;
  // Before texts from the record as read: the gas line may change the decimals.
  const clsInstrument read = monitor;
  for (const Setting& s : Settings()) {
    std::string before = s.text(read);
    if (!s.apply(file, monitor)) continue;
    std::string after = s.text(monitor);
    if (before != after) changes.push_back({s.name, std::move(before), std::move(after)});
  }
  return changes;
}

std::string IncompleteFileError(const std::string& path, const std::vector<std::string>& notSet) {
  std::string names;
  std::size_t missing = 0, written = 0;
  for (const CommandRow* row : FileLines()) {
    if (row->writeGroup <= 0) continue;
    ++written;
    if (std::find(notSet.begin(), notSet.end(), row->key) == notSet.end()) continue;
    ++missing;
    names += (names.empty() ? "" : " ") + std::string(row->key);
  }
  if (missing == 0) return {};
  if (missing == written) return LoadText(5701, {path});
  return LoadText(5700, {path, names});
}

}  // namespace kv::app
