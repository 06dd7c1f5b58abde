#pragma once
// The fleet window: every monitor of the register with its due date, a
// search box and an "overdue or due soon" filter, the selected monitor's
// events newest first with what each did, and the table exported as CSV.
#include <QDialog>

#include <string>

#include "app/fleet_register.h"
#include "files/program_values.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace kv {

class FleetModel;
class HistoryModel;

class frmFleet : public QDialog {
  Q_OBJECT

 public:
  // `fleet` may be null or have a problem: the window says so and stays empty.
  // `folder` is where the export is offered.
  frmFleet(app::FleetRegister* fleet, const ProgramValues& values, std::string folder, QWidget* parent = nullptr);

  FleetModel& monitors() { return *model_; }
  HistoryModel& history() { return *history_; }
  // Writes every monitor the table finds (fetched or not) to `path`; "" when
  // it worked, otherwise why not. `written` gets the number of monitors.
  std::string exportTo(const QString& path, int* written = nullptr);

 private:
  void monitorSelected();
  void eventSelected();
  void updateCount();
  void updateProblem();
  // Why the register cannot be used now, or "".
  std::string problem() const;
  void exportTable();

  app::FleetRegister* fleet_;
  std::string folder_;
  FleetModel* model_ = nullptr;
  HistoryModel* history_ = nullptr;
  QLabel* lblProblem_ = nullptr;
  QLineEdit* txtSearch_ = nullptr;
  QCheckBox* chkDue_ = nullptr;
  QLabel* lblCount_ = nullptr;
  QTableView* tblMonitors_ = nullptr;
  QLabel* lblEvents_ = nullptr;
  QTableView* tblEvents_ = nullptr;
  QPlainTextEdit* txtDetail_ = nullptr;
  QPushButton* cmdExport_ = nullptr;
};

}  // namespace kv
