/*
 * Rules on a channel's gas values, applied before they are written: alarm order, auto-calibration
 * bounds and whether each value fits five characters, plus the gas label text. Oxygen is
 * recognised by the trimmed gas name.
 */
#include "record/gas_rules.h"

#include "base/value_formats.h"
#include "record/settings_catalogue.h"

namespace kv {

bool AlarmOrderOk(const clsInstrument& r, int channel) {
  const float warning = r.Warning(channel);
  const float alarm = r.Alarm(channel);
  if (warning < 0 || alarm < 0) return true;
  // With AlarmO2 on and gas O2, Warning 19.5 and Alarm 18.0 pass because the alarm falls. On an
  // H2S channel, Warning 50 and Alarm 25 fail.
  return FallingAlarm(r, channel) ? warning >= alarm : warning <= alarm;
}

bool FallingAlarm(const clsInstrument& r, int channel) {
  // AlarmO2 is on in most records (it is the default), so the gas decides.
  return r.AlarmO2() != 0 && (channel == 1 || IsOxygenGas(r, channel));
}

bool IsOxygenGas(const clsInstrument& r, int channel) {
  const std::string name = Trim(r.GasName(channel));
  return name == "O2" || name == "OXY";
}

bool AutoCalCheck(const clsInstrument& r, int channel, float value) {
  if (value < 0) return true;
  const float warning = r.Warning(channel);
  // Oxygen with its warning off accepts only 0; with Warning 19.5, a value of 20.9 fails.
  if (IsOxygenGas(r, channel)) return warning < 0 ? value <= 0 : value <= warning;
  return warning < 0 || value >= warning;
}

std::string UnfitGasValue(const clsInstrument& r) {
  const int point = r.GasPoint(0);
  auto text = [&](float v) { return FormatNumber(v, (point >= 1 && point <= 3) ? DecimalPattern(point) : "#0"); };
  if (r.Change_GasEnable(0) && r.GasEnabled(0))
    for (const float v : {r.GasFullScale(0), r.GasDesit(0)})
      if (!Fix5Fits(v, point)) return "GJ " + text(v);
  // The alarm points the write sends, in its order.
  for (const CommandRow* row : WriteGroups()) {
    // Only rows written as Fix5 whose flag is on count. In write-group order these are A1, A2, SA,
    // AS and AW, and each reads its level from channel 0.
    if (row->write != Notation::Fix5 || !AnyFlagOn(*row, r)) continue;
    const float v = row->fields[0].level(r);
    if (!Fix5Fits(v, point)) return std::string(row->key) + " " + text(v);
  }
  return {};
}

std::string GasLabelOf(const std::string& name, const std::string& unit, float fullScale, int decimals) {
  const std::string trimmed = Trim(name);
  if (trimmed.empty()) return "----(---)";
  if (fullScale == -1.0f) return trimmed + "(" + unit + ")";
  const std::string pattern = DecimalPattern(decimals);
  return trimmed + "(" + FormatNumber(fullScale, pattern.empty() ? "#0" : pattern) + unit + ")";
}

std::string GasLabel(const clsInstrument& r, int channel, bool withScale) {
  // Channel 4 never shows a full scale, even when asked.
  const bool scale = withScale && channel != 4;
  return GasLabelOf(r.GasName(channel), r.GasUnit(channel), scale ? r.GasFullScale(channel) : -1.0f,
                    r.GasPoint(channel));
}

}  // namespace kv
