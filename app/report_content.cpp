/*
 * Builds what the calibration certificate and the as-found / as-left settings report show, from a
 * calibration run or two monitor records. Captions come from loaded texts, some split on '|' into
 * lists of headings picked out by position. Blank values, and identity texts made only of dashes,
 * read as "-----". The certificate's due date comes from NextDueDate. The settings report walks
 * the write groups in order and puts each setting's found and left values side by side, marking
 * and counting those that differ.
 */
#include "app/report_content.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "app/detail_settings.h"
#include "app/setting_words.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "record/settings_catalogue.h"

namespace kv::app {

namespace {

// Splits the loaded text on '|': "A|B|C" gives three headings. The callers index these with at(),
// so a text with too few parts throws std::out_of_range.
std::vector<std::string> Headings(int id) {
  std::vector<std::string> out;
  std::stringstream all(LoadText(id));
  for (std::string h; std::getline(all, h, '|');) out.push_back(h);
  return out;
}

// A value that is empty or only whitespace reads as "-----"; any other value is trimmed.
std::string OrNone(const std::string& text) { return Trim(text).empty() ? std::string("-----") : Trim(text); }

const std::string kDateTime = "yyyy/mm/dd hh:nn:ss";

// Identity texts the monitor left blank read as dashes.
std::string Identity(const std::string& text) {
  const std::string t = Trim(text);
  // An empty text also has no character other than '-', so it gives "-----", just as "---" does.
  return t.find_first_not_of('-') == std::string::npos ? std::string("-----") : t;
}

bool BlankStation(const std::string& text) { return Identity(text) == "-----"; }

}  // namespace

std::optional<KvDate> NextDueDate(const CalibrationRun& run) {
  // A zero or negative interval means the interval is not known, so there is no due date.
  if (run.calLimitDays <= 0) return std::nullopt;
  std::optional<KvDate> last;
  // The last step in list order that went well wins, whatever its time.
  for (const CalibrationStep& s : run.steps)
    if (s.ok) last = s.pcTime;
  if (!last) return std::nullopt;
  // floor drops the time of day: a last good step at serial 45000.6 with 30 days gives 45030,
  // midnight of the due day.
  return KvDate(std::floor(last->serial()) + run.calLimitDays);
}

CertificateContent MakeCertificate(const CalibrationRun& run, const std::string& technician, KvDate issued) {
  CertificateContent c;
  c.title = LoadText(5840);
  c.sections = Headings(5841);
  c.monitor = {{LoadText(5608), Identity(run.serialNo)},
               {LoadText(8042), OrNone(run.specNo)},
               {LoadText(5056), OrNone(run.rom)},
               {LoadText(5609), Identity(run.stationID)},
               {LoadText(5610), Identity(run.userID)}};
  const std::vector<std::string> gas = Headings(5842);
  const std::vector<std::string> log = Headings(5592);
  std::string spanText = "-----";
  // The unit is added after a space only when there is one: 50 with unit "ppm" gives "50.0 ppm" at
  // one decimal.
  if (run.spanLevel) spanText = ValueText(*run.spanLevel, run.decimals) + (run.unit.empty() ? "" : " " + run.unit);
  c.gas = {{log.at(3), OrNone(run.gas)},
           {gas.at(0), OrNone(run.fullScale)},
           {gas.at(1), OrNone(run.unit)},
           {gas.at(2), spanText},
           {gas.at(3), run.calLimitDays > 0 ? std::to_string(run.calLimitDays) : std::string("-----")}};

  c.steps.headings = Headings(5843);
  for (const CalibrationStep& s : run.steps) {
    c.steps.rows.push_back({LoadText(s.span ? 5219 : 5218), FormatDate(s.pcTime, kDateTime),
                            s.monitorTime ? FormatDate(*s.monitorTime, kDateTime) : std::string("-----"),
                            s.span ? OrNone(s.concentration) : std::string("-----"), OrNone(s.before),
                            OrNone(s.after), OrNone(s.result)});
    // A row is drawn as changed when its step failed.
    c.steps.marked.push_back(!s.ok);
  }

  c.plot.readings = run.readings;
  for (const CalibrationStep& s : run.steps)
    c.plot.marks.emplace_back((s.pcTime - run.started).serial() * 86400.0, LoadText(s.span ? 5219 : 5218));
  c.plot.spanLevel = run.spanLevel;
  c.plot.unit = run.unit;
  c.plot.decimals = run.decimals;
  if (run.spanLevel) c.plot.spanLabel = LoadText(5604, {ValueText(*run.spanLevel, run.decimals), run.unit});
  float top = 0;
  // The top is the largest of a positive full scale, every reading and the span level. For
  // example, full scale "100" with a reading of 120 gives 120.
  if (const auto fs = ParseNumber(run.fullScale); fs && *fs > 0) top = static_cast<float>(*fs);
  for (const RunReading& r : run.readings) top = std::max(top, r.value);
  if (run.spanLevel) top = std::max(top, *run.spanLevel);
  // If all of these are zero or below, the top falls back to 1 so the axis is never zero in
  // height.
  c.plot.top = top > 0 ? top : 1.0f;
  if (!run.readingsKept || run.readings.empty()) c.plot.missing = LoadText(5845);

  const std::optional<KvDate> due = NextDueDate(run);
  c.dueDate = due ? FormatDate(*due, "yyyy/mm/dd") : std::string("-----");
  const std::vector<std::string> sign = Headings(5844);
  c.signOff = {{sign.at(0), Trim(technician)},
               {sign.at(1), std::string()},
               {sign.at(2), c.dueDate},
               {sign.at(3), FormatDate(issued, kDateTime)}};
  return c;
}

SettingsReportContent MakeSettingsReport(const clsInstrument* found, const clsInstrument& left, AsLeftSource source,
                                         KvDate when, const std::string& technician) {
  SettingsReportContent r;
  r.title = LoadText(5846);
  const std::vector<std::string> log = Headings(5592);
  // Only an enabled first gas channel is described; otherwise the gas shows "-----".
  const std::string gas = left.GasEnabled(0) ? Trim(left.GasName(0)) + " " + ValueText(left.GasFullScale(0), left.GasPoint(0)) +
                                                   " " + Trim(left.GasUnit(0))
                                             : std::string("-----");
  r.identity = {{LoadText(5608), Identity(left.SerialNo())},
                {LoadText(8042), OrNone(left.SpecNo())},
                {LoadText(5056), std::to_string(left.RomNumber())},
                {LoadText(5609), Identity(left.StationID())},
                {LoadText(5610), Identity(left.UserID())},
                {log.at(3), gas},
                {LoadText(5212), FormatDate(when, kDateTime)},
                {Headings(5844).at(0), Trim(technician)}};
  r.source = LoadText(source == AsLeftSource::ReadBack ? 5849 : 5848);
  r.settings.headings = Headings(5847);

  // A choice reads as the detailed settings dialog shows it ("On", not 1).
  const std::optional<DetailSettings> foundRows = found ? std::optional<DetailSettings>(*found) : std::nullopt;
  const DetailSettings leftRows(left);
  // Looks for the Choice row of the detailed settings, from row 1 on, whose caption equals the
  // field's label text. A label of 0 or less never matches.
  auto choice = [](const DetailSettings& rows, int label) -> std::optional<std::string> {
    if (label <= 0) return std::nullopt;
    const std::string caption = LoadText(label);
    for (int row = 1; row < DetailSettings::kRows; ++row)
      if (DetailSettings::Kind(row) == SettingKind::Choice && rows.Label(row) == caption) return rows.Value(row);
    return std::nullopt;
  };
  // Alarm points in the gas's unit: each record's own.
  auto shown = [&](const CommandField& field, const clsInstrument& rec) {
    if (field.number)
      if (auto text = choice(&rec == &left ? leftRows : *foundRows, field.label)) return *text;
    std::string text = SettingValue(field, rec);
    // Surrounding double quotes are stripped: "\"ABC\"" reads ABC.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    // A level gets the unit only when the gas has a decimal point of 0 or more, a value is set and
    // the unit is not blank.
    if (field.level && rec.GasPoint(0) >= 0 && field.level(rec) != kNoValue && !Trim(rec.GasUnit(0)).empty())
      text += " " + Trim(rec.GasUnit(0));
    return text;
  };
  int changed = 0;
  auto add = [&](std::string caption, std::string before, std::string after) {
    // Without a found record nothing counts as changed, and the before column reads "-----".
    const bool differs = found && before != after;
    if (!found) before = "-----";
    changed += differs ? 1 : 0;
    r.settings.rows.push_back({std::move(caption), std::move(before), std::move(after)});
    r.settings.marked.push_back(differs);
  };
  for (const CommandRow* row : WriteGroups()) {
    if (row->perStation) {
      for (int i = 0; i < clsInstrument::kStations; ++i) {
        const std::string before = found ? Trim(found->StationList(i)) : std::string();
        const std::string after = Trim(left.StationList(i));
        // Only the stations that hold a name, before or after.
        if (BlankStation(before) && BlankStation(after)) continue;
        add(StationCaption(i), before, after);
      }
      continue;
    }
    for (int f = 0; f < row->fieldCount(); ++f) {
      const CommandField& field = row->fields[static_cast<std::size_t>(f)];
      add(SettingCaption(field), found ? shown(field, *found) : std::string(), shown(field, left));
    }
  }
  // Reads as changed out of all rows, e.g. 3 of 40.
  r.summary = LoadText(5850, {std::to_string(changed), std::to_string(r.settings.rows.size())});
  return r;
}

std::string TechnicianNameProblem(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '\'') return LoadText(5859);
  return {};
}

}  // namespace kv::app
