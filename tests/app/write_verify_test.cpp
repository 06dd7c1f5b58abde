// Reading back what a write stored, against the virtual monitor in process
// on a fake clock, with the faults that make it hold something else.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/rig_ports.h"
#include "app/session_rig.h"
#include "app/session.h"
#include "app/setting_words.h"
#include "app/write_verify.h"
#include "record/settings_catalogue.h"
#include "base/texts.h"
#include "files/update_log.h"
#include "link/link_rig.h"
#include "sim/virtual_monitor.h"
#include "support/test_files.h"

using kv::app::Outcome;
using kv::app::Result;
using kv::app::Session;
using kv::app::WriteVerdict;

namespace {

// readsSent keeps the monitor requests that are reads, such as "A2,R,". Characters 2 to 4 must be
// ",R,", and the length check keeps that comparison inside the body.
struct Rig : kvtest::SessionRig {
  std::vector<std::string> readsSent() const {
    std::vector<std::string> out;
    for (const std::string& body : monitor.requests())
      if (body.size() > 4 && body.compare(2, 3, ",R,") == 0) out.push_back(body);
    return out;
  }
};

// Records every log line with its colour, only notices of the Alarm kind, and only busy states
// with busy set.
struct Events : kv::app::SessionObserver {
  void LogLine(const std::string& text, kv::app::Rgb color) override { lines.push_back({text, color}); }
  void Notice(kv::app::NoticeKind kind, const std::string& text, const std::string&) override {
    if (kind == kv::app::NoticeKind::Alarm) boxes.push_back(text);
  }
  void BusyChanged(const kv::app::BusyState& b) override {
    if (b.busy) states.push_back(b);
  }
  // True when some line in the failure colour contains part.
  bool redLineWith(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
      return l.second == kv::app::kFailureColor && l.first.find(part) != std::string::npos;
    });
  }
  std::vector<std::pair<std::string, kv::app::Rgb>> lines;
  std::vector<std::string> boxes;
  std::vector<kv::app::BusyState> states;
};

// One read is built per written group, and a repeat such as the second A2 is dropped. XS keeps its
// index field (**** or 0004), so each row is read on its own. The store DW and the clock HC are
// not read back, so the eight writes give five reads.
TEST(WriteVerify, ReadBackBodiesNameEachWrittenGroupOnce) {
  const std::vector<std::string> written = {"BS,W,STD-02    ", "A2,W,012.0", "BU,W,2,3,1,1", "XS,W,****,NORTH",
                                            "XS,W,0004,PUMP ROOM", "A2,W,012.0", "DW,W,", "HC,W,240101000000"};
  EXPECT_EQ(kv::app::ReadBackBodies(written),
            (std::vector<std::string>{"BS,R,", "A2,R,", "BU,R,", "XS,R,****", "XS,R,0004"}));
}

