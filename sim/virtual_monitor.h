#pragma once
// The virtual KV-7300: a device model behind a byte-level interface. The host
// writes request frames with receive() and collects reply bytes with poll().
// Time is always passed in by the caller, so a run is deterministic: no
// threads, no sleeping, no clock of its own.
//
// It keeps its own tables of commands, notations and widths on purpose and
// never uses the host's settings catalogue: a test double that shared the
// host's tables would agree with their faults instead of showing them.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_faults.h"

namespace kv::sim {

// One entry of the sensor library (31 entries) or of the user table (2).
struct SensorEntry {
  std::string Name;
  double FullScale = 0.0;
  double Digit = 0.0;  // resolution
  int Point = 0;       // decimals
  std::string Unit;
  int elem_vol = 0;
  double Ratio = 1.0;
  std::array<double, 4> Linear1{};
  std::array<double, 4> Linear2{};
  bool operator==(const SensorEntry&) const = default;
};

// The gas channel (channel 0: an H2S sensor). Alarm values below 0 mean "off".
struct GasChannel {
  bool GasEnabled = true;
  std::string GasName = "H2S";
  double GasFullScale = 100.0;
  double GasDesit = 0.5;  // resolution
  int GasPoint = 1;       // decimals of every value of the channel
  std::string GasUnit = "ppm";
  double Warning = 5.0;
  double Alarm = 10.0;
  double Stel = 15.0;
  double Twa = 5.0;
  double AutoCalib = 25.0;  // calibration gas concentration
  bool operator==(const GasChannel&) const = default;
};

std::array<SensorEntry, 31> SampleLibrary();
std::array<SensorEntry, 2> SampleUserEntries();
std::array<std::string, 256> SampleStations();  // "STATION 001" ... "STATION 256"

// Everything the host can write, plus the fixed identity. The model keeps
// two copies: what reads return and what survives a power cycle.
struct DeviceSettings {
  int RomNumber = 1234;
  std::string SUM = "A5C3";
  std::string SerialNo = "KV7300-00012345";  // text(20)
  std::string DummySerial = "DMY-00012345";  // text(20)
  std::string UserID = "ACME GAS WORKS";     // text(16)
  std::string StationID = "STATION 001";     // text(16)
  std::string SpecNo = "STD-01";             // text(10)
  std::string SpecType = "0";                // "0", "1" or "2"

  int AlarmMode = 1;
  int DispCalLimit = 0;
  int CalCheck = 0;
  int Confirmation = 1;
  int LogOverWrite = 1;
  int LcdBackLight = 30;
  int autoBackLight = 1;
  int CalLimit = 90;
  int Intervals = 300;
  int BuzzerType = 1;
  int AlarmOnOff = 1;
  int StelTwaOnOff = 1;
  int AlarmO2 = 0;
  int AutoZero = 0;
  int DemandZero = 1;
  int FlowLevel = 128;  // 32-bit on the wire
  int pressOffset = 5;  // 16-bit on the wire
  int Bias = 250;       // 32-bit, read only
  int PumpRatio = 100;  // 32-bit, read only
  int BumpTime = 2;
  int BumpThreshold = 3;
  int BumpFailCalTime = 1;
  int BumpFailAfter = 1;

  GasChannel gas;
  std::array<SensorEntry, 31> library = SampleLibrary();
  std::array<SensorEntry, 2> user = SampleUserEntries();
  std::array<std::string, 256> StationList = SampleStations();
  bool operator==(const DeviceSettings&) const = default;
};

struct CalibrationHistory {
  int64_t dateMs = 0;      // device clock, ms since 1970-01-01 00:00 local time
  double before = 0.0;     // < 0: no value
  double after = 0.0;      // < 0: no value
};

// 2024-01-01 00:00:00 as a device clock value.
inline constexpr int64_t kSampleClockMs = 1704067200000;

struct DeviceModel {
  DeviceSettings stored;
  DeviceSettings working;

  // The device clock reads nowMs + clockOffsetMs (ms since 1970-01-01 local).
  // It keeps running through a power cycle.
  int64_t clockOffsetMs = kSampleClockMs;

  CalibrationHistory history{kSampleClockMs - 86400000LL * 14 + 9 * 3600000LL, 23.5, 25.0};
  std::array<int, 8> AnalogValue{0x0123, 0x0456, 0x0789, 0x0ABC, 0x0800, 0x0FFF, 0x0010, 0x0200};
  float AdrealValue = 3.1415927f;

  // The sensor: live reading = base + gain x exposure + seeded noise, never
  // below 0. `exposure` follows the gas applied with the time constant, as a
  // sensor's response rises and falls.
  double readingBase = 0.0;   // the reading in clean air (a zero sets it to 0)
  double readingNoise = 0.2;  // largest deviation of the noise
  double appliedGas = 0.0;    // concentration of the gas at the inlet; 0: clean air
  double spanGain = 1.0;      // reading per unit of gas (a span sets it)
  double exposure = 0.0;      // what the sensor sees now
  int64_t sensorTauMs = 0;    // response time constant; 0: at once

  int zeroBusyPolls = 3;       // "SZ,C," polls answered busy after a zero calibration starts
  char zeroResult = '0';       // result character of a finished zero calibration
  char spanResult = '0';       // result character of a span calibration
  int64_t powerOffMs = 5000;   // silence after "RO,W,"
  bool pumpOn = true;

