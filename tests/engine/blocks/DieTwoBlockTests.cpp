// PHASER, FLANGE, RING MOD, TAPE, AUTO PAN and STUTTER, each alone in the real chain; the clocks of
// both dice while their blocks are off; whole rolls played loud through processBlock; and input
// that is not a number.

#include "BlockFixture.h"
#include "ChainMath.h"

#include <cmath>
#include <cstring>
#include <limits>

using blocktest::BlockRig;
using blocktest::firstDifference;
using blocktest::onlyBlock;
using blocktest::Stereo;

namespace
{
// Kept in double so that the reference calculations below form their angles in double and round to
// float once, after the sine; comparisons with ASSERT_EQ leave no room for an earlier rounding.
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// std::fmod keeps the sign of its argument, so the result lies in [0, 1) for non-negative input.
// The phases passed in start at zero or above and only grow, which keeps them inside that range.
double frac (double x) { return std::fmod (x, 1.0); }

/** Two sines whose periods do not divide a sixteenth note, so a looped slice never matches the live signal. */
Stereo stutterSignal (size_t numSamples, double rate)
{
    Stereo s (numSamples);

    for (size_t i = 0; i < numSamples; ++i)
    {
        // A slice of 6000 samples at 48000 Hz lasts 0.125 s and holds 523.3 * 0.125 = 65.41
        // periods on the left and 97.1 * 0.125 = 12.14 on the right, so each repeat restarts at
        // another point of the wave. Different signals per channel also expose swapped channels.
        s.left[i] = 0.3f * (float) std::sin (twoPi * 523.3 * (double) i / rate);
        s.right[i] = 0.2f * (float) std::sin (twoPi * 97.1 * (double) i / rate);
    }

    return s;
}
} // namespace

//==============================================================================
struct RingCase
{
    // Becomes part of the GoogleTest test name, so it may hold just letters, digits and
    // underscores and must be unique within the suite.
    const char* name;
    float mix;
    float freq;
};

// GoogleTest finds this function through the type of its argument when it reports a parameter.
// Without it, a failure would show the raw bytes of the struct.
inline void PrintTo (const RingCase& c, std::ostream* os) { *os << c.name; }

class RingMod : public ::testing::TestWithParam<RingCase>
{
};

