/*
 * Tests the simulated monitor that answers host command frames. Bench feeds one request frame at a
 * time to VirtualMonitor::receive, then polls repeatedly at the bench's clock value and
 * concatenates everything sent back. Decode checks each reply's frame layout and checksum. Faults
 * switches on dropped, late, damaged, noisy, split or block-by-block replies, and every random
 * fault is driven by its seed. The model() accessor lets tests set sensor and timing values
 * directly and read back the working settings.
 */
#include "sim/virtual_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using kv::sim::Faults;
using kv::sim::VirtualMonitor;

// Control bytes used to frame requests and replies. kSub is what the monitor sends while a zero
// calibration is still busy.
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
constexpr char kEtb = 0x17;
constexpr char kSub = 0x1A;

// Masks to the low byte, so a value that has wrapped below zero still prints as two digits.
std::string Hex2(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

// A request frame as the host builds it.
std::string Frame(std::string_view body, char terminator = kEot) {
  // Address "0001", then the body, then ETX, then a two-digit hex checksum, then the terminator.
  std::string f(1, kStx);
  f += "0001";
  f += body;
  f += kEtx;
  unsigned sum = 0;
  for (unsigned char c : f) sum += c;
  // The checksum makes all bytes up to and including ETX, plus the checksum's value, add up to 0
  // mod 256. The outer % 256 turns a 256 into 0. Example for "RC,R,": 2 + 195 + 319 + 3... that
  // is, the bytes sum to 517, 517 % 256 = 5, and 256 - 5 = 251 = "FB".
  f += Hex2((256 - sum % 256) % 256);
  f += terminator;
  return f;
}

std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The four-character key, such as "RC,R", the text between the comma and ETX, and the last byte.
struct Reply {
  std::string key;
  std::string payload;
  char terminator = 0;
};

// Checks the frame layout and the checksum; fails the test when either is wrong.
Reply Decode(const std::string& f) {
  // 15 bytes is the shortest reply with at least one payload character: STX, four address digits,
  // a four-character key, a comma, one payload byte, ETX, two checksum digits and the terminator.
  Reply r;
  EXPECT_GE(f.size(), 15u) << f;
  if (f.size() < 15) return r;
  EXPECT_EQ(f[0], kStx);
  EXPECT_EQ(f.substr(1, 4), "0001");
  EXPECT_EQ(f[9], ',');
  EXPECT_EQ(f[f.size() - 4], kEtx);
  r.terminator = f.back();
  EXPECT_TRUE(r.terminator == kEot || r.terminator == kEtb);
  const std::string cs = f.substr(f.size() - 3, 2);
  EXPECT_EQ(cs.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cs;
  // Adds the checksum's value to the byte sum of everything before it, which must then be 0 mod
  // 256.
  unsigned sum = static_cast<unsigned>(std::strtoul(cs.c_str(), nullptr, 16));
  for (std::size_t i = 0; i + 3 < f.size(); ++i) sum += static_cast<unsigned char>(f[i]);
  EXPECT_EQ(sum % 256, 0u) << "checksum of " << f;
  r.key = f.substr(5, 4);
  // Skips the 10 bytes before the payload and the 4 after it (ETX, the two checksum digits and the
  // terminator).
  r.payload = f.substr(10, f.size() - 14);
  return r;
}

// Splits on commas and CRs, drops empty tokens, and silently drops any byte outside 32..127.
// Control bytes therefore never appear inside a token.
std::vector<std::string> Tokens(const std::string& payload) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : payload) {
    if (c == ',' || c == '\r') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127) {
      cur += c;
    }
  }
  // Keeps the last token when the payload does not end in a separator.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Requires strtod to consume the whole trimmed text and at least one digit to be present, which
// rules out "inf" and "nan".
bool IsNumber(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  const std::string t = s.substr(b, s.find_last_not_of(' ') - b + 1);
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && t.find_first_of("0123456789") != std::string::npos;
}

struct Bench {
  explicit Bench(Faults f = {}) : monitor(f) {}
  VirtualMonitor monitor;
  int64_t now = 0;

  // Every request uses the bench's current clock value. Tests move time forward by changing now.
  std::string ask(std::string_view body) {
    monitor.receive(Frame(body), now);
    return drain();
  }
  std::string drain() {
    std::string all;
    // 64 polls at the same time gather a reply that comes out in several pieces. Faults that
    // deliver later than now still yield an empty string.
    for (int i = 0; i < 64; ++i) all += monitor.poll(now);
    return all;
  }
  std::string payloadOf(std::string_view body) { return Decode(ask(body)).payload; }
};

TEST(VirtualMonitorFrames, ChecksumMatchesKnownExample) {
  const std::string f = Frame("RC,R,");
  // The worked value from Frame above: the bytes sum to 517, and 256 - 5 = 251, which is FB.
  EXPECT_EQ(f.substr(f.size() - 3, 2), "FB");
}

TEST(VirtualMonitorFrames, RepliesCarryKeyAndValidChecksum) {
  Bench b;
  for (const char* body : {"RC,R,", "VP,R,", "GJ,R,", "HA,R,", "XS,R,00A0", "SO,R,", "DN,R,", "DW,W,"}) {
    const std::string raw = b.ask(body);
    const Reply r = Decode(raw);
    // Each reply carries the request's key, its first four characters.
    EXPECT_EQ(r.key, std::string(body).substr(0, 4));
    EXPECT_EQ(r.terminator, kEot);
  }
  const std::string rc = b.ask("RC,R,");
  EXPECT_NE(rc.find("KV-7300"), std::string::npos);
}

