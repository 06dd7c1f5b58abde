#pragma once
// The fleet register: every monitor this program has met, by serial number,
// and what was done to it. Plain C++; the databases behind it live in
// platform/. The CSV files (update log, calibration record) are written as
// before; the register is kept beside them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/file_settings.h"
#include "base/kv_date.h"

namespace kv::app {

enum class EventKind { Read, Write, IdentityWrite, ClockSet, PowerOff, Zero, Span };

// The stored name of a kind: "read", "write", "write-id", "clock", "power-off",
// "zero", "span". Stored in the register, so never changed.
const char* EventKindName(EventKind kind);
std::optional<EventKind> EventKindFromName(const std::string& name);

struct FleetEvent {
  // Unique over every PC: a queued event sent twice, or an imported line
  // imported twice, is stored once.
  std::string id;
  // The id of the update-log or calibration-record line that holds this
  // event (ContentEventId of the line), or "" when none was written; an
  // import skips a line whose key or id is stored already.
  std::string lineKey;
  std::string serial;  // trimmed
  EventKind kind = EventKind::Read;
  KvDate pcTime;       // the PC's date and time
  std::string user;    // the program's user
  std::string host;    // the PC's name
  bool ok = true;
  std::string result;  // why it failed, or a calibration's result text

  // The monitor as the command left it (as far as it was read).
  std::string stationId;
  std::string userId;
  std::string specNo;
  int32_t rom = 0;
  std::string gas;
  std::string unit;
  float fullScale = 0;
  int calLimit = 0;                       // days between calibrations; 0 = not known
  std::optional<KvDate> monitorCalibDate;  // the monitor's own last calibration date

  // Read, write, identity write: the update log's columns, title -> value.
  std::vector<std::pair<std::string, std::string>> settings;
  // Write, identity write: what changed, as the Update preview shows it.
  std::vector<SettingChange> changes;
  // Zero and span, as the calibration record has them.
  std::string concentration;
  std::string before;
  std::string after;
  // Where an imported event came from ("file:line"); empty for live events.
  std::string source;
};

enum class DueState { Unknown, Overdue, DueSoon, Fine };

// The newest of the monitor's own calibration date and the newest zero or span
// that went well; none when neither is known.
std::optional<KvDate> LastCalibration(std::optional<KvDate> monitorCalibDate, std::optional<KvDate> lastRun);
// `calLimit` days after the last calibration; none without either.
std::optional<KvDate> DueDate(std::optional<KvDate> lastCalibration, int calLimit);
// Whole days from `today` to `due` (negative when overdue).
int DaysLeft(KvDate due, KvDate today);
// Overdue below 0 days left, due soon within 7 days, otherwise fine.
DueState StateOf(std::optional<KvDate> due, KvDate today);
inline constexpr int kDueSoonDays = 7;

// An id made from a file line's text: the same update-log or calibration
// line, imported from any copy of the file, gets the same id, and an event
// recorded live keeps it as its line key. `kind` keeps the files apart.
std::string ContentEventId(const std::string& kind, const std::vector<std::string>& fields);
// A fresh id for a live event: two reads alike in the same second are two events.
std::string NewEventId();
// `url` with any password replaced by "****", for every message and log line.
std::string MaskedUrl(const std::string& url);

struct MonitorRow {
  std::string serial;
  std::string stationId;
  std::string userId;
  std::string gas;
  std::string unit;
  float fullScale = 0;
  KvDate lastSeen;
  std::optional<KvDate> lastCalibration;
  int calLimit = 0;
  std::optional<KvDate> due;
  std::optional<KvDate> lastWrite;
  bool lastWriteOk = true;
};

struct MonitorQuery {
  enum class Sort { Serial, StationId, UserId, Gas, LastSeen, LastCalibration, Due, LastWrite };
  std::string search;                  // a part of the serial number, station or user ID; "" for all
  std::optional<int> dueWithinDays;    // only those due within this many days of today, overdue ones included
  KvDate today;
  Sort sort = Sort::Serial;
  bool descending = false;
};

class FleetRegister {
 public:
  virtual ~FleetRegister() = default;
  // Why the register cannot be used now, or "". Monitor commands go on without it.
  virtual std::string Problem() const = 0;
  // Stores the event whole or not at all. "" when stored (or queued to be sent
  // later, which Notes() then says), otherwise why not.
  [[nodiscard]] virtual std::string Record(const FleetEvent& event) = 0;
  // Lines for the log since the last call: events queued, queue sent, and the like.
  virtual std::vector<std::string> Notes() { return {}; }
  // Whether an event with this id, or with this line key, is stored already
  // (an import counts what it adds).
  virtual bool HasEvent(const std::string& /*id*/) { return false; }

  virtual int CountMonitors(const MonitorQuery& query) = 0;
  virtual std::vector<MonitorRow> Monitors(const MonitorQuery& query, int offset, int limit) = 0;
  virtual std::optional<MonitorRow> Monitor(const std::string& serial, KvDate today) = 0;
  // Newest first.
  virtual int CountEvents(const std::string& serial) = 0;
  virtual std::vector<FleetEvent> History(const std::string& serial, int offset, int limit) = 0;
};

}  // namespace kv::app