// Each case runs one Update on a fresh rig and checks the outcome and verdict. It also checks the
// order of writes, store and reads, the captions named, the alarm the record ends with, and the
// progress counts.
TEST(WriteVerify, AWriteIsReadBackAndComparedInTheMonitorsNotation) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> prepare;  // faults and edits before the Update
    Outcome outcome;
    WriteVerdict::State state;
    std::vector<std::string> named;  // keys of the settings the result names
    double heldAlarm;                // Alarm as the record shows it afterwards
  } cases[] = {
      {"match", [](Rig& r) { r.session.Record().setAlarm(0, 12.0f); }, Outcome::Done, WriteVerdict::State::Verified,
       {}, 12.0},
      // 12.04 goes out as "012.0" at one decimal: the monitor holding 12.0 is what was sent.
      {"rounded match", [](Rig& r) { r.session.Record().setAlarm(0, 12.04f); }, Outcome::Done,
       WriteVerdict::State::Verified, {}, 12.0},
      {"differing alarm point",
       [](Rig& r) {
         // The monitor keeps its old A2 value when A2 is written, so 12.0 is sent but 10.0 is
         // held.
         r.monitor.faults().keptOnWrite = "A2";
         r.session.Record().setAlarm(0, 12.0f);
       },
       Outcome::NotVerified, WriteVerdict::State::Differs, {"A2"}, 10.0},
      {"lost store",
       [](Rig& r) {
         // With the store lost, every setting reverts. BS, AT and A2 then differ in the order they
         // were sent.
         r.monitor.faults().storeLost = true;
         r.session.Record().setAlarm(0, 12.0f);
         r.session.Record().setSpecNo("STD-02");
       },
       // AT, which the read does not read, went out at the record's value and is lost too.
       Outcome::NotVerified, WriteVerdict::State::Differs, {"BS", "AT", "A2"}, 10.0},
      {"read-back unanswered",
       [](Rig& r) {
         // The monitor falls silent from the A2 read onwards. The verdict becomes NotRead, and the
         // record keeps the 12.0 that was sent.
         r.monitor.faults().silentFrom = "A2,R";
         r.session.Record().setAlarm(0, 12.0f);
       },
       Outcome::NoAnswer, WriteVerdict::State::NotRead, {}, 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.session.Values().CommRetry = 1;
    ASSERT_TRUE(rig.session.Connect({kv::app::PortRequest::Kind::Serial, "rig"}).ok());
    ASSERT_TRUE(rig.session.Read().ok());
    c.prepare(rig);
    Events events;
    rig.session.AddObserver(&events);
    // Clearing the requests leaves only the Update's own traffic. The write, store and read counts
    // below depend on this.
    rig.monitor.clearRequests();
    const Result r = rig.session.Update();
    EXPECT_EQ(r.outcome, c.outcome) << kv::app::OutcomeName(r.outcome) << ": " << r.text;
    ASSERT_TRUE(rig.session.LastVerdict().has_value());
    const WriteVerdict& verdict = *rig.session.LastVerdict();
    EXPECT_EQ(verdict.state, c.state);
    // Every group Update sent is read back, after the store.
    const auto& requests = rig.monitor.requests();
    const auto store = std::find(requests.begin(), requests.end(), "DW,W,");
    ASSERT_NE(store, requests.end());
    const auto firstRead = std::find_if(requests.begin(), requests.end(),
                                        [](const std::string& b) { return b.compare(2, 3, ",R,") == 0; });
    EXPECT_GT(firstRead, store);
    // Written bodies have 'W' at index 3 (for example "A2,W,012.0"). Only the bodies before the
    // store are counted.
    const auto writes = std::count_if(requests.begin(), store, [](const std::string& b) { return b[3] == 'W'; });
    EXPECT_EQ(verdict.settings, writes);
    if (c.state != WriteVerdict::State::NotRead) {
      // With every setting answered, the read-backs match the written groups one to one.
      EXPECT_EQ(static_cast<long>(rig.readsSent().size()), writes);
    }
    if (c.state != WriteVerdict::State::NotRead) {
      EXPECT_NE(std::find(requests.begin(), requests.end(), "A2,R,"), requests.end());
    }

    // Each differing setting by its caption, as the windows name it.
    std::vector<std::string> captions;
    // A key is mapped to the caption of its command's first field, which is the name the verdict
    // uses.
    for (const std::string& key : c.named) captions.push_back(kv::app::SettingCaption(kv::FindCommand(key)->fields[0]));
    std::vector<std::string> named;
    for (const auto& d : verdict.differences) named.push_back(d.setting);
    EXPECT_EQ(named, captions);
    for (const std::string& n : captions) {
      EXPECT_NE(r.text.find(n), std::string::npos) << r.text;
      // All differences go into a single alarm box, not one box per setting.
      ASSERT_EQ(events.boxes.size(), 1u);
      EXPECT_NE(events.boxes[0].find(n), std::string::npos) << events.boxes[0];
      EXPECT_TRUE(events.redLineWith(n));
    }
    if (c.state == WriteVerdict::State::Differs) {
      // The text gives meant and held values in that order, so 12.0 sent and 10.0 held shows as
      // "12.0 -> 10.0".
      EXPECT_NE(r.text.find("12.0 -> 10.0"), std::string::npos) << r.text;
    }
    if (c.state == WriteVerdict::State::NotRead) {
      EXPECT_TRUE(events.redLineWith(kv::LoadText(5864)));
    }
    // Verified or not, the record shows what the monitor holds.
    EXPECT_FLOAT_EQ(rig.session.Record().Alarm(0), static_cast<float>(c.heldAlarm));
    // The progress counts the read-back after the write's groups and store.
    ASSERT_FALSE(events.states.empty());
    // The last busy state counts the written groups, one store and one read per setting. Four
    // writes, for example, give 4 + 1 + 4 = 9.
    const kv::app::BusyState& last = events.states.back();
    if (c.state != WriteVerdict::State::NotRead) {
      EXPECT_EQ(last.total, writes + 1 + verdict.settings);
      EXPECT_EQ(last.done, last.total);
    }
    EXPECT_TRUE(std::any_of(events.states.begin(), events.states.end(), [&](const kv::app::BusyState& b) {
      return b.label == kv::LoadText(5860, {std::to_string(verdict.settings)});
    }));
    rig.session.RemoveObserver(&events);
  }
}

