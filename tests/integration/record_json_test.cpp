// The record as JSON: valid UTF-8 JSON whatever the texts hold, the key
// names and value forms scripts read, and no password in clear.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/record_json_qt.h"

namespace {

using kv::clsInstrument;

QJsonObject Parse(const std::string& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json;
  return doc.object();
}

TEST(RecordJson, AnyTextComesOutAsValidJson) {
  struct Case {
    std::string stored;
    QString read;
  } cases[] = {
      {"東京駅 北口", QStringLiteral("東京駅 北口")},
      {"a\"b\\c\x01\t\r\n\x1f", QStringLiteral("a\"b\\c\x01\t\r\n\x1f")},
      // Bytes that are not UTF-8 (a Shift-JIS name, a lone continuation byte).
      {"\x93\x8c\x8b\x9e", QString(4, QChar(0xFFFD))},
      {"ok\xffok", QStringLiteral("ok") + QChar(0xFFFD) + QStringLiteral("ok")},
  };
  for (const Case& c : cases) {
    clsInstrument r;
    r.setStationList(3, c.stored);
    r.setStationID(c.stored);
    const QJsonObject o = Parse(kv::RecordToJson(r));
    EXPECT_EQ(o["StationList"].toArray().at(3).toString(), c.read) << c.stored;
    EXPECT_EQ(o["StationID"].toString(), c.read) << c.stored;
  }
}

TEST(RecordJson, KeepsTheKeysAndValueForms) {
  clsInstrument r;
  r.setAlarmMode(1);
  r.setWarning(0, 0.1f);
  const std::string json = kv::RecordToJson(r);
  const QJsonObject o = Parse(json);
  EXPECT_EQ(o["AlarmMode"].toInt(), 1);
  // A float's 0.1 is written as 0.1, not as its exact binary value.
  EXPECT_EQ(o["Channel0"].toObject()["Warning"].toDouble(), 0.1);
  EXPECT_EQ(json.find("0.1000000"), std::string::npos) << json;
  EXPECT_TRUE(o["Channel0"].toObject().contains("GasName"));
  EXPECT_EQ(o["StationList"].toArray().size(), clsInstrument::kStations);
  EXPECT_EQ(o["AnalogValue"].toArray().size(), clsInstrument::kAnalogValues);
  EXPECT_EQ(o["LimitValue"].toArray().size(), 2);
  EXPECT_EQ(o["LI"].toArray().size(), clsInstrument::kLibraryEntries);
  EXPECT_EQ(o["LS"].toArray().size(), clsInstrument::kUserEntries);
  EXPECT_TRUE(o["SysDate"].toString().contains('-'));
}

TEST(RecordJson, ShowsNoPasswordInClear) {
  clsInstrument r;
  r.setUserPassword2("4821");
  r.setUseUserPassword(1);
  const std::string json = kv::RecordToJson(r);
  EXPECT_EQ(json.find("4821"), std::string::npos) << json;
  const QJsonObject o = Parse(json);
  EXPECT_EQ(o["UserPassword2"].toString(), "********");
  // The switch that says whether a password is used is no secret.
  EXPECT_EQ(o["UseUserPassword"].toInt(), 1);
}

}  // namespace
