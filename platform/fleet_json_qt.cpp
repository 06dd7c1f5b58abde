/*
 * Turns fleet monitors and events into indented JSON arrays through Qt's JSON classes, one object
 * per row. Strings are decoded as UTF-8, optional dates become formatted text or null, and floats
 * are cut to seven significant digits first. Monitor objects also carry the due date, days left
 * and state that DueOfRow works out for the given day. Event objects add settings, changes and
 * calibration fields only when they apply.
 */
#include "platform/fleet_json_qt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/fleet_table.h"

namespace kv {

namespace {

QJsonValue Text(const std::string& v) { return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())); }
QJsonValue Date(const std::optional<KvDate>& d) {
  return d ? Text(FormatDate(*d, "yyyy/mm/dd hh:nn:ss")) : QJsonValue(QJsonValue::Null);
}
// A float with the digits it holds: 20.5, not 20.500000000.
QJsonValue Number(float v) {
  // NaN and infinity have no JSON form, so they become null.
  if (!std::isfinite(v)) return QJsonValue::Null;
  char buf[40];
  // A float such as 0.1f widens to the double 0.100000001490116. "%.7g" prints "0.1", and strtod
  // turns that back into the double 0.1, which Qt writes in short form.
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return std::strtod(buf, nullptr);
}

const char* StateName(app::DueState s) {
  switch (s) {
    case app::DueState::Overdue: return "overdue";
    case app::DueState::DueSoon: return "due-soon";
    case app::DueState::Fine: return "fine";
    // Unknown falls through to the fallback return, which also catches any value outside the
    // listed cases.
    case app::DueState::Unknown: break;
  }
  return "unknown";
}

std::string Write(const QJsonArray& array) {
  const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
  return bytes.toStdString();
}

}  // namespace

std::string MonitorsToJson(const std::vector<app::MonitorRow>& rows, KvDate today) {
  QJsonArray array;
  for (const app::MonitorRow& r : rows) {
    const app::Due due = app::DueOfRow(r, today);
    QJsonObject o;
    o.insert("serial", Text(r.serial));
    o.insert("stationId", Text(r.stationId));
    o.insert("userId", Text(r.userId));
    o.insert("gas", Text(r.gas));
    o.insert("unit", Text(r.unit));
    o.insert("fullScale", Number(r.fullScale));
    o.insert("lastSeen", Date(r.lastSeen));
    o.insert("lastCalibration", Date(r.lastCalibration));
    o.insert("calLimit", r.calLimit);
    o.insert("due", Date(due.date));
    // Without a due date there is no day count, so null is written instead of a number.
    o.insert("daysLeft", due.date ? QJsonValue(due.daysLeft) : QJsonValue(QJsonValue::Null));
    o.insert("state", StateName(due.state));
    o.insert("lastWrite", Date(r.lastWrite));
    o.insert("lastWriteOk", r.lastWrite ? QJsonValue(r.lastWriteOk) : QJsonValue(QJsonValue::Null));
    array.append(o);
  }
  return Write(array);
}

std::string EventsToJson(const std::vector<app::FleetEvent>& events) {
  QJsonArray array;
  for (const app::FleetEvent& e : events) {
    QJsonObject o;
    o.insert("id", Text(e.id));
    o.insert("serial", Text(e.serial));
    o.insert("kind", app::EventKindName(e.kind));
    o.insert("pcTime", Date(e.pcTime));
    o.insert("user", Text(e.user));
    o.insert("host", Text(e.host));
    o.insert("ok", e.ok);
    o.insert("result", Text(e.result));
    o.insert("stationId", Text(e.stationId));
    o.insert("userId", Text(e.userId));
    o.insert("gas", Text(e.gas));
    o.insert("unit", Text(e.unit));
    o.insert("fullScale", Number(e.fullScale));
    o.insert("calLimit", e.calLimit);
    o.insert("monitorCalibDate", Date(e.monitorCalibDate));
    QJsonObject settings;
    // QJsonObject::insert replaces an existing key, so a repeated title keeps its last value.
    for (const auto& [title, value] : e.settings) settings.insert(Text(title).toString(), Text(value));
    if (!e.settings.empty()) o.insert("settings", settings);
    QJsonArray changes;
    for (const app::SettingChange& c : e.changes)
      changes.append(QJsonObject{{"setting", Text(c.name)}, {"before", Text(c.before)}, {"after", Text(c.after)}});
    if (!e.changes.empty()) o.insert("changes", changes);
    // Only zero and span events carry the concentration and before/after readings.
    if (e.kind == app::EventKind::Zero || e.kind == app::EventKind::Span) {
      o.insert("concentration", Text(e.concentration));
      o.insert("before", Text(e.before));
      o.insert("after", Text(e.after));
    }
    if (!e.source.empty()) o.insert("source", Text(e.source));
    array.append(o);
  }
  return Write(array);
}

}  // namespace kv
