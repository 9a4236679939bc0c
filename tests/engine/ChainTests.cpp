#include "BlockRig.h"
#include "Chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

namespace
{
using tumbrix::Recipe;
namespace blocks = tumbrix::blocks;

/** A quiet two-tone test signal, different on each side, well below the limiter's knee. */
float testSignal (int sample, int channel, double rate)
{
    const double hz = channel == 0 ? 220.0 : 330.0;
    return (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * hz * sample / rate));
}

struct Stereo
{
    float left = 0.0f, right = 0.0f;
};

/** A chain alone, played at 120 bpm with the settings a test gives it. */
struct ChainRig
{
    void prepare (double sampleRate)
    {
        rate = sampleRate;
        chain.prepare (rate);
    }

    /** Runs one chunk of a single stereo sample and returns what the chain wrote. */
    Stereo runSample (float left, float right)
    {
        float* channels[2] = { &left, &right };
        chain.runChunk (channels, 2, 1, 120.0, settings);
        return { left, right };
    }

    /** Runs the test signal from sample index start on, in chunks of up to 32 samples. */
    void runSignal (int start, int numSamples, int chunk = tumbrix::maxChunk)
    {
        float left[tumbrix::maxChunk], right[tumbrix::maxChunk];

        for (int done = 0; done < numSamples; done += chunk)
        {
            const int n = juce::jmin (chunk, numSamples - done);

            for (int i = 0; i < n; ++i)
            {
                left[i] = testSignal (start + done + i, 0, rate);
                right[i] = testSignal (start + done + i, 1, rate);
            }

            float* channels[2] = { left, right };
            chain.runChunk (channels, 2, n, 120.0, settings);
        }
    }

    tumbrix::Chain chain;
    tumbrix::ChainSettings settings;
    double rate = 48000.0;
};

bool allZero (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (ch, i) != 0.0f)
                return false;

    return true;
}

/** Every memory of the chain that holds signal: ECHO's line, TAPE's line, STUTTER's recording and slice. */
bool linesAreEmpty (const tumbrix::Chain& chain)
{
    return allZero (chain.get<blocks::Echo>().delayLine()) && allZero (chain.get<blocks::Tape>().delayLine()) && allZero (chain.get<blocks::Stutter>().recording()) && allZero (chain.get<blocks::Stutter>().frozenSlice());
}

#define TUMBRIX_EXPECT_SAME_FIELD(field) EXPECT_EQ (actual.field, expected.field) << #field