// Feeds a constant level, so the output is the gain curve itself, and rebuilds that curve sample
// by sample with the same float arithmetic. The limits are checked again at the end from the
// measured output, independently of the exact comparison.
TEST_P (RingMod, GainSwingsBetweenOneMinusTwiceMixAndOne)
{
    const auto& c = GetParam();
    static constexpr double rate = 48000.0;
    // A power of two, so multiplying by it and dividing by it again are exact here and output /
    // level gives back the gain without a rounding error.
    static constexpr float level = 0.5f;
    BlockRig rig (rate);
    auto recipe = onlyBlock (tumbrix::ringModBlock);
    recipe.ringMix = c.mix;
    recipe.ringFreq = c.freq;
    rig.start (recipe);

    // 75 chunks of 32 samples. A 1000 Hz sine has 48 samples per cycle at this rate, with its
    // crest on sample 12 and its trough on sample 36, so the run lands on both extremes; 500 Hz
    // does the same with 96 samples per cycle.
    static constexpr size_t numSamples = 2400;
    const auto output = rig.run (blocktest::constantSignal (numSamples, level));

    const double inc = c.freq / rate;
    double phase = 0.0;
    // Both start outside the range of the gain, so the first sample replaces them.
    float lowest = 2.0f, highest = -2.0f;

    for (size_t start = 0; start < numSamples; start += 32)
    {
        for (size_t i = 0; i < 32; ++i)
        {
            // The angle comes from the phase at the start of the chunk plus i steps, not from a
            // running sum. The two round differently, and the comparison below is exact.
            const auto s = (float) std::sin (((double) i * inc + phase) * twoPi);
            // With the sine at 1 the gain is mix + 1 - mix = 1; at -1 it is 1 - 2 * mix. A mix of
            // 0.2 therefore dips to 0.6, and a mix of 0.7 reaches -0.4, which turns the signal
            // upside down in the troughs.
            const float g = s * c.mix + (1.0f - c.mix);
            ASSERT_EQ (output.left[start + i], level * g) << start + i;
            ASSERT_EQ (output.left[start + i], output.right[start + i]) << start + i;
            lowest = std::min (lowest, output.left[start + i] / level);
            highest = std::max (highest, output.left[start + i] / level);
        }

        // The phase moves on once per chunk. At 1000 Hz a chunk covers 32 / 48 = 0.667 of a cycle,
        // so the second chunk starts at 0.667 and the third at 0.333 after the wrap.
        phase = frac (phase + inc * 32.0);
    }

    // These two show that the extremes are reached; the two after them show that they are not
    // passed, apart from float rounding.
    EXPECT_NEAR (lowest, 1.0f - 2.0f * c.mix, 1.0e-4f);
    EXPECT_NEAR (highest, 1.0f, 1.0e-4f);
    EXPECT_GE (lowest, 1.0f - 2.0f * c.mix - 1.0e-6f);
    EXPECT_LE (highest, 1.0f + 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          RingMod,
                          ::testing::Values (RingCase { "SmallestMix", 0.2f, 1000.0f }, RingCase { "LargestMixInvertsTheTroughs", 0.7f, 500.0f }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

//==============================================================================
struct PanPoint
{
    const char* name;
    // Position in the pan cycle as a fraction from 0 to 1, so 0.25 is the crest of the sine and
    // 0.75 its trough.
    double phase;
    float leftGain;
    float rightGain;
};

inline void PrintTo (const PanPoint& c, std::ostream* os) { *os << c.name; }

class AutoPanPoint : public ::testing::TestWithParam<PanPoint>
{
};

// The gains follow a constant-power law: angle = (sine + 1) * pi / 4, left = sqrt(2) * cos(angle),
// right = sqrt(2) * sin(angle). At the crest the angle is pi / 2, giving 0 and 1.414; at a zero
// crossing it is pi / 4, giving 1 and 1.
TEST_P (AutoPanPoint, FullDepthGains)
{
    const auto& c = GetParam();
    BlockRig rig;
    auto recipe = onlyBlock (tumbrix::autoPanBlock);
    recipe.panDepth = 1.0f;
    // The cycle length has no effect on the result, because the test reads sample 0 alone, where
    // the phase has not yet moved from its start.
    recipe.panBeats = 2.0f;
    rig.start (recipe);

    // Written after the rig has started and directly before the run, so sample 0 is played at
    // exactly this phase.
    rig.proc.panPhase = c.phase;
    const auto output = rig.run (blocktest::constantSignal (32, 0.5f));

    // Compared with a tolerance, because the cosine of a float close to pi / 2 is tiny rather than
    // zero.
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
    BlockRig rig (rate, bpm);
    auto recipe = onlyBlock (tumbrix::autoPanBlock);
    recipe.panDepth = depth;
    recipe.panBeats = 1.0f;
    rig.start (recipe);

    // One beat at 120 bpm, plus a little so the next cycle begins.
    static constexpr size_t numSamples = 24000 + 320;
    const auto input = blocktest::sineSignal (numSamples, rate);
    const auto output = rig.run (input);

    // Cycles per sample: beats per second, divided by the one beat of panBeats, divided by the
    // rate. Here that is 2 / 48000, or one cycle in 24000 samples.
    const double inc = (bpm / 60.0) / 1.0 / rate;
    double phase = 0.0;

    for (size_t start = 0; start < numSamples; start += 32)
    {
        for (size_t i = 0; i < 32; ++i)
        {
            const auto s = (float) std::sin (((double) i * inc + phase) * twoPi);
            // Depth scales the swing around the centre angle of pi / 4. With 0.6 and the sine at 1
            // the angle is 1.6 * pi / 4 = 1.257, so left gets 0.437 and right 1.345; their squares
            // still add up to 2, as they do at the centre.
            const float angle = (s * depth + 1.0f) * 3.1415927f * 0.25f;
            ASSERT_EQ (output.left[start + i], std::cos (angle) * 1.4142135f * input.left[start + i]) << start + i;
            ASSERT_EQ (output.right[start + i], std::sin (angle) * 1.4142135f * input.right[start + i]) << start + i;
        }

        // Grouped as chunk length in seconds times tempo, not as inc * 32. The two forms can round
        // differently, and the samples of the next chunk are compared exactly.
        phase = frac (phase + ((32.0 / rate) * bpm / 60.0) / 1.0);
    }

    // 24320 samples are 1.01333 beats, so the phase must have wrapped once and stand at about
    // 0.01333. The tolerance absorbs the rounding of 760 separate chunk steps.
    EXPECT_NEAR (rig.proc.panPhase, frac (numSamples / 24000.0), 1.0e-9);
}

//==============================================================================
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

// Models the block with a circular line of its own: write the frame, read at a fractional distance
// behind it, shape with tanh, then smooth with a one-pole low-pass. Both channels share the read
// point and the two modulation phases but have separate lines and filter states.
TEST_P (Tape, DelaysSaturatesAndFilters)
{
    const auto& c = GetParam();
    BlockRig rig (c.rate);
    auto recipe = onlyBlock (tumbrix::tapeBlock);
    recipe.tapeWobble = c.wobble;
    recipe.tapeWarmth = c.warmth;
    recipe.tapeTone = c.tone;
    rig.start (recipe);

    // Away from the zero crossings, so that even a short signal shows the wobble.
    static constexpr double startWow = 0.2, startFlutter = 0.7;
    // At 48000 Hz the 1600 samples last a thirtieth of a second, in which a 0.7 Hz wow moves by
    // just 0.023 of a cycle. Its share of the delay is therefore set almost entirely by this start
    // phase, where the sine is 0.951.
    rig.proc.wowPhase = startWow;
    rig.proc.flutterPhase = startFlutter;

    // An impulse, then a sine, so both the delay and the curve of the saturation show.
    static constexpr size_t numSamples = 1600;
    Stereo input (numSamples);
    // The channels get different sizes and signs, so a mix-up of left and right cannot pass.
    // Silence follows up to sample 500, which leaves the impulse alone in the line.
    input.left[0] = 0.5f;
    input.right[0] = -0.25f;

    for (size_t i = 500; i < numSamples; ++i)
    {
        input.left[i] = 0.6f * (float) std::sin (twoPi * 300.0 * (double) i / c.rate);
        input.right[i] = 0.3f * (float) std::sin (twoPi * 170.0 * (double) i / c.rate);
    }

    const auto output = rig.run (input);

    // 30 ms plus 8 samples: 1448 at 48000 Hz. The longest delay there is 384 + 144 + 19.2 = 547.2
    // samples, well inside the line. At 1000 Hz the line has 38 samples and the longest delay is
    // 11.4.
    const int lineLength = (int) (0.03 * c.rate) + 8;
    const auto base = (float) (0.008 * c.rate);
    const float drive = c.warmth * 3.0f + 1.0f;
    // Scales the curve so that an input of 0.5 leaves it at 0.5 whatever the warmth. With a warmth
    // of 0.4 the drive is 2.2, tanh(1.1) is 0.8005 and norm is 0.6246, and their product is 0.5.
    const float norm = (1.0f / std::tanh (drive * 0.5f)) * 0.5f;
    // Step size of a one-pole low-pass with its corner at tone. For 8000 Hz at a rate of 48000 Hz
    // this is 1 - exp(-1.0472) = 0.649, so the state covers 64.9 % of the remaining distance at
    // each sample.
    const float a = 1.0f - std::exp (c.tone * -6.2831855f / (float) c.rate);
    // At full wobble the wow moves the read point by up to 3 ms and the flutter by up to 0.4 ms,
    // in either direction. Together they stay below the 8 ms base, so the delay stays positive and
    // the read never overtakes the write.
    const float wow = (float) (0.003 * c.rate) * c.wobble;
    const float flutter = (float) (0.0004 * c.rate) * c.wobble;
    double wowPhase = startWow, flutterPhase = startFlutter;

    std::vector<float> lineL ((size_t) lineLength, 0.0f), lineR ((size_t) lineLength, 0.0f);
    float stateL = 0.0f, stateR = 0.0f;
    // Linear interpolation between two neighbouring samples. It expects p to be zero or above.
    // Both indices wrap: i1 when i0 is the last slot, and i0 because adding the line length to a
    // tiny negative p can round up to the length itself.
    auto tap = [lineLength] (const std::vector<float>& line, float p)
    {
        const int i0 = (int) p % lineLength;
        const int i1 = (i0 + 1) % lineLength;
        const float f = p - std::floor (p);
        return line[(size_t) i0] + (line[(size_t) i1] - line[(size_t) i0]) * f;
    };

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto w = (size_t) ((int) i % lineLength);
        // The write comes before the read. A line that took in a whole chunk first would, at 1000
        // Hz, overwrite samples that the early frames of that chunk still have to read.
        lineL[w] = input.left[i];
        lineR[w] = input.right[i];

        // The order of the float additions is part of the expected result: wow plus base first,
        // then the flutter on top. Another order could shift the read point by a rounding step and
        // break the exact comparison.
        float d = (float) std::sin (twoPi * wowPhase) * wow + base;
        d = (float) std::sin (twoPi * flutterPhase) * flutter + d;
        float p = (float) w - d;

        // Brings the read point back into the line. On the first frame at 48000 Hz without wobble,
        // p is 0 - 384 and becomes 1064.
        if (p < 0.0f)
            p += (float) lineLength;

        // The saturation acts before the filter, so the low-pass also softens the harmonics that
        // tanh adds.
        stateL += (std::tanh (tap (lineL, p) * drive) * norm - stateL) * a;
        stateR += (std::tanh (tap (lineR, p) * drive) * norm - stateR) * a;
        ASSERT_EQ (output.left[i], stateL) << i;
        ASSERT_EQ (output.right[i], stateR) << i;

        // These phases move per sample and wrap each time, unlike the ring modulator and auto pan
        // phases, which move once per chunk. The end values are compared exactly below, so the
        // repeated additions must round in the same way.
        wowPhase = frac (wowPhase + 0.7 / c.rate);
        flutterPhase = frac (flutterPhase + 7.3 / c.rate);
    }

    EXPECT_EQ (rig.proc.wowPhase, wowPhase);
    EXPECT_EQ (rig.proc.flutterPhase, flutterPhase);

    // With wobble the delay changes from sample to sample, so there is no single arrival time to
    // check.
    if (c.wobble != 0.0f)
        return;

    // Without wobble, a fixed delay of 8 ms.
    const auto arrival = (size_t) std::floor (base);

    for (size_t i = 0; i < arrival; ++i)
        ASSERT_EQ (output.left[i], 0.0f) << i;

    EXPECT_NE (output.left[arrival], 0.0f);

    // When the delay is a whole number of samples the impulse arrives undivided, and the filter
    // starts from zero, so the first output is a times the shaped impulse. For the 48000 Hz case
    // that is 0.649 * 0.5 = 0.3245. A fractional delay would spread the impulse over two samples.
    if (base == std::floor (base))
    {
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

//==============================================================================
namespace
{
/** STUTTER worked out sample by sample, for a recording that starts empty at sample 0 and never wraps. */
Stereo stutterReference (const Stereo& input, double rate, double bpm, int cycleBeats, int div, double startBeat)
{
    // Starts as a copy of the input, so samples passed over while the effect is silent stay
    // bit-identical to it.
    Stereo out = input;
    // 2 ms, or 96 samples at 48000 Hz, with a floor of 8 so that rampStep stays finite at very low
    // rates. The same length serves the blend in and out and both edges of the slice window.
    const int fade = std::max ((int) (0.002 * rate), 8);
    const float rampStep = 1.0f / (float) fade;
    const double beatInc = (bpm / 60.0) / rate;
    const auto cycle = (double) cycleBeats;

    double beat = startBeat;
    bool active = false;
    float level = 0.0f;
    long sliceStart = 0;
    int sliceLength = 0;
    int slicePos = 0;

    // A slice can reach back to before the recording began, which gives a negative index. Those
    // positions read as silence, as an empty recording would.
    auto recorded = [&input] (long j, bool left)
    { return j < 0 ? 0.0f : (left ? input.left : input.right)[(size_t) j]; };

    for (size_t i = 0; i < input.size(); ++i)
    {
        // True during the last beat of each cycle. With a cycle of 2 beats the window is open from
        // beat 1 up to beat 2, then from 3 up to 4.
        if (std::fmod (beat, cycle) >= cycle - 1.0)
        {
            // The slice is chosen once, at the first sample of the window, and then held. Choosing
            // it again at each sample would make it follow the live signal instead of looping.
            if (! active)
            {
                sliceLength = (int) (tumbrix::stutterDivs()[div].beats * 60.0 / bpm * rate);
                // At least four fades long, so the rising and falling edges of the window never
                // meet and at least half of the slice plays at full level.
                sliceLength = std::max (sliceLength, 4 * fade);
                // The slice ends with the current sample: its last index is sliceStart +
                // sliceLength - 1 = i. The current frame must therefore already be recorded when
                // the window opens.
                sliceStart = (long) i + 1 - sliceLength;
                slicePos = 0;
                active = true;
            }

            level = std::min (level + rampStep, 1.0f);
        }
        else
        {
            // Leaving the window clears the flag so that the next one picks a fresh slice. The old
            // slice goes on playing from slicePos while level falls to zero.
            active = false;
            level -= rampStep;

            if (level <= 0.0f)
            {
                level = 0.0f;
                // The jump to the next sample skips the end of the loop, so the beat has to move
                // on here too; otherwise the window would never open.
                beat += beatInc;
                continue;
            }
        }

        const int k = slicePos % sliceLength;
        // A trapezoid: 0 at the first and last sample of the slice, rising by 1 / fade per sample
        // up to 1. With a fade of 96, k = 48 gives 0.5. Both ends being zero lets the loop repeat
        // without a click.
        const float win = std::min ((float) std::min (k, sliceLength - 1 - k) / (float) fade, 1.0f);
        // A linear crossfade: as level rises from 0 to 1, the live signal goes out by the same
        // amount as the slice comes in.
        out.left[i] = (1.0f - level) * input.left[i] + (recorded (sliceStart + k, true) * win) * level;
        out.right[i] = (1.0f - level) * input.right[i] + (recorded (sliceStart + k, false) * win) * level;
        ++slicePos;
        // The beat is built from one addition per sample, so rounding may move the opening of the
        // window by a sample compared with a direct calculation.
        beat += beatInc;
    }

    return out;
}

// Looks at the left channel alone and returns the size when nothing differs, so the result can
// equal the size and must not be used as an index unchecked.
size_t firstChange (const Stereo& a, const Stereo& b, size_t from)
{
    for (size_t i = from; i < a.size(); ++i)
        if (a.left[i] != b.left[i])
            return i;

    return a.size();
}
} // namespace

TEST (Stutter, LoopsASixteenthInTheLastBeatOfTheCycle)
{
    static constexpr double rate = 48000.0;
    static constexpr double bpm = 120.0;
    static constexpr size_t beat = 24000;
    static constexpr size_t slice = 6000;
    static constexpr size_t fade = 96;
    BlockRig rig (rate, bpm);
    auto recipe = onlyBlock (tumbrix::stutterBlock);
    recipe.stutterBeats = 2;
    recipe.stutterDiv = 1;
    rig.start (recipe);

    const auto input = stutterSignal (2 * beat + 640, rate);
    const auto output = rig.run (input);
    const auto expected = stutterReference (input, rate, bpm, 2, 1, 0.0);

    // This compares the whole run with the reference. The checks after it do not use the
    // reference, so a mistake shared by the reference and the block can still show up.
    EXPECT_EQ (firstDifference (output, expected), -1);

    EXPECT_EQ (rig.proc.sliceLength, (int) slice);

    // The window is the second beat of the two-beat cycle.
    const size_t begin = firstChange (output, input, 0);
    // Sample 24000 is the start of beat 1, give or take the rounding of the summed beat. The blend
    // has already taken its first step of 1 / 96 there while the slice window is still 0, so the
    // change is visible at once.
    ASSERT_NEAR ((double) begin, (double) beat, 1.0);
    const size_t sliceStart = begin + 1 - slice;

    // After the fade the live signal is gone and the output is the windowed slice alone. The extra
    // sample leaves room for the 96 float steps of the ramp to sum to slightly less than 1.
    for (size_t i = begin + fade + 1; i < begin + slice; ++i)
    {
        const size_t k = i - begin;
        const float win = std::min ((float) std::min (k, slice - 1 - k) / (float) fade, 1.0f);
        ASSERT_EQ (output.left[i], input.left[sliceStart + k] * win) << i;
    }

    // A beat holds 24000 / 6000 = 4 passes of the slice. The first is checked above, and these are
    // the other three. Each is probed at its silent edges, at half height after 48 samples and at
    // full height after 96.
    for (size_t repeat = 1; repeat < 4; ++repeat)
    {
        const size_t loopStart = begin + repeat * slice;
        EXPECT_EQ (output.left[loopStart], 0.0f) << repeat;
        EXPECT_FLOAT_EQ (output.left[loopStart + fade / 2], 0.5f * input.left[sliceStart + fade / 2]) << repeat;
        EXPECT_EQ (output.left[loopStart + fade], input.left[sliceStart + fade]) << repeat;
        EXPECT_EQ (output.left[loopStart - 1], 0.0f) << repeat;
    }

    // After the beat the slice blends out over the same fade and the signal is left alone.
    const size_t end = begin + beat;
    EXPECT_NE (output.left[end + fade / 2], input.left[end + fade / 2]);

    // By now the level has fallen to zero, so the output must equal the input exactly, not merely
    // come close to it.
    for (size_t i = end + fade + 1; i < input.size(); ++i)
        ASSERT_EQ (output.left[i], input.left[i]) << i;
}

TEST (Stutter, SwitchedOnMidCycleWaitsForTheRunningCycle)
{
    static constexpr double rate = 48000.0;
    static constexpr size_t beat = 24000;
    BlockRig rig (rate, 120.0);
    rig.start (tumbrix::Recipe {});

    const auto input = stutterSignal (beat + beat / 2 + 320, rate);
    // 12000 samples are 375 whole chunks and half a beat at 120 bpm. The rest stretches to beat
    // 1.513, inside the last beat of the cycle.
    Stereo first (beat / 2), second (input.size() - beat / 2);
    std::copy (input.left.begin(), input.left.begin() + (long) first.size(), first.left.begin());
    std::copy (input.right.begin(), input.right.begin() + (long) first.size(), first.right.begin());
    std::copy (input.left.begin() + (long) first.size(), input.left.end(), second.left.begin());
    std::copy (input.right.begin() + (long) first.size(), input.right.end(), second.right.begin());

    rig.run (first);
    ASSERT_NEAR (rig.proc.beatPosition, 0.5, 1.0e-9);

    // As a roll change would: the memories go, the beat counter stays.
    auto stutter = onlyBlock (tumbrix::stutterBlock);
    stutter.stutterBeats = 2;
    stutter.stutterDiv = 1;
    rig.proc.clearTails();
    rig.proc.apply (stutter);

    const auto output = rig.run (second);
    // The index counts from the start of the second part, so the length of the first is added.
    // With the beat counter kept, the window opens at sample 24000 overall; a counter set back to
    // zero would have moved it to 36000.
    const size_t begin = firstChange (output, second, 0) + first.size();
    EXPECT_NEAR ((double) begin, (double) beat, 1.0);
    // The run ends half a beat into the window, so the stutter must still be active.
    EXPECT_TRUE (rig.proc.stutterActive);
}

//==============================================================================
class DieTwoFramework : public ::testing::TestWithParam<blocktest::FrameworkCase>
{
};

// Each case supplies a function that renders the input through a JUCE object set up from the
// recipe, as the expected sound for the block.
TEST_P (DieTwoFramework, PlaysAFrameworkObjectSetUpFromTheRecipe)
{
    blocktest::checkAgainstFramework (GetParam());
}

INSTANTIATE_TEST_SUITE_P (
    Blocks,
    DieTwoFramework,
    ::testing::Values (
        blocktest::FrameworkCase { "PHASER", tumbrix::phaserBlock, [] (const tumbrix::Recipe& r, const Stereo& input, double rate)
                                   {
                                       juce::dsp::Phaser<float> phaser;
                                       // The rate, the largest block of 32 samples and the channel
                                       // count of 2. The settings follow once the object knows its
                                       // sample rate.
                                       phaser.prepare ({ rate, 32, 2 });
                                       phaser.setRate (r.phaserRate);
                                       phaser.setDepth (r.phaserDepth);
                                       phaser.setCentreFrequency (r.phaserFreq);
                                       phaser.setFeedback (r.phaserFeedback);
                                       phaser.setMix (r.phaserMix);
                                       // One phaser is captured by reference and serves the whole
                                       // run. Its filter and modulation state must carry over from
                                       // chunk to chunk; a new object per chunk would start again
                                       // at each boundary.
                                       return blocktest::inChunks (input, [&] (float* left, float* right, int n)
                                                                   { blocktest::processChunk (phaser, left, right, n); });
                                   } },
        // A second chorus with a short centre delay and feedback makes the flanger.
        blocktest::FrameworkCase { "FLANGE", tumbrix::flangeBlock, [] (const tumbrix::Recipe& r, const Stereo& input, double rate)
                                   {
                                       juce::dsp::Chorus<float> flanger;
                                       flanger.prepare ({ rate, 32, 2 });
                                       flanger.setRate (r.flangeRate);
                                       flanger.setDepth (r.flangeDepth);
                                       flanger.setCentreDelay (r.flangeDelay);
                                       flanger.setFeedback (r.flangeFeedback);
                                       flanger.setMix (r.flangeMix);
                                       // As with the phaser, the delay line, feedback and
                                       // modulation live in one object across the chunks.
                                       return blocktest::inChunks (input, [&] (float* left, float* right, int n)
                                                                   { blocktest::processChunk (flanger, left, right, n); });
                                   } }),
    [] (const auto& test)
    { return std::string (test.param.name); });

//==============================================================================
class DieTwoAlone : public ::testing::TestWithParam<blocktest::AloneCase>
{
};

// A case names its block and may carry two hooks: one changes the recipe, as AUTO PAN does with
// its cycle length, and one sets up the processor, as STUTTER does with its beat position.
TEST_P (DieTwoAlone, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          DieTwoAlone,
                          ::testing::Values (blocktest::AloneCase { "PHASER", tumbrix::phaserBlock, nullptr, nullptr },
                                             blocktest::AloneCase { "FLANGE", tumbrix::flangeBlock, nullptr, nullptr },
                                             blocktest::AloneCase { "RING MOD", tumbrix::ringModBlock, nullptr, nullptr },
                                             blocktest::AloneCase { "AUTO PAN", tumbrix::autoPanBlock, [] (auto& r)
                                                                    { r.panBeats = 1.0f; },
                                                                    nullptr },
                                             blocktest::AloneCase { "TAPE", tumbrix::tapeBlock, nullptr, nullptr },
                                             // 3000 samples before the last beat of a two-beat cycle at 240 bpm.
                                             blocktest::AloneCase { "STUTTER", tumbrix::stutterBlock, [] (auto& r)
                                                                    { r.stutterBeats = 2; },
                                                                    [] (auto& p)
                                                                    { p.beatPosition = 0.75; } }),
                          [] (const auto& test)
                          { return blocktest::caseName (test.param.name); });

//==============================================================================
namespace
{
constexpr double clockRate = 48000.0;
constexpr double clockBpm = 150.0;
constexpr int clockChunks = 40;

/** Every block off, with settings that would make each of them move. */
tumbrix::Recipe silentRecipe()
{
    // No active flag is set here, so being off rests on the defaults of Recipe. Changing those
    // defaults would change what these tests examine.
    tumbrix::Recipe r;
    r.filterBeats = 2.0f;
    r.pulseDiv = 2;
    r.panBeats = 1.0f;
    r.ringFreq = 317.0f;
    r.tapeWobble = 1.0f;
    r.echoDiv = 0;
    r.gritCrush = 4;
    r.stutterBeats = 2;
    return r;
}

// Steps the phase once per chunk by 32 / 48000 * 2.5 = 0.001667 beats, divided by the cycle
// length. Starting at 0.1 with a cycle of two beats, 40 chunks end at 0.1333.
double tempoClock (double phase, double beatsPerCycle)
{
    for (int chunk = 0; chunk < clockChunks; ++chunk)
        phase = frac (phase + ((32.0 / clockRate) * clockBpm / 60.0) / beatsPerCycle);

    return phase;
}

// Sums absolute values over both channels, so added samples of opposite sign cannot cancel out and
// go unnoticed.
double echoLineSum (const TumbrixProcessor& p)
{
    double sum = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < p.echoBuffer.getNumSamples(); ++i)
            sum += std::abs (p.echoBuffer.getSample (ch, i));

    return sum;
}
} // namespace

struct ClockCase
{
    const char* name;
    // Runs after the rig has started and before any audio, so the clocks begin at values picked by
    // the case.
    std::function<void (TumbrixProcessor&)> seed;
    std::function<std::vector<double> (const TumbrixProcessor&)> read;
    // Gets the input because the recording case expects samples of it; the other cases ignore it.
    // The order of the values must match that of read.
    std::function<std::vector<double> (const Stereo& input)> expected;
};

inline void PrintTo (const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockWhileOff : public ::testing::TestWithParam<ClockCase>
{
};

TEST_P (ClockWhileOff, RunsOrStandsStill)
{
    const auto& c = GetParam();
    BlockRig rig (clockRate, clockBpm);
    rig.start (silentRecipe());
    c.seed (rig.proc);

    const auto input = blocktest::sineSignal ((size_t) clockChunks * 32, clockRate);
    rig.run (input);

    const auto got = c.read (rig.proc);
    const auto want = c.expected (input);
    // Stops the test on a length mismatch, since the loop below indexes both lists with one
    // counter.
    ASSERT_EQ (got.size(), want.size());

    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR (got[i], want[i], 1.0e-12) << "value " << i;
}

INSTANTIATE_TEST_SUITE_P (
    Blocks,
    ClockWhileOff,
    ::testing::Values (
        ClockCase { "FilterSweepRuns",
                    [] (auto& p)
                    { p.sweepPhase = 0.1; },
                    [] (const auto& p)
                    { return std::vector<double> { p.sweepPhase }; },
                    [] (const auto&)
                    { return std::vector<double> { tempoClock (0.1, 2.0) }; } },
        ClockCase { "PulsePhaseRuns",
                    [] (auto& p)
                    { p.pulsePhase = 0.95; },
                    [] (const auto& p)
                    { return std::vector<double> { p.pulsePhase }; },
                    [] (const auto&)
                    { return std::vector<double> { tempoClock (0.95, tumbrix::pulseDivs()[2].beats) }; } },
        ClockCase { "PanPhaseRuns",
                    [] (auto& p)
                    { p.panPhase = 0.3; },
                    [] (const auto& p)
                    { return std::vector<double> { p.panPhase }; },
                    [] (const auto&)
                    { return std::vector<double> { tempoClock (0.3, 1.0) }; } },
        ClockCase { "BeatCounterRunsAndWrapsAt4096",
                    [] (auto& p)
                    { p.beatPosition = 4095.99; },
                    [] (const auto& p)
                    { return std::vector<double> { p.beatPosition }; },
                    [] (const auto&)
                    {
                        // Adds per sample and wraps per chunk. Just below 4096 neighbouring
                        // doubles are about 4.5e-13 apart, so rounding in repeated additions can
                        // add up to more than the 1e-12 allowed; one large step would not do. The
                        // wrap falls about 192 samples in, and the result is close to 0.0567.
                        double beat = 4095.99;

                        for (int chunk = 0; chunk < clockChunks; ++chunk)
                        {
                            for (int i = 0; i < 32; ++i)
                                beat += (clockBpm / 60.0) / clockRate;

                            beat = std::fmod (beat, 4096.0);
                        }

                        return std::vector<double> { beat };
                    } },
        ClockCase { "StutterRecordingRuns",
                    [] (auto&) {},
                    [] (const auto& p)
                    {
                        // The write position, one early sample on the left, the last written
                        // sample on the right, and the slot just after it. That slot must still be
                        // zero, which shows that nothing was written past the 1280 samples.
                        return std::vector<double> { (double) p.captureWrite,
                                                     p.stutterCapture.getSample (0, 5),
                                                     p.stutterCapture.getSample (1, clockChunks * 32 - 1),
                                                     p.stutterCapture.getSample (0, clockChunks * 32) };
                    },
                    [] (const auto& in)
                    { return std::vector<double> { clockChunks * 32.0, in.left[5], in.right.back(), 0.0 }; } },
        ClockCase { "RingPhaseStands",
                    [] (auto& p)
                    { p.ringPhase = 0.4; },
                    [] (const auto& p)
                    { return std::vector<double> { p.ringPhase }; },
                    [] (const auto&)
                    { return std::vector<double> { 0.4 }; } },
        ClockCase { "TapeWobbleStands",
                    [] (auto& p)
                    {
                        // All three differ from zero, so a clock that was reset would fail just
                        // like one that kept running.
                        p.wowPhase = 0.5;
                        p.flutterPhase = 0.6;
                        p.tapeWrite = 17;
                    },
                    [] (const auto& p)
                    { return std::vector<double> { p.wowPhase, p.flutterPhase, (double) p.tapeWrite }; },
                    [] (const auto&)
                    { return std::vector<double> { 0.5, 0.6, 17.0 }; } },
        ClockCase { "EchoLineStands",
                    [] (auto& p)
                    {
                        p.echoWrite = 1000;
                        p.echoDelay = 777.5f;

                        // Lays 64 samples, alternating between the channels, over slots 990 to
                        // 1053, on both sides of the write position at 1000. An echo that kept
                        // writing would replace some of them and change the sum.
                        for (int i = 0; i < 64; ++i)
                            p.echoBuffer.setSample (i % 2, 990 + i, 0.01f * (float) (i + 1));
                    },
                    [] (const auto& p)
                    { return std::vector<double> { (double) p.echoWrite, (double) p.echoDelay, echoLineSum (p) }; },
                    [] (const auto&)
                    {
                        double sum = 0.0;

                        // Repeats the float rounding of the seeded values before widening them to
                        // double. The total is close to 0.01 * 2080 = 20.8, but not equal to it
                        // within 1e-12.
                        for (int i = 0; i < 64; ++i)
                            sum += (double) (0.01f * (float) (i + 1));

                        return std::vector<double> { 1000.0, 777.5, sum };
                    } },
        ClockCase { "GritHoldStands",
                    [] (auto& p)
                    {
                        // Both values are exact in binary, so reading them back as double adds no
                        // rounding.
                        p.holdL = 0.125f;
                        p.holdR = -0.25f;
                        p.holdCount = 2;
                    },
                    [] (const auto& p)
                    { return std::vector<double> { p.holdL, p.holdR, (double) p.holdCount }; },
                    [] (const auto&)
                    { return std::vector<double> { 0.125, -0.25, 2.0 }; } }),
    [] (const auto& test)
    { return std::string (test.param.name); });

//==============================================================================
namespace
{
struct ChainCase
{
    int roll;
    bool twin;
    float wild;
    // Empty for ordinary cases but never null, since the printer looks at its first character and
    // the test name is built from it.
    const char* label;
};

inline void PrintTo (const ChainCase& c, std::ostream* os) { *os << "roll " << c.roll << (c.twin ? " twin on" : " twin off") << " wild " << c.wild << (*c.label != 0 ? " (heaviest)" : ""); }

int blocksOn (const tumbrix::Recipe& r) { return (int) std::count (r.active, r.active + tumbrix::numBlocks, true); }

std::vector<ChainCase> chainCases()
{
    std::vector<ChainCase> cases;

    for (const int roll : { 1, 7, 13, 777, 9999 })
        for (const bool twin : { true, false })
            cases.push_back ({ roll, twin, 0.5f, "" });

    // The rolls that switch the most blocks on, at the widest settings.
    std::vector<std::pair<int, int>> byLoad;

    // The count is negated so that an ascending sort puts the fullest rolls first. Equal counts
    // are ordered by the roll number, the second part of the pair, so the choice is the same on
    // every run. Counting uses wild 0.5 with twin on, while the chosen rolls are played at wild 1.
    for (int roll = 1; roll <= 9999; ++roll)
        byLoad.emplace_back (-blocksOn (tumbrix::roll (roll, 0.5f, true)), roll);

    std::stable_sort (byLoad.begin(), byLoad.end());

    for (size_t i = 0; i < 3; ++i)
        cases.push_back ({ byLoad[i].second, true, 1.0f, "Heaviest" });

    // Plays the heaviest roll once more with twin off, which brings the list to 10 + 3 + 1 = 14
    // cases.
    cases.push_back ({ byLoad.front().second, false, 1.0f, "Heaviest" });
    return cases;
}

class FixedTempo : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // Fills in the tempo and nothing else, so the position carries no beat or time of its own.
        info.setBpm (180.0);
        return info;
    }
};

constexpr double chainRate = 44100.0;

Stereo noise (int seed)
{
    // 20480 samples are 40 blocks of 512 or 640 blocks of 32, so both block sizes used below
    // divide the signal evenly.
    Stereo s (20480);
    juce::Random random (seed);

    for (size_t i = 0; i < s.size(); ++i)
    {
        // Maps [0, 1) to [-1, 1), close to full scale. The generator starts from the given seed,
        // so one roll gets the same noise each time.
        s.left[i] = random.nextFloat() * 2.0f - 1.0f;
        s.right[i] = random.nextFloat() * 2.0f - 1.0f;
    }

    return s;
}

void prepareForRoll (TumbrixProcessor& proc, const ChainCase& c, FixedTempo& tempo)
{
    // Parameters and play head are in place before prepareToPlay, and the beat position is set
    // after it so that preparing cannot overwrite it. Processors prepared through here start from
    // the same settings, which the comparisons rely on.
    blocktest::setParameter (proc, "roll", (float) c.roll);
    blocktest::setParameter (proc, "twin", c.twin ? 1.0f : 0.0f);
    blocktest::setParameter (proc, "wild", c.wild);
    blocktest::setParameter (proc, "mix", 1.0f);
    blocktest::setParameter (proc, "out", 0.0f);
    proc.setPlayHead (&tempo);
    proc.prepareToPlay (chainRate, 512);

    // A fifth of a beat before the counter wraps, which is the start of every cycle's last beat.
    proc.beatPosition = 4096.0 - 1.2;
}

Stereo render (TumbrixProcessor& proc, const Stereo& input, int blockSize)
{
    Stereo out (input.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        // Allows a shorter last block and keeps the allocated memory. Old content is not
        // preserved, which does no harm because both channels are filled completely by the next
        // two lines.
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, input.left.data() + start, n);
        buffer.copyFrom (1, 0, input.right.data() + start, n);
        proc.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + (long) start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.begin() + (long) start);
    }

    return out;
}
} // namespace