struct ReadCase {
  const char* body;
  std::string payload;
};

// The defaults of a fresh monitor, each in the exact spacing, padding and digit count the host
// parses. One Bench serves all cases, so the order matters only if a read changes state.
TEST(VirtualMonitorReads, EveryReadCommandAnswersInItsWireForm) {
  const std::vector<ReadCase> cases = {
      {"VP,R,", "1234"},
      {"XZ,R,", Pad("ACME GAS WORKS", 16)},
      {"XS,R,****", "****," + Pad("STATION 001", 16)},
      {"IN,R,", Pad("KV7300-00012345", 20)},
      {"HN,R,", Pad("DMY-00012345", 20)},
      {"HC,R,", "240101000000"},
      {"AP,R,", "1"},
      {"XP,R,", "012C"},
      {"SD,R,", "0"},
      {"SM,R,", "0"},
      {"SC,R,", "005A"},
      {"XB,R,", "0001"},
      {"XW,R,", "1"},
      {"XT,R,", "001E"},
      {"HF,R,", "0005"},
      {"GJ,R,", "H2S        100.0  0.5ppm "},
      {"A1,R,", "  5.0"},
      {"A2,R,", " 10.0"},
      {"AS,R,", " 15.0"},
      {"AW,R,", "  5.0"},
      {"HA,R,", "0123,0456,0789,0ABC,0800,0FFF,0010,0200,40490FDB"},
      {"VS,R,", "A5C3"},
      {"SA,R,", " 25.0"},
      {"UJ,R,", "0"},
      {"SJ,R,", "0"},
      {"SG,R,", "1"},
      {"CP,R,", "0080"},
      {"AM,R,", "1"},
      {"UQ,R,", "1"},
      {"BU,R,", "2,3,1,1"},
      {"AF,R,", "1"},
      {"BS,R,", Pad("STD-01", 10)},
      {"HS,R,", "250"},
      {"PR,R,", "0064"},
      {"JT,R,", "0001"},
      {"SO,R,", "231218090000 23.5 25.0"},
      {"XS,R,00FF", "00FF," + Pad("STATION 256", 16)},
  };
  Bench b;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.body);
    const Reply r = Decode(b.ask(c.body));
    EXPECT_EQ(r.key, std::string(c.body).substr(0, 4));
    EXPECT_EQ(r.payload, c.payload);
  }
}

// Indices 0000 to 00FF are the 256 slots. Each name is padded to 16 characters, and slot i is
// named "STATION" plus i+1 in three digits.
TEST(VirtualMonitorReads, EveryStationSlotAnswersWithItsIndexAndName) {
  Bench b;
  for (int i = 0; i < 256; ++i) {
    char index[8];
    std::snprintf(index, sizeof index, "%04X", i);
    const Reply r = Decode(b.ask(std::string("XS,R,") + index));
    const auto t = Tokens(r.payload);
    ASSERT_EQ(t.size(), 2u) << index;
    EXPECT_EQ(t[0], index);
    EXPECT_EQ(t[1].size(), 16u);
    char name[16];
    std::snprintf(name, sizeof name, "STATION %03d", i + 1);
    EXPECT_EQ(t[1].substr(0, 11), name);
  }
}

struct WriteCase {
  std::string write;
  std::string writeReply;
  const char* read;
  std::string readReply;
};

