/*
 * Two paged table models over app::FleetRegister. FleetModel lists the monitors that a
 * MonitorQuery finds, and HistoryModel lists the events of one serial. Each keeps the register's
 * count in total_ and the rows fetched so far. reload or setSerial resets the model with a first
 * page of at most kPage rows, and Qt's canFetchMore and fetchMore pull later pages as the view
 * scrolls. When the register returns fewer rows than it counted, total_ is cut to what arrived, so
 * fetching stops. A null register gives an empty table.
 */
#include "windows/fleet_models.h"

#include <QColor>

#include <algorithm>

#include "app/fleet_table.h"
#include "base/texts.h"
#include "platform/qt_text.h"

namespace kv {

namespace {

QColor Colour(app::Rgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace

// ---------------------------------------------------------------- monitors

FleetModel::FleetModel(app::FleetRegister* fleet, KvDate today, QObject* parent)
    : QAbstractTableModel(parent), fleet_(fleet) {
  // The shown code sets today only here, so due states and due cells use the date the model was
  // made with.
  query_.today = today;
  // One "|"-separated text gives the column headings; headerData answers only the sections this
  // list has.
  headings_ = Q(LoadText(5821)).split('|');
  reload();
}

void FleetModel::setSearch(const QString& text) {
  const std::string search = text.trimmed().toStdString();
  // Compared after trimming, so typing a trailing space does not reset the table and lose the
  // pages already fetched.
  if (search == query_.search) return;
  query_.search = search;
  reload();
}

void FleetModel::setDueOnly(bool on) {
  // Whether a due window is set is the filter's current state, so repeating the same value is a
  // no-op. When on, the window is app::kDueSoonDays.
  if (on == query_.dueWithinDays.has_value()) return;
  query_.dueWithinDays = on ? std::optional<int>(app::kDueSoonDays) : std::nullopt;
  reload();
}

void FleetModel::reload() {
  beginResetModel();
  rows_.clear();
  total_ = 0;
  // Asked even when the register has a problem: a server that is back answers.
  if (fleet_) {
    // A negative count is treated as 0. The first page is min(total, kPage): with 450 found, 200
    // rows load now and the rest come through fetchMore.
    total_ = std::max(0, fleet_->CountMonitors(query_));
    rows_ = fleet_->Monitors(query_, 0, std::min(total_, kPage));
    // The register may have lost rows since it counted them.
    if (static_cast<int>(rows_.size()) < std::min(total_, kPage)) total_ = static_cast<int>(rows_.size());
  }
  endResetModel();
}

const app::MonitorRow* FleetModel::monitor(int row) const {
  // Out-of-range rows give nullptr, which data() turns into an empty QVariant.
  return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

int FleetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FleetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : app::kFleetColumns; }

QVariant FleetModel::data(const QModelIndex& index, int role) const {
  const app::MonitorRow* row = monitor(index.row());
  if (!row) return {};
  // The column number is cast straight to FleetColumn; columnCount keeps it below
  // app::kFleetColumns.
  const auto column = static_cast<app::FleetColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole: return Q(app::FleetCell(*row, column, query_.today));
    case Qt::ForegroundRole:
      // Due and DaysLeft are coloured by the due state against today. WriteResult turns red only
      // when a write exists and failed.
      if (column == app::FleetColumn::Due || column == app::FleetColumn::DaysLeft)
        return Colour(app::DueColour(app::DueOfRow(*row, query_.today).state));
      if (column == app::FleetColumn::WriteResult && row->lastWrite && !row->lastWriteOk) return QColor(Qt::red);
      return {};
    case Qt::TextAlignmentRole:
      if (column == app::FleetColumn::DaysLeft || column == app::FleetColumn::FullScale)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default: return {};
  }
}

QVariant FleetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= headings_.size()) return {};
  return headings_[section];
}

bool FleetModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && static_cast<int>(rows_.size()) < total_;
}

void FleetModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  const int from = static_cast<int>(rows_.size());
  // Asks for one page at most and never more than remain: from 400 of 450, it asks for 50.
  std::vector<app::MonitorRow> more = fleet_->Monitors(query_, from, std::min(kPage, total_ - from));
  if (more.empty()) {
    // Fewer than counted: stop asking.
    total_ = from;
    return;
  }
  // Uses the number of rows actually returned, which can be fewer than were asked for.
  beginInsertRows({}, from, from + static_cast<int>(more.size()) - 1);
  std::move(more.begin(), more.end(), std::back_inserter(rows_));
  endInsertRows();
}

void FleetModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= app::kFleetColumns) return;
  // The register sorts through the query rather than the rows being sorted here, so rows on pages
  // not yet fetched follow the same order.
  const app::MonitorQuery::Sort by = app::SortOfColumn(static_cast<app::FleetColumn>(column));
  const bool descending = order == Qt::DescendingOrder;
  // The same sort and order skip the query, but an empty table asks again.
  if (by == query_.sort && descending == query_.descending && !rows_.empty()) return;
  query_.sort = by;
  query_.descending = descending;
  reload();
}

// ---------------------------------------------------------------- history

HistoryModel::HistoryModel(app::FleetRegister* fleet, QObject* parent) : QAbstractTableModel(parent), fleet_(fleet) {
  // The register is not asked here; the table stays empty until setSerial.
  headings_ = Q(LoadText(5824)).split('|');
}

void HistoryModel::setSerial(const std::string& serial) {
  beginResetModel();
  serial_ = serial;
  events_.clear();
  total_ = 0;
  // An empty serial clears the table without asking the register.
  if (fleet_ && !serial.empty()) {
    total_ = std::max(0, fleet_->CountEvents(serial));
    events_ = fleet_->History(serial, 0, std::min(total_, kPage));
    if (static_cast<int>(events_.size()) < std::min(total_, kPage)) total_ = static_cast<int>(events_.size());
  }
  endResetModel();
}

const app::FleetEvent* HistoryModel::event(int row) const {
  return row >= 0 && row < static_cast<int>(events_.size()) ? &events_[static_cast<std::size_t>(row)] : nullptr;
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(events_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
  // Follows the headings, while data() fills only columns 0 to 4.
  return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  const app::FleetEvent* e = event(index.row());
  if (!e) return {};
  // A failed event is red in every column.
  if (role == Qt::ForegroundRole) return e->ok ? QVariant() : QVariant(QColor(Qt::red));
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return Q(FormatDate(e->pcTime, "yyyy/mm/dd hh:nn:ss"));
    case 1: return Q(app::EventKindText(e->kind));
    // The outcome column shows the first part of a "|"-separated text when ok, else the second.
    case 2: return Q(LoadText(5835)).split('|').value(e->ok ? 0 : 1);
    case 3: return Q(e->user);
    case 4: return Q(e->host);
    default: return {};
  }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= headings_.size()) return {};
  return headings_[section];
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && static_cast<int>(events_.size()) < total_;
}

void HistoryModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  const int from = static_cast<int>(events_.size());
  // Paged the same way as FleetModel::fetchMore, for the serial set last.
  std::vector<app::FleetEvent> more = fleet_->History(serial_, from, std::min(kPage, total_ - from));
  if (more.empty()) {
    total_ = from;
    return;
  }
  beginInsertRows({}, from, from + static_cast<int>(more.size()) - 1);
  std::move(more.begin(), more.end(), std::back_inserter(events_));
  endInsertRows();
}

}  // namespace kv
