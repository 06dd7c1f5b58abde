#include "record/gas_rules.h"

#include "config/value_formats.h"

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

}  // namespace kv
