/*
 * Checks a write by reading it back. Each written body is parsed into its catalogue row, plus a
 * station index for a station name. ReadBackBodies turns these rows into read commands, and after
 * the read-back CompareWritten sets the record as written against the record as read. Values are
 * compared as the write spelled them, and DifferenceLines turns the differences into message
 * lines.
 */
#include "app/write_verify.h"

#include <algorithm>

#include "app/setting_words.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "record/settings_catalogue.h"

namespace kv::app {

namespace {

// A written body's row and, for a station name, its index.
struct Written {
  const CommandRow* row = nullptr;
  int station = -1;
};

Written Parse(const std::string& body) {
  // Only writes count: a two-letter key followed by ",W,"; anything else gives an empty result
  // that both callers skip.
  if (body.size() < 5 || body.compare(2, 3, ",W,") != 0) return {};
  const std::string key = body.substr(0, 2);
  if (key == "XS") {
    const std::string selector = body.substr(5, 4);
    // "****" selects the XS row that writes the group as a whole; a hex index such as "0004" names
    // one station, and an index out of range is skipped.
    if (selector == "****") return {FindCommand("XS", "****"), -1};
    const auto index = HexValue(selector);
    if (!index || *index < 0 || *index >= clsInstrument::kStations) return {};
    return {FindCommand("XS"), *index};
  }
  const CommandRow* row = FindCommand(key);
  // A command is kept only when it can be read back and belongs to a write group.
  if (!row || !row->has('R') || row->writeGroup == 0) return {};
  return {row, -1};
}

// The monitor's own notation: what the write sends for this value. The reply
// to a read comes back trimmed, so blanks around a text cannot be told.
std::string Wire(const CommandRow& row, const CommandField& field, const clsInstrument& r) {
  return Trim(FieldText(row, field, r, row.write));
}

std::string Shown(const CommandRow& row, const CommandField& field, const clsInstrument& r) {
  // A level that is set shows at the channel's decimals; a switched-off level and any other field
  // show in wire notation.
  if (field.level && field.level(r) != kNoValue) return ValueText(field.level(r), r.GasPoint(0));
  return Wire(row, field, r);
}


}  // namespace

std::vector<std::string> ReadBackBodies(const std::vector<std::string>& written) {
  std::vector<std::string> out;
  for (const std::string& body : written) {
    const Written w = Parse(body);
    if (!w.row) continue;
    std::string read = std::string(w.row->key) + ",R,";
    if (w.station >= 0)
      read += Hex4(w.station);
    else
      read += std::string(w.row->selector);
    // Two writes of the same row give one read, kept at the place of the first.
    if (std::find(out.begin(), out.end(), read) == out.end()) out.push_back(std::move(read));
  }
  return out;
}

std::vector<VerifyDifference> CompareWritten(const std::vector<std::string>& written, const clsInstrument& meant,
                                             const clsInstrument& held) {
  std::vector<VerifyDifference> out;
  for (const std::string& body : written) {
    const Written w = Parse(body);
    if (!w.row) continue;
    if (w.station >= 0) {
      const std::string want = Trim(meant.StationList(w.station)), got = Trim(held.StationList(w.station));
      if (want != got)
        out.push_back({std::string(w.row->key) + " " + LoadText(8038) + " " + std::to_string(w.station + 1),
                       "\"" + want + "\"", "\"" + got + "\""});
      continue;
    }
    for (int f = 0; f < w.row->fieldCount(); ++f) {
      const CommandField& field = w.row->fields[static_cast<std::size_t>(f)];
      // Comparing the wire texts lets a value the field rounded on the way out match the rounded
      // value the monitor holds.
      if (Wire(*w.row, field, meant) == Wire(*w.row, field, held)) continue;
      out.push_back({SettingCaption(field), Shown(*w.row, field, meant), Shown(*w.row, field, held)});
    }
  }
  return out;
}

std::string DifferenceLines(const std::vector<VerifyDifference>& differences) {
  std::string out;
  for (const VerifyDifference& d : differences) {
    if (!out.empty()) out += "\n";
    out += LoadText(5866, {d.setting, d.meant, d.held});
  }
  return out;
}

}  // namespace kv::app
