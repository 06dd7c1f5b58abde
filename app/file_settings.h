#pragma once
// A command-sequence file written over the settings read from a monitor: the
// record that goes out keeps the monitor's identity, history and everything
// the file does not set, so the update log describes the monitor.
#include <string>
#include <vector>

#include "record/cls_instrument.h"

namespace kv::app {

struct SettingChange {
  std::string key;     // the command that carries it, "AP"
  std::string name;    // the setting as the windows name it, "Alarm pattern"
  std::string before;  // the monitor's value, in the windows' words ("Reset")
  std::string after;   // the file's value
};

// Copies onto `monitor` every setting that `file` (a cleared record the file
// was loaded into) sends. A value the file gives as "-----" is left as the
// monitor has it and unmarked for sending; flow level and pressure offset,
// which are never written, stay the monitor's. Returns the settings whose
// value changed, in the file's order.
std::vector<SettingChange> ApplyFileSettings(const clsInstrument& file, clsInstrument& monitor);

// Why a loaded file may not go over a record, or "": a file that leaves out a
// command the write sends is cut short (its settings would go out at a
// cleared record's values, alarm points switched off among them); one that
// sets none is no settings file at all (empty, binary, another encoding).
// Flow level and pressure offset, never written, may be left out. `notSet`
// is what LoadConfig lists.
std::string IncompleteFileError(const std::string& path, const std::vector<std::string>& notSet);

}  // namespace kv::app
