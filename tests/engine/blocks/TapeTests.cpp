// TAPE alone, against its wobbling delay line, saturation and tone filter worked out here sample
// by sample.

#include "BlockRig.h"

#include <cmath>

using blocktest::onlyBlock;
using blocktest::Stereo;
using TapeRig = blocktest::BlockRig<tumbrix::blocks::Tape>;

namespace
{
// Runs an impulse and a sine through the block and repeats its work per sample: write to a
// circular line, read it at a wobbling delay, saturate, then smooth with a one-pole filter. The
// outputs and final wobble phases must match exactly, so the order of the float operations here
// matters. Cases without wobble are then also checked directly for the fixed delay and the height
// of the first sample to arrive.
constexpr double twoPi = juce::MathConstants<double>::twoPi;

double frac (double x) { return std::fmod (x, 1.0); }
} // namespace

namespace
{
struct TapeCase
{
    const char* name;
    double rate;
    float warmth;
    float tone;
    float wobble;
};

inline void PrintTo (const TapeCase& c, std::ostream* os) { *os << c.name; }

class Tape : public ::testing::TestWithParam<TapeCase>
{
};
} // namespace

TEST_P (Tape, DelaysSaturatesAndFilters)
{
    const auto& c = GetParam();
    TapeRig rig (c.rate);
    auto recipe = onlyBlock (tumbrix::tapeBlock);
    recipe.tapeWobble = c.wobble;
    recipe.tapeWarmth = c.warmth;
    recipe.tapeTone = c.tone;
    rig.start (recipe);

    // Away from the zero crossings, so that even a short signal shows the wobble.
    static constexpr double startWow = 0.2, startFlutter = 0.7;
    rig.block.setWobblePhases (startWow, startFlutter);

    // An impulse, then a sine, so both the delay and the curve of the saturation show.
    static constexpr size_t numSamples = 1600;
    Stereo input (numSamples);
    input.left[0] = 0.5f;
    input.right[0] = -0.25f;

    for (size_t i = 500; i < numSamples; ++i)
    {
        input.left[i] = 0.6f * (float) std::sin (twoPi * 300.0 * (double) i / c.rate);
        input.right[i] = 0.3f * (float) std::sin (twoPi * 170.0 * (double) i / c.rate);
    }

    const auto output = rig.run (input);

    // 30 ms and a little more, well above the longest delay of 8 + 3 + 0.4 ms.
    const int lineLength = (int) (0.03 * c.rate) + 8;
    const auto base = (float) (0.008 * c.rate);
    const float drive = c.warmth * 3.0f + 1.0f;
    // Scales the curve so that 0.5 comes out as 0.5 at any warmth.
    const float norm = (1.0f / std::tanh (drive * 0.5f)) * 0.5f;
    // Share of the gap to the input that the filter closes per sample: about 0.65 for 8000 Hz at
    // 48000.
    const float a = 1.0f - std::exp (c.tone * -6.2831855f / (float) c.rate);
    const float wow = (float) (0.003 * c.rate) * c.wobble;
    const float flutter = (float) (0.0004 * c.rate) * c.wobble;
    double wowPhase = startWow, flutterPhase = startFlutter;

    std::vector<float> lineL ((size_t) lineLength, 0.0f), lineR ((size_t) lineLength, 0.0f);
    float stateL = 0.0f, stateR = 0.0f;
    auto tap = [lineLength] (const std::vector<float>& line, float p)
    {
        const int i0 = (int) p % lineLength;
        // The sample after the line's last one is its first, so interpolation carries across the
        // end.
        const int i1 = (i0 + 1) % lineLength;
        const float f = p - std::floor (p);
        return line[(size_t) i0] + (line[(size_t) i1] - line[(size_t) i0]) * f;
    };

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto w = (size_t) ((int) i % lineLength);
        // Written before the read, as the block must do to give the same output on a short line.
        lineL[w] = input.left[i];
        lineR[w] = input.right[i];

        float d = (float) std::sin (twoPi * wowPhase) * wow + base;
        // At full wobble and 48000 the first delay is 384 + 137 - 18, about 503 samples.
        d = (float) std::sin (twoPi * flutterPhase) * flutter + d;
        float p = (float) w - d;

        // The delay is shorter than the line, so adding the length once is enough.
        if (p < 0.0f)
            p += (float) lineLength;

        stateL += (std::tanh (tap (lineL, p) * drive) * norm - stateL) * a;
        stateR += (std::tanh (tap (lineR, p) * drive) * norm - stateR) * a;
        ASSERT_EQ (output.left[i], stateL) << i;
        ASSERT_EQ (output.right[i], stateR) << i;

        // 0.7 and 7.3 cycles a second, stepped per sample and wrapped each time.
        wowPhase = frac (wowPhase + 0.7 / c.rate);
        flutterPhase = frac (flutterPhase + 7.3 / c.rate);
    }

    EXPECT_EQ (rig.block.wowPhase(), wowPhase);
    EXPECT_EQ (rig.block.flutterPhase(), flutterPhase);

    // With wobble the delay keeps changing, so there is no fixed arrival to check.
    if (c.wobble != 0.0f)
        return;

    // Without wobble, a fixed delay of 8 ms.
    const auto arrival = (size_t) std::floor (base);

    for (size_t i = 0; i < arrival; ++i)
        ASSERT_EQ (output.left[i], 0.0f) << i;

    // At 44100 the delay is 352.8 samples, so sample 352 already holds a fifth of the impulse
    // through interpolation.
    EXPECT_NE (output.left[arrival], 0.0f);

    if (base == std::floor (base))
    {
        // From rest, the filter's first step is its coefficient times the saturated impulse. This
        // holds only for a whole-sample delay, where interpolation does not split the impulse.
        EXPECT_FLOAT_EQ (output.left[arrival], a * std::tanh (0.5f * drive) * norm);
    }
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          Tape,
                          ::testing::Values (TapeCase { "FixedAt48000", 48000.0, 0.4f, 8000.0f, 0.0f },
                                             TapeCase { "FixedAt44100BetweenSamples", 44100.0, 0.9f, 3500.0f, 0.0f },
                                             TapeCase { "FixedAt96000", 96000.0, 0.2f, 12000.0f, 0.0f },
                                             TapeCase { "FullWobbleAt48000", 48000.0, 0.5f, 6000.0f, 1.0f },
                                             TapeCase { "SomeWobbleAt44100", 44100.0, 0.7f, 10000.0f, 0.6f },
                                             // A line shorter than the longest delay and a chunk: reads follow each frame's write.
                                             TapeCase { "FullWobbleAt1000", 1000.0, 0.5f, 300.0f, 1.0f }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

TEST (Tape, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::Tape>();
}