void expectSameRecipe (const Recipe& actual, const Recipe& expected)
{
    for (int b = 0; b < tumbrix::numBlocks; ++b)
        EXPECT_EQ (actual.active[b], expected.active[b]) << tumbrix::blockName (b);

    TUMBRIX_EXPECT_SAME_FIELD (filterType);
    TUMBRIX_EXPECT_SAME_FIELD (filterFreq);
    TUMBRIX_EXPECT_SAME_FIELD (filterRes);
    TUMBRIX_EXPECT_SAME_FIELD (filterSweep);
    TUMBRIX_EXPECT_SAME_FIELD (filterBeats);
    TUMBRIX_EXPECT_SAME_FIELD (gritDrive);
    TUMBRIX_EXPECT_SAME_FIELD (gritCrush);
    TUMBRIX_EXPECT_SAME_FIELD (chorusRate);
    TUMBRIX_EXPECT_SAME_FIELD (chorusDepth);
    TUMBRIX_EXPECT_SAME_FIELD (chorusMix);
    TUMBRIX_EXPECT_SAME_FIELD (echoDiv);
    TUMBRIX_EXPECT_SAME_FIELD (echoFeedback);
    TUMBRIX_EXPECT_SAME_FIELD (echoMix);
    TUMBRIX_EXPECT_SAME_FIELD (echoPingPong);
    TUMBRIX_EXPECT_SAME_FIELD (spaceSize);
    TUMBRIX_EXPECT_SAME_FIELD (spaceDamp);
    TUMBRIX_EXPECT_SAME_FIELD (spaceMix);
    TUMBRIX_EXPECT_SAME_FIELD (pulseDiv);
    TUMBRIX_EXPECT_SAME_FIELD (pulseDepth);
    TUMBRIX_EXPECT_SAME_FIELD (pulseShape);
    TUMBRIX_EXPECT_SAME_FIELD (phaserRate);
    TUMBRIX_EXPECT_SAME_FIELD (phaserDepth);
    TUMBRIX_EXPECT_SAME_FIELD (phaserFreq);
    TUMBRIX_EXPECT_SAME_FIELD (phaserFeedback);
    TUMBRIX_EXPECT_SAME_FIELD (phaserMix);
    TUMBRIX_EXPECT_SAME_FIELD (flangeRate);
    TUMBRIX_EXPECT_SAME_FIELD (flangeDepth);
    TUMBRIX_EXPECT_SAME_FIELD (flangeDelay);
    TUMBRIX_EXPECT_SAME_FIELD (flangeFeedback);
    TUMBRIX_EXPECT_SAME_FIELD (flangeMix);
    TUMBRIX_EXPECT_SAME_FIELD (ringFreq);
    TUMBRIX_EXPECT_SAME_FIELD (ringMix);
    TUMBRIX_EXPECT_SAME_FIELD (panBeats);
    TUMBRIX_EXPECT_SAME_FIELD (panDepth);
    TUMBRIX_EXPECT_SAME_FIELD (tapeWobble);
    TUMBRIX_EXPECT_SAME_FIELD (tapeWarmth);
    TUMBRIX_EXPECT_SAME_FIELD (tapeTone);
    TUMBRIX_EXPECT_SAME_FIELD (stutterDiv);
    TUMBRIX_EXPECT_SAME_FIELD (stutterBeats);
}

#undef TUMBRIX_EXPECT_SAME_FIELD

void expectApplied (const tumbrix::Chain& chain, int roll, float wild, bool twin)
{
    EXPECT_EQ (chain.appliedSettings().roll, roll);
    EXPECT_EQ (chain.appliedSettings().wild, wild);
    EXPECT_EQ (chain.appliedSettings().twin, twin);
    expectSameRecipe (chain.recipe(), tumbrix::roll (roll, wild, twin));
}

/** The fade step rounded to single precision, counted the way the output stage walks it. */
int fadeLength (double rate)
{
    const auto step = (float) (1.0 / (rate * 0.012));
    int samples = 0;

    for (float fade = 1.0f; fade > 0.0f; ++samples)
        fade = juce::jmax (fade - step, 0.0f);

    return samples;
}

/** The clocks of the blocks that keep one: FILTER's sweep, PULSE's division, RING MOD's carrier,
    AUTO PAN's sweep, TAPE's wow and flutter and STUTTER's beat count. */
std::vector<double> clocksOf (const tumbrix::Chain& chain)
{
    return { chain.get<blocks::Filter>().sweepPhase(),
             chain.get<blocks::Pulse>().divisionPhase(),
             chain.get<blocks::RingMod>().carrierPhase(),
             chain.get<blocks::AutoPan>().sweepPhase(),
             chain.get<blocks::Tape>().wowPhase(),
             chain.get<blocks::Tape>().flutterPhase(),
             chain.get<blocks::Stutter>().beat() };
}
} // namespace

//==============================================================================
namespace
{
struct PrepareCase
{
    const char* name;
    double firstRate;
    double rate;
    int longLine;
    int tapeLine;
};

class ChainPrepare : public ::testing::TestWithParam<PrepareCase>
{
};
} // namespace

