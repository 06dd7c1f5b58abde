#pragma once
// What the user edited and did not write: the record compared, setting by
// setting, with the values last read from the monitor (or, before any read,
// the values the record started from). The windows mark and count these
// edits and ask before a command throws them away; Revert puts the read
// values back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/cls_instrument.h"

namespace kv::app {

struct SettingEdit {
  std::string property;  // the record's name: "UserID", "Alarm", "StationList"
  int station = -1;      // the station's index for "StationList"
  std::string caption;   // as the windows name it: "User ID", "Station 5"
  std::string before;    // as last read, in the windows' words
  std::string after;
  bool identity = false;  // written by Update ID only
};

class EditTracker {
 public:
  // The values edits are measured against from now on.
  void SetBaseline(const clsInstrument& baseline);
  const std::optional<clsInstrument>& Baseline() const { return baseline_; }
  // After an acknowledged write: the monitor holds `held` now.
  void Written(const clsInstrument& held) { SetBaseline(held); }

  // Every setting a write sends whose value differs from the baseline, in the write's order.
  std::vector<SettingEdit> Edits(const clsInstrument& record) const;
  bool Edited(const clsInstrument& record, std::string_view property, int station = -1) const;
  // Puts the baseline's value and change flags back for every edited
  // setting; the rest of the record (readings, history) stays.
  void Revert(clsInstrument& record) const;

 private:
  std::optional<clsInstrument> baseline_;
};

// The edits as lines for a question: "caption: before -> after", at most `maxLines`.
std::string EditLines(const std::vector<SettingEdit>& edits, std::size_t maxLines = 12);
// "3 edits not written. Discard them?" with the edits listed below.
std::string DiscardQuestion(const std::vector<SettingEdit>& edits);

// What a monitor holds after a write of `sent` (the record with the flags the
// write went by): the values written, and for everything else the values of
// `lastRead`. Without a read of that monitor, settings not written keep the
// record's values except the identity texts, which are not known and left empty.
// With `readBack` (the record the written settings were read back into) the
// written settings take the values the monitor gave back.
clsInstrument HeldAfterWrite(const clsInstrument& sent, const clsInstrument* lastRead,
                             const clsInstrument* readBack = nullptr);

}  // namespace kv::app