class WholeChain : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P (WholeChain, LoudNoiseStaysFiniteBoundedAndRepeatable)
{
    const auto& c = GetParam();
    const auto input = noise (c.roll);

    FixedTempo tempo;
    // Each rendering moves the state of its processor, so every comparison gets one of its own.
    // They share the play head, which must outlive their use.
    TumbrixProcessor large, small, again;
    prepareForRoll (large, c, tempo);
    prepareForRoll (small, c, tempo);
    prepareForRoll (again, c, tempo);

    const auto inLarge = render (large, input, 512);

    for (size_t i = 0; i < input.size(); ++i)
    {
        // Checked before the limit so that a NaN or an infinity is reported as such and not as a
        // level that is too high.
        ASSERT_TRUE (std::isfinite (inLarge.left[i]) && std::isfinite (inLarge.right[i])) << i;
        ASSERT_LE (std::abs (inLarge.left[i]), 0.98f) << i;
        ASSERT_LE (std::abs (inLarge.right[i]), 0.98f) << i;
    }

    // Equality to the bit means that the result may not depend on how the host cuts the audio:
    // state has to advance the same way through 640 small calls as through 40 large ones.
    EXPECT_EQ (firstDifference (render (small, input, 32), inLarge), -1) << "blocks of 512 and of 32 samples differ";
    EXPECT_EQ (firstDifference (render (again, input, 512), inLarge), -1) << "a second rendering differs";
}