// Each case uses a fresh Bench, so no write leaks into the next case. Some settings are written in
// one form and read in another: XB and JT take decimal and answer in four hex digits. CP answers
// with eight digits once the value needs more than 16 bits.
TEST(VirtualMonitorWrites, WrittenValueIsEchoedAndReadBack) {
  // 11-character name, two five-character values and a four-character unit, 25 characters in all.
  const std::string gas = "CO         " "  500" "    1" "ppm ";
  const std::vector<WriteCase> cases = {
      {"IN,W," + Pad("SN-NEW-0001", 20), Pad("SN-NEW-0001", 20), "IN,R,", Pad("SN-NEW-0001", 20)},
      {"HN,W," + Pad("DUMMY-2", 20), Pad("DUMMY-2", 20), "HN,R,", Pad("DUMMY-2", 20)},
      {"XZ,W," + Pad("NEW USER", 16), Pad("NEW USER", 16), "XZ,R,", Pad("NEW USER", 16)},
      {"BS,W," + Pad("SPEC-9", 10), Pad("SPEC-9", 10), "BS,R,", Pad("SPEC-9", 10)},
      {"XS,W,****," + Pad("DOCK 7", 16), "****," + Pad("DOCK 7", 16), "XS,R,****", "****," + Pad("DOCK 7", 16)},
      {"XS,W,0010," + Pad("GATE 3", 16), "0010," + Pad("GATE 3", 16), "XS,R,0010", "0010," + Pad("GATE 3", 16)},
      {"UJ,W,2", "2", "UJ,R,", "2"},
      {"AP,W,0", "0", "AP,R,", "0"},
      {"SD,W,1", "1", "SD,R,", "1"},
      {"SM,W,1", "1", "SM,R,", "1"},
      {"XB,W,10", "000A", "XB,R,", "000A"},  // written in decimal, read in hex
      {"XW,W,0", "0", "XW,R,", "0"},
      {"XT,W,003C", "003C", "XT,R,", "003C"},
      {"UQ,W,0", "0", "UQ,R,", "0"},
      {"SC,W,001E", "001E", "SC,R,", "001E"},
      {"XP,W,0258", "0258", "XP,R,", "0258"},
      {"JT,W,12", "000C", "JT,R,", "000C"},
      {"AF,W,0", "0", "AF,R,", "0"},
      {"AM,W,0", "0", "AM,R,", "0"},
      {"AT,W,1", "1", "AT,R,", "1"},
      {"SJ,W,1", "1", "SJ,R,", "1"},
      {"SG,W,0", "0", "SG,R,", "0"},
      {"CP,W,00C8", "00C8", "CP,R,", "00C8"},
      {"CP,W,12345", "00012345", "CP,R,", "00012345"},
      {"CP,W,9C40", "00009C40", "CP,R,", "00009C40"},  // 40000 stays positive in a 32-bit field
      {"HF,W,FB", "00FB", "HF,R,", "00FB"},
      {"HF,W,FFFB", "FFFB", "HF,R,", "FFFB"},
      {"BU,W,1,2,0,0", "1,2,0,0", "BU,R,", "1,2,0,0"},
      {"A1,W,  2.5", "  2.5", "A1,R,", "  2.5"},
      {"A2,W,*****", "*****", "A2,R,", "*****"},
      {"AS,W, 12.0", " 12.0", "AS,R,", " 12.0"},
      {"AW,W,  1.0", "  1.0", "AW,R,", "  1.0"},
      {"SA,W, 50.0", " 50.0", "SA,R,", " 50.0"},
      {"GJ,W," + gas, gas, "GJ,R,", gas},
      {"GJ,W," + std::string(25, '*'), std::string(25, '*'), "GJ,R,", std::string(25, '*')},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.write);
    Bench b;
    const Reply w = Decode(b.ask(c.write));
    EXPECT_EQ(w.key, c.write.substr(0, 4));
    EXPECT_EQ(w.payload, c.writeReply);
    EXPECT_EQ(b.payloadOf(c.read), c.readReply);
  }
}

// Four hex digits are read as signed 16-bit, so FFFB becomes -5. Two digits are a plain value, so
// FB becomes 251.
TEST(VirtualMonitorWrites, SixteenBitHexSettingsKeepTheirSign) {
  Bench b;
  b.ask("HF,W,FFFB");
  EXPECT_EQ(b.monitor.model().working.pressOffset, -5);
  b.ask("HF,W,FB");
  EXPECT_EQ(b.monitor.model().working.pressOffset, 251);
}

// "10.00" in the gas record sets two decimals for the channel. A1 echoes " 1.50", and the stored
// A2 of 10 is now read back as "10.00".
TEST(VirtualMonitorWrites, GasValuesFollowTheWrittenChannelDecimals) {
  Bench b;
  b.ask("GJ,W,CL2        10.00 0.05ppm ");
  EXPECT_EQ(b.payloadOf("A1,W, 1.50"), " 1.50");
  EXPECT_EQ(b.payloadOf("A2,R,"), "10.00");
}

// The reply is the request frame byte for byte, address and checksum included.
TEST(VirtualMonitorWrites, GasValueWriteReplyIsTheRequestFrame) {
  Bench b;
  EXPECT_EQ(b.ask("A1,W,  2.5"), Frame("A1,W,  2.5"));
}

// These commands answer with their key, the comma and a single ACK as the payload, 15 bytes in
// all.
TEST(VirtualMonitorWrites, AcknowledgedCommandsReplyWithAckAtTheAcknowledgementPosition) {
  for (const char* body : {"DW,W,", "SZ,W,1", "RO,W,", "BP,W,1"}) {
    Bench b;
    const std::string raw = b.ask(body);
    EXPECT_EQ(raw, Frame(std::string(body).substr(0, 5) + kAck)) << body;
    ASSERT_EQ(raw.size(), 15u);
    EXPECT_EQ(raw[10], kAck);
  }
}

// Writes change only the working settings. powerCycle restores what DW last stored, so a write
// made after DW is lost too.
TEST(VirtualMonitorWrites, UnsavedWritesAreLostOnPowerCycleAndStoredOnesKept) {
  Bench b;
  b.ask("XZ,W," + Pad("TEMPORARY", 16));
  b.monitor.model().powerCycle();
  EXPECT_EQ(b.payloadOf("XZ,R,"), Pad("ACME GAS WORKS", 16));

  b.ask("XZ,W," + Pad("KEPT", 16));
  b.ask("A1,W,  3.0");
  b.ask("DW,W,");
  b.ask("XZ,W," + Pad("AFTER STORE", 16));
  b.monitor.model().powerCycle();
  EXPECT_EQ(b.payloadOf("XZ,R,"), Pad("KEPT", 16));
  EXPECT_EQ(b.payloadOf("A1,R,"), "  3.0");
}

// 14:07:09 plus 61 s gives 14:08:10. Device time advances with the bench's now in milliseconds.
TEST(VirtualMonitorClock, ClockWriteEchoesTheFrameAndSetsTheClock) {
  Bench b;
  b.now = 10'000;
  const std::string request = Frame("HC,W,160305140709");
  b.monitor.receive(request, b.now);
  EXPECT_EQ(b.drain(), request);
  b.now += 61'000;
  EXPECT_EQ(b.payloadOf("HC,R,"), "160305140810");
  // The clock keeps running through a power cycle.
  b.monitor.model().powerCycle();
  EXPECT_EQ(b.payloadOf("HC,R,"), "160305140810");
}

