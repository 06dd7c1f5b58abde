/*
 * Exercises the link's transport on a LinkRig: building and inspecting frames, sending with a
 * time-out, assembling replies from pieces, resends and failures, block acknowledgement,
 * connection polling, modem lines and port errors. Most tests call rig.connect, set a pending
 * status, send with DataSend, then advance with step or steps_n. Meanwhile a responder returns the
 * reply pieces for each written frame, or port.deliver injects bytes directly. Status moves from a
 * pending state to kDone or kFailed, and port.written records every frame the link sent, which is
 * how resends are counted.
 */
#include <gtest/gtest.h>

#include "base/texts.h"
#include "link/frame.h"
#include "link_rig.h"

using kv::uclTqif;
using kvtest::AckReply;
using kvtest::BodyOf;
using kvtest::LinkRig;
using kvtest::ReplyFrame;

// Each case frames a body and checks the two hex digits before EOT. The covered bytes are STX,
// "0001", the body and ETX; for "RC,R," they sum to 517, which is 5 modulo 256, so the checksum is
// 256 minus 5, written FB.
TEST(Frame, ChecksumMakesTheCoveredBytesSumToZero) {
  struct Case {
    const char* body;
    const char* checksum;
  } cases[] = {
      {"RC,R,", "FB"},  // byte sum 517
      {":", "00"},      // byte sum 256: a zero checksum is written "00"
      {"0", "0A"},      // below 16: leading zero
  };
  for (const auto& c : cases) {
    const std::string frame = kv::BuildFrame(c.body, kv::EOT);
    EXPECT_EQ(frame.substr(frame.size() - 3, 2), c.checksum) << c.body;
    unsigned sum = 0;
    // Every byte except the last three, the two checksum digits and EOT, is summed. Adding the
    // checksum value must then reach a multiple of 256.
    for (std::size_t i = 0; i + 3 < frame.size(); ++i) sum += static_cast<unsigned char>(frame[i]);
    sum += static_cast<unsigned>(std::stoi(c.checksum, nullptr, 16));
    EXPECT_EQ(sum % 256, 0u) << c.body;
  }
  // The whole layout: STX, the four characters 0001, the body, ETX, the checksum digits and EOT.
  EXPECT_EQ(kv::BuildFrame("RC,R,", kv::EOT), std::string("\x02") + "0001RC,R,\x03" + "FB\x04");
}

TEST(Frame, RendersControlCharactersForTheLog) {
  // Each named control byte becomes its name in brackets.
  EXPECT_EQ(kv::RenderControlChars(std::string("\x02") + "0001A\x06\x15\x17\x1A\x1B\x05\x03" + "FB\x04"),
            "[STX]0001A[ACK][NAK][ETB][SUB][ESC][ENQ][ETX]FB[EOT]");
  // CR and LF are kept as they are, while other bytes below 0x20, NUL included, become two hex
  // digits in brackets.
  EXPECT_EQ(kv::RenderControlChars(std::string("a\rb\nc\x1f") + std::string(1, '\0')), "a\rb\nc[1F][00]");
}

TEST(Frame, BytesAheadOfTheStxAreNoPartOfKeyOrPayload) {
  const std::string reply = ReplyFrame("HN,R,DUMMY-0001");
  const struct {
    std::string ahead;
    const char* why;
  } cases[] = {
      {"", "a clean frame"},
      {"A1,RHN,R", "printable text, as left from an earlier command"},
      {"\x11\x7F", "control and DEL bytes"},
      {std::string("\x02") + "0001A1,R,", "the start of a frame that never ended"},
  };
  for (const auto& c : cases) {
    const std::string frame = c.ahead + reply;
    // Even when the bytes ahead hold an STX of their own, FrameStart points at the STX of the
    // complete frame, and the key and payload are taken from there.
    EXPECT_EQ(kv::FrameStart(frame), c.ahead.size()) << c.why;
    EXPECT_EQ(kv::FrameKey(frame), "HN,R") << c.why;
    EXPECT_EQ(kv::FramePayload(frame), "DUMMY-0001") << c.why;
  }
}

