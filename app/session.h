#pragma once
// The session with one monitor, free of windows: it owns the link, the
// record, the program values and the port, runs the monitor commands one at
// a time and tells any number of observers what happens. The host gives it
// the pump that waits call and a clock, and ticks Engine() every 100 ms.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_settings.h"
#include "app/fleet_register.h"
#include "app/monitor_commands.h"
#include "base/kv_date.h"
#include "files/program_values.h"
#include "link/tqif.h"
#include "record/cls_instrument.h"

namespace kv::app {

enum class ConnectionState {
  Closed,      // no port open
  Connecting,  // port open, the monitor has not answered the connection poll yet
  Connected,
  Lost,        // port open, the link went down or polling gave up
};

enum class Outcome {
  Done,
  Declined,           // a confirmation was answered No
  Refused,            // refused before anything went out; the text says why
  Cancelled,
  NoAnswer,           // no usable reply after the retries, or no calibration result in time
  LinkLost,           // the link was down, or went down
  MonitorRefused,     // the monitor answered with a NAK
  FileError,          // a file could not be read or written
  CalibrationFailed,  // the monitor reports the calibration as failed
  PortFailed,         // no port could be found or opened
};

const char* OutcomeName(Outcome outcome);

struct Result {
  Outcome outcome = Outcome::Done;
  std::string text;        // what to show for anything but Done
  std::string logProblem;  // Done, but the update log could not be written
  bool ok() const { return outcome == Outcome::Done; }
};

struct BusyState {
  bool busy = false;
  std::string command;  // "read", "update", ...
  std::string label;    // the progress window's text, when the command gives one
  int done = 0;
  int total = 0;  // 0 while not known
  // False while a write that has begun runs on to its store: a cancel then
  // waits for it.
  bool cancellable = true;
};

enum class NoticeKind { Refusal, Information, Alarm };

class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void ConnectionChanged(ConnectionState /*state*/) {}
  virtual void BusyChanged(const BusyState& /*busy*/) {}
  // A line of the information log.
  virtual void LogLine(const std::string& /*text*/, Rgb /*color*/) {}
  // A message box's worth: a refusal, a success message, a link alarm.
  virtual void Notice(NoticeKind /*kind*/, const std::string& /*text*/, const std::string& /*title*/) {}
  // A progress text of a running read.
  virtual void ProgressText(const std::string& /*text*/) {}
  virtual void Reading(float /*value*/) {}
  virtual void SerialLogLine(const std::string& /*line*/) {}
  virtual void Finished(const std::string& /*command*/, const Result& /*result*/) {}
  // What the fleet register said about the command's event: a problem
  // (nothing stored) or a note (queued, queue sent). The command's result
  // does not depend on it.
  virtual void RegisterNote(const std::string& /*text*/, bool /*problem*/) {}
};

// Which port to connect through.
struct PortRequest {
  enum class Kind { Serial, UsbConverter, Irda, Simulated };
  Kind kind = Kind::UsbConverter;
  std::string name;  // Serial: a name ("ttyUSB0") or a path; Irda: the device path, "" for the default
};

// A port object, owned by the session while it uses it.
class PortHandle {
 public:
  virtual ~PortHandle() = default;
  // Wires the port to the link (serial or infrared) and back off.
  virtual void Attach(uclTqif& link) = 0;
  virtual void Detach(uclTqif& link) = 0;
  // A serial port gets the USB converter's set-up: RTS, DTR, RTS/CTS, settings.
  virtual bool IsSerial() const = 0;
  // Why the port did not open, once an open failed.
  virtual std::string OpenProblem() const = 0;
};

class PortFactory {
 public:
  virtual ~PortFactory() = default;
  // A port for the request, or null with `error` saying why there is none.
  virtual std::unique_ptr<PortHandle> Make(const PortRequest& request, std::string& error) = 0;
};

// A command-sequence file loaded into a cleared record.
struct SequenceFile {
  clsInstrument record;
  std::vector<std::string> notSet;  // the commands of a saved file that it leaves out
};

