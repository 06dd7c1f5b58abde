#pragma once
// Item models of the detailed settings dialog's three grids, over the
// window-free DetailSettings, and the delegate that edits their cells: a
// drop-down list where the cell has choices, else a line whose typed keys
// are filtered; a text the model refuses keeps the editor open.
#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QStringList>

#include "app/detail_settings.h"

class QLineEdit;

namespace kv {

// What the three grid models share with the delegate.
class FsGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  // The drop-down list of a cell, empty for free text.
  virtual QStringList choices(const QModelIndex& index) const;
  // Whether typing may make a cell's editor text `text`.
  virtual bool typedOk(const QModelIndex& index, const QString& text) const;
  // What a cell takes, shown when a key is refused.
  virtual QString typedRule(const QModelIndex& index) const;
  // Why the last refused setData refused, or "".
  QString lastRefusal() const { return lastRefusal_; }
  // Everything shown again (after an import).
  void refresh();

 protected:
  QString lastRefusal_;
};

// The seventeen settings: column 0 the label, column 1 the value.
class SettingsGridModel : public FsGridModel {
  Q_OBJECT

 public:
  SettingsGridModel(app::DetailSettings& settings, QObject* parent);
  // Grid row of a settings row (1..17) and back.
  static int settingRow(const QModelIndex& index) { return index.row() + 1; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QStringList choices(const QModelIndex& index) const override;
  bool typedOk(const QModelIndex& index, const QString& text) const override;
  QString typedRule(const QModelIndex& index) const override;

 private:
  app::DetailSettings& settings_;
};

// The gas table: grid rows 0..15 are the table's rows 1..16; its heading row
// is the header.
class GasTableModel : public FsGridModel {
  Q_OBJECT

 public:
  GasTableModel(app::GasTable& table, QObject* parent);
  static int tableRow(const QModelIndex& index) { return index.row() + 1; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QStringList choices(const QModelIndex& index) const override;
  bool typedOk(const QModelIndex& index, const QString& text) const override;
  QString typedRule(const QModelIndex& index) const override;

 private:
  app::GasTable& table_;
};

// The station list: column 0 the number, column 1 the name.
class StationListModel : public FsGridModel {
  Q_OBJECT

 public:
  StationListModel(app::StationList& list, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  bool typedOk(const QModelIndex& index, const QString& text) const override;
  QString typedRule(const QModelIndex& index) const override;

 private:
  app::StationList& list_;
};

class FsGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

  // The editor open in this delegate's grid, or null.
  QWidget* openEditor() const { return open_; }
  // Commits the open editor's text and closes it. A refused text keeps the
  // editor open with the focus in it; false then.
  bool commitOpenEditor();

 signals:
  // A key or a text was refused; `reason` may be empty.
  void refused(const QString& reason) const;
  // The text of an open line editor, at every change.
  void editorTextChanged(const QModelIndex& index, const QString& text) const;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  // Offers the line editor's text to the model; false (with a beep and the
  // reason) when it is refused, and the editor then stays open.
  bool offer(QLineEdit* line, const QModelIndex& index);

  mutable QPointer<QWidget> open_;
  mutable QPersistentModelIndex openIndex_;
  // The open editor holds a text the model refused; clicks on other cells wait.
  mutable bool holdingRefused_ = false;
};

}  // namespace kv
