#pragma once
// Reading back what a write stored: the read command of every group the
// write sent, and what the monitor holds compared with what was meant, in
// the monitor's own notation (a value rounded to its field matches when the
// rounded value is what went out).
#include <string>
#include <vector>

#include "record/cls_instrument.h"

namespace kv::app {

struct VerifyDifference {
  std::string setting;  // "A2 Alarm", "XS Station 5"
  std::string meant;
  std::string held;
};

// What the read-back after a write found.
struct WriteVerdict {
  enum class State { Verified, Differs, NotRead };
  State state = State::Verified;
  int settings = 0;  // read commands sent back
  std::vector<VerifyDifference> differences;
  bool ok() const { return state == State::Verified; }
};

// The read commands of the written bodies ("A2,W,025.0" -> "A2,R,",
// "XS,W,0004,NAME" -> "XS,R,0004"), in the write's order, each once.
// Bodies of commands the monitor cannot read back are left out.
std::vector<std::string> ReadBackBodies(const std::vector<std::string>& written);

// The settings of the written bodies where `held` (the record after the
// read-back) differs from `meant` (the record as written).
std::vector<VerifyDifference> CompareWritten(const std::vector<std::string>& written, const clsInstrument& meant,
                                             const clsInstrument& held);

// "A2 Alarm: 25.0 -> 30.0", one per line.
std::string DifferenceLines(const std::vector<VerifyDifference>& differences);

}  // namespace kv::app
