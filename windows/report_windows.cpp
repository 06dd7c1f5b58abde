/*
 * Builds the report dialogs on a shared base that owns the Save, Print and Close buttons and their
 * flow, while each subclass supplies the file name, the PDF writer, the painter and whether a
 * report can be made now. Save and Print first ask for the technician when none is stored, so the
 * content they build already carries the name. The certificate chooser lists the run just made,
 * then the calibration record's runs newest first, and its table selection turns the output
 * buttons on and off. The settings report rebuilds its content from a maker function each time it
 * is needed.
 */
#include "windows/report_windows.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/session.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "platform/qt_text.h"
#include "windows/file_dialog.h"
#include "windows/message_box.h"
#include "windows/window_helpers.h"

namespace kv {

namespace {

// Callers read parts with value(i), so a missing part gives an empty string rather than an error.
QStringList Parts(int id) { return Q(LoadText(id)).split('|'); }

report::Paper PaperOf(const ProgramValues& values) {
  // The same rule picks the print page size and the combo index, where index 1 means Letter.
  return values.ReportLetter ? report::Paper::Letter : report::Paper::A4;
}

// A file name from a serial number and a time, safe on any file system.
QString SafeName(std::string text) {
  // Casting to unsigned char keeps isalnum defined for bytes above 127; for example "AB 12/3"
  // becomes "AB_12_3".
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  return Q(text);
}

}  // namespace

// ---------------------------------------------------------------- settings

frmReportSettings::frmReportSettings(ProgramValues& values, QWidget* parent) : QDialog(parent), values_(values) {
  setObjectName("frmReportSettings");
  setWindowTitle(Q(LoadText(5851)));
  const QStringList labels = Parts(5852);
  txtTechnician_ = new QLineEdit(Q(values.Technician), this);
  txtTechnician_->setObjectName("txtTechnician");
  // The accessible names reuse the form labels, so screen readers hear the same words as the
  // visible rows.
  txtTechnician_->setAccessibleName(labels.value(0));
  cmbPaper_ = new QComboBox(this);
  cmbPaper_->setObjectName("cmbPaper");
  cmbPaper_->setAccessibleName(labels.value(1));
  cmbPaper_->addItems({"A4", "Letter"});
  // Index 0 is A4 and index 1 is Letter; accept() reads the choice back in the same order.
  cmbPaper_->setCurrentIndex(values.ReportLetter ? 1 : 0);
  auto* form = new QFormLayout;
  // The "&" makes the label's first letter a mnemonic, and the buddy sends focus to the line edit.
  auto* name = new QLabel("&" + labels.value(0), this);
  name->setBuddy(txtTechnician_);
  auto* paper = new QLabel(labels.value(1), this);
  paper->setBuddy(cmbPaper_);
  form->addRow(name, txtTechnician_);
  form->addRow(paper, cmbPaper_);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setText(Q(LoadText(7010)));
  box->button(QDialogButtonBox::Cancel)->setText(Q(LoadText(7011)));
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(box);
  ApplyProgramFont(*this, values.ProgramFont);
  txtTechnician_->setMinimumWidth(260);
}

void frmReportSettings::accept() {
  // The name is trimmed before it is checked and stored, so surrounding spaces never reach the
  // configuration.
  const std::string name = Trim(txtTechnician_->text().toStdString());
  // A non-empty problem keeps the dialog open with focus on the name, and nothing is stored.
  if (const std::string problem = app::TechnicianNameProblem(name); !problem.empty()) {
    MessageBox::critical(this, Q(problem));
    txtTechnician_->setFocus();
    return;
  }
  values_.Technician = name;
  // The paper choice is stored only on a successful OK, together with the name.
  values_.ReportLetter = cmbPaper_->currentIndex() == 1;
  QDialog::accept();
}

void AskTechnicianOnce(QWidget* parent, ProgramValues& values) {
  // If the user cancels, Technician stays empty and the next report asks again.
  if (!values.Technician.empty()) return;
  frmReportSettings dialog(values, parent);
  dialog.exec();
}

// ---------------------------------------------------------------- output

ReportDialog::ReportDialog(ProgramValues& values, QWidget* parent) : QDialog(parent), values_(values) {}

// Part 0 is wired to save, part 1 to print and part 2 to reject. The accessible names drop the '&'
// mnemonic marker.
void ReportDialog::addButtons(QVBoxLayout* layout) {
  const QStringList captions = Parts(5858);
  cmdSave_ = new QPushButton(captions.value(0), this);
  cmdSave_->setObjectName("cmdSave");
  cmdSave_->setAccessibleName(QString(captions.value(0)).remove('&'));
  cmdPrint_ = new QPushButton(captions.value(1), this);
  cmdPrint_->setObjectName("cmdPrint");
  cmdPrint_->setAccessibleName(QString(captions.value(1)).remove('&'));
  auto* close = new QPushButton(captions.value(2), this);
  close->setObjectName("cmdClose");
  close->setAccessibleName(QString(captions.value(2)).remove('&'));
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmdSave_, &QPushButton::clicked, this, &ReportDialog::save);
  connect(cmdPrint_, &QPushButton::clicked, this, &ReportDialog::print);
  auto* row = new QHBoxLayout;
  row->addWidget(cmdSave_);
  row->addWidget(cmdPrint_);
  row->addStretch(1);
  row->addWidget(close);
  layout->addLayout(row);
  // Being the default button, Save is what Enter triggers.
  cmdSave_->setDefault(true);
  // Runs last, so the buttons start in the state ready() gives; a certificate list with no
  // selection starts with them disabled.
  enableOutput();
}