// A date that does not exist, such as Feb 29 of 2023 or April 31, gets no reply at all.
TEST(VirtualMonitorClock, ClockReadRollsOverMonthAndLeapDay) {
  Bench b;
  b.ask("HC,W,240228235959");
  b.now += 1000;
  EXPECT_EQ(b.payloadOf("HC,R,"), "240229000000");
  b.now += 86'400'000;
  EXPECT_EQ(b.payloadOf("HC,R,"), "240301000000");
  EXPECT_FALSE(b.ask("HC,W,240229120000").empty());
  EXPECT_TRUE(b.ask("HC,W,230229120000").empty());
  EXPECT_FALSE(b.ask("HC,W,000229120000").empty());  // 2000 is a leap year
  EXPECT_TRUE(b.ask("HC,W,240431120000").empty());
}

// While zeroBusyPolls is not yet used up, each SZ,C poll answers SUB. After that it answers "0".
// With busy 0, the first poll already succeeds.
TEST(VirtualMonitorCalibration, ZeroCalibrationIsBusyForTheConfiguredPollsThenSucceeds) {
  for (int busy : {0, 1, 3}) {
    SCOPED_TRACE(busy);
    Bench b;
    b.monitor.model().zeroBusyPolls = busy;
    b.monitor.model().readingBase = 4.0;
    // One hour after start. The device clock starts at 240101000000, which gives the 010000 time
    // in the history below.
    b.now = 3'600'000;
    EXPECT_EQ(b.payloadOf("SZ,W,1"), std::string(1, kAck));
    for (int i = 0; i < busy; ++i) {
      const std::string raw = b.ask("SZ,C,");
      ASSERT_EQ(raw.size(), 15u);
      EXPECT_EQ(raw[10], kSub);
    }
    EXPECT_EQ(b.payloadOf("SZ,C,"), "0");
    // The history now holds this calibration: device time 01:00:00 on 2024-01-01, reading zeroed.
    EXPECT_EQ(b.payloadOf("SO,R,").substr(0, 12), "240101010000");
    // The history entry is 12 time characters followed by two five-character readings, before and
    // after. substr(17) is the second reading.
    EXPECT_EQ(b.payloadOf("SO,R,").substr(17), "  0.0");
    EXPECT_EQ(b.payloadOf("DN,R,").substr(0, 1), "0");
  }
}

TEST(VirtualMonitorCalibration, SpanAnswersItsResultCharacter) {
  Bench b;
  EXPECT_EQ(b.payloadOf("S2,W,1"), "0");
  EXPECT_EQ(b.payloadOf("SO,R,").substr(17), " 25.0");
  // spanResult sets the character the next span answers with.
  b.monitor.model().spanResult = '2';
  EXPECT_EQ(b.payloadOf("S2,W,1"), "2");
}

// A sensor that needs calibrating: 1.5 in clean air, 90 % of the gas, and a
// response time constant of 10 s.
TEST(VirtualMonitorCalibration, TheReadingFollowsTheGasAndZeroAndSpanCalibrateIt) {
  // The reading follows the gas with a first-order lag: base + gain * gas * (1 - exp(-t/tau)).
  Bench b;
  auto& m = b.monitor.model();
  m.readingNoise = 0.0;
  m.readingBase = 1.5;
  m.spanGain = 0.9;
  m.sensorTauMs = 10000;
  const auto readingAt = [&](int64_t ms) {
    b.now = ms;
    return std::strtod(b.payloadOf("DN,R,").c_str(), nullptr);
  };
  EXPECT_DOUBLE_EQ(readingAt(0), 1.5);
  m.appliedGas = 25.0;
  // At one time constant (10 s), 0.9 * 25 = 22.5 has risen by 1 - e^-1, about 63 %. The 0.051
  // tolerance allows for the one-decimal display.
  EXPECT_NEAR(readingAt(10000), 1.5 + 22.5 * (1 - std::exp(-1.0)), 0.051);  // rising, not there at once
  // At 120 s, twelve time constants have passed, so the reading has settled at 1.5 + 22.5 = 24.0.
  EXPECT_NEAR(readingAt(120000), 24.0, 0.051);
  m.appliedGas = 0.0;
  EXPECT_NEAR(readingAt(240000), 1.5, 0.051);

  m.zeroBusyPolls = 0;
  b.payloadOf("SZ,W,1");
  EXPECT_EQ(b.payloadOf("SZ,C,"), "0");
  // The zero record shows 1.5 before and 0.0 after. From then on, clean air reads exactly 0.
  EXPECT_EQ(b.payloadOf("SO,R,").substr(12), "  1.5  0.0");
  EXPECT_DOUBLE_EQ(readingAt(250000), 0.0);

  m.appliedGas = 10.5;
  // 10.5 * 0.9 = 9.45 before the span.
  EXPECT_NEAR(readingAt(400000), 9.45, 0.051);
  EXPECT_EQ(b.payloadOf("S2,W,1,10.5"), "0");
  // The concentration sent is what the monitor records and reads from now on.
  EXPECT_EQ(b.payloadOf("SO,R,").substr(17), " 10.5");
  EXPECT_DOUBLE_EQ(readingAt(401000), 10.5);
  m.appliedGas = 0.0;
  EXPECT_DOUBLE_EQ(readingAt(600000), 0.0);
}