TEST_P (ChainPrepare, SizesTheLinesAndStartsAfresh)
{
    const auto& c = GetParam();
    ChainRig rig;

    // Roll 2894 has every block on, so every line holds signal and every clock has moved before the
    // second preparation.
    rig.settings.roll = 2894;
    rig.prepare (c.firstRate);
    rig.runSignal (0, 4800);
    ASSERT_FALSE (allZero (rig.chain.get<blocks::Echo>().delayLine()));
    ASSERT_FALSE (allZero (rig.chain.get<blocks::Tape>().delayLine()));
    ASSERT_FALSE (allZero (rig.chain.get<blocks::Stutter>().recording()));

    for (const double clock : clocksOf (rig.chain))
        ASSERT_NE (clock, 0.0);

    // A recipe change half faded out and a mix glide under way; the host then prepares and plays
    // other mix and out values.
    rig.settings.roll = 7;
    rig.settings.mix = 0.25f;
    rig.runSignal (4800, 64);
    ASSERT_TRUE (rig.chain.changePending());
    ASSERT_LT (rig.chain.wetFade(), 1.0f);
    ASSERT_TRUE (rig.chain.output().mixGlide.isSmoothing());

    rig.settings.mix = 0.6f;
    rig.settings.outDecibels = -6.0f;
    rig.prepare (c.rate);

    EXPECT_EQ (rig.chain.sampleRate(), c.rate);

    const auto& stutter = rig.chain.get<blocks::Stutter>();

    for (const auto* line : { &rig.chain.get<blocks::Echo>().delayLine(), &stutter.recording(), &stutter.frozenSlice() })
    {
        EXPECT_EQ (line->getNumChannels(), 2);
        EXPECT_EQ (line->getNumSamples(), c.longLine);
        EXPECT_TRUE (allZero (*line));
    }

    const auto& tapeLine = rig.chain.get<blocks::Tape>().delayLine();
    EXPECT_EQ (tapeLine.getNumChannels(), 2);
    EXPECT_EQ (tapeLine.getNumSamples(), c.tapeLine);
    EXPECT_TRUE (allZero (tapeLine));

    EXPECT_EQ (rig.chain.appliedSettings().roll, -1);
    EXPECT_EQ (rig.chain.wetFade(), 1.0f);
    EXPECT_FALSE (rig.chain.changePending());
    EXPECT_EQ (rig.chain.get<blocks::Echo>().currentDelay(), 0.0f);

    for (const double clock : clocksOf (rig.chain))
        EXPECT_EQ (clock, 0.0);

    // The roll changed before this preparation is taken at once: no fade, no pending change.
    rig.runSignal (0, 32);
    EXPECT_FALSE (rig.chain.changePending());
    EXPECT_EQ (rig.chain.wetFade(), 1.0f);
    expectApplied (rig.chain, 7, 0.5f, true);

    // So are the mix and the output level: they stand at the first chunk's values, with no glide
    // from the ones played before.
    const auto& output = rig.chain.output();
    EXPECT_FALSE (output.mixGlide.isSmoothing());
    EXPECT_FALSE (output.gainGlide.isSmoothing());
    EXPECT_EQ (output.mixGlide.getCurrentValue(), 0.6f);
    EXPECT_FLOAT_EQ (output.gainGlide.getCurrentValue(), (float) std::pow (10.0, -6.0 / 20.0));
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          ChainPrepare,
                          ::testing::Values (PrepareCase { "Again44100", 44100.0, 44100.0, 132304, 1331 },
                                             PrepareCase { "Again48000", 48000.0, 48000.0, 144004, 1448 },
                                             PrepareCase { "From48000To44100", 48000.0, 44100.0, 132304, 1331 },
                                             PrepareCase { "From44100To48000", 44100.0, 48000.0, 144004, 1448 }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

TEST (ChainFirstChunk, AppliesTheCurrentSettingsWithoutFade)
{
    ChainRig rig;
    rig.settings.roll = 4242;
    rig.settings.wild = 0.8f;
    rig.settings.twin = false;
    rig.prepare (48000.0);
    EXPECT_EQ (rig.chain.appliedSettings().roll, -1);

    const auto first = rig.runSample (0.1f, -0.1f);
    EXPECT_FALSE (rig.chain.changePending());
    EXPECT_EQ (rig.chain.wetFade(), 1.0f);
    expectApplied (rig.chain, 4242, 0.8f, false);
    EXPECT_TRUE (std::isfinite (first.left) && std::isfinite (first.right));
}

TEST (ChainFirstChunk, BeforePrepareWritesSilence)
{
    tumbrix::Chain chain;
    float left[5] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f }, right[5] = { -0.1f, -0.2f, -0.3f, -0.4f, -0.5f };
    float* channels[2] = { left, right };
    chain.runChunk (channels, 2, 5, 120.0, {});

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (left[i], 0.0f);
        EXPECT_EQ (right[i], 0.0f);
    }

    EXPECT_FALSE (chain.isPrepared());
}

