/*
 * Plays synthetic stereo signals straight through the processor's chunk routine and compares the
 * result with curves, ramps and a sample-by-sample model worked out here. Parameters are set in
 * plain units, the processor is prepared, and the buffers are then overwritten in place, so tests
 * that need the input later keep a copy. Some tests apply a hand-made recipe after a first silent
 * chunk, which gives the wet signal a known value. The checks cover mix, output gain, limiter,
 * scope rings and non-finite samples, and end with a comparison down to the bit.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
void setParameter (TumbrixProcessor& processor, const char* id, float plainValue)
{
    // The id must name an existing parameter, because the returned pointer is used unchecked. The
    // host-facing setter takes a 0 to 1 value, hence the conversion from plain units such as
    // decibels.
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** The limiter's curve, worked out in double precision. */
double softLimitCurve (double x)
{
    // Up to 0.8 the value passes unchanged; beyond that the excess is squeezed into the remaining
    // 0.18, so the magnitude never passes 0.98. For 1.0 the excess is 0.2, tanh (0.2 / 0.18) is
    // about 0.804, and the result is about 0.945. Working on the magnitude and restoring the sign
    // keeps the curve symmetric.
    const double magnitude = std::abs (x);

    if (magnitude <= 0.8)
        return x;

    return std::copysign (0.8 + 0.18 * std::tanh ((magnitude - 0.8) / 0.18), x);
}

// Two channels of equal length that start as silence. The size is read from the left one alone, so
// both must keep the same length.
struct Signal
{
    explicit Signal (int numSamples)
        : left ((size_t) numSamples)
        , right ((size_t) numSamples)
    {
    }

    /** Two sines, different on each side, of the given peak level. */
    static Signal tones (int numSamples, double rate, float peak)
    {
        Signal s (numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            // The sides differ in frequency and starting phase, so swapped or merged channels
            // would show up in the comparisons.
            const double t = juce::MathConstants<double>::twoPi * i / rate;
            s.left[(size_t) i] = (float) (peak * std::sin (220.0 * t));
            s.right[(size_t) i] = (float) (peak * std::sin (347.0 * t + 0.5));
        }

        return s;
    }

    int size() const { return (int) left.size(); }

    std::vector<float> left, right;
};

/** Plays part of a signal through the chunk routine in place, in chunks of at most 32 samples. */
void play (TumbrixProcessor& processor, Signal& s, int first, int count, int chunk = TumbrixProcessor::maxChunk)
{
    // The last chunk is cut to what remains: 100 samples in chunks of 32 run as 32, 32, 32 and 4.
    // Processor state carries over between calls, so consecutive ranges of one signal play as one
    // stream.
    for (int start = first; start < first + count; start += chunk)
    {
        float* channels[2] = { s.left.data() + start, s.right.data() + start };
        processor.runChunk (channels, 2, juce::jmin (chunk, first + count - start), 120.0);
    }
}

void play (TumbrixProcessor& processor, Signal& s) { play (processor, s, 0, s.size()); }

/** Every block off: the chain hands the input straight to the output stage. */
void applyNoBlocks (TumbrixProcessor& processor)
{
    // Needs a prepared processor. The silent chunk comes first and the empty recipe is applied
    // after it, so the recipe is in force for whatever the caller plays next.
    Signal first (32);
    play (processor, first);
    processor.apply (tumbrix::Recipe {});
}
} // namespace

//==============================================================================
struct MixZeroCase
{
    const char* name;
    // True starts the processor with the mix already at 0; false lets it play at the default mix
    // and glide down first.
    bool setBeforePrepare;
};

class OutputMixZero : public ::testing::TestWithParam<MixZeroCase>
{
};

