// The operations on the monitor: reads, the write, calibration, live
// readings and maintenance. Each sends one command at a time and waits on
// Status through the pump.
#include <functional>
#include <vector>

#include "base/texts.h"
#include "base/value_formats.h"
#include "link/frame.h"
#include "link/tqif.h"
#include "record/cls_instrument.h"
#include "record/gas_field.h"
#include "record/gas_rules.h"
#include "record/settings_catalogue.h"

namespace kv {

// Returns at once when the command cannot be sent; otherwise pumps until the parser moves status_
// off kReadPending. Callers judge the read by status_ == kDone alone.
void uclTqif::sendRead(clsInstrument& record, const std::string& body,
                       void (LinkListener::*relay)(const std::string&)) {
  if (!sendCommand(kReadPending, body)) return;
  while (status_ == kReadPending) {
    // A progress text the parser left in the record is raised once.
    if (!record.MessageString().empty()) {
      (listener_->*relay)(record.MessageString());
      record.setMessageString("");
    }
    // Without this check, a link that drops mid-read would leave status_ pending and the loop
    // would never end.
    if (linkState_ != kLinkUp) {
      failTransaction(LinkFailure::LinkDown);
      break;
    }
    pump();
  }
}

// Every read fills a copy: a read that breaks off part-way must not leave
// a half-cleared record that a later write would send.
bool uclTqif::readFailed(clsInstrument& record, const clsInstrument& filled) {
  // Only the fail line is carried over. The record keeps every value it held before the read
  // began.
  record.setFailLine(filled.FailLine());
  return false;
}

// Reads into a copy whose data is cleared, so slots that are not read come back empty. The record
// is replaced only after every read succeeds; the first failure returns with the record unchanged
// apart from its fail line.
bool uclTqif::GetInstrument(clsInstrument* record) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  if (!record) return false;
  clsInstrument copy = *record;
  copy.ClearDatas();
  copy.setFailLine("");
  {
    // While this scope lives, instrument_ points at the copy, so the reply parser fills the copy
    // and not the caller's record.
    const TargetScope target(instrument_, &copy, record);
    const int total = ReadCommandCount();
    int done = 0;
    listener_->Progress(done, total);
    // Slots 0 through 321 are walked, 322 in all. Empty bodies are skipped and do not count toward
    // progress.
    for (int slot = 0; slot <= 321; ++slot) {
      const std::string& body = readCommandTable_[static_cast<std::size_t>(slot)];
      if (body.empty()) continue;
      sendRead(copy, body, &LinkListener::InstMessage);
      if (status_ != kDone) return readFailed(*record, copy);
      listener_->Progress(++done, total);
    }
  }
  *record = std::move(copy);
  return true;
}

// Works like GetInstrument, but the copy is not cleared, so values that no body reads keep what
// the record held.
bool uclTqif::ReadCommands(clsInstrument* record, const std::vector<std::string>& bodies) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  if (!record) return false;
  clsInstrument copy = *record;
  copy.setFailLine("");
  {
    const TargetScope target(instrument_, &copy, record);
    const int total = static_cast<int>(bodies.size());
    int done = 0;
    listener_->Progress(done, total);
    for (const std::string& body : bodies) {
      sendRead(copy, body, &LinkListener::InstMessage);
      if (status_ != kDone) return readFailed(*record, copy);
      listener_->Progress(++done, total);
    }
  }
  *record = std::move(copy);
  return true;
}

// Does no nesting check or OperationScope of its own; GetGasInfo and GetAutoCalDensty do that
// before calling it.
bool uclTqif::SingleRead(clsInstrument* record, const char* body) {
  clsInstrument copy = *record;
  copy.setFailLine("");
  {
    const TargetScope target(instrument_, &copy, instrument_);
    listener_->Progress(0, 1);
    sendRead(copy, body, &LinkListener::InstMessage);
  }
  if (status_ == kDone) {
    *record = std::move(copy);
    listener_->Progress(1, 1);
    return true;
  }
  // A failed single read leaves status_ at kStopped, not at whatever the failed read left.
  status_ = kStopped;
  return readFailed(*record, copy);
}

bool uclTqif::GetGasInfo(clsInstrument* record) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  if (!record) return false;
  return SingleRead(record, "GJ,R,");
}

bool uclTqif::GetAutoCalDensty(clsInstrument* record) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  if (!record) return false;
  return SingleRead(record, "SA,R,");
}

bool uclTqif::GetLatestHistory(clsInstrument* record) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  if (!record) return false;
  // The fail line is not reset here, unlike SingleRead, and progress goes to InterMessage rather
  // than InstMessage.
  clsInstrument copy = *record;
  {
    const TargetScope target(instrument_, &copy, record);
    listener_->Progress(0, 1);
    sendRead(copy, "SO,R,", &LinkListener::InterMessage);
  }
  if (status_ == kDone) {
    *record = std::move(copy);
    listener_->Progress(1, 1);
    return true;
  }
  status_ = kStopped;
  return readFailed(*record, copy);
}