//==============================================================================
namespace
{
class ChainWild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.prepare (48000.0);
        rig.runSignal (0, 32);
        ASSERT_EQ (rig.chain.appliedSettings().wild, 0.5f);
    }

    ChainRig rig;
};
} // namespace

TEST_F (ChainWild, TinyMoveChangesNothing)
{
    ASSERT_NE (tumbrix::roll (7, 0.5005f, true).filterRes, tumbrix::roll (7, 0.5f, true).filterRes);

    rig.settings.wild = 0.5005f;
    rig.runSignal (32, 256);

    EXPECT_FALSE (rig.chain.changePending());
    expectApplied (rig.chain, 7, 0.5f, true);
}

TEST_F (ChainWild, MoveReRollsAtOnceAndKeepsTheTails)
{
    // Roll 7 has SPACE on: an impulse leaves a reverb tail, and nothing else makes sound from silence.
    ASSERT_TRUE (rig.chain.recipe().active[tumbrix::spaceBlock]);
    rig.runSample (0.5f, 0.5f);

    for (int i = 0; i < 480; ++i)
        rig.runSample (0.0f, 0.0f);

    rig.settings.wild = 0.502f;
    rig.runSample (0.0f, 0.0f);

    EXPECT_FALSE (rig.chain.changePending());
    EXPECT_EQ (rig.chain.wetFade(), 1.0f);
    expectApplied (rig.chain, 7, 0.502f, true);
    EXPECT_NE (rig.chain.appliedSettings().wild, 0.5f);

    float loudest = 0.0f;

    for (int i = 0; i < 4800; ++i)
    {
        const auto out = rig.runSample (0.0f, 0.0f);
        loudest = juce::jmax (loudest, std::abs (out.left), std::abs (out.right));
    }

    EXPECT_GT (loudest, 1.0e-4f);
}

//==============================================================================
namespace
{
struct FadeCase
{
    const char* name;
    double rate;
    bool twinOff;
    int fadeSamples;
};

class ChainRecipeChange : public ::testing::TestWithParam<FadeCase>
{
};
} // namespace

