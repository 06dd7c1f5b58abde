/*
 * Lists the fleet register's monitors in a sortable table that the search box and the due filter
 * narrow, shows the selected monitor's events in a second table with the chosen event's detail
 * beside it, and exports the filtered list as CSV. The filter controls feed FleetModel directly.
 * Each model reset refreshes the problem line and the count, selects the first row and hands that
 * row's serial to HistoryModel, whose own reset selects its first event and fills the detail pane.
 * A null register is treated as a problem throughout, and export is disabled while any problem is
 * shown.
 */
#include "windows/frm_fleet.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "app/fleet_table.h"
#include "base/atomic_file.h"
#include "base/texts.h"
#include "platform/qt_text.h"
#include "windows/file_dialog.h"
#include "windows/fleet_models.h"
#include "windows/message_box.h"
#include "windows/window_helpers.h"

namespace kv {

namespace {

// True only when text 101 is exactly "JP"; WithKey uses it to decide where the mnemonic goes.
bool Japanese() { return LoadText(101) == "JP"; }

// The caption with its key underlined, or "(&K)" after it in Japanese.
QString WithKey(const QString& caption, QChar key) {
  // The ampersand goes before the first case-insensitive match, so "Search" with 'S' gives
  // "&Search"; a caption without the letter falls through to the suffix form.
  if (!Japanese()) {
    const qsizetype at = caption.indexOf(key, 0, Qt::CaseInsensitive);
    if (at >= 0) return caption.left(at) + '&' + caption.mid(at);
  }
  return caption + " (&" + key.toUpper() + ")";
}

// Shared setup for both read-only tables: whole-row single selection, no editing, Tab leaves the
// table instead of moving between cells, no row numbers, and rows one text line plus 6 pixels
// high.
QTableView* Table(const char* name, QWidget* parent) {
  auto* t = new QTableView(parent);
  t->setObjectName(name);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setTabKeyNavigation(false);
  t->setWordWrap(false);
  t->verticalHeader()->hide();
  t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
  t->horizontalHeader()->setHighlightSections(false);
  return t;
}

}  // namespace

frmFleet::frmFleet(app::FleetRegister* fleet, const ProgramValues& values, std::string folder, QWidget* parent)
    : QDialog(parent), fleet_(fleet), folder_(std::move(folder)) {
  setObjectName("frmFleet");
  setWindowTitle(Q(LoadText(5820)));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  const KvDate today = KvDate::now();

  lblProblem_ = new QLabel(this);
  lblProblem_->setObjectName("lblProblem");
  lblProblem_->setStyleSheet("color: red");
  lblProblem_->setWordWrap(true);

  auto* lblSearch = new QLabel(WithKey(Q(LoadText(5822)), 'S'), this);
  lblSearch->setObjectName("lblSearch");
  txtSearch_ = new QLineEdit(this);
  txtSearch_->setObjectName("txtSearch");
  txtSearch_->setAccessibleName(Q(LoadText(5822)));
  txtSearch_->setClearButtonEnabled(true);
  lblSearch->setBuddy(txtSearch_);
  chkDue_ = new QCheckBox(WithKey(Q(LoadText(5823)), 'O'), this);
  chkDue_->setObjectName("chkDue");
  chkDue_->setAccessibleName(Q(LoadText(5823)));
  lblCount_ = new QLabel(this);
  lblCount_->setObjectName("lblCount");

  // Today's date is taken once at construction and given to the model, so it does not change while
  // the window stays open.
  model_ = new FleetModel(fleet_, today, this);
  tblMonitors_ = Table("tblMonitors", this);
  tblMonitors_->setAccessibleName(Q(LoadText(5820)));
  tblMonitors_->setModel(model_);
  // The indicator is set before sorting is enabled, so turning sorting on sorts by the first
  // column, ascending.
  tblMonitors_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  tblMonitors_->setSortingEnabled(true);
  tblMonitors_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Sized from the headings and a typical value, never from every row.
  const QFontMetrics fm = tblMonitors_->fontMetrics();
  // Holds one sample per column and is indexed up to kFleetColumns - 1. Each width is the wider of
  // heading and sample plus 16: a 40-pixel heading over a 90-pixel sample gives 106.
  const char* typical[] = {"KV7300-00000000", "STATION 000", "ACME MAINTENANCE", "H2S", "100 ppm",
                           "0000/00/00 00:00:00", "0000/00/00", "0000/00/00", "-0000", "0000/00/00 00:00:00", "Failed"};
  for (int c = 0; c < app::kFleetColumns; ++c) {
    const int heading = fm.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    tblMonitors_->setColumnWidth(c, std::max(heading, fm.horizontalAdvance(typical[c])) + 16);
  }
  tblMonitors_->horizontalHeader()->setStretchLastSection(true);

  lblEvents_ = new QLabel(this);
  lblEvents_->setObjectName("lblEvents");
  history_ = new HistoryModel(fleet_, this);
  tblEvents_ = Table("tblEvents", this);
  tblEvents_->setModel(history_);
  // The same text as the events heading, with an empty serial and trimmed, so the name carries no
  // leftover spacing.
  tblEvents_->setAccessibleName(Q(LoadText(5836, {""})).trimmed());
  tblEvents_->horizontalHeader()->setStretchLastSection(true);
  tblEvents_->setColumnWidth(0, fm.horizontalAdvance("0000/00/00 00:00:00") + 24);
  txtDetail_ = new QPlainTextEdit(this);
  txtDetail_->setObjectName("txtDetail");
  txtDetail_->setReadOnly(true);
  txtDetail_->setTabChangesFocus(true);
  // The second "|" part of text 5824; value(1) gives an empty name when that part is missing.
  txtDetail_->setAccessibleName(Q(LoadText(5824)).split('|').value(1));

  cmdExport_ = new QPushButton(WithKey(Q(LoadText(5826)), 'E'), this);
  cmdExport_->setObjectName("cmdExport");
  cmdExport_->setAccessibleName(Q(LoadText(5826)));
  // Neither button is auto-default, so Enter typed in the search box presses neither Export nor
  // Close.
  cmdExport_->setAutoDefault(false);
  auto* cmdClose = new QPushButton(WithKey(Q(LoadText(5829)), 'C'), this);
  cmdClose->setObjectName("cmdClose");
  cmdClose->setAccessibleName(Q(LoadText(5829)));
  cmdClose->setAutoDefault(false);

  auto* filter = new QHBoxLayout;
  filter->addWidget(lblSearch);
  filter->addWidget(txtSearch_, 1);
  filter->addSpacing(12);
  filter->addWidget(chkDue_);
  filter->addSpacing(12);
  filter->addWidget(lblCount_);

  auto* lower = new QWidget(this);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->addWidget(lblEvents_);
  auto* eventsSplit = new QSplitter(Qt::Horizontal, lower);
  eventsSplit->addWidget(tblEvents_);
  eventsSplit->addWidget(txtDetail_);
  eventsSplit->setStretchFactor(0, 3);
  eventsSplit->setStretchFactor(1, 2);
  lowerLayout->addWidget(eventsSplit, 1);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->setObjectName("splFleet");
  split->addWidget(tblMonitors_);
  split->addWidget(lower);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  // Neither pane can be dragged down to nothing, so both tables stay reachable.
  split->setChildrenCollapsible(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdExport_);
  buttons->addStretch(1);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblProblem_);
  layout->addLayout(filter);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);

  setTabOrder(txtSearch_, chkDue_);
  setTabOrder(chkDue_, tblMonitors_);
  setTabOrder(tblMonitors_, tblEvents_);
  setTabOrder(tblEvents_, txtDetail_);
  setTabOrder(txtDetail_, cmdExport_);
  setTabOrder(cmdExport_, cmdClose);

  // Filter edits go straight to the model; everything else follows from the model's reset below.
  connect(txtSearch_, &QLineEdit::textChanged, model_, &FleetModel::setSearch);
  connect(chkDue_, &QCheckBox::toggled, model_, &FleetModel::setDueOnly);
  // monitorSelected is called explicitly because selectRow may leave the current row unchanged (an
  // empty table, or row 0 already current), and then currentRowChanged does not fire.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    updateProblem();
    updateCount();
    if (model_->rowCount() > 0) tblMonitors_->selectRow(0);
    monitorSelected();
  });
  // Connected after setModel, because setModel replaces the view's selection model and a
  // connection made earlier would be lost.
  connect(tblMonitors_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &frmFleet::monitorSelected);
  connect(history_, &QAbstractItemModel::modelReset, this, [this] {
    if (history_->rowCount() > 0) tblEvents_->selectRow(0);
    eventSelected();
  });
  connect(tblEvents_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &frmFleet::eventSelected);
  connect(cmdExport_, &QPushButton::clicked, this, &frmFleet::exportTable);
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

  ApplyProgramFont(*this, values.ProgramFont);
  resize(1240, 680);
  // The same steps as the reset handler, run once for the content present at construction.
  updateProblem();
  updateCount();
  if (model_->rowCount() > 0) tblMonitors_->selectRow(0);
  monitorSelected();
  txtSearch_->setFocus();
}

