/*
 * Adapts three editable tables (detail settings, gas table and station list) to Qt item views
 * through a common FsGridModel, and supplies FsGridDelegate to edit their cells. Each model passes
 * edits to the table object it wraps and keeps the reason for the last refused edit. choices,
 * typedOk and typedRule let the delegate choose a combo box or a line edit and check the text key
 * by key. The delegate tracks the one open editor and commits it on Enter, Tab or focus loss.
 * While the model refuses the text, the editor stays open with it.
 */
#include "windows/fs_models.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

#include "base/monitor_text.h"
#include "base/texts.h"
#include "platform/qt_text.h"

namespace kv {

namespace {

const QColor kRed(255, 0, 0);

// The colour of heading cells; cells in it cannot be edited.
QBrush FixedCells() { return QApplication::palette().brush(QPalette::Button); }

// A red cell is white on red. A cell that is not red, or any role other than background or
// foreground, gets no value, so the view's default applies.
QVariant RedOr(bool red, int role) {
  if (!red) return {};
  if (role == Qt::BackgroundRole) return QBrush(kRed);
  if (role == Qt::ForegroundRole) return QBrush(Qt::white);
  return {};
}

std::string S(const QVariant& value) { return value.toString().toStdString(); }

}  // namespace

// Defaults: no choice list (so a line edit is used), any text accepted, and no rule to show.
QStringList FsGridModel::choices(const QModelIndex&) const { return {}; }
bool FsGridModel::typedOk(const QModelIndex&, const QString&) const { return true; }
QString FsGridModel::typedRule(const QModelIndex&) const { return {}; }

// A reset makes every attached view fetch all rows and cells again after the wrapped table has
// changed outside the model.
void FsGridModel::refresh() {
  beginResetModel();
  endResetModel();
}

// --- settings ---------------------------------------------------------------

SettingsGridModel::SettingsGridModel(app::DetailSettings& settings, QObject* parent)
    : FsGridModel(parent), settings_(settings) {}

int SettingsGridModel::rowCount(const QModelIndex& parent) const {
  // The view shows kRows - 1 rows, and each view row goes through settingRow to the setting it
  // shows.
  return parent.isValid() ? 0 : app::DetailSettings::kRows - 1;
}
int SettingsGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant SettingsGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = settingRow(index);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
      return Q(index.column() == 0 ? settings_.Label(row) : settings_.Value(row));
    case Qt::BackgroundRole:
      // Labels and settings that cannot be edited share the heading colour, which matches flags()
      // below.
      if (index.column() == 0 || !app::DetailSettings::Editable(row)) return FixedCells();
      return {};
    default: return {};
  }
}

Qt::ItemFlags SettingsGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 1 && app::DetailSettings::Editable(settingRow(index))) f |= Qt::ItemIsEditable;
  return f;
}

bool SettingsGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // flags() is checked again, so a call that bypasses the view cannot write a label or a fixed
  // setting.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const auto result = settings_.SetValue(settingRow(index), S(value));
  // Cleared on success, so lastRefusal() always belongs to the latest edit.
  lastRefusal_ = result.accepted ? QString() : Q(result.reason);
  if (result.accepted) emit dataChanged(index, index);
  return result.accepted;
}

QStringList SettingsGridModel::choices(const QModelIndex& index) const {
  QStringList list;
  if (index.column() != 1) return list;
  for (const auto& c : settings_.Choices(settingRow(index))) list << Q(c);
  return list;
}

bool SettingsGridModel::typedOk(const QModelIndex& index, const QString& text) const {
  return app::DetailSettings::TypedTextOk(settingRow(index), text.toStdString());
}

QString SettingsGridModel::typedRule(const QModelIndex& index) const {
  const int row = settingRow(index);
  // Each rule names the allowed range: 1 to 365 for the calibration limit row and 1 to 255 for the
  // backlight row. Other rows have no rule.
  if (row == app::DetailSettings::kCalLimitRow) return Q(LoadText(5586, {"1", "365"}));
  if (row == app::DetailSettings::kBackLightRow) return Q(LoadText(5586, {"1", "255"}));
  return {};
}