// Why a span gas concentration cannot go to the monitor, or "": it must be
// above 0, within the gas's full scale, and survive its field at the gas's
// decimals without being cut or rounded.
std::string SpanConcentrationProblem(const clsInstrument& record, float conc, int decimals);

class Session : private LinkListener {
 public:
  Session(PortFactory& factory, std::function<void()> pump, std::function<KvDate()> now = {});
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ProgramValues& Values() { return values_; }
  const ProgramValues& Values() const { return values_; }
  clsInstrument& Record() { return record_; }
  const clsInstrument& Record() const { return record_; }
  // For the host that ticks the link, and for tests. Commands go through the session.
  uclTqif& Engine() { return link_; }

  // Observers may be added or removed at any time, also from inside an
  // event; one added during an event hears from the next event on.
  void AddObserver(SessionObserver* observer);
  void RemoveObserver(SessionObserver* observer);
  // The fleet register each command's event goes to; null for none. Not owned.
  void SetRegister(FleetRegister* reg) { register_ = reg; }
  FleetRegister* Register() const { return register_; }
  // Who and where, for the events; the login name and the host name unless set.
  void SetEventOrigin(std::string user, std::string host) {
    eventUser_ = std::move(user);
    eventHost_ = std::move(host);
  }
  // The event the last command recorded (or tried to), for tests and the window.
  const std::optional<FleetEvent>& LastEvent() const { return lastEvent_; }

  // Answers the Yes/No questions; without it every question is answered Yes.
  void SetConfirm(std::function<bool(const std::string& text, const std::string& title)> confirm) {
    confirm_ = std::move(confirm);
  }

  // Opens the port with the program values' time-out, retries, calibration
  // limit, settings and log folder; the link then polls for the monitor.
  Result Open(const PortRequest& request);
  // Waits until the monitor answered, polling gave up, the time the retries
  // allow has passed, or a cancel.
  Result WaitForConnection();
  Result Connect(const PortRequest& request);
  void Close();
  ConnectionState Connection() const { return connection_; }
  // Whether a port is open now (a serial port that lost its device is not).
  bool PortOpen() const { return port_ && link_.PortOpen(); }
  // The infrared port reported a socket error the program cannot recover
  // from (until the port is opened again).
  bool PortError() const { return portError_; }
  // A line of the serial log.
  void AddLog(const std::string& text) { link_.AddLog(text); }

  const BusyState& Busy() const { return busy_; }
  // Stops the running command; when none runs, the next one. Callable from
  // the pump and from observers. A command that ended cancelled clears it.
  void Cancel();
  // Stops even a write that has begun, at once, leaving it unstored.
  void CancelNow();

  // Whether Record() holds what was read from the monitor now connected:
  // not sample values, a file's settings or another monitor's (the link was
  // lost since the read).
  bool RecordFromMonitor() const { return fromMonitor_ && !record_.ImportFlag(); }
  // The last write stopped after the monitor acknowledged some of it, before its store.
  bool WriteLeftUnstored() const { return !link_.WrittenCommands().empty() && !link_.WriteStored(); }

  // The commands. One at a time: another started meanwhile (from an event)
  // is refused.
  Result Read(bool log = false);
  Result Update();
  Result UpdateID();
  Result SetClock(std::optional<KvDate> when = std::nullopt);
  std::optional<KvDate> ClockSent() const { return clockSent_; }
  Result PowerOff();
  // The gas and its calibration gas concentration, as the calibration needs
  // them, into GasRecord(): apart from Record(), whose edits not yet written
  // must survive a calibration.
  Result ReadGas();
  const clsInstrument& GasRecord() const { return gas_; }
  // Switches the monitor's pump control on or off.
  Result SetPump(bool on);
  // Zero and span append a line to the calibration record once they reached
  // the monitor; one that went well reads its history into Record() first.
  Result Zero();
  const std::string& ZeroResultText() const { return link_.ZeroResultText(); }
  // Decimals of the gas channel's values.
  int GasDecimals() const;
  // Span with `conc` of the gas read last (ReadGas).
  Result Span(float conc);
  // What the last span sent, "1,25.0".
  const std::string& SpanFlag() const { return spanFlag_; }
  const std::string& SpanResultText() const { return link_.SpanResultText(); }

