#pragma once
// Settings in the words the windows use: the caption from the text tables,
// a choice by its name ("Latch", "On"), a gas value at the gas's decimals.
// Previews, dry runs and messages show these; the two-letter keys belong to
// the serial log.
#include <string>
#include <string_view>
#include <vector>

#include "record/cls_instrument.h"
#include "record/settings_catalogue.h"

namespace kv::app {

enum class Choice { None, OffOn, AlarmPattern, CalCheck, BumpTime, BumpThreshold, BumpFailCalTime, Buzzer };

// The names of a list's entries, in the order of the values they stand for.
std::vector<std::string> ChoiceTexts(Choice list);
// The list a setting's value is a position in; None for numbers and texts.
Choice ChoiceOf(std::string_view property);

std::string SettingCaption(const CommandField& field);
// "Station 5".
std::string StationCaption(int index);
// The value as the windows show it; a position outside its list as "7 (not in list)".
std::string SettingValue(const CommandField& field, const clsInstrument& r);

}  // namespace kv::app