TEST_P (ChainRecipeChange, FadesOutSwapsOnEmptyLinesAndFadesBackIn)
{
    const auto& c = GetParam();
    EXPECT_EQ (fadeLength (c.rate), c.fadeSamples);

    // The reference never changes, so it shows what the old recipe's effected signal would have been.
    ChainRig changed, reference;

    for (auto* r : { &changed, &reference })
    {
        r->settings.roll = 9999;
        r->settings.mix = 0.5f;
        r->prepare (c.rate);
    }

    const int warmUp = 9600;
    changed.runSignal (0, warmUp);
    reference.runSignal (0, warmUp);
    ASSERT_FALSE (allZero (changed.chain.get<blocks::Echo>().delayLine()));
    ASSERT_FALSE (allZero (changed.chain.get<blocks::Tape>().delayLine()));

    const auto oldRecipe = tumbrix::roll (9999, 0.5f, true);
    const int newRoll = c.twinOff ? 9999 : 1;
    const bool newTwin = ! c.twinOff;

    if (c.twinOff)
        changed.settings.twin = false;
    else
        changed.settings.roll = 1;

    int t = warmUp;
    int fadeOut = 0;
    Stereo last;
    float dryLeft = 0.0f;

    while (fadeOut < 2 * c.fadeSamples)
    {
        const float inLeft = testSignal (t, 0, c.rate);
        const float inRight = testSignal (t, 1, c.rate);
        last = changed.runSample (inLeft, inRight);
        const auto old = reference.runSample (inLeft, inRight);
        dryLeft = inLeft;
        ++t;
        ++fadeOut;

        // Out = dry / 2 + fade * wet / 2, and the reference gives wet / 2 = old - dry / 2.
        ASSERT_LT (std::abs (old.left), 0.8f);
        const float fade = changed.chain.wetFade();
        EXPECT_NEAR (last.left, 0.5f * inLeft + fade * (old.left - 0.5f * inLeft), 2.0e-6f) << "sample " << fadeOut;
        EXPECT_NEAR (last.right, 0.5f * inRight + fade * (old.right - 0.5f * inRight), 2.0e-6f) << "sample " << fadeOut;

        if (fade <= 0.0f)
            break;

        // Until the swap the old recipe keeps playing.
        ASSERT_TRUE (changed.chain.changePending());
        ASSERT_EQ (changed.chain.appliedSettings().roll, 9999);
        ASSERT_TRUE (changed.chain.appliedSettings().twin);

        if (fadeOut == 1)
            expectSameRecipe (changed.chain.recipe(), oldRecipe);
    }

    EXPECT_EQ (fadeOut, c.fadeSamples);
    EXPECT_EQ (last.left, 0.5f * dryLeft);

    // The swap has just happened: new recipe, every memory empty.
    EXPECT_FALSE (changed.chain.changePending());
    expectApplied (changed.chain, newRoll, 0.5f, newTwin);
    EXPECT_TRUE (linesAreEmpty (changed.chain));
    EXPECT_EQ (changed.chain.get<blocks::Echo>().currentDelay(), 0.0f);

    int fadeIn = 0;
    float previous = changed.chain.wetFade();

    while (changed.chain.wetFade() < 1.0f && fadeIn < 2 * c.fadeSamples)
    {
        changed.runSample (testSignal (t, 0, c.rate), testSignal (t, 1, c.rate));
        ++t;
        ++fadeIn;
        ASSERT_GT (changed.chain.wetFade(), previous);
        previous = changed.chain.wetFade();
    }

    EXPECT_EQ (fadeIn, c.fadeSamples);
    EXPECT_FALSE (changed.chain.changePending());

    // The beat counter ran straight through the swap.
    EXPECT_NEAR (changed.chain.get<blocks::Stutter>().beat(), t * 2.0 / c.rate, 1.0e-9);
}

INSTANTIATE_TEST_SUITE_P (RollAndTwin,
                          ChainRecipeChange,
                          ::testing::Values (FadeCase { "Roll48000", 48000.0, false, 577 },
                                             FadeCase { "Roll44100", 44100.0, false, 530 },
                                             FadeCase { "TwinOff48000", 48000.0, true, 577 },
                                             FadeCase { "TwinOff44100", 44100.0, true, 530 }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

//==============================================================================
namespace
{
class ChainPendingChange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.prepare (48000.0);
        rig.runSignal (0, 960);
        ASSERT_EQ (rig.chain.appliedSettings().roll, 7);
    }

    /** Runs single samples and stops after the chunk that completed a pending change. */
    int runUntilSwap (int limit)
    {
        for (int i = 1; i <= limit; ++i)
        {
            rig.runSignal (t++, 1);

            if (! rig.chain.changePending())
                return i;
        }

        return -1;
    }

    void runPending (int samples)
    {
        for (int i = 0; i < samples; ++i)
        {
            rig.runSignal (t++, 1);
            ASSERT_TRUE (rig.chain.changePending());
            ASSERT_EQ (rig.chain.appliedSettings().roll, 7);
            ASSERT_EQ (rig.chain.appliedSettings().wild, 0.5f);
        }
    }

    ChainRig rig;
    int t = 960;
};
} // namespace

