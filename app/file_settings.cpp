/*
 * Copies the settings a loaded command-sequence file sends onto the record read from a monitor,
 * and checks that a loaded file sets every command a write sends. A fixed table, in the file's
 * order, pairs each command key and property with a copy function that also says whether the file
 * sends the value. ApplyFileSettings walks that table and renders each setting before and after
 * the copy through the catalogue field FieldOf finds.
 */
#include "app/file_settings.h"

#include <algorithm>
#include <functional>

#include "app/setting_words.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "record/gas_field.h"
#include "record/settings_catalogue.h"

namespace kv::app {

namespace {

// Several rows may share a key, as the four "BU" rows do; each is matched to its own catalogue
// field by property.
struct Setting {
  const char* key;
  const char* property;
  // Whether the file sends it; copies it when it does.
  std::function<bool(const clsInstrument& file, clsInstrument& monitor)> apply;
};

// A setting with no send flag: copied as it stands, and the row always counts as sent.
#define KV_PLAIN(key, Prop)                                                                            \
  Setting {                                                                                            \
    key, #Prop, [](const clsInstrument& f, clsInstrument& m) {                                                 \
          m.set##Prop(f.Prop());                                                                       \
          return true;                                                                                 \
        }                                                                                              \
  }
// A per-gas value with its own send flag: the flag is always copied, so an unsent value is left
// unmarked on the monitor, while the value, for gas 0 only, is copied just when sent.
#define KV_GAS_VALUE(key, Prop, send)                                                                  \
  Setting {                                                                                            \
    key, #Prop, [](const clsInstrument& f, clsInstrument& m) {                                                 \
          m.set##send(f.send());                                                                       \
          if (f.send()) m.set##Prop(0, f.Prop(0));                                                     \
          return f.send();                                                                             \
        }                                                                                              \
  }

// Built once on first call; changes come out in this order.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> kSettings = {
      {"BS", "SpecNo", [](const clsInstrument& f, clsInstrument& m) {
         m.setSpecNo(f.SpecNo());
         return true;
       }},
      {"GJ", "Gas", [](const clsInstrument& f, clsInstrument& m) {
         m.setsendGJ(f.sendGJ());
         // Not sent: the monitor keeps its own gas name, enable, scale, decimals, point and unit.
         if (!f.sendGJ()) return false;
         m.setGasName(0, f.GasName(0));
         m.setGasEnabled(0, f.GasEnabled(0));
         m.setGasFullScale(0, f.GasFullScale(0));
         m.setGasDesit(0, f.GasDesit(0));
         m.setGasPoint(0, f.GasPoint(0));
         m.setGasUnit(0, f.GasUnit(0));
         return true;
       }},
      KV_PLAIN("AP", AlarmMode),
      KV_PLAIN("SD", DispCalLimit),
      KV_PLAIN("SM", CalCheck),
      KV_PLAIN("XB", Confirmation),
      KV_PLAIN("XW", LogOverWrite),
      KV_PLAIN("XT", LcdBackLight),
      KV_PLAIN("UQ", autoBackLight),
      KV_PLAIN("BU", BumpTime),
      KV_PLAIN("BU", BumpThreshold),
      KV_PLAIN("BU", BumpFailCalTime),
      KV_PLAIN("BU", BumpFailAfter),
      KV_PLAIN("AF", AlarmOnOff),
      KV_PLAIN("AM", StelTwaOnOff),
      // The read does not read it, so a file saved from a read gives it unsent.
      {"AT", "AlarmO2", [](const clsInstrument& f, clsInstrument& m) {
         m.setsendAT(f.sendAT());
         if (f.sendAT()) m.setAlarmO2(f.AlarmO2());
         return f.sendAT();
       }},
      KV_GAS_VALUE("A1", Warning, sendA1),
      KV_GAS_VALUE("A2", Alarm, sendA2),
      KV_GAS_VALUE("AS", Stel, sendAS),
      KV_GAS_VALUE("AW", Twa, sendAW),
      KV_GAS_VALUE("SA", AutoCalib, sendSA),
      KV_PLAIN("SC", CalLimit),
      KV_PLAIN("XP", Intervals),
      {"UJ", "SpecType", [](const clsInstrument& f, clsInstrument& m) {
         m.setSpecType(f.SpecType());
         return true;
       }},
      KV_PLAIN("SJ", AutoZero),
      KV_PLAIN("SG", DemandZero),
      KV_PLAIN("JT", BuzzerType),
  };
  return kSettings;
}

#undef KV_PLAIN
#undef KV_GAS_VALUE

// Returns the default-built field when no catalogue row matches, so SettingValue and
// SettingCaption always get a field.
const CommandField& FieldOf(std::string_view key, std::string_view property) {
  static const CommandField kNone{};
  for (const CommandRow& row : Catalogue()) {
    if (row.key != key) continue;
    for (const CommandField& field : row.fields)
      if (field.property == property) return field;
  }
  return kNone;
}

}  // namespace

std::vector<SettingChange> ApplyFileSettings(const clsInstrument& file, clsInstrument& monitor) {
  std::vector<SettingChange> changes;
  // Before texts from the record as read: the gas line may change the decimals.
  const clsInstrument read = monitor;
  for (const Setting& s : Settings()) {
    const CommandField& field = FieldOf(s.key, s.property);
    // Before texts come from the untouched copy and after texts from the record being edited, so
    // decimals set by the gas row show in later after texts only.
    std::string before = SettingValue(field, read);
    // Unsent settings never enter the list, even when their send flag was just cleared on the
    // monitor.
    if (!s.apply(file, monitor)) continue;
    std::string after = SettingValue(field, monitor);
    // Only a change in the displayed text counts; a value copied over an equal one adds nothing.
    if (before != after) changes.push_back({s.key, SettingCaption(field), std::move(before), std::move(after)});
  }
  return changes;
}

// Counts the file lines a write sends (write group above 0) and, among them, those in notSet; rows
// of group 0 or below count neither way.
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
  // All written commands missing gives the no-settings-file message; some missing gives the
  // cut-short message with their keys joined by spaces, such as "AP SD".
  if (missing == written) return LoadText(5701, {path});
  return LoadText(5700, {path, names});
}

}  // namespace kv::app