void ReportDialog::enableOutput() {
  // Guards calls that arrive before addButtons has created the buttons.
  if (!cmdSave_) return;
  cmdSave_->setEnabled(ready());
  cmdPrint_->setEnabled(ready());
}

bool ReportDialog::save() {
  // save() and print() are public, so they check ready() again even though the buttons are
  // disabled when it is false.
  if (!ready()) return false;
  AskTechnicianOnce(this, values_);
  const QString folder = Q(values_.AppFolder);
  // The proposed path is AppFolder/fileName(), and the dialog title is the Save caption without
  // its '&'.
  const QString path = FileDialog::save(this, QString(Parts(5858).value(0)).remove('&'), folder + "/" + fileName(),
                                        "PDF (*.pdf)");
  // An empty path means the user cancelled; no message is shown.
  if (path.isEmpty()) return false;
  // write() reports failure as text and returns an empty string on success.
  if (const std::string error = write(path.toStdString(), PaperOf(values_)); !error.empty()) {
    MessageBox::critical(this, Q(error));
    return false;
  }
  MessageBox::information(this, Q(LoadText(5569, {path.toStdString()})));
  return true;
}

bool ReportDialog::print() {
  if (!ready()) return false;
  AskTechnicianOnce(this, values_);
  QPrinter printer(QPrinter::HighResolution);
  // The stored paper presets the page size; the user may still change it in the print dialog.
  printer.setPageSize(QPageSize(values_.ReportLetter ? QPageSize::Letter : QPageSize::A4));
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  if (const std::string error = printTo(printer); !error.empty()) {
    MessageBox::critical(this, Q(error));
    return false;
  }
  return true;
}

std::string ReportDialog::printTo(QPrinter& printer) {
  std::string problem;
  // An empty family means no report font was found; problem then holds the reason, which is
  // returned as it stands.
  const QString family = report::ReportFontFamily(problem);
  if (family.isEmpty()) return problem;
  // With zero margins, the page layout adds none of its own before paint() draws.
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  return paint(printer, family);
}

// ---------------------------------------------------------------- certificates

