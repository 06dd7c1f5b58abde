/*
 * Runs the steps that come before the main window, in a fixed order: the single-instance lock, an
 * optional splash dialog under a wait cursor, then the password dialog. Any failed step returns
 * false.
 */
#include "windows/startup.h"

#include <QGuiApplication>

#include "base/texts.h"
#include "platform/single_instance.h"
#include "windows/frm_open.h"
#include "windows/frm_password.h"
#include "windows/message_box.h"

namespace kv {

bool RunStartup(ProgramValues& values, SingleInstance& instance, const StartupOptions& options) {
  // The lock is checked first, so a second copy stops before any dialog appears.
  if (!instance.TryLock()) {
    MessageBox::critical(nullptr, QString::fromStdString(LoadText(99)), QString::fromStdString(ProgramTitle()));
    return false;
  }
  if (options.splash) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    frmOpen splash(options.splashMs);
    splash.exec();
    QGuiApplication::restoreOverrideCursor();
  }
  ApplyEntryDefaults(values);
  frmPassword password(values);
  // Both checks are needed: an accepted dialog alone does not count unless the dialog also set
  // PasswordOk in values.
  return password.exec() == QDialog::Accepted && values.PasswordOk;
}

}  // namespace kv
