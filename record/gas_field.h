#pragma once
#include <string>
#include <string_view>

namespace kv {

class clsInstrument;

// The 25-character gas description of a channel: name (11), full scale (fix5),
// resolution (fix5), unit (4); 25 "*" or 25 "-" for a channel without gas.
std::string GasField(const clsInstrument& record, int channel);
// Reads a gas description into a channel. Throws ConversionError when the full
// scale or resolution is not a number or is negative; the record is then left
// unchanged.
void ReadGasField(std::string_view field, clsInstrument& record, int channel);

}  // namespace kv
