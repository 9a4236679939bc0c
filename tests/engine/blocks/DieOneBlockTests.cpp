// GRIT, FILTER, CHORUS, PULSE, ECHO and SPACE, each alone in the real chain, against their arithmetic
// worked out here sample by sample.

#include "BlockFixture.h"

#include <algorithm>
#include <cmath>

using blocktest::BlockRig;
using blocktest::onlyBlock;
using blocktest::Stereo;

namespace
{
// Drops whole cycles from a phase. The argument must not be negative, since fmod would then return
// a negative remainder.
double frac (double x) { return std::fmod (x, 1.0); }

// The factor that brings an input of 0.5 back to 0.5 after the tanh: tanh (0.5 * drive) times this
// is 0.5 for any drive above 0. A drive of 0 would divide by zero, but the tests pass 1 or more.
float gritNorm (float drive) { return (1.0f / std::tanh (drive * 0.5f)) * 0.5f; }
} // namespace

//==============================================================================
TEST (Grit, TakesEverySampleOfTheCrushStepAndHoldsIt)
{
    // 32-sample chunks and 7-sample chunks both cut through the five-sample holds.
    for (const int chunkSize : { 32, 7 })
    {
        SCOPED_TRACE (chunkSize);
        BlockRig rig;
        auto recipe = onlyBlock (tumbrix::gritBlock);
        recipe.gritCrush = 5;
        recipe.gritDrive = 0.3f;
        rig.start (recipe);

        // Two ramps of different slope and sign. No two samples are alike, so a hold that takes
        // the wrong sample, or the wrong channel, gives a different output.
        Stereo input (100);

        for (size_t i = 0; i < input.size(); ++i)
        {
            input.left[i] = 0.002f * (float) (i + 1);
            input.right[i] = -0.003f * (float) (i + 1);
        }

        const auto output = rig.run (input, chunkSize);
        const float drive = 0.3f * 9.0f + 1.0f;
        const float norm = gritNorm (drive);

        for (size_t i = 0; i < input.size(); ++i)
        {
            // The first sample of the hold that i falls in: for i = 13 it is 10. With chunks of 7
            // the hold from 5 to 9 crosses the boundary at 7, and with chunks of 32 the one from
            // 30 to 34 crosses at 32, so the hold count has to survive from one chunk to the next.
            const size_t taken = i - i % 5;
            EXPECT_EQ (output.left[i], std::tanh (input.left[taken] * drive) * norm) << i;
            EXPECT_EQ (output.right[i], std::tanh (input.right[taken] * drive) * norm) << i;

            // Checks the staircase in the output itself, apart from the tanh arithmetic: equal
            // inside a hold, and a new value at every fifth sample. Sample 0 has no predecessor to
            // compare with.
            if (i % 5 != 0)
            {
                EXPECT_EQ (output.left[i], output.left[i - 1]) << i;
            }
            else if (i > 0)
            {
                EXPECT_NE (output.left[i], output.left[i - 1]) << i;
            }
        }
    }
}

class GritDrive : public ::testing::TestWithParam<float>
{
};

TEST_P (GritDrive, HalfScaleStaysHalfScale)
{
    const float gritDrive = GetParam();
    BlockRig rig;
    auto recipe = onlyBlock (tumbrix::gritBlock);
    recipe.gritDrive = gritDrive;
    recipe.gritCrush = 1;
    rig.start (recipe);

    // The left channel sits at the level the norm is built around, so it must come out unchanged
    // whatever the drive. The right, at 0.25, is pushed up by the curve and is compared with the
    // formula instead. The left gets a tolerance because the tanh and its reciprocal are rounded
    // separately.
    Stereo input (64);
    std::fill (input.left.begin(), input.left.end(), 0.5f);
    std::fill (input.right.begin(), input.right.end(), 0.25f);
    const auto output = rig.run (input);

    const float drive = gritDrive * 9.0f + 1.0f;

    for (size_t i = 0; i < input.size(); ++i)
    {
        EXPECT_NEAR (output.left[i], 0.5f, 1.0e-6f) << i;
        EXPECT_EQ (output.right[i], std::tanh (0.25f * drive) * gritNorm (drive)) << i;
    }
}

