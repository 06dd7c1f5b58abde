#pragma once
// A round status lamp: off (grey), on (green) or error (red), drawn in
// logical pixels so it keeps its size on a high-density screen.
#include <QWidget>

namespace kv {

class StatusLamp : public QWidget {
  Q_OBJECT

 public:
  enum class State { Off, On, Error };

  explicit StatusLamp(QWidget* parent = nullptr);
  void setState(State state);
  State state() const { return state_; }
  // The fill colour of the state, for tests and the picture.
  QColor fillColor() const;
  QSize sizeHint() const override { return {18, 18}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  State state_ = State::Off;
};

}  // namespace kv
