/*
 * Builds the list of settings that Update or Update ID will write, then turns it into the text of
 * the question. PreviewUpdate walks the catalogue's write groups in order and keeps the rows with
 * a change flag on in the marked record. It adds one line per field, or per flagged station, and
 * spells both sides with ShownValue. PreviewText lists the changed lines as before and after, or
 * every new value when there is no read.
 */
#include "app/update_preview.h"

#include <algorithm>

#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "record/settings_catalogue.h"

namespace kv::app {

namespace {

// A value as a user reads it, not as the wire spells it.
// The operand is named: "\"" + a temporary string trips g++ 12's -Wrestrict at -O3.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// A field with a text number shows that loaded text, otherwise its property name; the row key goes
// first, as in "A2 Alarm".
std::string SettingName(const CommandRow& row, const CommandField& field) {
  const std::string label = field.label > 0 ? LoadText(field.label) : std::string(field.property);
  return std::string(row.key) + " " + Trim(label);
}

std::string ShownValue(const CommandField& field, const clsInstrument& r) {
  // A point switched off ("*****" on the wire) reads as such, not as "-----".
  if (field.level) return field.level(r) == kNoValue ? LoadText(5702) : ValueText(field.level(r), r.GasPoint(0));
  if (field.number) return std::to_string(field.number(r));
  if (field.property == "Gas") {
    if (!r.GasEnabled(0)) return "-----";
    return Trim(r.GasName(0)) + " " + ValueText(r.GasFullScale(0), r.GasPoint(0)) + " " + Trim(r.GasUnit(0));
  }
  if (field.text) return Quoted(Trim(field.text(r)));
  return {};
}

namespace {

void Add(UpdatePreview& p, std::string setting, const clsInstrument* before, std::string after,
         const std::string& beforeText) {
  PreviewLine line{std::move(setting), before ? beforeText : std::string(), std::move(after), true};
  // Without a read every line counts as changed, so changedCount then equals the number of lines.
  line.changed = !before || line.before != line.after;
  p.lines.push_back(std::move(line));
}

}  // namespace

int UpdatePreview::changedCount() const {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const PreviewLine& l) { return l.changed; }));
}

clsInstrument MarkedForUpdate(const clsInstrument& record) {
  clsInstrument marked = record;
  // After every flag is set, the two LS entries get back the source record's own flags, so they go
  // out only when the record had them marked.
  marked.SetChangeFlags(true, false);
  marked.setChange_LSData(0, record.Change_LSData(0));
  marked.setChange_LSData(1, record.Change_LSData(1));
  // Update leaves the identity alone; its edits wait for Update ID.
  return marked;
}

UpdatePreview PreviewUpdate(const clsInstrument& record, bool identityOnly, const clsInstrument* lastRead) {
  // Update ID writes the record as its own flags mark it; Update writes what MarkedForUpdate
  // marks.
  const clsInstrument marked = identityOnly ? record : MarkedForUpdate(record);
  UpdatePreview p;
  p.fromMonitor = lastRead != nullptr;
  for (const CommandRow* row : WriteGroups()) {
    if (!AnyFlagOn(*row, marked)) continue;
    // A row with a sent test is left out when that test is false for the record.
    if (row->sent && !(marked.*(row->sent))()) continue;
    if (row->perStation) {
      for (int i = 0; i < clsInstrument::kStations; ++i) {
        if (!marked.Change_StationList(i)) continue;
        Add(p, std::string(row->key) + " " + LoadText(8038) + " " + std::to_string(i + 1), lastRead,
            Quoted(Trim(marked.StationList(i))), lastRead ? Quoted(Trim(lastRead->StationList(i))) : "");
      }
      continue;
    }
    for (int f = 0; f < row->fieldCount(); ++f) {
      const CommandField& field = row->fields[static_cast<std::size_t>(f)];
      Add(p, SettingName(*row, field), lastRead, ShownValue(field, marked), lastRead ? ShownValue(field, *lastRead) : "");
    }
  }
  return p;
}

std::string PreviewText(const UpdatePreview& p, std::size_t maxLines) {
  if (p.lines.empty()) return LoadText(5478);
  std::string out;
  std::size_t shown = 0, left = 0;
  // Lines past maxLines are only counted: with 25 changed lines and the default 20, 20 are listed
  // and the note after them reports 5 more.
  auto line = [&](const std::string& text) {
    if (shown < maxLines) {
      out += "\n" + text;
      ++shown;
    } else {
      ++left;
    }
  };
  if (p.fromMonitor) {
    const int changed = p.changedCount();
    out = changed > 0 ? LoadText(5473) : LoadText(5476);
    for (const PreviewLine& l : p.lines)
      if (l.changed) line(l.setting + ": " + l.before + " -> " + l.after);
    if (left > 0) out.append("\n").append(LoadText(5477, {std::to_string(left)}));
    const int same = static_cast<int>(p.lines.size()) - changed;
    // The count of settings written unchanged is added only when something changed too; with no
    // change the heading alone tells it.
    if (same > 0 && changed > 0) out.append("\n").append(LoadText(5475, {std::to_string(same)}));
    return out;
  }
  out = LoadText(5474);
  for (const PreviewLine& l : p.lines) line(l.setting + ": " + l.after);
  if (left > 0) out.append("\n").append(LoadText(5477, {std::to_string(left)}));
  return out;
}

}  // namespace kv::app
