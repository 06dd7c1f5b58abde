#pragma once
// The guided calibration, free of windows: whether the live reading has
// settled, which step the technician is at, when Span is offered, and the
// words of each step and result.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "record/cls_instrument.h"

namespace kv::app {

enum class Stability {
  TooFew,    // the readings do not cover the window yet (or a gap broke them)
  Settling,  // they moved by the band or more within the window
  Stable,
};

// "Stable": over the last `windowMs` the readings stayed within `band`
// (highest minus lowest), with no gap.
class StabilityWatch {
 public:
  static constexpr int64_t kWindowMs = 30000;

  explicit StabilityWatch(double band = 1.0, int64_t windowMs = kWindowMs) : band_(band), windowMs_(windowMs) {}

  void setBand(double band) { band_ = band; }
  double band() const { return band_; }
  void setWindow(int64_t ms) { windowMs_ = ms > 0 ? ms : kWindowMs; }
  int64_t window() const { return windowMs_; }
  // A reading a second is expected: a window holding fewer than a third of
  // them (at least two) is too thin to judge.
  int minReadings() const { return static_cast<int>(std::max<int64_t>(2, windowMs_ / 3000)); }
  // A marker value (below -100) is a gap: what came before it no longer counts.
  void add(int64_t ms, float value);
  void clear() { samples_.clear(); }
  Stability state(int64_t nowMs) const;
  // Highest minus lowest reading within the window (0 with none).
  double spread(int64_t nowMs) const;
  // Lowest and highest reading within the window, when there is one.
  std::optional<std::pair<float, float>> range(int64_t nowMs) const;

 private:
  struct Sample {
    int64_t ms;
    float value;
  };
  std::deque<Sample> samples_;
  double band_;
  int64_t windowMs_;
};

// The band for a gas: two steps of its resolution or 1 % of its full scale,
// whichever is larger, so the noise of one step does not count as movement.
double StabilityBand(const clsInstrument& gas);

// The reading shows the span gas: within 30 % of its concentration.
bool NearSpan(float reading, float conc);

enum class CalibrationStep { ApplyZeroGas, Zeroing, ApplySpanGas, Spanning };

// How a run ended, as the technician must read it.
enum class RunEnd {
  Done,          // the monitor reports success
  Failed,        // the monitor reports failure
  NotConfirmed,  // the program stopped waiting after the command went out
  NoResult,      // no answer, link lost, refused: the monitor gave no result
  Cancelled,     // cancelled before the command went out: nothing happened
};

struct RunSummary {
  bool span = false;
  RunEnd end = RunEnd::Done;
  float conc = 0.0f;  // span gas concentration
  float before = -101.0f;
  float after = -101.0f;
  std::string why;  // for NoResult: the session's reason
};

class CalibrationGuide {
 public:
  CalibrationStep step() const { return step_; }
  const std::optional<RunSummary>& last() const { return last_; }

  void started(bool span) { step_ = span ? CalibrationStep::Spanning : CalibrationStep::Zeroing; }
  // A zero that went well leads on to the span gas; anything else stays
  // where it was, so the technician can try again.
  void finished(const RunSummary& run);

  // Zero is there whenever no run goes on; the step only advises stable air.
  bool zeroOffered() const { return !running(); }
  // Span once the reading is stable and near the concentration, or when the
  // technician overrides that.
  bool spanOffered(Stability stability, std::optional<float> reading, float conc, bool override) const;
  bool running() const { return step_ == CalibrationStep::Zeroing || step_ == CalibrationStep::Spanning; }

  // What to do now. `limitSeconds`: how long the monitor may take.
  std::string instruction(const clsInstrument& gas, float conc, int limitSeconds) const;

 private:
  CalibrationStep step_ = CalibrationStep::ApplyZeroGas;
  std::optional<RunSummary> last_;
};

// "Span with 25.0 ppm H2S: done. Reading before 22.5 ppm, after 25.0 ppm."
std::string RunSummaryText(const clsInstrument& gas, const RunSummary& run);

// "Stable" / "Settling" with its explanation.
std::string StabilityText(Stability stability);
std::string StabilityDetail(Stability stability, double band, int64_t windowMs, const clsInstrument& gas);

// "3:00"
std::string MinutesText(int64_t seconds);

}  // namespace kv::app
