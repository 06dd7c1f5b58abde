// Renders the progress window in the middle of a demo read and the password
// dialog and the start-up picture to PNG files: kv-gui-screenshots [folder] (default docs/images).
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

#include "gui_rig.h"
#include "windows/frm_open.h"
#include "windows/frm_password.h"
#include "windows/frm_upload.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(KV_SOURCE_DIR "/docs/images");
  QDir().mkpath(folder);
  kv::MessageBox::setTestMode(true);
  bool ok = true;

  {
    kv::sim::Faults slow;
    slow.lateMs = 4;
    kvtest::SessionRig rig(slow);
    if (!rig.connect()) {
      std::fprintf(stderr, "the virtual monitor did not answer\n");
      return 1;
    }
    QWidget owner;
    kv::frmUpload progress(rig.adapter, {}, &owner);
    QObject::connect(&rig.adapter, &kv::SessionAdapter::busyChanged, [&](bool busy, const QString&, int done, int) {
      if (busy && done == 143) ok = progress.grab().save(folder + "/progress.png") && ok;
    });
    ok = rig.session.Read().ok() && ok;
  }
  {
    kv::ProgramValues values;
    kv::frmPassword dialog(values);
    dialog.show();
    dialog.findChild<QLineEdit*>("txtPass")->setText("735");
    ok = dialog.grab().save(folder + "/password.png") && ok;
    values.PasswordOk = true;
  }
  {
    kv::frmOpen splash(60000);
    splash.show();
    ok = splash.grab().save(folder + "/splash.png") && ok;
  }
  std::printf("%s\n", ok ? qPrintable(folder) : "failed");
  return ok ? 0 : 1;
}