TEST(Transport, DataSendWritesLogsAndArmsTheTimeout) {
  LinkRig rig;
  // The time-out is given in seconds and kept as ten ticks per second, so 5 gives 50.
  rig.link.setTimeout(5);
  EXPECT_EQ(rig.link.TimeoutTicks(), 50);
  EXPECT_EQ(rig.link.Timeout(), 5);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  ASSERT_EQ(rig.port.written.size(), 1u);
  // Sending writes the frame once, arms the countdown with the full tick count and keeps the frame
  // as the last command.
  EXPECT_EQ(rig.link.TimeoutCountdown(), 50);
  EXPECT_EQ(rig.link.LastCommand(), kv::BuildFrame("VP,R,", kv::EOT));
  ASSERT_EQ(rig.log.size(), 1u);
  // The log line starts with the clock's time and "W :", then the frame with its control bytes
  // rendered.
  EXPECT_EQ(rig.log[0], "10:00:00 W : [STX]0001VP,R,[ETX]" + kv::Checksum(std::string("\x02") + "0001VP,R,\x03") + "[EOT]");
}

TEST(Transport, ReplySplitAcrossReadsIsAssembled) {
  LinkRig rig;
  rig.connect();
  const std::string reply = ReplyFrame("VP,R,1234");
  rig.responder = [&](const std::string&) {
    // The reply arrives within one step in pieces of 3, 6 and the rest. The link must buffer them
    // until the frame is complete, and must send nothing more.
    return std::vector<std::string>{reply.substr(0, 3), reply.substr(3, 6), reply.substr(9)};
  };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  rig.step();
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
  EXPECT_EQ(rig.record.RomNumber(), 1234);
  EXPECT_EQ(rig.port.written.size(), 1u);
}

TEST(Transport, AReplyThatComesTwiceInOneReadIsTakenOnce) {
  LinkRig rig;
  rig.connect();
  // The second finds nothing waiting and stores nothing.
  rig.responder = [&](const std::string&) { return std::vector<std::string>{ReplyFrame("VP,R,33") + ReplyFrame("VP,R,44")}; };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  rig.step();
  // Only the first frame completes the transaction. The second is logged as dropped, and the
  // receive buffer ends empty.
  EXPECT_EQ(rig.record.RomNumber(), 33);
  EXPECT_TRUE(rig.logged("<<< No command waits for this: dropped >>>"));
  EXPECT_TRUE(rig.link.ReceiveBuffer().empty());
}

TEST(Transport, ALateReplyToTheCommandBeforeDoesNotCompleteTheNext) {
  LinkRig rig;
  rig.connect();
  rig.responder = [&](const std::string& sent) {
    // the late second answer to the write before comes first
    if (kv::FrameKey(sent) == "DW,W") return std::vector<std::string>{ReplyFrame("XP,W,0258")};
    return std::vector<std::string>{};
  };
  rig.link.setStatus(uclTqif::kWritePending);
  rig.link.DataSend(kv::BuildFrame("DW,W,", kv::EOT), true);
  // Three steps pass with only the wrong reply; the transaction stays pending and the mismatch is
  // logged.
  rig.steps_n(3);
  EXPECT_EQ(rig.link.Status(), uclTqif::kWritePending);
  EXPECT_TRUE(rig.logged("<<< Reply to another command >>>"));
  EXPECT_EQ(rig.port.written.size(), 1u);  // not resent either: its own answer may still come

  // Its own acknowledgement completes the write at once, without another step.
  rig.port.deliver(AckReply("DW,W,"));
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);

  // The station commands share a key: the station named tells them apart.
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("XS,R,0010", kv::EOT), true);
  // Station 15's reply has the right key but names another station, so the read of station 16
  // stays pending.
  rig.port.deliver(ReplyFrame("XS,R,000F,TANK 15"));
  EXPECT_EQ(rig.link.Status(), uclTqif::kReadPending);
  rig.port.deliver(ReplyFrame("XS,R,0010,TANK 16"));
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
  EXPECT_EQ(rig.record.StationList(16), "TANK 16");
}