TEST_F (ChainPendingChange, SeveralChangesEndInOneSwapWithTheLastValues)
{
    rig.settings.roll = 1;
    runPending (150);
    rig.settings.roll = 13;
    rig.settings.wild = 0.7f;
    runPending (150);
    rig.settings.twin = false;

    // The fade is not restarted by the later changes: one swap, 577 samples after the first.
    EXPECT_EQ (300 + runUntilSwap (1000), 577);
    EXPECT_EQ (rig.chain.wetFade(), 0.0f);
    expectApplied (rig.chain, 13, 0.7f, false);

    for (int i = 0; i < 600; ++i)
    {
        rig.runSignal (t++, 1);
        ASSERT_FALSE (rig.chain.changePending());
    }

    EXPECT_EQ (rig.chain.wetFade(), 1.0f);
    EXPECT_EQ (rig.chain.appliedSettings().roll, 13);
}

TEST_F (ChainPendingChange, WildAloneWaitsForThePendingSwap)
{
    rig.settings.roll = 1;
    runPending (1);
    rig.settings.wild = 0.8f;
    runPending (100);

    // Back at the applied roll, only wild differs now; the pending change still decides.
    rig.settings.roll = 7;
    runPending (100);
    expectSameRecipe (rig.chain.recipe(), tumbrix::roll (7, 0.5f, true));

    EXPECT_EQ (1 + 200 + runUntilSwap (1000), 577);
    expectApplied (rig.chain, 7, 0.8f, true);
    EXPECT_NE (rig.chain.appliedSettings().wild, 0.5f);
    EXPECT_TRUE (allZero (rig.chain.get<blocks::Stutter>().recording()));
}

//==============================================================================
TEST (ChainChannels, MonoChunkIsProcessedAsTwoIdenticalChannels)
{
    ChainRig mono, stereo;
    mono.prepare (48000.0);
    stereo.prepare (48000.0);

    // Roll 7 has AUTO PAN on, so the two processed channels differ.
    bool sidesDiffer = false;
    float monoBuffer[32], left[32], right[32];

    for (int chunk = 0; chunk < 300; ++chunk)
    {
        for (int i = 0; i < 32; ++i)
            monoBuffer[i] = left[i] = right[i] = testSignal (chunk * 32 + i, 0, 48000.0) * 3.0f;

        float* monoChannels[2] = { monoBuffer, nullptr };
        float* stereoChannels[2] = { left, right };
        mono.chain.runChunk (monoChannels, 1, 32, 120.0, mono.settings);
        stereo.chain.runChunk (stereoChannels, 2, 32, 120.0, stereo.settings);

        constexpr int ringSize = tumbrix::ScopeRings::size;
        const int lastPos = (mono.chain.scope.write.load() + ringSize - 1) % ringSize;
        ASSERT_EQ (mono.chain.scope.wet[(size_t) lastPos].load(), monoBuffer[31]);

        for (int i = 0; i < 32; ++i)
        {
            ASSERT_EQ (monoBuffer[i], (left[i] + right[i]) * 0.5f) << "chunk " << chunk << " sample " << i;
            sidesDiffer = sidesDiffer || left[i] != right[i];
        }
    }

    EXPECT_TRUE (sidesDiffer);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        EXPECT_EQ (mono.chain.meters.levels[(size_t) b].load(), stereo.chain.meters.levels[(size_t) b].load()) << tumbrix::blockName (b);
}

//==============================================================================
namespace
{
class ChainLevels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.prepare (48000.0);
        rig.runSignal (0, 32);

