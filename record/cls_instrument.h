/*
 * Keeps one monitor's record as a plain value type. Its scalar, channel and sensor-table members,
 * their accessors and the flag enumerators are all expanded from the property lists, so adding an
 * entry to a list adds its storage, getter, setter and, where one is named, its change flag.
 * Setters store the value and raise the entry's flag. Flags are then read by name or through flag
 * and channelFlag, and cleared in bulk by SetChangeFlags. Channel properties go through
 * channelIndex, while the tables, readings and LS flags use std::array::at, so a bad index is
 * either ignored or thrown. The station list keeps a value, a dash mark and a flag per index, and
 * the defaulted == compares every member, flags included.
 */
#pragma once
// The in-memory image of one monitor: identity, settings, the gas channel, the
// sensor tables, the latest readings and one change flag per writable setting.
// Every property is declared once in the lists below; accessors, resets and
// flag handling are generated from them.
#include <array>
#include <cstdint>
#include <string>

#include "base/kv_date.h"

namespace kv {

// Scalar change flags.
#define KV_SCALAR_FLAGS(F)                                                               \
  F(Change_SerialNo) F(Change_DummySerial) F(Change_StationID) F(Change_UserID)          \
  F(Change_SpecType) F(Change_SpecNo) F(Change_HCMode) F(Change_AlarmMode)               \
  F(Change_Interval) F(Change_DispCalLimit) F(Change_CalLimit) F(Change_CalCheck)        \
  F(Change_Confirmation) F(Change_LogOverWrite) F(Change_LcdBackLight)                   \
  F(Change_autoBackLight) F(Change_AlarmOnOff) F(Change_StelTwaOnOff) F(Change_BumpTime) \
  F(Change_BumpThreshold) F(Change_BumpFailAfter) F(Change_BumpFailCalTime)              \
  F(Change_LcBhMode) F(Change_BhTime) F(Change_LcBuzzer) F(Change_BuzzerType)            \
  F(Change_AlarmO2) F(Change_AutoZero) F(Change_DemandZero) F(Change_UseUserPassword)    \
  F(Change_UserPassword2) F(Change_FlowLevel) F(Change_pressOffset) F(Change_Bias)       \
  F(Change_PumpRatio)

// Scalar properties. P: (type, name, reset value, flag its setter marks);
// K: the same without a reset value (ClearDatas leaves it unchanged).
// Flag None marks nothing.
#define KV_SCALAR_PROPS(P, K)                                          \
  P(std::string, SerialNo, std::string(20, '-'), Change_SerialNo)      \
  P(std::string, DummySerial, std::string(20, '-'), Change_DummySerial) \
  P(std::string, StationID, std::string(16, '-'), Change_StationID)    \
  P(std::string, UserID, std::string(16, '-'), Change_UserID)          \
  P(std::string, SpecType, std::string("0"), Change_SpecType)          \
  K(std::string, SpecNo, Change_SpecNo)                                \
  P(int32_t, RomNumber, 0, None)                                       \
  K(std::string, SUM, None)                                            \
  P(std::string, Key, std::string(), None)                             \
  P(std::string, MessageString, std::string(), None)                   \
  K(std::string, FailLine, None)                                       \
  P(KvDate, SysDate, KvDate(0), None)                                  \
  P(KvDate, SysDateOffset, KvDate(0), None)                            \
  P(bool, CommFlags, false, None)                                      \
  K(bool, ImportFlag, None)                                            \
  P(bool, sendGJ, true, None)                                          \
  P(bool, sendA1, true, None)                                          \
  P(bool, sendA2, true, None)                                          \
  P(bool, sendAS, true, None)                                          \
  P(bool, sendAW, true, None)                                          \
  P(bool, sendSA, true, None)                                          \
  P(bool, sendAT, true, None)                                          \
  P(int16_t, HcMode, 0, Change_HCMode)                                 \
  P(int16_t, AlarmMode, 0, Change_AlarmMode)                           \
  P(int16_t, Intervals, 0, Change_Interval)                            \
  P(int16_t, DispCalLimit, 0, Change_DispCalLimit)                     \
  P(int16_t, CalLimit, 1, Change_CalLimit)                             \
  P(int16_t, CalCheck, 0, Change_CalCheck)                             \
  K(int16_t, Confirmation, Change_Confirmation)                        \
  P(int16_t, LogOverWrite, 0, Change_LogOverWrite)                     \
  P(int16_t, LcdBackLight, 1, Change_LcdBackLight)                     \
  P(int16_t, autoBackLight, 1, Change_autoBackLight)                   \
  P(int16_t, AlarmOnOff, 1, Change_AlarmOnOff)                         \
  P(int16_t, StelTwaOnOff, 1, Change_StelTwaOnOff)                     \
  P(int16_t, BumpTime, 2, Change_BumpTime)                             \
  P(int16_t, BumpThreshold, 3, Change_BumpThreshold)                   \
  P(int16_t, BumpFailAfter, 1, Change_BumpFailAfter)                   \
  P(int16_t, BumpFailCalTime, 1, Change_BumpFailCalTime)               \
  P(int16_t, LcBhMode, 0, Change_LcBhMode)                             \
  P(int16_t, BhTime, 0, Change_BhTime)                                 \
  P(int16_t, LcBuzzer, 0, Change_LcBuzzer)                             \
  P(int16_t, BuzzerType, 1, Change_BuzzerType)                         \
  P(int16_t, AlarmO2, 1, Change_AlarmO2)                               \
  P(int16_t, AutoZero, 0, Change_AutoZero)                             \
  P(int16_t, DemandZero, 0, Change_DemandZero)                         \
  P(int16_t, UseUserPassword, 0, Change_UseUserPassword)               \
  P(std::string, UserPassword2, std::string("5190"), Change_UserPassword2) \
  K(int32_t, FlowLevel, Change_FlowLevel)                              \
  K(int16_t, pressOffset, Change_pressOffset)                          \
  K(int32_t, Bias, Change_Bias)                                        \
  K(int32_t, PumpRatio, Change_PumpRatio)                              \
  K(int16_t, FlowValue, None)                                          \
  K(float, AdrealValue, None)

// Index rule of a channel property: Ch0 acts on channel 0 only (other indexes
// ignored, empty on read); Ch01 acts on channels 0 and 1 and throws
// std::out_of_range beyond.
#define KV_CHANNEL_FLAGS(F)                                                          \
  F(Change_GasPoint, Ch0) F(Change_GasEnable, Ch0) F(Change_Warn, Ch0)                \
  F(Change_Alarm, Ch0) F(Change_Stel, Ch0) F(Change_Twa, Ch0) F(Change_AutoCal, Ch0)     \
  F(Change_Zero, Ch0) F(Change_OverScale, Ch0) F(Change_Ratio, Ch0)

// Channel properties: (type, name, reset value, flag, index rule); K without reset.
#define KV_CHANNEL_PROPS(P, K)                                  \
  P(std::string, GasName, std::string(), None, Ch0)             \
  P(float, GasDesit, 0.0f, None, Ch0)                           \
  P(int16_t, GasPoint, 0, Change_GasPoint, Ch0)                 \
  K(std::string, GasUnit, None, Ch0)                            \
  K(float, GasFullScale, None, Ch0)                             \
  P(bool, GasEnabled, false, Change_GasEnable, Ch0)             \
  P(float, Warning, -101.0f, Change_Warn, Ch01)                 \
  P(float, Alarm, -101.0f, Change_Alarm, Ch01)                  \
  P(float, Stel, -101.0f, Change_Stel, Ch01)                    \
  P(float, Twa, -101.0f, Change_Twa, Ch01)                      \
  P(KvDate, CalibDate, KvDate(-101), None, Ch0)                 \
  P(float, CalibBefore, -101.0f, None, Ch0)                     \
  P(float, CalibAfter, -101.0f, None, Ch0)                      \
  P(float, AutoCalib, -101.0f, Change_AutoCal, Ch0)             \
  P(float, Ratio, -101.0f, Change_Ratio, Ch0)                   \
  K(float, LogMax, None, Ch0)                                   \
  K(float, LogMin, None, Ch0)                                   \
  K(float, LogAvr, None, Ch0)                                   \
  K(KvDate, LogMaxDate, None, Ch0)                              \
  K(KvDate, LogMinDate, None, Ch0)                              \
  P(int16_t, Zero, 0, Change_Zero, Ch0)                         \
  P(int16_t, OverScale, 0, Change_OverScale, Ch0)

// Sensor table fields: (type in the LI table, type in the LS table, name).
#define KV_SENSOR_FIELDS(F)                                                        \
  F(std::string, std::string, Name) F(float, float, FullScale) F(float, float, Digit) \
  F(int16_t, int16_t, Point) F(std::string, std::string, Unit)                     \
  F(int16_t, int32_t, elem_vol) F(float, float, Ratio)                             \
  F(double, double, Linear1_a) F(double, double, Linear1_b) F(double, double, Linear1_c) \
  F(double, double, Linear1_d) F(double, double, Linear2_a) F(double, double, Linear2_b) \
  F(double, double, Linear2_c) F(double, double, Linear2_d)

class clsInstrument {
 public:
  static constexpr int kChannels = 2;       // storage; only channel 0 is in use
  // Station indexes run 0 to 255; the catalogue's per-station read takes one read slot for each of
  // them.
  static constexpr int kStations = 256;
  // Size of the LI table, so the LI_ accessors accept 0 to 30.
  static constexpr int kLibraryEntries = 31;
  // Size of both the LS table and lsFlags_, so the LS_ accessors and Change_LSData accept 0 and 1
  // only.
  static constexpr int kUserEntries = 2;
  static constexpr int kAnalogValues = 9;

