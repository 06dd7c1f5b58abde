#pragma once
// Checks on a channel's alarm points that gate writing them to a monitor.
#include <string>

#include "record/cls_instrument.h"

namespace kv {

// Warning and Alarm of a channel in the right order: both pass when either is
// switched off (negative); a falling alarm (AlarmO2 on) needs Warning >= Alarm
// on an oxygen channel (or channel 1); every other channel Warning <= Alarm.
bool AlarmOrderOk(const clsInstrument& record, int channel);
// Whether the channel's alarm falls (Warning above Alarm): the rule above.
bool FallingAlarm(const clsInstrument& record, int channel);
// Whether the gas of a channel is oxygen ("O2" or "OXY").
bool IsOxygenGas(const clsInstrument& record, int channel);
// An auto-calibration value against the channel's warning point: oxygen must
// not exceed it, any other gas must reach it; negative values always pass.
bool AutoCalCheck(const clsInstrument& record, int channel, float value);
// The first gas value marked for writing that does not fit its five
// characters, as "A1 100.00" (command and value), or "" when all fit.
std::string UnfitGasValue(const clsInstrument& record);

// A channel's gas label: "H2S(100.0ppm)" with the full scale at the channel's
// decimals, "H2S(ppm)" without it (or for channel 4), "----(---)" when the
// name is blank.
std::string GasLabel(const clsInstrument& record, int channel, bool withScale);
// The same from explicit values; a full scale of -1 leaves it out.
std::string GasLabelOf(const std::string& name, const std::string& unit, float fullScale, int decimals);

}  // namespace kv