// The drive is turned into a whole percentage because test names may hold only letters, digits and
// underscores: 0.55 becomes Drive55.
INSTANTIATE_TEST_SUITE_P (Blocks, GritDrive, ::testing::Values (0.0f, 0.2f, 0.55f, 1.0f), [] (const auto& test)
                          { return "Drive" + std::to_string (juce::roundToInt (test.param * 100.0f)); });

//==============================================================================
TEST (Filter, SweepCompletesOneCycleInFilterBeatsBeats)
{
    BlockRig rig (48000.0, 120.0);
    auto recipe = onlyBlock (tumbrix::filterBlock);
    recipe.filterBeats = 4.0f;
    recipe.filterSweep = 1.0f;
    rig.start (recipe);

    // The sweep clock has to run on silence too. One chunk is 32 / 48000 s, at 2 beats a second
    // and 4 beats a cycle, which is 1 / 3000 of a cycle.
    rig.runSilence (1);
    EXPECT_DOUBLE_EQ (rig.proc.sweepPhase, 32.0 / 48000.0 * 2.0 / 4.0);

    // One second is half of the four-beat cycle at 120 bpm, two seconds the whole of it.
    rig.runSilence (1499);
    EXPECT_NEAR (rig.proc.sweepPhase, 0.5, 1.0e-9);

    rig.runSilence (1500);
    // After 3000 added steps, rounding may leave the phase just above 0 or just below 1. Both
    // count as a completed cycle, so the distance to the nearer end is measured.
    EXPECT_NEAR (std::min (rig.proc.sweepPhase, 1.0 - rig.proc.sweepPhase), 0.0, 1.0e-9);
}

// The expected cutoff is freq * 2 ^ (sweep * sin (2 pi * phase)), held between 60 Hz and 0.45 of
// the sample rate. For example 5000 Hz swept up two octaves would be 20000 Hz, which at 44100 is
// cut to 19845, and 100 Hz swept down two octaves would be 25 Hz, which is raised to 60.
struct CutoffCase
{
    const char* name;
    double rate;
    float freq;
    float sweep;
    double phase;
    float expected;
};

inline void PrintTo (const CutoffCase& c, std::ostream* os) { *os << c.name; }

class FilterCutoff : public ::testing::TestWithParam<CutoffCase>
{
};