  // Enumerators follow the order of KV_SCALAR_FLAGS, so each flag's value is its index in flags_,
  // and Count sizes that array.
  enum class Flag : uint8_t {
#define KV_ENUM(name) name,
    KV_SCALAR_FLAGS(KV_ENUM)
#undef KV_ENUM
    Count,
    // None comes after Count, so it has no slot in flags_. mark, flag and setFlag test for it
    // before indexing, which lets list entries with flag None share the generated setter.
    None
  };
  // Built the same way from KV_CHANNEL_FLAGS: values index a row of channelFlags_, and None, which
  // lies past Count, is refused by markChannel, channelFlag and setChannelFlag.
  enum class ChannelFlag : uint8_t {
#define KV_ENUM(name, range) name,
    KV_CHANNEL_FLAGS(KV_ENUM)
#undef KV_ENUM
    Count,
    None
  };

  clsInstrument();

  // Scalar properties.
#define KV_ACCESS(T, name, reset, flag) KV_ACCESS_K(T, name, flag)
// P entries reach this macro with the reset value dropped, so both kinds get the same pair. The
// getter returns a reference to the member. The setter takes its argument by value, moves it in
// and raises the listed flag even when the new value equals the old one, so a flag records that a
// setter ran since the last clear, not that the value differs.
#define KV_ACCESS_K(T, name, flag)                   \
  const T& name() const { return name##_; }          \
  void set##name(T value) {                          \
    name##_ = std::move(value);                      \
    mark(Flag::flag);                                \
  }
  KV_SCALAR_PROPS(KV_ACCESS, KV_ACCESS_K)
#undef KV_ACCESS
#undef KV_ACCESS_K

