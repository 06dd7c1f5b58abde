#include "record/settings_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using kv::clsInstrument;
using kv::CommandRow;
using kv::FlagRef;

std::string Name(const CommandRow& row) { return std::string(row.key) + (row.perStation ? "(station)" : ""); }

// A change flag added to the record and forgotten in the catalogue would
// never be marked by a full write; one owned twice would be sent twice.
TEST(SettingsCatalogue, EveryChangeFlagHasOneOwner) {
  std::map<std::pair<int, int>, std::string> owner;
  auto own = [&owner](FlagRef f, const std::string& by) {
    if (f.kind == FlagRef::Kind::None) return;
    const auto [it, fresh] = owner.emplace(std::pair{static_cast<int>(f.kind), static_cast<int>(f.index)}, by);
    EXPECT_TRUE(fresh) << "flag " << static_cast<int>(f.index) << " of " << by << " is also " << it->second << "'s";
  };
  for (const CommandRow& row : kv::Catalogue())
    for (FlagRef f : row.flags) own(f, Name(row));
  for (FlagRef f : kv::FlagsWithoutCommand()) own(f, "(no command)");

  for (int i = 0; i < static_cast<int>(clsInstrument::Flag::Count); ++i)
    EXPECT_TRUE(owner.contains({static_cast<int>(FlagRef::Kind::Scalar), i})) << "scalar flag " << i;
  for (int i = 0; i < static_cast<int>(clsInstrument::ChannelFlag::Count); ++i)
    EXPECT_TRUE(owner.contains({static_cast<int>(FlagRef::Kind::Channel0), i})) << "channel flag " << i;
  for (int i = 0; i < clsInstrument::kUserEntries; ++i)
    EXPECT_TRUE(owner.contains({static_cast<int>(FlagRef::Kind::UserEntry), i})) << "user entry " << i;
  EXPECT_TRUE(owner.contains({static_cast<int>(FlagRef::Kind::Stations), 0}));
}

// Positions are the monitor's and the file's order: each taken once, the
// write's and the file's without gaps, and a written or read row has the
// flags and values it needs.
TEST(SettingsCatalogue, PositionsAreTakenOnceAndRowsAreComplete) {
  std::set<int> groups, slots, lines;
  for (const CommandRow& row : kv::Catalogue()) {
    SCOPED_TRACE(Name(row));
    if (row.writeGroup > 0) {
      EXPECT_TRUE(groups.insert(row.writeGroup).second);
      EXPECT_TRUE(row.has('W'));
      EXPECT_NE(row.write, kv::Notation::None);
      EXPECT_NE(row.flags[0].kind, FlagRef::Kind::None);
    }
    if (row.readSlot >= 0) {
      const int last = row.readSlot + (row.perStation ? clsInstrument::kStations - 1 : 0);
      for (int s = row.readSlot; s <= last; ++s) EXPECT_TRUE(slots.insert(s).second) << s;
      EXPECT_LT(last, kv::kReadSlots);
      EXPECT_TRUE(row.has('R'));
    }
    if (row.fileLine > 0) {
      EXPECT_TRUE(lines.insert(row.fileLine).second);
      EXPECT_NE(row.fileRead, kv::Notation::None);
      EXPECT_GT(row.fieldCount(), 0);
    }
    if (row.sent) {
      EXPECT_NE(row.setSent, nullptr);
    }
  }
  ASSERT_FALSE(groups.empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(*groups.rbegin(), static_cast<int>(groups.size()));
  EXPECT_EQ(*lines.rbegin(), static_cast<int>(lines.size()));
}

}  // namespace
