#include "record/cls_instrument.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "record/gas_field.h"
#include "record/settings_catalogue.h"

namespace kv {

clsInstrument::clsInstrument() { ClearDatas(); }

int clsInstrument::channelIndex(int index, IndexRule rule) {
  if (rule == IndexRule::Ch01) {
    if (index < 0 || index >= kChannels) throw std::out_of_range("channel index out of range");
    return index;
  }
  return index == 0 ? 0 : -1;
}

namespace {
constexpr std::string_view kDashes = "----------------";
}  // namespace

std::string clsInstrument::StationList(int index) const {
  if (index < 0 || index >= kStations) return {};
  const auto i = static_cast<std::size_t>(index);
  return stationDashes_[i] ? std::string(kDashes) : stations_[i];
}

void clsInstrument::setStationList(int index, std::string value) {
  if (index < 0 || index >= kStations) return;
  const auto i = static_cast<std::size_t>(index);
  stationDashes_[i] = value == kDashes;
  if (stationDashes_[i]) {
    stations_[i].clear();
  } else {
    stations_[i] = std::move(value);
  }
  stationFlags_[i] = true;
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
  for (std::size_t i = 0; i < kStations; ++i) {
    stations_[i].clear();
    stationDashes_[i] = true;
  }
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
  // Every flag a command of the catalogue owns, and those of the settings no
  // command carries. A record's send flag leaves its command unmarked.
  for (const CommandRow& row : Catalogue()) {
    if (row.role == FlagRole::Own) continue;
    bool on = row.role == FlagRole::Identity ? pIDflag : row.role == FlagRole::Setting && pFlag;
    if (row.sent && !(this->*row.sent)()) on = false;
    for (const FlagRef f : row.flags) SetFlag(*this, f, on);
  }
  for (const FlagRef f : FlagsWithoutCommand()) SetFlag(*this, f, pFlag);
}

bool clsInstrument::AnyChangeFlag() const {
  auto any = [](const auto& arr) { return std::any_of(arr.begin(), arr.end(), [](bool b) { return b; }); };
  if (any(flags_) || any(lsFlags_) || any(stationFlags_)) return true;
  for (const auto& ch : channelFlags_)
    if (any(ch)) return true;
  return false;
}

}  // namespace kv
