#include "link/tqif.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "base/atomic_file.h"
#include "base/texts.h"
#include "link/frame.h"
#include "record/cls_instrument.h"
#include "record/settings_catalogue.h"

namespace kv {

static_assert(uclTqif::kReadSlots == kReadSlots);

uclTqif::uclTqif() : listener_(&nullListener_), readCommandTable_(ReadCommandBodies()) {}

uclTqif::~uclTqif() {
  if (serial_) serial_->setEventSink({});
  if (irda_) irda_->setEventSink({});
}

void uclTqif::setSerialPort(Port* port) {
  if (serial_) serial_->setEventSink({});
  serial_ = port;
  if (!serial_) return;
  serial_->setEventSink([this](int code) { serialEvent(code); });
  serial_->setDtr(false);
  serial_->setRts(false);
  serial_->setHandshaking(0);
  serial_->setSettings("115200,n,8,1");
}

void uclTqif::setIrdaPort(Port* port) {
  if (irda_) irda_->setEventSink({});
  irda_ = port;
  if (!irda_) return;
  irda_->setEventSink([this](int code) { irdaEvent(code); });
}

void uclTqif::setLogFolder(std::string folder) {
  logFolder_ = std::move(folder);
  logRefused_ = false;
  if (logFile_.is_open()) logFile_.close();
}

// ---------------------------------------------------------------- ports

bool uclTqif::IrdaActive() const { return !serialComm_ && irda_ && irda_->linkActive(); }

Port* uclTqif::activePort() const { return IrdaActive() ? irda_ : serial_; }

int16_t uclTqif::CommPort() const { return serial_ ? static_cast<int16_t>(serial_->commPort()) : commPort_; }
void uclTqif::setCommPort(int16_t number) {
  commPort_ = number;
  if (serial_) serial_->setCommPort(number);
}
std::string uclTqif::Settings() const {
  Port* p = activePort();
  return p ? p->settings() : commSettings_;
}
void uclTqif::setSettings(const std::string& settings) {
  commSettings_ = settings;
  if (Port* p = activePort()) p->setSettings(settings);
}
bool uclTqif::DTREnable() const {
  Port* p = activePort();
  return p ? p->dtr() : dtr_;
}
void uclTqif::setDTREnable(bool on) {
  dtr_ = on;
  if (Port* p = activePort()) p->setDtr(on);
}
bool uclTqif::RTSEnable() const {
  Port* p = activePort();
  return p ? p->rts() : rts_;
}
void uclTqif::setRTSEnable(bool on) {
  rts_ = on;
  if (Port* p = activePort()) p->setRts(on);
}
int16_t uclTqif::Handshaking() const {
  Port* p = activePort();
  return p ? static_cast<int16_t>(p->handshaking()) : handshaking_;
}
void uclTqif::setHandshaking(int16_t mode) {
  handshaking_ = mode;
  if (Port* p = activePort()) p->setHandshaking(mode);
}
bool uclTqif::PortOpen() const {
  Port* p = activePort();
  return p && p->isOpen();
}

void uclTqif::setPortOpen(bool open) {
  Port* p = activePort();
  if (!p) return;
  // Opening an open port changes nothing: a running link stays up.
  const bool wasOpen = p->isOpen();
  try {
    p->setOpen(open);
  } catch (const std::exception&) {
    return;  // a failure to open is swallowed; PortOpen() tells
  }
  // A closed port has no link: the next port must connect on its own.
  if (!open) {
    linkState_ = kLinkDown;
    retryCount_ = 0;
  }
  if (open && !wasOpen && p == serial_ && serial_->isOpen()) {
    const int modem = serial_->modemStatus();
    if (modem < 0 || (modem & (kModemCts | kModemDsr)) != 0) startLink();
  }
}

void uclTqif::startLink() {
  linkState_ = kLinkConnecting;
  retryCount_ = 0;
}

void uclTqif::linkDropped() {
  // A transaction that was waiting fails: its reply can no longer come.
  const bool pending = status_ == kReadPending || status_ == kWritePending;
  if (pending) failure_ = LinkFailure::LinkDown;
  linkState_ = kLinkDown;
  status_ = pending ? kFailed : kDone;
  retryCount_ = 0;
  listener_->OnDisconnect();
}

// ---------------------------------------------------------------- sending

void uclTqif::DataSend(const std::string& datas, bool initFlag) {
  receiveBuffer_.clear();
  if (IrdaActive()) {
    const int saved = irda_->expectedBlockSize();
    irda_->setExpectedBlockSize(0);
    irda_->write(datas);
    irda_->setExpectedBlockSize(saved);
  } else if (serial_) {
    serial_->write(datas);
  }
  listener_->StsTransmit();
  lastCommand_ = datas;
  timeoutCountdown_ = timeoutTicks_;
  if (initFlag) retryCount_ = 0;
  dataReceived_ = false;
  WriteLogLine(LoadText(5552, {RenderControlChars(datas)}));
}

void uclTqif::sendBlockAck(char ackChar) {
  const std::size_t length = lastCommand_.find("IH") != std::string::npos ? 7 : 5;
  std::string body = lastCommand_.size() > 5 ? lastCommand_.substr(5, length) : std::string();
  body += ackChar;
  DataSend(BuildFrame(body, ETB), ackChar == ACK);
}

void uclTqif::retryConnectEvent() {
  if (retryCount_ > 1) {
    int16_t count = retryCount_;
    listener_->ConnectRetry(count);
  }
}

// ---------------------------------------------------------------- receiving

void uclTqif::serialEvent(int code) {
  if (!serial_) return;
  const bool lineChange = code == comm::kCtsChange || code == comm::kDsrChange;
  // A port that closed itself (device lost) still reports its lines dropping.
  if (!serial_->isOpen() && !lineChange) return;
  switch (code) {
    case comm::kBreak:
      WriteLogLine(LoadText(5542, {dateText()}));
      return;
    case comm::kFrame:
      WriteLogLine(LoadText(5543, {dateText()}));
      failTransaction(LinkFailure::NoAnswer);
      return;
    case comm::kOverrun:
      WriteLogLine(LoadText(5544, {dateText()}));
      failTransaction(LinkFailure::NoAnswer);
      return;
    case comm::kRxOver:
      WriteLogLine(LoadText(5545, {dateText()}));
      failTransaction(LinkFailure::NoAnswer);
      return;
    case comm::kRxParity:
      WriteLogLine(LoadText(5546, {dateText()}));
      failTransaction(LinkFailure::NoAnswer);
      return;
    case comm::kTxFull:
      if (linkState_ == kLinkConnecting) return;
      WriteLogLine(LoadText(5547, {dateText()}));
      status_ = kDone;
      return;
    case comm::kDcb:
      WriteLogLine(LoadText(5548, {dateText()}));
      status_ = kDone;
      return;
    case comm::kCtsChange:
    case comm::kDsrChange: {
      const int modem = serial_->isOpen() ? serial_->modemStatus() : 0;
      if (modem >= 0 && (modem & (kModemCts | kModemDsr)) == 0) {
        linkDropped();
      } else if (modem > 0 || linkState_ == kLinkDown) {
        // Lines that cannot be read say nothing new about a running link.
        startLink();
      }
      return;
    }
    case comm::kReceive: {
      listener_->StsTransmit();
      std::string bytes = serial_->readAll();
      if (!bytes.empty()) dataReceived_ = true;
      receiveBuffer_ += bytes;
      frameLoop(false);
      return;
    }
    default:
      return;
  }
}

void uclTqif::irdaEvent(int code) {
  if (!irda_) return;
  if (code == comm::kIrdaLink) {
    if (linkState_ == kLinkDown) {
      WriteLogLine(LoadText(5550, {dateText()}));
      retryCount_ = 0;
      receiveBuffer_.clear();
      pollTickCount_ = 0;
      linkState_ = kLinkConnecting;
    }
    return;
  }
  if (code == comm::kReceive) {
    listener_->StsTransmit();
    std::string bytes = irda_->readAll();
    if (!bytes.empty()) dataReceived_ = true;
    receiveBuffer_ += bytes;
    frameLoop(true);
    listener_->StsIdle();
    return;
  }
  failTransaction(LinkFailure::LinkDown);
  const int number = irda_->lastError();
  if (code == comm::kIrdaError) {
    WriteLogLine("Soket Error[" + dateText() + "](" + std::to_string(number) + ")");
    listener_->IrDAError(number);
  } else {
    WriteLogLine("IrDA Error[" + dateText() + "][" + std::to_string(code) + "] (" + std::to_string(number) + ")");
  }
}

void uclTqif::frameLoop(bool keepLastFrame) {
  while (receiveBuffer_.find_first_of("\x17\x04\r") != std::string::npos) {
    // A line end (CR LF after a reply) is no part of any reply.
    const std::size_t text = receiveBuffer_.find_first_not_of("\r\n");
    if (text == std::string::npos && receiveBuffer_.find('\n') != std::string::npos) {
      receiveBuffer_.clear();
      return;
    }
    if (text != std::string::npos && text > 0 && receiveBuffer_[text] == STX) receiveBuffer_.erase(0, text);
    if (!awaiting()) {
      // Nothing waits: a late reply or stray bytes. Answering them would
      // resend a command that already ended, or store a late value.
      if (receiveBuffer_.find_first_not_of("\r\n") != std::string::npos) {
        WriteLogLine(LoadText(5549, {RenderControlChars(receiveBuffer_)}));
        WriteLogLine("<<< No command waits for this: dropped >>>");
      }
      receiveBuffer_.clear();
      return;
    }
    const std::size_t end = FindFrameEnd(receiveBuffer_);
    if (end == std::string::npos) {
      // A frame still arriving may hold a CR (it separates fields): wait for
      // its terminator, or the time-out. Without a frame start, a CR is a
      // broken reply.
      if (receiveBuffer_.find(STX) != std::string::npos) return;
      // A command that is never sent twice: drop the CR and wait for the
      // reply or the time-out.
      if (!inBlocks() && NeverResent(lastCommand_)) {
        receiveBuffer_.clear();
        return;
      }
      if (retryCount_ >= retry_) {
        // Dropped rather than kept: kept, the loop would never end.
        receiveBuffer_.clear();
        failTransaction(exhausted());
        return;
      }
      ++retryCount_;
      retryConnectEvent();
      resend();
      continue;
    }
    // Bytes ahead of the frame's STX are no part of it: kept, they would
    // shift its key and payload.
    if (const std::size_t start = FrameStart(std::string_view(receiveBuffer_).substr(0, end)); start > 0) {
      WriteLogLine(LoadText(5549, {RenderControlChars(receiveBuffer_.substr(0, start))}));
      WriteLogLine("<<< Bytes ahead of the frame start: dropped >>>");
      receiveBuffer_.erase(0, start);
      continue;
    }
    const std::string frame = receiveBuffer_.substr(0, end + 1);
    receiveBuffer_.erase(0, end + 1);
    WriteLogLine(LoadText(5549, {RenderControlChars(frame)}));
    // A late reply to the command before, arriving after its resend was
    // answered, must not complete the command now waiting.
    if (IsReplyToAnotherCommand(frame)) {
      WriteLogLine("<<< Reply to another command >>>");
      continue;
    }
    if (keepLastFrame) lastReceivedFrame_ = frame;
    const bool good = ParseReply(frame);
    if (!good && AckChar(frame) == NAK) nakSeen_ = true;
    if (good) {
      if (frame.back() == ETB)
        sendBlockAck(ACK);
      else
        status_ = kDone;
      continue;
    }
    if (retryCount_ >= retry_) {
      failTransaction(exhausted());
      continue;
    }
    ++retryCount_;
    retryConnectEvent();
    // A bad block is asked for again with a NAK, never with the previous ACK.
    if (frame.back() == ETB)
      sendBlockAck(NAK);
    else
      resend();
  }
}

bool uclTqif::NeverResent(const std::string& frame) {
  // They start a calibration: a second copy, sent after a late
  // acknowledgement, would start a second one.
  const std::string key = FrameKey(frame);
  return key == "SZ,W" || key == "S2,W";
}

void uclTqif::resend() {
  if (inBlocks()) {
    sendBlockAck(NAK);
  } else if (!NeverResent(lastCommand_)) {
    DataSend(lastCommand_);
  }
}

// ---------------------------------------------------------------- timer

void uclTqif::timerTick() {
  if (!timerEnabled_) return;
  ++ticks_;
  ++pollTickCount_;

  if (linkState_ == kLinkConnecting && status_ != kReadPending) {
    WriteLogLine(LoadText(5512));
    // The first poll always goes out, whatever Retry says.
    if (retryCount_ >= std::max<int16_t>(retry_, 1)) {
      status_ = kIdle;
      linkState_ = kLinkDown;
      listener_->AlarmMessage(LoadText(5405));
    } else {
      ++retryCount_;
      if (retryCount_ % 5 == 0 && retryCount_ > 1) {
        int16_t count = static_cast<int16_t>(retryCount_ / 5);
        listener_->ConnectRetry(count);
      }
      status_ = kReadPending;
      DataSend(BuildFrame("RC,R,", EOT));
    }
    pollTickCount_ = 0;
  }

  if (linkState_ == kLinkConnecting && status_ == kReadPending && pollTickCount_ > 10) {
    status_ = kIdle;
    pollTickCount_ = 0;
  }

  if (linkState_ == kLinkUp) {
    if (timeoutCountdown_ >= 1) {
      --timeoutCountdown_;
    } else if (retryCount_ >= retry_) {
      if (status_ != kDone && status_ != kStopped) {
        failTransaction(exhausted());
        dataReceived_ = false;
      }
    } else {
      ++retryCount_;
      if (awaiting()) resend();
    }
  }

  if (irda_) {
    if (irdaPollCountdown_ < 1) {
      irda_->linkPoll();
      irdaPollCountdown_ = 5;
    } else {
      --irdaPollCountdown_;
    }
  }

  if (densityEnabled_ && ++densityTicks_ >= 10) {
    densityTicks_ = 0;
    densityTick();
  }
}

// ---------------------------------------------------------------- log

std::string uclTqif::dateText() const { return GeneralDate(now()); }

void uclTqif::WriteLogLine(const std::string& text) {
  const std::string line = FormatDate(now(), "hh:nn:ss") + " " + text;
  if (logObserver_) logObserver_(line);
  if (logFolder_.empty() || logRefused_) return;
  const std::filesystem::path path = std::filesystem::path(logFolder_) / "SerialLog.log";
  if (!logFile_.is_open() || !std::filesystem::exists(path)) {
    if (logFile_.is_open()) logFile_.close();
    // A device node or a FIFO in its place is never opened (a FIFO would
    // block the program): the log is not written, and that is said once.
    if (const std::string refusal = NotRegularFileError(path); !refusal.empty()) {
      logRefused_ = true;
      if (logObserver_) logObserver_(FormatDate(now(), "hh:nn:ss") + " <<< " + refusal + " >>>");
      return;
    }
    logFile_.open(path, std::ios::app | std::ios::binary);
    if (!logFile_) return;
  }
  logFile_ << line << "\r\n";
  logFile_.flush();
}

// ---------------------------------------------------------------- waiting

void uclTqif::pump() {
  if (!pump_) throw std::logic_error("link used without an event pump");
  pump_();
}

void uclTqif::waitWhile(TransactionStatus status) {
  while (status_ == status) {
    if (linkState_ != kLinkUp) {
      failTransaction(LinkFailure::LinkDown);
      return;
    }
    pump();
  }
}

void uclTqif::waitTicks(int32_t ticks) {
  pollTickCount_ = 0;
  while (pollTickCount_ < ticks && timerEnabled_ && !cancelRequested_) pump();
}

// ---------------------------------------------------------------- cancel

void uclTqif::Cancel() {
  if (finishing_) {
    densityEnabled_ = false;
    if (cancelHeld_) return;
    cancelHeld_ = true;  // before the log line: its observers may cancel again
    WriteLogLine("<<< Cancel held: the write has begun and runs on to its store >>>");
    return;
  }
  CancelNow();
}

void uclTqif::setFinishing(bool on) {
  if (finishing_ == on) return;
  finishing_ = on;
  if (!on && cancelHeld_) {
    // What the write did stands; whatever the command does after it is cancelled.
    cancelHeld_ = false;
    cancelRequested_ = true;
  }
  listener_->CancellableChanged(!on);
}

void uclTqif::CancelNow() {
  cancelRequested_ = true;
  densityEnabled_ = false;
  // The wait of the running transaction (or of a live reading) ends now;
  // its late reply finds nothing waiting and is dropped. Connection polls
  // are no operation and go on.
  if (linkState_ == kLinkUp && awaiting()) status_ = kStopped;
  if (operating_) cancelHit_ = true;
}

void uclTqif::failTransaction(LinkFailure why) {
  if (awaiting()) failure_ = why;
  status_ = kFailed;
}

int uclTqif::ReadCommandCount() const {
  return static_cast<int>(std::count_if(readCommandTable_.begin(), readCommandTable_.end(),
                                        [](const std::string& body) { return !body.empty(); }));
}

uclTqif::OperationScope::~OperationScope() {
  link_.operating_ = false;
  link_.lastFailure_ = link_.cancelHit_ ? LinkFailure::Cancelled : link_.failure_;
  if (link_.cancelHit_) link_.WriteLogLine(LoadText(5433, {link_.dateText()}));
}

bool uclTqif::sendCommand(TransactionStatus status, const std::string& body) {
  if (cancelRequested_) {
    cancelHit_ = true;
    status_ = kStopped;
    return false;
  }
  status_ = status;
  nakSeen_ = false;
  failure_ = LinkFailure::None;
  DataSend(BuildFrame(body, EOT), true);
  return true;
}

}  // namespace kv
