#pragma once
// The fleet window's two tables over the register: the monitors a query
// finds and one monitor's events, newest first. Both fetch a page at a time
// as the view scrolls, so ten thousand monitors open as fast as a hundred.
#include <QAbstractTableModel>

#include <string>
#include <vector>

#include "app/fleet_register.h"

namespace kv {

class FleetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kPage = 200;

  FleetModel(app::FleetRegister* fleet, KvDate today, QObject* parent = nullptr);

  void setSearch(const QString& text);
  void setDueOnly(bool on);
  // Asks the register again: the count and the first page.
  void reload();
  // Every monitor the query finds, fetched or not.
  int total() const { return total_; }
  const app::MonitorQuery& query() const { return query_; }
  const app::MonitorRow* monitor(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  app::FleetRegister* fleet_;
  app::MonitorQuery query_;
  std::vector<app::MonitorRow> rows_;
  int total_ = 0;
  QStringList headings_;
};

class HistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kPage = 200;

  explicit HistoryModel(app::FleetRegister* fleet, QObject* parent = nullptr);

  void setSerial(const std::string& serial);
  const std::string& serial() const { return serial_; }
  const app::FleetEvent* event(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  app::FleetRegister* fleet_;
  std::string serial_;
  std::vector<app::FleetEvent> events_;
  int total_ = 0;
  QStringList headings_;
};

}  // namespace kv
