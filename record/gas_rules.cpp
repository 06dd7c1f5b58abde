#include "record/gas_rules.h"

#include "base/value_formats.h"

namespace kv {

bool AlarmOrderOk(const clsInstrument& r, int channel) {
  const float warning = r.Warning(channel);
  const float alarm = r.Alarm(channel);
  if (warning < 0 || alarm < 0) return true;
  if (r.AlarmO2() != 0 && channel == 1) return warning >= alarm;
  return warning <= alarm;
}

bool IsOxygenGas(const clsInstrument& r, int channel) {
  const std::string name = Trim(r.GasName(channel));
  return name == "O2" || name == "OXY";
}

bool AutoCalCheck(const clsInstrument& r, int channel, float value) {
  if (value < 0) return true;
  const float warning = r.Warning(channel);
  if (IsOxygenGas(r, channel)) return warning < 0 ? value <= 0 : value <= warning;
  return warning < 0 || value >= warning;
}

std::string UnfitGasValue(const clsInstrument& r) {
  const int point = r.GasPoint(0);
  auto text = [&](float v) { return FormatNumber(v, (point >= 1 && point <= 3) ? DecimalPattern(point) : "#0"); };
  const struct {
    const char* command;
    bool flagged;
    float value;
  } values[] = {
      {"GJ", r.Change_GasEnable(0) && r.GasEnabled(0), r.GasFullScale(0)},
      {"GJ", r.Change_GasEnable(0) && r.GasEnabled(0), r.GasDesit(0)},
      {"A1", r.Change_Warn(0), r.Warning(0)},
      {"A2", r.Change_Alarm(0), r.Alarm(0)},
      {"SA", r.Change_AutoCal(0), r.AutoCalib(0)},
      {"AS", r.Change_Stel(0), r.Stel(0)},
      {"AW", r.Change_Twa(0), r.Twa(0)},
  };
  for (const auto& v : values)
    if (v.flagged && !Fix5Fits(v.value, point)) return std::string(v.command) + " " + text(v.value);
  return {};
}

}  // namespace kv
