#pragma once
// The start-up picture. It closes itself after its time (2.5 s); a double
// click on it, or Space, shows "Pause!!", and the time stands still while
// that box is open. Enter or Esc closes it at once.
#include <QDialog>
#include <QTimer>

class QFrame;
class QLabel;

namespace kv {

class frmOpen : public QDialog {
  Q_OBJECT

 public:
  explicit frmOpen(int showMs = 2500, QWidget* parent = nullptr);

  // Time left before it closes itself; -1 while paused or closed.
  int remainingMs() const { return tmrTimer_.isActive() ? tmrTimer_.remainingTime() : -1; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void pause();

  QFrame* fraOpen_;
  QTimer tmrTimer_;
};

}  // namespace kv