  // Live readings, after a gas read (into GasRecord()) for the unit and decimals.
  Result StartReadings();
  void StopReadings();
  bool ReadingsOn() const { return link_.RunDensty(); }
  std::optional<float> LatestReading() const { return latestReading_; }
  // Waits for the next reading. NoAnswer when none came within a second (the
  // reading tick) and Timeout x (Retry + 1) seconds; LinkLost at once when the
  // link goes down or the port is gone. Either stops the readings, as losing
  // the link does.
  Result WaitForReading();

  // Command-sequence files. A file that leaves out a command the write sends
  // is refused (IncompleteFileError), as one that cannot be read.
  Result LoadSequence(const std::string& path, SequenceFile& file) const;
  // Stores the record; settings the read does not read are stored as "not sent".
  Result StoreSequence(const std::string& path) const;
  // Copies the file's settings onto the record; the settings that changed.
  std::vector<SettingChange> ApplySequence(const SequenceFile& file);

 private:
  class BusyScope;
  template <typename F>
  void Notify(F&& call);
  void SetConnection(ConnectionState state);
  Callbacks MakeCallbacks();
  // The result of a command that returned false.
  Result Failure(const std::string& text) const;
  Result Finish(const std::string& command, Result result);
  Result Refusal(const std::string& text) const { return {Outcome::Refused, text, {}}; }
  std::optional<Result> RefusedToStart() const;
  double ElapsedMs(KvDate since) const;
  // A calibration run that ended without the monitor's result, and why.
  Result CalibrationFailure() const;
  // Update or Update ID.
  Result Write(bool identityOnly);
  // Appends the run's line to the calibration record.
  void RecordCalibration(bool span, float conc, Result& result);
  KvDate now() const { return now_ ? now_() : KvDate::now(); }
  // The event of the running command, from the record as it stands.
  FleetEvent MonitorEvent(EventKind kind, KvDate when) const;
  // Records pendingEvent_ (set by the command) and tells the observers.
  void RecordEvent();

  // LinkListener
  void OnConnect() override;
  void OnDisconnect() override;
  void ConnectRetry(int16_t& count) override;
  void IrDAError(int number) override;
  void Densty(float value) override;
  void InstMessage(const std::string& text) override;
  void InterMessage(const std::string& text) override;
  void AlarmMessage(const std::string& text) override;
  void Progress(int done, int total) override;
  void CancellableChanged(bool cancellable) override;

  PortFactory& factory_;
  std::function<void()> pump_;
  std::function<KvDate()> now_;
  ProgramValues values_;
  clsInstrument record_;
  std::unique_ptr<PortHandle> port_;
  uclTqif link_;
  std::vector<SessionObserver*> observers_;
  std::function<bool(const std::string&, const std::string&)> confirm_;
  ConnectionState connection_ = ConnectionState::Closed;
  BusyState busy_;
  int progressBase_ = 0;  // commands done by the earlier operations of the running command
  // What the running command's callbacks saw.
  bool declined_ = false;
  std::string refusal_;
  std::string logProblem_;
  bool startedConnected_ = false;
  bool alarmSeen_ = false;
  bool portError_ = false;
  std::optional<KvDate> clockSent_;
  std::string spanFlag_;
  clsInstrument gas_;
  std::string failMark_;  // the start of text 5516 while a zero runs
  bool failLogged_ = false;
  std::optional<float> latestReading_;
  long readings_ = 0;
  bool fromMonitor_ = false;
  // The record as last read from the connected monitor, for a write's changes.
  std::optional<clsInstrument> lastRead_;
  FleetRegister* register_ = nullptr;
  std::string eventUser_, eventHost_;
  std::optional<FleetEvent> pendingEvent_;
  std::optional<FleetEvent> lastEvent_;
  std::string lastRegisterProblem_;
  // The update log line the running command wrote, and its time.
  std::vector<std::string> loggedColumns_;
};

}  // namespace kv::app
