/*
 * Shows and edits channel 0 of an instrument record as a three-row table: one spanning caption
 * over the warning to TWA columns, a row of column captions, then the channel's values. The model
 * caches a rule check per column, recomputed on refresh and after each accepted edit; a cell's
 * state decides its colour, whether it can be edited and its tooltip. Value edits go through
 * ApplyChannelEdit, while the Enable box and the gas label are only signalled to the owner, which
 * changes the record and calls refresh. The delegate centres the check box and the line editor,
 * and the view keeps a fixed height, sizes its columns to the width and restores the current
 * column after each reset.
 */
#include "windows/settings_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include "base/texts.h"
#include "base/value_formats.h"
#include "platform/qt_text.h"
#include "record/gas_rules.h"

namespace kv {

namespace {

// Only channel 0 of the record is shown.
constexpr int kChannel = 0;
// Two header rows plus the channel row; tableHeight() also uses this count.
constexpr int kRows = 3;

}  // namespace

StatusGridModel::StatusGridModel(clsInstrument& record, QObject* parent)
    : QAbstractTableModel(parent), record_(record) {
  // The constructor checks with hasData_ false, so cells behave as having no data until
  // refresh(true).
  recheck();
}

void StatusGridModel::refresh(bool hasData) {
  // The reset makes views re-read every cell; hasData_ is set before recheck() because the checks
  // depend on it.
  beginResetModel();
  hasData_ = hasData;
  recheck();
  endResetModel();
  // A note on an edit of values now replaced says nothing any more.
  if (!note_.isEmpty()) {
    note_.clear();
    emit noteChanged(note_);
  }
}

void StatusGridModel::setEditsAllowed(bool allowed) {
  // Same value: nothing to do. Otherwise only the channel row is signalled, since the header rows
  // are never editable.
  if (allowed == editsAllowed_) return;
  editsAllowed_ = allowed;
  emit dataChanged(index(kChannelRow, 0), index(kChannelRow, kGridColumns - 1));
}

void StatusGridModel::recheck() { checks_ = ChannelRowChecks(record_, kChannel, hasData_); }

bool StatusGridModel::editable(int column) const {
  // Needs edits allowed, a column in range and a cell state other than ReadOnly.
  return editsAllowed_ && column >= 0 && column < kGridColumns && cellState(column) != CellState::ReadOnly;
}

// A flat table: a valid parent has no children.
int StatusGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kRows; }
int StatusGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kGridColumns; }

QVariant StatusGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  const int col = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
      // Row 0 has text only from warning to TWA; the view spans those cells into one.
      if (row == 0) return col >= kColWarning && col <= kColTwa ? Q(LoadText(5672)) : QString();
      if (row == 1) {
        // One caption per column, indexed directly by column.
        static constexpr int captions[kGridColumns] = {5648, 5649, 5650, 5651, 5652, 5653, 5654};
        return Q(LoadText(captions[col]));
      }
      // The gas label is shown even without data; the other value cells stay blank.
      if (col == kColGas) return Q(GasLabel(record_, kChannel, true));
      if (col == kColEnable) return QString();  // the box shows it
      return hasData_ ? Q(ChannelCellText(record_, kChannel, col)) : QString();
    case Qt::CheckStateRole:
      if (row == kChannelRow && col == kColEnable && hasData_)
        return record_.GasEnabled(kChannel) ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      // Rows 1 and 2 are centred except column 0; row 0 and the gas column are left-aligned.
      if (row >= 1 && col >= 1) return int(Qt::AlignCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      // Header rows keep the default text colour.
      if (row < kChannelRow) return {};
      switch (cellState(col)) {
        case CellState::ReadOnly: return kReadOnlyTextColor;
        case CellState::Invalid: return kInvalidTextColor;
        case CellState::Valid: return QColor(0, 0, 0);
      }
      return {};
    case Qt::BackgroundRole:
      // The header rows look fixed; the channel row keeps the view's own
      // background, so a disabled grid looks disabled.
      if (row < kChannelRow) return QApplication::palette().brush(QPalette::Button);
      // The edited highlight needs both data and an edited query set by the owner.
      if (hasData_ && edited_ && edited_(col)) return kEditedColor;
      return {};
    case Qt::ToolTipRole: {
      if (row != kChannelRow) return {};
      QStringList lines;
      if (cellState(col) == CellState::Invalid) {
        const std::string fullScale = ValueText(record_.GasFullScale(kChannel), record_.GasPoint(kChannel));
        // Each failed rule's text is filled with the full scale, formatted with the channel's
        // decimal point.
        for (const int text : checks_[static_cast<std::size_t>(col)].failedRules) lines << Q(LoadText(text, {fullScale}));
      }
      // An edited, unwritten value adds its own line after any rule lines.
      if (hasData_ && edited_ && edited_(col)) lines << Q(LoadText(5880));
      if (lines.isEmpty()) return {};
      return lines.join('\n');
    }
    default:
      return {};
  }
}