TEST(Transport, TextAheadOfAReplyIsDroppedAndTheReplyReadWhole) {
  LinkRig rig;
  rig.connect();
  rig.responder = [&](const std::string&) {
    return std::vector<std::string>{"A1,RHN,R" + ReplyFrame("HN,R,DUMMY-0001")};
  };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("HN,R,", kv::EOT), true);
  // The stray text comes before the STX in the same read. It is logged and dropped, the frame is
  // parsed whole, and no resend follows.
  rig.step();
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
  EXPECT_EQ(rig.record.DummySerial(), "DUMMY-0001");
  EXPECT_TRUE(rig.logged("<<< Bytes ahead of the frame start: dropped >>>"));
  EXPECT_EQ(rig.port.written.size(), 1u);
}

TEST(Transport, BufferHoldingOnlyCrIsResent) {
  LinkRig rig;
  rig.connect();
  int calls = 0;
  rig.responder = [&](const std::string&) {
    // The first answer is a lone CR; every later one is a good reply.
    return ++calls == 1 ? std::vector<std::string>{"\r"} : std::vector<std::string>{ReplyFrame("VP,R,7")};
  };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  // Within this one step, the CR-only buffer makes the link resend the same frame at once, counted
  // as retry 1, without waiting for the time-out.
  rig.step();
  ASSERT_EQ(rig.port.written.size(), 2u);
  EXPECT_EQ(rig.port.written[1], rig.port.written[0]);
  EXPECT_EQ(rig.link.RetryCount(), 1);
  rig.step();
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
  EXPECT_EQ(rig.record.RomNumber(), 7);
}

TEST(Transport, AReplyArrivingInPiecesMayHoldACr) {
  LinkRig rig;
  rig.connect();
  // Here the CR belongs to the payload and the first piece ends on it. A buffer that ends in CR
  // after other bytes must not count as a CR-only buffer.
  const std::string reply = ReplyFrame("VP,R,1234\r");
  const std::size_t cr = reply.find('\r');
  rig.responder = [&](const std::string&) {
    return std::vector<std::string>{reply.substr(0, cr + 1), reply.substr(cr + 1)};
  };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  rig.step();
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
  EXPECT_EQ(rig.record.RomNumber(), 1234);
  EXPECT_EQ(rig.port.written.size(), 1u);  // not resent
}

TEST(Transport, CrOnlyBufferWithRetriesUsedUpFailsAndEmptiesTheBuffer) {
  LinkRig rig;
  rig.connect();
  rig.responder = [&](const std::string&) { return std::vector<std::string>{"\r"}; };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  // Every answer is a lone CR, and each one causes a resend until the retries run out. The frame
  // goes out 1 + Retry times, then the transaction fails and the buffer is emptied.
  for (int i = 0; i < 10 && rig.link.Status() == uclTqif::kReadPending; ++i) rig.step();
  EXPECT_EQ(rig.link.Status(), uclTqif::kFailed);
  EXPECT_EQ(rig.port.written.size(), 1u + rig.link.Retry());
  EXPECT_TRUE(rig.link.ReceiveBuffer().empty());
}

TEST(Transport, BadReplyIsResentUntilRetriesAreUsedUp) {
  LinkRig rig;
  rig.connect();
  rig.responder = [&](const std::string&) { return std::vector<std::string>{ReplyFrame("VP,R,abc")}; };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  // Each answer is refused as a format error and resent, so the send plus three retries end in
  // failure.
  rig.steps_n(10);
  EXPECT_EQ(rig.link.Status(), uclTqif::kFailed);
  EXPECT_EQ(rig.port.written.size(), 4u);  // the send and three retries
  EXPECT_TRUE(rig.logged("<<< Format error >>>"));
  EXPECT_EQ(rig.events.count("ConnectRetry"), 2);  // counts 2 and 3
}