frmCertificates::frmCertificates(app::Session& session, const CalibrationRun* current, QWidget* parent)
    : ReportDialog(session.Values(), parent), session_(session) {
  setObjectName("frmCertificates");
  setWindowTitle(Q(LoadText(5840)));
  const std::filesystem::path folder = session.Values().AppFolder;
  // The run just made is copied in first, so it is row 0.
  if (current) runs_.push_back(*current);
  // The record's lines, newest first, each with its kept run when there is one.
  const std::vector<CalibrationEntry> entries = ReadCalibrationLog(folder, recordProblem_);
  const std::vector<CalibrationRun> kept = ReadCalibrationRuns(folder);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const CalibrationRun* run = FindCalibrationRun(kept, *it);
    // A run of two steps is listed once, at its last one; the run just made
    // is listed first already.
    if (run && std::any_of(runs_.begin(), runs_.end(), [&](const CalibrationRun& r) {
          // Start times are day serials, so multiplying the difference by 86400 gives seconds. The
          // same serial number within one second counts as the same run: starts 0.5/86400 days
          // apart give 0.5 s, and the log line is skipped.
          return r.serialNo == run->serialNo && std::abs(r.started.serial() - run->started.serial()) * 86400.0 < 1.0;
        }))
      continue;
    // A line without a kept run is still listed, built from the log line alone.
    runs_.push_back(run ? *run : RunFromLogEntry(*it));
  }

  QStringList headings = Parts(5592);
  headings.removeAt(4);  // the concentration: the steps say it
  // After index 4 is removed, this heading labels the readings column added at the end of each
  // row.
  headings.append(Parts(5841).value(3));
  lstRuns_ = new QTableWidget(static_cast<int>(runs_.size()), headings.size(), this);
  lstRuns_->setObjectName("lstRuns");
  lstRuns_->setAccessibleName(Q(LoadText(5840)));
  lstRuns_->setHorizontalHeaderLabels(headings);
  lstRuns_->verticalHeader()->hide();
  lstRuns_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstRuns_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstRuns_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstRuns_->setTabKeyNavigation(false);
  for (int row = 0; row < static_cast<int>(runs_.size()); ++row) {
    const CalibrationRun& run = runs_[static_cast<std::size_t>(row)];
    // The date, before, after and result cells come from the run's last step.
    const CalibrationStep& last = run.steps.back();
    QStringList kinds;
    // Each step adds its kind; removing duplicates makes two steps of the same kind show once and
    // two different kinds show as "a + b".
    for (const CalibrationStep& s : run.steps) kinds << Q(LoadText(s.span ? 5219 : 5218));
    kinds.removeDuplicates();
    const QStringList cells = {Q(FormatDate(last.pcTime, "yyyy/mm/dd hh:nn:ss")), kinds.join(" + "), Q(run.serialNo),
                               Q(run.gas), Q(last.before), Q(last.after), Q(last.result),
                               run.readingsKept && !run.readings.empty() ? QString::number(run.readings.size())
                                                                          : QString("-----")};
    for (int c = 0; c < cells.size(); ++c) lstRuns_->setItem(row, c, new QTableWidgetItem(cells[c]));
  }
  lstRuns_->resizeColumnsToContents();
  lstRuns_->horizontalHeader()->setStretchLastSection(true);
  // Any change in selection re-evaluates ready(), which enables or disables Save and Print.
  connect(lstRuns_, &QTableWidget::itemSelectionChanged, this, [this] { enableOutput(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lstRuns_, 1);
  // The problem label appears only when reading the record failed.
  if (!recordProblem_.empty()) {
    auto* problem = new QLabel(Q(recordProblem_), this);
    problem->setObjectName("lblProblem");
    problem->setWordWrap(true);
    layout->addWidget(problem);
  }
  addButtons(layout);
  ApplyProgramFont(*this, session.Values().ProgramFont);
  // The first row is preselected so the buttons are usable at once; an empty list leaves them
  // disabled.
  if (!runs_.empty()) choose(0);
  resize(860, 360);
}

void frmCertificates::choose(int row) {
  lstRuns_->selectRow(row);
  lstRuns_->setCurrentCell(row, 0);
  enableOutput();
}

const CalibrationRun* frmCertificates::chosen() const {
  const int row = lstRuns_->currentRow();
  // Returns null while no row is selected, even if a current cell exists; ready() relies on this.
  if (row < 0 || row >= runCount() || lstRuns_->selectedItems().isEmpty()) return nullptr;
  return &runs_[static_cast<std::size_t>(row)];
}

app::CertificateContent frmCertificates::content() const {
  // The certificate is made from the chosen run, the stored technician and the current date.
  return app::MakeCertificate(*chosen(), values_.Technician, KvDate::now());
}

QString frmCertificates::fileName() const {
  const CalibrationRun& run = *chosen();
  // The name is the trimmed serial, "_" and the last step's time as yyyymmdd_hhnnss, with every
  // character other than letters, digits or '-' replaced by '_'.
  return SafeName(Trim(run.serialNo) + "_" + FormatDate(run.steps.back().pcTime, "yyyymmdd_hhnnss")) + ".pdf";
}

std::string frmCertificates::write(const std::string& path, report::Paper paper) {
  return report::WriteCertificatePdf(path, content(), paper);
}

std::string frmCertificates::paint(QPrinter& printer, const QString& family) {
  return report::PaintCertificate(printer, content(), family);
}

void ShowCertificates(QWidget* parent, app::Session& session) {
  // The session's run is offered only when it has a result; otherwise only the record's runs are
  // listed.
  frmCertificates chooser(session, session.RunHasResult() ? &session.CurrentRun() : nullptr, parent);
  chooser.exec();
}

// ---------------------------------------------------------------- settings report

frmSettingsReport::frmSettingsReport(ProgramValues& values, Maker make, QWidget* parent)
    : ReportDialog(values, parent), make_(std::move(make)) {
  setObjectName("frmSettingsReport");
  // The preview uses the stored technician; the first identity line gives the caption and value
  // shown at the top.
  const app::SettingsReportContent preview = make_(values.Technician);
  setWindowTitle(Q(preview.title));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(Q(preview.identity.at(0).caption + " " + preview.identity.at(0).value) + "\n" +
                              Q(preview.summary) + "\n\n" + Q(preview.source),
                          this);
  text->setObjectName("lblSummary");
  text->setWordWrap(true);
  layout->addWidget(text);
  addButtons(layout);
  ApplyProgramFont(*this, values.ProgramFont);
  resize(480, 180);
}

QString frmSettingsReport::fileName() const {
  // The file name needs only the identity, so the content is built with an empty technician.
  const app::SettingsReportContent c = make_({});
  return SafeName(c.identity.at(0).value + "_settings") + ".pdf";
}

std::string frmSettingsReport::write(const std::string& path, report::Paper paper) {
  // The content is rebuilt with the current technician, whom AskTechnicianOnce may have just
  // stored.
  return report::WriteSettingsReportPdf(path, make_(values_.Technician), paper);
}

std::string frmSettingsReport::paint(QPrinter& printer, const QString& family) {
  return report::PaintSettingsReport(printer, make_(values_.Technician), family);
}

}  // namespace kv