TEST_P (OutputMixZero, OutputIsTheDryInputAtTheOutputGain)
{
    const double rate = 48000.0;
    TumbrixProcessor processor;
    // 6 dB is a gain of about 1.995, which lifts the 0.6 peak to about 1.197, well into the
    // limiter's range.
    setParameter (processor, "out", 6.0f);

    if (GetParam().setBeforePrepare)
        setParameter (processor, "mix", 0.0f);

    processor.prepareToPlay (rate, 512);

    if (! GetParam().setBeforePrepare)
    {
        // Running at the default mix first gives the glide a real distance to cover. The output of
        // both lead-in signals is not checked.
        auto before = Signal::tones (2400, rate, 0.6f);
        play (processor, before);
        setParameter (processor, "mix", 0.0f);

        // 0.03 s of glide at 48 kHz is 1440 samples.
        auto glide = Signal::tones (1440, rate, 0.6f);
        play (processor, glide);
    }

    // The gain comes from the value the processor itself reads, so any rounding in the parameter's
    // conversion is part of the expectation too.
    const float gain = juce::Decibels::decibelsToGain (processor.outValue->load());
    const auto input = Signal::tones (9600, rate, 0.6f);
    auto output = input;

    // Whatever the blocks do, and through a recipe change and a wild change, none of it is heard.
    play (processor, output, 0, 4800);
    setParameter (processor, "roll", 9999.0f);
    setParameter (processor, "wild", 1.0f);
    play (processor, output, 4800, 4800);
    // Shows that the new recipe really took effect during the second half; without it, the
    // unchanged output would say nothing about recipe changes.
    EXPECT_EQ (processor.appliedRoll, 9999);

    int limited = 0;

    for (size_t i = 0; i < input.left.size(); ++i)
    {
        const float dryLeft = input.left[i] * gain;
        const float dryRight = input.right[i] * gain;
        ASSERT_NEAR (output.left[i], softLimitCurve (dryLeft), 1.0e-6) << "sample " << i;
        ASSERT_NEAR (output.right[i], softLimitCurve (dryRight), 1.0e-6) << "sample " << i;
        limited += std::abs (dryLeft) > 0.8f ? 1 : 0;
    }

    // Guards against an input so quiet that the limiter's upper branch was never compared.
    EXPECT_GT (limited, 0);
}

