// PULSE alone, against its gain curve worked out here sample by sample.

#include "BlockRig.h"

#include <algorithm>
#include <cmath>

using blocktest::onlyBlock;
using PulseRig = blocktest::BlockRig<tumbrix::blocks::Pulse>;

namespace
{
// Rebuilds the gain curve sample by sample and requires the block's output on a constant signal to
// equal it exactly. The phase counts divisions from 0 to 1: the gain dips over the first 2 % and
// recovers over the rest. This helper wraps the phase and expects values of zero or more, since
// fmod keeps the sign. Later checks look at the output alone, for where the dips fall and how deep
// they go.
double frac (double x) { return std::fmod (x, 1.0); }
} // namespace

namespace
{
struct PulseCase
{
    const char* name;
    // Index into pulseDivs(), which gives the length in beats.
    int div;
    float depth;
    float shape;
    double bpm;
};

inline void PrintTo (const PulseCase& c, std::ostream* os) { *os << c.name; }

class Pulse : public ::testing::TestWithParam<PulseCase>
{
};
} // namespace

TEST_P (Pulse, DipsAtEachDivisionAndRecovers)
{
    const auto& c = GetParam();
    static constexpr double rate = 48000.0;
    static constexpr float level = 0.5f;
    PulseRig rig (rate, c.bpm);
    auto recipe = onlyBlock (tumbrix::pulseBlock);
    recipe.pulseDiv = c.div;
    recipe.pulseDepth = c.depth;
    recipe.pulseShape = c.shape;
    rig.start (recipe);

    const double beats = tumbrix::pulseDivs()[c.div].beats;
    const double period = beats * 60.0 / c.bpm * rate;
    // One and a half divisions take in a whole dip and recovery and the dip of the next.
    const auto numSamples = (size_t) (period * 1.5);
    const auto output = rig.run (blocktest::constantSignal (numSamples, level));

    // The gain curve, with the phase carried from chunk to chunk.
    const double inc = (c.bpm / 60.0) / beats / rate;
    double phase = 0.0;
    std::vector<float> gain (numSamples);

    for (size_t start = 0; start < numSamples; start += 32)
    {
        const size_t n = std::min ((size_t) 32, numSamples - start);

        for (size_t i = 0; i < n; ++i)
        {
            // The position is multiplied out from the chunk's start rather than summed per sample;
            // summing would round differently and break the exact comparison.
            const double t = frac ((double) i * inc + phase);
            // Falls from 1 to 0 over the first 2 %, so 0.5 at t = 0.01, then rises as a power
            // curve. Halfway up, at t = 0.51, a shape of 1 gives 0.5 and a shape of 3.5 about
            // 0.82.
            const float e = t < 0.02 ? (float) (t / -0.02) + 1.0f : std::pow ((float) ((t - 0.02) / 0.98), 1.0f / c.shape);
            gain[start + i] = 1.0f - (1.0f - e) * c.depth;
        }

        phase = frac (phase + inc * (double) n);
    }

    for (size_t i = 0; i < numSamples; ++i)
    {
        ASSERT_EQ (output.left[i], level * gain[i]) << i;
        ASSERT_EQ (output.right[i], level * gain[i]) << i;
    }

    // Deepest at 2 % of each division, back near full level at its end.
    const auto periodSamples = (size_t) period;

    for (const double division : { 0.0, 1.0 })
    {
        const auto first = output.left.begin() + (std::ptrdiff_t) std::ceil (division * period);
        // Half a division is searched because the run ends half way through the second one.
        const auto deepest = std::min_element (first, first + (std::ptrdiff_t) (periodSamples / 2));
        const auto at = (double) (deepest - output.left.begin());
        // The lowest point can fall between two samples, so both place and depth have some slack.
        EXPECT_NEAR (at, (division + 0.02) * period, 1.5) << division;
        EXPECT_NEAR (*deepest, level * (1.0f - c.depth), level * 0.01f) << division;
    }

    EXPECT_FLOAT_EQ (output.left[0], level);
    EXPECT_GT (output.left[periodSamples - 1], level * 0.99f);
    EXPECT_LT (output.left[periodSamples - 1], level);
}

// The prefix names this suite Blocks/Pulse, which keeps it apart from the plain Pulse test below.
INSTANTIATE_TEST_SUITE_P (Blocks,
                          Pulse,
                          ::testing::Values (PulseCase { "SixteenthFullDepth", 3, 1.0f, 1.0f, 120.0 },
                                             PulseCase { "EighthFullDepthFastRecovery", 1, 1.0f, 3.5f, 150.0 },
                                             PulseCase { "TripletHalfDepthSlowRecovery", 2, 0.5f, 0.6f, 97.0 }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

TEST (Pulse, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::Pulse>();
}
