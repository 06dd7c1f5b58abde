#pragma once
// The link to one monitor: frames, the transaction engine with its time-outs,
// retries and connection polling, the reply parser and the operations built on
// them. Plain C++: it never sleeps and owns no thread or timer. The host calls
// timerTick() every 100 ms and forwards port events; waits call the injected
// pump, which must process pending events or wait briefly for the next one.
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/kv_date.h"
#include "base/token.h"
#include "link/frame.h"
#include "link/port.h"

namespace kv {

class clsInstrument;

// Why the last operation failed; None after one that succeeded.
enum class LinkFailure {
  None,
  NoAnswer,    // no usable reply after the retries (time-outs, broken replies, port errors)
  MonitorNak,  // the monitor answered with a NAK and never accepted
  LinkDown,    // the link went down while a reply was awaited
  Cancelled,   // stopped by Cancel()
  Nested,      // refused: another operation was running
  Unsendable,  // refused before sending: a value would not go out whole
  TimeLimit,   // a zero calibration gave no result within its limit
};

// Events raised to the host.
class LinkListener {
 public:
  virtual ~LinkListener() = default;
  virtual void OnConnect() {}
  virtual void Densty(float /*value*/) {}
  virtual void ConnectRetry(int16_t& /*count*/) {}
  virtual void InstMessage(const std::string& /*text*/) {}
  virtual void InterMessage(const std::string& /*text*/) {}
  virtual void AlarmMessage(const std::string& /*text*/) {}
  virtual void OnDisconnect() {}
  virtual void IrDAError(int /*number*/) {}
  virtual void StsTransmit() {}
  virtual void StsIdle() {}
  // A command of the running operation succeeded: `done` of `total` so far.
  virtual void Progress(int /*done*/, int /*total*/) {}
  // Whether Cancel() stops the running operation now; false while a write
  // that has begun runs on to its store.
  virtual void CancellableChanged(bool /*cancellable*/) {}
};

// The state of the transaction in flight. The numbers are the ones the serial
// log and the monitor's documentation use.
enum class TransactionStatus : int32_t { Idle = 0, Stopped = 2, ReadPending = 4, WritePending = 5, Done = 6, Failed = 7 };
// The link to the monitor: no port or no answer, polling, connected.
enum class LinkState : int32_t { Down = 0, Connecting = 2, Up = 3 };
inline std::ostream& operator<<(std::ostream& out, TransactionStatus s) { return out << static_cast<int32_t>(s); }
inline std::ostream& operator<<(std::ostream& out, LinkState s) { return out << static_cast<int32_t>(s); }

class uclTqif {
 public:
  static constexpr TransactionStatus kIdle = TransactionStatus::Idle, kStopped = TransactionStatus::Stopped,
                                     kReadPending = TransactionStatus::ReadPending,
                                     kWritePending = TransactionStatus::WritePending, kDone = TransactionStatus::Done,
                                     kFailed = TransactionStatus::Failed;
  static constexpr kv::LinkState kLinkDown = kv::LinkState::Down, kLinkConnecting = kv::LinkState::Connecting,
                                 kLinkUp = kv::LinkState::Up;
  static constexpr int kReadSlots = 323;

  uclTqif();
  ~uclTqif();
  uclTqif(const uclTqif&) = delete;
  uclTqif& operator=(const uclTqif&) = delete;

  // Wiring. Ports are owned by the host; either may be null.
  void setSerialPort(Port* port);
  void setIrdaPort(Port* port);
  void setListener(LinkListener* listener) { listener_ = listener; }
  void setPump(std::function<void()> pump) { pump_ = std::move(pump); }
  void setClock(std::function<KvDate()> now) { now_ = std::move(now); }
  // Folder of "SerialLog.log"; empty: no file. The observer sees every line.
  void setLogFolder(std::string folder);
  const std::string& logFolder() const { return logFolder_; }
  void setLogObserver(std::function<void(const std::string&)> observer) { logObserver_ = std::move(observer); }

  // Port events and the 100 ms tick.
  void serialEvent(int code);
  void irdaEvent(int code);
  void timerTick();

