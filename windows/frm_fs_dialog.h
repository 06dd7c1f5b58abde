#pragma once
// The detailed settings dialog: the station list on one tab, the gas table
// and the seventeen device options on the other, edited on a working copy of
// the caller's record. OK checks them and carries what changed back into the
// record, marked for the next Update; Cancel, Esc and the close box leave
// the record untouched. The dialog never talks to the monitor.
#include <QDialog>

#include "app/detail_settings.h"
#include "files/program_values.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace kv {

class FsGridDelegate;
class FsGridModel;
class GasTableModel;
class SettingsGridModel;
class StationListModel;

class frmFsDialog : public QDialog {
  Q_OBJECT

 public:
  frmFsDialog(clsInstrument& record, const ProgramValues& values, QWidget* parent = nullptr);
  ~frmFsDialog() override;

 private:
  void ok();
  void exportStations();
  void importStations();
  // Switches to the tab and selects the cell a failed check names.
  void showProblem(const app::DetailSettings::Problem& problem);
  void showRefusal(const QString& reason);
  void updateSpaceCount(const QString& text, bool inNameColumn);
  QTableView* makeGrid(const char* name, FsGridModel* model);

  clsInstrument& record_;
  const ProgramValues& values_;
  app::DetailSettings settings_;

  QTabWidget* tabs_;
  QTableView* vfgStation_;
  QTableView* vfgGasTbl_;
  QTableView* vfgDatas_;
  QLabel* lblSpaceCount_;
  QLabel* lblNote_;
  QPushButton* cmdStationExport_;
  QPushButton* cmdStationImport_;
  QPushButton* cmdOK_;
  QPushButton* cmdCancel_;
  StationListModel* stationModel_;
  GasTableModel* gasModel_;
  SettingsGridModel* settingsModel_;
};

}  // namespace kv
