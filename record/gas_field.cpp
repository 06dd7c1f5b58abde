/*
 * Converts between one channel's gas settings and the 25-character gas description. GasField
 * assembles it from name, full scale, resolution and unit. ReadGasField slices it at fixed offsets
 * and stores the parts, or clears the channel for a field of stars or dashes.
 */
#include "record/gas_field.h"

#include "base/value_formats.h"
#include "record/cls_instrument.h"

namespace kv {

namespace {
// std::string_view::substr throws when pos is past the end; this returns an empty view instead, so
// a short field yields empty slices rather than an exception.
std::string_view Slice(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos >= s.size()) return {};
  return s.substr(pos, n);
}
}  // namespace

std::string GasField(const clsInstrument& record, int channel) {
  // A disabled channel is written as stars whatever name or numbers it still holds.
  if (!record.GasEnabled(channel)) return std::string(25, '*');
  const int point = record.GasPoint(channel);
  return FixedText(record.GasName(channel), 11) + Fix5Text(record.GasFullScale(channel), point) +
         Fix5Text(record.GasDesit(channel), point) + FixedText(record.GasUnit(channel), 4);
}

void ReadGasField(std::string_view field, clsInstrument& record, int channel) {
  if (field == std::string(25, '*') || field == std::string(25, '-')) {
    record.setGasName(channel, "");
    record.setGasEnabled(channel, false);
    record.setGasFullScale(channel, kNoValue);
    record.setGasDesit(channel, kNoValue);
    record.setGasPoint(channel, -101);
    record.setGasUnit(channel, "");
    record.setsendGJ(false);
    return;
  }
  const auto single = [](std::optional<double> v) { return v ? SingleFromDouble(*v) : std::nullopt; };
  const auto fullScale = single(ParseNumber(Slice(field, 11, 5)));
  const auto resolution = single(ParseNumber(Slice(field, 16, 5)));
  if (!fullScale || !resolution)
    throw ConversionError("gas description without a number: " + std::string(field));
  // A negative full scale or resolution would be written back as "*****",
  // which no reader takes for a number.
  if (*fullScale < 0 || *resolution < 0)
    throw ConversionError("gas description with a negative number: " + std::string(field));
  // No setter runs until both numbers have parsed and passed their checks, which is how a throw
  // leaves the record unchanged.
  record.setGasName(channel, Trim(Slice(field, 0, 10)));
  record.setGasEnabled(channel, true);
  record.setGasFullScale(channel, *fullScale);
  record.setGasDesit(channel, *resolution);
  // The point count comes from how the resolution is written, not from its value.
  record.setGasPoint(channel, DecimalPlaces(Slice(field, 16, 5)));
  record.setGasUnit(channel, Trim(Slice(field, 21, 4)));
  record.setsendGJ(true);
}

}  // namespace kv
