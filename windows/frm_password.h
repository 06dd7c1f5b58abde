#pragma once
// The password asked for at start-up. It checks the program password held
// in the program values at that moment, ignoring letter case; the password
// is never shown or logged. Closing it before a password was accepted asks
// "End ?".
#include <QDialog>

#include "files/program_values.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class frmPassword : public QDialog {
  Q_OBJECT

 public:
  explicit frmPassword(ProgramValues& values, QWidget* parent = nullptr);

 public slots:
  // Cancel, Esc and the close box all come here.
  void reject() override;

 private:
  void ok();

  ProgramValues& values_;
  QLabel* lblPass_;
  QLineEdit* txtPass_;
  QPushButton* cmdOK_;
  QPushButton* cmdCancel_;
};

}  // namespace kv