TEST(Transport, MissingReplyIsResentAfterTheTimeout) {
  LinkRig rig;
  rig.connect();
  // A one-second time-out is 10 ticks: ten steps use up the countdown, and the eleventh step
  // resends.
  rig.link.setTimeout(1);
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  rig.steps_n(10);
  EXPECT_EQ(rig.port.written.size(), 1u);
  rig.step();  // the countdown has run out
  EXPECT_EQ(rig.port.written.size(), 2u);
  // Two more resends come within these 32 steps, which makes the send and three retries.
  rig.steps_n(32);
  EXPECT_EQ(rig.port.written.size(), 4u);
  EXPECT_EQ(rig.link.Status(), uclTqif::kReadPending);
  // After the last retry's time-out the transaction fails, and no further frame is written.
  rig.steps_n(11);
  EXPECT_EQ(rig.port.written.size(), 4u);
  EXPECT_EQ(rig.link.Status(), uclTqif::kFailed);
}

TEST(Transport, ZeroCalibrationCommandIsNeverResent) {
  LinkRig rig;
  rig.connect();
  rig.link.setTimeout(3);
  rig.link.setRetry(3);
  rig.link.setStatus(uclTqif::kWritePending);
  // Timeout 3 is 30 ticks. The SZ write is never resent, and failure comes only on the 34th step.
  rig.link.DataSend(kv::BuildFrame("SZ,W,1", kv::EOT), true);
  rig.steps_n(30);  // the time-out
  EXPECT_EQ(rig.link.Status(), uclTqif::kWritePending);
  rig.steps_n(3);
  EXPECT_EQ(rig.link.Status(), uclTqif::kWritePending);
  rig.step();  // three ticks after the time-out
  EXPECT_EQ(rig.link.Status(), uclTqif::kFailed);
  EXPECT_EQ(rig.port.written.size(), 1u);
}

TEST(Transport, ACrAloneDoesNotResendTheZeroCalibrationCommand) {
  LinkRig rig;
  rig.connect();
  rig.link.setStatus(uclTqif::kWritePending);
  rig.link.DataSend(kv::BuildFrame("SZ,W,1", kv::EOT), true);
  // A lone CR, which makes the link resend other commands, leaves this write alone; the later
  // acknowledgement still completes it.
  rig.port.deliver("\r");
  EXPECT_EQ(rig.port.written.size(), 1u);
  rig.port.deliver(AckReply("SZ,W,"));
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
  EXPECT_EQ(rig.port.written.size(), 1u);
}

TEST(Transport, BlocksAreAcknowledgedAndABadOrMissingBlockIsNaked) {
  LinkRig rig;
  rig.connect();
  rig.link.setTimeout(1);
  int n = 0;
  rig.responder = [&](const std::string&) -> std::vector<std::string> {
    ++n;
    // A good block ended by ETB is acknowledged with the key and ACK, in a frame that also ends
    // with ETB.
    if (n == 1) return {ReplyFrame("VP,R,1", kv::ETB)};
    if (n == 2) return {ReplyFrame("VP,R,", kv::ETB)};  // no token: bad
    if (n == 3) return {};                              // lost
    return {ReplyFrame("VP,R,3")};
  };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  // The one-second time-out lets the lost third answer run out and be answered with a NAK. The
  // final reply, built without an ETB argument, then completes the read.
  for (int i = 0; i < 30 && rig.link.Status() == uclTqif::kReadPending; ++i) rig.step();
  const std::string ack = kv::BuildFrame(std::string("VP,R,") + kv::ACK, kv::ETB);
  const std::string nak = kv::BuildFrame(std::string("VP,R,") + kv::NAK, kv::ETB);
  // The command is written once, followed by one ACK, a NAK for the bad block and a NAK for the
  // missing one; the command itself is never resent.
  EXPECT_EQ(rig.port.written, (std::vector<std::string>{kv::BuildFrame("VP,R,", kv::EOT), ack, nak, nak}));
  EXPECT_EQ(rig.record.RomNumber(), 3);
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
}

TEST(Transport, AFirstBlockThatIsBadIsNaked) {
  LinkRig rig;
  rig.connect();
  int n = 0;
  rig.responder = [&](const std::string&) -> std::vector<std::string> {
    // Even a first block, before any block has been acknowledged, gets a NAK when it is bad.
    return {++n == 1 ? ReplyFrame("VP,R,", kv::ETB) : ReplyFrame("VP,R,5")};
  };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  rig.steps_n(2);
  ASSERT_EQ(rig.port.written.size(), 2u);
  EXPECT_EQ(rig.port.written[1], kv::BuildFrame(std::string("VP,R,") + kv::NAK, kv::ETB));
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
}