  // Properties.
  bool SerialComm() const { return serialComm_; }
  void setSerialComm(bool v) { serialComm_ = v; }
  int16_t Timeout() const { return static_cast<int16_t>(timeoutTicks_ / 10); }
  void setTimeout(int16_t seconds) { timeoutTicks_ = static_cast<int16_t>(seconds * 10); }
  int16_t TimeoutTicks() const { return timeoutTicks_; }
  int16_t Retry() const { return retry_; }
  void setRetry(int16_t v) { retry_ = v; }
  TransactionStatus Status() const { return status_; }
  void setStatus(TransactionStatus v) { status_ = v; }
  bool Connected() const { return linkState_ == kLinkUp; }
  void setConnected(bool) {}
  bool TimerEnabled() const { return timerEnabled_; }
  void setTimerEnabled(bool v) { timerEnabled_ = v; }
  clsInstrument* Instrument() const { return instrument_; }
  void setInstrument(clsInstrument* record) { instrument_ = record; }

  // Forwarded to the active port.
  int16_t CommPort() const;
  void setCommPort(int16_t number);
  std::string Settings() const;
  void setSettings(const std::string& settings);
  bool DTREnable() const;
  void setDTREnable(bool on);
  bool RTSEnable() const;
  void setRTSEnable(bool on);
  int16_t Handshaking() const;
  void setHandshaking(int16_t mode);
  bool PortOpen() const;
  // Opening failures are swallowed (PortOpen() stays false). A serial port
  // whose modem lines cannot be read, or are already on, starts connection
  // polling at once: no line change will ever announce the monitor.
  void setPortOpen(bool open);
  bool IrdaActive() const;

  // Internal state, readable for hosts and tests.
  kv::LinkState LinkState() const { return linkState_; }
  int16_t RetryCount() const { return retryCount_; }
  int16_t TimeoutCountdown() const { return timeoutCountdown_; }
  int32_t PollTickCount() const { return pollTickCount_; }
  const std::string& LastCommand() const { return lastCommand_; }
  const std::string& ReceiveBuffer() const { return receiveBuffer_; }
  const std::string& LastReceivedFrame() const { return lastReceivedFrame_; }
  bool DataReceived() const { return dataReceived_; }
  const std::string& ReadCommand(int slot) const { return readCommandTable_.at(static_cast<std::size_t>(slot)); }
  const std::string& ZeroResultText() const { return zeroResult_; }
  const std::string& SpanResultText() const { return spanResult_; }

  void DataSend(const std::string& datas, bool initFlag = false);
  void AddLog(const std::string& text) { WriteLogLine(text); }
  // The reply parser: stores a reply frame's values in Instrument().
  bool ParseReply(const std::string& frame);

  // Operations.
  bool GetInstrument(clsInstrument* record);
  bool GetLatestHistory(clsInstrument* record);
  bool GetGasInfo(clsInstrument* record);
  bool GetAutoCalDensty(clsInstrument* record);
  // Sends the read commands given ("A2,R,", "XS,R,0003") into a copy of the
  // record, which replaces the record only when every one succeeded.
  bool ReadCommands(clsInstrument* record, const std::vector<std::string>& bodies);
  bool SetInstrument(clsInstrument* record);
  bool ZeroCal(const std::string& gasFlag);
  bool SpanCal(const std::string& gasFlag);
  bool ZeroStatus(int index) const { return ResultStatus(zeroResult_, index); }
  bool SpanStatus(int index) const { return ResultStatus(spanResult_, index); }
  bool RunDensty() const { return densityEnabled_; }
  void setRunDensty(bool on);
  // True in every case; whether the monitor acknowledged is kept apart.
  bool BodyPowerOff();
  bool PowerOffAcknowledged() const { return powerOffAcknowledged_; }
  // The last SetInstrument found nothing marked to send (its False is no failure).
  bool NothingToWrite() const { return nothingToWrite_; }
  // The write commands ("AP,W,1") the monitor acknowledged in the last
  // SetInstrument, and whether the closing store was acknowledged too.
  const std::vector<std::string>& WrittenCommands() const { return writtenCommands_; }
  bool WriteStored() const { return writeStored_; }
  bool SetDateTime(KvDate when);
  bool SetPump(bool on);

  // A zero calibration that has no result after this many seconds fails.
  void setCalibrationLimit(int seconds) { calibrationLimitTicks_ = seconds < 1 ? 10 : seconds * 10; }
  int CalibrationLimit() const { return calibrationLimitTicks_ / 10; }
  // Stops the running operation and every one started after it until
  // ResetCancel(): nothing more is sent, waits end at once and the operation
  // returns false. Live readings are switched off. Callable from the pump
  // and from event handlers; it never waits. Once a write has sent its first
  // command it is not stopped: half a write, not stored, would leave the
  // monitor's working settings apart from what it keeps. It runs on to its
  // store (its time-outs still bound it) and the cancel takes effect after.
  void Cancel();
  // Stops even such a write, at once.
  void CancelNow();
  void ResetCancel() { cancelRequested_ = false; }
  bool CancelRequested() const { return cancelRequested_; }
  // Why the last operation returned false (an operation refused as nested
  // leaves Nested here until the next one ends).
  LinkFailure LastFailure() const { return lastFailure_; }
  // Commands a full read (GetInstrument) sends.
  int ReadCommandCount() const;

