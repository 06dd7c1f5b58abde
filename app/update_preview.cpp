#include "app/update_preview.h"

#include <algorithm>

#include "app/setting_words.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "record/settings_catalogue.h"

namespace kv::app {

namespace {

void Add(UpdatePreview& p, PreviewLine line, const clsInstrument* before) {
  line.changed = !before || line.before != line.after;
  p.lines.push_back(std::move(line));
}

}  // namespace

int UpdatePreview::changedCount() const {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const PreviewLine& l) { return l.changed; }));
}

clsInstrument MarkedForUpdate(const clsInstrument& record) {
  clsInstrument marked = record;
  marked.SetChangeFlags(true, false);
  marked.setChange_LSData(0, record.Change_LSData(0));
  marked.setChange_LSData(1, record.Change_LSData(1));
  // Update leaves the identity alone; its edits wait for Update ID.
  return marked;
}

UpdatePreview PreviewUpdate(const clsInstrument& record, bool identityOnly, const clsInstrument* lastRead,
                            const std::vector<SettingEdit>& edits) {
  const clsInstrument marked = identityOnly ? record : MarkedForUpdate(record);
  UpdatePreview p;
  p.fromMonitor = lastRead != nullptr;
  p.identityOnly = identityOnly;
  for (const CommandRow* row : WriteGroups()) {
    if (!AnyFlagOn(*row, marked)) continue;
    if (row->sent && !(marked.*(row->sent))()) continue;
    if (row->perStation) {
      for (int i = 0; i < clsInstrument::kStations; ++i) {
        if (!marked.Change_StationList(i)) continue;
        auto quoted = [i](const clsInstrument& r) { return "\"" + Trim(r.StationList(i)) + "\""; };
        Add(p, {StationCaption(i), lastRead ? quoted(*lastRead) : "", quoted(marked), true, "StationList", i}, lastRead);
      }
      continue;
    }
    for (int f = 0; f < row->fieldCount(); ++f) {
      const CommandField& field = row->fields[static_cast<std::size_t>(f)];
      Add(p,
          {SettingCaption(field), lastRead ? SettingValue(field, *lastRead) : "", SettingValue(field, marked), true,
           std::string(field.property), -1},
          lastRead);
    }
  }
  if (edits.empty()) return p;
  // Edits this command leaves and the other one writes.
  const UpdatePreview other = PreviewUpdate(record, !identityOnly, nullptr);
  auto sends = [](const UpdatePreview& preview, const SettingEdit& e) {
    return std::any_of(preview.lines.begin(), preview.lines.end(),
                       [&](const PreviewLine& l) { return l.property == e.property && l.station == e.station; });
  };
  for (const SettingEdit& e : edits)
    if (!sends(p, e) && sends(other, e)) p.notWritten.push_back(e);
  return p;
}

namespace {

std::string NotWrittenNote(const UpdatePreview& p) {
  if (p.notWritten.empty()) return {};
  std::string names;
  for (const SettingEdit& e : p.notWritten) names += (names.empty() ? "" : ", ") + e.caption;
  return "\n\n" + LoadText(p.identityOnly ? 5885 : 5884, {names});
}

std::string ChangesText(const UpdatePreview& p, std::size_t maxLines);

}  // namespace

std::string PreviewText(const UpdatePreview& p, std::size_t maxLines) { return ChangesText(p, maxLines) + NotWrittenNote(p); }

namespace {

std::string ChangesText(const UpdatePreview& p, std::size_t maxLines) {
  if (p.lines.empty()) return LoadText(5478);
  std::string out;
  std::size_t shown = 0, left = 0;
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
    if (same > 0 && changed > 0) out.append("\n").append(LoadText(5475, {std::to_string(same)}));
    return out;
  }
  out = LoadText(5474);
  for (const PreviewLine& l : p.lines) line(l.setting + ": " + l.after);
  if (left > 0) out.append("\n").append(LoadText(5477, {std::to_string(left)}));
  return out;
}

}  // namespace

}  // namespace kv::app
