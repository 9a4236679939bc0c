/*
 * Plays made-up signals through the chain, and through its output stage alone, and compares the
 * result with curves and ramps worked out here. The steps under test are the blend of effected and
 * dry signal, the output gain, the replacement of non-finite samples by 0, the soft limit and the
 * means written to the scope rings. Most tests go through ChainRig, which hands its settings over
 * with each chunk, so a test changes a setting between two calls of play and the change arrives
 * with the next chunk. A rig must be prepared before it plays. The last test leaves the chain out
 * and runs the stage in step with OutputModel, comparing the two bit by bit.
 */
#include "Chain.h"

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
/** The limiter's curve, worked out in double precision. */
double softLimitCurve (double x)
{
    const double magnitude = std::abs (x);

    if (magnitude <= 0.8)
        return x;

    // The curve leaves the knee at 0.8 with slope 1, so there is no step or corner, and it
    // approaches 0.98. For x = 1.0 the tanh of 0.2 / 0.18 is about 0.804, which gives 0.8 + 0.145
    // = 0.945. copysign puts the sign back, as the sum is made from the magnitude.
    return std::copysign (0.8 + 0.18 * std::tanh ((magnitude - 0.8) / 0.18), x);
}

// A stereo signal held as two vectors of equal length. They start filled with zeros, so a Signal
// made from a length alone is silence.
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
            // Time is already multiplied by two pi, so 220 and 347 are plain frequencies in hertz.
            // Differing frequencies and a phase offset keep the sides apart, so swapped channels
            // would fail a comparison.
            const double t = juce::MathConstants<double>::twoPi * i / rate;
            s.left[(size_t) i] = (float) (peak * std::sin (220.0 * t));
            s.right[(size_t) i] = (float) (peak * std::sin (347.0 * t + 0.5));
        }

        return s;
    }

    int size() const { return (int) left.size(); }

    std::vector<float> left, right;
};

/** A chain alone, played at 120 bpm with the settings a test gives it. */
struct ChainRig
{
    void prepare (double rate) { chain.prepare (rate); }

    /** Plays part of a signal in place, in chunks of at most 32 samples. */
    void play (Signal& s, int first, int count, int chunk = tumbrix::maxChunk)
    {
        // The last chunk is cut to what is left: 100 samples in chunks of 32 run as 32, 32, 32 and
        // 4. A chunk argument above tumbrix::maxChunk would break the limit that the default
        // keeps.
        for (int start = first; start < first + count; start += chunk)
        {
            float* channels[2] = { s.left.data() + start, s.right.data() + start };
            chain.runChunk (channels, 2, juce::jmin (chunk, first + count - start), 120.0, settings);
        }
    }

    void play (Signal& s) { play (s, 0, s.size()); }

    /** Every block off: the chain hands the input straight to the output stage. */
    void applyNoBlocks()
    {
        // One silent chunk runs with the rig's settings before the empty recipe is applied by
        // hand. Later play calls pass the same settings, so they ask for no new recipe that would
        // replace this one.
        Signal first (32);
        play (first);
        chain.apply (tumbrix::Recipe {});
    }

    tumbrix::Chain chain;
    tumbrix::ChainSettings settings;
};
} // namespace

//==============================================================================
namespace
{
// Two ways to arrive at mix 0: it stands from the first chunk, or the mix glides down to it after
// some audio has played.
struct MixZeroCase
{
    const char* name;
    bool setBeforePrepare;
};

class OutputMixZero : public ::testing::TestWithParam<MixZeroCase>
{
};
} // namespace

