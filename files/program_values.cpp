#include "files/program_values.h"

#include <charconv>
#include <cmath>

#include "base/texts.h"

namespace kv {

namespace {

std::string FlagText(bool on) { return on ? "True" : "False"; }

}  // namespace

ChgGasEntry BuiltInH2S() {
  ChgGasEntry e;
  e.Enabled = true;
  e.Name = "H2S";
  e.Locked = false;
  e.Points = 1;
  e.Unit = "ppm";
  e.Warning = 10.0f;
  e.Alarm = 30.0f;
  e.Stel = 15.0f;
  e.Twa = 10.0f;
  e.Digit = 0.5f;
  e.FullScale = 100.0f;
  e.AutoCal = 10.0f;
  return e;
}

void ApplyEntryDefaults(ProgramValues& values) {
  values.ProgramPassword = values.BuiltInPassword;
  values.PasswordOk = false;
}

void ApplyGasTableDefaults(ProgramValues& values) {
  values.FactAutoCal[0] = kNoValue;
  for (int e = 1; e < 8; ++e) {
    values.ChgGasTable[0][e].Enabled = false;
    values.ChgGasTable[0][e].Name.clear();
  }
  values.ChgGasTable[0][0] = BuiltInH2S();
}

void ApplyDefaults(ProgramValues& values) {
  values.GraphColor[0] = 65535;
  values.ProgramFont.Size = 9.0f;
  if (values.ConvFactor == 0.0f) {
    values.ConvEnabled = false;
    values.ConvFactor = 0.05f;
  }
  if (values.CalibRange[0] == 0.0f) values.CalibRange[0] = 50.0f;

  clsInstrument& d = values.DefaultRecord;
  if (d.GasFullScale(0) == 0.0f) {
    d.setGasName(0, "H2S");
    d.setGasEnabled(0, true);
    values.GasLocked[0] = false;
    d.setGasPoint(0, 1);
    d.setGasUnit(0, "ppm");
    d.setWarning(0, 10.0f);
    d.setAlarm(0, 30.0f);
    d.setStel(0, 15.0f);
    d.setTwa(0, 10.0f);
    d.setGasDesit(0, 0.5f);
    d.setGasFullScale(0, 100.0f);
    d.setAutoCalib(0, 10.0f);
    values.FactAutoCal[0] = 10.0f;
  }
  if (values.ProgramPassword.empty())
    values.ProgramPassword = LoadText(101) == "EN" ? values.DefaultPasswordEn : values.DefaultPasswordJa;
  for (float& w : values.PrtWidth) {
    if (w < 1.0f || w > 100.0f) w = 1.0f;
  }
  if (values.CalSpanOffWait == 0) values.CalSpanOffWait = 45;
  if (values.CalSpanOnWait == 0) values.CalSpanOnWait = 90;
  if (values.CalUnitOnWait == 0) values.CalUnitOnWait = 45;
  values.CompletelyView = true;
}

void ApplyLoadDefaults(ProgramValues& values) {
  values.TrendBefore = -30;
  values.TrendAfter = 45;
  values.CommRetry = 3;
  values.CommTimeout = 3;
}

std::string SingleText(float value) {
  if (value == 0.0f) return "0";  // also for -0
  char buf[64];
  const float magnitude = std::fabs(value);
  const auto format = (magnitude >= 1e-5f && magnitude < 1e15f) ? std::chars_format::fixed
                                                                 : std::chars_format::scientific;
  const auto res = std::to_chars(buf, buf + sizeof buf, value, format);
  return std::string(buf, res.ptr);
}

std::pair<std::string, std::string> SplitUrlPassword(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {url, {}};
  const std::size_t start = scheme + 3;
  const auto end = url.find_first_of("/?#", start);
  const auto at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return {url, {}};
  const auto colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return {url, {}};
  return {url.substr(0, colon) + url.substr(at), url.substr(colon + 1, at - colon - 1)};
}

std::vector<std::string> ProgramValueLines(const ProgramValues& v) {
  std::vector<std::string> out;
  auto add = [&out](const std::string& name, const std::string& value) { out.push_back(name + " = " + value); };
  auto num = [](auto n) { return std::to_string(n); };

  add("AppFolder", v.AppFolder);
  add("ExecuteCount", num(v.ExecuteCount));
  add("SerialLogEnabled", FlagText(v.SerialLogEnabled));
  add("FactoryRecordSuffix", v.FactoryRecordSuffix);
  add("CommDelay", num(v.CommDelay));
  add("CommTimeout", num(v.CommTimeout));
  add("CommRetry", num(v.CommRetry));
  add("IrCommNum", num(v.IrCommNum));
  add("CommSettings", v.CommSettings);
  if (!v.RegisterUrl.empty()) {
    const auto [bare, password] = SplitUrlPassword(v.RegisterUrl);
    add("RegisterUrl", password.empty() ? bare : bare.substr(0, bare.find('@')) + ":****" + bare.substr(bare.find('@')));
  }
  add("AutoLoadEnabled", FlagText(v.AutoLoadEnabled));
  add("AutoRemoveEnabled", FlagText(v.AutoRemoveEnabled));
  const FontData& f = v.ProgramFont;
  add("ProgramFont", "'" + f.Name + "', size " + SingleText(f.Size) + ", bold " + FlagText(f.Bold) + ", italic " +
                         FlagText(f.Italic) + ", underline " + FlagText(f.Underline));
  add("CalibRange(0)", SingleText(v.CalibRange[0]));

  const clsInstrument& d = v.DefaultRecord;
  add("DefaultRecord.CalLimit", num(d.CalLimit()));
  add("DefaultRecord.LcdBackLight", num(d.LcdBackLight()));
  add("DefaultRecord.AlarmMode", num(d.AlarmMode()));
  add("DefaultRecord.Intervals", num(d.Intervals()));
  add("DefaultRecord.DispCalLimit", num(d.DispCalLimit()));
  add("DefaultRecord.CalCheck", num(d.CalCheck()));
  add("DefaultRecord.LogOverWrite", num(d.LogOverWrite()));
  add("DefaultRecord.FlowValue", num(d.FlowValue()));
  add("DefaultRecord.AlarmO2", num(d.AlarmO2()));
  add("DefaultRecord.AutoZero", num(d.AutoZero()));
  add("DefaultRecord.DemandZero", num(d.DemandZero()));
  add("DefaultRecord.UseUserPassword", num(d.UseUserPassword()));
  add("DefaultRecord.GasName(0)", d.GasName(0));
  add("DefaultRecord.GasEnabled(0)", FlagText(d.GasEnabled(0)));
  add("DefaultRecord.GasPoint(0)", num(d.GasPoint(0)));
  add("DefaultRecord.GasUnit(0)", d.GasUnit(0));
  add("DefaultRecord.Warning(0)", SingleText(d.Warning(0)));
  add("DefaultRecord.Alarm(0)", SingleText(d.Alarm(0)));
  add("DefaultRecord.Stel(0)", SingleText(d.Stel(0)));
  add("DefaultRecord.Twa(0)", SingleText(d.Twa(0)));
  add("DefaultRecord.GasDesit(0)", SingleText(d.GasDesit(0)));
  add("DefaultRecord.GasFullScale(0)", SingleText(d.GasFullScale(0)));
  add("DefaultRecord.AutoCalib(0)", SingleText(d.AutoCalib(0)));

  for (std::size_t i = 0; i < v.GasLocked.size(); ++i)
    add("GasLocked(" + num(i) + ")", FlagText(v.GasLocked[i]));
  add("FactAutoCal(0)", SingleText(v.FactAutoCal[0]));
  add("GraphColor(0)", num(v.GraphColor[0]));
  add("ConvFactor", SingleText(v.ConvFactor));
  add("ConvEnabled", FlagText(v.ConvEnabled));
  for (int g = 0; g < kChgGasGroups; ++g) {
    for (int e = 0; e < kChgGasEntries; ++e) {
      const ChgGasEntry& c = v.ChgGasTable[g][e];
      if (!c.Enabled && c.Name.empty()) continue;
      add("ChgGasTable(" + num(g) + "," + num(e) + ")",
          "Enabled " + FlagText(c.Enabled) + ", Name '" + c.Name + "', Locked " + FlagText(c.Locked) + ", Points " +
              num(c.Points) + ", Unit '" + c.Unit + "', FullScale " + SingleText(c.FullScale) + ", Digit " +
              SingleText(c.Digit) + ", Warning " + SingleText(c.Warning) + ", Alarm " + SingleText(c.Alarm) +
              ", Stel " + SingleText(c.Stel) + ", Twa " + SingleText(c.Twa) + ", AutoCal " + SingleText(c.AutoCal));
    }
  }
  add("MainWindowState", num(v.MainWindowState));
  add("MainWindowWidth", SingleText(v.MainWindowWidth));
  add("MainWindowHeight", SingleText(v.MainWindowHeight));
  add("PrtWidth(0)", SingleText(v.PrtWidth[0]));
  add("PrtWidth(1)", SingleText(v.PrtWidth[1]));
  add("ProgramPassword", MaskedPassword(v.ProgramPassword));
  add("PasswordOk", FlagText(v.PasswordOk));
  add("CalUnitOnWait", num(v.CalUnitOnWait));
  add("CalSpanOnWait", num(v.CalSpanOnWait));
  add("CalSpanOffWait", num(v.CalSpanOffWait));
  add("CompletelyView", FlagText(v.CompletelyView));
  add("TrendBefore", num(v.TrendBefore));
  add("TrendAfter", num(v.TrendAfter));
  add("BuiltInPassword", MaskedPassword(v.BuiltInPassword));
  add("DefaultPasswordEn", MaskedPassword(v.DefaultPasswordEn));
  add("DefaultPasswordJa", MaskedPassword(v.DefaultPasswordJa));
  return out;
}

}  // namespace kv
