// AUTO PAN alone, against its equal-power gains worked out here sample by sample.

#include "BlockRig.h"

#include <cmath>

using blocktest::onlyBlock;
using AutoPanRig = blocktest::BlockRig<tumbrix::blocks::AutoPan>;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Wraps a phase into the range from 0 up to 1. fmod keeps the sign of its argument, so this holds
// for phases of 0 or more, and the phases here only grow.
double frac (double x) { return std::fmod (x, 1.0); }
} // namespace

namespace
{
// The gains are output over input, scaled by the square root of 2 so that the centre plays at 1 on
// both sides. Phase 0.25 puts the sine at 1 and the angle at pi / 2, hence 0 on the left and
// 1.4142135 on the right.
struct PanPoint
{
    const char* name;
    double phase;
    float leftGain;
    float rightGain;
};

inline void PrintTo (const PanPoint& c, std::ostream* os) { *os << c.name; }

class AutoPanPoint : public ::testing::TestWithParam<PanPoint>
{
};
} // namespace

TEST_P (AutoPanPoint, FullDepthGains)
{
    const auto& c = GetParam();
    AutoPanRig rig;
    auto recipe = onlyBlock (tumbrix::autoPanBlock);
    recipe.panDepth = 1.0f;
    recipe.panBeats = 2.0f;
    rig.start (recipe);

    // Must come after start, which replaces the block with a fresh one and would lose the phase.
    // Only sample 0 is compared below, because the sweep has moved on by the next one.
    rig.block.setSweepPhase (c.phase);
    const auto output = rig.run (blocktest::constantSignal (32, 0.5f));

    EXPECT_NEAR (output.left[0] / 0.5f, c.leftGain, 1.0e-6f);
    EXPECT_NEAR (output.right[0] / 0.5f, c.rightGain, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          AutoPanPoint,
                          ::testing::Values (PanPoint { "PositivePeakIsRight", 0.25, 0.0f, 1.4142135f },
                                             PanPoint { "NegativePeakIsLeft", 0.75, 1.4142135f, 0.0f },
                                             PanPoint { "RisingZeroIsCentre", 0.0, 1.0f, 1.0f },
                                             PanPoint { "FallingZeroIsCentre", 0.5, 1.0f, 1.0f }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

TEST (AutoPan, FollowsTheTempoOverACycle)
{
    static constexpr double rate = 48000.0;
    static constexpr double bpm = 120.0;
    static constexpr float depth = 0.6f;
    AutoPanRig rig (rate, bpm);
    auto recipe = onlyBlock (tumbrix::autoPanBlock);
    recipe.panDepth = depth;
    recipe.panBeats = 1.0f;
    rig.start (recipe);

    // One beat at 120 bpm, plus a little so the next cycle begins.
    static constexpr size_t numSamples = 24000 + 320;
    const auto input = blocktest::sineSignal (numSamples, rate);
    const auto output = rig.run (input);

    const double inc = (bpm / 60.0) / 1.0 / rate;
    double phase = 0.0;

    for (size_t start = 0; start < numSamples; start += 32)
    {
        for (size_t i = 0; i < 32; ++i)
        {
            // The phase is the chunk's start plus i steps, not a running sum. ASSERT_EQ wants the
            // very same float, so the casts and the order of operations matter here.
            const auto s = (float) std::sin (((double) i * inc + phase) * twoPi);
            const float angle = (s * depth + 1.0f) * 3.1415927f * 0.25f;
            ASSERT_EQ (output.left[start + i], std::cos (angle) * 1.4142135f * input.left[start + i]) << start + i;
            ASSERT_EQ (output.right[start + i], std::sin (angle) * 1.4142135f * input.right[start + i]) << start + i;
        }

        // The 24320 samples make 760 whole chunks, so this step is a constant 32 samples, or 1 /
        // 750 of a cycle.
        phase = frac (phase + ((32.0 / rate) * bpm / 60.0) / 1.0);
    }

    EXPECT_NEAR (rig.block.sweepPhase(), frac (numSamples / 24000.0), 1.0e-9);
}

TEST (AutoPan, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::AutoPan> ([] (auto& r)
                                                          { r.panBeats = 1.0f; });
}