// Accepts the words air, clean and zero, in any case and with surrounding whitespace, as 0. The
// word span gives the span gas, and numbers from 0 to full scale are taken as they are. 100.5 and
// -1 are out of range, and 1e3 is beyond full scale.
TEST(VirtualMonitorCalibration, ADemoControlNamesTheGasApplied) {
  kv::sim::DeviceModel model;  // span gas 25.0, full scale 100.0
  const struct {
    const char* text;
    std::optional<double> gas;
  } cases[] = {
      {"air", 0.0}, {"CLEAN\n", 0.0}, {" zero ", 0.0}, {"span\n", 25.0}, {"10.5", 10.5}, {"100", 100.0},
      {"100.5", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}, {"span gas", std::nullopt}, {"1e3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::sim::AppliedGasFromText(c.text, model), c.gas) << c.text;
}

// The noise must actually vary, must stay within 0.2 of the base, and must repeat exactly for the
// same seed.
TEST(VirtualMonitorCalibration, LiveReadingIsNumericNoisyAndRepeatableForASeed) {
  auto readings = [](uint32_t seed) {
    Faults f;
    f.seed = seed;
    Bench b(f);
    b.monitor.model().readingBase = 25.0;
    std::vector<std::string> out;
    for (int i = 0; i < 20; ++i) out.push_back(b.payloadOf("DN,R,"));
    return out;
  };
  const auto first = readings(7);
  std::set<std::string> distinct(first.begin(), first.end());
  EXPECT_GT(distinct.size(), 1u);
  for (const std::string& v : first) {
    ASSERT_TRUE(IsNumber(v)) << v;
    EXPECT_NEAR(std::strtod(v.c_str(), nullptr), 25.0, 0.2 + 1e-9);
  }
  EXPECT_EQ(readings(7), first);
}

// RO,W answers ACK, then the monitor is silent for powerOffMs from that moment, here 1000 to 5999.
// At 6000 it answers again, with the stored settings.
TEST(VirtualMonitorPower, SilentAfterPowerOffThenBackWithStoredSettings) {
  Bench b;
  b.monitor.model().powerOffMs = 5000;
  b.ask("XZ,W," + Pad("UNSAVED", 16));
  b.now = 1000;
  EXPECT_EQ(b.payloadOf("RO,W,"), std::string(1, kAck));
  // Requests during the off time are discarded, not queued, and a DW sent then stores nothing.
  for (int64_t t : {1000, 1001, 3000, 5999}) {
    b.now = t;
    EXPECT_TRUE(b.ask("RC,R,").empty()) << t;
    EXPECT_TRUE(b.ask("DW,W,").empty()) << t;  // not stored while off
  }
  b.now = 6000;
  EXPECT_FALSE(b.monitor.poweredOff(b.now));
  EXPECT_EQ(b.payloadOf("RC,R,"), "KV-7300");
  EXPECT_EQ(b.payloadOf("XZ,R,"), Pad("ACME GAS WORKS", 16));
}

TEST(VirtualMonitorPower, PumpCommandIsAcceptedAndSwitchesThePump) {
  Bench b;
  EXPECT_EQ(b.payloadOf("BP,W,0"), std::string(1, kAck));
  EXPECT_FALSE(b.monitor.model().pumpOn);
  b.ask("BP,W,1");
  EXPECT_TRUE(b.monitor.model().pumpOn);
}

// Each bad request gets no reply. A fresh Bench per case then shows that the parser is not stuck
// and that no setting changed.
TEST(VirtualMonitorRequests, MalformedRequestsGetNoReply) {
  std::string badChecksum = Frame("RC,R,");
  // Flips one checksum digit, so the checksum no longer matches.
  badChecksum[badChecksum.size() - 2] = badChecksum[badChecksum.size() - 2] == '0' ? '1' : '0';
  std::string otherAddress = Frame("RC,R,");
  otherAddress[4] = '2';
  // Changing the last address digit from 1 to 2 adds 1 to the byte sum, so the checksum is lowered
  // by 1 to stay valid. The address alone is then what is wrong. Hex2's mask covers a checksum
  // that wraps from 00 to FF.
  otherAddress.replace(otherAddress.size() - 3, 2, Hex2(std::strtoul(otherAddress.substr(otherAddress.size() - 3, 2).c_str(), nullptr, 16) - 1));
  std::string noEtx = Frame("RC,R,");
  noEtx.erase(noEtx.size() - 4, 1);
  // Unknown commands, reads sent as writes, out-of-range station indices, bad numbers, impossible
  // dates, and short or wrong-width fields.
  const std::vector<std::string> requests = {
      badChecksum,           otherAddress,           noEtx,
      Frame("ZZ,R,"),        Frame("RC,W,"),         Frame("HS,W,5"),
      Frame("XS,R,0100"),    Frame("XS,R,12"),       Frame("XS,W,0300,NAME"),
      Frame("A1,W,abc"),     Frame("UJ,W,7"),        Frame("HC,W,160231140709"),
      Frame("HC,W,1603051407"), Frame("BU,W,1,2,3"), Frame("GJ,W,SHORT"),
      Frame("GJ,W,CO           ABC    1ppm "),        Frame("AP,W,"),
      Frame("AP,W,x"),       Frame("XT,W,12G4"),     Frame("RC"),
  };
  for (const std::string& rq : requests) {
    SCOPED_TRACE(rq);
    Bench b;
    b.monitor.receive(rq, b.now);
    EXPECT_TRUE(b.drain().empty());
    EXPECT_EQ(b.payloadOf("RC,R,"), "KV-7300");  // nothing left stuck
    EXPECT_EQ(b.payloadOf("AP,R,"), "1");        // and nothing changed
  }
}

TEST(VirtualMonitorRequests, NoiseAndBytewiseDeliveryAreTolerated) {
  Bench b;
  // Junk before the first STX and between frames, delivered one byte per receive call.
  const std::string stream = std::string("\xFF\x11junk") + Frame("VP,R,") + std::string("\x00\x13", 2) + Frame("AP,R,");
  for (char c : stream) b.monitor.receive(std::string_view(&c, 1), b.now);
  const std::string out = b.drain();
  EXPECT_EQ(out, Frame("VP,R,1234") + Frame("AP,R,1"));
  // requests() records the body of each accepted request, in order.
  EXPECT_EQ(b.monitor.requests(), (std::vector<std::string>{"VP,R,", "AP,R,"}));
}

TEST(VirtualMonitorRequests, AnInterruptedFrameIsAbandonedAtTheNextStx) {
  Bench b;
  // Only the STX, the address and part of the body, cut before ETX. The next STX starts over, and
  // the cut write is never applied.
  const std::string partial = Frame("XZ,W,NEVER").substr(0, 9);
  b.monitor.receive(partial + Frame("RC,R,"), b.now);
  EXPECT_EQ(b.drain(), Frame("RC,R,KV-7300"));
}

// ---- faults ----------------------------------------------------------------

std::vector<bool> AnsweredPattern(Faults f, int requests) {
  // A fresh Bench per call, so the fault counters and the random generator start from the same
  // state each time.
  Bench b(f);
  std::vector<bool> out;
  for (int i = 0; i < requests; ++i) out.push_back(!b.ask("RC,R,").empty());
  return out;
}

// With dropEveryNth = 3, replies 3, 6 and 9 are dropped.
TEST(VirtualMonitorFaults, DropEveryNthDropsExactlyThoseReplies) {
  Faults f;
  f.dropEveryNth = 3;
  const auto answered = AnsweredPattern(f, 9);
  EXPECT_EQ(answered, (std::vector<bool>{true, true, false, true, true, false, true, true, false}));
}

TEST(VirtualMonitorFaults, DropShareIsSeededAndPartial) {
  Faults f;
  f.dropShare = 0.5;
  f.seed = 42;
  // 200 requests at half a chance each should land well inside 60 to 140. The same seed must
  // repeat the pattern, and another seed must change it.
  const auto a = AnsweredPattern(f, 200);
  const int answered = static_cast<int>(std::count(a.begin(), a.end(), true));
  EXPECT_GT(answered, 60);
  EXPECT_LT(answered, 140);
  EXPECT_EQ(AnsweredPattern(f, 200), a);
  f.seed = 43;
  EXPECT_NE(AnsweredPattern(f, 200), a);
}

TEST(VirtualMonitorFaults, SilentMonitorNeverAnswers) {
  Faults f;
  f.silent = true;
  Bench b(f);
  for (const char* body : {"RC,R,", "VP,R,", "DW,W,"}) EXPECT_TRUE(b.ask(body).empty());
}

// What the host's reply parser would refuse: a frame under 15 characters, a
// frame that never ends, a wrong token count, or a non-number where one is checked.
bool HostRejects(const std::string& intact, const std::string& damaged) {
  // No terminator means the host would wait for more bytes.
  if (damaged.size() < 15) return true;
  if (damaged.back() != kEot && damaged.back() != kEtb) return true;
  // Payload tokens of the intact and the damaged reply, taken the same way Decode does.
  const auto good = Tokens(intact.substr(10, intact.size() - 14));
  const auto bad = Tokens(damaged.substr(10, damaged.size() - 14));
  const bool allNumbers = std::all_of(good.begin(), good.end(), [](const std::string& t) {
    return t.find_first_not_of("0123456789ABCDEF.") == std::string::npos;
  });
  // A count check applies only to replies of several number-like tokens.
  if (good.size() > 1 && allNumbers && bad.size() != good.size()) return true;
  // A first token that was a number, or "*****", or all hex digits must still be one after the
  // damage.
  auto checkedNumber = [](const std::string& t) {
    return IsNumber(t) || t == "*****" || t.find_first_not_of("0123456789ABCDEF") == std::string::npos;
  };
  if (!good.empty() && checkedNumber(good[0]) && (bad.empty() || !checkedNumber(bad[0]))) return true;
  return false;
}

// With corruptShare 1, every reply is damaged. Across 40 seeds, all four kinds of damage must
// occur, and each must be one the host model refuses. The clean Bench receives the same requests,
// so both monitors stay in the same state, for example around SZ then SZ,C.
TEST(VirtualMonitorFaults, EveryCorruptionBreaksTheFormat) {
  const std::vector<std::string> bodies = {"RC,R,", "XZ,R,",  "XS,R,****", "XS,R,0001", "GJ,R,",
                                           "SO,R,", "HA,R,",  "BU,R,",     "A1,R,",     "A2,W, 20.0",
                                           "DN,R,", "VS,R,",  "HC,R,",     "SZ,W,1",    "SZ,C,",
                                           "S2,W,1", "IN,W,ABC", "DW,W,",  "UJ,R,"};
  std::set<std::string> kinds;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Faults f;
    f.corruptShare = 1.0;
    f.seed = seed;
    Bench damaged(f);
    Bench clean;
    for (const std::string& body : bodies) {
      const std::string good = clean.ask(body);
      const std::string bad = damaged.ask(body);
      SCOPED_TRACE(body + " seed " + std::to_string(seed));
      ASSERT_FALSE(bad.empty());
      EXPECT_NE(bad, good);
      EXPECT_TRUE(HostRejects(good, bad)) << bad;
      // Sorts each damage into a kind, in the same order HostRejects checks them.
      if (bad.size() < 15) kinds.insert("short");
      else if (bad.back() != kEot) kinds.insert("unterminated");
      else if (Tokens(bad).size() != Tokens(good).size()) kinds.insert("token");
      else kinds.insert("number");
    }
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"short", "unterminated", "token", "number"}));
}

