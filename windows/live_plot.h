#pragma once
// The live reading of the last minutes as a line, with the span gas
// concentration as a level and the elapsed time of a running zero or span.
// Times are milliseconds on the owner's clock; the owner moves "now".
#include <QString>
#include <QWidget>

#include <deque>
#include <optional>

namespace kv {

class LivePlot : public QWidget {
  Q_OBJECT

 public:
  explicit LivePlot(QWidget* parent = nullptr);

  void setMinutes(int minutes);
  int minutes() const { return minutes_; }
  void setFormat(int decimals, const QString& unit);
  // Readings below -100 are states, not values: they break the line.
  void addReading(qint64 ms, float value);
  void setNow(qint64 ms);
  void setSpanLevel(std::optional<float> level);
  std::optional<float> spanLevel() const { return spanLevel_; }
  // The stability band: the range the readings since `fromMs` must stay
  // within, green once they did, amber while they settle.
  struct Band {
    qint64 fromMs = 0;
    float lo = 0.0f;
    float hi = 0.0f;
    bool stable = false;
  };
  void setBand(std::optional<Band> band);
  const std::optional<Band>& band() const { return band_; }
  void startRun(const QString& what, qint64 ms);
  void stopRun();

  // Readings inside the shown minutes.
  int shownReadings() const;
  // "Zero 0:12" while a run goes on, else "".
  QString runText() const;
  QString title() const;

  QSize sizeHint() const override { return {520, 220}; }
  QSize minimumSizeHint() const override { return {320, 160}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Sample {
    qint64 ms;
    float value;
  };
  QString valueText(double v) const;
  void forget();

  std::deque<Sample> samples_;
  qint64 now_ = 0;
  int minutes_ = 2;
  int decimals_ = 1;
  QString unit_;
  std::optional<float> spanLevel_;
  std::optional<Band> band_;
  QString run_;
  qint64 runStart_ = 0;
};

}  // namespace kv