  // Switching off and on again: unsaved writes are lost.
  void powerCycle() { working = stored; }
};

// The demo's sensor: it reads 1.5 in clean air and 90 % of a gas, and
// answers a change of gas with a time constant of 8 s, so a zero and a span
// visibly put it right.
void UseDemoSensor(DeviceModel& model);

// The gas a demo control names: "air" (or "clean", "zero"), "span" (the
// calibration gas concentration the monitor holds) or a concentration from 0
// to the full scale. Nothing for anything else.
std::optional<double> AppliedGasFromText(std::string_view text, const DeviceModel& model);

class VirtualMonitor {
 public:
  explicit VirtualMonitor(Faults faults = {});

  void receive(std::string_view bytes, int64_t nowMs);  // bytes from the host
  std::string poll(int64_t nowMs);                       // bytes due to the host by nowMs (may be empty)

  DeviceModel& model() { return model_; }
  const DeviceModel& model() const { return model_; }
  Faults& faults() { return faults_; }

  // Bodies of the well-formed frames received so far (block acknowledgements
  // included, as body + ACK/NAK), for tests that check what the host sent.
  const std::vector<std::string>& requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }

  // True while switched off after "RO,W,".
  bool poweredOff(int64_t nowMs);
  // True when reply bytes are waiting, due or not.
  bool hasPendingOutput() const { return !out_.empty(); }

 private:
  struct Reply {
    std::string payload;
    bool rawEcho = false;        // payload is the whole request frame, sent back unchanged
    int checkedTokens = 0;       // >1: the host checks this exact token count (all numeric)
    bool numericChecked = false; // the host rejects a non-numeric token 0
  };
  struct Request {
    std::string_view key;      // "IN,R"
    std::string_view payload;  // after the key's comma
    std::string_view frame;    // the whole request frame
    int64_t nowMs;
  };
  using Handler = std::optional<Reply> (VirtualMonitor::*)(const Request&);
  struct Route {
    std::string_view key;
    Handler handler;
  };
  static const Route kRoutes[];

  struct Outgoing {
    int64_t dueMs;
    std::string bytes;
    uint64_t frameId;
  };
  // A reply too long for one block: each block is a frame of its own with
  // the key echoed. The monitor sends the next block on an ACK and the same
  // block again on a NAK; it does not know what reached the host.
  struct BlockReply {
    std::string key;  // "HA,R"
    std::vector<std::string> frames;
    std::size_t current = 0;
  };

  void wake(int64_t nowMs);
  void handleFrame(std::string_view frame, int64_t nowMs);
  void handleBlockAck(std::string_view body, int64_t nowMs);
  void answer(std::string_view key, const Reply& reply, int64_t nowMs);
  void transmit(std::string frame, const Reply& meta, int64_t nowMs);
  std::string corrupt(const std::string& frame, const Reply& meta);

  std::optional<Reply> dispatch(const Request& rq);
  std::optional<Reply> take(const Request& rq);  // dispatch without the keptOnWrite fault
  std::optional<Reply> onRomNumber(const Request& rq);
  std::optional<Reply> onSum(const Request& rq);
  std::optional<Reply> onConnect(const Request& rq);
  std::optional<Reply> onStationRead(const Request& rq);
  std::optional<Reply> onStationWrite(const Request& rq);
  std::optional<Reply> onSpecTypeRead(const Request& rq);
  std::optional<Reply> onSpecTypeWrite(const Request& rq);
  std::optional<Reply> onClockRead(const Request& rq);
  std::optional<Reply> onClockWrite(const Request& rq);
  std::optional<Reply> onBumpRead(const Request& rq);
  std::optional<Reply> onBumpWrite(const Request& rq);
  std::optional<Reply> onGasRead(const Request& rq);
  std::optional<Reply> onGasWrite(const Request& rq);
  std::optional<Reply> onHistory(const Request& rq);
  std::optional<Reply> onAnalog(const Request& rq);
  std::optional<Reply> onReading(const Request& rq);
  std::optional<Reply> onZeroStart(const Request& rq);
  std::optional<Reply> onZeroCheck(const Request& rq);
  std::optional<Reply> onSpan(const Request& rq);
  std::optional<Reply> onPowerOff(const Request& rq);
  std::optional<Reply> onStore(const Request& rq);
  std::optional<Reply> onPump(const Request& rq);

  double liveReading();
  // Moves the sensor's exposure towards the gas applied.
  void advanceSensor(int64_t nowMs);
  uint32_t nextRandom(uint64_t& state);
  double nextShare(uint64_t& state);

  Faults faults_;
  DeviceModel model_;
  std::string in_;
  std::deque<Outgoing> out_;
  std::optional<BlockReply> blocks_;
  std::vector<std::string> requests_;
  uint64_t faultRng_;
  uint64_t noiseRng_;
  uint64_t nextFrameId_ = 1;
  uint64_t framesSent_ = 0;
  bool zeroRunning_ = false;
  std::optional<int64_t> sensorMs_;  // when the exposure was last moved
  int zeroBusyLeft_ = 0;
  std::optional<int64_t> offUntilMs_;
};

}  // namespace kv::sim