// Polls until one returns empty. Each poll must yield one piece, at least two pieces per reply,
// and together they must rebuild the clean reply exactly.
TEST(VirtualMonitorFaults, SplitRepliesArriveOnePieceAtATime) {
  Faults f;
  f.splitRandomly = true;
  f.seed = 5;
  Bench b(f);
  Bench clean;
  for (const char* body : {"HA,R,", "RC,R,", "GJ,R,", "DW,W,", "XS,R,0042"}) {
    b.monitor.receive(Frame(body), b.now);
    std::vector<std::string> pieces;
    for (std::string p; !(p = b.monitor.poll(b.now)).empty();) pieces.push_back(p);
    EXPECT_GE(pieces.size(), 2u) << body;
    std::string joined;
    for (const auto& p : pieces) joined += p;
    EXPECT_EQ(joined, clean.ask(body)) << body;
  }
}

// The reply becomes available exactly lateMs after the request: 1000 + 250 = 1250, and not at
// 1249.
TEST(VirtualMonitorFaults, LateReplyBecomesAvailableAfterTheDelay) {
  Faults f;
  f.lateMs = 250;
  Bench b(f);
  b.monitor.receive(Frame("RC,R,"), 1000);
  EXPECT_TRUE(b.monitor.poll(1000).empty());
  EXPECT_TRUE(b.monitor.poll(1249).empty());
  EXPECT_EQ(b.monitor.poll(1250), Frame("RC,R,KV-7300"));
}

