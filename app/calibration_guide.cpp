/*
 * Tracks whether the live reading has settled, moves the guided calibration between its four steps
 * and words each step and result. StabilityWatch keeps timestamped readings in a deque trimmed to
 * its window and judges them by count and spread; StabilityBand supplies the band it is given, and
 * NearSpan the nearness test that spanOffered joins with that judgement. CalibrationGuide changes
 * step only through started and finished, and its running state gates both buttons. The text
 * helpers fill loaded texts with values formatted to the gas's decimal count and with its trimmed
 * unit and name.
 */
#include "app/calibration_guide.h"

#include <algorithm>
#include <cmath>

#include "base/texts.h"
#include "base/value_formats.h"

namespace kv::app {

namespace {

// A negative decimal count in the record becomes 0, so DecimalPattern always gets 0 or more.
int Decimals(const clsInstrument& gas) { return gas.GasPoint(0) > 0 ? gas.GasPoint(0) : 0; }

std::string Value(const clsInstrument& gas, double v) { return FormatNumber(v, DecimalPattern(Decimals(gas))); }

// "Zero" or "Span with 25.0 ppm H2S".
std::string RunName(const clsInstrument& gas, const RunSummary& run) {
  // A zero run is named by a fixed text; a span run also carries the formatted concentration, unit
  // and gas name.
  if (!run.span) return LoadText(5218);
  return LoadText(5919, {Value(gas, run.conc), Trim(gas.GasUnit(0)), Trim(gas.GasName(0))});
}

}  // namespace

// Readings are expected in time order: trimming compares against the newest ms and keeps the deque
// oldest first.
void StabilityWatch::add(int64_t ms, float value) {
  // A marker empties the deque instead of being stored, so state stays TooFew until readings after
  // the gap again cover a whole window.
  if (value < -100.0f) {
    samples_.clear();
    return;
  }
  // Example with a 30000 ms window: adding at 40000 pops front readings while the second one is at
  // or before 10000, so exactly one reading at or before 10000 remains at the front for state to
  // test.
  samples_.push_back({ms, value});
  // One reading older than the window is kept: it shows the window is covered.
  while (samples_.size() > 1 && samples_[1].ms <= ms - windowMs_) samples_.pop_front();
}

std::optional<std::pair<float, float>> StabilityWatch::range(int64_t nowMs) const {
  std::optional<std::pair<float, float>> r;
  for (const Sample& s : samples_) {
    // The kept reading older than the window is skipped here, so it never widens the range; with
    // no reading inside, the result stays empty.
    if (s.ms < nowMs - windowMs_) continue;
    if (!r)
      r = std::make_pair(s.value, s.value);
    else
      r = std::make_pair(std::min(r->first, s.value), std::max(r->second, s.value));
  }
  return r;
}

double StabilityWatch::spread(int64_t nowMs) const {
  const auto r = range(nowMs);
  // Both ends are widened to double before subtracting.
  return r ? double{r->second} - double{r->first} : 0.0;
}

Stability StabilityWatch::state(int64_t nowMs) const {
  // The oldest reading must lie at or before the window's start. Example: window 30000 and now
  // 45000 need a front reading at 15000 or earlier.
  if (samples_.empty() || samples_.front().ms > nowMs - windowMs_) return Stability::TooFew;
  // With the 30000 ms window, minReadings is max(2, 10) = 10 readings inside the window.
  const auto inWindow = std::count_if(samples_.begin(), samples_.end(),
                                      [&](const Sample& s) { return s.ms >= nowMs - windowMs_; });
  // Readings that stopped coming are no evidence of a steady gas.
  if (inWindow < minReadings()) return Stability::TooFew;
  // The spread must be strictly below the band: a spread equal to the band counts as Settling.
  return spread(nowMs) < band_ ? Stability::Stable : Stability::Settling;
}

// Negative resolution or full scale count as 0. Example: step 1 and full scale 50 give max(2, 0.5)
// = 2. When both are 0 the band falls back to 1.0, since a band of 0 could never be beaten.
double StabilityBand(const clsInstrument& gas) {
  const double step = std::max(0.0f, gas.GasDesit(0));
  const double scale = std::max(0.0f, gas.GasFullScale(0));
  const double band = std::max(2.0 * step, scale / 100.0);
  return band > 0.0 ? band : 1.0;
}

bool NearSpan(float reading, float conc) {
  // A concentration of 0, below 0 or NaN, or a marker reading, is never near. Example: conc 25
  // accepts readings from 17.5 to 32.5 inclusive.
  if (!(conc > 0.0f) || reading < -100.0f) return false;
  return std::fabs(reading - conc) <= 0.3 * conc;
}

void CalibrationGuide::finished(const RunSummary& run) {
  last_ = run;
  // A span run of any ending, or a zero run ending Done, leads to ApplySpanGas; a zero run ending
  // any other way goes back to ApplyZeroGas.
  step_ = run.span || run.end == RunEnd::Done ? CalibrationStep::ApplySpanGas : CalibrationStep::ApplyZeroGas;
}

bool CalibrationGuide::spanOffered(Stability stability, std::optional<float> reading, float conc, bool override) const {
  // These two checks hold even with the override, which skips only stability and nearness.
  if (running() || !(conc > 0.0f)) return false;
  if (override) return true;
  // Without a reading there is no span, however stable.
  return stability == Stability::Stable && reading && NearSpan(*reading, conc);
}

std::string CalibrationGuide::instruction(const clsInstrument& gas, float conc, int limitSeconds) const {
  const std::string name = Trim(gas.GasName(0));
  const std::string unit = Trim(gas.GasUnit(0));
  // Only the two running steps show the time limit, as minutes and seconds.
  switch (step_) {
    case CalibrationStep::ApplyZeroGas: return LoadText(5900);
    case CalibrationStep::ApplySpanGas: return LoadText(5901, {Value(gas, conc), unit, name});
    case CalibrationStep::Zeroing: return LoadText(5902, {MinutesText(limitSeconds)});
    case CalibrationStep::Spanning: return LoadText(5903, {Value(gas, conc), unit, name, MinutesText(limitSeconds)});
  }
  // Reached only for a step value outside the four named ones: the instruction is empty.
  return {};
}

std::string RunSummaryText(const clsInstrument& gas, const RunSummary& run) {
  const std::string name = RunName(gas, run);
  const std::string unit = Trim(gas.GasUnit(0));
  // Only Done shows the readings before and after; NoResult and Cancelled add the stored reason.
  switch (run.end) {
    case RunEnd::Done: {
      const std::string before = ValueText(run.before, Decimals(gas));
      const std::string after = ValueText(run.after, Decimals(gas));
      return LoadText(5910, {name, before, after, unit});
    }
    case RunEnd::Failed: return LoadText(5912, {name});
    case RunEnd::NotConfirmed: return LoadText(5913, {name});
    case RunEnd::NoResult:
    case RunEnd::Cancelled: return LoadText(5914, {name, run.why});
  }
  return {};
}

std::string StabilityText(Stability stability) { return LoadText(stability == Stability::Stable ? 5904 : 5905); }

std::string StabilityDetail(Stability stability, double band, int64_t windowMs, const clsInstrument& gas) {
  const std::string amount = Value(gas, band);
  return LoadText(stability == Stability::Stable ? 5917 : 5918,
                  {amount, Trim(gas.GasUnit(0)), std::to_string(windowMs / 1000)});
}

// Negative seconds show as 0:00 and seconds are padded to two digits. Example: 185 gives 3:05.
std::string MinutesText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t s = seconds % 60;
  return std::to_string(seconds / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

}  // namespace kv::app
