/*
 * Tests the calibration guide. A StabilityWatch judges timestamped readings against a band that
 * StabilityBand derives from the gas. The guide decides from that state, the reading and the
 * concentration whether span is offered, and moves from zero gas to span gas as runs start and
 * finish. Its instruction and RunSummaryText turn the current state into English or Japanese text.
 * Each test builds its own record through Gas(), so the only state shared between tests is the
 * language, which the text tests set to English first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/calibration_guide.h"
#include "base/texts.h"

namespace {

using kv::clsInstrument;
using kv::app::CalibrationGuide;
using kv::app::CalibrationStep;
using kv::app::RunEnd;
using kv::app::RunSummary;
using kv::app::Stability;
using kv::app::StabilityWatch;

// H2S, full scale 100.0 ppm, resolution 0.5.
clsInstrument Gas() {
  // ClearDatas comes first so that only gas 0 carries values. The band tests rely on full scale
  // 100 and resolution 0.5 giving a band of 1.0.
  clsInstrument g;
  g.ClearDatas();
  g.setGasEnabled(0, true);
  g.setGasName(0, "H2S");
  g.setGasFullScale(0, 100.0f);
  g.setGasDesit(0, 0.5f);
  g.setGasPoint(0, 1);
  g.setGasUnit(0, "ppm");
  g.setAutoCalib(0, 25.0f);
  return g;
}

TEST(CalibrationGuide, TheReadingIsStableOnlyWhenItStayedWithinTheBandForThirtySeconds) {
  struct Case {
    const char* what;
    int seconds;                        // readings once a second from 0 to this
    std::function<float(int)> reading;  // by second
    Stability expected;
  };
  const Case cases[] = {
      {"stable: small noise around 25", 60, [](int s) { return 25.0f + (s % 2 ? 0.3f : -0.3f); }, Stability::Stable},
      {"settling: still rising towards the gas", 40,
       [](int s) { return 25.0f * (1.0f - std::exp(-s / 10.0f)); }, Stability::Settling},
      {"settled after a rise", 120, [](int s) { return 25.0f * (1.0f - std::exp(-s / 5.0f)); }, Stability::Stable},
      {"drifting: 0.05 ppm a second", 90, [](int s) { return 20.0f + 0.05f * s; }, Stability::Settling},
      {"noisy: jumps of 1.2 ppm", 90, [](int s) { return 25.0f + (s % 3 == 0 ? 1.2f : 0.0f); }, Stability::Settling},
      {"too few: steady but only 20 s", 20, [](int) { return 25.0f; }, Stability::TooFew},
      {"a gap 10 s ago", 90, [](int s) { return s == 80 ? -101.0f : 25.0f; }, Stability::TooFew},
      {"an old jump outside the window", 90, [](int s) { return s < 50 ? 5.0f : 25.0f; }, Stability::Stable},
      {"one step just under the band", 60, [](int s) { return s % 2 ? 25.9f : 25.0f; }, Stability::Stable},
      {"one step of the band", 60, [](int s) { return s % 2 ? 26.0f : 25.0f; }, Stability::Settling},
  };
  for (const Case& c : cases) {
    // A fresh watch per case keeps one case's readings out of the next.
    StabilityWatch watch(kv::app::StabilityBand(Gas()));
    // Times are given in milliseconds.
    for (int s = 0; s <= c.seconds; ++s) watch.add(s * 1000LL, c.reading(s));
    EXPECT_EQ(watch.state(c.seconds * 1000LL), c.expected) << c.what;
  }
}

// The band of 1.0 is given directly here. The state is judged at the time asked for, not at the
// last reading, so a silent source falls back to TooFew once old readings leave the window.
TEST(CalibrationGuide, ReadingsThatStopComingAreNotStable) {
  StabilityWatch watch(1.0);
  for (int s = 0; s <= 40; ++s) watch.add(s * 1000LL, 25.0f);
  EXPECT_EQ(watch.state(40000), Stability::Stable);
  // Nothing for 25 s: the window holds too few readings to judge.
  EXPECT_EQ(watch.state(65000), Stability::TooFew);
}

// The band is the larger of twice the resolution and 1 % of full scale. With resolution 2.0 that
// is max(4.0, 1.0) = 4.0. With resolution 0.1 and full scale 500 it is max(0.2, 5.0) = 5.0.
TEST(CalibrationGuide, TheBandFollowsTheGas) {
  clsInstrument g = Gas();
  EXPECT_DOUBLE_EQ(kv::app::StabilityBand(g), 1.0);  // 2 x 0.5 and 1 % of 100
  g.setGasDesit(0, 2.0f);
  EXPECT_DOUBLE_EQ(kv::app::StabilityBand(g), 4.0);
  g.setGasDesit(0, 0.1f);
  g.setGasFullScale(0, 500.0f);
  EXPECT_DOUBLE_EQ(kv::app::StabilityBand(g), 5.0);
}

// Arguments are stability, reading, concentration and override. Without override, span needs
// Stable and a real reading near the concentration: 17.5 (30 % below 25) passes, while 40.0 and
// 0.2 do not. Override skips both checks but not a zero concentration.
TEST(CalibrationGuide, SpanIsOfferedWhenStableAndNearTheConcentrationOrOverridden) {
  struct Case {
    const char* what;
    Stability stability;
    std::optional<float> reading;
    bool override;
    bool offered;
  };
  const Case cases[] = {
      {"stable and near", Stability::Stable, 23.0f, false, true},
      {"stable, 30 % below", Stability::Stable, 17.5f, false, true},
      {"stable but clean air", Stability::Stable, 0.2f, false, false},
      {"stable but far above", Stability::Stable, 40.0f, false, false},
      {"near but settling", Stability::Settling, 24.0f, false, false},
      {"near but too few", Stability::TooFew, 24.0f, false, false},
      {"no reading", Stability::Stable, std::nullopt, false, false},
      {"a marker", Stability::Stable, -101.0f, false, false},
      {"override while settling in clean air", Stability::Settling, 0.2f, true, true},
  };
  // The guide is const, which shows that spanOffered does not change the guide's step.
  const CalibrationGuide guide;
  for (const Case& c : cases)
    EXPECT_EQ(guide.spanOffered(c.stability, c.reading, 25.0f, c.override), c.offered) << c.what;
  // No concentration: nothing to span with, override or not.
  EXPECT_FALSE(guide.spanOffered(Stability::Stable, 0.0f, 0.0f, true));
}

// started(false) begins a zero run and started(true) a span run. While a run is going on, neither
// zero nor span is offered, even with override. The last argument of instruction is seconds shown
// as m:ss, so 180 gives 3:00 and 9 gives 0:09.
TEST(CalibrationGuide, StepsLeadFromZeroGasToSpanGas) {
  kv::SetLanguage(kv::Language::English);
  const clsInstrument gas = Gas();
  CalibrationGuide guide;
  EXPECT_EQ(guide.instruction(gas, 25.0f, 180), kv::LoadText(5900));
  EXPECT_TRUE(guide.zeroOffered());

  guide.started(false);
  EXPECT_EQ(guide.step(), CalibrationStep::Zeroing);
  EXPECT_FALSE(guide.zeroOffered());
  EXPECT_FALSE(guide.spanOffered(Stability::Stable, 25.0f, 25.0f, true));
  EXPECT_EQ(guide.instruction(gas, 25.0f, 180), "The monitor is calibrating its zero. It may take up to 3:00.");

  // A zero that did not go well asks for zero gas again.
  guide.finished({false, RunEnd::NotConfirmed, 0.0f, -101.0f, -101.0f, {}});
  // A NotConfirmed zero run sends the guide back to the zero gas step.
  EXPECT_EQ(guide.step(), CalibrationStep::ApplyZeroGas);
  guide.started(false);
  // The RunSummary fields are, in order, the span flag, the end, the concentration, the reading
  // before, the reading after and a message; a Done zero run moves on to span gas.
  guide.finished({false, RunEnd::Done, 0.0f, 1.5f, 0.0f, {}});
  EXPECT_EQ(guide.step(), CalibrationStep::ApplySpanGas);
  EXPECT_EQ(guide.instruction(gas, 25.0f, 180),
            "Step 2: apply span gas of 25.0 ppm H2S. Span is offered when the reading is stable and near 25.0 ppm.");
  guide.started(true);
  EXPECT_EQ(guide.instruction(gas, 25.0f, 9),
            "The monitor is calibrating its span with 25.0 ppm H2S. It may take up to 0:09.");
  // A failed span leaves the guide at ApplySpanGas, and last() still keeps the failed run.
  guide.finished({true, RunEnd::Failed, 25.0f, -101.0f, -101.0f, {}});
  EXPECT_EQ(guide.step(), CalibrationStep::ApplySpanGas);
  ASSERT_TRUE(guide.last());
  EXPECT_TRUE(guide.last()->span);
}

// The text names the run (Zero, or Span with the concentration, unit and gas), then the outcome.
// Done adds the readings before and after, with the unit only after the second. NoResult appends
// the run's message.
TEST(CalibrationGuide, TheResultSaysWhichRunBeforeAfterAndTheConcentration) {
  kv::SetLanguage(kv::Language::English);
  const clsInstrument gas = Gas();
  struct Case {
    RunSummary run;
    std::string text;
  };
  const Case cases[] = {
      {{false, RunEnd::Done, 0.0f, 1.5f, 0.0f, {}}, "Zero: done. Reading before 1.5, after 0.0 ppm."},
      {{true, RunEnd::Done, 10.5f, 9.0f, 10.5f, {}}, "Span with 10.5 ppm H2S: done. Reading before 9.0, after 10.5 ppm."},
      {{true, RunEnd::Failed, 25.0f, -101.0f, -101.0f, {}}, "Span with 25.0 ppm H2S: the monitor reports a failure."},
      {{false, RunEnd::NotConfirmed, 0.0f, -101.0f, -101.0f, {}}, "Zero: " + kv::LoadText(5913, {""}).substr(2)},
      {{true, RunEnd::NoResult, 25.0f, -101.0f, -101.0f, "No answer."},
       "Span with 25.0 ppm H2S: no result. No answer."},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::app::RunSummaryText(gas, c.run), c.text);
  // The Japanese check uses the Done span case, and English is set again so that later tests read
  // English texts.
  kv::SetLanguage(kv::Language::Japanese);
  EXPECT_EQ(kv::app::RunSummaryText(gas, cases[1].run), "H2S 10.5 ppm のスパン: 完了。校正前の指示値 9.0、校正後 10.5 ppm。");
  kv::SetLanguage(kv::Language::English);
}

}  // namespace
