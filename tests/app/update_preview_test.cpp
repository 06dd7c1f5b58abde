/*
 * Checks what PreviewUpdate lists before a write and how PreviewText words it. An edited copy of a
 * record is compared with the record as read. Update (second argument false) lists every setting
 * it writes but never the identity, while Update ID (true) lists only marked settings. Passing no
 * read record leaves every "before" empty and changes the heading. The EditTracker's edits add the
 * settings the chosen command leaves unwritten.
 */
#include "app/update_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/texts.h"
#include "base/value_formats.h"

using kv::app::PreviewUpdate;
using kv::app::PreviewText;

namespace {

// A record as read: nothing marked.
kv::clsInstrument AsRead() {
  // Builds a record as read from the monitor, with a few settings filled in.
  kv::clsInstrument r;
  r.setGasEnabled(0, true);
  r.setGasName(0, "H2S");
  r.setGasPoint(0, 1);
  r.setGasFullScale(0, 100.0f);
  r.setWarning(0, 5.0f);
  r.setAlarm(0, 10.0f);
  r.setIntervals(300);
  r.setUserID("ACME");
  r.setStationList(4, "NORTH GATE");
  r.setCommFlags(true);
  // Clearing the change flags after the setters means that on a copy, only the setters a test
  // calls leave marks. Update ID relies on those marks.
  r.ClearChangeFlags();
  return r;
}

// Returns the first line with that caption, or nullptr. The pointer points into p.lines, so it is
// valid only while p lives.
const kv::app::PreviewLine* Find(const kv::app::UpdatePreview& p, const std::string& setting) {
  auto it = std::find_if(p.lines.begin(), p.lines.end(), [&](const auto& l) { return l.setting == setting; });
  return it == p.lines.end() ? nullptr : &*it;
}

// One single-edit case. identityOnly is passed to PreviewUpdate and picks Update ID over Update.
struct Case {
  const char* name;
  std::function<void(kv::clsInstrument&)> edit;
  bool identityOnly;
  std::string setting;  // the line expected, "" for none changed
  std::string before, after;
};

// Makes gtest print a failing case by its name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PreviewCases : public ::testing::TestWithParam<Case> {};

TEST_P(PreviewCases, TheChangedSettingIsListedWithItsReadAndNewValue) {
  const Case& c = GetParam();
  const kv::clsInstrument read = AsRead();
  // The copy keeps the cleared flags, so c.edit makes the only edit.
  kv::clsInstrument edited = read;
  c.edit(edited);
  const auto p = PreviewUpdate(edited, c.identityOnly, &read);
  // A read record was passed, so the values are compared with the monitor's.
  ASSERT_TRUE(p.fromMonitor);
  // Update also lists settings left unchanged, so only the lines flagged changed are counted.
  const auto changed = std::count_if(p.lines.begin(), p.lines.end(), [](const auto& l) { return l.changed; });
  // An empty setting means no line may be changed, for example when Update ignores an edited user
  // ID.
  if (c.setting.empty()) {
    EXPECT_EQ(changed, 0);
    return;
  }
  EXPECT_EQ(changed, 1);
  const auto* line = Find(p, c.setting);
  ASSERT_NE(line, nullptr) << c.setting;
  EXPECT_TRUE(line->changed);
  EXPECT_EQ(line->before, c.before);
  EXPECT_EQ(line->after, c.after);
}

// The expected texts follow the record's own conventions. Identity values are shown in quotes, and
// station index 4 has the caption "Station 5". kNoValue shows as "off". Bump time, alarm mode,
// STEL/TWA and buzzer are not set by AsRead, so their "before" values come from the record's
// defaults. A code with no entry in the choice list, such as bump time 7, shows as the number
// followed by "(not in list)".
INSTANTIATE_TEST_SUITE_P(
    Update, PreviewCases,
    ::testing::Values(
        Case{"alarm", [](kv::clsInstrument& r) { r.setAlarm(0, 12.0f); }, false, "Alarm", "10.0", "12.0"},
        // Sent as "*****": the monitor switches the point off.
        Case{"warningOff", [](kv::clsInstrument& r) { r.setWarning(0, kv::kNoValue); }, false, "Warning", "5.0",
             "off"},
        Case{"interval", [](kv::clsInstrument& r) { r.setIntervals(60); }, false, "Interval Trend Time (Sec)",
             "300", "60"},
        // Update leaves the identity alone, even when it was edited.
        Case{"userIdByUpdate", [](kv::clsInstrument& r) { r.setUserID("OTHER"); }, false, "", "", ""},
        Case{"userIdByUpdateId", [](kv::clsInstrument& r) { r.setUserID("OTHER"); }, true, "User ID",
             "\"ACME\"", "\"OTHER\""},
        Case{"station", [](kv::clsInstrument& r) { r.setStationList(4, "SOUTH GATE"); }, true, "Station 5",
             "\"NORTH GATE\"", "\"SOUTH GATE\""},
        // Choices by the names the windows show, not by their codes.
        Case{"bumpTime", [](kv::clsInstrument& r) { r.setBumpTime(3); }, false, "Bump Test Time(sec)", "60", "90"},
        Case{"bumpTimeNotInList", [](kv::clsInstrument& r) { r.setBumpTime(7); }, false, "Bump Test Time(sec)", "60",
             "7 (not in list)"},
        Case{"alarmPattern", [](kv::clsInstrument& r) { r.setAlarmMode(1); }, false, "Alarm pattern", "Reset", "Latch"},
        Case{"stelTwa", [](kv::clsInstrument& r) { r.setStelTwaOnOff(0); }, false, "STEL/TWA", "On", "Off"},
        Case{"buzzer", [](kv::clsInstrument& r) { r.setBuzzerType(0); }, false, "BuzzerVolume", "LARGE", "SMALL"},
        Case{"nothing", [](kv::clsInstrument&) {}, false, "", "", ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Only the alarm carries a change mark, so Update ID yields exactly one line.
TEST(UpdatePreview, UpdateIdListsOnlyWhatWasEdited) {
  const kv::clsInstrument read = AsRead();
  kv::clsInstrument edited = read;
  edited.setAlarm(0, 12.0f);
  const auto p = PreviewUpdate(edited, true, &read);
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_EQ(p.lines[0].setting, "Alarm");
}

// Here the edited record is the read record itself. Lines still appear because Update lists what
// it writes, not only what changed.
TEST(UpdatePreview, UpdateListsEverySettingItWritesAndNoIdentity) {
  const kv::clsInstrument read = AsRead();
  const auto p = PreviewUpdate(read, false, &read);
  EXPECT_NE(Find(p, "Warning"), nullptr);
  EXPECT_NE(Find(p, "Alarm pattern"), nullptr);
  EXPECT_EQ(Find(p, "User ID"), nullptr);
  EXPECT_EQ(Find(p, "Serial No."), nullptr);
  // A setting whose send flag is off is not written.
  kv::clsInstrument notSent = read;
  // With the setsendAS flag off, the STEL line disappears from the Update preview.
  notSent.setsendAS(false);
  EXPECT_EQ(Find(PreviewUpdate(notSent, false, &read), "STEL"), nullptr);
}

// With no read record, fromMonitor is false and "before" is empty. The text starts with a
// different heading and gives only new values, with no " -> ".
TEST(UpdatePreview, WithoutAReadItSaysSoAndGivesTheNewValues) {
  kv::clsInstrument imported = AsRead();
  imported.setAlarm(0, 12.0f);
  const auto p = PreviewUpdate(imported, false, nullptr);
  EXPECT_FALSE(p.fromMonitor);
  const auto* alarm = Find(p, "Alarm");
  ASSERT_NE(alarm, nullptr);
  EXPECT_EQ(alarm->before, "");
  const std::string text = PreviewText(p);
  EXPECT_EQ(text.rfind(kv::LoadText(5474), 0), 0u) << text;
  EXPECT_NE(text.find("\nAlarm: 12.0"), std::string::npos) << text;
  EXPECT_EQ(text.find(" -> "), std::string::npos) << text;
}

// Only changed lines are written out as "caption: before -> after". The unchanged lines are
// counted in a closing sentence.
TEST(UpdatePreview, TheTextListsTheChangesAndCountsTheRest) {
  const kv::clsInstrument read = AsRead();
  kv::clsInstrument edited = read;
  edited.setAlarm(0, 12.0f);
  const auto p = PreviewUpdate(edited, false, &read);
  const std::string text = PreviewText(p);
  EXPECT_EQ(text.rfind(kv::LoadText(5473), 0), 0u) << text;
  EXPECT_NE(text.find("\nAlarm: 10.0 -> 12.0"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nWarning"), std::string::npos) << text;
  // One of the lines changed, so the count is the line total minus one. For example, 25 lines
  // would give a count of 24.
  EXPECT_NE(text.find(kv::LoadText(5475, {std::to_string(p.lines.size() - 1)})), std::string::npos) << text;
}

// Thirty marked station edits give thirty lines under Update ID. With a limit of 20, the text
// shows S0 to S19 and says 10 are left.
TEST(UpdatePreview, ALongListIsCutWithTheCountLeft) {
  const kv::clsInstrument read = AsRead();
  kv::clsInstrument edited = read;
  for (int i = 0; i < 30; ++i) edited.setStationList(i, "S" + std::to_string(i));
  const auto p = PreviewUpdate(edited, true, &read);
  ASSERT_EQ(p.lines.size(), 30u);
  const std::string text = PreviewText(p, 20);
  EXPECT_NE(text.find("S19"), std::string::npos);
  EXPECT_EQ(text.find("S20"), std::string::npos);
  EXPECT_NE(text.find(kv::LoadText(5477, {"10"})), std::string::npos) << text;
}

// The edits the other command writes are named below the preview.
TEST(UpdatePreview, EditsTheOtherCommandWritesAreNamed) {
  // The tracker's baseline is the read record. Edits then reports what differs from it.
  const kv::clsInstrument read = AsRead();
  kv::app::EditTracker tracker;
  tracker.SetBaseline(read);
  kv::clsInstrument edited = read;
  edited.setUserID("OTHER");
  edited.setAlarm(0, 12.0f);
  const auto edits = tracker.Edits(edited);

  // Update does not write the user ID, so that edit is named after a blank line below the preview.
  const auto update = PreviewUpdate(edited, false, &read, edits);
  ASSERT_EQ(update.notWritten.size(), 1u);
  EXPECT_EQ(update.notWritten[0].caption, "User ID");
  EXPECT_NE(PreviewText(update).find("\n\n" + kv::LoadText(5884, {"User ID"})), std::string::npos) << PreviewText(update);
  EXPECT_EQ(kv::LoadText(5884, {"User ID"}), "Not written by Update: User ID \u2014 use Update ID.");

  // Update ID writes both edits (the alarm is marked too): nothing to name.
  EXPECT_TRUE(PreviewUpdate(edited, true, &read, edits).notWritten.empty());

  // An alarm not marked (a file's value the load left unmarked) goes out with Update only.
  kv::clsInstrument unmarked = edited;
  // Clearing the alarm's mark means Update ID skips the alarm. The alarm is then named as a
  // setting only Update would write.
  unmarked.setChange_Alarm(0, false);
  const auto id = PreviewUpdate(unmarked, true, &read, tracker.Edits(unmarked));
  ASSERT_EQ(id.notWritten.size(), 1u);
  EXPECT_NE(PreviewText(id).find(kv::LoadText(5885, {"Alarm"})), std::string::npos) << PreviewText(id);

  // An edit neither command sends (its send flag is off) is not offered to the other one.
  unmarked.setsendA2(false);
  // Once setsendA2 is off, the alarm edit is no longer named under either command.
  EXPECT_TRUE(PreviewUpdate(unmarked, true, &read, tracker.Edits(unmarked)).notWritten.empty());
}

// Under Update ID with nothing marked, the whole text is that one message.
TEST(UpdatePreview, NothingMarkedSaysSo) {
  const kv::clsInstrument read = AsRead();
  EXPECT_EQ(PreviewText(PreviewUpdate(read, true, &read)), kv::LoadText(5478));
}

}  // namespace
