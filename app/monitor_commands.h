#pragma once
// The commands that talk to the monitor, free of windows: read, read and log,
// update, update ID, set the clock, switch off. The caller supplies the
// confirmations, message boxes and the information log through callbacks.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/write_verify.h"
#include "base/kv_date.h"
#include "link/tqif.h"
#include "record/cls_instrument.h"

namespace kv::app {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};
inline constexpr Rgb kProgressColor{0, 192, 0};
inline constexpr Rgb kFailureColor{255, 0, 0};
inline constexpr Rgb kLinkColor{0, 0, 192};
inline constexpr Rgb kConnectedColor{0, 0, 255};
inline constexpr Rgb kAnalogColor{0, 128, 64};

struct Callbacks {
  // A line of the information log.
  std::function<void(const std::string& text, Rgb color)> info;
  // A Yes/No question; true for Yes.
  std::function<bool(const std::string& text, const std::string& title)> confirm;
  // A refusal (critical icon).
  std::function<void(const std::string& text, const std::string& title)> refuse;
  // A success message (information icon).
  std::function<void(const std::string& text, const std::string& title)> inform;
  // The progress window around a command.
  std::function<void(const std::string& label, const std::string& caption)> busyOn;
  std::function<void()> busyOff;
  // Appends a record to the device update log; returns an error text or "".
  std::function<std::string(const clsInstrument& record, int action)> updateLog;
  // Whether the file-name suffix of the update log is acceptable.
  std::function<bool()> suffixOk;
  // After a power-off: store the configuration and reset to the start state.
  std::function<void()> afterPowerOff;
  // After a good read, before the history: the display update (locked gas
  // channels are switched on again, the display refilled).
  std::function<void(clsInstrument& record)> displayUpdate;
  std::function<KvDate()> now;
  // Whether the record was read from the monitor now connected (not sample
  // values, a file or another monitor's); without it, true.
  std::function<bool()> recordFromMonitor;
  // A failure the user must see in a box, not only in the log.
  std::function<void(const std::string& text, const std::string& title)> warn;
  // The record as last read from the monitor now connected, or null.
  std::function<const clsInstrument*()> lastRead;
};

// Update log action codes.
inline constexpr int kActionRead = 0, kActionWrite = 1, kActionWriteID = 2;

class MonitorCommands {
 public:
  MonitorCommands(uclTqif& link, clsInstrument& record, Callbacks callbacks);

  bool ReadMonitor();
  bool ReadAndLog();
  // True unless declined; whether the monitor acknowledged is the link's
  // PowerOffAcknowledged().
  bool PowerOff();
  // Update writes every setting but the identity; Update ID only what edits marked.
  bool Update();
  bool UpdateID();
  // Sets the monitor's clock to `when`, or without it to the time the
  // command goes out (after the confirmation).
  bool SetClock(std::optional<KvDate> when = std::nullopt);
  // The time the last SetClock sent, once one went out.
  std::optional<KvDate> ClockSent() const { return clockSent_; }

  // The refusal checks run before a write; an empty text means none applies.
  struct Refusal {
    std::string text, title;  // empty when none applies
  };
  Refusal CheckBeforeWrite(bool identityOnly) const;
  // The first marked text the monitor cannot hold, as a refusal text; "" when none.
  static std::string UnsendableText(const clsInstrument& record, bool identityOnly);
  // After a failed write: what the monitor acknowledged but did not store,
  // as a text; "" when it acknowledged nothing or stored it.
  std::string HalfWritten() const { return halfWritten_; }
  // After a write the monitor acknowledged: what it holds now (the values
  // written, the rest as last read).
  const std::optional<clsInstrument>& Held() const { return held_; }
  // After such a write: the record as it went out, its flags telling what was sent.
  const std::optional<clsInstrument>& Sent() const { return sent_; }
  // The record the written settings were read back into, once they were.
  const clsInstrument* ReadBack() const { return readBack_ ? &record_ : nullptr; }
  // Unmarks the blank texts among the settings: written from a record not
  // read from this monitor, they would blank what the monitor holds.
  static void KeepMonitorTexts(clsInstrument& record);
  // After a stored write, read back what it sent and compare (on by default).
  void SetVerify(bool on) { verify_ = on; }
  // What the read-back of the last write found; none when it did not run.
  const std::optional<WriteVerdict>& Verdict() const { return verdict_; }

 private:
  bool read();
  bool write(bool identityOnly);
  void analogList();
  void clockWarning();
  void verifyWrite();
  void info(const std::string& text, Rgb color);
  // The change flags of the identity texts and the station list.
  struct IdentityFlags {
    bool serialNo = false, dummySerial = false, userID = false, stationID = false;
    std::array<bool, clsInstrument::kStations> stations{};
    static IdentityFlags Of(const clsInstrument& record);
    void RestoreTo(clsInstrument& record) const;
  };
  // Marks what Update writes: every setting but the identity, the LS flags kept.
  static void MarkForUpdate(clsInstrument& record);
  KvDate now() const;
  std::string nowText() const;

  uclTqif& link_;
  clsInstrument& record_;
  Callbacks cb_;
  std::optional<KvDate> clockSent_;
  std::string halfWritten_;
  bool verify_ = true;
  std::optional<WriteVerdict> verdict_;
  std::optional<clsInstrument> held_;
  std::optional<clsInstrument> sent_;
  bool readBack_ = false;
};

}  // namespace kv::app