// Bytes that come when no transaction waits: a line end after a reply, a
// stray CR, a bad or a late frame. None may send anything or store a value.
TEST(Transport, BytesArrivingWhenNothingWaitsAreDropped) {
  // The cases are line ends in each order, a bad reply, a good reply, an ETB block and a frame cut
  // short by a CR.
  const std::string cases[] = {"\r", "\r\n", "\n\r", ReplyFrame("VP,R,abc"), ReplyFrame("VP,R,77"),
                               ReplyFrame("VP,R,7", kv::ETB), "\x02" "0001VP,R,7\r"};
  for (kv::TransactionStatus status : {uclTqif::kDone, uclTqif::kFailed, uclTqif::kStopped, uclTqif::kIdle}) {
    for (const std::string& bytes : cases) {
      LinkRig rig;
      rig.connect();
      rig.link.setStatus(status);
      rig.link.DataSend(kv::BuildFrame("DW,W,", kv::EOT), true);
      // Status is set again after DataSend so the bytes arrive while the link is in the status
      // under test.
      rig.link.setStatus(status);
      rig.port.deliver(bytes);
      rig.steps_n(2);
      // Nothing beyond the one DW frame may be written, no value may be stored, and the status
      // must stay unchanged.
      EXPECT_EQ(rig.port.written.size(), 1u) << kv::RenderControlChars(bytes) << " status " << status;
      EXPECT_EQ(rig.record.RomNumber(), 0) << kv::RenderControlChars(bytes);
      EXPECT_EQ(rig.link.Status(), status) << kv::RenderControlChars(bytes);
    }
  }
}

TEST(Transport, ALineEndAfterAReplyIsNoBrokenReply) {
  LinkRig rig;
  rig.connect();
  rig.responder = [&](const std::string&) {
    // The CR LF after the frame must neither fail this read nor resend it.
    return std::vector<std::string>{ReplyFrame("VP,R,12") + "\r\n"};
  };
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  rig.steps_n(2);
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
  EXPECT_EQ(rig.port.written.size(), 1u);
  // The line end of the reply before arrives with the next reply.
  rig.responder = {};
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  // While the next read waits, a lone CR LF and then a CR LF ahead of the reply are both skipped.
  // The read completes without a resend; the two writes are the two sends.
  rig.port.deliver("\r\n");
  rig.port.deliver("\r\n" + ReplyFrame("VP,R,34"));
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
  EXPECT_EQ(rig.record.RomNumber(), 34);
  EXPECT_EQ(rig.port.written.size(), 2u);
}

// Commands that start a calibration are never sent twice: a copy sent after
// a late acknowledgement would start a second one. Storing and switching off
// do the same however often they arrive, so a lost one is sent again.
TEST(Transport, OnlyTheCalibrationStartsAreNeverResent) {
  const struct {
    const char* body;
    bool resent;
  } cases[] = {{"SZ,W,1", false}, {"S2,W,1,25.0", false}, {"RO,W,", true}, {"DW,W,", true}, {"SZ,C,", true}};
  for (const auto& c : cases) {
    // Each command meets three kinds of trouble: no answer, a lone CR, and a reply of its bare key
    // with no acknowledgement.
    for (const std::string& trouble : {std::string(), std::string("\r"), ReplyFrame(std::string(c.body).substr(0, 5))}) {
      LinkRig rig;
      rig.connect();
      // With a one-second time-out, up to 60 steps are allowed for the write to fail.
      rig.link.setTimeout(1);
      rig.link.setStatus(uclTqif::kWritePending);
      rig.link.DataSend(kv::BuildFrame(c.body, kv::EOT), true);
      if (!trouble.empty()) rig.port.deliver(trouble);  // a lone CR, or a reply without ACK
      for (int i = 0; i < 60 && rig.link.Status() == uclTqif::kWritePending; ++i) rig.step();
      EXPECT_EQ(rig.link.Status(), uclTqif::kFailed) << c.body;
      // The calibration starts go out once whatever the trouble. The others are resent until the
      // retries run out.
      EXPECT_EQ(rig.port.written.size(), c.resent ? 1u + rig.link.Retry() : 1u)
          << c.body << " " << kv::RenderControlChars(trouble);
    }
  }
}