Qt::ItemFlags StatusGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Header rows are enabled but cannot be selected or edited.
  if (index.row() < kChannelRow) return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A non-editable channel cell can be selected, but offers no check box and no editor.
  if (!editable(index.column())) return f;
  if (index.column() == kColEnable) return f | Qt::ItemIsUserCheckable;
  // Columns from warning on take typed text; the gas column is handled by the view's
  // gasLabelRequested instead.
  if (index.column() >= kColWarning) return f | Qt::ItemIsEditable;
  return f;
}

bool StatusGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() != kChannelRow || !editable(index.column())) return false;
  const int col = index.column();
  if (col == kColEnable && role == Qt::CheckStateRole) {
    // Returns false because the record is not changed here; the owner asks the user and refreshes
    // the grid.
    emit enableRequested(value.toInt() == Qt::Checked);
    return false;
  }
  // Value columns accept only EditRole text.
  if (col < kColWarning || role != Qt::EditRole) return false;
  const std::string text = value.toString().toStdString();
  // Said where the user looks, as the detailed settings dialog does.
  const QString note = Q(ChannelEditNote(record_, kChannel, col, text));
  // The note is set before the edit is applied, so a refused edit still shows its reason.
  if (note != note_) {
    note_ = note;
    emit noteChanged(note_);
  }
  // A refused edit beeps and leaves the checks and cells untouched.
  if (ApplyChannelEdit(record_, kChannel, col, text) == EditResult::Refused) {
    QApplication::beep();
    return false;
  }
  // Every column is rechecked and the whole row signalled, because one edit can change the state
  // of other columns.
  recheck();
  emit dataChanged(this->index(kChannelRow, 0), this->index(kChannelRow, kGridColumns - 1));
  emit edited();
  return true;
}

QWidget* StatusGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  // Only line edits are adjusted; any other editor is returned as created.
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setAlignment(Qt::AlignCenter);
    line->setObjectName("vfgOptionEditor");
    // The editor is named after the row-1 caption of its column.
    line->setAccessibleName(index.model()->index(1, index.column()).data().toString());
  }
  return editor;
}

// An indicator-sized rectangle centred in the cell; paint and editorEvent both use it, so the
// drawn box and the hit area match.
QRect StatusGridDelegate::checkRect(const QStyleOptionViewItem& option) {
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
  const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
  return QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(w, h), option.rect);
}

void StatusGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QVariant check = index.data(Qt::CheckStateRole);
  if (!check.isValid()) {
    // A selected cell breaking a rule keeps its red text on a light highlight.
    if ((option.state & QStyle::State_Selected) && index.data(Qt::ForegroundRole).value<QColor>() == kInvalidTextColor) {
      QStyleOptionViewItem red = option;
      // Both active and inactive groups are set, so the colours hold when the grid loses focus.
      for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        red.palette.setColor(group, QPalette::Highlight, kInvalidSelectedColor);
        red.palette.setColor(group, QPalette::HighlightedText, kInvalidTextColor);
      }
      QStyledItemDelegate::paint(painter, red, index);
      return;
    }
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // The style's own indicator is removed, or it would also be drawn at its usual place beside the
  // centred box.
  opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  QStyleOptionViewItem box = opt;
  box.rect = checkRect(option);
  // Focus is dropped from the box, which gets only its on or off state.
  box.state = box.state & ~QStyle::State_HasFocus;
  box.state |= check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
  style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
}

bool StatusGridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  const bool checkable = index.flags() & Qt::ItemIsUserCheckable;
  // Only release and double click on a checkable cell are handled here; other events go to the
  // base delegate.
  if (checkable && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !checkRect(option).contains(mouse->position().toPoint())) return false;
    // The double click is swallowed, because the release of its first click already requested the
    // toggle.
    if (event->type() == QEvent::MouseButtonDblClick) return true;  // the first click toggled it
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The model emits enableRequested and returns false, so the box changes only after the owner
    // refreshes.
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

