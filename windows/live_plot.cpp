/*
 * Draws the readings of the last `minutes_` minutes as a line that ends at `now_` on the right
 * edge; the owner moves `now_` through `addReading` or `setNow`. Samples are appended in arrival
 * order to a deque, and `forget` trims the ones that have left the window after each change of
 * time or window. Setters only store state and call `update`, so nothing is drawn until the next
 * paint. `paintEvent` rebuilds the value scale from the kept samples, the span level and the band,
 * then draws the title, run timer, grid, band, dashed level and reading path.
 */
#include "windows/live_plot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "base/texts.h"
#include "base/value_formats.h"
#include "platform/qt_text.h"

namespace kv {

namespace {

// The smallest of 1, 2, 5 times a power of ten that is not below v.
double NiceCeil(double v) {
  // log10 has no value at zero or below, so such a range falls back to 1. Trace for 0.37: power is
  // 0.1, so 0.1 and 0.2 fall short and 0.5 is returned.
  if (v <= 0) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(v)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= v) return m * power;
  return 10 * power;
}

const QColor kReadingColor(0, 0, 192);
const QColor kSpanColor(192, 96, 0);
const QColor kGridColor(220, 220, 220);

}  // namespace

// `paintEvent` fills the whole rect with the base colour, so Qt need not erase the background
// first.
LivePlot::LivePlot(QWidget* parent) : QWidget(parent) {
  setObjectName("picTrend");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(title());
}

// At least one minute keeps the span nonzero, since `paintEvent` divides by it; a shorter window
// also drops samples at once.
void LivePlot::setMinutes(int minutes) {
  minutes_ = std::max(1, minutes);
  setAccessibleName(title());
  forget();
  update();
}

void LivePlot::setFormat(int decimals, const QString& unit) {
  // The decimals also set the smallest top of the scale in `paintEvent`: 1 decimal gives at least
  // 1.0.
  decimals_ = std::clamp(decimals, 0, 3);
  unit_ = unit;
  update();
}

void LivePlot::addReading(qint64 ms, float value) {
  samples_.push_back({ms, value});
  // A late, older reading never moves the window back.
  now_ = std::max(now_, ms);
  forget();
  update();
}

// Unlike `addReading`, this may move time backwards, but samples already dropped by `forget` do
// not return.
void LivePlot::setNow(qint64 ms) {
  now_ = ms;
  forget();
  update();
}

void LivePlot::setSpanLevel(std::optional<float> level) {
  // A level of zero or below counts as no level.
  spanLevel_ = level && *level > 0 ? level : std::nullopt;
  update();
}

void LivePlot::setBand(std::optional<Band> band) {
  band_ = band;
  update();
}

void LivePlot::startRun(const QString& what, qint64 ms) {
  run_ = what;
  runStart_ = ms;
  update();
}

void LivePlot::stopRun() {
  run_.clear();
  update();
}

// Trace with 2 minutes and now 200000: oldest is 80000; of samples 70000, 79000, 85000 only 70000
// goes, and 79000 stays as the sample left of the edge.
void LivePlot::forget() {
  const qint64 oldest = now_ - qint64{minutes_} * 60000;
  // One older sample stays, so the line enters at the left edge.
  while (samples_.size() > 1 && samples_[1].ms <= oldest) samples_.pop_front();
}

int LivePlot::shownReadings() const {
  const qint64 oldest = now_ - qint64{minutes_} * 60000;
  // The one older sample kept by `forget` is not counted; readings at or below -100 are.
  return static_cast<int>(std::count_if(samples_.begin(), samples_.end(), [&](const Sample& s) { return s.ms >= oldest; }));
}

QString LivePlot::runText() const {
  if (run_.isEmpty()) return {};
  // A start after now counts as zero; 75000 ms gives "1:15".
  const qint64 seconds = std::max<qint64>(0, now_ - runStart_) / 1000;
  return run_ + " " + QString::number(seconds / 60) + ":" + QString::number(seconds % 60).rightJustified(2, '0');
}

QString LivePlot::title() const { return Q(LoadText(5602, {std::to_string(minutes_)})); }

QString LivePlot::valueText(double v) const { return Q(FormatNumber(v, DecimalPattern(decimals_))); }

void LivePlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), palette().base());
  const QFontMetrics fm = p.fontMetrics();
  const int line = fm.height();

  // The value range: from 0 (or below, for a reading under it) to a round
  // number above the readings and the span level.
  double lo = 0, hi = 0;
  // Only real values set the range, and `lo` starts at 0, so 0 always stays on the scale.
  for (const Sample& s : samples_)
    if (s.value > -100) {
      lo = std::min(lo, double{s.value});
      hi = std::max(hi, double{s.value});
    }
  if (spanLevel_) hi = std::max(hi, double{*spanLevel_});
  if (band_) hi = std::max(hi, double{band_->hi});
  // Trace: highest 4.2 with 1 decimal gives max(4.62, 1) = 4.62, rounded up to 5. The floor keeps
  // `hi - lo` above zero when all readings are 0, since `y` divides by it.
  hi = NiceCeil(std::max(hi * 1.1, std::pow(10.0, -decimals_) * 10));
  // A lowest reading of -3 gives -NiceCeil(3.3) = -5.
  if (lo < 0) lo = -NiceCeil(-lo * 1.1);

  const QString top = valueText(hi) + " " + unit_;
  // The left margin fits the wider of the top and bottom labels.
  const int left = std::max(fm.horizontalAdvance(top), fm.horizontalAdvance(valueText(lo))) + 10;
  const QRect area(left, line + 8, std::max(10, width() - left - 12), std::max(10, height() - 2 * line - 18));
  p.setPen(palette().text().color());
  p.drawText(QRect(8, 2, width() - 16, line + 4), Qt::AlignLeft | Qt::AlignVCenter, title());
  if (!run_.isEmpty()) {
    QFont bold = p.font();
    bold.setBold(true);
    p.save();
    p.setFont(bold);
    p.drawText(QRect(8, 2, width() - 16, line + 4), Qt::AlignRight | Qt::AlignVCenter, runText());
    p.restore();
  }

  const qint64 span = qint64{minutes_} * 60000;
  // Now maps to the right edge, now minus the span to the left edge; older samples land left of
  // the area.
  const auto x = [&](qint64 ms) { return area.right() - double(now_ - ms) / double(span) * area.width(); };
  const auto y = [&](double v) { return area.bottom() - (v - lo) / (hi - lo) * area.height(); };

  // Grid: a line each minute, the value range in quarters.
  p.setPen(QPen(kGridColor, 1));
  for (int m = 0; m <= minutes_; ++m) p.drawLine(QPointF(x(now_ - m * 60000LL), area.top()), QPointF(x(now_ - m * 60000LL), area.bottom()));
  for (int q = 0; q <= 4; ++q) {
    const double v = lo + (hi - lo) * q / 4;
    p.drawLine(QPointF(area.left(), y(v)), QPointF(area.right(), y(v)));
  }
  p.setPen(palette().text().color());
  p.drawRect(area);
  p.drawText(QRect(0, area.top() - line / 2, left - 6, line), Qt::AlignRight | Qt::AlignVCenter, top);
  p.drawText(QRect(0, area.bottom() - line / 2, left - 6, line), Qt::AlignRight | Qt::AlignVCenter, valueText(lo));
  const QRect below(area.left(), area.bottom() + 4, area.width(), line);
  p.drawText(below, Qt::AlignLeft | Qt::AlignTop, Q(LoadText(5605, {std::to_string(minutes_)})));
  p.drawText(below, Qt::AlignRight | Qt::AlignTop, Q(LoadText(5603)));

  // From here on, drawing is clipped to the plot area, so the older sample and anything beyond the
  // scale stay out of the margins.
  p.setClipRect(area.adjusted(1, 1, 0, 0));
  if (band_) {
    const QColor edge = band_->stable ? QColor(0, 150, 0) : QColor(220, 130, 0);
    QColor fill = edge;
    fill.setAlpha(60);
    // The band runs from `fromMs` to the right edge; `normalized` is needed because larger values
    // have smaller y.
    QRectF r = QRectF(QPointF(x(band_->fromMs), y(band_->hi)), QPointF(area.right(), y(band_->lo))).normalized();
    // A band of one step on a wide scale would vanish under the line.
    if (r.height() < 8) r.adjust(0, -(8 - r.height()) / 2, 0, (8 - r.height()) / 2);
    p.fillRect(r, fill);
    p.setPen(QPen(edge, 1));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.bottomLeft(), r.bottomRight());
  }
  if (spanLevel_) {
    p.setPen(QPen(kSpanColor, 1.5, Qt::DashLine));
    const double ys = y(*spanLevel_);
    p.drawLine(QPointF(area.left(), ys), QPointF(area.right(), ys));
    const QString label = Q(LoadText(5604, {FormatNumber(*spanLevel_, DecimalPattern(decimals_)), unit_.toStdString()}));
    p.drawText(QRectF(area.left() + 6, ys - line - 1, area.width() - 12, line), Qt::AlignLeft | Qt::AlignBottom, label);
  }

  QPainterPath path;
  // A reading at or below -100 ends the current piece, and the next real value starts a new one
  // with `moveTo`.
  bool open = false;
  for (const Sample& s : samples_) {
    if (s.value <= -100) {
      open = false;
      continue;
    }
    const QPointF pt(x(s.ms), y(s.value));
    if (open)
      path.lineTo(pt);
    else
      path.moveTo(pt);
    open = true;
  }
  p.setPen(QPen(kReadingColor, 2));
  p.drawPath(path);
  // The dot marks the latest reading only when it is a real value.
  if (!samples_.empty() && samples_.back().value > -100) {
    p.setBrush(kReadingColor);
    p.drawEllipse(QPointF(x(samples_.back().ms), y(samples_.back().value)), 3, 3);
  }
}

}  // namespace kv