// One to three noise bytes come before an intact frame, and none of them is a byte the host scans
// for.
TEST(VirtualMonitorFaults, NoiseComesBeforeAnIntactFrameAndIsNoControlCharacterTheHostWatches) {
  Faults f;
  f.noiseShare = 1.0;
  f.seed = 9;
  Bench b(f);
  for (int i = 0; i < 30; ++i) {
    const std::string out = b.ask("RC,R,");
    const std::string frame = Frame("RC,R,KV-7300");
    ASSERT_GT(out.size(), frame.size());
    EXPECT_LE(out.size() - frame.size(), 3u);
    EXPECT_EQ(out.substr(out.size() - frame.size()), frame);
    for (char c : out.substr(0, out.size() - frame.size()))
      EXPECT_TRUE(c != kStx && c != kEtx && c != kEot && c != kEtb && c != '\r') << int(c);
  }
}

// The "|" after every poll records how the bytes were split into pieces, so piece boundaries must
// match too.
TEST(VirtualMonitorFaults, SameSeedGivesTheSameByteStream) {
  auto run = [](uint32_t seed) {
    Faults f;
    f.dropShare = 0.2;
    f.corruptShare = 0.2;
    f.noiseShare = 0.3;
    f.splitRandomly = true;
    f.seed = seed;
    Bench b(f);
    std::string all;
    for (int i = 0; i < 40; ++i) {
      b.monitor.receive(Frame(i % 2 ? "HA,R," : "DN,R,"), b.now);
      for (int k = 0; k < 6; ++k) all += b.monitor.poll(b.now) + "|";
      b.now += 100;
    }
    return all;
  };
  EXPECT_EQ(run(11), run(11));
  EXPECT_NE(run(11), run(12));
}

// ---- multi-block replies --------------------------------------------------------

std::string BlockAck(char verdict) { return Frame(std::string("HA,R,") + verdict, kEtb); }

// Fields are never cut, so with blockSize 16, blocks of three five-character fields are sent (15
// characters). The third block takes only two fields, because the eight-digit field would push it
// past 16, and that field goes alone in the fourth block.
TEST(VirtualMonitorBlocks, LongReplyGoesOutBlockByBlockOnAcknowledgement) {
  Faults f;
  f.blockSize = 16;
  Bench b(f);
  Bench clean;
  const std::string full = Decode(clean.ask("HA,R,")).payload;

  b.monitor.receive(Frame("HA,R,"), b.now);
  std::string joined;
  std::vector<char> terminators;
  for (int block = 0; block < 10; ++block) {
    const std::string raw = b.drain();
    ASSERT_FALSE(raw.empty());
    EXPECT_TRUE(b.drain().empty());  // the next block waits for the host
    const Reply r = Decode(raw);
    EXPECT_EQ(r.key, "HA,R");
    EXPECT_LE(r.payload.size(), 16u);
    terminators.push_back(r.terminator);
    if (block == 1) {  // a NAK asks for the same block again
      b.monitor.receive(BlockAck(kNak), b.now);
      EXPECT_EQ(b.drain(), raw);
    }
    joined += r.payload;
    if (r.terminator == kEot) break;
    b.monitor.receive(BlockAck(kAck), b.now);
  }
  EXPECT_EQ(joined, full);
  // ETB marks every block but the last, which ends in EOT.
  EXPECT_EQ(terminators, (std::vector<char>{kEtb, kEtb, kEtb, kEot}));
  b.monitor.receive(BlockAck(kAck), b.now);  // nothing follows the last block
  EXPECT_TRUE(b.drain().empty());
}

TEST(VirtualMonitorBlocks, ShortReplyIsOneFrame) {
  Faults f;
  f.blockSize = 16;
  Bench b(f);
  EXPECT_EQ(b.ask("RC,R,"), Frame("RC,R,KV-7300"));
}

// The monitor cannot know which block reached the host: it follows the
// host's verdict, the next block on an ACK and the same one on a NAK.
TEST(VirtualMonitorBlocks, ALostOrDamagedBlockIsSentAgainOnANak) {
  // The conditional picks which member to set: every second frame is either dropped or damaged.
  for (const bool drop : {true, false}) {
    Faults f;
    f.blockSize = 16;
    (drop ? f.dropEveryNth : f.corruptFrame) = 2;
    Bench b(f);
    Bench clean;
    const std::string full = Decode(clean.ask("HA,R,")).payload;
    b.monitor.receive(Frame("HA,R,"), b.now);
    std::string joined;
    for (int step = 0; step < 12; ++step) {
      // drain returns empty for a dropped block. That counts as not whole, and the NAK below asks
      // for it again.
      const std::string raw = b.drain();
      // Every damage leaves a frame cut short or without its terminator.
      const bool whole = raw.size() >= 15 && (raw.back() == kEtb || raw.back() == kEot) &&
                         raw[raw.size() - 4] == kEtx;
      // At most 12 steps, enough for four blocks with every second attempt lost.
      if (!whole) {
        b.monitor.receive(BlockAck(kNak), b.now);
        continue;
      }
      const Reply r = Decode(raw);
      joined += r.payload;
      if (r.terminator == kEot) break;
      b.monitor.receive(BlockAck(kAck), b.now);
    }
    EXPECT_EQ(joined, full) << (drop ? "dropped" : "damaged");
  }
}

// With blockSize 12, only two fields fit per block (10 characters), which gives five blocks.
TEST(VirtualMonitorBlocks, BlocksKeepFieldsWhole) {
  Faults f;
  f.blockSize = 12;
  Bench b(f);
  b.monitor.receive(Frame("HA,R,"), b.now);
  std::vector<std::string> payloads;
  for (int i = 0; i < 10; ++i) {
    const Reply r = Decode(b.drain());
    payloads.push_back(r.payload);
    if (r.terminator == kEot) break;
    b.monitor.receive(BlockAck(kAck), b.now);
  }
  EXPECT_EQ(payloads, (std::vector<std::string>{"0123,0456,", "0789,0ABC,", "0800,0FFF,", "0010,0200,", "40490FDB"}));
}

// After RC, the unfinished HA reply is dropped, so a late ACK gets nothing.
TEST(VirtualMonitorBlocks, ANewCommandEndsAMultiBlockReply) {
  Faults f;
  f.blockSize = 16;
  Bench b(f);
  b.ask("HA,R,");
  EXPECT_EQ(b.ask("RC,R,"), Frame("RC,R,KV-7300"));
  b.monitor.receive(BlockAck(kAck), b.now);
  EXPECT_TRUE(b.drain().empty());
}

}  // namespace

// With crlf, "\r\n" follows the terminator of every reply, ACK replies included.
TEST(VirtualMonitorFaults, CrLfEndsEveryReply) {
  Faults f;
  f.crlf = true;
  Bench b(f);
  EXPECT_EQ(b.ask("RC,R,"), Frame("RC,R,KV-7300") + "\r\n");
  EXPECT_EQ(b.ask("DW,W,"), Frame(std::string("DW,W,") + kAck) + "\r\n");
}

// Silence starts with the named command itself and lasts for every command after it.
TEST(VirtualMonitorFaults, SilentFromAChosenCommandOn) {
  Faults f;
  f.silentFrom = "A2,R";
  Bench b(f);
  EXPECT_FALSE(b.ask("A1,R,").empty());
  EXPECT_TRUE(b.ask("A2,R,").empty());
  EXPECT_TRUE(b.ask("A1,R,").empty());
  EXPECT_TRUE(b.ask("RC,R,").empty());
}

// 99999 and 12345678 do not fit a 16-bit setting, so there is no reply and neither setting
// changes, even at a poll a full second later.
TEST(VirtualMonitorWrites, ValuesBeyondASixteenBitSettingGetNoReply) {
  for (const char* body : {"AP,W,99999", "XT,W,12345678"}) {
    kv::sim::VirtualMonitor m;
    const auto before = m.model().working.AlarmMode;
    const auto backlight = m.model().working.LcdBackLight;
    m.receive(Frame(body), 0);
    EXPECT_TRUE(m.poll(1000).empty()) << body;
    EXPECT_EQ(m.model().working.AlarmMode, before) << body;
    EXPECT_EQ(m.model().working.LcdBackLight, backlight) << body;
  }
}
