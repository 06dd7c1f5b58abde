#include "record/cls_instrument.h"

#include <algorithm>
#include <stdexcept>

#include "record/gas_field.h"

namespace kv {

clsInstrument::clsInstrument() { ClearDatas(); }

int clsInstrument::channelIndex(int index, IndexRule rule) {
  if (rule == IndexRule::Ch01) {
    if (index < 0 || index >= kChannels) throw std::out_of_range("channel index out of range");
    return index;
  }
  return index == 0 ? 0 : -1;
}

std::string clsInstrument::StationList(int index) const {
  if (index < 0 || index >= kStations) return {};
  return stations_[static_cast<std::size_t>(index)];
}

void clsInstrument::setStationList(int index, std::string value) {
  if (index < 0 || index >= kStations) return;
  stations_[static_cast<std::size_t>(index)] = std::move(value);
  stationFlags_[static_cast<std::size_t>(index)] = true;
}

bool clsInstrument::Change_StationList(int index) const {
  if (index < 0 || index >= kStations) return false;
  return stationFlags_[static_cast<std::size_t>(index)];
}

void clsInstrument::setChange_StationList(int index, bool on) {
  if (index < 0 || index >= kStations) return;
  stationFlags_[static_cast<std::size_t>(index)] = on;
}

void clsInstrument::ClearDatas() {
  // Every property with a reset value, in declaration order; the others keep
  // what they hold.
#define KV_RESET(T, name, reset, flag) set##name(reset);
#define KV_KEEP(T, name, flag)
  KV_SCALAR_PROPS(KV_RESET, KV_KEEP)
#undef KV_RESET
#undef KV_KEEP
  for (int i = 0; i < kStations; ++i) setStationList(i, std::string(16, '-'));
  setStationID(StationList(0));
  setSpecType("0");
  for (int ch = 0; ch < kChannels - 1; ++ch) {
#define KV_CH_RESET(T, name, reset, flag, range) set##name(ch, reset);
#define KV_CH_KEEP(T, name, flag, range)
    KV_CHANNEL_PROPS(KV_CH_RESET, KV_CH_KEEP)
#undef KV_CH_RESET
#undef KV_CH_KEEP
  }
  ReadGasField(std::string(25, '*'), *this, 0);
  setsendGJ(true);
  setsendA1(true);
  setsendA2(true);
  setsendAS(true);
  setsendAW(true);
  setsendSA(true);
  ClearChangeFlags();
  // ClearChangeFlags leaves the flags a full write never sets (flow level,
  // pressure offset); nothing read yet means nothing to write.
  flags_.fill(false);
  for (auto& ch : channelFlags_) ch.fill(false);
  lsFlags_.fill(false);
  stationFlags_.fill(false);
}

void clsInstrument::SetChangeFlags(bool pFlag, bool pIDflag) {
  setChange_DummySerial(false);
  setChange_UserID(pIDflag);
  setChange_StationID(pIDflag);
  setChange_SerialNo(pIDflag);
  for (int i = 0; i < kStations; ++i) setChange_StationList(i, pIDflag);

  setChange_Bias(pFlag);
  setChange_PumpRatio(pFlag);
  setChange_SpecNo(pFlag);
  setChange_HCMode(pFlag);
  setChange_AlarmMode(pFlag);
  setChange_Interval(pFlag);
  setChange_DispCalLimit(pFlag);
  setChange_CalLimit(pFlag);
  setChange_CalCheck(pFlag);
  setChange_Confirmation(pFlag);
  setChange_LogOverWrite(pFlag);
  setChange_LcdBackLight(pFlag);
  setChange_autoBackLight(pFlag);
  setChange_AlarmOnOff(pFlag);
  setChange_StelTwaOnOff(pFlag);
  setChange_BumpTime(pFlag);
  setChange_BumpThreshold(pFlag);
  setChange_BumpFailAfter(pFlag);
  setChange_BumpFailCalTime(pFlag);
  setChange_LcBhMode(pFlag);
  setChange_BhTime(pFlag);
  setChange_LcBuzzer(pFlag);
  setChange_BuzzerType(pFlag);
  setChange_LSData(0, pFlag);
  setChange_LSData(1, pFlag);
  // A file may leave the O2 alarm setting unsent, as it may the alarm points.
  setChange_AlarmO2(sendAT() ? pFlag : false);
  setChange_SpecType(pFlag);
  setChange_AutoZero(pFlag);
  setChange_DemandZero(pFlag);
  setChange_UseUserPassword(pFlag);
  setChange_UserPassword2(pFlag);

  for (int ch = 0; ch < kChannels - 1; ++ch) {
    setChange_GasEnable(ch, sendGJ() ? pFlag : false);
    setChange_AutoCal(ch, sendSA() ? pFlag : false);
    setChange_Warn(ch, sendA1() ? pFlag : false);
    setChange_Alarm(ch, sendA2() ? pFlag : false);
    setChange_Stel(ch, sendAS() ? pFlag : false);
    setChange_Twa(ch, sendAW() ? pFlag : false);
    setChange_GasPoint(ch, pFlag);
    setChange_Ratio(ch, pFlag);
    setChange_Zero(ch, pFlag);
    setChange_OverScale(ch, pFlag);
  }
}

bool clsInstrument::AnyChangeFlag() const {
  auto any = [](const auto& arr) { return std::any_of(arr.begin(), arr.end(), [](bool b) { return b; }); };
  if (any(flags_) || any(lsFlags_) || any(stationFlags_)) return true;
  for (const auto& ch : channelFlags_)
    if (any(ch)) return true;
  return false;
}

}  // namespace kv
