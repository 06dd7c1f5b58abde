#pragma once
// The platform's file dialogs behind a wrapper that tests answer in advance.
#include <QString>

class QWidget;

namespace kv {

class FileDialog {
 public:
  // The chosen file, or "" when the user cancelled. `filter` as Qt writes
  // it: "Command files (*.seq)"; a saved name without a suffix gets the
  // filter's first one.
  static QString open(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
  static QString save(QWidget* parent, const QString& title, const QString& defaultPath, const QString& filter);

  // For tests: the next dialog returns this name without opening; "" stands
  // for a cancelled dialog. In test mode a dialog without a prepared name
  // returns "".
  static void setNextFileName(const QString& name);
  // The folder (open) or the path (save) the last dialog was to start at,
  // prepared answer or not: what the user would have seen offered.
  static QString lastOffered();
  // Also drops the answers not used yet.
  static void setTestMode(bool on);
};

}  // namespace kv