// --- gas table --------------------------------------------------------------

GasTableModel::GasTableModel(app::GasTable& table, QObject* parent) : FsGridModel(parent), table_(table) {}

// The view shows kRows - 1 rows, each mapped through tableRow.
int GasTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : app::GasTable::kRows - 1; }
int GasTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : app::GasTable::kColumns; }

QVariant GasTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = tableRow(index), column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Q(table_.Cell(row, column));
    case Qt::AccessibleTextRole:
      // A screen reader hears the column's heading, which is row 0 of the table, before the cell.
      return Q(table_.Cell(0, column) + " " + table_.Cell(row, column));
    case Qt::TextAlignmentRole:
      // Columns from 2 onward are centred, except column 15, which stays left-aligned like the
      // first two.
      if (column >= 2 && column != 15) return int(Qt::AlignCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      // Red is checked before the heading colour, so a red fixed cell still shows red.
      if (table_.Red(row, column)) return RedOr(true, role);
      if (!app::GasTable::Editable(row, column)) return FixedCells();
      return {};
    case Qt::ForegroundRole: return RedOr(table_.Red(row, column), role);
    default: return {};
  }
}

QVariant GasTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  // Column headings come from row 0 of the table; rows have no heading.
  if (orientation == Qt::Horizontal) return Q(table_.Cell(0, section));
  return {};
}

Qt::ItemFlags GasTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (app::GasTable::Editable(tableRow(index), index.column())) f |= Qt::ItemIsEditable;
  return f;
}

bool GasTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const auto result = table_.Edit(index.column(), S(value));
  lastRefusal_ = result.accepted ? QString() : Q(result.reason);
  // One edit can change its row's other cells: the name, the full scale, the colours.
  if (result.accepted) emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  return result.accepted;
}

QStringList GasTableModel::choices(const QModelIndex& index) const {
  QStringList list;
  if (app::GasTable::FieldOf(index.column()) != app::GasTable::Field::Unit) return list;
  for (const auto& u : app::GasTable::UnitChoices()) list << Q(u);
  const QString now = Q(table_.Cell(tableRow(index), index.column()));
  // The current unit is added when it is not a standard choice. Otherwise the combo could not
  // select it and would fall back to the first entry, silently changing the cell.
  if (!list.contains(now)) list << now;
  return list;
}

bool GasTableModel::typedOk(const QModelIndex& index, const QString& text) const {
  // Only the name column is checked as it is typed; every other column accepts any text until
  // setData.
  if (app::GasTable::FieldOf(index.column()) != app::GasTable::Field::Name) return true;
  return app::GasTable::NameTextOk(text.toStdString());
}

QString GasTableModel::typedRule(const QModelIndex&) const {
  // The same rule is returned for every column. The delegate shows it only when typedOk refuses,
  // which happens only for names.
  return Q(LoadText(5584, {std::to_string(app::GasTable::kNameWidth)}));
}

// --- station list -----------------------------------------------------------

StationListModel::StationListModel(app::StationList& list, QObject* parent) : FsGridModel(parent), list_(list) {}

int StationListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : app::kStationCount; }
int StationListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant StationListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const bool name = index.column() == 1;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // Column 0 numbers the stations from 1, so row 0 shows "1".
      return name ? Q(list_.Name(index.row())) : QString::number(index.row() + 1);
    case Qt::AccessibleTextRole:
      return name ? Q(std::to_string(index.row() + 1) + " " + list_.Name(index.row()))
                  : QString::number(index.row() + 1);
    case Qt::BackgroundRole:
      if (!name) return FixedCells();
      // Only the name cell is red, and only while the list reports it as invalid.
      return RedOr(list_.Invalid(index.row()), role);
    case Qt::ForegroundRole: return name ? RedOr(list_.Invalid(index.row()), role) : QVariant();
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
      // A red name says why, as the note does while typing.
      if (name && list_.Invalid(index.row())) return Q(app::StationNameProblem(list_.Name(index.row())));
      return {};
    default: return {};
  }
}

