/*
 * Draws a fixed-size round lamp. Painting and fillColor take their colours from one lookup, so the
 * colour a test reads is the one drawn. setState repaints only when the state actually changes.
 */
#include "windows/status_lamp.h"

#include <QPainter>

namespace kv {

namespace {

struct Pair {
  QColor fill, border;
};

Pair Colours(StatusLamp::State s) {
  switch (s) {
    case StatusLamp::State::On: return {QColor(0, 255, 0), QColor(0, 192, 0)};
    case StatusLamp::State::Error: return {QColor(254, 0, 0), QColor(192, 0, 0)};
    case StatusLamp::State::Off: break;
  }
  // Off, and any value outside the three named states, falls through to grey.
  return {QColor(160, 160, 160), QColor(128, 128, 128)};
}

}  // namespace

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::NoFocus);
}

void StatusLamp::setState(State state) {
  if (state_ == state) return;
  state_ = state;
  update();
}

QColor StatusLamp::fillColor() const { return Colours(state_).fill; }

void StatusLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pair c = Colours(state_);
  p.setPen(QPen(c.border, 2.0));
  p.setBrush(c.fill);
  // Taking 3 px off the shorter side leaves room for the 2 px pen. At the 18×18 size hint the
  // circle is 15 px wide and centred.
  const qreal side = std::min(width(), height()) - 3.0;
  p.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}

}  // namespace kv