TEST(Transport, RetryZeroMeansOneTryWithoutResend) {
  LinkRig rig;
  // Retry is set to 0 before connecting, so the connection poll also gets a single try.
  rig.link.setRetry(0);
  rig.connect();
  ASSERT_TRUE(rig.link.Connected());  // the first poll went out
  rig.link.setTimeout(1);
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  // After the 10-tick time-out the read fails without any resend.
  rig.steps_n(15);
  EXPECT_EQ(rig.link.Status(), uclTqif::kFailed);
  EXPECT_EQ(rig.port.written.size(), 1u);

  // A monitor that never answers: one poll, then the alarm.
  LinkRig silent;
  // With retry 0 and no answers, opening the port sends one poll, and then one alarm is raised.
  silent.link.setRetry(0);
  silent.link.setPortOpen(true);
  silent.steps_n(30);
  EXPECT_EQ(silent.port.written.size(), 1u);
  EXPECT_EQ(silent.events.count("AlarmMessage"), 1);
}

TEST(Connection, PollsAboutEvery1200msAndGivesUpAfterRetryPolls) {
  LinkRig rig;
  rig.link.setRetry(3);
  std::vector<long> pollSteps;
  // Only connection polls are recorded, each with the step it was written in.
  rig.port.onWrite = [&](const std::string& f) {
    if (BodyOf(f) == "RC,R,") pollSteps.push_back(rig.steps);
  };
  rig.link.setPortOpen(true);  // modem lines unreadable: polling starts at once
  EXPECT_EQ(rig.link.LinkState(), uclTqif::kLinkConnecting);
  rig.steps_n(60);
  ASSERT_EQ(pollSteps.size(), 3u);
  // Polls are 12 steps apart, which is 1200 ms at 100 ms a step. Retry 3 allows three polls, then
  // comes the alarm, the link goes down and the status returns to idle.
  EXPECT_EQ(pollSteps[1] - pollSteps[0], 12);
  EXPECT_EQ(pollSteps[2] - pollSteps[1], 12);
  EXPECT_EQ(rig.events.count("AlarmMessage"), 1);
  EXPECT_EQ(rig.events.events.back(), "AlarmMessage " + kv::LoadText(5405));
  EXPECT_EQ(rig.link.LinkState(), uclTqif::kLinkDown);
  EXPECT_EQ(rig.link.Status(), uclTqif::kIdle);
  EXPECT_TRUE(rig.logged("---StartUp Connect Sequence Started---"));
}

TEST(Connection, FirstGoodPollReplyConnectsOnce) {
  LinkRig rig;
  int polls = 0;
  rig.responder = [&](const std::string& f) -> std::vector<std::string> {
    if (BodyOf(f) != "RC,R,") return {};
    ++polls;
    if (polls == 1) return {ReplyFrame("RC,R,XX-0000")};  // no model name: bad
    return {ReplyFrame("RC,R,KV-7300")};
  };
  rig.link.setPortOpen(true);
  // The bad first reply does not connect, but the second does; OnConnect is raised once and the
  // status is left done.
  rig.steps_n(40);
  EXPECT_TRUE(rig.link.Connected());
  EXPECT_EQ(rig.events.count("OnConnect"), 1);
  EXPECT_TRUE(rig.logged("---StartUp Connect Sequence Finished---"));
  EXPECT_EQ(rig.link.Status(), uclTqif::kDone);
}