  // Scalar change flags.
#define KV_FLAG_ACCESS(name)                                                   \
  bool name() const { return flags_[static_cast<int>(Flag::name)]; }           \
  void set##name(bool on) { flags_[static_cast<int>(Flag::name)] = on; }
  KV_SCALAR_FLAGS(KV_FLAG_ACCESS)
#undef KV_FLAG_ACCESS

  // Channel properties.
#define KV_CH_ACCESS(T, name, reset, flag, range) KV_CH_ACCESS_K(T, name, flag, range)
#define KV_CH_ACCESS_K(T, name, flag, range)                       \
  T name(int index) const {                                        \
    int i = channelIndex(index, IndexRule::range);                 \
    return i < 0 ? T{} : channels_[i].name;                        \
  }                                                                \
  void set##name(int index, T value) {                             \
    int i = channelIndex(index, IndexRule::range);                 \
    if (i < 0) return;                                             \
    channels_[i].name = std::move(value);                          \
    markChannel(ChannelFlag::flag, i);                             \
  }
  KV_CHANNEL_PROPS(KV_CH_ACCESS, KV_CH_ACCESS_K)
#undef KV_CH_ACCESS
#undef KV_CH_ACCESS_K

  // Channel change flags.
#define KV_CHFLAG_ACCESS(name, range)                                        \
  bool name(int index) const {                                               \
    int i = channelIndex(index, IndexRule::range);                           \
    return i >= 0 && channelFlags_[i][static_cast<int>(ChannelFlag::name)];  \
  }                                                                          \
  void set##name(int index, bool on) {                                       \
    int i = channelIndex(index, IndexRule::range);                           \
    if (i >= 0) channelFlags_[i][static_cast<int>(ChannelFlag::name)] = on;  \
  }
  KV_CHANNEL_FLAGS(KV_CHFLAG_ACCESS)