StatusGridView::StatusGridView(QWidget* parent) : QTableView(parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Sections are fixed because layoutColumns() sets every width and the row height itself.
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Any key starts editing, so typing replaces a value; the gas cell is intercepted in
  // keyPressEvent first.
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setTabKeyNavigation(false);  // Tab leaves the grid
  setWordWrap(false);
  setItemDelegate(new StatusGridDelegate(this));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // A double click on the gas cell of the channel row asks the owner for the label.
    if (index.row() == StatusGridModel::kChannelRow && index.column() == kColGas) emit gasLabelRequested();
  });
}

void StatusGridView::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  // The row-0 span is set again after every reset in the handler below.
  setSpan(0, kColWarning, 1, kColTwa - kColWarning + 1);
  // A refresh keeps the cell the user is on.
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    // The column is saved before the reset drops the current index.
    if (currentIndex().isValid()) currentColumn_ = currentIndex().column();
  });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    setSpan(0, kColWarning, 1, kColTwa - kColWarning + 1);
    layoutColumns();
    // The saved column is restored, always on the channel row.
    setCurrentIndex(this->model()->index(StatusGridModel::kChannelRow, currentColumn_));
  });
  // The grid starts on the first warning column of the channel row.
  setCurrentIndex(model->index(StatusGridModel::kChannelRow, kColWarning));
  layoutColumns();
}

void StatusGridView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  auto* grid = qobject_cast<StatusGridModel*>(model());
  const bool onChannel = current.isValid() && current.row() == StatusGridModel::kChannelRow;
  // Keys are intercepted only on the channel row and while no editor is open.
  if (onChannel && grid && state() != EditingState) {
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // On an editable gas cell, Enter, F2, Space or a printable key without Ctrl or Alt asks for
    // the label instead of starting an inline edit.
    if (current.column() == kColGas && grid->editable(kColGas) &&
        (enter || key == Qt::Key_F2 || key == Qt::Key_Space ||
         (!event->text().isEmpty() && event->text().at(0).isPrint() &&
          !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))))) {
      emit gasLabelRequested();
      event->accept();
      return;
    }
    // Enter is not among the edit triggers set in the constructor, so it opens the editor here.
    if (enter && current.column() >= kColWarning && grid->editable(current.column())) {
      edit(current);
      event->accept();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

void StatusGridView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  layoutColumns();
}

void StatusGridView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // A font change alters the row height and the gas label's width, so the geometry and columns are
  // redone.
  if (event->type() == QEvent::FontChange) {
    updateGeometry();
    layoutColumns();
  }
}

void StatusGridView::layoutColumns() {
  if (!model()) return;
  verticalHeader()->setDefaultSectionSize(rowPixels());
  const int width = viewport()->width();
  // The gas column takes 13% of the width when text 101 reads "EN", and 15% otherwise.
  const double first = LoadText(101) == "EN" ? 0.13 : 0.15;
  // The gas label is never cut: the column grows to hold it.
  const int label = fontMetrics().horizontalAdvance(model()->index(StatusGridModel::kChannelRow, kColGas).data().toString()) +
                    2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
  // The width is at least the label and at most half the viewport: with width 700 and "EN", 91 px,
  // or 120 if the label needs 120.
  const int gas = std::min(std::max(static_cast<int>(width * first), label), width / 2);
  const int rest = (width - gas) / (kGridColumns - 1);
  setColumnWidth(kColGas, gas);
  // The last column also takes the pixels lost to integer division, so the columns fill the
  // viewport exactly.
  for (int c = 1; c < kGridColumns; ++c) setColumnWidth(c, c == kGridColumns - 1 ? width - gas - rest * (kGridColumns - 2) : rest);
}

// 8 px of padding above the font height.
int StatusGridView::rowPixels() const { return fontMetrics().height() + 8; }

// The frame on both sides plus three rows, with no header; both size hints use this fixed height.
int StatusGridView::tableHeight() const { return 2 * frameWidth() + kRows * rowPixels(); }

QSize StatusGridView::sizeHint() const { return {560, tableHeight()}; }
QSize StatusGridView::minimumSizeHint() const { return {360, tableHeight()}; }

}  // namespace kv