  // The reply keys ("AP,R") the parser has a handler for.
  static std::vector<std::string_view> ReplyKeys();

 struct Reply;  // one reply being parsed

 private:
  using Handler = bool (uclTqif::*)(Reply&);
  struct HandlerEntry {
    const char* key;
    Handler handler;
  };
  static const HandlerEntry kHandlers[];
  static const HandlerEntry* FindHandler(std::string_view key);

  Port* activePort() const;
  void WriteLogLine(const std::string& text);
  void frameLoop(bool keepLastFrame);
  // A transaction waits for its reply (a read, a write or a connection poll).
  bool awaiting() const { return status_ == kReadPending || status_ == kWritePending; }
  // The last thing sent acknowledged a block: a multi-block reply is running.
  bool inBlocks() const { return !lastCommand_.empty() && lastCommand_.back() == ETB; }
  // Asks again for what did not come whole: the same block of a multi-block
  // reply, or the command unless it starts an action on the monitor.
  void resend();
  static bool NeverResent(const std::string& frame);
  // The acknowledgement character of a reply frame, 11th from STX.
  static char AckChar(const std::string& frame);
  // Ends the waiting transaction as failed for `why`.
  void failTransaction(LinkFailure why);
  LinkFailure exhausted() const { return nakSeen_ ? LinkFailure::MonitorNak : LinkFailure::NoAnswer; }
  // Sends one command of an operation; false (Status stopped) after Cancel().
  bool sendCommand(TransactionStatus status, const std::string& body);
  bool IsReplyToAnotherCommand(const std::string& frame) const;
  void sendBlockAck(char ackChar);
  void retryConnectEvent();
  void densityTick();
  void startLink();
  void linkDropped();
  KvDate now() const { return now_ ? now_() : KvDate::now(); }
  std::string dateText() const;
  void pump();
  // Waits while Status() equals `status`; an operation cannot outlive its link.
  void waitWhile(TransactionStatus status);
  void waitTicks(int32_t ticks);
  bool SendAndWait(bool& ok, const std::string& body);
  bool SingleRead(clsInstrument* record, const char* body);
  // A failed read leaves the caller's record as it was, but names the command that failed.
  bool readFailed(clsInstrument& record, const clsInstrument& filled);
  // Sends a read command and waits for its end, relaying progress texts.
  void sendRead(clsInstrument& record, const std::string& body, void (LinkListener::*relay)(const std::string&));
  static bool ResultStatus(const std::string& text, int index);

  // Reply handlers.
  bool formatError();
  bool responseError();
  bool hRomNumber(Reply&);
  bool hSum(Reply&);
  bool hSerialNo(Reply&);
  bool hDummySerial(Reply&);
  bool hUserID(Reply&);
  bool hSpecNo(Reply&);
  bool hStationRead(Reply&);
  bool hAccept(Reply&);
  bool hSpecTypeRead(Reply&);
  bool hSpecTypeWrite(Reply&);
  bool hDateRead(Reply&);
  bool hDateWrite(Reply&);
  bool hConnect(Reply&);
  bool hAlarmModeR(Reply&);
  bool hAlarmModeW(Reply&);
  bool hDispCalLimitR(Reply&);
  bool hDispCalLimitW(Reply&);
  bool hCalCheckR(Reply&);
  bool hCalCheckW(Reply&);
  bool hConfirmationR(Reply&);
  bool hConfirmationW(Reply&);
  bool hLogOverWriteR(Reply&);
  bool hLogOverWriteW(Reply&);
  bool hLcdBackLightR(Reply&);
  bool hLcdBackLightW(Reply&);
  bool hAutoBackLightR(Reply&);
  bool hAutoBackLightW(Reply&);
  bool hCalLimitR(Reply&);
  bool hCalLimitW(Reply&);
  bool hIntervalsR(Reply&);
  bool hIntervalsW(Reply&);
  bool hBuzzerTypeR(Reply&);
  bool hBuzzerTypeW(Reply&);
  bool hAlarmOnOffR(Reply&);
  bool hStelTwaOnOffR(Reply&);
  bool hStelTwaOnOffW(Reply&);
  bool hAlarmO2R(Reply&);
  bool hAlarmO2W(Reply&);
  bool hAutoZeroR(Reply&);
  bool hAutoZeroW(Reply&);
  bool hDemandZeroR(Reply&);
  bool hDemandZeroW(Reply&);
  bool hFlowLevelR(Reply&);
  bool hFlowLevelW(Reply&);
  bool hpressOffsetR(Reply&);
  bool hpressOffsetW(Reply&);
  bool hBiasR(Reply&);
  bool hPumpRatioR(Reply&);
  bool hBumpR(Reply&);
  bool hGasR(Reply&);
  bool hWarningR(Reply&);
  bool hAlarmR(Reply&);
  bool hStelR(Reply&);
  bool hTwaR(Reply&);
  bool hAutoCalR(Reply&);
  bool hLevelW(Reply&);
  bool hHistoryR(Reply&);
  bool hAnalogR(Reply&);
  bool hDensityR(Reply&);
  bool hAckCheck(Reply&);
  bool hZeroCheck(Reply&);
  bool hSpanWrite(Reply&);

