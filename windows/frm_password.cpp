/*
 * Shows a fixed-size dialog that asks for the program password in a masked line edit. OK compares
 * the entry, ignoring letter case, with ProgramPassword in the shared ProgramValues and sets
 * PasswordOk before accepting. A wrong entry shows an error box and leaves the dialog open.
 * Rejecting asks a question first, unless a password was already accepted.
 */
#include "windows/frm_password.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/texts.h"
#include "platform/qt_text.h"
#include "windows/message_box.h"
#include "windows/window_helpers.h"

namespace kv {

frmPassword::frmPassword(ProgramValues& values, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), values_(values) {
  setObjectName("frmPassword");
  setWindowTitle(Q(ProgramTitle()));

  lblPass_ = new QLabel(Q(LoadText(7005)), this);
  lblPass_->setObjectName("lblPass");
  txtPass_ = new QLineEdit(this);
  txtPass_->setObjectName("txtPass");
  txtPass_->setEchoMode(QLineEdit::Password);
  txtPass_->setAccessibleName(lblPass_->text());
  lblPass_->setBuddy(txtPass_);
  cmdOK_ = new QPushButton(Q(LoadText(7010)), this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setDefault(true);
  cmdOK_->setAccessibleName(cmdOK_->text());
  cmdCancel_ = new QPushButton(Q(LoadText(7011)), this);
  cmdCancel_->setObjectName("cmdCancel");
  cmdCancel_->setAccessibleName(cmdCancel_->text());

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK_);
  buttons->addWidget(cmdCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblPass_);
  layout->addWidget(txtPass_);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  txtPass_->setMinimumWidth(260);

  ApplyProgramFont(*this, values_.ProgramFont);
  txtPass_->clear();
  txtPass_->setFocus();

  connect(cmdOK_, &QPushButton::clicked, this, &frmPassword::ok);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmPassword::reject);
}

void frmPassword::ok() {
  // Both sides are upper-cased, so an entry of "abc" matches a stored "ABC".
  if (txtPass_->text().toUpper() == Q(values_.ProgramPassword).toUpper()) {
    values_.PasswordOk = true;
    accept();
    return;
  }
  MessageBox::critical(this, Q(LoadText(7101)), Q(LoadText(7102)));
  // Typing again replaces the wrong entry.
  txtPass_->setFocus();
  txtPass_->selectAll();
}

void frmPassword::reject() {
  // When the question is not confirmed, the dialog stays open. Once PasswordOk is set, rejecting
  // closes without asking.
  if (!values_.PasswordOk && !MessageBox::question(this, Q(LoadText(5373)), "KV-7300")) return;
  QDialog::reject();
}

}  // namespace kv
