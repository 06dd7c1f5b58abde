// The reply parser: one handler per command key, found through a table.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "base/texts.h"
#include "base/value_formats.h"
#include "link/frame.h"
#include "link/tqif.h"
#include "record/cls_instrument.h"
#include "record/gas_field.h"
#include "record/settings_catalogue.h"

namespace kv {

// Bundles one reply for a handler. Its references point at ParseReply's arguments and members, so
// a Reply is valid only during that handler call.
struct uclTqif::Reply {
  const std::string& frame;
  char ack;
  bool write;  // from the key, not a raw position: bytes ahead of STX shift those
  clsToken& tokens;
  clsInstrument& rec;
  int count() const { return tokens.TokenCount(); }
  std::string tok(int i) const { return tokens.Tokens(i); }
  std::string trimmed(int i) const { return Trim(tokens.Tokens(i)); }
};

namespace {

// A value token of an alarm point: a number, "*****" or a status word.
bool IsLevelToken(const std::string& token) {
  // Status words are matched on their first three letters, upper-cased, so "warning" and "Warn"
  // both pass as "WAR".
  if (IsNumeric(token)) return true;
  const std::string t = Trim(token);
  if (t == "*****") return true;
  const std::string head = ToUpperAscii(t.substr(0, 3));
  for (const char* word : {"OVE", "WAR", "ALR", "ALA", "STE", "TWA", "NOR"})
    if (head == word) return true;
  return false;
}

bool AllDigits(std::string_view s) {
  // An empty string gives false, so an empty field never passes as a number.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Keys are the first four characters of FrameText, such as "IN,R". FindHandler scans this table in
// order. Write keys mostly check the echo against the record, and read keys store values and clear
// change flags.
const uclTqif::HandlerEntry uclTqif::kHandlers[] = {
    {"VP,R", &uclTqif::hRomNumber},       {"VS,R", &uclTqif::hSum},
    {"IN,R", &uclTqif::hSerialNo},        {"IN,W", &uclTqif::hSerialNo},
    {"HN,R", &uclTqif::hDummySerial},     {"HN,W", &uclTqif::hDummySerial},
    {"XZ,R", &uclTqif::hUserID},          {"XZ,W", &uclTqif::hUserID},
    {"BS,R", &uclTqif::hSpecNo},          {"BS,W", &uclTqif::hSpecNo},
    {"XS,R", &uclTqif::hStationRead},     {"XS,W", &uclTqif::hAccept},
    {"UJ,R", &uclTqif::hSpecTypeRead},    {"UJ,W", &uclTqif::hSpecTypeWrite},
    {"HC,R", &uclTqif::hDateRead},        {"HC,W", &uclTqif::hDateWrite},
    {"RC,R", &uclTqif::hConnect},
    {"AP,R", &uclTqif::hAlarmModeR},      {"AP,W", &uclTqif::hAlarmModeW},
    {"SD,R", &uclTqif::hDispCalLimitR},   {"SD,W", &uclTqif::hDispCalLimitW},
    {"SM,R", &uclTqif::hCalCheckR},       {"SM,W", &uclTqif::hCalCheckW},
    {"XB,R", &uclTqif::hConfirmationR},   {"XB,W", &uclTqif::hConfirmationW},
    {"XW,R", &uclTqif::hLogOverWriteR},   {"XW,W", &uclTqif::hLogOverWriteW},
    {"XT,R", &uclTqif::hLcdBackLightR},   {"XT,W", &uclTqif::hLcdBackLightW},
    {"UQ,R", &uclTqif::hAutoBackLightR},  {"UQ,W", &uclTqif::hAutoBackLightW},
    {"SC,R", &uclTqif::hCalLimitR},       {"SC,W", &uclTqif::hCalLimitW},
    {"XP,R", &uclTqif::hIntervalsR},      {"XP,W", &uclTqif::hIntervalsW},
    {"JT,R", &uclTqif::hBuzzerTypeR},     {"JT,W", &uclTqif::hBuzzerTypeW},
    {"AF,R", &uclTqif::hAlarmOnOffR},     {"AF,W", &uclTqif::hAccept},
    {"AM,R", &uclTqif::hStelTwaOnOffR},   {"AM,W", &uclTqif::hStelTwaOnOffW},
    {"AT,R", &uclTqif::hAlarmO2R},        {"AT,W", &uclTqif::hAlarmO2W},
    {"SJ,R", &uclTqif::hAutoZeroR},       {"SJ,W", &uclTqif::hAutoZeroW},
    {"SG,R", &uclTqif::hDemandZeroR},     {"SG,W", &uclTqif::hDemandZeroW},
    {"CP,R", &uclTqif::hFlowLevelR},      {"CP,W", &uclTqif::hFlowLevelW},
    {"HF,R", &uclTqif::hpressOffsetR},    {"HF,W", &uclTqif::hpressOffsetW},
    {"HS,R", &uclTqif::hBiasR},           {"PR,R", &uclTqif::hPumpRatioR},
    {"BU,R", &uclTqif::hBumpR},           {"BU,W", &uclTqif::hAccept},
    {"GJ,R", &uclTqif::hGasR},            {"GJ,W", &uclTqif::hAccept},
    {"A1,R", &uclTqif::hWarningR},        {"A1,W", &uclTqif::hLevelW},
    {"A2,R", &uclTqif::hAlarmR},          {"A2,W", &uclTqif::hLevelW},
    {"AS,R", &uclTqif::hStelR},           {"AS,W", &uclTqif::hLevelW},
    {"AW,R", &uclTqif::hTwaR},            {"AW,W", &uclTqif::hLevelW},
    {"SA,R", &uclTqif::hAutoCalR},        {"SA,W", &uclTqif::hLevelW},
    {"SO,R", &uclTqif::hHistoryR},        {"HA,R", &uclTqif::hAnalogR},
    {"DN,R", &uclTqif::hDensityR},
    {"SZ,W", &uclTqif::hAckCheck},        {"SZ,C", &uclTqif::hZeroCheck},
    {"S2,W", &uclTqif::hSpanWrite},
    {"RO,W", &uclTqif::hAckCheck},        {"DW,W", &uclTqif::hAckCheck},
    {"BP,W", &uclTqif::hAccept},
};

// Resets the tokenizer to split on CR and comma, cuts the frame into key and payload, and passes
// both to the handler for the key. An unknown key returns false without logging anything.
bool uclTqif::ParseReply(const std::string& frame) {
  token_.ClearComments();
  token_.ClearDelimiters();
  token_.ClearStrings();
  token_.AddDelimiters("\r");
  token_.AddDelimiters(",");
  // An empty-body frame such as BuildFrame("DN,R,", EOT) is 14 bytes, so this requires at least
  // one byte after the key and comma.
  if (frame.size() < 15) return formatError();
  // The ack byte sits where the payload begins. As a control byte (ACK, NAK, SUB) it is dropped by
  // FrameText and never becomes part of a token.
  const char ack = AckChar(frame);

  const auto text = FrameText(frame);
  if (!text) return formatError();
  const std::string key = text->substr(0, 4);
  const std::string payload = text->size() > 5 ? text->substr(5) : std::string();

  const HandlerEntry* entry = FindHandler(key);
  if (!entry) return false;
  // With no target record, replies are parsed into a scratch record that is kept for later
  // replies.
  if (!instrument_ && !scratch_) scratch_ = std::make_unique<clsInstrument>();

  try {
    token_.setSource(payload);
  } catch (const std::out_of_range&) {
    return formatError();
  }
  Reply reply{frame, ack, key[3] == 'W', token_, instrument_ ? *instrument_ : *scratch_};
  try {
    // Conversion and range errors thrown by a handler become format errors, so a broken reply
    // never escapes as an exception.
    return (this->*entry->handler)(reply);
  } catch (const ConversionError&) {
    return formatError();
  } catch (const std::out_of_range&) {
    return formatError();
  }
}

char uclTqif::AckChar(const std::string& frame) {
  // Counted from STX: bytes ahead of it (line noise) must not move a NAK out of view.
  const std::size_t ackAt = FrameStart(frame) + 10;
  // In a plain frame STX is at 0, key at 5..8, comma at 9 and the ack at 10. A frame too short to
  // reach it gives '\0'.
  return ackAt < frame.size() ? frame[ackAt] : '\0';
}

const uclTqif::HandlerEntry* uclTqif::FindHandler(std::string_view key) {
  for (const auto& e : kHandlers)
    if (key == e.key) return &e;
  return nullptr;
}

std::vector<std::string_view> uclTqif::ReplyKeys() {
  std::vector<std::string_view> out;
  for (const auto& e : kHandlers) out.emplace_back(e.key);
  return out;
}

// A reply with the same key as the last command belongs to it, except for station reads. A
// different known key means another command's reply; an unknown key gives false.
bool uclTqif::IsReplyToAnotherCommand(const std::string& frame) const {
  const std::string key = FrameKey(frame);
  if (key == FrameKey(lastCommand_)) {
    if (key != "XS,R") return false;
    // The station reads share a key; a reply that names another station
    // answers another read. (What a station write's reply holds is not known.)
    auto station = [](const std::string& payload) {
      // The station is the payload up to its first comma, trimmed and upper-cased. After command
      // "XS,R,0A", a reply naming "0B" gives true.
      return ToUpperAscii(Trim(payload.substr(0, payload.find(','))));
    };
    const std::string replied = station(FramePayload(frame));
    // Only "****" or four hex digits count as naming a station; anything else is treated as
    // answering the last command.
    const bool namesOne = replied == "****" || (replied.size() == 4 && HexValue(replied).has_value());
    return namesOne && replied != station(FramePayload(lastCommand_));
  }
  // An unknown key is a broken reply, for the parser to refuse.
  return FindHandler(key) != nullptr;
}

// Logs and returns false, so handlers can end with "|| formatError()".
bool uclTqif::formatError() {
  WriteLogLine("<<< Format error >>>");
  return false;
}

bool uclTqif::responseError() {
  WriteLogLine("<<< Response error >>>");
  return false;
}

// The reply is not looked at, but a refusal is not taken for a good write.
bool uclTqif::hAccept(Reply& r) { return r.ack != NAK || responseError(); }

// Only ACK passes. NAK, SUB or any other byte is logged as a response error.
bool uclTqif::hAckCheck(Reply& r) { return r.ack == ACK ? true : responseError(); }

// ---------------------------------------------------------------- identity

bool uclTqif::hRomNumber(Reply& r) {
  if (r.count() != 1) return formatError();
  auto v = ToLong(r.tok(0));
  if (!v) return formatError();
  r.rec.setRomNumber(*v);
  return true;
}

bool uclTqif::hSum(Reply& r) {
  // The sum must read as hex, but it is stored as its trimmed text.
  if (r.count() != 1 || !HexValue(r.trimmed(0))) return formatError();
  r.rec.setSUM(r.trimmed(0));
  return true;
}

namespace {
// Read stores the trimmed token and clears the flag; write checks the echo
// against the text that was sent.
template <class Get, class Set, class Flag>
bool TextReply(uclTqif::Reply& r, bool write, std::size_t width, Get get, Set set, Flag clear,
               const std::function<bool()>& formatError) {
  // A write echo must equal the current value in its fixed-width form, both trimmed. Only a read
  // stores the value and clears the change flag; a write leaves the flag to SetInstrument.
  if (r.count() < 1) return formatError();
  if (write) return r.trimmed(0) == Trim(FixedText(get(), width)) || formatError();
  set(r.trimmed(0));
  clear();
  return true;
}
}  // namespace

// Each generated handler serves both the read and write key of its property and picks its path by
// r.write.
#define KV_TEXT_HANDLER(handler, prop, width)                                                   \
  bool uclTqif::handler(Reply& r) {                                                             \
    return TextReply(                                                                           \
        r, r.write, width, [&] { return r.rec.prop(); },                                          \
        [&](std::string v) { r.rec.set##prop(std::move(v)); },                                  \
        [&] { r.rec.setChange_##prop(false); }, [this] { return formatError(); });              \
  }
KV_TEXT_HANDLER(hSerialNo, SerialNo, 20)
KV_TEXT_HANDLER(hDummySerial, DummySerial, 20)
KV_TEXT_HANDLER(hUserID, UserID, 16)
KV_TEXT_HANDLER(hSpecNo, SpecNo, 10)
#undef KV_TEXT_HANDLER

bool uclTqif::hStationRead(Reply& r) {
  // "****" in the first token addresses the station ID. Otherwise the token is a hex index, for
  // example "0A" for station 10, and must be below kStations.
  if (r.count() != 2) return formatError();
  const std::string first = r.trimmed(0);
  if (first == "****") {
    r.rec.setStationID(r.trimmed(1));
    r.rec.setChange_StationID(false);
    return true;
  }
  auto index = HexValue(first);
  if (!index || *index < 0 || *index >= clsInstrument::kStations) return formatError();
  r.rec.setStationList(*index, r.trimmed(1));
  r.rec.setChange_StationList(*index, false);
  return true;
}

bool uclTqif::hSpecTypeRead(Reply& r) {
  if (r.count() != 1) return formatError();
  const std::string t = r.trimmed(0);
  // Only "0", "1" and "2" are taken; anything else leaves SpecType and its flag untouched.
  if (t != "0" && t != "1" && t != "2") return formatError();
  r.rec.setSpecType(t);
  r.rec.setChange_SpecType(false);
  return true;
}

bool uclTqif::hSpecTypeWrite(Reply& r) {
  if (r.count() < 1) return formatError();
  return r.trimmed(0) == r.rec.SpecType() || formatError();
}

bool uclTqif::hDateRead(Reply& r) {
  if (r.count() != 1) return formatError();
  const std::string t = r.tok(0);
  // "260305100000" gives 2026-03-05 10:00:00. Non-digits, or parts fromParts cannot turn into a
  // date, fail with the fail line set to "HC,R".
  if (t.size() != 12) return formatError();
  std::optional<KvDate> date;
  if (AllDigits(t)) {
    auto n = [&](int pos) { return std::stoi(t.substr(static_cast<std::size_t>(pos), 2)); };
    date = KvDate::fromParts(2000 + n(0), n(2), n(4), n(6), n(8), n(10));
  }
  if (!date) {
    r.rec.setFailLine("HC,R");
    WriteLogLine("<<< improper date at HC >>> " + t);
    return false;
  }
  r.rec.setSysDate(*date);
  // The offset is kept as now minus the monitor's date, measured when the reply arrives.
  r.rec.setSysDateOffset(now() - *date);
  return true;
}

bool uclTqif::hDateWrite(Reply& r) { return r.frame == lastCommand_ || formatError(); }

bool uclTqif::hConnect(Reply& r) {
  // Any frame holding the text "KV-7300" counts. Only the change to kLinkUp raises OnConnect and
  // the log line; a repeat just returns true.
  if (r.frame.find("KV-7300") == std::string::npos) return false;
  if (linkState_ != kLinkUp) {
    linkState_ = kLinkUp;
    listener_->OnConnect();
    WriteLogLine(LoadText(5514));
  }
  return true;
}

// ---------------------------------------------------------------- settings

namespace {
// A number in the notation the catalogue gives the command's reply.
std::optional<int32_t> ReadNum(const std::string& token, std::string_view key) {
  // The catalogue row picks hex or decimal. A key with no row, or another notation, is read as
  // decimal.
  const CommandRow* row = FindCommand(key);
  return row && row->read == Notation::HexI ? HexValue(Trim(token)) : ToLong(token);
}
}  // namespace

// One-value settings: the read stores token 0, the write compares its echo.
#define KV_SETTING_HANDLERS(key, prop, flag, T)                                      \
  bool uclTqif::h##prop##R(Reply& r) {                                               \
    if (r.count() != 1) return formatError();                                        \
    auto v = ReadNum(r.tok(0), key);                                                 \
    if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) \
      return formatError();                                                          \
    r.rec.set##prop(static_cast<T>(*v));                                             \
    r.rec.set##flag(false);                                                          \
    return true;                                                                     \
  }                                                                                  \
  bool uclTqif::h##prop##W(Reply& r) {                                               \
    if (r.count() < 1) return formatError();                                         \
    auto v = ReadNum(r.tok(0), key);                                                 \
    return (v && *v == r.rec.prop()) || formatError();                               \
  }
// A read outside T's range is refused, for example 70000 for an int16_t setting. A write compares
// the echoed number, not its text, with the record's value.
KV_SETTING_HANDLERS("AP", AlarmMode, Change_AlarmMode, int16_t)
KV_SETTING_HANDLERS("SM", CalCheck, Change_CalCheck, int16_t)
KV_SETTING_HANDLERS("XB", Confirmation, Change_Confirmation, int16_t)
KV_SETTING_HANDLERS("XW", LogOverWrite, Change_LogOverWrite, int16_t)
KV_SETTING_HANDLERS("XT", LcdBackLight, Change_LcdBackLight, int16_t)
KV_SETTING_HANDLERS("SC", CalLimit, Change_CalLimit, int16_t)
KV_SETTING_HANDLERS("XP", Intervals, Change_Interval, int16_t)
KV_SETTING_HANDLERS("JT", BuzzerType, Change_BuzzerType, int16_t)
KV_SETTING_HANDLERS("AM", StelTwaOnOff, Change_StelTwaOnOff, int16_t)
KV_SETTING_HANDLERS("AT", AlarmO2, Change_AlarmO2, int16_t)
KV_SETTING_HANDLERS("CP", FlowLevel, Change_FlowLevel, int32_t)
KV_SETTING_HANDLERS("HF", pressOffset, Change_pressOffset, int16_t)
#undef KV_SETTING_HANDLERS

bool uclTqif::hAutoBackLightR(Reply& r) {
  if (r.count() != 1) return formatError();
  auto v = ToInteger(r.tok(0));
  if (!v) return formatError();
  r.rec.setautoBackLight(*v);
  r.rec.setChange_autoBackLight(false);
  return true;
}

bool uclTqif::hAutoBackLightW(Reply& r) {
  if (r.count() < 1) return formatError();
  auto v = ToInteger(r.tok(0));
  return (v && *v == r.rec.autoBackLight()) || formatError();
}

bool uclTqif::hAlarmOnOffR(Reply& r) {
  if (r.count() != 1) return formatError();
  auto v = ToInteger(r.tok(0));
  if (!v) return formatError();
  r.rec.setAlarmOnOff(*v);
  r.rec.setChange_AlarmOnOff(false);
  return true;
}

bool uclTqif::hDispCalLimitR(Reply& r) {
  if (r.count() != 1) return formatError();
  auto v = ToInteger(r.tok(0));
  if (!v) return formatError();
  r.rec.setDispCalLimit(*v);
  r.rec.setChange_DispCalLimit(false);
  return true;
}

bool uclTqif::hDispCalLimitW(Reply& r) {
  if (r.count() < 1) return formatError();
  // Any nonzero DispCalLimit is expected back as "1", and zero as "0".
  return r.trimmed(0) == (r.rec.DispCalLimit() != 0 ? "1" : "0") || formatError();
}

// A read stores 1 only when the token starts with '1', and 0 for anything else. A write expects
// "1" only when the value is exactly 1.
#define KV_SWITCH_HANDLERS(prop)                                          \
  bool uclTqif::h##prop##R(Reply& r) {                                    \
    if (r.count() != 1) return formatError();                             \
    r.rec.set##prop(r.tok(0).front() == '1' ? 1 : 0);                     \
    r.rec.setChange_##prop(false);                                        \
    return true;                                                          \
  }                                                                       \
  bool uclTqif::h##prop##W(Reply& r) {                                    \
    if (r.count() < 1) return formatError();                              \
    return r.trimmed(0) == (r.rec.prop() == 1 ? "1" : "0") || formatError(); \
  }
KV_SWITCH_HANDLERS(AutoZero)
KV_SWITCH_HANDLERS(DemandZero)
#undef KV_SWITCH_HANDLERS

bool uclTqif::hBiasR(Reply& r) {
  if (r.count() != 1) return formatError();
  auto v = ToLong(r.tok(0));
  if (!v) return formatError();
  r.rec.setBias(*v);
  r.rec.setChange_Bias(false);
  return true;
}

bool uclTqif::hPumpRatioR(Reply& r) {
  if (r.count() != 1) return formatError();
  // The pump ratio arrives as hex, unlike the decimal bias above it.
  auto v = HexValue(r.trimmed(0));
  if (!v) return formatError();
  r.rec.setPumpRatio(*v);
  r.rec.setChange_PumpRatio(false);
  return true;
}

bool uclTqif::hBumpR(Reply& r) {
  // All four tokens are converted before any is stored, so a bad token leaves every bump value and
  // flag as it was.
  if (r.count() != 4) return formatError();
  std::optional<int16_t> v[4];
  for (int i = 0; i < 4; ++i)
    if (!(v[i] = ToInteger(r.tok(i)))) return formatError();
  r.rec.setBumpTime(*v[0]);
  r.rec.setBumpThreshold(*v[1]);
  r.rec.setBumpFailCalTime(*v[2]);
  r.rec.setBumpFailAfter(*v[3]);
  r.rec.setChange_BumpTime(false);
  r.rec.setChange_BumpThreshold(false);
  r.rec.setChange_BumpFailCalTime(false);
  r.rec.setChange_BumpFailAfter(false);
  return true;
}

// ---------------------------------------------------------------- gas channel

bool uclTqif::hGasR(Reply& r) {
  // The single field must be exactly 25 characters; ReadGasField spreads it over channel 0.
  if (r.count() != 1 || r.tok(0).size() != 25) return formatError();
  ReadGasField(r.tok(0), r.rec, 0);
  r.rec.setChange_GasEnable(0, false);
  r.rec.setChange_GasPoint(0, false);
  return true;
}

// "*****" and status words are taken as well as numbers; LevelValue gives each one the value that
// is stored.
#define KV_LEVEL_HANDLER(handler, prop, flag)                 \
  bool uclTqif::handler(Reply& r) {                           \
    if (r.count() != 1 || !IsLevelToken(r.tok(0))) return formatError(); \
    r.rec.set##prop(0, LevelValue(r.tok(0)));                 \
    r.rec.set##flag(0, false);                                \
    return true;                                              \
  }
KV_LEVEL_HANDLER(hWarningR, Warning, Change_Warn)
KV_LEVEL_HANDLER(hAlarmR, Alarm, Change_Alarm)
KV_LEVEL_HANDLER(hStelR, Stel, Change_Stel)
KV_LEVEL_HANDLER(hTwaR, Twa, Change_Twa)
KV_LEVEL_HANDLER(hAutoCalR, AutoCalib, Change_AutoCal)
#undef KV_LEVEL_HANDLER

bool uclTqif::hLevelW(Reply& r) {
  if (r.count() != 1) return formatError();
  if (!IsNumeric(r.tok(0)) && Trim(r.tok(0)) != "*****") return formatError();
  // The monitor echoes the alarm point it took; another value than the one
  // sent must not pass for a good write.
  if (FrameKey(lastCommand_) != FrameKey(r.frame)) return formatError();
  return LevelValue(r.tok(0)) == LevelValue(FramePayload(lastCommand_)) || formatError();
}

bool uclTqif::hHistoryR(Reply& r) {
  if (r.count() != 1) return formatError();
  const std::string t = r.tok(0);
  // The 22 characters are YYMMDDhhmmss, then the value before calibration at 12 and the value
  // after it at 17, five characters each.
  if (t.size() != 22) return formatError();
  auto num2 = [&](int pos) -> std::optional<int> {
    std::string s = t.substr(static_cast<std::size_t>(pos), 2);
    if (!AllDigits(s)) return std::nullopt;
    return std::stoi(s);
  };
  auto y = num2(0), mo = num2(2), d = num2(4);
  if (y && mo && d) {
    auto h = num2(6), mi = num2(8), s = num2(10);
    std::optional<KvDate> date;
    if (h && mi && s) date = KvDate::fromParts(2000 + *y, *mo, *d, *h, *mi, *s);
    // A date whose time digits are bad or impossible is kept without its time. An impossible date
    // leaves CalibDate unchanged, and the reply still succeeds.
    if (!date) date = KvDate::fromParts(2000 + *y, *mo, *d);  // the date alone when the time is no time
    if (date) r.rec.setCalibDate(0, *date);
  }
  auto value = [](const std::string& five) {
    // A field holding '*' or no readable number becomes kNoValue.
    if (five.find('*') != std::string::npos) return kNoValue;
    auto v = ParseNumber(five);
    return v ? static_cast<float>(*v) : kNoValue;
  };
  r.rec.setCalibBefore(0, value(t.substr(12, 5)));
  r.rec.setCalibAfter(0, value(t.substr(17, 5)));
  return true;
}

bool uclTqif::hAnalogR(Reply& r) {
  if (r.count() != 9) return formatError();
  int16_t values[8];
  for (int i = 0; i < 8; ++i) {
    auto v = HexValue(r.trimmed(i));
    // All eight hex fields are checked before any is stored. Values above 32767 keep their 16-bit
    // pattern, so 65535 is stored as -1.
    if (!v || *v < -32768 || *v > 65535) return formatError();
    values[i] = static_cast<int16_t>(*v);
  }
  const float adreal = HexToSingle(r.trimmed(8));
  for (int i = 0; i < 8; ++i) r.rec.setAnalogValue(i, values[i]);
  r.rec.setAdrealValue(adreal);
  return true;
}

bool uclTqif::hDensityR(Reply& r) {
  if (r.count() < 1) return formatError();
  // The number must fit a single, then goes to channel 0's limit value and to the listener's
  // Densty.
  const auto n = ParseNumber(r.tok(0));
  const auto v = n ? SingleFromDouble(*n) : std::nullopt;
  if (!v) return formatError();
  r.rec.setLimitValue(0, *v);
  listener_->Densty(*v);
  return true;
}

// ---------------------------------------------------------------- calibration

bool uclTqif::hZeroCheck(Reply& r) {
  // A SUB answer stores SUB and fails, which ZeroCal reads as busy. A one-character token becomes
  // the result; anything else leaves zeroResult_ as ZeroCal cleared it and still succeeds.
  if (r.ack == SUB) {
    zeroResult_ = std::string(1, SUB);
    return responseError();
  }
  if (r.count() >= 1) {
    const std::string t = r.trimmed(0);
    if (t.size() == 1) zeroResult_ = t;
  }
  return true;
}

bool uclTqif::hSpanWrite(Reply& r) {
  const std::string t = r.count() >= 1 ? r.trimmed(0) : std::string();
  // Always succeeds. spanResult_ holds a one-character answer, or stays empty for anything else.
  spanResult_ = t.size() == 1 ? t : std::string();
  return true;
}

}  // namespace kv
