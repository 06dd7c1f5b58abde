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

namespace kv {

void uclTqif::sendRead(clsInstrument& record, const std::string& body,
                       void (LinkListener::*relay)(const std::string&)) {
  if (!sendCommand(kReadPending, body)) return;
  while (status_ == kReadPending) {
    // A progress text the parser left in the record is raised once.
    if (!record.MessageString().empty()) {
      (listener_->*relay)(record.MessageString());
      record.setMessageString("");
    }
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
  record.setFailLine(filled.FailLine());
  return false;
}

bool uclTqif::GetInstrument(clsInstrument* record) {
  if (operating_) return nestedOperation();
  const OperationScope scope(*this);
  if (!record) return false;
  clsInstrument copy = *record;
  copy.ClearDatas();
  copy.setFailLine("");
  {
    const TargetScope target(instrument_, &copy, record);
    const int total = ReadCommandCount();
    int done = 0;
    listener_->Progress(done, total);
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

bool uclTqif::SendAndWait(bool& ok, const std::string& body) {
  if (!ok) return false;
  if (!sendCommand(kWritePending, body)) return ok = false;
  waitWhile(kWritePending);
  if (status_ != kDone) ok = false;
  return status_ == kDone;
}

bool uclTqif::SetInstrument(clsInstrument* record) {
  nothingToWrite_ = false;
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
  auto group = [&](bool gate, std::string body, std::function<void()> clear) {
    if (gate) groups.push_back({std::move(body), std::move(clear)});
  };
  const std::function<void()> none;
  const int point = r.GasPoint(0);
  auto sentFrameEchoed = [this](const std::string& body) { return lastReceivedFrame_ == BuildFrame(body, EOT); };
  group(r.Change_SpecNo(), "BS,W," + FixedText(r.SpecNo(), 10), [&] { r.setChange_SpecNo(false); });
  group(r.Change_UserID(), "XZ,W," + FixedText(r.UserID(), 16), [&] { r.setChange_UserID(false); });
  group(r.Change_StationID(), "XS,W,****," + FixedText(r.StationID(), 16), [&] { r.setChange_StationID(false); });
  group(r.Change_SerialNo(), "IN,W," + FixedText(r.SerialNo(), 20), [&] { r.setChange_SerialNo(false); });
  group(r.Change_DummySerial(), "HN,W," + FixedText(r.DummySerial(), 20), [&] { r.setChange_DummySerial(false); });
  group(r.Change_GasEnable(0), "GJ,W," + GasField(r, 0), [&] { r.setChange_GasEnable(0, false); });
  group(r.Change_AlarmMode(), "AP,W," + std::to_string(r.AlarmMode()), [&] { r.setChange_AlarmMode(false); });
  group(r.Change_DispCalLimit(), std::string("SD,W,") + (r.DispCalLimit() != 0 ? "1" : "0"),
        [&] { r.setChange_DispCalLimit(false); });
  group(r.Change_CalCheck(), "SM,W," + std::to_string(r.CalCheck()), [&] { r.setChange_CalCheck(false); });
  group(r.Change_Confirmation(), "XB,W," + std::to_string(r.Confirmation()),
        [&] { r.setChange_Confirmation(false); });
  group(r.Change_LogOverWrite(), "XW,W," + std::to_string(r.LogOverWrite()),
        [&] { r.setChange_LogOverWrite(false); });
  group(r.Change_LcdBackLight(), "XT,W," + Hex4(r.LcdBackLight()), [&] { r.setChange_LcdBackLight(false); });
  group(r.Change_autoBackLight(), "UQ,W," + std::to_string(r.autoBackLight()),
        [&] { r.setChange_autoBackLight(false); });
  group(r.Change_StelTwaOnOff(), "AM,W," + std::to_string(r.StelTwaOnOff()), none);
  group(r.Change_BumpTime() || r.Change_BumpThreshold() || r.Change_BumpFailAfter() || r.Change_BumpFailCalTime(),
        "BU,W," + std::to_string(r.BumpTime()) + "," + std::to_string(r.BumpThreshold()) + "," +
            std::to_string(r.BumpFailCalTime()) + "," + std::to_string(r.BumpFailAfter()),
        none);
  group(r.Change_AlarmOnOff(), "AF,W," + std::to_string(r.AlarmOnOff()), none);
  group(r.Change_AlarmO2(), "AT,W," + std::to_string(r.AlarmO2()), [&] { r.setChange_AlarmO2(false); });
  const std::string a1 = "A1,W," + Fix5Text(r.Warning(0), point);
  group(r.Change_Warn(0), a1, [&, a1] {
    if (sentFrameEchoed(a1)) r.setChange_Warn(0, false);
  });
  const std::string a2 = "A2,W," + Fix5Text(r.Alarm(0), point);
  group(r.Change_Alarm(0), a2, [&, a2] {
    if (sentFrameEchoed(a2)) r.setChange_Alarm(0, false);
  });
  const std::string sa = "SA,W," + Fix5Text(r.AutoCalib(0), point);
  group(r.Change_AutoCal(0), sa, [&, sa] {
    if (sentFrameEchoed(sa)) r.setChange_AutoCal(0, false);
  });
  group(r.Change_Stel(0), "AS,W," + Fix5Text(r.Stel(0), point), [&] { r.setChange_Stel(0, false); });
  group(r.Change_Twa(0), "AW,W," + Fix5Text(r.Twa(0), point), [&] { r.setChange_Twa(0, false); });
  group(r.Change_CalLimit(), "SC,W," + Hex4(r.CalLimit()), [&] { r.setChange_CalLimit(false); });
  group(r.Change_Interval(), "XP,W," + Hex4(r.Intervals()), [&] { r.setChange_Interval(false); });
  group(r.Change_SpecType(), "UJ,W," + r.SpecType(), [&] { r.setChange_SpecType(false); });
  group(r.Change_AutoZero(), "SJ,W," + std::to_string(r.AutoZero()), [&] { r.setChange_AutoZero(false); });
  group(r.Change_DemandZero(), "SG,W," + std::to_string(r.DemandZero()), [&] { r.setChange_DemandZero(false); });
  group(r.Change_BuzzerType(), "JT,W," + std::to_string(r.BuzzerType()), [&] { r.setChange_BuzzerType(false); });
  for (int i = 0; i < clsInstrument::kStations; ++i)
    group(r.Change_StationList(i), "XS,W," + Hex4(i) + "," + FixedText(r.StationList(i), 16),
          [&r, i] { r.setChange_StationList(i, false); });

  // The closing "DW,W," counts as one more.
  const int total = groups.empty() ? 0 : static_cast<int>(groups.size()) + 1;
  int done = 0;
  if (total > 0) listener_->Progress(done, total);
  bool ok = true;
  bool written = false;
  for (const Group& g : groups) {
    if (!SendAndWait(ok, g.body)) break;
    written = true;
    if (g.clear) g.clear();
    listener_->Progress(++done, total);
  }
  if (written && SendAndWait(ok, "DW,W,")) listener_->Progress(++done, total);

  nothingToWrite_ = ok && !written;
  if (ok)
    WriteLogLine(LoadText(5537, {dateText(), ElapsedText(now() - start)}));
  else
    WriteLogLine(LoadText(5538, {dateText()}));
  return ok && written;
}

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
    if (status_ == kDone) {
      if (zeroResult_.size() == 1 && zeroResult_[0] != SUB) {
        opResult_ = true;
        return true;
      }
      continue;
    }
    if (zeroResult_.size() == 1 && zeroResult_[0] == SUB && linkState_ == kLinkUp) continue;
    return false;
  }
}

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
  if (text.size() != 1 || index < 0 || index > 4) return false;
  return static_cast<std::size_t>(index) + 1 <= text.size() && text[static_cast<std::size_t>(index)] == '0';
}

void uclTqif::setRunDensty(bool on) {
  if (!on && densityEnabled_) {
    while (status_ == kReadPending && linkState_ == kLinkUp) pump();
    densityEnabled_ = false;
  } else if (on && !densityEnabled_) {
    densityEnabled_ = true;
    densityTicks_ = 0;
    pollTickCount_ = 0;
  }
}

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