TEST_P (WholeChain, PreparedAgainPlaysLikeANewProcessor)
{
    // A host that prepares again before a bounce must hear what it heard the first time.
    const auto& c = GetParam();
    const auto input = noise (c.roll);

    FixedTempo tempo;
    TumbrixProcessor used, fresh;
    prepareForRoll (used, c, tempo);
    // The output is dropped; this pass is there to fill the delay lines, filters and clocks with
    // leftovers that the next preparation has to remove.
    render (used, input, 512);
    prepareForRoll (used, c, tempo);
    prepareForRoll (fresh, c, tempo);

    EXPECT_EQ (firstDifference (render (used, input, 512), render (fresh, input, 512)), -1);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          WholeChain,
                          ::testing::ValuesIn (chainCases()),
                          [] (const auto& test)
                          {
                              // GoogleTest allows no dots in names, so wild appears as a
                              // percentage: roll 7 with twin on at 0.5 becomes Roll7TwinOnWild50.
                              // The label in front marks the heaviest rolls.
                              return std::string (test.param.label) + "Roll" + std::to_string (test.param.roll) + (test.param.twin ? "TwinOn" : "TwinOff") + "Wild" + std::to_string (juce::roundToInt (test.param.wild * 100.0f));
                          });

//==============================================================================
namespace
{
struct BurstCase
{
    const char* name;
    std::vector<int> blocks;
    std::function<void (tumbrix::Recipe&)> adjust;
    // Beat position at the first sample, which decides when the stutter window opens relative to
    // the burst.
    double startBeat;
};

inline void PrintTo (const BurstCase& c, std::ostream* os) { *os << c.name; }

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

// Level over both channels, hence the division by twice the count. The range must lie inside the
// signal and must not be empty.
double rms (const Stereo& s, size_t from, size_t count)
{
    double sum = 0.0;

    for (size_t i = from; i < from + count; ++i)
        sum += (double) s.left[i] * s.left[i] + (double) s.right[i] * s.right[i];

    return std::sqrt (sum / (2.0 * (double) count));
}
} // namespace

