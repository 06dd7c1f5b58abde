/*
 * Plain helpers for the register: stored names of event kinds, calibration due-date arithmetic
 * over whole days, event ids made from a line's text or drawn at random, and password masking in
 * connection URLs. The only state kept is the random generator behind NewEventId.
 */
#include "app/fleet_register.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace kv::app {

namespace {

// Both kind lookups scan this table; a kind missing from it is named "?".
constexpr std::array<std::pair<EventKind, const char*>, 7> kKindNames{{
    {EventKind::Read, "read"},
    {EventKind::Write, "write"},
    {EventKind::IdentityWrite, "write-id"},
    {EventKind::ClockSet, "clock"},
    {EventKind::PowerOff, "power-off"},
    {EventKind::Zero, "zero"},
    {EventKind::Span, "span"},
}};

// FNV-1a, 64 bits, from a given start.
uint64_t Fnv(uint64_t h, const std::string& text) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string Hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// The day part of a date's serial, the time of day dropped: 45000.75 gives 45000.
double Day(KvDate d) { return std::floor(d.serial()); }

}  // namespace

const char* EventKindName(EventKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return "?";
}

std::optional<EventKind> EventKindFromName(const std::string& name) {
  for (const auto& [k, n] : kKindNames)
    if (name == n) return k;
  return std::nullopt;
}

std::optional<KvDate> LastCalibration(std::optional<KvDate> monitorCalibDate, std::optional<KvDate> lastRun) {
  // A cleared date field (the zero day, or a day before it) is no calibration.
  if (monitorCalibDate && monitorCalibDate->serial() < 1) monitorCalibDate.reset();
  if (lastRun && lastRun->serial() < 1) lastRun.reset();
  if (!monitorCalibDate) return lastRun;
  if (!lastRun) return monitorCalibDate;
  // A tie keeps the monitor's date.
  return lastRun->serial() > monitorCalibDate->serial() ? lastRun : monitorCalibDate;
}

std::optional<KvDate> DueDate(std::optional<KvDate> lastCalibration, int calLimit) {
  if (!lastCalibration || calLimit <= 0) return std::nullopt;
  // Counted from the start of the day: a calibration on day 45000 in the afternoon with a limit of
  // 30 falls due on day 45030.
  return KvDate(Day(*lastCalibration) + calLimit);
}

int DaysLeft(KvDate due, KvDate today) { return static_cast<int>(Day(due) - Day(today)); }

DueState StateOf(std::optional<KvDate> due, KvDate today) {
  if (!due) return DueState::Unknown;
  const int left = DaysLeft(*due, today);
  if (left < 0) return DueState::Overdue;
  // Due today gives 0 days left and so counts as due soon, as does 7; 8 is fine.
  if (left <= kDueSoonDays) return DueState::DueSoon;
  return DueState::Fine;
}

std::string ContentEventId(const std::string& kind, const std::vector<std::string>& fields) {
  // Two independent hashes: 128 bits keep unrelated lines apart.
  uint64_t a = Fnv(0xcbf29ce484222325ULL, kind);
  // Starts from the first hash's start value with its two halves swapped.
  uint64_t b = Fnv(0x84222325cbf29ce4ULL, kind);
  for (const std::string& f : fields) {
    // The length prefix keeps field boundaries apart: ["ab","c"] hashes "2:ab1:c" and ["a","bc"]
    // hashes "1:a2:bc".
    const std::string sized = std::to_string(f.size()) + ":" + f;
    a = Fnv(a, sized);
    b = Fnv(b, sized);
  }
  return kind + "-" + Hex(a) + Hex(b);
}

std::string NewEventId() {
  // Seeded once, on first call, from four random_device draws and the steady clock; each id joins
  // two 64-bit draws as 32 hex digits.
  static std::mt19937_64 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(),
                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seq);
  }();
  return "ev-" + Hex(gen()) + Hex(gen());
}

std::string MaskedUrl(const std::string& url) {
  const auto scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  // The last '@' of the authority ends the user part; a password may hold '@'.
  const auto authorityEnd = url.find_first_of("/?#", start);
  // Searches back only from the authority's end, so an '@' in the path or query is not taken as
  // the user part's end.
  const auto at = url.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
  std::string masked = url;
  if (at != std::string::npos && at >= start) {
    const auto colon = url.find(':', start);
    if (colon != std::string::npos && colon < at) masked = url.substr(0, colon + 1) + "****" + url.substr(at);
  }
  // libpq's keyword form: password=... in the query or connection string.
  for (std::size_t pos = 0; (pos = masked.find("password=", pos)) != std::string::npos;) {
    pos += 9;
    std::size_t end = masked.find_first_of("& ", pos);
    if (end == std::string::npos) end = masked.size();
    // Replaces the value up to the next '&' or space, or the end, and scans on past the "****".
    masked.replace(pos, end - pos, "****");
    pos += 4;
  }
  return masked;
}

}  // namespace kv::app
