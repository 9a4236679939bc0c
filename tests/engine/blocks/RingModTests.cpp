// RING MOD alone, against its carrier worked out here sample by sample.

#include "BlockRig.h"

#include <algorithm>
#include <cmath>

using blocktest::onlyBlock;
using RingModRig = blocktest::BlockRig<tumbrix::blocks::RingMod>;

namespace
{
// Multiplies out the carrier sample by sample and requires the block's output on a constant signal
// to match it exactly in both channels. The carrier phase is counted in cycles, held for a
// 32-sample chunk and wrapped between chunks. Dividing the output by the input level gives the
// gain, whose extremes are then checked against the range that the mix allows.
constexpr double twoPi = juce::MathConstants<double>::twoPi;

double frac (double x) { return std::fmod (x, 1.0); }
} // namespace

namespace
{
struct RingCase
{
    const char* name;
    float mix;
    float freq;
};

inline void PrintTo (const RingCase& c, std::ostream* os) { *os << c.name; }

class RingMod : public ::testing::TestWithParam<RingCase>
{
};
} // namespace

TEST_P (RingMod, GainSwingsBetweenOneMinusTwiceMixAndOne)
{
    const auto& c = GetParam();
    static constexpr double rate = 48000.0;
    static constexpr float level = 0.5f;
    RingModRig rig (rate);
    auto recipe = onlyBlock (tumbrix::ringModBlock);
    recipe.ringMix = c.mix;
    recipe.ringFreq = c.freq;
    rig.start (recipe);

    // 75 whole chunks, so the inner loop can always take 32 samples.
    static constexpr size_t numSamples = 2400;
    const auto output = rig.run (blocktest::constantSignal (numSamples, level));

    const double inc = c.freq / rate;
    double phase = 0.0;
    // Both start outside the range the gain can reach, so the first sample replaces them.
    float lowest = 2.0f, highest = -2.0f;

    for (size_t start = 0; start < numSamples; start += 32)
    {
        for (size_t i = 0; i < 32; ++i)
        {
            const auto s = (float) std::sin (((double) i * inc + phase) * twoPi);
            // With the sine at 1 the gain is 1 whatever the mix; at -1 it is 1 - 2 * mix, so 0.6
            // for a mix of 0.2 and -0.4 for 0.7.
            const float g = s * c.mix + (1.0f - c.mix);
            ASSERT_EQ (output.left[start + i], level * g) << start + i;
            ASSERT_EQ (output.left[start + i], output.right[start + i]) << start + i;
            lowest = std::min (lowest, output.left[start + i] / level);
            highest = std::max (highest, output.left[start + i] / level);
        }

        phase = frac (phase + inc * 32.0);
    }

    EXPECT_NEAR (lowest, 1.0f - 2.0f * c.mix, 1.0e-4f);
    EXPECT_NEAR (highest, 1.0f, 1.0e-4f);
    // The checks above show that the extremes are reached, these that they are not passed by more
    // than rounding.
    EXPECT_GE (lowest, 1.0f - 2.0f * c.mix - 1.0e-6f);
    EXPECT_LE (highest, 1.0f + 1.0e-6f);
}

// The frequencies give cycles of 48 and 96 samples at 48000, so peaks and troughs land on samples.
INSTANTIATE_TEST_SUITE_P (Blocks,
                          RingMod,
                          ::testing::Values (RingCase { "SmallestMix", 0.2f, 1000.0f }, RingCase { "LargestMixInvertsTheTroughs", 0.7f, 500.0f }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

TEST (RingMod, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::RingMod>();
}
