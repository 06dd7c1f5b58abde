#pragma once
// One scope around every command a window runs. A command waits by pumping
// the event loop, so clicks, timers and the close box run inside it. While
// a command runs:
//   - the progress window keeps other windows from taking input (without
//     blocking them as a modal window would: their closes must reach us);
//   - a close request of the window (or of a dialog it holds closes of) is
//     held and issued again once the command has ended (and its messages
//     were shown);
//   - the session's notices are queued and shown when it ends: refusals and
//     failures in a box, a success (an Information notice) as `succeeded`,
//     for the log and the status bar, since it needs no answer.
// Outside a command a notice is still never shown inside the event that
// raised it (a link event): it is posted to the event loop.
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

#include "app/session.h"
#include "files/program_values.h"

class QWidget;

namespace kv {

class SessionAdapter;
class frmUpload;

class BusyScope : public QObject {
  Q_OBJECT

 public:
  // `window` is the window whose close requests wait for the command.
  BusyScope(SessionAdapter& adapter, QWidget& window, const FontData& font, QObject* parent = nullptr);
  ~BusyScope() override;

  // Runs one command inside the scope and returns its result. The notices
  // it raised have been shown when this returns; a close request it held
  // follows from the event loop.
  app::Result run(const std::function<app::Result()>& command);
  bool running() const { return depth_ > 0; }

  // Shows a message box now, or after the running command; never inside the
  // caller's own event.
  void post(app::NoticeKind kind, const QString& text, const QString& title);

  // Holds the close requests of another window (a dialog the window opened)
  // as the window's, from now until it is destroyed.
  void holdCloses(QWidget& other);

  frmUpload& progress() { return *progress_; }
  // Notices waiting to be shown.
  std::size_t queued() const { return queue_.size(); }
  bool closeHeld() const { return closeHeld_; }
  bool closeHeld(const QWidget& other) const;

 signals:
  // A command began or ended; the window keeps its controls off meanwhile.
  void runningChanged(bool running);
  // A success notice, in its turn among the boxes.
  void succeeded(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Notice {
    app::NoticeKind kind;
    QString text;
    QString title;
  };
  void showQueued();
  void schedule();

  SessionAdapter& adapter_;
  QPointer<QWidget> window_;
  QPointer<frmUpload> progress_;  // a child of the window
  std::deque<Notice> queue_;
  int depth_ = 0;
  bool closeHeld_ = false;
  std::vector<QPointer<QWidget>> others_;
  std::vector<QPointer<QWidget>> othersHeld_;
  bool showing_ = false;
  bool scheduled_ = false;
};

}  // namespace kv