bool uclTqif::nestedOperation() {
  lastFailure_ = LinkFailure::Nested;
  WriteLogLine("<<< Refused: another operation is running >>>");
  return false;
}

// Chains writes through ok. Once one step has failed, the next calls send nothing and return
// false.
bool uclTqif::SendAndWait(bool& ok, const std::string& body) {
  if (!ok) return false;
  if (!sendCommand(kWritePending, body)) return ok = false;
  waitWhile(kWritePending);
  if (status_ != kDone) ok = false;
  return status_ == kDone;
}

bool uclTqif::SetInstrument(clsInstrument* record) {
  // These are reset before the nesting check, so a refused call does not report an earlier write's
  // results.
  nothingToWrite_ = false;
  writtenCommands_.clear();
  writeStored_ = false;
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  if (!record || cancelRequested_) {
    cancelHit_ = cancelRequested_;
    WriteLogLine(LoadText(5538, {dateText()}));
    return false;
  }
  clsInstrument& r = *record;
  instrument_ = record;
  const KvDate start = now();
  WriteLogLine(LoadText(5536, {dateText()}));
  // A gas value longer than its five characters would reach the monitor
  // with its leading digits cut off: nothing is sent.
  if (const std::string bad = UnfitGasValue(r); !bad.empty()) {
    failure_ = LinkFailure::Unsendable;
    WriteLogLine("<<< " + bad + " >>>");
    WriteLogLine(LoadText(5538, {dateText()}));
    return false;
  }

  // The groups marked to send, in their order; `clear` runs after success.
  struct Group {
    std::string body;
    std::function<void()> clear;
  };
  std::vector<Group> groups;
  // True when the last reply is byte for byte the frame that was sent, meaning the monitor echoed
  // the command back.
  auto sentFrameEchoed = [this](const std::string& body) { return lastReceivedFrame_ == BuildFrame(body, EOT); };
  // Bodies only of the groups that go out: most writes send a few of 256 stations.
  for (const CommandRow* row : WriteGroups()) {
    // A per-station row makes one group for each station whose change flag is set. Other rows make
    // one group when any of their flags is on.
    if (row->perStation) {
      for (int i = 0; i < clsInstrument::kStations; ++i)
        if (r.Change_StationList(i))
          groups.push_back({WriteBody(*row, r, i), [&r, i] { r.setChange_StationList(i, false); }});
      continue;
    }
    if (!AnyFlagOn(*row, r)) continue;
    const std::string body = WriteBody(*row, r);
    // Keep leaves the flags set. IfEchoed clears them only when the reply echoed this body
    // exactly; otherwise every flag of the row is cleared.
    groups.push_back({body, [&r, row, body, sentFrameEchoed] {
      if (row->afterWrite == AfterWrite::Keep) return;
      if (row->afterWrite == AfterWrite::IfEchoed && !sentFrameEchoed(body)) return;
      for (const FlagRef f : row->flags) SetFlag(r, f, false);
    }});
  }

  // The closing "DW,W," counts as one more.
  const int total = groups.empty() ? 0 : static_cast<int>(groups.size()) + 1;
  int done = 0;
  if (total > 0) listener_->Progress(done, total);
  bool ok = true;
  bool written = false;
  // From the first command out, a cancel waits for the store.
  struct Finishing {
    uclTqif& link;
    ~Finishing() { link.setFinishing(false); }
  } finishing{*this};
  for (const Group& g : groups) {
    // A failed send or refused reply stops the loop. Groups already written keep their cleared
    // flags and stay in writtenCommands_.
    if (!sendCommand(kWritePending, g.body)) {
      ok = false;
      break;
    }
    setFinishing(true);
    waitWhile(kWritePending);
    if (status_ != kDone) {
      ok = false;
      break;
    }
    written = true;
    writtenCommands_.push_back(g.body);
    if (g.clear) g.clear();
    listener_->Progress(++done, total);
  }
  // "DW,W," goes out only when at least one group was written and every group succeeded, because
  // SendAndWait skips it once ok is false.
  if (written && SendAndWait(ok, "DW,W,")) {
    writeStored_ = true;
    listener_->Progress(++done, total);
  }

  // This can be true only when no group was marked, since any group either gets written or makes
  // ok false.
  nothingToWrite_ = ok && !written;
  if (ok)
    WriteLogLine(LoadText(5537, {dateText(), ElapsedText(now() - start)}));
  else
    WriteLogLine(LoadText(5538, {dateText()}));
  return ok && written;
}