#undef KV_CHFLAG_ACCESS

  // Sensor tables: LI_ (0..30, no flag) and LS_ (0..1, marks Change_LSData);
  // other indexes throw std::out_of_range.
#define KV_SENSOR_ACCESS(TLI, TLS, name)                                    \
  const TLI& LI_##name(int index) const { return li(index).name; }         \
  void setLI_##name(int index, TLI value) { li(index).name = std::move(value); } \
  const TLS& LS_##name(int index) const { return ls(index).name; }         \
  void setLS_##name(int index, TLS value) {                                \
    ls(index).name = std::move(value);                                     \
    lsFlags_[index] = true;                                                \
  }
  KV_SENSOR_FIELDS(KV_SENSOR_ACCESS)
#undef KV_SENSOR_ACCESS

  // Change flags by name, for the settings catalogue.
  bool flag(Flag f) const { return f != Flag::None && flags_[static_cast<int>(f)]; }
  // Takes the flag as a value rather than by name, so the catalogue can raise or clear a flag it
  // holds only as a FlagRef; None is ignored.
  void setFlag(Flag f, bool on) {
    if (f != Flag::None) flags_[static_cast<int>(f)] = on;
  }
  // The channel is resolved with the Ch0 rule whatever rule the flag's property uses. So
  // channelFlag(Change_Warn, 1) reads as false even though setWarning(1, v) stores a value, which
  // matches markChannel.
  bool channelFlag(ChannelFlag f, int channel) const {
    const int i = channelIndex(channel, IndexRule::Ch0);
    return f != ChannelFlag::None && i >= 0 && channelFlags_[i][static_cast<int>(f)];
  }
  // Same resolution as channelFlag: a channel other than 0 changes nothing.
  void setChannelFlag(ChannelFlag f, int channel, bool on) {
    const int i = channelIndex(channel, IndexRule::Ch0);
    if (f != ChannelFlag::None && i >= 0) channelFlags_[i][static_cast<int>(f)] = on;
  }

  // LS flags are kept apart from flags_ and checked with at(), so an index other than 0 or 1
  // throws std::out_of_range here, unlike the channel accessors.
  bool Change_LSData(int index) const { return lsFlags_.at(static_cast<std::size_t>(index)); }
  void setChange_LSData(int index, bool on) { lsFlags_.at(static_cast<std::size_t>(index)) = on; }

  // Station list 0..255; other indexes ignored on set and empty on read.
  std::string StationList(int index) const;
  void setStationList(int index, std::string value);
  bool Change_StationList(int index) const;
  void setChange_StationList(int index, bool on);

  // Readings with their own ranges; other indexes throw std::out_of_range.
  int16_t AnalogValue(int index) const { return analog_.at(static_cast<std::size_t>(index)); }
  void setAnalogValue(int index, int16_t v) { analog_.at(static_cast<std::size_t>(index)) = v; }
  float LimitValue(int index) const { return limit_.at(static_cast<std::size_t>(index)); }
  void setLimitValue(int index, float v) { limit_.at(static_cast<std::size_t>(index)) = v; }

  void ClearDatas();
  void SetChangeFlags(bool pFlag, bool pIDflag);
  // Delegates to SetChangeFlags with both arguments false, so any change to how flags are set also
  // changes how they are cleared.
  void ClearChangeFlags() { SetChangeFlags(false, false); }
  // True when any change flag (scalar, channel, station or LS) is set.
  bool AnyChangeFlag() const;

  // Compares every member in declaration order, flags_ and channelFlags_ included, so two records
  // with the same settings but different change flags compare unequal. Float members compare by
  // value, so a NaN reading makes a record unequal to its own copy.
  friend bool operator==(const clsInstrument&, const clsInstrument&) = default;

 private:
  enum class IndexRule { Ch0, Ch01 };
  // Maps a channel number under a rule to an index into channels_ and channelFlags_. A negative
  // result makes every caller here ignore the call or return an empty value.
  static int channelIndex(int index, IndexRule rule);
  void mark(Flag f) {
    if (f != Flag::None) flags_[static_cast<int>(f)] = true;
  }
  // Channel flags exist for channel 0 only, even where the value takes channel 1.
  void markChannel(ChannelFlag f, int channel) {
    // Hence setWarning(1, v) writes channels_[1].Warning but leaves every flag as it was, and
    // nothing that checks flags sees that value.
    if (f != ChannelFlag::None && channel == 0) channelFlags_[0][static_cast<int>(f)] = true;
  }

  // One channel's values, one member per entry of KV_CHANNEL_PROPS. Members start
  // value-initialised (zero, false, empty), not at the listed reset values such as -101.
  struct Channel {
#define KV_CH_FIELD(T, name, reset, flag, range) T name{};
#define KV_CH_FIELD_K(T, name, flag, range) T name{};
    KV_CHANNEL_PROPS(KV_CH_FIELD, KV_CH_FIELD_K)
#undef KV_CH_FIELD
#undef KV_CH_FIELD_K
    friend bool operator==(const Channel&, const Channel&) = default;
  };
  // One LI row, typed by the first column of KV_SENSOR_FIELDS.
  struct LiEntry {
#define KV_LI_FIELD(TLI, TLS, name) TLI name{};
    KV_SENSOR_FIELDS(KV_LI_FIELD)
#undef KV_LI_FIELD
    friend bool operator==(const LiEntry&, const LiEntry&) = default;
  };
  // One LS row, typed by the second column, so a field can differ in width from its LI twin:
  // elem_vol is int16_t in LI and int32_t in LS.
  struct LsEntry {
#define KV_LS_FIELD(TLI, TLS, name) TLS name{};
    KV_SENSOR_FIELDS(KV_LS_FIELD)
#undef KV_LS_FIELD
    friend bool operator==(const LsEntry&, const LsEntry&) = default;
  };
  // Checked access for the LI_ accessors: any index outside 0 to 30 throws std::out_of_range
  // before a field is touched.
  LiEntry& li(int index) { return li_.at(static_cast<std::size_t>(index)); }
  const LiEntry& li(int index) const { return li_.at(static_cast<std::size_t>(index)); }
  // setLS_ relies on this check: it calls ls(index) before writing lsFlags_[index], so the
  // unchecked subscript there is reached only with 0 or 1.
  LsEntry& ls(int index) { return ls_.at(static_cast<std::size_t>(index)); }
  const LsEntry& ls(int index) const { return ls_.at(static_cast<std::size_t>(index)); }

