#pragma once
// What makes the program a desktop citizen: its icon, the About box, the
// user guide viewer and the Preferences dialog.
#include <QDialog>
#include <QIcon>
#include <QString>

#include <initializer_list>
#include <string>

#include "base/texts.h"
#include "files/program_values.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTextBrowser;

namespace kv {

// Part `index` of a text whose parts are separated by "|".
QString TextPart(int number, int index, std::initializer_list<std::string> args = {});

// The installed icon ("kv7300" in the icon theme) when the system can draw
// it, else the same picture drawn here.
QIcon ProgramIcon();
// The desktop entry's name (for the window system) and the icon, once per run.
void ApplyDesktopIdentity();

// The language the program starts in: `option` (--lang: "en" or "ja"), else
// the configuration's `Language`, else the system's locale.
Language StartLanguage(const QString& option, const std::string& configured, const std::string& locale);

// Where the user guide is: installed beside the program
// (../share/doc/kv7300/user-guide.md), else in the source tree it was built from.
QString UserGuidePath();
QString CopyrightPath();

class frmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit frmAbout(const ProgramValues& values, QWidget* parent = nullptr);
};

// The user guide in a window of its own; it stays open beside the main window.
class frmGuide : public QDialog {
  Q_OBJECT
 public:
  explicit frmGuide(const ProgramValues& values, QWidget* parent = nullptr);
  bool loaded() const { return loaded_; }

 private:
  QTextBrowser* txtGuide_;
  bool loaded_ = false;
};

// The configuration values a user changes. OK checks them, writes only
// their lines of the configuration file and then takes them into `values`;
// a file that cannot be written leaves both as they were.
class frmPreferences : public QDialog {
  Q_OBJECT
 public:
  frmPreferences(ProgramValues& values, QWidget* parent = nullptr);

 private:
  void ok();

  ProgramValues& values_;
  QSpinBox* txtTimeout_;
  QSpinBox* txtRetry_;
  QCheckBox* chkSerialLog_;
  QLineEdit* txtSuffix_;
  QComboBox* cmbLanguage_;
  QLabel* lblNote_;
};

}  // namespace kv
