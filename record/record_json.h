#pragma once
// The record as JSON, every property under its own name.
#include <string>

#include "record/cls_instrument.h"

namespace kv {

std::string RecordToJson(const clsInstrument& record);

}  // namespace kv