// Each scalar property is stored under its name with a trailing underscore, value-initialised like
// the channel members; P and K entries are stored alike.
#define KV_FIELD(T, name, reset, flag) T name##_{};
#define KV_FIELD_K(T, name, flag) T name##_{};
  KV_SCALAR_PROPS(KV_FIELD, KV_FIELD_K)
#undef KV_FIELD
#undef KV_FIELD_K

  std::array<bool, static_cast<int>(Flag::Count)> flags_{};
  // Two channel slots: the Ch01 properties reach channel 1, and all others reach channel 0 alone.
  std::array<Channel, kChannels> channels_{};
  std::array<std::array<bool, static_cast<int>(ChannelFlag::Count)>, kChannels> channelFlags_{};
  std::array<LiEntry, kLibraryEntries> li_{};
  std::array<LsEntry, kUserEntries> ls_{};
  // One flag per LS row, raised by every setLS_ setter and read through Change_LSData; the
  // catalogue's UserEntry references point here.
  std::array<bool, kUserEntries> lsFlags_{};
  // A station named by dashes alone, as every station of a new record is,
  // is kept as a mark with an empty string: building and copying records
  // then allocates no station names. Either form is used only for its own
  // names, so the defaulted == still compares the names.
  std::array<std::string, kStations> stations_{};
  std::array<bool, kStations> stationDashes_{};
  // Per-station change flags behind Change_StationList; the catalogue's Stations reference tests
  // all 256 of them.
  std::array<bool, kStations> stationFlags_{};
  std::array<int16_t, kAnalogValues> analog_{};
  std::array<float, 2> limit_{};
};

}  // namespace kv
