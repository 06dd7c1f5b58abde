/*
 * Builds one JSON object from a clsInstrument record. The scalar properties of the KV_SCALAR_PROPS
 * list go in at top level, channel 0's properties are nested under "Channel0", then come the
 * station, analog and limit arrays, and the library (LI) and user (LS) sensor tables as arrays of
 * objects. Each value goes through the Value() overload chosen by its C++ type. String fields
 * whose name contains "Password" are masked first. The result is indented UTF-8 text.
 */
#include "platform/record_json_qt.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/text_helpers.h"

namespace kv {

namespace {

QJsonValue Value(const std::string& v) { return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())); }
QJsonValue Value(bool v) { return v; }
QJsonValue Value(int16_t v) { return static_cast<int>(v); }
QJsonValue Value(int32_t v) { return static_cast<int>(v); }
// Numbers keep the digits their type holds: a float's 0.1 stays 0.1 rather
// than the 0.10000000149011612 of its exact value.
QJsonValue Number(double v, int digits) {
  // JSON has no NaN or infinity, so such values are written as null.
  if (!std::isfinite(v)) return QJsonValue::Null;
  char buf[40];
  // Printing with the given number of significant digits and parsing the text back drops digits
  // beyond the type's precision: a float 0.1 prints as "0.1" and is stored as the double 0.1.
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return std::strtod(buf, nullptr);
}
QJsonValue Value(double v) { return Number(v, 9); }
QJsonValue Value(float v) { return Number(static_cast<double>(v), 7); }
QJsonValue Value(KvDate d) { return Value(FormatDate(d, "yyyy-mm-dd hh:nn:ss")); }

// A password never leaves the program in clear.
template <class T>
QJsonValue Field(const char*, const T& v) {
  return Value(v);
}
QJsonValue Field(const char* name, const std::string& v) {
  // The test is a case-sensitive substring match on the property name, so any name containing
  // "Password" is masked.
  const bool password = std::string_view(name).find("Password") != std::string_view::npos;
  return Value(password ? MaskedPassword(v) : v);
}

}  // namespace

std::string RecordToJson(const clsInstrument& r) {
  QJsonObject o;
// Each macro expands once per listed property and ignores its other parameters. #name serves both
// as the JSON key and as the name that Field tests for masking.
#define KV_J(T, name, reset, flag) o.insert(QStringLiteral(#name), Field(#name, r.name()));
#define KV_JK(T, name, flag) o.insert(QStringLiteral(#name), Field(#name, r.name()));
  KV_SCALAR_PROPS(KV_J, KV_JK)
#undef KV_J
#undef KV_JK

  QJsonObject channel;
#define KV_CJ(T, name, reset, flag, range) KV_CJK(T, name, flag, range)
// Only channel 0 is written. Channel values go straight to Value(), without the password test.
#define KV_CJK(T, name, flag, range) channel.insert(QStringLiteral(#name), Value(r.name(0)));
  KV_CHANNEL_PROPS(KV_CJ, KV_CJK)
#undef KV_CJ
#undef KV_CJK
  o.insert(QStringLiteral("Channel0"), channel);

  QJsonArray stations;
  for (int i = 0; i < clsInstrument::kStations; ++i) stations.append(Value(r.StationList(i)));
  o.insert(QStringLiteral("StationList"), stations);

  QJsonArray analog;
  for (int i = 0; i < clsInstrument::kAnalogValues; ++i) analog.append(Value(r.AnalogValue(i)));
  o.insert(QStringLiteral("AnalogValue"), analog);
  o.insert(QStringLiteral("LimitValue"), QJsonArray{Value(r.LimitValue(0)), Value(r.LimitValue(1))});

  // `library` picks between the LI_ and LS_ accessors of the same field list, so both tables use
  // the same keys.
  auto table = [&](const char* name, int count, bool library) {
    QJsonArray t;
    for (int i = 0; i < count; ++i) {
      QJsonObject entry;
#define KV_TJ(TLI, TLS, field) \
  entry.insert(QStringLiteral(#field), library ? Value(r.LI_##field(i)) : Value(r.LS_##field(i)));
      KV_SENSOR_FIELDS(KV_TJ)
#undef KV_TJ
      t.append(entry);
    }
    o.insert(QString::fromLatin1(name), t);
  };
  table("LI", clsInstrument::kLibraryEntries, true);
  table("LS", clsInstrument::kUserEntries, false);
  const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Indented);
  // The UTF-8 bytes are copied by their size, so the string holds the whole document.
  return std::string(json.constData(), static_cast<size_t>(json.size()));
}

}  // namespace kv
