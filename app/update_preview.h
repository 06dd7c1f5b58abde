#pragma once
// What Update or Update ID will write, told before the question: each
// setting with the value last read from this monitor and the value that goes
// out. Without a read of this monitor to compare with, only the new values.
#include <string>
#include <vector>

#include "app/edit_tracker.h"
#include "record/cls_instrument.h"
#include "record/settings_catalogue.h"

namespace kv::app {

struct PreviewLine {
  std::string setting;  // as the windows name it: "Alarm", "Station 5"
  std::string before;   // as last read; "" when there is no read to compare with
  std::string after;    // the value written
  bool changed = true;  // after differs from before (always true without a read)
  std::string property;  // the record's name, "Alarm"
  int station = -1;      // the station's index for a station name
};

struct UpdatePreview {
  bool fromMonitor = false;  // there is a read of this monitor to compare with
  bool identityOnly = false;  // Update ID
  std::vector<PreviewLine> lines;  // in the write's order
  // Edits not written (see EditTracker) that this command leaves alone and
  // the other one writes.
  std::vector<SettingEdit> notWritten;
  int changedCount() const;
};

// The record as Update marks it before writing: every setting but the
// identity, the user sensor entries' flags kept.
clsInstrument MarkedForUpdate(const clsInstrument& record);

// `lastRead` is the record as last read from the connected monitor, or null
// when the record did not come from it (defaults, a file, another monitor).
// `edits` are the edits not written; those the command does not send and
// the other one does are named in `notWritten`.
UpdatePreview PreviewUpdate(const clsInstrument& record, bool identityOnly, const clsInstrument* lastRead,
                            const std::vector<SettingEdit>& edits = {});

// The preview as text for the question: the changed settings as
// "setting: before -> after" (at most `maxLines` of them), then how many are
// written unchanged; without a read, a plain statement and the new values.
std::string PreviewText(const UpdatePreview& preview, std::size_t maxLines = 20);

}  // namespace kv::app
