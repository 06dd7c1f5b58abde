#pragma once
// The settings grid vfgOption: a model over channel 0 of the record (two
// header rows, then the channel), its view and its editor. Edits go through
// the status rules; the Enable box and the gas label are handed to the owner
// (they ask the user), which refreshes the grid afterwards.
#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>

#include <array>
#include <functional>

#include "app/status_rules.h"

namespace kv {

// Text colour of the cells that cannot be edited.
inline const QColor kReadOnlyTextColor{128, 128, 128};
inline const QColor kInvalidTextColor{255, 0, 0};
// Background of a value edited and not written yet.
inline const QColor kEditedColor{255, 236, 160};
// Background of a selected cell whose value breaks a rule: the red text stays readable.
inline const QColor kInvalidSelectedColor{255, 214, 214};

class StatusGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kChannelRow = 2;

  explicit StatusGridModel(clsInstrument& record, QObject* parent = nullptr);

  // Shows the record again; without data every cell is read-only and empty.
  void refresh(bool hasData);
  void setEditsAllowed(bool allowed);
  bool hasData() const { return hasData_; }
  // Whether a channel cell may be edited now (its text colour is not the
  // read-only colour).
  bool editable(int column) const;
  CellState cellState(int column) const { return checks_[static_cast<std::size_t>(column)].state; }
  // Tells whether a column's value is edited and not written.
  void setEditedQuery(std::function<bool(int column)> edited) { edited_ = std::move(edited); }
  // Why the last edit was refused or did not take; "" after one that took.
  QString note() const { return note_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 signals:
  // A value edit reached the record.
  void edited();
  // The user ticked or cleared the Enable box; the record is unchanged.
  void enableRequested(bool on);
  // The note on the last edit changed.
  void noteChanged(const QString& note);

 private:
  void recheck();

  clsInstrument& record_;
  bool hasData_ = false;
  bool editsAllowed_ = true;
  std::array<CellCheck, kGridColumns> checks_{};
  std::function<bool(int)> edited_;
  QString note_;
};

// The editor: a centred line edit holding the cell's text; the Enable box
// drawn and hit in the middle of its cell.
class StatusGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  static QRect checkRect(const QStyleOptionViewItem& option);
};

class StatusGridView : public QTableView {
  Q_OBJECT

 public:
  explicit StatusGridView(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // Enter, a double click or a key on the gas label.
  void gasLabelRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void layoutColumns();
  int tableHeight() const;
  int rowPixels() const;

  int currentColumn_ = kColWarning;
};

}  // namespace kv
