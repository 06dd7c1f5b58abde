/*
 * Turns a setting of a clsInstrument record into the caption and value text the windows show.
 * SettingValue picks its path by what the CommandField carries: a level reader, the Gas property,
 * a number reader or a text reader. Numbers whose property is in kChoices are looked up with
 * ChoiceOf, and their position is then named through ChoiceTexts. Captions come from the field's
 * label, else from kOwnCaptions, else from the raw property name.
 */
#include "app/setting_words.h"

#include <utility>

#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/value_formats.h"

namespace kv::app {

namespace {

// Properties whose number is a position in a list; any property not named here shows as a plain
// number. Matching is exact and case-sensitive, so "autoBackLight" must keep its lower-case start.
constexpr std::pair<std::string_view, Choice> kChoices[] = {
    {"AlarmMode", Choice::AlarmPattern},  {"DispCalLimit", Choice::OffOn},
    {"LogOverWrite", Choice::OffOn},      {"autoBackLight", Choice::OffOn},
    {"AlarmOnOff", Choice::OffOn},        {"BumpFailAfter", Choice::OffOn},
    {"AutoZero", Choice::OffOn},          {"DemandZero", Choice::OffOn},
    {"Confirmation", Choice::OffOn},      {"StelTwaOnOff", Choice::OffOn},
    {"AlarmO2", Choice::OffOn},           {"CalCheck", Choice::CalCheck},
    {"BumpTime", Choice::BumpTime},       {"BumpThreshold", Choice::BumpThreshold},
    {"BumpFailCalTime", Choice::BumpFailCalTime}, {"BuzzerType", Choice::Buzzer},
};

// Captions for the settings whose row names none.
constexpr std::pair<std::string_view, int> kOwnCaptions[] = {
    {"StelTwaOnOff", 5894}, {"AlarmO2", 5895}, {"SpecType", 5896}, {"DummySerial", 5897}};

}  // namespace

// Entry order is the value order: 0 picks the first text, so an OffOn value of 1 shows the second.
// The final return is reached only for a value outside the enum.
std::vector<std::string> ChoiceTexts(Choice list) {
  switch (list) {
    case Choice::None: return {};
    case Choice::OffOn: return {LoadText(5887), LoadText(5886)};
    case Choice::AlarmPattern: return {LoadText(8005), LoadText(8006)};
    case Choice::CalCheck: return {LoadText(8012), LoadText(8013), LoadText(8014)};
    case Choice::BumpTime: return {"30", "45", "60", "90", "120", "180"};
    case Choice::BumpThreshold: return {"10", "20", "30", "35", "40", "50"};
    case Choice::BumpFailCalTime: return {"60", "120", "180"};
    case Choice::Buzzer: return {LoadText(5888), LoadText(5889)};
  }
  return {};
}

// Linear search in which the first matching name wins.
Choice ChoiceOf(std::string_view property) {
  for (const auto& [name, list] : kChoices)
    if (name == property) return list;
  return Choice::None;
}

// A positive label id wins. Otherwise the fixed table is tried, and last the property name itself.
std::string SettingCaption(const CommandField& field) {
  if (field.label > 0) return Trim(LoadText(field.label));
  for (const auto& [name, text] : kOwnCaptions)
    if (name == field.property) return LoadText(text);
  return std::string(field.property);
}

// The index is 0-based and the caption 1-based, so index 4 reads as station 5.
std::string StationCaption(int index) { return LoadText(5682, {std::to_string(index + 1)}); }

// A field with none of the four readers yields an empty text. Gas values are formatted with
// channel 0's decimal point.
std::string SettingValue(const CommandField& field, const clsInstrument& r) {
  // A point switched off ("*****" on the wire) reads as such, not as "-----".
  if (field.level) return field.level(r) == kNoValue ? LoadText(5702) : ValueText(field.level(r), r.GasPoint(0));
  if (field.property == "Gas") {
    // A disabled gas shows the same text as the first OffOn entry.
    if (!r.GasEnabled(0)) return LoadText(5887);
    return Trim(r.GasName(0)) + " " + ValueText(r.GasFullScale(0), r.GasPoint(0)) + " " + Trim(r.GasUnit(0));
  }
  if (field.number) {
    const int32_t value = field.number(r);
    const Choice list = ChoiceOf(field.property);
    if (list == Choice::None) return std::to_string(value);
    const std::vector<std::string> texts = ChoiceTexts(list);
    // For example, CalCheck has three texts, so 0..2 show a name, while 3 or -1 fall through to
    // the out-of-list text carrying the number.
    if (value >= 0 && value < static_cast<int32_t>(texts.size())) return texts[static_cast<std::size_t>(value)];
    return LoadText(5583, {std::to_string(value)});
  }
  // Text values are trimmed and shown inside double quotes.
  if (field.text) return "\"" + Trim(field.text(r)) + "\"";
  return {};
}

}  // namespace kv::app
