#pragma once
// The device update log "KV7300_Setting" + suffix + ".csv" in the application
// folder: a header line, then one line per read or write of a monitor.
// Comma-separated without quoting, CR LF line ends.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/kv_date.h"
#include "record/cls_instrument.h"

namespace kv {

struct ProgramValues;

// Action codes.
inline constexpr int16_t kLogRead = 0;
inline constexpr int16_t kLogWrite = 1;
inline constexpr int16_t kLogWriteId = 2;

// Text 5382 when the suffix holds a character that cannot be part of a file
// name (\ / : | < > * ? or the double quote), otherwise empty.
std::string SuffixError(std::string_view suffix);

std::filesystem::path UpdateLogPath(const std::filesystem::path& folder, std::string_view suffix);

// The header titles and the values of one line, 295 columns each, in the
// language of the loaded texts; a code outside its list gives an empty field.
std::vector<std::string> UpdateLogHeader();
std::vector<std::string> UpdateLogColumns(const clsInstrument& record, int16_t action, KvDate now);
// The columns as one line of the file, without its line end.
std::string UpdateLogLine(const std::vector<std::string>& columns);

// Appends one line for the record (and the header first when the file does not
// exist yet or is empty). Returns an empty text on success, otherwise the error
// to show: text 5382 for a bad suffix (nothing is written), a refusal of a path
// that is not a regular file, a description of a failed file operation, or of
// an unknown action code. A line is written whole or not at all: after a failed
// write the file is cut back to its former length (a file this call created
// is removed).
[[nodiscard]] std::string deviceUpdateLog(const std::filesystem::path& folder, std::string_view suffix,
                                          const clsInstrument& record, int16_t action, KvDate now = KvDate::now());
// The same with AppFolder and FactoryRecordSuffix of the program values.
[[nodiscard]] std::string deviceUpdateLog(const ProgramValues& values, const clsInstrument& record, int16_t action,
                                          KvDate now = KvDate::now());

// Whether the update log of `values` can be opened for appending, asked before
// anything is sent to a monitor: the suffix's characters, the length of the
// file's name, a folder that exists and takes a new file, an existing log that
// is a regular file this user may write. Empty when all is well, otherwise the
// reason.
[[nodiscard]] std::string UpdateLogWritableError(const ProgramValues& values);

}  // namespace kv