Qt::ItemFlags StationListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Numbers are never editable; every name is.
  if (index.column() == 1) f |= Qt::ItemIsEditable;
  return f;
}

bool StationListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != 1) return false;
  // Kept whatever it is; an invalid name is shown red and blocks OK.
  list_.SetName(index.row(), S(value));
  // Nothing is ever refused here, so the last refusal is cleared.
  lastRefusal_.clear();
  emit dataChanged(index, index);
  return true;
}

bool StationListModel::typedOk(const QModelIndex& index, const QString& text) const {
  // Number cells accept any text; names must pass IsStationName after each keystroke.
  return index.column() != 1 || app::IsStationName(text.toStdString());
}

QString StationListModel::typedRule(const QModelIndex&) const {
  return Q(LoadText(5584, {std::to_string(kStationNameWidth)}));
}

// --- the delegate -----------------------------------------------------------

namespace {
// These properties are stored on the editor so that eventFilter can rebuild its index from the
// editor alone.
const char* kRowProperty = "kvRow";
const char* kColumnProperty = "kvColumn";
}  // namespace

QWidget* FsGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* model = qobject_cast<const FsGridModel*>(index.model());
  const QStringList list = model ? model->choices(index) : QStringList();
  QWidget* editor;
  // A model that offers choices gets a combo box. A null model or an empty list gives a frameless
  // line edit.
  if (!list.isEmpty()) {
    auto* combo = new QComboBox(parent);
    combo->addItems(list);
    editor = combo;
  } else {
    auto* line = new QLineEdit(parent);
    line->setFrame(false);
    connect(line, &QLineEdit::textChanged, this,
            [this, index = QPersistentModelIndex(index)](const QString& text) {
              // Any change to the text lifts the hold on a refused entry, so a click elsewhere can
              // close the editor again.
              holdingRefused_ = false;
              emit editorTextChanged(index, text);
            });
    editor = line;
  }
  editor->setProperty(kRowProperty, index.row());
  editor->setProperty(kColumnProperty, index.column());
  editor->setAccessibleName(index.data(Qt::AccessibleTextRole).toString());
  open_ = editor;
  openIndex_ = index;
  holdingRefused_ = false;
  // The filter is removed before it is installed again, so the parent holds it once however many
  // editors open in it.
  parent->removeEventFilter(const_cast<FsGridDelegate*>(this));
  parent->installEventFilter(const_cast<FsGridDelegate*>(this));
  return editor;
}

void FsGridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  // Only the tracked editor clears the tracking; destroying an older editor leaves the open one
  // alone.
  if (editor == open_) {
    open_.clear();
    holdingRefused_ = false;
  }
  QStyledItemDelegate::destroyEditor(editor, index);
}

bool FsGridDelegate::offer(QLineEdit* line, const QModelIndex& index) {
  auto* model = const_cast<QAbstractItemModel*>(index.model());
  // A missing model counts as success, and the text simply closes with the editor.
  if (!model || model->setData(index, line->text(), Qt::EditRole)) {
    holdingRefused_ = false;
    return true;
  }
  // The hold applies only to the tracked editor. The refused signal carries the model's reason, or
  // an empty text for a model that is not an FsGridModel.
  holdingRefused_ = line == open_;
  QApplication::beep();
  const auto* grid = qobject_cast<const FsGridModel*>(model);
  emit refused(grid ? grid->lastRefusal() : QString());
  return false;
}

// Returns false, with focus back in the line edit, while the model refuses its text. Returns true
// when no editor is open or the edit went in.
bool FsGridDelegate::commitOpenEditor() {
  QWidget* editor = open_;
  if (!editor) return true;
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    if (!offer(line, openIndex_)) {
      line->setFocus();
      return false;
    }
  } else if (openIndex_.isValid()) {
    // A combo box commits through setModelData; a refusal there emits refused, but the editor
    // still closes.
    setModelData(editor, const_cast<QAbstractItemModel*>(openIndex_.model()), openIndex_);
  }
  emit closeEditor(editor, NoHint);
  return true;
}

void FsGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString text = index.data(Qt::EditRole).toString();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // A value missing from the list (findText returns -1) selects the first entry.
    combo->setCurrentIndex(std::max(0, combo->findText(text)));
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setText(text);
  }
}

void FsGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  QString text;
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    text = combo->currentText();
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    text = line->text();
  }
  // An unchanged combo choice is not written back, so it cannot be refused or emit dataChanged. A
  // line edit's text is always written.
  if (text == index.data(Qt::EditRole).toString() && qobject_cast<QComboBox*>(editor)) return;
  if (!model->setData(index, text, Qt::EditRole)) {
    const auto* grid = qobject_cast<const FsGridModel*>(model);
    emit refused(grid ? grid->lastRefusal() : QString());
  }
}

bool FsGridDelegate::eventFilter(QObject* object, QEvent* event) {
  // Events for the widget that the open editor was created in arrive here.
  if (open_ && object == open_->parentWidget()) {
    // A click on another cell would close the editor and drop the refused text.
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (press && holdingRefused_) {
      QApplication::beep();
      open_->setFocus();
      return true;
    }
    return QObject::eventFilter(object, event);
  }
  auto* line = qobject_cast<QLineEdit*>(object);
  if (line && line == open_ && event->type() == QEvent::FocusOut) {
    // Leaving the cell commits it; a refused text keeps the editor open with
    // it. A hidden editor (another tab) stays as it is until OK commits it.
    if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && line->isVisible() &&
        openIndex_.isValid() && offer(line, openIndex_))
      emit closeEditor(line, NoHint);
    // Not consumed, so the line edit still handles its own focus loss.
    return false;
  }
  if (!line || event->type() != QEvent::KeyPress) return QStyledItemDelegate::eventFilter(object, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // The line edit's parent is taken as the viewport and the viewport's parent as the view. Any
  // other nesting leaves the key to the default handling.
  auto* view = qobject_cast<QAbstractItemView*>(line->parentWidget() ? line->parentWidget()->parentWidget() : nullptr);
  auto* model = view ? qobject_cast<FsGridModel*>(view->model()) : nullptr;
  if (!model) return QStyledItemDelegate::eventFilter(object, event);
  // The index is rebuilt from the properties set in createEditor.
  const QModelIndex index = model->index(line->property(kRowProperty).toInt(), line->property(kColumnProperty).toInt());

  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      // A refused text keeps the editor open with the text as typed.
      if (!offer(line, index)) return true;
      // Tab moves to the next cell, Backtab to the previous one, and Enter stays on this cell.
      emit closeEditor(line, key->key() == Qt::Key_Tab       ? EditNextItem
                             : key->key() == Qt::Key_Backtab ? EditPreviousItem
                                                             : NoHint);
      return true;
    }
    // Backspace skips the typed-text check, so the text can always be shortened.
    case Qt::Key_Backspace: return QStyledItemDelegate::eventFilter(object, event);
    default: break;
  }
  const QString typed = key->text();
  // Only printable keys without Ctrl or Alt are checked; shortcuts and navigation keys pass
  // through.
  if (typed.isEmpty() || !typed.at(0).isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return QStyledItemDelegate::eventFilter(object, event);
  // This builds the text as it would be after the key. With "ABD" and "B" selected, typing "X"
  // gives "AXD"; with "AB" and the cursor at the end, "C" gives "ABC".
  QString after = line->text();
  if (line->hasSelectedText()) {
    after.replace(line->selectionStart(), line->selectedText().size(), typed);
  } else {
    after.insert(line->cursorPosition(), typed);
  }
  if (!model->typedOk(index, after)) {
    QApplication::beep();
    emit refused(model->typedRule(index));
    // Consumed, so the refused character never reaches the line edit.
    return true;
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace kv