// The case name becomes the suffix of the test name, so it must be unique within the suite and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P (Mix,
                          OutputMixZero,
                          ::testing::Values (MixZeroCase { "SetBeforePrepare", true }, MixZeroCase { "AfterTheGlide", false }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

//==============================================================================
TEST (OutputLimit, FullScaleAtPlusTwelveDecibels)
{
    const double rate = 44100.0;
    TumbrixProcessor processor;
    setParameter (processor, "out", 12.0f);
    setParameter (processor, "mix", 0.0f);
    processor.prepareToPlay (rate, 512);

    const float gain = juce::Decibels::decibelsToGain (processor.outValue->load());
    ASSERT_NEAR (gain, 3.981f, 0.001f);

    // With a peak of 1.0 the amplified signal reaches about 3.98, nearly five times the level
    // where limiting begins.
    const auto input = Signal::tones (4410, rate, 1.0f);
    auto output = input;
    play (processor, output);

    int above = 0;

    for (size_t i = 0; i < input.left.size(); ++i)
    {
        for (const auto& [in, out] : { std::pair { input.left[i], output.left[i] }, std::pair { input.right[i], output.right[i] } })
        {
            const float x = in * gain;

            if (std::abs (x) > 0.8f)
            {
                ++above;
                ASSERT_GT (std::abs (out), 0.8f) << "sample " << i;
                // The bound includes 0.98 itself. Near the peak the tanh argument is about 3.18 /
                // 0.18, or 17.7, where single-precision tanh rounds to 1 and the curve sits on its
                // ceiling.
                ASSERT_LE (std::abs (out), 0.98f) << "sample " << i;
                ASSERT_EQ (std::signbit (out), std::signbit (x)) << "sample " << i;
            }
            else
            {
                // Exact equality, not a tolerance: below the knee the dry sample may only be
                // multiplied by the gain.
                ASSERT_EQ (out, x) << "sample " << i;
            }
        }
    }

    // Both channels are counted, so 4410 is half of the 8820 values checked. A sine is above 0.8 /
    // 3.98 of its peak for roughly 87 percent of the time, which leaves ample margin.
    EXPECT_GT (above, 4410);
}

TEST (OutputLimit, FullyEffectedRollsStayBelowTheCeiling)
{
    for (const float roll : { 7.0f, 9999.0f })
    {
        SCOPED_TRACE (roll);
        TumbrixProcessor processor;
        setParameter (processor, "roll", roll);
        setParameter (processor, "wild", 1.0f);
        setParameter (processor, "out", 12.0f);
        processor.prepareToPlay (44100.0, 512);

        auto output = Signal::tones (8820, 44100.0, 1.0f);
        play (processor, output);

        float loudest = 0.0f;

        for (size_t i = 0; i < output.left.size(); ++i)
            loudest = juce::jmax (loudest, std::abs (output.left[i]), std::abs (output.right[i]));

        // The lower bound shows that the limiter was at work; silence would otherwise satisfy the
        // ceiling check.
        EXPECT_GT (loudest, 0.8f);
        EXPECT_LE (loudest, 0.98f);
    }
}

struct LimitPoint
{
    const char* name;
    float input;
};

class OutputSoftLimit : public ::testing::TestWithParam<LimitPoint>
{
};

// Each point is held as a constant, positive on one side and negated on the other, so one run
// checks both halves of the curve. The expectation has no gain factor, so it relies on the default
// output level being unity.
TEST_P (OutputSoftLimit, FollowsTheTanhKnee)
{
    TumbrixProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    applyNoBlocks (processor);

    Signal constant (64);
    std::fill (constant.left.begin(), constant.left.end(), GetParam().input);
    std::fill (constant.right.begin(), constant.right.end(), -GetParam().input);
    play (processor, constant);

    const double expected = softLimitCurve (GetParam().input);

    for (int i = 0; i < constant.size(); ++i)
    {
        // The tolerance also covers the knee itself: 0.8f is slightly above 0.8 in double
        // precision, so the reference takes its tanh branch there while a single-precision
        // comparison does not. The two results differ by far less than 1e-6.
        ASSERT_NEAR (constant.left[(size_t) i], expected, 1.0e-6) << "sample " << i;
        ASSERT_NEAR (constant.right[(size_t) i], -expected, 1.0e-6) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Points,
                          OutputSoftLimit,
                          ::testing::Values (LimitPoint { "Quiet", 0.25f },
                                             LimitPoint { "AtTheKnee", 0.8f },
                                             LimitPoint { "JustAbove", 0.81f },
                                             LimitPoint { "Above", 0.9f },
                                             LimitPoint { "FullScale", 1.0f },
                                             LimitPoint { "TwiceFullScale", 2.0f },
                                             LimitPoint { "Huge", 50.0f },
                                             LimitPoint { "NegativeAbove", -1.3f }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

//==============================================================================
TEST (OutputScope, RingsHoldTheDryAndOutputMeansAndWrap)
{
    const double rate = 48000.0;
    TumbrixProcessor processor;
    processor.prepareToPlay (rate, 512);
    ASSERT_EQ (processor.scopeWrite.load(), 0);

    // Chunks of 31 samples do not divide the ring, so the wrap falls inside a chunk.
    const int chunk = 31;
    const int chunks = 140;
    // 140 chunks of 31 make 4340 samples, 244 more than the ring holds. The chunk starting at 4092
    // writes four samples at the end and 27 at the front.
    const auto input = Signal::tones (chunk * chunks, rate, 0.4f);
    auto output = input;

    for (int c = 0; c < chunks; ++c)
    {
        float* channels[2] = { output.left.data() + c * chunk, output.right.data() + c * chunk };
        processor.runChunk (channels, 2, chunk, 120.0);
        ASSERT_EQ (processor.scopeWrite.load(), ((c + 1) * chunk) % TumbrixProcessor::scopeSize) << "chunk " << c;
    }

    // The ring holds the last 4096 samples, the oldest at the write position.
    const int total = chunk * chunks;

    // Starts at sample 244, since the first 244 slots were overwritten by samples 4096 to 4339.
    // The write position also ends at 4340 % 4096 = 244.
    for (int s = total - TumbrixProcessor::scopeSize; s < total; ++s)
    {
        const auto i = (size_t) s;
        const auto pos = (size_t) (s % TumbrixProcessor::scopeSize);
        // The dry ring holds the mean of the untouched input, the wet ring the mean of what was
        // handed back to the host.
        ASSERT_EQ (processor.scopeDry[pos].load(), (input.left[i] + input.right[i]) * 0.5f) << "sample " << s;
        ASSERT_EQ (processor.scopeWet[pos].load(), (output.left[i] + output.right[i]) * 0.5f) << "sample " << s;
    }
}

//==============================================================================
struct GlideCase
{
    const char* name;
    const char* parameter;
    // Both ends are in the parameter's plain units: a fraction for the mix, decibels for the
    // output level.
    float from;
    float to;
    double rate;
};

class OutputGlide : public ::testing::TestWithParam<GlideCase>
{
};

TEST_P (OutputGlide, FollowsALinearRampOverThirtyMilliseconds)
{
    const auto& c = GetParam();
    TumbrixProcessor processor;
    setParameter (processor, c.parameter, c.from);
    processor.prepareToPlay (c.rate, 512);

    // GRIT alone at full drive turns a constant 0.1 into a known, much louder constant.
    Signal first (32);
    play (processor, first);
    tumbrix::Recipe grit;
    grit.active[tumbrix::gritBlock] = true;
    grit.gritDrive = 1.0f;
    processor.apply (grit);

    const float x = 0.1f;
    // For an input of 0.1 this is tanh (1) * 0.5 / tanh (5), about 0.381. A constant wet level
    // different from the dry one makes each step of the mix visible.
    const double wet = std::tanh (x * 10.0) * (0.5 / std::tanh (5.0));

    // The first sample is already one step along and the last lands exactly on the target. From 1
    // to 0.25 in 1440 steps, sample 0 has about 0.9995 and sample 1439 has 0.25.
    const auto mixAt = [&] (int k, float mixFrom, float mixTo, int steps)
    {
        return k + 1 >= steps ? (double) mixTo : mixFrom + (mixTo - mixFrom) * (k + 1.0) / steps;
    };

    const bool isMix = std::string (c.parameter) == "mix";
    // The output level is converted to a gain before the ramp is worked out, so the expected glide
    // is linear in gain, not in decibels. From 0 to -12 dB the midpoint is about 0.626.
    const auto current = [&]
    { return isMix ? processor.mixValue->load() : juce::Decibels::decibelsToGain (processor.outValue->load()); };
    const float start = current();
    setParameter (processor, c.parameter, c.to);
    const float target = current();
    ASSERT_NE (start, target);
    const int steps = juce::roundToInt (0.03 * c.rate);

    // The 200 extra samples check that the value stays on the target once the ramp is over.
    Signal constant (steps + 200);
    std::fill (constant.left.begin(), constant.left.end(), x);
    std::fill (constant.right.begin(), constant.right.end(), x);
    // Chunks of 7 make the ramp continue across many calls. At 48 kHz its 1440 steps end inside a
    // chunk; at 44.1 kHz its 1323 steps end exactly on a chunk boundary.
    play (processor, constant, 0, constant.size(), 7);

    for (int k = 0; k < constant.size(); ++k)
    {
        const double value = mixAt (k, start, target, steps);
        // The parameter that is not gliding stays at its default, which must be a full mix or
        // unity gain for this to hold.
        const double m = isMix ? value : 1.0;
        const double g = isMix ? 1.0 : value;
        // No limiter term is needed: the loudest expected value is about 0.381 * 1.995 = 0.76,
        // still under the knee.
        const double expected = (wet * m + x * (1.0 - m)) * g;
        ASSERT_NEAR (constant.left[(size_t) k], expected, 2.0e-5) << "sample " << k;
        ASSERT_EQ (constant.right[(size_t) k], constant.left[(size_t) k]) << "sample " << k;
    }

    // The expected values contain no recipe fade, so the fade must be fully open.
    EXPECT_EQ (processor.wetFade, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (MixAndOut,
                          OutputGlide,
                          ::testing::Values (GlideCase { "MixDown48000", "mix", 1.0f, 0.25f, 48000.0 },
                                             GlideCase { "MixUp44100", "mix", 0.0f, 0.8f, 44100.0 },
                                             GlideCase { "OutDown48000", "out", 0.0f, -12.0f, 48000.0 },
                                             GlideCase { "OutUp44100", "out", -24.0f, 6.0f, 44100.0 }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

//==============================================================================
struct BurstCase
{
    const char* name;
    float left;
    float right;
};

class OutputNonFinite : public ::testing::TestWithParam<BurstCase>
{
};

// Two identical processors get the same signal except for the burst, which is zeros in the
// reference. After the burst the outputs must match exactly, so a bad sample has to count as a
// zero before it reaches any feedback. During the burst only finiteness is required.
TEST_P (OutputNonFinite, BurstGivesFiniteOutputAndLeavesNoTrace)
{
    const double rate = 48000.0;
    const int burstStart = 2400, burstLength = 100, total = 12000;

    // Roll 9999 runs ECHO, SPACE and FLANGE, whose feedback would keep a NaN for ever.
    TumbrixProcessor hit, reference;

    for (auto* p : { &hit, &reference })
    {
        setParameter (*p, "roll", 9999.0f);
        p->prepareToPlay (rate, 512);
    }

    auto withBurst = Signal::tones (total, rate, 0.3f);
    auto withZeros = withBurst;

    for (int i = burstStart; i < burstStart + burstLength; ++i)
    {
        // Each third sample swaps the sides, so in the mixed cases both channels see both values.
        // The reference has zeros on both sides, so a finite value in a case must be 0.
        const bool alternate = (i % 3) == 0;
        withBurst.left[(size_t) i] = alternate ? GetParam().right : GetParam().left;
        withBurst.right[(size_t) i] = alternate ? GetParam().left : GetParam().right;
        withZeros.left[(size_t) i] = withZeros.right[(size_t) i] = 0.0f;
    }

    play (hit, withBurst);
    play (reference, withZeros);

    float loudestAfter = 0.0f;

    for (int i = 0; i < total; ++i)
    {
        const auto k = (size_t) i;
        ASSERT_TRUE (std::isfinite (withBurst.left[k]) && std::isfinite (withBurst.right[k])) << "sample " << i;

        if (i >= burstStart + burstLength)
        {
            ASSERT_EQ (withBurst.left[k], withZeros.left[k]) << "sample " << i;
            ASSERT_EQ (withBurst.right[k], withZeros.right[k]) << "sample " << i;
            loudestAfter = juce::jmax (loudestAfter, std::abs (withBurst.left[k]));
        }
    }

    // Exact agreement would also hold for two silent outputs; this requires sound after the burst.
    EXPECT_GT (loudestAfter, 0.05f);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        EXPECT_TRUE (std::isfinite (hit.blockLevels[(size_t) b].load())) << tumbrix::blockName (b);
}

INSTANTIATE_TEST_SUITE_P (Kinds,
                          OutputNonFinite,
                          ::testing::Values (BurstCase { "NaN", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() },
                                             BurstCase { "PlusInfinity", std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() },
                                             BurstCase { "MinusInfinity", -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() },
                                             BurstCase { "Mixed", std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() },
                                             BurstCase { "OneSideAtATime", std::numeric_limits<float>::infinity(), 0.0f }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

TEST (OutputNonFiniteBlock, FaultInsideTheChainNeverReachesTheHost)
{
    TumbrixProcessor processor;
    // A partial mix sends both the broken wet signal and the valid dry signal into the same sum.
    setParameter (processor, "mix", 0.75f);
    processor.prepareToPlay (48000.0, 512);
    applyNoBlocks (processor);

    // An infinite depth makes PULSE itself produce infinities and NaN.
    tumbrix::Recipe broken;
    broken.active[tumbrix::pulseBlock] = true;
    broken.pulseDepth = std::numeric_limits<float>::infinity();
    processor.apply (broken);

    auto output = Signal::tones (4800, 48000.0, 0.5f);
    play (processor, output);

    for (size_t i = 0; i < output.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (output.left[i]) && std::isfinite (output.right[i])) << "sample " << i;
        ASSERT_LE (std::abs (output.left[i]), 0.98f) << "sample " << i;
    }

    // The 4832 samples played fill the 4096-slot ring more than once, so each slot holds a value
    // written during the run, most of them with the broken recipe active.
    for (const auto& wet : processor.scopeWet)
        ASSERT_TRUE (std::isfinite (wet.load()));
}

//==============================================================================
namespace
{
/** The output stage worked out one sample at a time in single precision from its documented steps,
    with framework glides of its own. Its input is what the chain leaves in its work and dry buffers.
*/
class OutputModel
{
public:
    // The fade covers its full range in 12 ms, so at 48 kHz each sample moves it by 1/576. Both
    // glides start settled on the given values, so the first chunk has no ramp.
    OutputModel (double rate, float mixValue, float outDecibels)
        : step ((float) (1.0 / (rate * 0.012)))
    {
        mix.reset (rate, 0.03);
        mix.setCurrentAndTargetValue (mixValue);
        gain.reset (rate, 0.03);
        gain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outDecibels));
    }

    // Single-precision twin of the reference curve. The operations and their order affect the last
    // bit, so rearranging them can break the exact comparison.
    static float limit (float x)
    {
        const float magnitude = std::abs (x);
        return magnitude <= 0.8f ? x : std::copysign (0.8f + 0.18f * std::tanh ((magnitude - 0.8f) / 0.18f), x);
    }

    /** The chunk the processor has just played: host samples (the mean when mono) and scope values. */
    void run (const TumbrixProcessor& processor, int n, bool mono)
    {
        // Call this after the processor has run the same chunk and before the next, because it
        // reads that chunk's buffers. Targets are taken once per chunk; an unchanged target lets a
        // running glide continue.
        mix.setTargetValue (processor.mixValue->load());
        gain.setTargetValue (juce::Decibels::decibelsToGain (processor.outValue->load()));

        for (int i = 0; i < n; ++i)
        {
            // The fade moves before it is used, so the first sample after a change is already one
            // step down. Clamping keeps accumulated rounding from carrying it past 0 or 1.
            fade = pending ? std::max (fade - step, 0.0f) : std::min (fade + step, 1.0f);
            // Both glides advance once per sample pair, outside the channel loop; advancing them
            // per channel would halve their length.
            const float m = mix.getNextValue();
            const float g = gain.getNextValue();
            float out[2], dry[2];

            for (int ch = 0; ch < 2; ++ch)
            {
                const float wet = processor.workBuffer.getSample (ch, i);
                dry[ch] = processor.dryBuffer.getSample (ch, i);
                // The fade scales only the wet part, so the dry share of the mix keeps its level
                // while a recipe is exchanged.
                const float mixed = (wet * fade * m + dry[ch] * (1.0f - m)) * g;
                nonFinite += std::isfinite (mixed) ? 0 : 1;
                // A non-finite sum becomes 0 before the limiter, since tanh would pass a NaN
                // through and turn an infinity into a plausible 0.98.
                out[ch] = limit (std::isfinite (mixed) ? mixed : 0.0f);
                limited += out[ch] != mixed && std::isfinite (mixed) ? 1 : 0;
            }

            // The mean is taken after limiting. It is both the scope's wet value and, in mono, the
            // sample the host receives.
            const float mean = (out[0] + out[1]) * 0.5f;
            left[(size_t) i] = mono ? mean : out[0];
            right[(size_t) i] = out[1];
            scopeDry[(size_t) i] = (dry[0] + dry[1]) * 0.5f;
            scopeWet[(size_t) i] = mean;
        }

        // The recipe swaps at the end of the chunk in which the fade reaches 0.
        pending = pending && fade > 0.0f;
    }

    // Set by the test when the roll parameter changes. While true the fade runs down; once it
    // reaches 0 this clears and the fade rises again.
    bool pending = false;
    float fade = 1.0f;
    int nonFinite = 0, limited = 0;
    // Holds one chunk, overwritten by each call, so a chunk may not be longer than maxChunk.
    std::array<float, TumbrixProcessor::maxChunk> left {}, right {}, scopeDry {}, scopeWet {};

private:
    const float step;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix, gain;
};

// Comparing bit patterns is stricter than comparing floats: 0 and -0 compare equal as floats but
// have different bits.
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

struct BitsCase
{
    const char* name;
    // Chunk lengths, repeated in order until the signal is used up.
    std::vector<int> chunks;
    bool mono;
};
} // namespace

class OutputBits : public ::testing::TestWithParam<BitsCase>
{
};

TEST_P (OutputBits, EverySampleIsTheDocumentedStepsToTheBit)
{
    const double rate = 48000.0;
    const int total = 9000;
    // The moments are sample positions. Each takes effect at the first chunk that starts at or
    // after it, so 1000 means sample 1024 with chunks of 32.
    const int heavyRoll = 2894, brokenFrom = 1000, brokenUntil = 1500, mixAt = 2000, outAt = 4000, rollAt = 6000;

    TumbrixProcessor processor;
    setParameter (processor, "roll", (float) heavyRoll);
    setParameter (processor, "mix", 0.8f);
    setParameter (processor, "out", 12.0f);
    processor.prepareToPlay (rate, 512);
    OutputModel model (rate, 0.8f, 12.0f);

    // Only the pulse depth differs from the recipe the roll gives, so the other blocks run as they
    // normally would.
    tumbrix::Recipe broken = tumbrix::roll (heavyRoll, processor.currentWild(), true);
    broken.pulseDepth = std::numeric_limits<float>::infinity();

    auto signal = Signal::tones (total, rate, 0.9f);
    const auto& chunks = GetParam().chunks;
    const bool mono = GetParam().mono;
    int steadyChunks = 0;
    int previous = -1;

    for (int s = 0, c = 0; s < total; ++c)
    {
        const int n = juce::jmin (chunks[(size_t) c % chunks.size()], total - s);
        // True for exactly one chunk per moment: the first whose start has reached it while the
        // previous start had not.
        const auto reaches = [&] (int moment)
        { return s >= moment && previous < moment; };

        // Every kind of moment: blocks that produce NaN, a mix glide, an out glide, a faded recipe change.
        if (reaches (brokenFrom))
            processor.apply (broken);
        if (reaches (brokenUntil))
        {
            // The feedback lines would keep the NaN until the recipe change.
            processor.clearTails();
            processor.apply (tumbrix::roll (heavyRoll, processor.currentWild(), true));
        }
        if (reaches (mixAt))
            setParameter (processor, "mix", 0.3f);
        if (reaches (outAt))
            setParameter (processor, "out", 3.0f);
        if (reaches (rollAt))
        {
            setParameter (processor, "roll", 7.0f);
            // The roll parameter changes the recipe through a fade, so the model must be told. The
            // direct apply calls above leave the model's fade alone.
            model.pending = true;
        }

        // Read before the chunk runs, because the call moves the write position past the samples
        // to be compared.
        const int pos = processor.scopeWrite.load();
        steadyChunks += processor.mixSmoothed.isSmoothing() || processor.gainSmoothed.isSmoothing() || model.pending || model.fade < 1.0f ? 0 : 1;

        // In mono the second pointer is null and the channel count is 1, so the routine must not
        // touch a right channel.
        float* channels[2] = { signal.left.data() + s, mono ? nullptr : signal.right.data() + s };
        processor.runChunk (channels, mono ? 1 : 2, n, 120.0);
        model.run (processor, n, mono);

        for (int i = 0; i < n; ++i)
        {
            const auto ring = (size_t) ((pos + i) % TumbrixProcessor::scopeSize);
            ASSERT_EQ (bitsOf (signal.left[(size_t) (s + i)]), bitsOf (model.left[(size_t) i])) << "sample " << s + i;
            if (! mono)
            {
                ASSERT_EQ (bitsOf (signal.right[(size_t) (s + i)]), bitsOf (model.right[(size_t) i])) << "sample " << s + i;
            }
            ASSERT_EQ (bitsOf (processor.scopeDry[ring].load()), bitsOf (model.scopeDry[(size_t) i])) << "sample " << s + i;
            ASSERT_EQ (bitsOf (processor.scopeWet[ring].load()), bitsOf (model.scopeWet[(size_t) i])) << "sample " << s + i;
        }

        ASSERT_EQ (processor.scopeWrite.load(), (pos + n) % TumbrixProcessor::scopeSize) << "sample " << s;
        // Must be stored before the position advances; otherwise the next chunk would see equal
        // starts and no moment would fire.
        previous = s;
        s += n;
    }

    // The run went through each path: non-finite samples, the limiter, the whole fade, steady chunks.
    EXPECT_GT (model.nonFinite, 0);
    EXPECT_GT (model.limited, 0);
    EXPECT_EQ (processor.appliedRoll, 7);
    EXPECT_EQ (model.fade, 1.0f);
    EXPECT_GT (steadyChunks, 0);
}

// The lengths run from a single sample to a full chunk. The mixed lists change length from call to
// call, so glides, fades and ring wraps fall at varying offsets.
INSTANTIATE_TEST_SUITE_P (Chunks,
                          OutputBits,
                          ::testing::Values (BitsCase { "Stereo32", { 32 }, false },
                                             BitsCase { "Stereo1", { 1 }, false },
                                             BitsCase { "Stereo3", { 3 }, false },
                                             BitsCase { "Stereo5", { 5 }, false },
                                             BitsCase { "Stereo31", { 31 }, false },
                                             BitsCase { "StereoMixed", { 4, 7, 32, 1, 13, 2 }, false },
                                             BitsCase { "Mono32", { 32 }, true },
                                             BitsCase { "MonoMixed", { 5, 31, 6 }, true }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });
