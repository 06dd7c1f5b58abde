/*
 * Builds and runs the detailed settings dialog over an app::DetailSettings working copy taken from
 * the caller's record. All three grid views get the same setup in makeGrid, each with its own
 * FsGridDelegate: a delegate's refusals go to the bottom note, and its live editor text feeds the
 * leading-space count shown for the station name column. OK first commits any open cell editor,
 * then asks settings_.Accept to check the values and carry them into the record. A problem it
 * returns switches to the right tab and selects the cell named, and the dialog stays open. Station
 * export and import go through CSV files: failures are shown in a message box, successes in the
 * note line.
 */
#include "windows/frm_fs_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "base/texts.h"
#include "platform/qt_text.h"
#include "windows/file_dialog.h"
#include "windows/fs_models.h"
#include "windows/message_box.h"
#include "windows/window_helpers.h"

namespace kv {

namespace {

// Shared by export and import: Qt's filter syntax, two entries separated by ";;", with CSV offered
// first.
const char* kCsvFilter = "Comma separated (*.csv);;All files (*)";

// A caption with a keyboard mnemonic: on the letter where the text has it,
// else appended as "(&X)" (the Japanese captions).
QString Mnemonic(const std::string& text, char letter) {
  QString caption = Q(text);
  // The search ignores case, so the first e or E is marked: "Export" with 'E' becomes "&Export". A
  // caption without the letter gets "(&E)" after it. QString::insert changes caption in place and
  // returns it.
  const int at = caption.indexOf(QChar(letter), 0, Qt::CaseInsensitive);
  if (at >= 0) return caption.insert(at, '&');
  return caption + "(&" + QChar(letter) + ")";
}

}  // namespace

// settings_ is built from the record before any widget exists, because the station, gas and
// settings models below are given its parts. record_ itself is written only through
// settings_.Accept in ok().
frmFsDialog::frmFsDialog(clsInstrument& record, const ProgramValues& values, QWidget* parent)
    : QDialog(parent), record_(record), values_(values), settings_(record) {
  setObjectName("frmFsDialog");
  setWindowTitle(Q(LoadText(8025)));

  // Station ID tab.
  auto* stationTab = new QWidget;
  stationTab->setObjectName("tabStation");
  auto* lblStation = new QLabel(Mnemonic(LoadText(8038), 'L'), stationTab);
  lblStation->setObjectName("Label3_1");
  stationModel_ = new StationListModel(settings_.Stations(), this);
  // Station grid: header hidden, column 0 sized to its contents and the last column stretched. The
  // label's buddy makes its mnemonic move focus into the grid.
  vfgStation_ = makeGrid("vfgStation", stationModel_);
  vfgStation_->horizontalHeader()->hide();
  vfgStation_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  vfgStation_->horizontalHeader()->setStretchLastSection(true);
  vfgStation_->setAccessibleName(Q(LoadText(8038)));
  lblStation->setBuddy(vfgStation_);
  lblSpaceCount_ = new QLabel(stationTab);
  lblSpaceCount_->setObjectName("lblSpaceCount");
  cmdStationExport_ = new QPushButton(Mnemonic(LoadText(8039), 'E'), stationTab);
  cmdStationExport_->setObjectName("cmdStationExport");
  cmdStationExport_->setAccessibleName(Q(LoadText(8039)).simplified());
  // Not auto-default, so focusing a side button does not make it the default: Enter stays with
  // cmdOK_.
  cmdStationExport_->setAutoDefault(false);
  cmdStationImport_ = new QPushButton(Mnemonic(LoadText(8040), 'I'), stationTab);
  cmdStationImport_->setObjectName("cmdStationImport");
  cmdStationImport_->setAccessibleName(Q(LoadText(8040)).simplified());
  cmdStationImport_->setAutoDefault(false);
  auto* stationSide = new QVBoxLayout;
  stationSide->addWidget(lblSpaceCount_);
  stationSide->addSpacing(12);
  stationSide->addWidget(cmdStationExport_);
  stationSide->addWidget(cmdStationImport_);
  stationSide->addStretch(1);
  auto* stationLayout = new QGridLayout(stationTab);
  stationLayout->addWidget(lblStation, 0, 0);
  stationLayout->addWidget(vfgStation_, 1, 0);
  stationLayout->addLayout(stationSide, 1, 1);
  stationLayout->setColumnStretch(0, 1);

  // Parameter tab.
  auto* parameterTab = new QWidget;
  parameterTab->setObjectName("tabParameter");
  settingsModel_ = new SettingsGridModel(settings_, this);
  vfgDatas_ = makeGrid("vfgDatas", settingsModel_);
  vfgDatas_->horizontalHeader()->hide();
  vfgDatas_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  vfgDatas_->horizontalHeader()->setStretchLastSection(true);
  vfgDatas_->setAccessibleName(Q(LoadText(8025)));
  // The gas grid keeps its header, and every column is sized to its contents.
  gasModel_ = new GasTableModel(settings_.Gas(), this);
  vfgGasTbl_ = makeGrid("vfgGasTbl", gasModel_);
  vfgGasTbl_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  vfgGasTbl_->setAccessibleName(Q(LoadText(5578)));
  auto* lblGas = new QLabel(Mnemonic(LoadText(5578), 'G'), parameterTab);
  lblGas->setObjectName("lblGasTbl");
  lblGas->setBuddy(vfgGasTbl_);
  auto* lblUserGas = new QLabel(Q(LoadText(5582)), parameterTab);
  lblUserGas->setObjectName("lblUserGas");
  lblUserGas->setWordWrap(true);
  auto* gasSide = new QVBoxLayout;
  gasSide->addWidget(lblGas);
  gasSide->addWidget(vfgGasTbl_, 1);
  gasSide->addWidget(lblUserGas);
  auto* parameterLayout = new QHBoxLayout(parameterTab);
  parameterLayout->addWidget(vfgDatas_, 2);
  parameterLayout->addLayout(gasSide, 3);

  // ok() and showProblem pass app::DetailSettings::kStationTab and kParameterTab to
  // setCurrentIndex, so this addTab order has to match those constants.
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("SSTab1");
  tabs_->addTab(stationTab, Mnemonic(LoadText(5609), 'S'));
  tabs_->addTab(parameterTab, Mnemonic(LoadText(5576), 'P'));
  tabs_->setAccessibleName(Q(LoadText(8025)));
  tabs_->tabBar()->setAccessibleName(Q(LoadText(8025)));

  lblNote_ = new QLabel(this);
  lblNote_->setObjectName("lblNote");
  lblNote_->setWordWrap(true);
  cmdOK_ = new QPushButton(Mnemonic(LoadText(7010), 'O'), this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setAccessibleName(Q(LoadText(7010)));
  cmdOK_->setDefault(true);
  cmdCancel_ = new QPushButton(Mnemonic(LoadText(7011), 'C'), this);
  cmdCancel_->setObjectName("cmdCancel");
  cmdCancel_->setAccessibleName(Q(LoadText(7011)));
  cmdCancel_->setAutoDefault(false);
  auto* frmBt = new QHBoxLayout;
  frmBt->addWidget(lblNote_, 1);
  frmBt->addWidget(cmdOK_);
  frmBt->addWidget(cmdCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(frmBt);

  ApplyProgramFont(*this, values_.ProgramFont);
  // No cell is current yet, so the space count starts blank.
  updateSpaceCount({}, false);
  resize(1120, 620);

  connect(cmdOK_, &QPushButton::clicked, this, &frmFsDialog::ok);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmFsDialog::reject);
  connect(cmdStationExport_, &QPushButton::clicked, this, &frmFsDialog::exportStations);
  connect(cmdStationImport_, &QPushButton::clicked, this, &frmFsDialog::importStations);
  connect(vfgStation_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // Only column 1 of the station grid, the name column, shows a count. Any other column,
            // or an invalid index, clears the label.
            updateSpaceCount(current.data(Qt::EditRole).toString(), current.isValid() && current.column() == 1);
          });
  for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(stationModel_),
                                    static_cast<QAbstractItemModel*>(gasModel_),
                                    static_cast<QAbstractItemModel*>(settingsModel_)})
    connect(model, &QAbstractItemModel::dataChanged, lblNote_, &QLabel::clear);
}

frmFsDialog::~frmFsDialog() = default;

QTableView* frmFsDialog::makeGrid(const char* name, FsGridModel* model) {
  auto* grid = new QTableView;
  grid->setObjectName(name);
  grid->setModel(model);
  // One delegate per grid: a delegate's closeEditor goes to every view it serves.
  auto* delegate = new FsGridDelegate(grid);
  grid->setItemDelegate(delegate);
  // Refusals from every grid come back here. Live editor text reaches the space count only from
  // the station model, and shows a count only in column 1.
  connect(delegate, &FsGridDelegate::refused, this, &frmFsDialog::showRefusal);
  connect(delegate, &FsGridDelegate::editorTextChanged, this, [this](const QModelIndex& index, const QString& text) {
    if (index.model() == stationModel_) updateSpaceCount(text, index.column() == 1);
  });
  grid->verticalHeader()->hide();
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Any key typed starts an edit, as do a double-click, the platform's edit key and a click on a
  // cell already selected.
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  // Tab leaves the grid instead of moving between cells, so the keyboard can reach the buttons.
  grid->setTabKeyNavigation(false);
  // Row height is the grid's current font line height plus 8 pixels.
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
  return grid;
}

void frmFsDialog::showRefusal(const QString& reason) {
  // An empty reason leaves the previous note in place.
  if (!reason.isEmpty()) lblNote_->setText(reason);
}

