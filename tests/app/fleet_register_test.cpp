// The register's rules that need no database: due dates, ids, masked addresses.
#include "app/fleet_register.h"

#include <gtest/gtest.h>

#include <set>

namespace kv::app {
namespace {

KvDate Day(int y, int m, int d, int h = 0) { return KvDate::fromPartsOrThrow(y, m, d, h); }

TEST(FleetDue, TheLastCalibrationIsTheNewerOfTheMonitorsDateAndTheLastRun) {
  struct Case {
    const char* what;
    std::optional<KvDate> monitor, run, expect;
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"monitor only", Day(2026, 1, 2), std::nullopt, Day(2026, 1, 2)},
      {"run only", std::nullopt, Day(2026, 1, 3, 15), Day(2026, 1, 3, 15)},
      {"run newer", Day(2026, 1, 2), Day(2026, 1, 3), Day(2026, 1, 3)},
      {"monitor newer", Day(2026, 2, 2), Day(2026, 1, 3), Day(2026, 2, 2)},
      {"a cleared monitor date is none", KvDate(0), Day(2026, 1, 3), Day(2026, 1, 3)},
      {"cleared and nothing else", KvDate(0), std::nullopt, std::nullopt},
      {"the record's reset value is none", KvDate(-101), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LastCalibration(c.monitor, c.run), c.expect) << c.what;
}

TEST(FleetDue, DueDatesDaysLeftAndStates) {
  const KvDate today = Day(2026, 3, 10, 16);
  struct Case {
    std::optional<KvDate> last;
    int limit;
    std::optional<KvDate> due;
    int daysLeft;
    DueState state;
  };
  const Case cases[] = {
      // The time of the calibration does not move the due day.
      {Day(2026, 2, 8, 23), 30, Day(2026, 3, 10), 0, DueState::DueSoon},
      {Day(2026, 2, 7, 1), 30, Day(2026, 3, 9), -1, DueState::Overdue},
      {Day(2026, 2, 15), 30, Day(2026, 3, 17), 7, DueState::DueSoon},
      {Day(2026, 2, 16), 30, Day(2026, 3, 18), 8, DueState::Fine},
      {Day(2025, 3, 10), 365, Day(2026, 3, 10), 0, DueState::DueSoon},
      {Day(2026, 2, 28), 0, std::nullopt, 0, DueState::Unknown},
      {Day(2026, 2, 28), -5, std::nullopt, 0, DueState::Unknown},
      {std::nullopt, 30, std::nullopt, 0, DueState::Unknown},
  };
  for (const Case& c : cases) {
    const auto due = DueDate(c.last, c.limit);
    EXPECT_EQ(due, c.due) << c.limit;
    if (due) {
      EXPECT_EQ(DaysLeft(*due, today), c.daysLeft) << GeneralDate(*due);
    }
    EXPECT_EQ(StateOf(due, today), c.state) << c.limit;
  }
}

TEST(FleetEvents, KindNamesRoundTripAndUnknownNamesAreNone) {
  for (EventKind k : {EventKind::Read, EventKind::Write, EventKind::IdentityWrite, EventKind::ClockSet,
                      EventKind::PowerOff, EventKind::Zero, EventKind::Span})
    EXPECT_EQ(EventKindFromName(EventKindName(k)), k) << EventKindName(k);
  EXPECT_EQ(std::string(EventKindName(EventKind::IdentityWrite)), "write-id");
  EXPECT_FALSE(EventKindFromName("Read"));
  EXPECT_FALSE(EventKindFromName(""));
}

TEST(FleetEvents, ContentIdsDependOnEveryFieldAndItsBoundaries) {
  const std::string base = ContentEventId("log", {"2026/01/01", "KV-1", "30"});
  EXPECT_EQ(ContentEventId("log", {"2026/01/01", "KV-1", "30"}), base);
  const std::set<std::string> others = {
      base,
      ContentEventId("cal", {"2026/01/01", "KV-1", "30"}),
      ContentEventId("log", {"2026/01/01", "KV-1", "31"}),
      ContentEventId("log", {"2026/01/01", "KV-1"}),
      // Moving a character across a field boundary is another line.
      ContentEventId("log", {"2026/01/01K", "V-1", "30"}),
      ContentEventId("log", {"2026/01/01", "KV-1", "30", ""}),
  };
  EXPECT_EQ(others.size(), 6u);
  EXPECT_NE(NewEventId(), NewEventId());
}

TEST(FleetEvents, PasswordsInAddressesAreMasked) {
  struct Case {
    std::string url, expect;
  };
  const Case cases[] = {
      {"postgresql://kv:s3cret@db.site:5432/fleet", "postgresql://kv:****@db.site:5432/fleet"},
      {"postgresql://kv@db/fleet", "postgresql://kv@db/fleet"},
      {"postgresql://kv:p@ss@db/fleet", "postgresql://kv:****@db/fleet"},
      {"postgresql://db/fleet?user=kv&password=s3cret&sslmode=require",
       "postgresql://db/fleet?user=kv&password=****&sslmode=require"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskedUrl(c.url), c.expect) << c.url;
}

}  // namespace
}  // namespace kv::app
