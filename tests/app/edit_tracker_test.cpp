/*
 * Tests EditTracker and its helpers. SetBaseline records what was read. Edits compares a working
 * record with it and lists each differing setting with its caption, before and after text and
 * identity flag. Revert puts baseline values back and clears their flags. DiscardQuestion turns
 * the list into a prompt. HeldAfterWrite derives what the monitor holds from a sent record and the
 * earlier read. Without a baseline, Edits counts nothing.
 */
#include "app/edit_tracker.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/texts.h"
#include "base/value_formats.h"

using kv::app::EditTracker;
using kv::app::HeldAfterWrite;
using kv::app::SettingEdit;

namespace {

// A record as read: nothing marked.
kv::clsInstrument AsRead() {
  // The flags are cleared last, so the record looks freshly read.
  kv::clsInstrument r;
  r.setGasEnabled(0, true);
  r.setGasName(0, "H2S");
  r.setGasPoint(0, 1);
  r.setGasFullScale(0, 100.0f);
  r.setWarning(0, 5.0f);
  r.setAlarm(0, 10.0f);
  r.setBumpTime(0);
  r.setUserID("ACME");
  r.setSerialNo("KV1");
  r.setStationList(4, "NORTH GATE");
  r.setCalibBefore(0, 1.5f);
  r.setCommFlags(true);
  r.ClearChangeFlags();
  return r;
}

// Texts are in the window's words. Strings are quoted, numbers have one decimal, kNoValue shows as
// "off", and bump time indexes show as seconds (0 is 30, 2 is 60). The identity case applies to
// User ID, Serial No. and station names.
struct Case {
  const char* name;
  std::function<void(kv::clsInstrument&)> edit;
  std::string caption, before, after;
  bool identity;
};

// Lets gtest print a failing case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EditCases : public ::testing::TestWithParam<Case> {};

TEST_P(EditCases, AnEditIsListedInTheWindowsWordsAndRevertPutsTheReadValueBack) {
  const Case& c = GetParam();
  EditTracker tracker;
  const kv::clsInstrument read = AsRead();
  tracker.SetBaseline(read);
  kv::clsInstrument record = read;
  c.edit(record);

  const auto edits = tracker.Edits(record);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].caption, c.caption);
  EXPECT_EQ(edits[0].before, c.before);
  EXPECT_EQ(edits[0].after, c.after);
  EXPECT_EQ(edits[0].identity, c.identity);
  EXPECT_TRUE(tracker.Edited(record, edits[0].property, edits[0].station));

  // Comparing the whole record after Revert also checks that the change flags were cleared.
  tracker.Revert(record);
  EXPECT_TRUE(tracker.Edits(record).empty());
  EXPECT_TRUE(record == read) << "values or change flags left as edited";
}

// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditCases,
    ::testing::Values(
        Case{"alarm", [](kv::clsInstrument& r) { r.setAlarm(0, 12.0f); }, "Alarm", "10.0", "12.0", false},
        Case{"warningOff", [](kv::clsInstrument& r) { r.setWarning(0, kv::kNoValue); }, "Warning", "5.0", "off", false},
        Case{"bumpTime", [](kv::clsInstrument& r) { r.setBumpTime(2); }, "Bump Test Time(sec)", "30", "60", false},
        Case{"userId", [](kv::clsInstrument& r) { r.setUserID("OTHER"); }, "User ID", "\"ACME\"", "\"OTHER\"", true},
        Case{"serialNo", [](kv::clsInstrument& r) { r.setSerialNo("KV2"); }, "Serial No.", "\"KV1\"", "\"KV2\"", true},
        Case{"station", [](kv::clsInstrument& r) { r.setStationList(4, "SOUTH GATE"); }, "Station 5", "\"NORTH GATE\"",
             "\"SOUTH GATE\"", true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Edits compares values, not flags: an alarm marked but set back to the read 10.0 is no edit.
TEST(EditTracker, TheSameValueTypedAgainIsNoEditAndWithoutABaselineNothingCounts) {
  EditTracker tracker;
  kv::clsInstrument record = AsRead();
  record.setAlarm(0, 12.0f);
  EXPECT_TRUE(tracker.Edits(record).empty());
  tracker.SetBaseline(AsRead());
  record.setAlarm(0, 10.0f);  // marked, but what the monitor holds
  EXPECT_TRUE(record.Change_Alarm(0));
  EXPECT_TRUE(tracker.Edits(record).empty());
}

// Revert touches only edited settings, so a calibration history read since the baseline
// (CalibBefore 2.5) stays.
TEST(EditTracker, RevertLeavesWhatWasReadSinceAlone) {
  EditTracker tracker;
  tracker.SetBaseline(AsRead());
  kv::clsInstrument record = AsRead();
  record.setAlarm(0, 12.0f);
  record.setCalibBefore(0, 2.5f);  // a calibration read the history meanwhile
  tracker.Revert(record);
  EXPECT_EQ(record.Alarm(0), 10.0f);
  EXPECT_FALSE(record.Change_Alarm(0));
  EXPECT_EQ(record.CalibBefore(0), 2.5f);
}

// The prompt starts with text 5882 filled with the edit count. Then comes one line per edit, as
// "caption: before -> after".
TEST(EditTracker, TheDiscardQuestionCountsAndListsTheEdits) {
  EditTracker tracker;
  tracker.SetBaseline(AsRead());
  kv::clsInstrument record = AsRead();
  record.setAlarm(0, 12.0f);
  record.setUserID("OTHER");
  record.setStationList(4, "WEST");
  const std::string text = kv::app::DiscardQuestion(tracker.Edits(record));
  EXPECT_EQ(text.rfind(kv::LoadText(5882, {"3"}), 0), 0u) << text;
  EXPECT_EQ(kv::LoadText(5882, {"3"}), "3 edits not written. Discard them?");
  EXPECT_NE(text.find("\nUser ID: \"ACME\" -> \"OTHER\""), std::string::npos) << text;
  EXPECT_NE(text.find("\nAlarm: 10.0 -> 12.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\nStation 5: \"NORTH GATE\" -> \"WEST\""), std::string::npos) << text;
}

// What an Update of an alarm and a User ID edit leaves on the monitor: the
// alarm written, the User ID as read (Update does not send it).
TEST(HeldAfterWrite, TheValuesWrittenAndTheRestAsRead) {
  const kv::clsInstrument read = AsRead();
  kv::clsInstrument sent = read;
  sent.setAlarm(0, 12.0f);
  sent.setUserID("OTHER");
  sent.setChange_UserID(false);  // as Update marks it: no identity

  // Settings that were sent take the sent values. An identity setting that is not flagged keeps
  // the read value. The held record carries no change flags.
  const kv::clsInstrument held = HeldAfterWrite(sent, &read);
  EXPECT_EQ(held.Alarm(0), 12.0f);
  EXPECT_EQ(held.UserID(), "ACME");
  EXPECT_EQ(held.SerialNo(), "KV1");
  EXPECT_FALSE(held.Change_Alarm(0));

  // Update ID then sends the User ID.
  kv::clsInstrument idSent = held;
  // The setter marks the User ID, so this time the sent value is held.
  idSent.setUserID("OTHER");
  EXPECT_EQ(HeldAfterWrite(idSent, &held).UserID(), "OTHER");
}

// Without a read, identity settings and station names that were not written come back empty, while
// written settings such as the alarm keep their values.
TEST(HeldAfterWrite, WithoutAReadTheIdentityNotWrittenIsNotKnown) {
  kv::clsInstrument sent = AsRead();
  sent.SetChangeFlags(true, false);  // Update: every setting, no identity
  const kv::clsInstrument held = HeldAfterWrite(sent, nullptr);
  EXPECT_EQ(held.Alarm(0), 10.0f);
  EXPECT_EQ(held.UserID(), "");
  EXPECT_EQ(held.SerialNo(), "");
  EXPECT_EQ(held.StationList(4), "");
}

}  // namespace