TEST_P (FilterCutoff, FollowsTheSweepWithinLimits)
{
    const auto& c = GetParam();
    BlockRig rig (c.rate, 120.0);
    auto recipe = onlyBlock (tumbrix::filterBlock);
    recipe.filterFreq = c.freq;
    recipe.filterSweep = c.sweep;
    rig.start (recipe);

    // The cutoff is taken from the phase at the start of the chunk.
    rig.proc.sweepPhase = c.phase;
    // Exactly one chunk, so the cutoff is worked out once. A second chunk would take it again from
    // a phase that has already moved on.
    rig.run (blocktest::constantSignal (32, 0.1f));

    EXPECT_FLOAT_EQ (rig.proc.filter.getCutoffFrequency(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          FilterCutoff,
                          ::testing::Values (CutoffCase { "TopLimitAt44100", 44100.0, 5000.0f, 2.0f, 0.25, 19845.0f },
                                             CutoffCase { "TopLimitAt48000", 48000.0, 15000.0f, 1.0f, 0.25, 21600.0f },
                                             CutoffCase { "BottomLimit", 48000.0, 100.0f, 2.0f, 0.75, 60.0f },
                                             CutoffCase { "OneOctaveUp", 48000.0, 1000.0f, 1.0f, 0.25, 2000.0f },
                                             CutoffCase { "OneOctaveDown", 48000.0, 1000.0f, 1.0f, 0.75, 500.0f },
                                             CutoffCase { "TwoOctavesDown", 44100.0, 1600.0f, 2.0f, 0.75, 400.0f },
                                             CutoffCase { "AtTheCentre", 44100.0, 1234.5f, 2.0f, 0.5, 1234.5f },
                                             CutoffCase { "NoSweep", 48000.0, 777.0f, 0.0f, 0.25, 777.0f }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

class FilterType : public ::testing::TestWithParam<int>
{
};

TEST_P (FilterType, PlaysTheStateVariableFilterOfThatType)
{
    const int filterType = GetParam();
    static constexpr double rate = 44100.0;
    BlockRig rig (rate, 120.0);
    auto recipe = onlyBlock (tumbrix::filterBlock);
    recipe.filterType = filterType;
    recipe.filterFreq = 900.0f;
    recipe.filterRes = 2.5f;
    // With no sweep the cutoff stays at filterFreq, so the reference can be given its cutoff once,
    // before the loop.
    recipe.filterSweep = 0.0f;
    rig.start (recipe);

    const auto input = blocktest::sineSignal (2048, rate);
    const auto output = rig.run (input);

    // Anything but 0 and 1 is high pass.
    using Type = juce::dsp::StateVariableTPTFilterType;
    juce::dsp::StateVariableTPTFilter<float> reference;
    reference.prepare ({ rate, 32, 2 });
    reference.setType (filterType == 0 ? Type::lowpass : (filterType == 1 ? Type::bandpass : Type::highpass));
    reference.setResonance (2.5f);
    reference.setCutoffFrequency (900.0f);

    for (size_t i = 0; i < input.size(); ++i)
    {
        // The filter has memory, so a single wrong sample would spoil those after it. Stopping at
        // the first mismatch shows where the two parted. Each channel has its own state, chosen by
        // the first argument.
        ASSERT_EQ (output.left[i], reference.processSample (0, input.left[i])) << i;
        ASSERT_EQ (output.right[i], reference.processSample (1, input.right[i])) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Blocks, FilterType, ::testing::Values (0, 1, 2, 5), [] (const auto& test)
                          { return "Type" + std::to_string (test.param); });

//==============================================================================
struct PulseCase
{
    const char* name;
    int div;
    float depth;
    float shape;
    double bpm;
};

inline void PrintTo (const PulseCase& c, std::ostream* os) { *os << c.name; }

class Pulse : public ::testing::TestWithParam<PulseCase>
{
};

TEST_P (Pulse, DipsAtEachDivisionAndRecovers)
{
    const auto& c = GetParam();
    static constexpr double rate = 48000.0;
    static constexpr float level = 0.5f;
    BlockRig rig (rate, c.bpm);
    auto recipe = onlyBlock (tumbrix::pulseBlock);
    recipe.pulseDiv = c.div;
    recipe.pulseDepth = c.depth;
    recipe.pulseShape = c.shape;
    rig.start (recipe);

    const double beats = tumbrix::pulseDivs()[c.div].beats;
    // The length of one division in samples, which need not be whole. A division of 0.25 beats at
    // 120 bpm lasts 0.125 s, or 6000 samples at 48000.
    const double period = beats * 60.0 / c.bpm * rate;
    // One and a half divisions, so that the dip of the second one, at 1.02 periods, is played as
    // well and shows that the curve repeats.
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
            const double t = frac ((double) i * inc + phase);
            // The envelope falls in a straight line from 1 to 0 over the first 2 % of the
            // division, then climbs back to 1 along a power curve. A larger shape recovers sooner:
            // halfway up, at t = 0.51, it has reached 0.5 for shape 1, about 0.82 for shape 3.5
            // and about 0.31 for shape 0.6.
            const float e = t < 0.02 ? (float) (t / -0.02) + 1.0f : std::pow ((float) ((t - 0.02) / 0.98), 1.0f / c.shape);
            // Depth sets how far the envelope reaches the gain: at the bottom, where e is 0, depth
            // 1 gives silence and depth 0.5 gives half gain.
            gain[start + i] = 1.0f - (1.0f - e) * c.depth;
        }

        // Steps by n and not by 32, because the last chunk may be shorter.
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
        // Searches only the first half of the division, which keeps the two dips apart. The bottom
        // of the curve usually falls between two samples, so the position is allowed 1.5 samples
        // of error and the level 1 %.
        const auto deepest = std::min_element (first, first + (std::ptrdiff_t) (periodSamples / 2));
        const auto at = (double) (deepest - output.left.begin());
        EXPECT_NEAR (at, (division + 0.02) * period, 1.5) << division;
        EXPECT_NEAR (*deepest, level * (1.0f - c.depth), level * 0.01f) << division;
    }

    EXPECT_FLOAT_EQ (output.left[0], level);
    // The last sample of the division lies just short of t = 1, so the gain is close to full but
    // has not reached it.
    EXPECT_GT (output.left[periodSamples - 1], level * 0.99f);
    EXPECT_LT (output.left[periodSamples - 1], level);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          Pulse,
                          ::testing::Values (PulseCase { "SixteenthFullDepth", 3, 1.0f, 1.0f, 120.0 },
                                             PulseCase { "EighthFullDepthFastRecovery", 1, 1.0f, 3.5f, 150.0 },
                                             PulseCase { "TripletHalfDepthSlowRecovery", 2, 0.5f, 0.6f, 97.0 }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

//==============================================================================
struct EchoCase
{
    const char* name;
    double rate;
    double bpm;
    int div;
    float feedback;
    float mix;
};

inline void PrintTo (const EchoCase& c, std::ostream* os) { *os << c.name; }

class EchoTime : public ::testing::TestWithParam<EchoCase>
{
};

namespace
{
/** ECHO worked out sample by sample, from an empty line with the delay already at its target. */
Stereo echoReference (const Stereo& input, double rate, double bpm, const tumbrix::Recipe& r)
{
    // Three seconds of line and four samples to spare. The clamp below stops the delay four
    // samples short of the whole length, so at 48000 the line has 144004 samples and the longest
    // delay is 144000.
    const int length = (int) (3.0 * rate) + 4;
    const double wanted = rate * (tumbrix::echoDivs()[r.echoDiv].beats * 60.0 / bpm);
    const auto target = (float) std::clamp (wanted, 1.0, (double) (length - 4));
    std::vector<float> lineL ((size_t) length, 0.0f), lineR ((size_t) length, 0.0f);
    float delay = target;
    int write = 0;
    Stereo out = input;

    // Reads between two neighbouring samples by linear interpolation: p = 10.25 gives three
    // quarters of sample 10 and one quarter of sample 11. The remainder on i0 is needed because p
    // + length, in single precision, can round up to length itself, which would index past the
    // end. The one on i1 joins the last sample to the first.
    auto tap = [length] (const std::vector<float>& line, float p)
    {
        const int i0 = (int) p % length;
        const int i1 = (i0 + 1) % length;
        const float f = p - std::floor (p);
        return line[(size_t) i0] + (line[(size_t) i1] - line[(size_t) i0]) * f;
    };

    for (size_t i = 0; i < input.size(); ++i)
    {
        // The delay begins at its target, so this glide adds nothing here. The target does not
        // change during the run.
        delay = delay + (target - delay) * 0.0005f;
        float p = (float) write - delay;

        if (p < 0.0f)
            p += (float) length;

        // Both taps are read before either line is written, so what they return is at least one
        // sample old. It is also why the crossed feedback below uses the same moment of both
        // lines.
        const float dL = tap (lineL, p);
        const float dR = tap (lineR, p);
        const auto w = (size_t) write;

        if (r.echoPingPong)
        {
            // The input goes into the left line only, as the mean of both channels, and each line
            // is fed from the other one. An echo thus changes sides on each pass and loses level
            // by the feedback.
            lineL[w] = (input.left[i] + input.right[i]) * 0.5f + r.echoFeedback * dR;
            lineR[w] = r.echoFeedback * dL;
        }
        else
        {
            lineL[w] = r.echoFeedback * dL + input.left[i];
            lineR[w] = r.echoFeedback * dR + input.right[i];
        }

        out.left[i] = input.left[i] + dL * r.echoMix;
        out.right[i] = input.right[i] + dR * r.echoMix;
        write = (write + 1) % length;
    }

    return out;
}
} // namespace

TEST_P (EchoTime, ImpulseReturnsAfterTheDivisionAtEchoMix)
{
    const auto& c = GetParam();
    BlockRig rig (c.rate, c.bpm);
    auto recipe = onlyBlock (tumbrix::echoBlock);
    recipe.echoDiv = c.div;
    recipe.echoFeedback = c.feedback;
    recipe.echoMix = c.mix;
    recipe.echoPingPong = false;
    rig.start (recipe);

    const double delay = c.rate * (tumbrix::echoDivs()[c.div].beats * 60.0 / c.bpm);
    const auto whole = (size_t) std::floor (delay);

    // Long enough for the first and second returns, and too short for the third, which would come
    // after 3 delays.
    Stereo input ((size_t) (2.0 * delay) + 8);
    input.left[0] = 0.5f;
    input.right[0] = 0.25f;
    const auto output = rig.run (input);
    const auto expected = echoReference (input, c.rate, c.bpm, recipe);

    // Equal in every bit, which ties the block to the reference's order of operations. The checks
    // after this one test the echo's timing and level directly, without relying on the reference.
    EXPECT_EQ (blocktest::firstDifference (output, expected), -1);

    EXPECT_EQ (output.left[0], 0.5f);
    EXPECT_EQ (output.right[0], 0.25f);

    for (size_t i = 1; i < whole; ++i)
        ASSERT_EQ (output.left[i], 0.0f) << i;

    // Shared between the two samples around the delay, at echoMix in all and centred on the delay;
    // the read position is single precision, so the shares are good to about 1 / 128 of a sample.
    const float first = output.left[whole] + output.left[whole + 1];
    // The mean of the two positions, weighted by their levels. A delay of 100.25 samples leaves
    // 0.75 of the echo at sample 100 and 0.25 at 101, which gives 100.25 again.
    const double centre = ((double) whole * output.left[whole] + (double) (whole + 1) * output.left[whole + 1]) / first;
    EXPECT_NEAR (first, 0.5f * c.mix, 0.5f * c.mix * 0.01f);
    EXPECT_NEAR (centre, delay, 0.01);
    EXPECT_NEAR (output.right[whole] + output.right[whole + 1], 0.25f * c.mix, 0.25f * c.mix * 0.01f);

    // Silence between the returns, ending two samples before twice the whole delay. The bound is
    // written as i + 2 so that no unsigned subtraction is needed.
    for (size_t i = whole + 2; i + 2 < 2 * whole; ++i)
        ASSERT_EQ (output.left[i], 0.0f) << i;

    // The second pass through the line has gone through the feedback once.
    float second = 0.0f;

    // Two passes through the interpolation spread the second return over up to three samples, so
    // the whole tail is summed instead of picking one sample. With an impulse of 0.5, a mix of 0.4
    // and a feedback of 0.5 the sum is about 0.1.
    for (size_t i = 2 * whole - 2; i < input.size(); ++i)
        second += output.left[i];

    EXPECT_NEAR (second, 0.5f * c.mix * c.feedback, 0.5f * c.mix * c.feedback * 0.02f);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          EchoTime,
                          ::testing::Values (EchoCase { "QuarterAt120", 48000.0, 120.0, 3, 0.5f, 0.4f },
                                             EchoCase { "SixteenthAt90", 48000.0, 90.0, 0, 0.6f, 0.3f },
                                             EchoCase { "QuarterTripletAt133", 44100.0, 133.0, 4, 0.5f, 0.5f },
                                             EchoCase { "EighthDottedAt127", 44100.0, 127.0, 2, 0.3f, 0.55f },
                                             // A delay shorter than a chunk: the echo reads what the same chunk wrote.
                                             EchoCase { "SixteenthAt480At1kHz", 1000.0, 480.0, 0, 0.5f, 0.4f }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

TEST (Echo, PingPongAlternatesBetweenTheSides)
{
    static constexpr float feedback = 0.5f;
    static constexpr float mix = 0.6f;
    BlockRig rig (48000.0, 120.0);
    auto recipe = onlyBlock (tumbrix::echoBlock);
    recipe.echoDiv = 0;
    recipe.echoFeedback = feedback;
    recipe.echoMix = mix;
    recipe.echoPingPong = true;
    rig.start (recipe);

    // Division 0 is a quarter of a beat, 0.125 s at 120 bpm. The delay is a whole number of
    // samples, so interpolation does not smear the echoes and the samples between them can be
    // compared with exact zero.
    static constexpr size_t delay = 6000;
    Stereo input (3 * delay + 4);
    input.left[0] = 0.5f;
    const auto output = rig.run (input);

    // The mono sum enters on the left, so the first echo there is at half level.
    EXPECT_FLOAT_EQ (output.left[delay], 0.5f * 0.5f * mix);
    EXPECT_EQ (output.right[delay], 0.0f);
    EXPECT_EQ (output.left[2 * delay], 0.0f);
    // Each change of side multiplies by the feedback once more, so the three echoes are 0.15 on
    // the left, 0.075 on the right and 0.0375 on the left.
    EXPECT_FLOAT_EQ (output.right[2 * delay], 0.5f * 0.5f * feedback * mix);
    EXPECT_FLOAT_EQ (output.left[3 * delay], 0.5f * 0.5f * feedback * feedback * mix);
    EXPECT_EQ (output.right[3 * delay], 0.0f);

    for (size_t i = 1; i < input.size(); ++i)
    {
        if (i % delay != 0)
        {
            ASSERT_TRUE (output.left[i] == 0.0f && output.right[i] == 0.0f) << i;
        }
    }
}

// toLine tells which end of the clamp is expected: true for the longest delay the line allows,
// false for one sample. A delay of 1.5 beats lasts 3 s at 30 bpm, which is 144000 samples at 48000
// and just fits, while at 20.5 bpm it would last about 4.4 s and is cut.
struct EchoLimitCase
{
    const char* name;
    double rate;
    double bpm;
    int div;
    bool toLine;
};

inline void PrintTo (const EchoLimitCase& c, std::ostream* os) { *os << c.name; }

class EchoLimit : public ::testing::TestWithParam<EchoLimitCase>
{
};

TEST_P (EchoLimit, DelayStaysInsideTheLine)
{
    const auto& c = GetParam();
    BlockRig rig (c.rate, c.bpm);
    auto recipe = onlyBlock (tumbrix::echoBlock);
    recipe.echoDiv = c.div;
    rig.start (recipe);
    // The delay is worked out while a chunk is processed, so one has to run before it can be read.
    // Silence is enough.
    rig.runSilence (1);

    const int lineLength = (int) (3.0 * c.rate) + 4;
    ASSERT_EQ (rig.echoLength(), lineLength);
    EXPECT_EQ (rig.proc.echoDelay, c.toLine ? (float) (lineLength - 4) : 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          EchoLimit,
                          ::testing::Values (EchoLimitCase { "DottedQuarterAt20_5And44100", 44100.0, 20.5, 5, true },
                                             EchoLimitCase { "DottedQuarterAt20_5And48000", 48000.0, 20.5, 5, true },
                                             EchoLimitCase { "DottedQuarterAt30FitsExactly", 48000.0, 30.0, 5, true },
                                             EchoLimitCase { "AtLeastOneSample", 48000.0, 1.0e6, 0, false }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

TEST (Echo, GlidesOnAWildChangeButStartsAtTheTargetAfterClearing)
{
    BlockRig rig (48000.0, 120.0);
    auto recipe = onlyBlock (tumbrix::echoBlock);
    recipe.echoDiv = 1;
    rig.start (recipe);
    rig.runSilence (4);
    ASSERT_EQ (rig.proc.echoDelay, 12000.0f);

    auto longer = recipe;
    longer.echoDiv = 3;
    // New settings without clearing, so the delay sets off from 12000 towards 24000 instead of
    // jumping.
    rig.proc.apply (longer);
    rig.runSilence (1);

    float gliding = 12000.0f;

    // One step for each sample of the chunk, each covering 0.0005 of the distance left. The first
    // moves the delay by 6 samples, and after 32 it stands near 12190.
    for (int i = 0; i < 32; ++i)
        gliding = gliding + (24000.0f - gliding) * 0.0005f;

    EXPECT_FLOAT_EQ (rig.proc.echoDelay, gliding);

    // Clearing forgets the delay, so the next chunk takes the target at once. Without this call
    // the chunk would only carry the glide a little further.
    rig.proc.clearTails();
    rig.proc.apply (longer);
    rig.runSilence (1);
    EXPECT_EQ (rig.proc.echoDelay, 24000.0f);
}

TEST (Echo, RollChangeStartsTheNewDelayWithoutGlide)
{
    // Two rolls whose echoes differ in length.
    auto hasEcho = [] (int r)
    { return tumbrix::roll (r, 0.5f, true).active[tumbrix::echoBlock]; };
    int from = 1;

    while (! hasEcho (from))
        ++from;

    int to = from + 1;

    // Wants a later roll that has ECHO on and a different division, since equal delays could not
    // show whether a glide took place. The bound of 9999 ends the search when there is none.
    while (to < 9999 && (! hasEcho (to) || tumbrix::roll (to, 0.5f, true).echoDiv == tumbrix::roll (from, 0.5f, true).echoDiv))
        ++to;

    ASSERT_TRUE (hasEcho (to));

    auto target = [] (int r)
    { return (float) (48000.0 * (tumbrix::echoDivs()[tumbrix::roll (r, 0.5f, true).echoDiv].beats * 60.0 / 120.0)); };

    BlockRig rig (48000.0, 120.0);
    // Set before prepareToPlay, so that playing starts with this roll and the later setting is the
    // only change under way.
    blocktest::setParameter (rig.proc, "roll", (float) from);
    rig.proc.prepareToPlay (48000.0, 512);
    rig.runSilence (4);
    ASSERT_EQ (rig.proc.echoDelay, target (from));

    blocktest::setParameter (rig.proc, "roll", (float) to);
    rig.runSilence (1);
    ASSERT_TRUE (rig.proc.changePending);

    // The swap comes some chunks after the parameter moves. The limit of 100 lets a change that
    // does not finish fail at the next assertion instead of looping forever.
    for (int chunk = 0; chunk < 100 && rig.proc.changePending; ++chunk)
        rig.runSilence (1);

    ASSERT_FALSE (rig.proc.changePending);
    ASSERT_EQ (rig.proc.appliedRoll, to);
    // The loop stops on the very chunk that made the swap, so the cleared delay can still be seen.
    // One chunk later it already holds the new target, which a glide could not reach in 32
    // samples.
    ASSERT_EQ (rig.proc.echoDelay, 0.0f) << "the swap clears the delay";
    rig.runSilence (1);
    EXPECT_EQ (rig.proc.echoDelay, target (to)) << "rolls " << from << " to " << to;
}

//==============================================================================
class DieOneFramework : public ::testing::TestWithParam<blocktest::FrameworkCase>
{
};

TEST_P (DieOneFramework, PlaysAFrameworkObjectSetUpFromTheRecipe)
{
    blocktest::checkAgainstFramework (GetParam());
}

namespace
{
/** SPACE's reverb settings: half the recipe's amount wet, and the dry level lowered by half of that. */
juce::Reverb::Parameters spaceParameters (const tumbrix::Recipe& r)
{
    juce::Reverb::Parameters p;
    p.roomSize = r.spaceSize;
    p.damping = r.spaceDamp;
    p.wetLevel = 0.5f * r.spaceMix;
    // For a spaceMix of 0.6 the wet level is 0.3 and the dry level 0.35. With no mix the dry level
    // is 0.5, which juce::Reverb doubles to unity gain.
    p.dryLevel = 0.5f * (1.0f - 0.5f * r.spaceMix);
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    return p;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Blocks,
    DieOneFramework,
    ::testing::Values (
        // A chorus with a fixed 8 ms centre delay and no feedback.
        blocktest::FrameworkCase { "CHORUS", tumbrix::chorusBlock, [] (const tumbrix::Recipe& r, const Stereo& input, double rate)
                                   {
                                       juce::dsp::Chorus<float> chorus;
                                       // Prepared for the chain's chunks of 32 samples and two
                                       // channels. The object lives outside the lambda, which
                                       // captures it by reference, so its delay line and its
                                       // modulation carry on from chunk to chunk.
                                       chorus.prepare ({ rate, 32, 2 });
                                       chorus.setRate (r.chorusRate);
                                       chorus.setDepth (r.chorusDepth);
                                       chorus.setCentreDelay (8.0f);
                                       chorus.setFeedback (0.0f);
                                       chorus.setMix (r.chorusMix);
                                       return blocktest::inChunks (input, [&] (float* left, float* right, int n)
                                                                   { blocktest::processChunk (chorus, left, right, n); });
                                   } },
        blocktest::FrameworkCase { "SPACE", tumbrix::spaceBlock, [] (const tumbrix::Recipe& r, const Stereo& input, double rate)
                                   {
                                       juce::Reverb reverb;
                                       reverb.setSampleRate (rate);
                                       // Follows setSampleRate because the reverb eases towards
                                       // new settings over a few milliseconds, and the comparison
                                       // covers those first samples too.
                                       reverb.setParameters (spaceParameters (r));
                                       return blocktest::inChunks (input, [&] (float* left, float* right, int n)
                                                                   { reverb.processStereo (left, right, n); });
                                   } }),
    [] (const auto& test)
    { return std::string (test.param.name); });

TEST (Space, ReverbHoldsTheRecipesSettings)
{
    for (const int roll : { 7, 2894, 9999 })
    {
        SCOPED_TRACE (roll);
        const auto recipe = tumbrix::roll (roll, 0.8f, true);
        BlockRig rig;
        rig.start (recipe);

        const auto want = spaceParameters (recipe);
        const auto& got = rig.proc.reverb.getParameters();
        // Exact comparison of floats works because both sides use the same single precision
        // arithmetic. Writing the formula in another order could break it by one rounding step.
        EXPECT_EQ (got.roomSize, want.roomSize);
        EXPECT_EQ (got.damping, want.damping);
        EXPECT_EQ (got.wetLevel, want.wetLevel);
        EXPECT_EQ (got.dryLevel, want.dryLevel);
        EXPECT_EQ (got.width, 1.0f);
        EXPECT_EQ (got.freezeMode, 0.0f);
    }
}

//==============================================================================
class DieOneAlone : public ::testing::TestWithParam<blocktest::AloneCase>
{
};

TEST_P (DieOneAlone, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone (GetParam());
}

// The lambdas set what a case needs to be plainly heard: gritCrush 3 holds samples in threes, and
// echoDiv 0 picks the quarter-beat delay, which brings the first echo back early.
INSTANTIATE_TEST_SUITE_P (Blocks,
                          DieOneAlone,
                          ::testing::Values (blocktest::AloneCase { "FILTER", tumbrix::filterBlock, nullptr, nullptr },
                                             blocktest::AloneCase { "GRIT", tumbrix::gritBlock, [] (auto& r)
                                                                    { r.gritCrush = 3; },
                                                                    nullptr },
                                             blocktest::AloneCase { "CHORUS", tumbrix::chorusBlock, [] (auto& r)
                                                                    { r.chorusDepth = 0.7f; },
                                                                    nullptr },
                                             blocktest::AloneCase { "ECHO", tumbrix::echoBlock, [] (auto& r)
                                                                    { r.echoDiv = 0; },
                                                                    nullptr },
                                             blocktest::AloneCase { "SPACE", tumbrix::spaceBlock, [] (auto& r)
                                                                    { r.spaceMix = 0.6f; },
                                                                    nullptr },
                                             blocktest::AloneCase { "PULSE", tumbrix::pulseBlock, nullptr, nullptr }),
                          [] (const auto& test)
                          { return blocktest::caseName (test.param.name); });