// Sends "SZ,W," and the gas flag, then polls "SZ,C," every 10 ticks. Succeeds when a poll ends
// with status kDone and a one-character result other than SUB.
bool uclTqif::ZeroCal(const std::string& gasFlag) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  opResult_ = false;
  // A result left from an earlier calibration must not pass for this one.
  zeroResult_.clear();
  const int64_t start = ticks_;
  if (!sendCommand(kWritePending, "SZ,W," + gasFlag)) return false;
  waitWhile(kWritePending);
  if (status_ != kDone) {
    if (!cancelRequested_) WriteLogLine(LoadText(5516, {dateText()}));
    return false;
  }
  for (;;) {
    waitTicks(10);
    // A monitor that stays busy, or answers with no usable result, is not
    // polled past the limit.
    if (!cancelRequested_ && ticks_ - start >= calibrationLimitTicks_) {
      failure_ = LinkFailure::TimeLimit;
      WriteLogLine(LoadText(5434, {std::to_string(calibrationLimitTicks_ / 10)}));
      WriteLogLine(LoadText(5516, {dateText()}));
      return false;
    }
    // Only a busy answer to this poll counts: a monitor that falls silent
    // after one must not be polled forever.
    zeroResult_.clear();
    if (!sendCommand(kWritePending, "SZ,C,")) return false;
    waitWhile(kWritePending);
    // A good poll without a one-character result (hZeroCheck left zeroResult_ empty) means the
    // monitor is not done yet, so polling goes on.
    if (status_ == kDone) {
      if (zeroResult_.size() == 1 && zeroResult_[0] != SUB) {
        opResult_ = true;
        return true;
      }
      continue;
    }
    // A failed poll goes on only when hZeroCheck recorded a SUB answer and the link is still up;
    // any other failure ends the calibration.
    if (zeroResult_.size() == 1 && zeroResult_[0] == SUB && linkState_ == kLinkUp) continue;
    return false;
  }
}

// spanResult_ is cleared first, so only this command's reply (through hSpanWrite) can fill it.
// Success needs only a good reply to "S2,W,".
bool uclTqif::SpanCal(const std::string& gasFlag) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  spanResult_.clear();
  opResult_ = false;
  if (!sendCommand(kWritePending, "S2,W," + gasFlag)) return false;
  waitWhile(kWritePending);
  if (status_ != kDone) {
    if (!cancelRequested_) WriteLogLine(LoadText(5516, {dateText()}));
    return false;
  }
  opResult_ = true;
  return true;
}

bool uclTqif::ResultStatus(const std::string& text, int index) {
  // For text "0" and index 0 the size is 1, the index is in range, 0 + 1 <= 1 and text[0] is '0',
  // so the result is true. Any text that is not a single character gives false.
  if (text.size() != 1 || index < 0 || index > 4) return false;
  return static_cast<std::size_t>(index) + 1 <= text.size() && text[static_cast<std::size_t>(index)] == '0';
}

void uclTqif::setRunDensty(bool on) {
  // Turning density off first lets a read already in flight finish while the link is up. Turning
  // it on resets both tick counters.
  if (!on && densityEnabled_) {
    while (status_ == kReadPending && linkState_ == kLinkUp) pump();
    densityEnabled_ = false;
  } else if (on && !densityEnabled_) {
    densityEnabled_ = true;
    densityTicks_ = 0;
    pollTickCount_ = 0;
  }
}

// Each tick sends "DN,R," when no request is open. If the last one is still pending, the tick logs
// it and marks it stopped, so the next tick sends again; kIdle and other states send nothing.
void uclTqif::densityTick() {
  if (status_ == kStopped || status_ == kDone) {
    status_ = kReadPending;
    retryCount_ = 0;
    DataSend(BuildFrame("DN,R,", EOT), true);
  } else if (status_ == kReadPending) {
    WriteLogLine(LoadText(5560, {dateText()}));
    status_ = kStopped;
  }
}

// Whether "RO,W," was acknowledged is kept in powerOffAcknowledged_ and does not change the
// result. Both ports are closed and the link is marked down either way, and the IrDA port is
// reopened when serial is not in use.
bool uclTqif::BodyPowerOff() {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  if (cancelRequested_) {
    cancelHit_ = true;
    return false;
  }
  WriteLogLine(LoadText(5506));
  sendCommand(kWritePending, "RO,W,");
  waitWhile(kWritePending);
  powerOffAcknowledged_ = status_ == kDone;
  if (serial_ && serial_->isOpen()) serial_->setOpen(false);
  if (irda_) irda_->setOpen(false);
  waitTicks(50);
  linkState_ = kLinkDown;
  status_ = kIdle;
  if (!serialComm_ && irda_) irda_->setOpen(true);
  WriteLogLine(LoadText(5507));
  return !cancelRequested_;
}

bool uclTqif::SetDateTime(KvDate when) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  // "YYMMDDhhnnss" gives the 12 digits that hDateRead takes apart. hDateWrite accepts only a reply
  // identical to this frame.
  if (!sendCommand(kWritePending, "HC,W," + FormatDate(when, "YYMMDDhhnnss"))) return false;
  waitWhile(kWritePending);
  return status_ == kDone;
}

bool uclTqif::SetPump(bool on) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  if (!sendCommand(kWritePending, std::string("BP,W,") + (on ? "1" : "0"))) return false;
  waitWhile(kWritePending);
  return status_ == kDone;
}

}  // namespace kv