TEST(Connection, ModemLinesStartAndStopTheLink) {
  LinkRig rig;
  rig.port.modem = 0;  // readable lines, all off
  rig.link.setPortOpen(true);
  EXPECT_EQ(rig.link.LinkState(), uclTqif::kLinkDown);
  rig.port.modem = kv::kModemDsr;
  // DSR coming on starts connecting.
  rig.port.raise(kv::comm::kDsrChange);
  EXPECT_EQ(rig.link.LinkState(), uclTqif::kLinkConnecting);
  rig.port.modem = 0;
  // A line change that leaves all lines off takes the link down and raises OnDisconnect.
  rig.port.raise(kv::comm::kCtsChange);
  EXPECT_EQ(rig.link.LinkState(), uclTqif::kLinkDown);
  EXPECT_EQ(rig.events.count("OnDisconnect"), 1);
}

TEST(Connection, AConnectedLinkStaysUpWhenNothingNewIsLearnt) {
  LinkRig rig;
  rig.connect();
  ASSERT_TRUE(rig.link.Connected());
  // Opening a port that is already open, and a line change whose lines can't be read, both leave
  // the link connected without a new OnConnect.
  rig.link.setPortOpen(true);  // already open
  EXPECT_TRUE(rig.link.Connected());
  rig.port.modem = -1;  // a line change whose lines cannot be read
  rig.port.raise(kv::comm::kCtsChange);
  EXPECT_TRUE(rig.link.Connected());
  EXPECT_EQ(rig.events.count("OnConnect"), 0);
}

TEST(Connection, LinesAlreadyOnWhenThePortOpensStartPolling) {
  LinkRig rig;
  // A line already on when the port opens starts polling without any line-change event.
  rig.port.modem = kv::kModemCts;
  rig.link.setPortOpen(true);
  EXPECT_EQ(rig.link.LinkState(), uclTqif::kLinkConnecting);
}

TEST(Connection, DroppedLinesFailAPendingTransaction) {
  LinkRig rig;
  rig.connect();
  rig.link.setStatus(uclTqif::kReadPending);
  rig.link.DataSend(kv::BuildFrame("VP,R,", kv::EOT), true);
  // Dropping the lines while a read waits fails the read and disconnects the link.
  rig.port.modem = 0;
  rig.port.raise(kv::comm::kCtsChange);
  EXPECT_EQ(rig.link.Status(), uclTqif::kFailed);
  EXPECT_FALSE(rig.link.Connected());
}

TEST(PortErrors, ErrorCodesLogAndSetStatus) {
  struct Case {
    int code;
    const char* text;
    kv::TransactionStatus status;
  } cases[] = {
      {kv::comm::kBreak, "Break Signal Found. Date = ", uclTqif::kWritePending},
      {kv::comm::kFrame, "Flame Error. Date = ", uclTqif::kFailed},
      {kv::comm::kOverrun, "Port Over Run. Date = ", uclTqif::kFailed},
      {kv::comm::kRxOver, "Receive Buffer Over Flow. Date = ", uclTqif::kFailed},
      {kv::comm::kRxParity, "Parity Error. Date = ", uclTqif::kFailed},
      {kv::comm::kTxFull, "Send Buffer Over Flow. Date = ", uclTqif::kDone},
      {kv::comm::kDcb, "Device Control Memory Error. Date = ", uclTqif::kDone},
  };
  for (const auto& c : cases) {
    LinkRig rig;
    rig.connect();
    rig.link.setStatus(uclTqif::kWritePending);
    // Break keeps a pending write pending. Framing, overrun, receive-overflow and parity errors
    // fail it, and send-overflow and control-memory errors mark it done. Each error logs its text
    // followed by the clock's date and time.
    rig.port.raise(c.code);
    EXPECT_EQ(rig.link.Status(), c.status) << c.code;
    EXPECT_TRUE(rig.logged(std::string(c.text) + "2026/03/05 10:00:")) << c.code;
  }
}

TEST(PortErrors, EventsOfAClosedPortAreIgnored) {
  LinkRig rig;
  // The port was never opened, so an error event leaves both the status and the log untouched.
  rig.link.setStatus(uclTqif::kWritePending);
  rig.port.raise(kv::comm::kFrame);
  EXPECT_EQ(rig.link.Status(), uclTqif::kWritePending);
  EXPECT_TRUE(rig.log.empty());
}