        // GRIT alone, without crushing: its output differs from its input, so the meter shows which it reads.
        Recipe grit;
        grit.active[tumbrix::gritBlock] = true;
        grit.gritDrive = 1.0f;
        grit.gritCrush = 1;
        rig.chain.apply (grit);
    }

    float runConstant (float left, float right, int n)
    {
        float l[32], r[32];

        for (int i = 0; i < n; ++i)
        {
            l[i] = left;
            r[i] = right;
        }

        float* channels[2] = { l, r };
        rig.chain.runChunk (channels, 2, n, 120.0, rig.settings);
        return rig.chain.meters.levels[(size_t) tumbrix::gritBlock].load();
    }

    static double gritOut (double x)
    {
        const double drive = 10.0;
        return std::tanh (x * drive) * (0.5 / std::tanh (drive * 0.5));
    }

    static double rmsOf (double left, double right) { return std::sqrt ((left * left + right * right) / 2.0); }

    ChainRig rig;
};
} // namespace

TEST_F (ChainLevels, RiseAtOnceFallSlowlyAndOffBlocksReadZero)
{
    auto& levels = rig.chain.meters.levels;

    for (auto& level : levels)
        level.store (0.7f);

    levels[(size_t) tumbrix::gritBlock].store (0.01f);

    const double loud = rmsOf (gritOut (0.1), gritOut (-0.05));
    EXPECT_NEAR (runConstant (0.1f, -0.05f, 32), loud, 1.0e-6);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
    {
        if (b != tumbrix::gritBlock)
        {
            EXPECT_EQ (levels[(size_t) b].load(), 0.0f) << tumbrix::blockName (b);
        }
    }

    const double quiet = rmsOf (gritOut (0.01), gritOut (0.01));
    const double fallen = 0.96 * loud + 0.04 * quiet;
    EXPECT_NEAR (runConstant (0.01f, 0.01f, 17), fallen, 1.0e-6);
    EXPECT_NEAR (runConstant (0.01f, 0.01f, 5), 0.96 * fallen + 0.04 * quiet, 1.0e-6);

    const double louder = rmsOf (gritOut (0.2), gritOut (0.2));
    EXPECT_NEAR (runConstant (0.2f, 0.2f, 1), louder, 1.0e-6);
}

//==============================================================================
namespace
{
/** One block alone, prepared as the chain prepares it and given the recipe's settings, playing its input. */
template <typename Block>
blocktest::Stereo playAlone (const Recipe& r, const blocktest::Stereo& in)
{
    blocktest::BlockRig<Block> rig (48000.0, 120.0);
    rig.start (r);
    return rig.run (in);
}

/** Each block alone, in the order of the chain's blocks, each handed the output of the one before it. */
template <size_t... place>
blocktest::Stereo playOneAfterAnother (const Recipe& r, blocktest::Stereo signal, std::index_sequence<place...>)
{
    ((signal = playAlone<std::tuple_element_t<place, tumbrix::Chain::Blocks>> (r, signal)), ...);
    return signal;
}
} // namespace

TEST (ChainOrder, EachBlockPlaysWhatTheOneBeforeItMade)
{
    // Every block on, against the same blocks played one at a time on their own, each handed the
    // output of the one before it; the chain's blocks follow the chain-order table (checked where
    // the chain is compiled).
    static constexpr double rate = 48000.0;
    auto recipe = tumbrix::roll (2894, 0.5f, true);
    std::fill (recipe.active, recipe.active + tumbrix::numBlocks, true);

    // A quarter of a beat into the stutter window, so that STUTTER's place shows as well.
    const auto length = (size_t) ((recipe.stutterBeats - 0.75) * rate / 2.0);
    const auto input = blocktest::sineSignal (length, rate, 0.05f);
    const auto staged = playOneAfterAnother (recipe, input, std::make_index_sequence<tumbrix::numBlocks>());

    // Below the limiter's knee, the output stage hands the chain's signal on unchanged.
    float peak = 0.0f;

    for (size_t i = 0; i < staged.size(); ++i)
        peak = juce::jmax (peak, std::abs (staged.left[i]), std::abs (staged.right[i]));

    ASSERT_LT (peak, 0.8f);

    ChainRig rig;
    rig.settings.roll = 2894;
    rig.prepare (rate);
    rig.chain.play (recipe, rig.settings);

    auto played = input;

    for (size_t start = 0; start < played.size(); start += tumbrix::maxChunk)
    {
        float* channels[2] = { played.left.data() + start, played.right.data() + start };
        rig.chain.runChunk (channels, 2, (int) std::min ((size_t) tumbrix::maxChunk, played.size() - start), 120.0, rig.settings);
    }

    EXPECT_GT (rig.chain.get<blocks::Stutter>().sliceSamples(), 0) << "no stutter window was played";
    EXPECT_EQ (blocktest::firstDifference (played, staged), -1);
}