TEST_P (OutputMixZero, OutputIsTheDryInputAtTheOutputGain)
{
    const double rate = 48000.0;
    ChainRig rig;
    rig.settings.outDecibels = 6.0f;

    if (GetParam().setBeforePrepare)
        rig.settings.mix = 0.0f;

    // prepare takes the rate alone; the settings reach the chain with the first chunk. When mix 0
    // is set beforehand, the compared samples begin with that first chunk, so the value must stand
    // at once, with no glide from another mix.
    rig.prepare (rate);

    if (! GetParam().setBeforePrepare)
    {
        auto before = Signal::tones (2400, rate, 0.6f);
        rig.play (before);
        rig.settings.mix = 0.0f;

        // 0.03 s of glide at 48 kHz is 1440 samples.
        auto glide = Signal::tones (1440, rate, 0.6f);
        // This stretch is played but not compared, since part of the effected signal is still
        // audible during it. Its 1440 samples are 45 whole chunks, so the comparison begins with
        // the first chunk after the glide.
        rig.play (glide);
    }

    // +6 dB is a factor of about 1.995, which lifts the 0.6 peak to about 1.197. Inputs above
    // about 0.401 therefore pass the knee, and both branches of the limiter's curve are compared.
    const float gain = juce::Decibels::decibelsToGain (rig.settings.outDecibels);
    const auto input = Signal::tones (9600, rate, 0.6f);
    auto output = input;

    // Whatever the blocks do, and through a recipe change and a wild change, none of it is heard.
    rig.play (output, 0, 4800);
    rig.settings.roll = 9999;
    rig.settings.wild = 1.0f;
    rig.play (output, 4800, 4800);
    // Shows that the new roll did take over within the 4800 samples, so the dry output was held
    // through a real recipe change and not through one still waiting.
    EXPECT_EQ (rig.chain.appliedSettings().roll, 9999);

    int limited = 0;

    for (size_t i = 0; i < input.left.size(); ++i)
    {
        const float dryLeft = input.left[i] * gain;
        const float dryRight = input.right[i] * gain;
        ASSERT_NEAR (output.left[i], softLimitCurve (dryLeft), 1.0e-6) << "sample " << i;
        ASSERT_NEAR (output.right[i], softLimitCurve (dryRight), 1.0e-6) << "sample " << i;
        limited += std::abs (dryLeft) > 0.8f ? 1 : 0;
    }

    // Guards the test itself: without a sample above the knee, the comparison would say nothing
    // about the limiter.
    EXPECT_GT (limited, 0);
}

INSTANTIATE_TEST_SUITE_P (Mix,
                          OutputMixZero,
                          ::testing::Values (MixZeroCase { "SetBeforePrepare", true }, MixZeroCase { "AfterTheGlide", false }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

//==============================================================================
TEST (OutputLimit, FullScaleAtPlusTwelveDecibels)
{
    const double rate = 44100.0;
    ChainRig rig;
    rig.settings.outDecibels = 12.0f;
    // With mix 0 the level ahead of the limiter is known to be input times gain, so each sample
    // can be sorted to one side of the knee by calculation.
    rig.settings.mix = 0.0f;
    rig.prepare (rate);

    const float gain = juce::Decibels::decibelsToGain (rig.settings.outDecibels);
    ASSERT_NEAR (gain, 3.981f, 0.001f);

    const auto input = Signal::tones (4410, rate, 1.0f);
    auto output = input;
    rig.play (output);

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
                // The bound includes 0.98 itself. At full scale the tanh's argument is (3.981 -
                // 0.8) / 0.18, about 17.7, where single precision rounds the result to 1.
                ASSERT_LE (std::abs (out), 0.98f) << "sample " << i;
                ASSERT_EQ (std::signbit (out), std::signbit (x)) << "sample " << i;
            }
            else
            {
                // Equality is exact: up to the knee the limiter must return its input unchanged.
                // That is why x is worked out in single precision.
                ASSERT_EQ (out, x) << "sample " << i;
            }
        }
    }

    // Both channels are counted, so 8820 values are checked and more than half must be above the
    // knee. Here that means an input beyond about 0.201, where a full-scale sine spends most of
    // its time.
    EXPECT_GT (above, 4410);
}

TEST (OutputLimit, FullyEffectedRollsStayBelowTheCeiling)
{
    for (const int roll : { 7, 9999 })
    {
        SCOPED_TRACE (roll);
        ChainRig rig;
        rig.settings.roll = roll;
        rig.settings.wild = 1.0f;
        rig.settings.outDecibels = 12.0f;
        rig.prepare (44100.0);

        auto output = Signal::tones (8820, 44100.0, 1.0f);
        rig.play (output);

        float loudest = 0.0f;

        for (size_t i = 0; i < output.left.size(); ++i)
            loudest = juce::jmax (loudest, std::abs (output.left[i]), std::abs (output.right[i]));

        // The lower bound proves that the signal got past the knee; a silent or quiet roll would
        // satisfy the ceiling without testing it.
        EXPECT_GT (loudest, 0.8f);
        EXPECT_LE (loudest, 0.98f);
    }
}

