#pragma once
// Checks on a channel's alarm points that gate writing them to a monitor.
#include <string>

#include "record/cls_instrument.h"

namespace kv {

// Warning and Alarm of a channel in the right order: both pass when either is
// switched off (negative); a falling oxygen alarm (AlarmO2 on, channel 1)
// needs Warning >= Alarm; every other channel Warning <= Alarm.
bool AlarmOrderOk(const clsInstrument& record, int channel);
// Whether the gas of a channel is oxygen ("O2" or "OXY").
bool IsOxygenGas(const clsInstrument& record, int channel);
// An auto-calibration value against the channel's warning point: oxygen must
// not exceed it, any other gas must reach it; negative values always pass.
bool AutoCalCheck(const clsInstrument& record, int channel, float value);
// The first gas value marked for writing that does not fit its five
// characters, as "A1 100.00" (command and value), or "" when all fit.
std::string UnfitGasValue(const clsInstrument& record);

}  // namespace kv
