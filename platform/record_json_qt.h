#pragma once
// The record as JSON, every property under its own name, written with Qt's
// JSON classes so that the output is always valid UTF-8 JSON: texts are
// taken as UTF-8, and bytes that are not valid UTF-8 become U+FFFD; control
// characters are escaped. Passwords are masked.
#include <string>

#include "record/cls_instrument.h"

namespace kv {

std::string RecordToJson(const clsInstrument& record);

}  // namespace kv