// Empty when the register is usable. A null register gets text 5839; otherwise the register
// reports its own problem.
std::string frmFleet::problem() const {
  if (!fleet_) return LoadText(5839);
  return fleet_->Problem();
}

// The label is shown only while there is text, and Export is enabled only when there is none.
void frmFleet::updateProblem() {
  const std::string text = problem();
  lblProblem_->setText(text.empty() ? QString() : Q(LoadText(5833, {text})));
  lblProblem_->setVisible(!text.empty());
  cmdExport_->setEnabled(text.empty());
}

// Counts from the model's total() rather than from the rows the view holds.
void frmFleet::updateCount() { lblCount_->setText(Q(LoadText(5834, {std::to_string(model_->total())}))); }

void frmFleet::monitorSelected() {
  const QModelIndex current = tblMonitors_->selectionModel()->currentIndex();
  const app::MonitorRow* row = current.isValid() ? model_->monitor(current.row()) : nullptr;
  const std::string serial = row ? row->serial : std::string();
  lblEvents_->setText(row ? Q(LoadText(5836, {serial})) : QString());
  // The history is reloaded when the serial changes, and also whenever it is empty, so clearing is
  // always applied. A reset that leaves the same monitor current keeps its events and their
  // selection.
  if (serial != history_->serial() || serial.empty()) history_->setSerial(serial);
}

