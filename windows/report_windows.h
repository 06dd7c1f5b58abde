#pragma once
// The reports from the windows: the report settings (technician and paper,
// asked once), the chooser of calibration certificates (the run just made
// and every run of the calibration record) and the as-found / as-left
// report after a write. Each saves a PDF through the file dialog or prints
// through the system's print dialog.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "app/report_content.h"
#include "files/calibration_run.h"
#include "files/program_values.h"
#include "report/pdf_report.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace kv {

namespace app {
class Session;
}

class frmReportSettings : public QDialog {
  Q_OBJECT

 public:
  frmReportSettings(ProgramValues& values, QWidget* parent = nullptr);
  // OK: a name the configuration can hold is stored with the paper.
  void accept() override;

 private:
  ProgramValues& values_;
  QLineEdit* txtTechnician_;
  QComboBox* cmbPaper_;
};

// Before the first report: the name, when none is stored yet.
void AskTechnicianOnce(QWidget* parent, ProgramValues& values);

// Save as PDF, Print and Close under what the dialog shows.
class ReportDialog : public QDialog {
  Q_OBJECT

 public:
  ReportDialog(ProgramValues& values, QWidget* parent);
  // The file dialog, then the PDF; false when cancelled or it failed (said in a box).
  bool save();
  // The print dialog, then the pages.
  bool print();
  // Draws onto a printer set up already (tests print to a PDF file this way).
  std::string printTo(QPrinter& printer);

 protected:
  void addButtons(QVBoxLayout* layout);
  virtual bool ready() const { return true; }
  virtual QString fileName() const = 0;
  virtual std::string write(const std::string& path, report::Paper paper) = 0;
  virtual std::string paint(QPrinter& printer, const QString& family) = 0;
  void enableOutput();
  ProgramValues& values_;

 private:
  QPushButton* cmdSave_ = nullptr;
  QPushButton* cmdPrint_ = nullptr;
};

class frmCertificates : public ReportDialog {
  Q_OBJECT

 public:
  // `current`: the run just made, listed first and chosen.
  frmCertificates(app::Session& session, const CalibrationRun* current, QWidget* parent = nullptr);
  int runCount() const { return static_cast<int>(runs_.size()); }
  void choose(int row);
  const CalibrationRun* chosen() const;
  // What the record could not give (read error), "" when all is well.
  const std::string& recordProblem() const { return recordProblem_; }

 protected:
  bool ready() const override { return chosen() != nullptr; }
  QString fileName() const override;
  std::string write(const std::string& path, report::Paper paper) override;
  std::string paint(QPrinter& printer, const QString& family) override;

 private:
  app::CertificateContent content() const;
  app::Session& session_;
  std::vector<CalibrationRun> runs_;
  std::string recordProblem_;
  QTableWidget* lstRuns_;
};

class frmSettingsReport : public ReportDialog {
  Q_OBJECT

 public:
  // `make` gives the report with the technician's name.
  using Maker = std::function<app::SettingsReportContent(const std::string& technician)>;
  frmSettingsReport(ProgramValues& values, Maker make, QWidget* parent = nullptr);

 protected:
  QString fileName() const override;
  std::string write(const std::string& path, report::Paper paper) override;
  std::string paint(QPrinter& printer, const QString& family) override;

 private:
  Maker make_;
};

// The calibration window's Certificate...: the chooser with the session's
// run first (when it has a result).
void ShowCertificates(QWidget* parent, app::Session& session);

}  // namespace kv