//==============================================================================
TEST (ChainClearTails, EmptiesTheMemoriesAndLeavesTheClocks)
{
    ChainRig rig;

    // Roll 2894 has every block on, the framework's processors included. 8.2 beats at 120 bpm reach
    // into every stutter cycle's window (2, 4 or 8 beats) and stop just after a cycle's start.
    rig.settings.roll = 2894;
    rig.prepare (48000.0);
    rig.runSignal (0, 196800 - 192);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        ASSERT_TRUE (rig.chain.recipe().active[b]) << tumbrix::blockName (b);

    ASSERT_FALSE (linesAreEmpty (rig.chain));
    ASSERT_NE (rig.chain.get<blocks::Echo>().currentDelay(), 0.0f);
    ASSERT_GT (rig.chain.get<blocks::Stutter>().sliceSamples(), 0);

    // A mix glide under way, and a recipe change half faded out.
    rig.settings.mix = 0.25f;
    rig.runSignal (196608, 32);
    rig.settings.roll = 7;
    rig.runSignal (196640, 160);
    ASSERT_TRUE (rig.chain.changePending());

    const auto clocks = clocksOf (rig.chain);
    const float fade = rig.chain.wetFade();
    const auto& mix = rig.chain.output().mixGlide;
    const auto& gain = rig.chain.output().gainGlide;
    const float mixNow = mix.getCurrentValue();
    const float gainNow = gain.getCurrentValue();
    ASSERT_TRUE (mix.isSmoothing());

    for (auto& level : rig.chain.meters.levels)
        level.store (0.125f);

    rig.chain.clearTails();

    EXPECT_TRUE (linesAreEmpty (rig.chain));
    EXPECT_EQ (rig.chain.get<blocks::Echo>().currentDelay(), 0.0f);
    EXPECT_EQ (rig.chain.get<blocks::Stutter>().sliceSamples(), 0);
    EXPECT_FALSE (rig.chain.get<blocks::Stutter>().windowHasBegun());

    EXPECT_EQ (clocksOf (rig.chain), clocks);
    EXPECT_EQ (rig.chain.wetFade(), fade);
    EXPECT_TRUE (rig.chain.changePending());

    for (const auto& level : rig.chain.meters.levels)
        EXPECT_EQ (level.load(), 0.125f);

    EXPECT_EQ (mix.getCurrentValue(), mixNow);
    EXPECT_TRUE (mix.isSmoothing());
    EXPECT_EQ (mix.getTargetValue(), 0.25f);
    EXPECT_EQ (gain.getCurrentValue(), gainNow);

    // Every processor was reset as well, GRIT's held sample and TAPE's tone filter among them:
    // silence in gives silence out, for longer than TAPE's delay, which would otherwise hold back what
    // the chorus and phaser still ring with. The recipe stays while the fade finishes, and the beat
    // count is at the start of a cycle, where no stutter window plays its silent slice over it.
    rig.settings.roll = 2894;

    for (int i = 0; i < 2400; ++i)
    {
        const auto out = rig.runSample (0.0f, 0.0f);
        ASSERT_EQ (out.left, 0.0f);
        ASSERT_EQ (out.right, 0.0f);
    }
}