namespace
{
// One constant input level for the limiter. The test feeds it to the left and its negative to the
// right, so each point also checks that the curve treats both signs alike.
struct LimitPoint
{
    const char* name;
    float input;
};

class OutputSoftLimit : public ::testing::TestWithParam<LimitPoint>
{
};
} // namespace

TEST_P (OutputSoftLimit, FollowsTheTanhKnee)
{
    ChainRig rig;
    rig.prepare (48000.0);
    rig.applyNoBlocks();

    Signal constant (64);
    std::fill (constant.left.begin(), constant.left.end(), GetParam().input);
    std::fill (constant.right.begin(), constant.right.end(), -GetParam().input);
    rig.play (constant);

    // The tolerance is fine enough to tell the knee from a straight line even at 0.81, where the
    // curve gives about 0.80999, some 1.0e-5 lower. At 0.8f the double-precision curve takes its
    // tanh branch, because 0.8f is slightly above 0.8, but the curve is continuous there and the
    // result agrees.
    const double expected = softLimitCurve (GetParam().input);

    for (int i = 0; i < constant.size(); ++i)
    {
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
    ChainRig rig;
    rig.prepare (rate);
    auto& scope = rig.chain.scope;
    constexpr int ringSize = tumbrix::ScopeRings::size;
    ASSERT_EQ (scope.write.load(), 0);

    // Chunks of 31 samples do not divide the ring, so the wrap falls inside a chunk.
    const int chunk = 31;
    // 140 chunks of 31 are 4340 samples, 244 more than the ring holds. The 133rd chunk starts at
    // 4092, so four samples go to the end of the ring and 27 to its start.
    const int chunks = 140;
    const auto input = Signal::tones (chunk * chunks, rate, 0.4f);
    // The chain writes over its input, so the original is kept apart for the comparison with the
    // dry ring.
    auto output = input;

    for (int c = 0; c < chunks; ++c)
    {
        float* channels[2] = { output.left.data() + c * chunk, output.right.data() + c * chunk };
        rig.chain.runChunk (channels, 2, chunk, 120.0, rig.settings);
        ASSERT_EQ (scope.write.load(), ((c + 1) * chunk) % ringSize) << "chunk " << c;
    }

    // The ring holds the last 4096 samples, the oldest at the write position.
    const int total = chunk * chunks;

    for (int s = total - ringSize; s < total; ++s)
    {
        const auto i = (size_t) s;
        const auto pos = (size_t) (s % ringSize);
        ASSERT_EQ (scope.dry[pos].load(), (input.left[i] + input.right[i]) * 0.5f) << "sample " << s;
        // The wet ring holds the mean of the finished output, after mix, gain and limit, and not
        // the bare effected signal.
        ASSERT_EQ (scope.wet[pos].load(), (output.left[i] + output.right[i]) * 0.5f) << "sample " << s;
    }
}

//==============================================================================
namespace
{
// One linear ramp of either the mix or the output level, from a settled value to a new one. The
// setting that is not moved stays at its default, which the expected value takes as mix 1 and 0
// dB.
struct GlideCase
{
    const char* name;
    bool isMix; // the mix, or else the output level in dB
    float from;
    float to;
    double rate;
};

class OutputGlide : public ::testing::TestWithParam<GlideCase>
{
};
} // namespace

TEST_P (OutputGlide, FollowsALinearRampOverThirtyMilliseconds)
{
    const auto& c = GetParam();
    ChainRig rig;
    float& setting = c.isMix ? rig.settings.mix : rig.settings.outDecibels;
    setting = c.from;
    rig.prepare (c.rate);

    // GRIT alone at full drive turns a constant 0.1 into a known, much louder constant.
    Signal first (32);
    // The first chunk makes the chain start at c.from. The setting may change only after it, or
    // there would be no earlier value to glide from.
    rig.play (first);
    tumbrix::Recipe grit;
    grit.active[tumbrix::gritBlock] = true;
    grit.gritDrive = 1.0f;
    rig.chain.apply (grit);

    const float x = 0.1f;
    // tanh (1.0) x 0.5 / tanh (5.0) is about 0.381. Even at the largest gain used, +6 dB, that is
    // about 0.76, below the knee, so the expected value needs no limiter.
    const double wet = std::tanh (x * 10.0) * (0.5 / std::tanh (5.0));

    const auto mixAt = [&] (int k, float mixFrom, float mixTo, int steps)
    {
        // The ramp has already moved by one step at its first sample, hence k + 1. From mix 1 to
        // 0.25 over 1440 steps, sample 719 stands at 1 - 0.75 x 720 / 1440 = 0.625. The same ramp
        // serves for the gain.
        return k + 1 >= steps ? (double) mixTo : mixFrom + (mixTo - mixFrom) * (k + 1.0) / steps;
    };

    const bool isMix = c.isMix;
    // The level is converted to a gain before the ramp is worked out, so it is linear in gain and
    // not in decibels: halfway from 0 to -12 dB the factor is about 0.626, or -4.1 dB. It reads
    // the live setting, so the start must be taken before the setting is changed.
    const auto current = [&]
    { return isMix ? rig.settings.mix : juce::Decibels::decibelsToGain (rig.settings.outDecibels); };
    const float start = current();
    setting = c.to;
    const float target = current();
    ASSERT_NE (start, target);
    const int steps = juce::roundToInt (0.03 * c.rate);

    // The 200 extra samples check that the target holds once the ramp is over. With chunks of 7,
    // the 1440-step ramp ends inside a chunk.
    Signal constant (steps + 200);
    std::fill (constant.left.begin(), constant.left.end(), x);
    std::fill (constant.right.begin(), constant.right.end(), x);
    rig.play (constant, 0, constant.size(), 7);

    for (int k = 0; k < constant.size(); ++k)
    {
        const double value = mixAt (k, start, target, steps);
        const double m = isMix ? value : 1.0;
        const double g = isMix ? 1.0 : value;
        const double expected = (wet * m + x * (1.0 - m)) * g;
        ASSERT_NEAR (constant.left[(size_t) k], expected, 2.0e-5) << "sample " << k;
        ASSERT_EQ (constant.right[(size_t) k], constant.left[(size_t) k]) << "sample " << k;
    }

    EXPECT_EQ (rig.chain.wetFade(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (MixAndOut,
                          OutputGlide,
                          ::testing::Values (GlideCase { "MixDown48000", true, 1.0f, 0.25f, 48000.0 },
                                             GlideCase { "MixUp44100", true, 0.0f, 0.8f, 44100.0 },
                                             GlideCase { "OutDown48000", false, 0.0f, -12.0f, 48000.0 },
                                             GlideCase { "OutUp44100", false, -24.0f, 6.0f, 44100.0 }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

//==============================================================================
namespace
{
struct BurstCase
{
    const char* name;
    float left;
    float right;
};

class OutputNonFinite : public ::testing::TestWithParam<BurstCase>
{
};
} // namespace

TEST_P (OutputNonFinite, BurstGivesFiniteOutputAndLeavesNoTrace)
{
    const double rate = 48000.0;
    const int burstStart = 2400, burstLength = 100, total = 12000;

    // Roll 9999 runs ECHO, SPACE and FLANGE, whose feedback would keep a NaN for ever.
    ChainRig hit, reference;

    for (auto* r : { &hit, &reference })
    {
        r->settings.roll = 9999;
        r->prepare (rate);
    }

    auto withBurst = Signal::tones (total, rate, 0.3f);
    auto withZeros = withBurst;

    // The burst covers samples 2400 to 2499 and ends four samples into a chunk of 32. The other 28
    // must match the reference, so bad input has to be replaced sample by sample, not by silencing
    // the chunk.
    for (int i = burstStart; i < burstStart + burstLength; ++i)
    {
        const bool alternate = (i % 3) == 0;
        withBurst.left[(size_t) i] = alternate ? GetParam().right : GetParam().left;
        withBurst.right[(size_t) i] = alternate ? GetParam().left : GetParam().right;
        withZeros.left[(size_t) i] = withZeros.right[(size_t) i] = 0.0f;
    }

    hit.play (withBurst);
    reference.play (withZeros);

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

    // Two silent outputs would also be equal; this shows that the chain still plays after the
    // burst.
    EXPECT_GT (loudestAfter, 0.05f);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        EXPECT_TRUE (std::isfinite (hit.chain.meters.levels[(size_t) b].load())) << tumbrix::blockName (b);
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
    ChainRig rig;
    rig.settings.mix = 0.75f;
    rig.prepare (48000.0);
    rig.applyNoBlocks();

    // An infinite depth makes PULSE itself produce infinities and NaN.
    tumbrix::Recipe broken;
    broken.active[tumbrix::pulseBlock] = true;
    broken.pulseDepth = std::numeric_limits<float>::infinity();
    rig.chain.apply (broken);

    auto output = Signal::tones (4800, 48000.0, 0.5f);
    rig.play (output);

    for (size_t i = 0; i < output.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (output.left[i]) && std::isfinite (output.right[i])) << "sample " << i;
        ASSERT_LE (std::abs (output.left[i]), 0.98f) << "sample " << i;
    }

    // The 4800 samples fill the whole ring of 4096, so each value read here comes from the broken
    // recipe.
    for (const auto& wet : rig.chain.scope.wet)
        ASSERT_TRUE (std::isfinite (wet.load()));
}

//==============================================================================
namespace
{
/** The output stage worked out one sample at a time in single precision from its documented steps,
    with framework glides of its own.
*/
class OutputModel
{
public:
    OutputModel (double rate, float mixValue, float outDecibels)
        : step ((float) (1.0 / (rate * 0.012)))
    {
        mix.reset (rate, 0.03);
        mix.setCurrentAndTargetValue (mixValue);
        gain.reset (rate, 0.03);
        gain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outDecibels));
    }

    static float limit (float x)
    {
        const float magnitude = std::abs (x);
        return magnitude <= 0.8f ? x : std::copysign (0.8f + 0.18f * std::tanh ((magnitude - 0.8f) / 0.18f), x);
    }

    /** One chunk of n samples of wet and dry, both channels: host samples (the mean when mono) and scope values. */
    void run (const float* const* wetIn, const float* const* dryIn, int n, bool mono, float mixTarget, float outDecibels)
    {
        mix.setTargetValue (mixTarget);
        gain.setTargetValue (juce::Decibels::decibelsToGain (outDecibels));

        for (int i = 0; i < n; ++i)
        {
            // The fade moves before it is used and scales the effected part alone. At 48 kHz a
            // step is 1 / 576, so each direction takes about 576 samples.
            fade = pending ? std::max (fade - step, 0.0f) : std::min (fade + step, 1.0f);
            const float m = mix.getNextValue();
            const float g = gain.getNextValue();
            float out[2], dry[2];

            for (int ch = 0; ch < 2; ++ch)
            {
                const float wet = wetIn[ch][i];
                dry[ch] = dryIn[ch][i];
                const float mixed = (wet * fade * m + dry[ch] * (1.0f - m)) * g;
                nonFinite += std::isfinite (mixed) ? 0 : 1;
                // Non-finite values become 0 ahead of the limit, so the scope mean below is built
                // from finite samples too.
                out[ch] = limit (std::isfinite (mixed) ? mixed : 0.0f);
                limited += out[ch] != mixed && std::isfinite (mixed) ? 1 : 0;
            }

            const float mean = (out[0] + out[1]) * 0.5f;
            left[(size_t) i] = mono ? mean : out[0];
            right[(size_t) i] = out[1];
            scopeDry[(size_t) i] = (dry[0] + dry[1]) * 0.5f;
            scopeWet[(size_t) i] = mean;
        }

        // The chain swaps the recipe at the end of the chunk in which the fade reaches 0.
        pending = pending && fade > 0.0f;
    }

    bool pending = false;
    float fade = 1.0f;
    int nonFinite = 0, limited = 0;
    std::array<float, tumbrix::maxChunk> left {}, right {}, scopeDry {}, scopeWet {};

private:
    const float step;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix, gain;
};

std::uint32_t bitsOf (float x)
{
    // Comparing bits is stricter than comparing floats: it tells 0 from -0, and lets a NaN match
    // an identical NaN.
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

struct BitsCase
{
    const char* name;
    std::vector<int> chunks;
    bool mono;
};
} // namespace

namespace
{
class OutputBits : public ::testing::TestWithParam<BitsCase>
{
};
} // namespace

TEST_P (OutputBits, EverySampleIsTheDocumentedStepsToTheBit)
{
    const double rate = 48000.0;
    const int total = 9000;
    // The moments are spaced so that the changes do not overlap: each glide lasts 1440 samples,
    // and the fade down and up about 1152.
    const int brokenFrom = 1000, brokenUntil = 1500, mixAt = 2000, outAt = 4000, rollAt = 6000;

    tumbrix::OutputStage stage;
    tumbrix::ScopeRings scope;
    tumbrix::OutputStage::Fade fade;
    float mix = 0.8f, out = 12.0f;
    stage.prepare (rate);
    stage.startAt (mix, out);
    OutputModel model (rate, mix, out);

    // What the chain hands the stage: a loud effected signal, with a stretch of NaN and infinities
    // as a broken block would leave, and the quieter dry input.
    auto wet = Signal::tones (total, rate, 1.7f);
    const auto dry = Signal::tones (total, rate, 0.9f);

    for (int i = brokenFrom; i < brokenUntil; ++i)
        wet.left[(size_t) i] = (i % 3) == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    Signal host (total);
    const auto& chunks = GetParam().chunks;
    const bool mono = GetParam().mono;
    int steadyChunks = 0;
    int previous = -1;

    for (int s = 0, c = 0; s < total; ++c)
    {
        const int n = juce::jmin (chunks[(size_t) c % chunks.size()], total - s);
        // True for just one chunk per moment, the first that starts at or after it. With chunks of
        // 32, moment 2000 is reached at sample 2016.
        const auto reaches = [&] (int moment)
        { return s >= moment && previous < moment; };

        // Every kind of moment: a mix glide, an out glide, a faded recipe change.
        if (reaches (mixAt))
            mix = 0.3f;
        if (reaches (outAt))
            out = 3.0f;
        if (reaches (rollAt))
            fade.falling = model.pending = true;

        // Read before the stage runs, because process moves the write position on.
        const int pos = scope.write.load();
        steadyChunks += stage.mixGlide.isSmoothing() || stage.gainGlide.isSmoothing() || model.pending || model.fade < 1.0f ? 0 : 1;

        const float* const wetChunk[2] = { wet.left.data() + s, wet.right.data() + s };
        const float* const dryChunk[2] = { dry.left.data() + s, dry.right.data() + s };
        float* const channels[2] = { host.left.data() + s, mono ? nullptr : host.right.data() + s };
        stage.process (wetChunk, dryChunk, channels, mono ? 1 : 2, n, mix, out, fade, scope);
        model.run (wetChunk, dryChunk, n, mono, mix, out);

        // The chain's swap at the end of the fade.
        if (fade.falling && fade.value <= 0.0f)
            fade.falling = false;

        for (int i = 0; i < n; ++i)
        {
            const auto ring = (size_t) ((pos + i) % tumbrix::ScopeRings::size);
            ASSERT_EQ (bitsOf (host.left[(size_t) (s + i)]), bitsOf (model.left[(size_t) i])) << "sample " << s + i;
            if (! mono)
            {
                ASSERT_EQ (bitsOf (host.right[(size_t) (s + i)]), bitsOf (model.right[(size_t) i])) << "sample " << s + i;
            }
            ASSERT_EQ (bitsOf (scope.dry[ring].load()), bitsOf (model.scopeDry[(size_t) i])) << "sample " << s + i;
            ASSERT_EQ (bitsOf (scope.wet[ring].load()), bitsOf (model.scopeWet[(size_t) i])) << "sample " << s + i;
        }

        ASSERT_EQ (fade.value, model.fade) << "sample " << s;
        ASSERT_EQ (scope.write.load(), (pos + n) % tumbrix::ScopeRings::size) << "sample " << s;
        // Must be set before s moves on, as reaches compares the starts of two successive chunks.
        previous = s;
        s += n;
    }

    // The run went through each path: non-finite samples, the limiter, the whole fade, steady chunks.
    EXPECT_GT (model.nonFinite, 0);
    EXPECT_GT (model.limited, 0);
    EXPECT_FALSE (fade.falling);
    EXPECT_EQ (model.fade, 1.0f);
    EXPECT_GT (steadyChunks, 0);
}

// The 9000 samples pass the end of the ring twice. Chunks of 32 and 1 meet that end exactly, while
// 3, 5 and 31 straddle it.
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