void frmFsDialog::updateSpaceCount(const QString& text, bool inNameColumn) {
  // The count that app::LeftSpaces gives for the text goes into the label's message. Outside the
  // name column the label is emptied. Its accessible name follows the text, so a screen reader
  // says the same thing.
  lblSpaceCount_->setText(inNameColumn ? Q(LoadText(5498, {std::to_string(app::LeftSpaces(text.toStdString()))}))
                                       : QString());
  lblSpaceCount_->setAccessibleName(lblSpaceCount_->text());
}

void frmFsDialog::showProblem(const app::DetailSettings::Problem& problem) {
  MessageBox::critical(this, Q(problem.text), Q(LoadText(5001)));
  tabs_->setCurrentIndex(problem.tab);
  QTableView* grid = vfgStation_;
  QModelIndex index = stationModel_->index(problem.row, problem.column);
  // The station grid is the default. On the parameter tab the gas grid is used instead, and
  // problem.row is lowered by one to index the gas model, so a problem row of 1 selects the
  // model's row 0.
  if (problem.tab == app::DetailSettings::kParameterTab) {
    grid = vfgGasTbl_;
    index = gasModel_->index(problem.row - 1, problem.column);
  }
  grid->setCurrentIndex(index);
  grid->scrollTo(index);
  grid->setFocus();
}

void frmFsDialog::ok() {
  // The cell being edited counts: its text goes in first, and a text it
  // refuses keeps the dialog open on it with the reason.
  for (QTableView* grid : {vfgStation_, vfgGasTbl_, vfgDatas_}) {
    auto* delegate = qobject_cast<FsGridDelegate*>(grid->itemDelegate());
    // A true result from commitOpenEditor moves on to the next grid. The first false one stops the
    // loop: its tab is shown and focus goes back to the open editor. Both the gas and settings
    // grids are on the parameter tab.
    if (!delegate || delegate->commitOpenEditor()) continue;
    tabs_->setCurrentIndex(grid == vfgStation_ ? app::DetailSettings::kStationTab
                                               : app::DetailSettings::kParameterTab);
    if (QWidget* editor = delegate->openEditor()) editor->setFocus();
    return;
  }
  // Only an empty result closes the dialog with accept(). Otherwise showProblem points at the
  // failing cell and the dialog stays open.
  if (const auto problem = settings_.Accept(record_)) {
    showProblem(problem);
    return;
  }
  accept();
}

void frmFsDialog::exportStations() {
  // The station list is checked on its own first, so a bad list is pointed out before any file is
  // chosen.
  if (const auto problem = settings_.StationProblem()) {
    showProblem(problem);
    return;
  }
  const QString folder = Q(values_.AppFolder);
  const QString path = FileDialog::save(this, Q(LoadText(8039)).simplified(),
                                        folder.isEmpty() ? QString("Station.csv") : folder + "/Station.csv", kCsvFilter);
  if (path.isEmpty()) return;
  // ExportFile reports failure as a non-empty error string, which is put into the box text.
  if (const std::string error = settings_.Stations().ExportFile(path.toStdString()); !error.empty()) {
    MessageBox::critical(this, Q(LoadText(5579, {error})), Q(LoadText(5001)));
    return;
  }
  // A success needs no answer: said at the bottom, where the notes are.
  lblNote_->setText(Q(LoadText(5577)));
}

void frmFsDialog::importStations() {
  const QString path = FileDialog::open(this, Q(LoadText(8040)).simplified(), Q(values_.AppFolder), kCsvFilter);
  if (path.isEmpty()) return;
  // The result carries an error text, a station count, a header flag and an invalid count. Each
  // non-empty part adds a sentence to the note.
  const auto result = settings_.Stations().ImportFile(path.toStdString());
  if (!result.error.empty()) {
    MessageBox::critical(this, Q(LoadText(5580, {result.error})), Q(LoadText(5001)));
    return;
  }
  // The model is refreshed only after a successful import, because ImportFile changed the list the
  // model shows.
  stationModel_->refresh();
  // Said where the user is looking, without a box to close.
  QString note = Q(LoadText(5927, {std::to_string(result.stations), QDir::toNativeSeparators(path).toStdString()}));
  if (result.header) note += " " + Q(LoadText(5928));
  if (result.invalid > 0) {
    note += " " + Q(LoadText(5929, {std::to_string(result.invalid)}));
    // The first red name becomes current without being selected, so it stays red.
    const QModelIndex red = stationModel_->index(settings_.Stations().FirstInvalid(), 1);
    // Clear as the flag makes the index current while emptying the selection.
    vfgStation_->selectionModel()->setCurrentIndex(red, QItemSelectionModel::Clear);
    vfgStation_->scrollTo(red);
    vfgStation_->setFocus();
  }
  lblNote_->setText(note);
}

}  // namespace kv
