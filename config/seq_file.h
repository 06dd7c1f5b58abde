#pragma once
// Command-sequence files (".seq"): the user-settable settings of one record
// as the write commands that would set them, one "XX,W,value,...," line each,
// CR LF line ends (LF alone is accepted on reading).
#include <filesystem>
#include <string>
#include <vector>

#include "record/cls_instrument.h"

namespace kv {

// The file's full text for a record.
std::string SeqFileText(const clsInstrument& iObj);

// Writes the file, replacing an existing one atomically. Returns an empty
// text on success, otherwise the failure (the old file is then unchanged).
[[nodiscard]] std::string SaveConfig(const clsInstrument& iObj, const std::filesystem::path& Path);

// Reads the file into the record. The record changes only when the whole file
// was read; otherwise it is left as it was and the result names the file, the
// line number and the value that failed. Empty text on success. Lines with an
// unknown command, blank lines and comments are skipped; a later line for the
// same command wins. A missing value of a text command reads as empty; of any
// other command it fails. With `notSet`, a file read whole also lists the
// commands of a saved file, in the order written, that it does not set.
[[nodiscard]] std::string LoadConfig(clsInstrument& iObj, const std::filesystem::path& Path,
                                     std::vector<std::string>* notSet = nullptr);

}  // namespace kv
