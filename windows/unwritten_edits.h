#pragma once
// The main window's share of the edits not written: their count and Revert
// in the status bar, and the question a command asks before it throws them
// away. What counts as an edit is the session's EditTracker.
#include <QObject>

class QLabel;
class QPushButton;
class QStatusBar;
class QWidget;

namespace kv {

namespace app {
class Session;
}

class UnwrittenEdits : public QObject {
  Q_OBJECT

 public:
  UnwrittenEdits(app::Session& session, QStatusBar& bar, QWidget& window);

  // True when nothing edited is left unwritten, or the user lets it go
  // ("3 edits not written. Discard them?"); Yes puts the values last read back.
  bool confirmDiscard();
  // The count and Revert again; Revert is off while a command runs.
  void show(bool running);
  int count() const;

 signals:
  // Revert put the values last read back into the record.
  void reverted();

 private:
  void revert();

  app::Session& session_;
  QWidget& window_;
  QLabel* lblEdits_;
  QPushButton* cmdRevert_;
};

}  // namespace kv
