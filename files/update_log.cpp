/*
 * Appends one CSV line per device read or write to an update log named from a folder and a suffix,
 * and checks ahead of time whether that log can be written. UpdateLogColumns turns a record into
 * texts in the order of UpdateLogHeader, Join makes them one CR LF line, and deviceUpdateLog opens
 * the file, refuses anything but a regular file, writes the header when the file is empty and
 * undoes a failed append. UpdateLogWritableError makes the same suffix and file-kind checks plus
 * folder, name-length and permission checks without opening the log.
 */
#include "files/update_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/atomic_file.h"
#include "base/posix_file.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "files/program_values.h"

namespace kv {

namespace {

// The suffix becomes part of a file name, so path separators and these other characters are
// refused.
constexpr std::string_view kBadSuffixChars = "\\/:|<>*?\"";
constexpr const char* kDateTime = "yyyy/mm/dd hh:nn:ss";

std::string OnOff(bool on) { return on ? "ON" : "OFF"; }

// The value of a code from its list, or an empty field.
std::string Coded(int code, std::initializer_list<const char*> list) {
  // A code outside the list gives an empty field rather than an error: Coded(3, {"Read", "Write",
  // "WriteID"}) is "".
  if (code < 0 || code >= static_cast<int>(list.size())) return {};
  return *(list.begin() + code);
}

std::string Join(const std::vector<std::string>& fields) {
  // The reservation counts every field's text, plus one more than the number of commas, plus CR
  // LF.
  std::size_t size = fields.size() + 2;
  for (const std::string& f : fields) size += f.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out.push_back(',');
    out += fields[i];
  }
  out += "\r\n";
  return out;
}

}  // namespace

std::string SuffixError(std::string_view suffix) {
  if (suffix.find_first_of(kBadSuffixChars) != std::string_view::npos) return LoadText(5382);
  return {};
}

std::filesystem::path UpdateLogPath(const std::filesystem::path& folder, std::string_view suffix) {
  return folder / ("KV7300_Setting" + std::string(suffix) + ".csv");
}

std::vector<std::string> UpdateLogHeader() {
  std::vector<std::string> h = {
      LoadText(9004), LoadText(5212), LoadText(5213), LoadText(5608), LoadText(8042), "ROM",          "SUM",
      LoadText(5609), LoadText(5610), LoadText(8004), LoadText(5655), LoadText(8010), LoadText(8011),
      LoadText(5223), LoadText(8009), LoadText(8023), LoadText(8019), LoadText(8020), LoadText(8027),
      LoadText(8026), LoadText(8043), LoadText(8037), LoadText(8029), LoadText(8030), LoadText(8032),
      LoadText(8031), LoadText(5648), LoadText(5650), LoadText(5651), LoadText(5652), LoadText(5653),
      LoadText(5654), LoadText(9001), LoadText(9002), LoadText(9003),
  };
  // One column per station, in the order UpdateLogColumns writes StationList.
  for (int i = 1; i <= clsInstrument::kStations; ++i) h.push_back("Station" + std::to_string(i));
  h.push_back(LoadText(8044));
  h.push_back(LoadText(8045));
  h.push_back(LoadText(8046));
  h.push_back(LoadText(8047));
  return h;
}

// The same text Join makes, with its CR LF cut off.
std::string UpdateLogLine(const std::vector<std::string>& columns) {
  std::string line = Join(columns);
  line.resize(line.size() - 2);
  return line;
}

std::vector<std::string> UpdateLogColumns(const clsInstrument& r, int16_t action, KvDate now) {
  std::vector<std::string> c;
  c.reserve(295);
  c.push_back(Coded(action, {"Read", "Write", "WriteID"}));
  c.push_back(FormatDate(now, kDateTime));
  // The device's own clock: the current time less the record's date offset.
  c.push_back(FormatDate(now - r.SysDateOffset(), kDateTime));
  c.push_back(r.SerialNo());
  c.push_back(r.SpecNo());
  // Padded to five digits and cut from the right: ROM 42 gives "0000042", then "00042"; a number
  // of more than five digits keeps only its last five.
  const std::string rom = "00000" + std::to_string(r.RomNumber());
  c.push_back(rom.substr(rom.size() - 5));
  c.push_back(r.SUM());
  c.push_back(r.StationID());
  c.push_back(r.UserID());
  c.push_back(r.AlarmMode() == 1 ? LoadText(8006) : LoadText(8005));
  c.push_back(std::to_string(r.CalLimit()));
  c.push_back(OnOff(r.DispCalLimit() == 1));
  switch (r.CalCheck()) {
    case 0: c.push_back(LoadText(8012)); break;
    case 1: c.push_back(LoadText(8013)); break;
    case 2: c.push_back(LoadText(8014)); break;
    default: c.emplace_back(); break;
  }
  c.push_back(std::to_string(r.Intervals()));
  c.push_back(OnOff(r.LogOverWrite() == 1));
  c.push_back(std::to_string(r.LcdBackLight()));
  c.push_back(OnOff(r.AutoZero() == 1));
  c.push_back(OnOff(r.DemandZero() == 1));
  c.push_back(OnOff(r.autoBackLight() == 1));
  c.push_back(std::to_string(r.FlowLevel()));
  c.push_back(std::to_string(r.pressOffset()));
  c.push_back(OnOff(r.AlarmOnOff() == 1));
  // Each code indexes its list; BumpTime 2 gives "60", a code of 6 or more an empty field.
  c.push_back(Coded(r.BumpTime(), {"30", "45", "60", "90", "120", "180"}));
  c.push_back(Coded(r.BumpThreshold(), {"10", "20", "30", "35", "40", "50"}));
  c.push_back(Coded(r.BumpFailCalTime(), {"60", "120", "180"}));
  c.push_back(OnOff(r.BumpFailAfter() == 1));
  if (r.GasEnabled(0)) {
    const int point = r.GasPoint(0);
    c.push_back(r.GasName(0));
    c.push_back(Fix5Text(r.Warning(0), point));
    c.push_back(Fix5Text(r.Alarm(0), point));
    c.push_back(Fix5Text(r.Stel(0), point));
    c.push_back(Fix5Text(r.Twa(0), point));
    c.push_back(Fix5Text(r.AutoCalib(0), point));
    c.push_back(FormatDate(r.CalibDate(0), kDateTime));
    c.push_back(Fix5Text(r.CalibBefore(0), point));
    c.push_back(Fix5Text(r.CalibAfter(0), point));
  } else {
    // Nine placeholders, one for each gas column the other branch writes.
    c.insert(c.end(), 9, "-----");
  }
  for (int i = 0; i < clsInstrument::kStations; ++i) c.push_back(r.StationList(i));
  c.push_back(OnOff(r.Confirmation() == 1));
  c.push_back(std::to_string(r.Bias()));
  c.push_back(Hex4(r.PumpRatio()));
  c.push_back(r.BuzzerType() == 0 ? "Small" : "Large");
  return c;
}