  Port* serial_ = nullptr;
  Port* irda_ = nullptr;
  LinkListener* listener_ = nullptr;
  LinkListener nullListener_;
  std::function<void()> pump_;
  std::function<KvDate()> now_;
  std::string logFolder_;
  std::ofstream logFile_;
  std::function<void(const std::string&)> logObserver_;

  bool serialComm_ = false;
  int16_t timeoutTicks_ = 30;
  int16_t retry_ = 3;
  TransactionStatus status_ = kIdle;
  bool timerEnabled_ = true;
  clsInstrument* instrument_ = nullptr;
  std::unique_ptr<clsInstrument> scratch_;  // takes replies while no record is set
  kv::LinkState linkState_ = kLinkDown;
  int16_t retryCount_ = 0;
  int16_t timeoutCountdown_ = 0;
  int32_t pollTickCount_ = 0;
  int16_t irdaPollCountdown_ = 5;
  std::string lastCommand_;
  std::string receiveBuffer_;
  std::string lastReceivedFrame_;
  bool dataReceived_ = false;
  std::array<std::string, kReadSlots> readCommandTable_;
  std::string zeroResult_;
  std::string spanResult_;
  bool opResult_ = false;
  // Operations wait by pumping events; one started from inside such a wait
  // (an event handler, a click) would take over the transaction.
  bool operating_ = false;
  struct OperationScope {
    explicit OperationScope(uclTqif& link) : link_(link) {
      link_.operating_ = true;
      link_.cancelHit_ = false;
      link_.failure_ = LinkFailure::None;
    }
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
    uclTqif& link_;
  };
  // Points Instrument() at a record for a while and back when done.
  struct TargetScope {
    TargetScope(clsInstrument*& slot, clsInstrument* target, clsInstrument* after)
        : slot_(slot), after_(after) {
      slot_ = target;
    }
    ~TargetScope() { slot_ = after_; }
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;
    clsInstrument*& slot_;
    clsInstrument* after_;
  };
  bool cancelRequested_ = false;
  bool cancelHit_ = false;  // the running operation was stopped by a cancel
  LinkFailure failure_ = LinkFailure::None;      // of the running operation
  LinkFailure lastFailure_ = LinkFailure::None;  // of the last one that ended
  bool nakSeen_ = false;  // the command now waiting was answered with a NAK
  int64_t ticks_ = 0;       // timer ticks since start
  int32_t calibrationLimitTicks_ = 1800;
  bool logRefused_ = false;  // the serial log path is no regular file
  bool nestedOperation();
  bool powerOffAcknowledged_ = false;
  bool nothingToWrite_ = false;
  std::vector<std::string> writtenCommands_;
  bool writeStored_ = false;
  bool finishing_ = false;   // a write has begun: Cancel() waits for its store
  bool cancelHeld_ = false;  // Cancel() came while finishing_
  void setFinishing(bool on);
  bool densityEnabled_ = false;
  int densityTicks_ = 0;
  clsToken token_;
  std::string commSettings_ = "115200,n,8,1";
  bool dtr_ = false, rts_ = false;
  int16_t handshaking_ = 0;
  int16_t commPort_ = 4;
};

}  // namespace kv
