#include "record/gas_rules.h"

#include "base/value_formats.h"
#include "record/settings_catalogue.h"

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
  if (r.Change_GasEnable(0) && r.GasEnabled(0))
    for (const float v : {r.GasFullScale(0), r.GasDesit(0)})
      if (!Fix5Fits(v, point)) return "GJ " + text(v);
  // The alarm points the write sends, in its order.
  for (const CommandRow* row : WriteGroups()) {
    if (row->write != Notation::Fix5 || !AnyFlagOn(*row, r)) continue;
    const float v = row->fields[0].level(r);
    if (!Fix5Fits(v, point)) return std::string(row->key) + " " + text(v);
  }
  return {};
}

}  // namespace kv