std::string deviceUpdateLog(const std::filesystem::path& folder, std::string_view suffix,
                            const clsInstrument& record, int16_t action, KvDate now) {
  if (std::string bad = SuffixError(suffix); !bad.empty()) return bad;
  if (action < kLogRead || action > kLogWriteId) return "Unknown update log action " + std::to_string(action);

  const auto path = UpdateLogPath(folder, suffix);
  // Checked before opening; a path swapped afterwards is caught by O_NONBLOCK and the fstat below.
  if (std::string refused = NotRegularFileError(path); !refused.empty()) return refused;

  // O_NONBLOCK: a FIFO put there after the check must not hang the program.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool created = true;
  // O_EXCL tells whether this call made the file, which decides below between removing it and
  // cutting it back.
  int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), kFlags | O_CREAT, 0666);  // a link to no file yet
  }
  if (fd < 0) return DescribeFileError("Cannot open", path, errno);
  Fd file(fd);

  struct stat st {};
  if (::fstat(fd, &st) != 0) return DescribeFileError("Cannot open", path, errno);
  // The kind is checked on the opened descriptor, since the path may have changed after the
  // earlier check.
  if (!S_ISREG(st.st_mode)) return NotRegularFileError(path);

  // The header goes with the first line, so a file never holds a header alone.
  std::string text;
  // An existing empty file gets the header too.
  if (st.st_size == 0) text = Join(UpdateLogHeader());
  text += Join(UpdateLogColumns(record, action, now));

  // A line is appended whole or not at all: after a failed or short write
  // (a full disk) the file is cut back to what it held before.
  if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
    // Saved before unlink or ftruncate can change errno.
    const int err = errno;
    // A file this call created is deleted; an existing one is cut back to st.st_size, its length
    // when opened.
    if (created) {
      ::unlink(path.c_str());
    } else if (::ftruncate(fd, st.st_size) != 0) {
      return DescribeFileError("Cannot write", path, err) + "; the unfinished line could not be removed";
    }
    return DescribeFileError("Cannot write", path, err);
  }
  // The result of close is checked as well, so a late write error is reported.
  if (file.close() != 0) return DescribeFileError("Cannot write", path, errno);
  return {};
}

std::string UpdateLogWritableError(const ProgramValues& values) {
  if (std::string bad = SuffixError(values.FactoryRecordSuffix); !bad.empty()) return bad;
  // An empty AppFolder means the current folder; the log path built from it is then a bare name,
  // relative to the same folder.
  const std::filesystem::path folder = values.AppFolder.empty() ? std::filesystem::path(".") : std::filesystem::path(values.AppFolder);
  const auto path = UpdateLogPath(values.AppFolder, values.FactoryRecordSuffix);

  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return DescribeFileError("Cannot reach the folder of the update log", folder, errno);
  if (!S_ISDIR(st.st_mode)) return DescribeFileError("Cannot reach the folder of the update log", folder, ENOTDIR);

  errno = 0;
  // When pathconf gives no positive limit, NAME_MAX is used.
  long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  const std::string name = path.filename().string();
  if (static_cast<long>(name.size()) > nameMax)
    return "The update log's name \"" + name + "\" has " + std::to_string(name.size()) +
           " characters; the folder takes at most " + std::to_string(nameMax);

  // An existing log must be a regular file the process may write to.
  if (::stat(path.c_str(), &st) == 0) {
    if (std::string refused = NotRegularFileError(path); !refused.empty()) return refused;
    if (::access(path.c_str(), W_OK) != 0) return DescribeFileError("Cannot append to", path, errno);
    return {};
  }
  // Any stat failure other than a missing file is reported as it is.
  if (errno != ENOENT) return DescribeFileError("Cannot reach", path, errno);
  // A new log needs write and search permission on the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return DescribeFileError("Cannot create", path, errno);
  return {};
}

// Takes the folder and suffix from the program values.
std::string deviceUpdateLog(const ProgramValues& values, const clsInstrument& record, int16_t action, KvDate now) {
  return deviceUpdateLog(values.AppFolder, values.FactoryRecordSuffix, record, action, now);
}

}  // namespace kv
