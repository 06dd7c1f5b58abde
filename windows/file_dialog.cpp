/*
 * Wraps the platform's file dialogs so that tests can answer them in advance. A process-wide State
 * holds a queue of prepared names, a test-mode flag and the start location of the last dialog.
 * open and save first record that location, then ask Prepared for an answer, and only run a real
 * QFileDialog when it has none. Prepared names are used first in, first out, so a test queues its
 * answers in the order its dialogs come up.
 */
#include "windows/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <deque>

namespace kv {

namespace {
struct State {
  std::deque<QString> names;
  bool testMode = false;
  QString offered;
};
// Built on first use and shared by every FileDialog call for the rest of the run.
State& state() {
  static State s;
  return s;
}

// Returns false only when a real dialog must open. A queued name wins, even outside test mode; in
// test mode an empty queue answers "" as if the user cancelled, so no modal dialog blocks a test.
bool Prepared(QString& name) {
  State& s = state();
  if (!s.names.empty()) {
    name = s.names.front();
    s.names.pop_front();
    return true;
  }
  if (s.testMode) {
    name.clear();
    return true;
  }
  return false;
}

// "seq" from "Command files (*.seq *.txt)".
QString FirstSuffix(const QString& filter) {
  // Only the first "*.xxx" counts: "Images (*.png *.jpg)" gives "png". A filter such as "All (*)"
  // has no match and gives "", so no suffix is added.
  const QRegularExpressionMatch m = QRegularExpression(R"(\*\.([A-Za-z0-9_]+))").match(filter);
  return m.hasMatch() ? m.captured(1) : QString();
}

QString Run(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title, const QString& path,
            const QString& filter) {
  QFileDialog dialog(parent, title);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(FirstSuffix(filter));
  // For save, a path that is not an existing folder names the file: its folder becomes the start
  // and the name is preselected. An existing folder, or any open dialog, only sets the start
  // folder.
  if (mode == QFileDialog::AcceptSave && !QFileInfo(path).isDir()) {
    dialog.setDirectory(QFileInfo(path).absolutePath());
    dialog.selectFile(path);
  } else {
    dialog.setDirectory(path);
  }
  // A cancel and an empty selection both give "".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}
}  // namespace

QString FileDialog::open(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
  state().offered = folder;
  QString name;
  if (Prepared(name)) return name;
  return Run(parent, QFileDialog::AcceptOpen, title, folder, filter);
}

QString FileDialog::save(QWidget* parent, const QString& title, const QString& defaultPath, const QString& filter) {
  state().offered = defaultPath;
  QString name;
  if (!Prepared(name)) return Run(parent, QFileDialog::AcceptSave, title, defaultPath, filter);
  const QString suffix = FirstSuffix(filter);
  // A prepared answer gets the suffix that setDefaultSuffix would add in a real dialog: "out" with
  // "(*.seq)" becomes "out.seq". "" (a cancel) stays "", and "out.txt" keeps its own suffix.
  if (!name.isEmpty() && !suffix.isEmpty() && QFileInfo(name).suffix().isEmpty()) name += "." + suffix;
  return name;
}

void FileDialog::setNextFileName(const QString& name) { state().names.push_back(name); }
// Answers a test left unused must not answer the next test's dialogs.
void FileDialog::setTestMode(bool on) {
  state().testMode = on;
  state().names.clear();
}
QString FileDialog::lastOffered() { return state().offered; }

}  // namespace kv