void frmFleet::eventSelected() {
  const QModelIndex current = tblEvents_->selectionModel()->currentIndex();
  const app::FleetEvent* e = current.isValid() ? history_->event(current.row()) : nullptr;
  // Clears the detail pane when no event is current.
  txtDetail_->setPlainText(e ? Q(app::EventDetail(*e)) : QString());
}

// Pages through the register with the model's current query, 1000 monitors at a time, and stops at
// the first short page. For 2,350 monitors the pages hold 1000, 1000 and 350 rows, so offset ends
// at 2350. A count that is an exact multiple of 1000 costs one more empty fetch. Cells come from
// FleetCell with the query's date, so the file matches the table's filter, not the rows on screen.
std::string frmFleet::exportTo(const QString& path, int* written) {
  if (!fleet_) return problem();
  const app::MonitorQuery& query = model_->query();
  std::string csv = app::CsvLine(app::FleetHeadings());
  int offset = 0;
  for (;;) {
    const std::vector<app::MonitorRow> page = fleet_->Monitors(query, offset, 1000);
    for (const app::MonitorRow& row : page) {
      std::vector<std::string> fields;
      for (int c = 0; c < app::kFleetColumns; ++c)
        fields.push_back(app::FleetCell(row, static_cast<app::FleetColumn>(c), query.today));
      csv += app::CsvLine(fields);
    }
    offset += static_cast<int>(page.size());
    if (page.size() < 1000) break;
  }
  // A register that failed part-way gives no file rather than a short one.
  if (const std::string text = problem(); !text.empty()) return text;
  // written gets the monitor count only when the write succeeded and 0 otherwise; a null pointer
  // is allowed.
  std::string error = WriteFileAtomically(path.toStdString(), csv);
  if (written) *written = error.empty() ? offset : 0;
  return error;
}

void frmFleet::exportTable() {
  // Offers Fleet.csv in the folder given at construction.
  const QString suggested = QDir(Q(folder_)).filePath("Fleet.csv");
  const QString path = FileDialog::save(this, Q(LoadText(5826)), suggested, "CSV (*.csv)");
  // An empty path means the dialog was cancelled, so nothing is written or reported.
  if (path.isEmpty()) return;
  int written = 0;
  if (const std::string error = exportTo(path, &written); !error.empty()) {
    MessageBox::critical(this, Q(LoadText(5828, {error})));
    return;
  }
  MessageBox::information(
      this, Q(LoadText(5827, {std::to_string(written), QDir::toNativeSeparators(path).toStdString()})));
}

}  // namespace kv
