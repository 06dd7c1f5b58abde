/*
 * Compares a record with a stored baseline setting by setting, walking the command rows from
 * WriteGroups: station rows give one entry per station, other rows one per field, and values are
 * compared as shown text. From that it lists edits, tells whether one property changed, reverts
 * changed settings together with their flags, words the edits, and builds the record to hold after
 * a write from the sent record, the last read and any read-back. Until SetBaseline is called,
 * Edits returns nothing, Edited returns false and Revert does nothing.
 */
#include "app/edit_tracker.h"

#include "app/setting_words.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "record/settings_catalogue.h"

namespace kv::app {

namespace {

// A row counts as written when any of its flags is on in the sent record and, when it has a sent
// getter, that getter returns true.
bool Written(const CommandRow& row, const clsInstrument& sent) {
  if (!AnyFlagOn(row, sent)) return false;
  return !row.sent || (sent.*(row.sent))();
}

template <typename F>
void EachSetting(F&& visit) {
  // Station rows use only their first field, visited once per station; other rows visit each field
  // with station -1.
  for (const CommandRow* row : WriteGroups()) {
    if (row->perStation) {
      for (int i = 0; i < clsInstrument::kStations; ++i) visit(*row, row->fields[0], i);
      continue;
    }
    for (int f = 0; f < row->fieldCount(); ++f) visit(*row, row->fields[static_cast<std::size_t>(f)], -1);
  }
}

std::string Value(const CommandField& field, int station, const clsInstrument& r) {
  // Station names are trimmed before quoting, so a difference only in surrounding blanks is not an
  // edit.
  if (station >= 0) return "\"" + Trim(r.StationList(station)) + "\"";
  return SettingValue(field, r);
}

void Copy(const CommandRow& row, const CommandField& field, int station, const clsInstrument& from, clsInstrument& to) {
  if (station >= 0) {
    to.setStationList(station, from.StationList(station));
    return;
  }
  // A field is copied through whichever setters it has, and the row's sent state travels with it.
  if (field.setNumber) field.setNumber(to, field.number(from));
  if (field.setText) field.setText(to, field.text(from));
  if (field.setLevel) field.setLevel(to, field.level(from));
  if (row.setSent) (to.*(row.setSent))((from.*(row.sent))());
}

}  // namespace

void EditTracker::SetBaseline(const clsInstrument& baseline) { baseline_ = baseline; }

std::vector<SettingEdit> EditTracker::Edits(const clsInstrument& record) const {
  std::vector<SettingEdit> edits;
  if (!baseline_) return edits;
  EachSetting([&](const CommandRow& row, const CommandField& field, int station) {
    std::string before = Value(field, station, *baseline_), after = Value(field, station, record);
    if (before == after) return;
    // The last field marks edits of Identity or Off rows.
    edits.push_back({std::string(field.property), station, station >= 0 ? StationCaption(station) : SettingCaption(field),
                     std::move(before), std::move(after), row.role == FlagRole::Identity || row.role == FlagRole::Off});
  });
  return edits;
}

bool EditTracker::Edited(const clsInstrument& record, std::string_view property, int station) const {
  if (!baseline_) return false;
  bool edited = false;
  EachSetting([&](const CommandRow&, const CommandField& field, int s) {
    // The first matching entry decides; later ones are ignored.
    if (!edited && field.property == property && s == station)
      edited = Value(field, s, *baseline_) != Value(field, s, record);
  });
  return edited;
}

void EditTracker::Revert(clsInstrument& record) const {
  if (!baseline_) return;
  EachSetting([&](const CommandRow& row, const CommandField& field, int station) {
    // Only settings that differ are copied back, and their flags are then reset to the baseline's,
    // since the setters marked them.
    if (Value(field, station, *baseline_) == Value(field, station, record)) return;
    Copy(row, field, station, *baseline_, record);
    if (station >= 0) {
      record.setChange_StationList(station, baseline_->Change_StationList(station));
      return;
    }
    for (const FlagRef f : row.flags) SetFlag(record, f, FlagOn(*baseline_, f));
  });
  // The import and communication flags are restored whole.
  record.setImportFlag(baseline_->ImportFlag());
  record.setCommFlags(baseline_->CommFlags());
}

std::string EditLines(const std::vector<SettingEdit>& edits, std::size_t maxLines) {
  std::string out;
  // Every line starts with a newline, so the result can follow a heading directly.
  for (std::size_t i = 0; i < edits.size() && i < maxLines; ++i)
    out += "\n" + edits[i].caption + ": " + edits[i].before + " -> " + edits[i].after;
  // Example: seven edits with maxLines 5 give five lines and a closing text carrying 2.
  if (edits.size() > maxLines) out += "\n" + LoadText(5477, {std::to_string(edits.size() - maxLines)});
  return out;
}

std::string DiscardQuestion(const std::vector<SettingEdit>& edits) {
  return LoadText(5882, {std::to_string(edits.size())}) + "\n" + EditLines(edits);
}

clsInstrument HeldAfterWrite(const clsInstrument& sent, const clsInstrument* lastRead, const clsInstrument* readBack) {
  // The result starts from the last read when there is one, else from the sent record.
  clsInstrument held = lastRead ? *lastRead : sent;
  EachSetting([&](const CommandRow& row, const CommandField& field, int station) {
    const bool written = station >= 0 ? sent.Change_StationList(station) : Written(row, sent);
    if (written) {
      // With neither a last read nor a read-back, held is already the sent record.
      if (!lastRead && !readBack) return;
      // A read-back is preferred over what was sent.
      Copy(row, field, station, readBack ? *readBack : sent, held);
      if (!lastRead) return;
      // The setters marked what they set; the monitor's record has nothing marked.
      if (station >= 0)
        held.setChange_StationList(station, lastRead->Change_StationList(station));
      else
        for (const FlagRef f : row.flags) SetFlag(held, f, FlagOn(*lastRead, f));
      return;
    }
    // An unwritten Identity or Off setting is emptied only when there is no last read.
    if (lastRead || (row.role != FlagRole::Identity && row.role != FlagRole::Off)) return;
    if (station >= 0)
      held.setStationList(station, "");
    else if (field.setText)
      field.setText(held, "");
  });
  return held;
}

}  // namespace kv::app