// With verification off, no verdict is made and nothing is read back. The kept A2 therefore goes
// unnoticed, and the store is the last request.
TEST(WriteVerify, SwitchedOffNothingIsReadBackAndADifferingMonitorPasses) {
  Rig rig;
  ASSERT_TRUE(rig.session.Connect({kv::app::PortRequest::Kind::Serial, "rig"}).ok());
  ASSERT_TRUE(rig.session.Read().ok());
  rig.monitor.faults().keptOnWrite = "A2";
  rig.session.SetVerifyWrites(false);
  rig.session.Record().setAlarm(0, 12.0f);
  rig.monitor.clearRequests();
  const Result r = rig.session.Update();
  EXPECT_TRUE(r.ok()) << r.text;
  EXPECT_FALSE(rig.session.LastVerdict().has_value());
  EXPECT_TRUE(rig.readsSent().empty());
  EXPECT_EQ(rig.monitor.requests().back(), "DW,W,");
}

TEST(WriteVerify, UpdateIdReadsBackTheIdentityAndTheLogRowKeepsItsColumns) {
  Rig rig;
  ASSERT_TRUE(rig.session.Connect({kv::app::PortRequest::Kind::Serial, "rig"}).ok());
  ASSERT_TRUE(rig.session.Read().ok());
  // The log path is taken before the write, from the folder and the FactoryRecordSuffix value.
  const std::filesystem::path log = kv::UpdateLogPath(rig.folder.str(), rig.session.Values().FactoryRecordSuffix);
  // The monitor keeps its old XZ value, so the user ID written by Update ID does not hold.
  rig.monitor.faults().keptOnWrite = "XZ";
  rig.session.Record().setUserID("NEW OWNER");
  // The change flags mark these settings, and Update ID writes only marked settings.
  rig.session.Record().setChange_UserID(true);
  rig.session.Record().setStationList(4, "PUMP ROOM");
  rig.session.Record().setChange_StationList(4, true);
  rig.monitor.clearRequests();
  const Result r = rig.session.UpdateID();
  EXPECT_EQ(r.outcome, Outcome::NotVerified) << r.text;
  // Only the identity and the marked station are read back, each once.
  EXPECT_EQ(rig.readsSent(), (std::vector<std::string>{"XZ,R,", "XS,R,0004"}));
  ASSERT_TRUE(rig.session.LastVerdict().has_value());
  ASSERT_EQ(rig.session.LastVerdict()->differences.size(), 1u);
  const auto& d = rig.session.LastVerdict()->differences[0];
  EXPECT_EQ(d.setting, kv::app::SettingCaption(kv::FindCommand("XZ")->fields[0]));
  EXPECT_EQ(d.meant, "NEW OWNER");
  EXPECT_EQ(d.held, rig.monitor.model().working.UserID);
  // After the mismatch, the record takes the user ID the monitor holds.
  EXPECT_EQ(rig.session.Record().UserID(), rig.monitor.model().working.UserID);
  // The stored write is logged, in the columns of every other row.
  std::ifstream in(log);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  // Two rows are expected, and both must have the same number of comma-separated columns.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), ','), std::count(rows[1].begin(), rows[1].end(), ','));
}

}  // namespace
