#pragma once
// What Update or Update ID will write, told before the question: each
// setting with the value last read from this monitor and the value that goes
// out. Without a read of this monitor to compare with, only the new values.
#include <string>
#include <vector>

#include "record/cls_instrument.h"
#include "record/settings_catalogue.h"

namespace kv::app {

// "A2 Alarm": the command's key and the field's caption.
std::string SettingName(const CommandRow& row, const CommandField& field);
// A value as a user reads it: a level at the gas's decimals ("off" when
// switched off), a number, the gas with its full scale and unit, a text in quotes.
std::string ShownValue(const CommandField& field, const clsInstrument& record);

struct PreviewLine {
  std::string setting;  // "A2 Alarm", "XS Station 5"
  std::string before;   // as last read; "" when there is no read to compare with
  std::string after;    // the value written
  bool changed = true;  // after differs from before (always true without a read)
};

struct UpdatePreview {
  bool fromMonitor = false;  // there is a read of this monitor to compare with
  std::vector<PreviewLine> lines;  // in the write's order
  int changedCount() const;
};

// The record as Update marks it before writing: every setting but the
// identity, the user sensor entries' flags kept.
clsInstrument MarkedForUpdate(const clsInstrument& record);

// `lastRead` is the record as last read from the connected monitor, or null
// when the record did not come from it (defaults, a file, another monitor).
UpdatePreview PreviewUpdate(const clsInstrument& record, bool identityOnly, const clsInstrument* lastRead);

// The preview as text for the question: the changed settings as
// "setting: before -> after" (at most `maxLines` of them), then how many are
// written unchanged; without a read, a plain statement and the new values.
std::string PreviewText(const UpdatePreview& preview, std::size_t maxLines = 20);

}  // namespace kv::app
