// ECHO alone, against its delay line worked out here sample by sample: the time of a division at
// the tempo, the feedback, ping-pong, the line's limits and the glide.

#include "BlockRig.h"

#include <algorithm>
#include <cmath>

using blocktest::onlyBlock;
using blocktest::Stereo;
using EchoRig = blocktest::BlockRig<tumbrix::blocks::Echo>;

namespace
{
struct EchoCase
{
    // Becomes the suffix of the test's name through the generator lambda, so it must be unique in
    // its suite and hold only letters, digits and underscores.
    const char* name;
    double rate;
    double bpm;
    // Index into echoDivs(): 0 is a quarter of a beat, 3 a whole beat, so at 120 bpm and 48 kHz
    // they give 6000 and 24000 samples.
    int div;
    float feedback;
    float mix;
};

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the same namespace as
// the case type; failures then print the name instead of raw bytes.
inline void PrintTo (const EchoCase& c, std::ostream* os) { *os << c.name; }

class EchoTime : public ::testing::TestWithParam<EchoCase>
{
};
} // namespace

namespace
{
/** ECHO worked out sample by sample, from an empty line with the delay already at its target. */
Stereo echoReference (const Stereo& input, double rate, double bpm, const tumbrix::Recipe& r)
{
    // Three seconds plus four spare samples: at 48 kHz the line holds 144004 samples and the
    // longest delay is 144000.
    const int length = (int) (3.0 * rate) + 4;
    const double wanted = rate * (tumbrix::echoDivs()[r.echoDiv].beats * 60.0 / bpm);
    // Below one sample the tap would interpolate towards the slot at the write position, which
    // still holds the previous lap. The upper bound keeps the read position from running round
    // into it from the other side.
    const auto target = (float) std::clamp (wanted, 1.0, (double) (length - 4));
    std::vector<float> lineL ((size_t) length, 0.0f), lineR ((size_t) length, 0.0f);
    float delay = target;
    int write = 0;
    Stereo out = input;

    // Reads between two neighbouring samples, wrapping at the end of the line. The first modulo
    // matters too: a tiny negative position plus the length can round up to exactly the length in
    // single precision, and must then read slot 0.
    auto tap = [length] (const std::vector<float>& line, float p)
    {
        const int i0 = (int) p % length;
        const int i1 = (i0 + 1) % length;
        const float f = p - std::floor (p);
        return line[(size_t) i0] + (line[(size_t) i1] - line[(size_t) i0]) * f;
    };

    for (size_t i = 0; i < input.size(); ++i)
    {
        // Adds nothing while the delay equals its target, as it does from the start here, so this
        // reference holds only for a rig that has not changed its division.
        delay = delay + (target - delay) * 0.0005f;
        float p = (float) write - delay;

        if (p < 0.0f)
            p += (float) length;

        // Both taps are read before either line is written, so the ping-pong branch crosses the
        // old values and neither side sees what the other wrote at this sample.
        const float dL = tap (lineL, p);
        const float dR = tap (lineR, p);
        const auto w = (size_t) write;

        if (r.echoPingPong)
        {
            // Input enters the left line only, as the mono sum; the right line is fed solely by
            // the left tap. Each pass therefore changes sides and loses one factor of feedback.
            lineL[w] = (input.left[i] + input.right[i]) * 0.5f + r.echoFeedback * dR;
            lineR[w] = r.echoFeedback * dL;
        }
        else
        {
            lineL[w] = r.echoFeedback * dL + input.left[i];
            lineR[w] = r.echoFeedback * dR + input.right[i];
        }

        // The dry signal stays at full level; the mix scales only the echo, and the line itself
        // never sees the mix.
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
    EchoRig rig (c.rate, c.bpm);
    auto recipe = onlyBlock (tumbrix::echoBlock);
    recipe.echoDiv = c.div;
    recipe.echoFeedback = c.feedback;
    recipe.echoMix = c.mix;
    recipe.echoPingPong = false;
    rig.start (recipe);

    const double delay = c.rate * (tumbrix::echoDivs()[c.div].beats * 60.0 / c.bpm);
    const auto whole = (size_t) std::floor (delay);

    // Long enough for the second echo, which interpolation has by then spread over up to three
    // samples from twice the whole delay onwards.
    Stereo input ((size_t) (2.0 * delay) + 8);
    input.left[0] = 0.5f;
    input.right[0] = 0.25f;
    const auto output = rig.run (input);
    const auto expected = echoReference (input, c.rate, c.bpm, recipe);

    EXPECT_EQ (blocktest::firstDifference (output, expected), -1);

    EXPECT_EQ (output.left[0], 0.5f);
    EXPECT_EQ (output.right[0], 0.25f);

    for (size_t i = 1; i < whole; ++i)
        ASSERT_EQ (output.left[i], 0.0f) << i;

    // Shared between the two samples around the delay, at echoMix in all and centred on the delay;
    // the read position is single precision, so the shares are good to about 1 / 128 of a sample.
    const float first = output.left[whole] + output.left[whole + 1];
    // Centre of gravity of the two samples. With a delay of 31.25 the shares are 0.75 at sample 31
    // and 0.25 at 32, giving 31 * 0.75 + 32 * 0.25 = 31.25.
    const double centre = ((double) whole * output.left[whole] + (double) (whole + 1) * output.left[whole + 1]) / first;
    EXPECT_NEAR (first, 0.5f * c.mix, 0.5f * c.mix * 0.01f);
    EXPECT_NEAR (centre, delay, 0.01);
    EXPECT_NEAR (output.right[whole] + output.right[whole + 1], 0.25f * c.mix, 0.25f * c.mix * 0.01f);

    // Stops just short of where the summing below begins, so no sample between the two echoes goes
    // unchecked.
    for (size_t i = whole + 2; i + 2 < 2 * whole; ++i)
        ASSERT_EQ (output.left[i], 0.0f) << i;

    // The second pass through the line has gone through the feedback once.
    float second = 0.0f;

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
    EchoRig rig (48000.0, 120.0);
    auto recipe = onlyBlock (tumbrix::echoBlock);
    recipe.echoDiv = 0;
    recipe.echoFeedback = feedback;
    recipe.echoMix = mix;
    recipe.echoPingPong = true;
    rig.start (recipe);

    // A quarter of a beat at 120 bpm is 0.125 s, or 6000 samples at 48 kHz. Being whole, it keeps
    // each echo on a single sample, which the exact zeros below depend on.
    static constexpr size_t delay = 6000;
    Stereo input (3 * delay + 4);
    input.left[0] = 0.5f;
    const auto output = rig.run (input);

    // The mono sum enters on the left, so the first echo there is at half level.
    EXPECT_FLOAT_EQ (output.left[delay], 0.5f * 0.5f * mix);
    EXPECT_EQ (output.right[delay], 0.0f);
    EXPECT_EQ (output.left[2 * delay], 0.0f);
    EXPECT_FLOAT_EQ (output.right[2 * delay], 0.5f * 0.5f * feedback * mix);
    EXPECT_FLOAT_EQ (output.left[3 * delay], 0.5f * 0.5f * feedback * feedback * mix);
    EXPECT_EQ (output.right[3 * delay], 0.0f);

    for (size_t i = 1; i < input.size(); ++i)
    {
        // Multiples of the delay carry the echoes already checked; everything else has to be
        // exactly silent on both sides.
        if (i % delay != 0)
        {
            ASSERT_TRUE (output.left[i] == 0.0f && output.right[i] == 0.0f) << i;
        }
    }
}

namespace
{
struct PingPongCase
{
    const char* name;
    double rate;
    double bpm;
    int div;
};

inline void PrintTo (const PingPongCase& c, std::ostream* os) { *os << c.name; }

class EchoPingPong : public ::testing::TestWithParam<PingPongCase>
{
};
} // namespace

TEST_P (EchoPingPong, CrossesTheFeedbackOnEveryPathThroughTheLine)
{
    // An impulse on each side, uneven, and three passes through the line: the second and third
    // passes show which side each echo was fed back from.
    const auto& c = GetParam();
    EchoRig rig (c.rate, c.bpm);
    auto recipe = onlyBlock (tumbrix::echoBlock);
    recipe.echoDiv = c.div;
    recipe.echoFeedback = 0.6f;
    recipe.echoMix = 0.7f;
    recipe.echoPingPong = true;
    rig.start (recipe);

    // The reference's length and upper limit again, needed here only to size the input so that the
    // third pass fits even when the delay is clamped.
    const int length = (int) (3.0 * c.rate) + 4;
    const double delay = std::min (c.rate * (tumbrix::echoDivs()[c.div].beats * 60.0 / c.bpm), (double) (length - 4));
    Stereo input ((size_t) (3.0 * delay) + 40);
    input.left[0] = 0.5f;
    input.right[0] = 0.25f;
    // The first two impulses merge into (0.5 + 0.25) * 0.5 = 0.375 in the left line; this later
    // one, of opposite sign, follows as -0.0625 three samples behind.
    input.left[3] = -0.125f;

    EXPECT_EQ (blocktest::firstDifference (rig.run (input), echoReference (input, c.rate, c.bpm, recipe)), -1);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          EchoPingPong,
                          ::testing::Values (PingPongCase { "LongerThanAChunk", 48000.0, 120.0, 0 },
                                             // Shorter than a chunk: each read follows the writes before it.
                                             PingPongCase { "ShorterThanAChunk", 1000.0, 480.0, 0 },
                                             // At the end of the line, at a slow tempo.
                                             PingPongCase { "AtTheEndOfTheLine", 48000.0, 20.5, 5 }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

namespace
{
struct EchoLimitCase
{
    const char* name;
    double rate;
    double bpm;
    int div;
    // True when the delay should end at the line's upper limit, false when it should be raised to
    // one sample.
    bool toLine;
};

inline void PrintTo (const EchoLimitCase& c, std::ostream* os) { *os << c.name; }

class EchoLimit : public ::testing::TestWithParam<EchoLimitCase>
{
};
} // namespace

TEST_P (EchoLimit, DelayStaysInsideTheLine)
{
    const auto& c = GetParam();
    EchoRig rig (c.rate, c.bpm);
    auto recipe = onlyBlock (tumbrix::echoBlock);
    recipe.echoDiv = c.div;
    rig.start (recipe);
    // The delay is read back only after a chunk has run with the recipe, and is expected at its
    // limit at once, without a glide.
    rig.runSilence (1);

    const int lineLength = (int) (3.0 * c.rate) + 4;
    // An assertion, since the expected limit below is worked out from this length.
    ASSERT_EQ (rig.block.delayLine().getNumSamples(), lineLength);
    EXPECT_EQ (rig.block.currentDelay(), c.toLine ? (float) (lineLength - 4) : 1.0f);
}

// At 20.5 bpm a beat and a half lasts about 4.39 s, past the three-second limit; at 30 bpm it is
// exactly 3 s, or 144000 samples. At a million bpm a quarter beat is 0.72 samples, so the lower
// bound applies.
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
    EchoRig rig (48000.0, 120.0);
    auto recipe = onlyBlock (tumbrix::echoBlock);
    recipe.echoDiv = 1;
    rig.start (recipe);
    // Settles the delay at half a beat, 12000 samples; the glide worked out below starts from
    // exactly this value.
    rig.runSilence (4);
    ASSERT_EQ (rig.block.currentDelay(), 12000.0f);

    auto longer = recipe;
    longer.echoDiv = 3;
    rig.set (longer);
    rig.runSilence (1);

    float gliding = 12000.0f;

    // One chunk is 32 samples, with one glide step per sample. The first step moves 12000 * 0.0005
    // = 6 samples, and after all 32 the delay has only reached about 12190.
    for (int i = 0; i < 32; ++i)
        gliding = gliding + (24000.0f - gliding) * 0.0005f;

    EXPECT_FLOAT_EQ (rig.block.currentDelay(), gliding);

    // With the tails cleared, the next chunk has to start at the target; had the glide simply
    // continued, the delay would still be below 12400.
    rig.block.clearTails();
    rig.set (longer);
    rig.runSilence (1);
    EXPECT_EQ (rig.block.currentDelay(), 24000.0f);
}

TEST (Echo, ChangesTheSignalAndMetersIt)
{
    // Division 0 is the shortest used in these tests, so the first echo comes back soonest.
    blocktest::checkBlockAlone<tumbrix::blocks::Echo> ([] (auto& r)
                                                       { r.echoDiv = 0; });
}
