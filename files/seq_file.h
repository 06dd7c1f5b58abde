#pragma once
// Command-sequence files (".seq"): the user-settable settings of one record
// as the write commands that would set them, one "XX,W,value,...," line each,
// CR LF line ends (LF alone is accepted on reading).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "record/cls_instrument.h"

namespace kv {

// No line of a saved file, comment included, comes near this; a longer line
// is refused before it is read further.
inline constexpr std::size_t kMaxSeqLineLength = 1024;
// A refused value as a message quotes it: whole when short, otherwise its
// first kQuotedFieldLength bytes (not splitting a UTF-8 character), "…" and
// its length.
inline constexpr std::size_t kQuotedFieldLength = 40;
std::string QuotedField(std::string_view value);

// The file's full text for a record. The commands in `notSent` that have a
// "not sent" form are written in it: GJ as 25 "-", A1 A2 AS AW SA and AT as
// "-----" (the others are written as they are). A record's own send flags
// give the same form.
std::string SeqFileText(const clsInstrument& iObj, const std::vector<std::string>& notSent = {});

// Empty when every value of the record fits the field the file gives it;
// otherwise each value that the file would cut, as "command setting: reason",
// joined by "; ". Values not written are not checked.
std::string SeqFileFitErrors(const clsInstrument& iObj, const std::vector<std::string>& notSent = {});

// Writes the file, replacing an existing one atomically. Refuses, naming each
// value, a record whose values the file would cut (SeqFileFitErrors); then
// nothing is written. Returns an empty text on success, otherwise the
// failure (the old file is then unchanged).
[[nodiscard]] std::string SaveConfig(const clsInstrument& iObj, const std::filesystem::path& Path,
                                     const std::vector<std::string>& notSent = {});

// Reads the file into the record. The record changes only when the whole file
// was read; otherwise it is left as it was and the result names the file, the
// line number, the command and the value that failed. Empty text on success.
// Lines with an unknown command, blank lines and comments are skipped; a
// later line for the same command wins. Refused: a value its notation cannot
// read, one beyond its field's range or width, a gas value that does not fit
// its gas, a text the monitor cannot hold, a value cut short by a ";", a line
// of more fields than the tokenizer holds or more values than its command
// takes, a line longer than kMaxSeqLineLength. A UTF-8 byte-order mark at the
// start is skipped.
// With `notSet`, a file read whole also lists the commands of a saved file,
// in the order written, that it does not set.
[[nodiscard]] std::string LoadConfig(clsInstrument& iObj, const std::filesystem::path& Path,
                                     std::vector<std::string>* notSet = nullptr);

// The file's commands that none of the read commands (bodies such as
// "AP,R,") reads: a file saved after a read gives them as "not sent".
std::vector<std::string> SeqCommandsNotRead(const std::vector<std::string>& readBodies);

}  // namespace kv
