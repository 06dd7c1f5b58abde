#pragma once
// The progress window of a monitor read or write. It follows the session:
// it opens, without a close box, once a command has passed its questions and
// starts talking to the monitor, shows the count and the elapsed time, and
// closes when the command ends. Cancel (or Esc) cancels the command through
// the session. While it is up no other window takes input; they are not
// blocked as by a modal window, though, since a blocked window never gets the
// window system's close request, which the busy scope holds for later.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include "files/program_values.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv {

class SessionAdapter;

class frmUpload : public QDialog {
  Q_OBJECT

 public:
  frmUpload(SessionAdapter& adapter, const FontData& font, QWidget* parent = nullptr);
  ~frmUpload() override;

  // The caller's caption or status text for the running command, in place
  // of the command's own.
  void setCaption(const QString& caption);
  void setStatusText(const QString& text);

  QString statusText() const;
  QString countText() const;
  QString elapsedText() const;
  // Milliseconds since the window opened for this command.
  qint64 elapsedMs() const { return elapsed_.isValid() ? elapsed_.elapsed() : 0; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onBusy(bool busy, const QString& command, int done, int total);
  void cancel();
  void showElapsed();

  SessionAdapter& adapter_;
  QLabel* lblUpload_;
  QProgressBar* prgUpload_;
  QLabel* lblCount_;
  QLabel* lblElapsed_;
  QPushButton* cmdCancel_;
  QTimer tmrInter_;
  QElapsedTimer elapsed_;
  QString command_;
  bool callerCaption_ = false;
  bool callerText_ = false;
};

}  // namespace kv
