/*
 * Checks how the link engine turns one reply frame into values on the instrument record it was
 * given, and when it refuses a frame. Each fixture owns a LinkRig whose link is pointed at the
 * rig's own record before any test runs, so ParseReply writes straight into that record. parse
 * takes a whole frame, and parseBody first wraps a body with ReplyFrame. The tests cover read
 * replies, malformed replies, the clock command, write echoes and acknowledgements, zero and span
 * results, live readings, and a check that the parser's key table matches the command catalogue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "base/value_formats.h"
#include "link/frame.h"
#include "link_rig.h"
#include "record/cls_instrument.h"
#include "record/settings_catalogue.h"

using kv::uclTqif;
using kvtest::LinkRig;
using kvtest::ReplyFrame;

namespace {

struct ParserFixture : ::testing::Test {
  // The record must be attached first, because ParseReply stores every decoded value into the
  // instrument set here.
  ParserFixture() { rig.link.setInstrument(&rig.record); }
  bool parse(const std::string& frame) { return rig.link.ParseReply(frame); }
  bool parseBody(const std::string& body) { return parse(ReplyFrame(body)); }
  LinkRig rig;
};

}  // namespace

TEST_F(ParserFixture, ReadRepliesStoreValuesAndLeaveNoChangeFlag) {
  auto& r = rig.record;
  // Each case pairs a reply body with a check that runs right after that body is parsed. All cases
  // share one record, so a later case on the same key overwrites what an earlier one stored.
  struct Case {
    const char* body;
    std::function<bool()> check;
  } cases[] = {
      {"VP,R,1234", [&] { return r.RomNumber() == 1234; }},
      {"VS,R,3FA2", [&] { return r.SUM() == "3FA2"; }},
      {"IN,R,SN-0001             ", [&] { return r.SerialNo() == "SN-0001" && !r.Change_SerialNo(); }},
      {"HN,R,DUMMY", [&] { return r.DummySerial() == "DUMMY" && !r.Change_DummySerial(); }},
      {"XZ,R,  USER ONE  ", [&] { return r.UserID() == "USER ONE" && !r.Change_UserID(); }},
      {"BS,R,SPEC-7", [&] { return r.SpecNo() == "SPEC-7" && !r.Change_SpecNo(); }},
      {"XS,R,****,PLANT A", [&] { return r.StationID() == "PLANT A" && !r.Change_StationID(); }},
      {"XS,R,0010,TANK 16", [&] { return r.StationList(16) == "TANK 16" && !r.Change_StationList(16); }},
      {"UJ,R,2", [&] { return r.SpecType() == "2" && !r.Change_SpecType(); }},
      {"AP,R,1", [&] { return r.AlarmMode() == 1 && !r.Change_AlarmMode(); }},
      {"XB,R,10", [&] { return r.Confirmation() == 16; }},  // read as hexadecimal
      {"XT,R,001E", [&] { return r.LcdBackLight() == 30 && !r.Change_LcdBackLight(); }},
      {"XP,R,003C", [&] { return r.Intervals() == 60 && !r.Change_Interval(); }},
      {"SC,R,00B4", [&] { return r.CalLimit() == 180; }},
      {"SJ,R,1", [&] { return r.AutoZero() == 1 && !r.Change_AutoZero(); }},
      {"SG,R,7", [&] { return r.DemandZero() == 0; }},  // only a leading "1" is on
      {"CP,R,1F4", [&] { return r.FlowLevel() == 500 && !r.Change_FlowLevel(); }},
      {"HF,R,FFFF", [&] { return r.pressOffset() == -1; }},
      {"HS,R,-25", [&] { return r.Bias() == -25; }},
      {"PR,R,0120", [&] { return r.PumpRatio() == 0x120; }},
      {"BU,R,1,2,0,1", [&] {
         // BU carries four comma-separated fields, stored in order as time, threshold, fail-cal
         // time and fail-after.
         return r.BumpTime() == 1 && r.BumpThreshold() == 2 && r.BumpFailCalTime() == 0 &&
                r.BumpFailAfter() == 1 && !r.Change_BumpTime();
       }},
      {"GJ,R,H2S        100.0  0.5ppm ", [&] {
         // The GJ payload is one fixed 25-character field holding a name, a full scale, a second
         // number and a unit. This one switches channel 0 on without raising its change flags.
         return r.GasEnabled(0) && r.GasName(0) == "H2S" && r.GasFullScale(0) == 100.0f &&
                r.GasDesit(0) == 0.5f && r.GasPoint(0) == 1 && r.GasUnit(0) == "ppm" &&
                !r.Change_GasEnable(0) && !r.Change_GasPoint(0);
       }},
      {"A1,R, 10.0", [&] { return r.Warning(0) == 10.0f && !r.Change_Warn(0); }},
      {"A1,R,WARNING", [&] { return r.Warning(0) == -103.0f; }},
      {"A2,R,*****", [&] { return r.Alarm(0) == -101.0f && !r.Change_Alarm(0); }},
      {"AS,R, 15.0", [&] { return r.Stel(0) == 15.0f; }},
      {"AW,R,  1.0", [&] { return r.Twa(0) == 1.0f; }},
      {"SA,R, 25.0", [&] { return r.AutoCalib(0) == 25.0f && !r.Change_AutoCal(0); }},
      {"HA,R,0001,0002,0003,0004,0005,0006,0007,FFFF,40490FDB", [&] {
         // HA gives eight 16-bit hex words, read as signed so FFFF becomes -1, then eight hex
         // digits taken as the bits of a float, here within 1e-6 of 3.1415927.
         return r.AnalogValue(0) == 1 && r.AnalogValue(6) == 7 && r.AnalogValue(7) == -1 &&
                std::fabs(r.AdrealValue() - 3.1415927f) < 1e-6f;
       }},
      {"SO,R,260301093000 -0.5 25.0", [&] {
         // The SO date field is twelve digits, two each for year, month, day, hour, minute and
         // second, followed by the before and after values.
         auto p = r.CalibDate(0).parts();
         return p.year == 2026 && p.month == 3 && p.day == 1 && p.hour == 9 && p.minute == 30 &&
                r.CalibBefore(0) == -0.5f && r.CalibAfter(0) == 25.0f;
       }},
      {"SO,R,260301093000*****25.0 ", [&] { return r.CalibBefore(0) == -101.0f && r.CalibAfter(0) == 25.0f; }},
      {"SO,R,260302256100  1.0  2.0", [&] {  // an impossible time keeps the date
         // Hour 25 and minute 61 are out of range. Only the date part is kept, so the hour reads
         // 0, and the after value is still stored.
         auto p = r.CalibDate(0).parts();
         return p.day == 2 && p.hour == 0 && r.CalibAfter(0) == 2.0f;
       }},
  };
  // Every body must both parse and leave the expected value. The body is streamed on failure to
  // name the case.
  for (const auto& c : cases) {
    EXPECT_TRUE(parseBody(c.body)) << c.body;
    EXPECT_TRUE(c.check()) << c.body;
  }
  // Values read from the monitor are not edits, so after all the cases no change flag may be set.
  EXPECT_FALSE(r.AnyChangeFlag());
}

TEST_F(ParserFixture, MalformedRepliesAreRefusedAndChangeNothing) {
  const char* bodies[] = {
      "VP,R,12a",                       // not a number
      "VP,R,1,2",                       // two tokens
      "UJ,R,3",                         // outside 0..2
      "AP,R,99999",                     // beyond a 16-bit value
      "XT,R,XYZ",                       // not hexadecimal
      "XS,R,0100,OUT OF RANGE",         // station 256
      "XS,R,0010",                      // name missing
      "GJ,R,H2S 100.0 0.5ppm",          // not 25 characters
      "GJ,R,H2S        abcde  0.5ppm ", // full scale not a number
      "A1,R,GARBAGE",
      "A1,R,",
      "BU,R,1,2,3",
      "HA,R,0001,0002,0003",
      "HA,R,0001,0002,0003,0004,0005,0006,0007,0008,4049ZZDB",
      "SO,R,2603010930",
      "DN,R,high",
  };
  // A full copy of the record is taken so the final comparison proves no refused reply wrote even
  // part of its values.
  const kv::clsInstrument before = rig.record;
  for (const char* body : bodies) {
    // The log is cleared for each body, so each body must log its own format error.
    rig.log.clear();
    EXPECT_FALSE(parseBody(body)) << body;
    EXPECT_TRUE(rig.logged("<<< Format error >>>")) << body;
  }
  EXPECT_TRUE(rig.record == before);
}

TEST_F(ParserFixture, ShortFramesAndUnknownKeys) {
  // This frame ends right after the key, with no comma and no payload, which counts as a format
  // error.
  EXPECT_FALSE(parse(std::string("\x02") + "0001VP,R\x03" + "00\x04"));
  EXPECT_TRUE(rig.logged("<<< Format error >>>"));
  rig.log.clear();
  // A key with no handler is refused without writing any log line.
  EXPECT_FALSE(parseBody("ZZ,R,1234567"));
  EXPECT_TRUE(rig.log.empty());
}

TEST_F(ParserFixture, ImproperClockDateIsRefusedAndLogged) {
  const std::string frame = ReplyFrame("HC,R,160231101010");
  EXPECT_FALSE(parse(frame));
  // The clock field names an impossible day of the month. The refusal logs the key with the raw
  // digits, records the failing key in FailLine, and leaves the system date at its zero value.
  EXPECT_TRUE(rig.logged("<<< improper date at HC >>> 160231101010"));
  EXPECT_EQ(rig.record.FailLine(), "HC,R");
  EXPECT_EQ(rig.record.SysDate(), kv::KvDate(0));
}

TEST_F(ParserFixture, ClockReadSetsDateAndOffset) {
  ASSERT_TRUE(parseBody("HC,R,260305094500"));
  // The clock field is read as two digits each of year, month, day, hour, minute and second. The
  // offset checked below is a serial in days, so multiplying by 86400 gives seconds: 900 for the
  // 15 minutes.
  const auto p = rig.record.SysDate().parts();
  EXPECT_EQ(p.year, 2026);
  EXPECT_EQ(p.hour, 9);
  EXPECT_EQ(p.minute, 45);
  // The rig's clock reads 10:00:00: the monitor is 15 minutes behind.
  EXPECT_NEAR(rig.record.SysDateOffset().serial() * 86400.0, 15 * 60, 0.5);
}

TEST_F(ParserFixture, WriteRepliesCheckAcknowledgementOrEcho) {
  auto& r = rig.record;
  // Write echoes are compared with the stored settings, so the record first gets the values the
  // echoes must match.
  r.setUserID("OPERATOR");
  r.setAlarmMode(1);
  r.setLcdBackLight(30);
  r.setSpecType("1");
  r.setDispCalLimit(5);
  r.setAutoZero(1);
  r.setConfirmation(1);
  struct Case {
    std::string frame;
    bool good;
  } cases[] = {
      {kvtest::AckReply("DW,W,"), true},
      {ReplyFrame("DW,W,\x15" "0"), false},
      {ReplyFrame("RO,W,OK00"), false},
      {kvtest::AckReply("SZ,W,"), true},
      {ReplyFrame("XZ,W,OPERATOR        "), true},
      {ReplyFrame("XZ,W,SOMEONE ELSE    "), false},
      // a line-noise byte ahead of STX must not turn the echo into a read
      {"\x11" + ReplyFrame("XZ,W,SOMEONE ELSE    "), false},
      {"\x11" + ReplyFrame("XZ,W,OPERATOR        "), true},
      {ReplyFrame("AP,W,1"), true},
      {ReplyFrame("AP,W,0"), false},
      {ReplyFrame("XT,W,001E"), true},
      {ReplyFrame("XT,W,0030"), false},
      {ReplyFrame("UJ,W,1"), true},
      {ReplyFrame("UJ,W,2"), false},
      {ReplyFrame("SD,W,1"), true},
      {ReplyFrame("SJ,W,1"), true},
      {ReplyFrame("SJ,W,0"), false},
      {ReplyFrame("XB,W,1"), true},
      {ReplyFrame("BU,W,whatever"), true},
      {ReplyFrame("GJ,W,\x15"), false},  // not looked at, but a NAK is no success
      {"\x11" + ReplyFrame("GJ,W,\x15"), false},  // also behind line noise
      {"\x11" + kvtest::AckReply("DW,W,"), true},
      {ReplyFrame("XS,W,anything"), true},
  };
  for (const auto& c : cases) {
    // Control bytes are rendered in the failure message so ACK, NAK and STX stay readable.
    EXPECT_EQ(parse(c.frame), c.good) << kv::RenderControlChars(c.frame);
  }
  // The mismatching XZ echoes were refused without overwriting the stored user ID.
  EXPECT_EQ(r.UserID(), "OPERATOR");
  rig.log.clear();
  // A DW write answered with text instead of an acknowledgement is refused and logged as a
  // response error, not as a format error.
  EXPECT_FALSE(parse(ReplyFrame("DW,W,X123")));
  EXPECT_TRUE(rig.logged("<<< Response error >>>"));
}

TEST_F(ParserFixture, AlarmPointWritesNeedTheValueSentEchoed) {
  const struct {
    const char* sent;
    const char* reply;
    bool good;
  } cases[] = {
      {"A1,W, 10.0", "A1,W, 10.0", true},   {"A1,W, 10.0", "A1,W,10", true},
      {"A1,W, 10.0", "A1,W, 10.5", false},  {"A2,W,*****", "A2,W,*****", true},
      {"A2,W,*****", "A2,W, 30.0", false},  {"SA,W, 10.0", "SA,W,ten", false},
      {"AS,W, 15.0", "AW,W, 15.0", false},  {"AW,W,  0.5", "AW,W,  0.5", true},
  };
  for (const auto& c : cases) {
    // The command is sent first so the parser can compare the echo with the last command. Values
    // compare as numbers, so " 10.0" matches "10" but not " 10.5", and a different key fails even
    // when the value is the same.
    rig.link.DataSend(kv::BuildFrame(c.sent, kv::EOT), true);
    EXPECT_EQ(parse(ReplyFrame(c.reply)), c.good) << c.sent << " / " << c.reply;
  }
}

TEST_F(ParserFixture, ClockWriteNeedsTheExactFrameBack) {
  // The clock write is accepted only when the reply is byte for byte the frame sent; one second
  // more in the last field is refused.
  const std::string sent = kv::BuildFrame("HC,W,160305140709", kv::EOT);
  rig.link.DataSend(sent, true);
  EXPECT_TRUE(parse(sent));
  EXPECT_FALSE(parse(kv::BuildFrame("HC,W,160305140710", kv::EOT)));
}

TEST_F(ParserFixture, ZeroAndSpanResults) {
  // A SUB byte in place of a result is refused and logged as a response error, yet the result text
  // still keeps the SUB.
  EXPECT_FALSE(parse(ReplyFrame(std::string("SZ,C,") + kv::SUB + "000")));
  EXPECT_EQ(rig.link.ZeroResultText(), std::string(1, kv::SUB));
  EXPECT_TRUE(rig.logged("<<< Response error >>>"));
  // Trailing spaces are trimmed from the result text. ZeroStatus is then true only for index 0,
  // and false for a negative or too large index.
  EXPECT_TRUE(parseBody("SZ,C,0    "));
  EXPECT_EQ(rig.link.ZeroResultText(), "0");
  EXPECT_TRUE(rig.link.ZeroStatus(0));
  for (int i : {-1, 1, 4, 5}) EXPECT_FALSE(rig.link.ZeroStatus(i)) << i;

  // S2 results follow a similar pattern: "0" sets SpanStatus(0) true, while "00" leaves an empty
  // result text and SpanStatus(0) false.
  EXPECT_TRUE(parseBody("S2,W,0    "));
  EXPECT_TRUE(rig.link.SpanStatus(0));
  EXPECT_TRUE(parseBody("S2,W,00   "));
  EXPECT_EQ(rig.link.SpanResultText(), "");
  EXPECT_FALSE(rig.link.SpanStatus(0));
}

TEST_F(ParserFixture, LiveReadingIsStoredAndRaised) {
  // A DN read is stored as the first limit value and also passed once to the listener as a density
  // event.
  ASSERT_TRUE(parseBody("DN,R,  3.5"));
  EXPECT_EQ(rig.record.LimitValue(0), 3.5f);
  ASSERT_EQ(rig.events.densities.size(), 1u);
  EXPECT_EQ(rig.events.densities[0], 3.5f);
}

TEST_F(ParserFixture, GasOffSwitchesTheChannelOff) {
  // The channel is switched on first, so the test shows the all-star field turning it off,
  // clearing its name and making sendGJ false.
  ASSERT_TRUE(parseBody("GJ,R,H2S        100.0  0.5ppm "));
  ASSERT_TRUE(parseBody("GJ,R," + std::string(25, '*')));
  EXPECT_FALSE(rig.record.GasEnabled(0));
  EXPECT_EQ(rig.record.GasName(0), "");
  EXPECT_FALSE(rig.record.sendGJ());
}

// The parser keeps its handlers in a table of its own; it must answer each
// command of the catalogue in each of its modes, and nothing else.
TEST(ReplyParser, HandlesExactlyTheCommandsOfTheCatalogue) {
  std::set<std::string> catalogue;
  for (const kv::CommandRow& row : kv::Catalogue())
    for (char mode : row.modes) catalogue.insert(std::string(row.key) + "," + mode);
  std::set<std::string> handled;
  for (std::string_view key : uclTqif::ReplyKeys()) handled.emplace(key);
  EXPECT_EQ(handled, catalogue);
}