class NonFiniteInput : public ::testing::TestWithParam<BurstCase>
{
};

TEST_P (NonFiniteInput, IsPlayedAsSilence)
{
    const auto& c = GetParam();
    static constexpr double rate = 48000.0;
    // Sample 2048 is a multiple of 32 and the burst is 64 long, so it fills exactly two chunks.
    static constexpr size_t burstStart = 2048;
    static constexpr size_t burstLength = 64;
    static constexpr size_t numSamples = burstStart + burstLength + 4096;

    tumbrix::Recipe recipe;

    for (const int b : c.blocks)
        recipe.active[b] = true;

    // Called without a check, so each case must supply a function; an empty std::function would
    // throw here.
    c.adjust (recipe);

    const auto clean = [&]
    {
        auto s = blocktest::sineSignal (numSamples, rate, 0.2f);

        // The reference has true silence where the other signal has its bad values. Elsewhere the
        // two inputs are identical, so any difference in the output comes from the burst.
        for (size_t i = burstStart; i < burstStart + burstLength; ++i)
            s.left[i] = s.right[i] = 0.0f;

        return s;
    }();

    auto poisoned = clean;
    static constexpr float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

    for (size_t i = burstStart; i < burstStart + burstLength; ++i)
    {
        // Rotates through NaN and both infinities, one step apart between the channels. Sample
        // 2048 gives 2048 % 3 = 2, so the left gets minus infinity and the right NaN.
        poisoned.left[i] = bad[i % 3];
        poisoned.right[i] = bad[(i + 1) % 3];
    }

    auto play = [&] (const Stereo& input, BlockRig& rig)
    {
        rig.start (recipe);
        rig.proc.beatPosition = c.startBeat;
        return rig.run (input);
    };

    // Two rigs, so that nothing the bad input might leave behind can reach the reference run. The
    // second is kept for a look at its memories afterwards.
    BlockRig cleanRig (rate), poisonedRig (rate);
    const auto expected = play (clean, cleanRig);
    const auto output = play (poisoned, poisonedRig);

    EXPECT_EQ (firstDifference (output, expected), -1) << "a non-finite sample did not play as silence";
    // Equality alone would also hold if both runs had gone silent. The steady sine has an RMS of
    // about 0.2 / 1.414 = 0.141 at the input, so 0.02 is a generous floor.
    EXPECT_GT (rms (output, burstStart + burstLength + 400, 512), 0.02) << "silent right after the burst";
    EXPECT_GT (rms (output, numSamples - 1024, 1024), 0.02) << "silent long after the burst";

    const auto& p = poisonedRig.proc;
    // The output cannot show a bad value that waits in a delay line or recording and has not been
    // read yet, so the memories are searched directly.
    EXPECT_TRUE (allFinite (p.echoBuffer));
    EXPECT_TRUE (allFinite (p.tapeBuffer));
    EXPECT_TRUE (allFinite (p.stutterCapture));
    EXPECT_TRUE (allFinite (p.stutterSlice));
    EXPECT_TRUE (std::isfinite (p.holdL) && std::isfinite (p.holdR) && std::isfinite (p.tapeState[0]) && std::isfinite (p.tapeState[1]));
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          NonFiniteInput,
                          ::testing::Values (BurstCase { "EchoAndSpace",
                                                         { tumbrix::echoBlock, tumbrix::spaceBlock },
                                                         [] (auto& r)
                                                         {
                                                             r.echoDiv = 0;
                                                             // High feedback makes this a hard case: a NaN stays
                                                             // NaN through any gain or addition, so once inside
                                                             // the loop it would return with every repeat.
                                                             r.echoFeedback = 0.9f;
                                                             r.echoMix = 0.5f;
                                                             r.spaceMix = 0.6f;
                                                         },
                                                         0.0 },
                                             BurstCase { "FrameworkBlocks",
                                                         { tumbrix::filterBlock, tumbrix::chorusBlock, tumbrix::phaserBlock, tumbrix::flangeBlock },
                                                         [] (auto& r)
                                                         {
                                                             r.filterSweep = 1.0f;
                                                             r.filterRes = 3.0f;
                                                         },
                                                         0.0 },
                                             // The stutter window opens 800 samples after the burst, with the burst inside its slice.
                                             BurstCase { "GritTapeStutter",
                                                         { tumbrix::gritBlock, tumbrix::tapeBlock, tumbrix::stutterBlock, tumbrix::echoBlock },
                                                         [] (auto& r)
                                                         {
                                                             r.gritCrush = 3;
                                                             // With a cycle of two beats the window opens at beat
                                                             // 1. The case starts at 1 - 2912 / 24000 = 0.8787,
                                                             // so that happens at sample 2912, while the burst
                                                             // ended at 2112.
                                                             r.stutterBeats = 2;
                                                             r.stutterDiv = 0;
                                                             r.echoPingPong = true;
                                                             r.echoFeedback = 0.8f;
                                                         },
                                                         1.0 - (double) (2048 + 64 + 800) / 24000.0 }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

//==============================================================================
// RING MOD, AUTO PAN and TAPE step their sines with a rotating phasor; every value must still be
// the float the library sine of the per-sample angle gives, or TAPE's read point would move.
TEST (SineSteps, GivesTheLibrarySineToTheBit)
{
    using tumbrix::chain::twoPi;

    // RING MOD and AUTO PAN: the angle of sample i is (i * inc + phase) * 2 pi.
    for (const double inc : { 60.0 / 44100.0, 1200.0 / 96000.0, 3.0 / 48000.0 })
    {
        double phase = 0.123456789;

        for (int chunk = 0; chunk < 2000; ++chunk)
        {
            // A new phasor per chunk, given the start angle and the angle per step, so its
            // rounding drift is limited to 32 steps.
            tumbrix::chain::SineSteps steps (phase * twoPi, inc * twoPi);

            for (int i = 0; i < 32; ++i)
            {
                const double angle = (i * inc + phase) * twoPi;
                ASSERT_EQ (steps.next ([angle]
                                       { return angle; }),
                           (float) std::sin (angle))
                    << "inc " << inc << " chunk " << chunk;
            }

            phase = tumbrix::chain::frac (phase + inc * 32);
        }
    }

    // TAPE: the phase grows by its increment each sample, so the phasor drifts from it a little
    // and a few values sit on a rounding boundary; this is where an unguarded phasor goes wrong.
    for (const double inc : { 0.7 / 48000.0, 7.3 / 48000.0, 7.3 / 44100.0, 7.3 / 96000.0 })
    {
        // 25000 chunks are 800000 samples for each increment. The long run matters because values
        // close to a float rounding boundary are rare.
        double phase = 0.0;

        for (int chunk = 0; chunk < 25000; ++chunk)
        {
            tumbrix::chain::SineSteps steps (twoPi * phase, twoPi * inc);

            for (int i = 0; i < 32; ++i)
            {
                // Taken from the running phase, whose additions each round, so it can differ in
                // the last bits from the start angle plus i steps. The expected sine follows this
                // angle, not the ideal one.
                const double angle = twoPi * phase;
                ASSERT_EQ (steps.next ([angle]
                                       { return angle; }),
                           (float) std::sin (angle))
                    << "inc " << inc << " chunk " << chunk;

                phase += inc;

                // The increment is far below 1, so one subtraction is enough to bring the phase
                // back into [0, 1).
                if (phase >= 1.0)
                    phase -= 1.0;
            }
        }
    }
}

TEST (SineSteps, FracMatchesFmodForPhases)
{
    // Covers zero, whole numbers, a value just below 1 and large values; 4095.875, for instance,
    // must give exactly 0.875. The list has no negative numbers, for which fmod returns a negative
    // remainder.
    for (const double x : { 0.0, 0.25, 0.999999999, 1.0, 1.5, 3.75, 4095.875, 123456.789 })
        EXPECT_EQ (tumbrix::chain::frac (x), std::fmod (x, 1.0)) << x;
}
