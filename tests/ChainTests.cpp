/*
 * Drives the real processor chunk by chunk and checks the chain as a whole: preparation, parameter
 * changes, the mono path, meters, block order, clearing and freedom from heap allocation. The
 * tests feed sines, constants or silence and then read the processor's own members, so they depend
 * on its field names and on exact sample counts. A processor has to be prepared before it runs,
 * and its first chunk after that takes the current parameters without a fade; many tests use this
 * to reach a known recipe. The last suite checks the allocation counter on which the allocation
 * test relies.
 */
#include "AllocationCounter.h"
#include "BlockFixture.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

namespace
{
using tumbrix::Recipe;

// Takes the value in the parameter's own units and sends it as the 0 to 1 value a host would. The
// round trip may alter the last bits, so tests that need the stored wild value read it back from
// the processor.
void setParameter (TumbrixProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** A quiet two-tone test signal, different on each side, well below the limiter's knee. */
float testSignal (int sample, int channel, double rate)
{
    // The phase depends on the sample index alone, so calls that continue the index join without a
    // jump.
    const double hz = channel == 0 ? 220.0 : 330.0;
    return (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * hz * sample / rate));
}

// One sample pair, unlike blocktest::Stereo, which holds a whole signal.
struct Stereo
{
    float left = 0.0f, right = 0.0f;
};

/** Runs one chunk of a single stereo sample and returns what the processor wrote. */
Stereo runSample (TumbrixProcessor& processor, float left, float right)
{
    // runChunk writes in place over these by-value parameters, so the return line hands back the
    // output. Chunks of one sample let a test look at the processor's state after every sample.
    float* channels[2] = { &left, &right };
    processor.runChunk (channels, 2, 1, 120.0);
    return { left, right };
}

/** Runs the test signal from sample index start on, in chunks of up to 32 samples. */
void runSignal (TumbrixProcessor& processor, int start, int numSamples, int chunk = TumbrixProcessor::maxChunk)
{
    // The arrays hold 32 samples, so chunk may not be larger, and it must be above 0 or the loop
    // would not advance.
    float left[TumbrixProcessor::maxChunk], right[TumbrixProcessor::maxChunk];

    for (int done = 0; done < numSamples; done += chunk)
    {
        // The last chunk may be short: 100 samples run as 32, 32, 32 and 4.
        const int n = juce::jmin (chunk, numSamples - done);

        for (int i = 0; i < n; ++i)
        {
            // The tone is made at the rate the processor was last prepared with, so prepareToPlay
            // has to come first.
            left[i] = testSignal (start + done + i, 0, processor.currentRate);
            right[i] = testSignal (start + done + i, 1, processor.currentRate);
        }

        float* channels[2] = { left, right };
        processor.runChunk (channels, 2, n, 120.0);
    }
}

// Compares exactly, without a tolerance. A buffer with no samples also counts as zero, so the
// preparation test checks the sizes separately.
bool allZero (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (ch, i) != 0.0f)
                return false;

    return true;
}

// The field's name goes into the failure message. EXPECT rather than ASSERT lets one run list
// every field that differs.
#define TUMBRIX_EXPECT_SAME_FIELD(field) EXPECT_EQ (actual.field, expected.field) << #field

// Compares field by field, so a field added to Recipe needs a line here; otherwise a difference in
// it goes unseen.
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

// Rolls the recipe again from the three values and compares it with the one in use. The wild value
// must be the stored float, because a slightly different one can give other settings.
void expectApplied (const TumbrixProcessor& processor, int roll, float wild, bool twin)
{
    EXPECT_EQ (processor.appliedRoll, roll);
    EXPECT_EQ (processor.appliedWild, wild);
    EXPECT_EQ (processor.appliedTwin, twin);
    expectSameRecipe (processor.recipe, tumbrix::roll (roll, wild, twin));
}

/** The fade step rounded to single precision, counted the way the output stage walks it. */
int fadeLength (double rate)
{
    // At 44100 the fade spans 44100 * 0.012 = 529.2 samples, so 530 steps are needed. At 48000 it
    // spans 576, but the rounded step leaves a tiny remainder that takes a 577th.
    const auto step = (float) (1.0 / (rate * 0.012));
    int samples = 0;

    // Clamping at 0 makes the last, partial step land on exactly 0, which ends the loop.
    for (float fade = 1.0f; fade > 0.0f; ++samples)
        fade = juce::jmax (fade - step, 0.0f);

    return samples;
}
} // namespace

//==============================================================================
struct PrepareCase
{
    const char* name;
    double firstRate;
    double rate;
    // The expected lengths match 3 * rate + 4 samples here and 0.03 * rate + 8 for tapeLine: at
    // 44100 these are 132304 and 1331.
    int longLine;
    int tapeLine;
};

class ChainPrepare : public ::testing::TestWithParam<PrepareCase>
{
};

// Leaves a processor in the middle of a change with its memories full, prepares it again, and
// expects the state of a fresh one at the new rate.
TEST_P (ChainPrepare, SizesTheLinesAndStartsAfresh)
{
    const auto& c = GetParam();
    TumbrixProcessor processor;

    // Roll 9999 has ECHO and TAPE on, so every line holds signal before the second preparation.
    setParameter (processor, "roll", 9999.0f);
    // The roll is set before this call, so the first chunk takes it at once and all 4800 samples
    // play it.
    processor.prepareToPlay (c.firstRate, 512);
    runSignal (processor, 0, 4800);
    ASSERT_FALSE (allZero (processor.echoBuffer));
    ASSERT_FALSE (allZero (processor.tapeBuffer));
    ASSERT_FALSE (allZero (processor.stutterCapture));

    setParameter (processor, "roll", 7.0f);
    // Two chunks are enough to start the fade and far too few to end it, so the second preparation
    // meets a pending change and a lowered wet level.
    runSignal (processor, 4800, 64);
    ASSERT_TRUE (processor.changePending);
    ASSERT_LT (processor.wetFade, 1.0f);
    // Set by hand, so the clock checks below mean something whatever the recipe itself did to
    // these two phases.
    processor.ringPhase = 0.25;
    processor.wowPhase = 0.5;

    processor.prepareToPlay (c.rate, 512);

    EXPECT_EQ (processor.currentRate, c.rate);

    for (const auto* line : { &processor.echoBuffer, &processor.stutterCapture, &processor.stutterSlice })
    {
        EXPECT_EQ (line->getNumChannels(), 2);
        EXPECT_EQ (line->getNumSamples(), c.longLine);
        // Even when the rate and length stay the same, the old signal has to go.
        EXPECT_TRUE (allZero (*line));
    }

    EXPECT_EQ (processor.tapeBuffer.getNumChannels(), 2);
    EXPECT_EQ (processor.tapeBuffer.getNumSamples(), c.tapeLine);
    EXPECT_TRUE (allZero (processor.tapeBuffer));

    for (const auto* chunk : { &processor.workBuffer, &processor.dryBuffer })
    {
        EXPECT_EQ (chunk->getNumChannels(), 2);
        EXPECT_EQ (chunk->getNumSamples(), 32);
    }

    // -1 stands for no roll applied yet; it matches no real roll, which is why the next chunk
    // applies the parameters without a fade.
    EXPECT_EQ (processor.appliedRoll, -1);
    EXPECT_EQ (processor.wetFade, 1.0f);
    EXPECT_FALSE (processor.changePending);
    EXPECT_EQ (processor.echoDelay, 0.0f);

    for (const double clock : { processor.sweepPhase, processor.pulsePhase, processor.ringPhase, processor.panPhase, processor.wowPhase, processor.flutterPhase, processor.beatPosition })
        EXPECT_EQ (clock, 0.0);

    // The roll changed before this preparation is taken at once: no fade, no pending change.
    runSignal (processor, 0, 32);
    EXPECT_FALSE (processor.changePending);
    EXPECT_EQ (processor.wetFade, 1.0f);
    // Wild and twin were not touched in this test, so 0.5 and true are their defaults.
    expectApplied (processor, 7, 0.5f, true);
}

// Two cases repeat a rate, where no length changes, and two switch it in either direction. The
// test framework accepts only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P (Rates,
                          ChainPrepare,
                          ::testing::Values (PrepareCase { "Again44100", 44100.0, 44100.0, 132304, 1331 },
                                             PrepareCase { "Again48000", 48000.0, 48000.0, 144004, 1448 },
                                             PrepareCase { "From48000To44100", 48000.0, 44100.0, 132304, 1331 },
                                             PrepareCase { "From44100To48000", 44100.0, 48000.0, 144004, 1448 }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

TEST (ChainFirstChunk, AppliesTheCurrentParametersWithoutFade)
{
    TumbrixProcessor processor;
    EXPECT_EQ (processor.appliedRoll, -1);

    setParameter (processor, "roll", 4242.0f);
    setParameter (processor, "wild", 0.8f);
    setParameter (processor, "twin", 0.0f);
    processor.prepareToPlay (48000.0, 512);

    // A single sample is enough, as the parameters are looked at when a chunk runs.
    const auto first = runSample (processor, 0.1f, -0.1f);
    EXPECT_FALSE (processor.changePending);
    EXPECT_EQ (processor.wetFade, 1.0f);
    expectApplied (processor, 4242, processor.wildValue->load(), false);
    EXPECT_TRUE (std::isfinite (first.left) && std::isfinite (first.right));
}

//==============================================================================
class ChainWild : public ::testing::Test
{
protected:
    // Starts each test from the default parameters, already applied: roll 7, wild 0.5, twin on. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        runSignal (processor, 0, 32);
        ASSERT_EQ (processor.appliedWild, 0.5f);
    }

    TumbrixProcessor processor;
};

TEST_F (ChainWild, TinyMoveChangesNothing)
{
    // Shows first that 0.5005 would give another recipe; without this, an ignored move could not
    // be told from one that makes no difference.
    ASSERT_NE (tumbrix::roll (7, 0.5005f, true).filterRes, tumbrix::roll (7, 0.5f, true).filterRes);

    setParameter (processor, "wild", 0.5005f);
    // Eight chunks give the processor eight chances to react to the move.
    runSignal (processor, 32, 256);

    EXPECT_FALSE (processor.changePending);
    expectApplied (processor, 7, 0.5f, true);
}

// A wild move above the small limit swaps the recipe in place, whereas a roll or twin change fades
// out and empties the memories.
TEST_F (ChainWild, MoveReRollsAtOnceAndKeepsTheTails)
{
    // Roll 7 has SPACE on: an impulse leaves a reverb tail, and nothing else makes sound from silence.
    ASSERT_TRUE (processor.recipe.active[tumbrix::spaceBlock]);
    runSample (processor, 0.5f, 0.5f);

    // 480 silent samples are 10 ms at 48000, so the impulse is inside the reverb when the re-roll
    // comes.
    for (int i = 0; i < 480; ++i)
        runSample (processor, 0.0f, 0.0f);

    // 0.502 is 0.002 away from the applied value, four times the move that the test above expects
    // to be ignored.
    setParameter (processor, "wild", 0.502f);
    runSample (processor, 0.0f, 0.0f);

    EXPECT_FALSE (processor.changePending);
    EXPECT_EQ (processor.wetFade, 1.0f);
    expectApplied (processor, 7, processor.wildValue->load(), true);
    EXPECT_NE (processor.appliedWild, 0.5f);

    float loudest = 0.0f;

    // The input stays at zero, so anything heard in these 4800 samples comes from memories that
    // survived the re-roll.
    for (int i = 0; i < 4800; ++i)
    {
        const auto out = runSample (processor, 0.0f, 0.0f);
        loudest = juce::jmax (loudest, std::abs (out.left), std::abs (out.right));
    }

    EXPECT_GT (loudest, 1.0e-4f);
}

//==============================================================================
struct FadeCase
{
    const char* name;
    double rate;
    // Chooses the trigger: true switches twin off and keeps the roll, false changes the roll and
    // keeps twin on.
    bool twinOff;
    int fadeSamples;
};

class ChainRecipeChange : public ::testing::TestWithParam<FadeCase>
{
};

// Runs two equal processors side by side and changes a parameter in one of them. It follows the
// fade sample by sample down to the swap, checks the new recipe and the empty memories there, and
// then follows the fade back up.
TEST_P (ChainRecipeChange, FadesOutSwapsOnEmptyLinesAndFadesBackIn)
{
    const auto& c = GetParam();
    // Checks the table's count against the step formula first, so that a wrong expectation is not
    // mistaken for a wrong fade.
    EXPECT_EQ (fadeLength (c.rate), c.fadeSamples);

    // The reference never changes, so it shows what the old recipe's effected signal would have been.
    TumbrixProcessor changed, reference;

    for (auto* p : { &changed, &reference })
    {
        setParameter (*p, "roll", 9999.0f);
        // An even mix keeps the dry half present throughout, which the formula in the fade loop
        // relies on.
        setParameter (*p, "mix", 0.5f);
        p->prepareToPlay (c.rate, 512);
    }

    // 9600 samples are 0.2 s at 48000, long enough for the ECHO and TAPE lines to hold signal, as
    // the two checks below confirm.
    const int warmUp = 9600;
    runSignal (changed, 0, warmUp);
    runSignal (reference, 0, warmUp);
    ASSERT_FALSE (allZero (changed.echoBuffer));
    ASSERT_FALSE (allZero (changed.tapeBuffer));

    const auto oldRecipe = tumbrix::roll (9999, 0.5f, true);
    const int newRoll = c.twinOff ? 9999 : 1;
    const bool newTwin = ! c.twinOff;

    if (c.twinOff)
        setParameter (changed, "twin", 0.0f);
    else
        setParameter (changed, "roll", 1.0f);

    int t = warmUp;
    int fadeOut = 0;
    Stereo last;
    float dryLeft = 0.0f;

    // The limit keeps a fade that never reaches 0 from looping forever; the count check after the
    // loop then fails.
    while (fadeOut < 2 * c.fadeSamples)
    {
        const float inLeft = testSignal (t, 0, c.rate);
        const float inRight = testSignal (t, 1, c.rate);
        // Both processors get the same input one sample at a time, so the swap can be placed to
        // the exact sample.
        last = runSample (changed, inLeft, inRight);
        const auto old = runSample (reference, inLeft, inRight);
        dryLeft = inLeft;
        ++t;
        ++fadeOut;

        // Out = dry / 2 + fade * wet / 2, and the reference gives wet / 2 = old - dry / 2.
        ASSERT_LT (std::abs (old.left), 0.8f);
        // Read after the chunk, this is the level that was applied to the sample just played:
        // about 0.99826 after the first one at 48000. The tolerance covers the rounding from
        // rebuilding the wet part.
        const float fade = changed.wetFade;
        EXPECT_NEAR (last.left, 0.5f * inLeft + fade * (old.left - 0.5f * inLeft), 2.0e-6f) << "sample " << fadeOut;
        EXPECT_NEAR (last.right, 0.5f * inRight + fade * (old.right - 0.5f * inRight), 2.0e-6f) << "sample " << fadeOut;

        // The swap happens in the same chunk that reaches 0, so the loop has to end before the
        // checks that the old recipe is still in use.
        if (fade <= 0.0f)
            break;

        // Until the swap the old recipe keeps playing.
        ASSERT_TRUE (changed.changePending);
        ASSERT_EQ (changed.appliedRoll, 9999);
        ASSERT_TRUE (changed.appliedTwin);

        if (fadeOut == 1)
            expectSameRecipe (changed.recipe, oldRecipe);
    }

    EXPECT_EQ (fadeOut, c.fadeSamples);
    // At a wet level of 0 nothing but the dry half is left, so this comparison can be exact.
    EXPECT_EQ (last.left, 0.5f * dryLeft);

    // The swap has just happened: new recipe, every memory empty.
    EXPECT_FALSE (changed.changePending);
    expectApplied (changed, newRoll, 0.5f, newTwin);
    EXPECT_TRUE (allZero (changed.echoBuffer));
    EXPECT_TRUE (allZero (changed.tapeBuffer));
    EXPECT_TRUE (allZero (changed.stutterCapture));
    EXPECT_TRUE (allZero (changed.stutterSlice));
    // The ECHO delay and the TAPE filter state are memories too; left over, they would carry the
    // old recipe into the new one.
    EXPECT_EQ (changed.echoDelay, 0.0f);
    EXPECT_EQ (changed.tapeState[0], 0.0f);
    EXPECT_EQ (changed.tapeState[1], 0.0f);

    int fadeIn = 0;
    float previous = changed.wetFade;

    // The way back uses the same step from 0, so it takes as many samples as the way down. The
    // level must rise with every sample, which also rules out a second fade.
    while (changed.wetFade < 1.0f && fadeIn < 2 * c.fadeSamples)
    {
        runSample (changed, testSignal (t, 0, c.rate), testSignal (t, 1, c.rate));
        ++t;
        ++fadeIn;
        ASSERT_GT (changed.wetFade, previous);
        previous = changed.wetFade;
    }

    EXPECT_EQ (fadeIn, c.fadeSamples);
    EXPECT_FALSE (changed.changePending);

    // The beat counter ran straight through the swap.
    EXPECT_NEAR (changed.beatPosition, t * 2.0 / c.rate, 1.0e-9);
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
class ChainPendingChange : public ::testing::Test
{
protected:
    // Plays 960 samples on the defaults, so roll 7 is in use before a test changes anything.
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        runSignal (processor, 0, 960);
        ASSERT_EQ (processor.appliedRoll, 7);
    }

    /** Runs single samples and stops after the chunk that completed a pending change. */
    int runUntilSwap (int limit)
    {
        // The returned count includes the chunk that did the swap. When the limit runs out, -1
        // spoils the sum the caller compares with 577.
        for (int i = 1; i <= limit; ++i)
        {
            runSignal (processor, t++, 1);

            if (! processor.changePending)
                return i;
        }

        return -1;
    }

    // Each sample must leave the old roll and wild in use. A failed ASSERT ends this helper only;
    // the test that called it goes on.
    void runPending (int samples)
    {
        for (int i = 0; i < samples; ++i)
        {
            runSignal (processor, t++, 1);
            ASSERT_TRUE (processor.changePending);
            ASSERT_EQ (processor.appliedRoll, 7);
            ASSERT_EQ (processor.appliedWild, 0.5f);
        }
    }

    TumbrixProcessor processor;
    // The next sample index, which starts where SetUp stopped so that the tone continues without a
    // jump.
    int t = 960;
};

// Changes arrive at samples 0, 150 and 300 of one fade. The swap must read the parameters when the
// fade ends, not those that started it.
TEST_F (ChainPendingChange, SeveralChangesEndInOneSwapWithTheLastValues)
{
    setParameter (processor, "roll", 1.0f);
    runPending (150);
    setParameter (processor, "roll", 13.0f);
    setParameter (processor, "wild", 0.7f);
    runPending (150);
    setParameter (processor, "twin", 0.0f);

    // The fade is not restarted by the later changes: one swap, 577 samples after the first.
    EXPECT_EQ (300 + runUntilSwap (1000), 577);
    // The swap chunk leaves the wet level at 0; the rise begins with the next one.
    EXPECT_EQ (processor.wetFade, 0.0f);
    expectApplied (processor, 13, processor.wildValue->load(), false);

    // 600 samples outlast the 577 of the rise, so a second swap caused by the later changes would
    // show here.
    for (int i = 0; i < 600; ++i)
    {
        runSignal (processor, t++, 1);
        ASSERT_FALSE (processor.changePending);
    }

    EXPECT_EQ (processor.wetFade, 1.0f);
    EXPECT_EQ (processor.appliedRoll, 13);
}

TEST_F (ChainPendingChange, WildAloneWaitsForThePendingSwap)
{
    setParameter (processor, "roll", 1.0f);
    // One sample is enough to make the roll change pending; from then on a wild move no longer
    // re-rolls at once.
    runPending (1);
    setParameter (processor, "wild", 0.8f);
    runPending (100);

    // Back at the applied roll, only wild differs now; the pending change still decides.
    setParameter (processor, "roll", 7.0f);
    runPending (100);
    expectSameRecipe (processor.recipe, tumbrix::roll (7, 0.5f, true));

    // 1 + 100 + 100 = 201 samples have gone, so the swap is due 376 samples later.
    EXPECT_EQ (1 + 200 + runUntilSwap (1000), 577);
    expectApplied (processor, 7, processor.wildValue->load(), true);
    EXPECT_NE (processor.appliedWild, 0.5f);
    // The empty capture line proves a real swap, since a re-roll for wild alone keeps the
    // memories.
    EXPECT_TRUE (allZero (processor.stutterCapture));
}

//==============================================================================
TEST (ChainChannels, MonoChunkIsProcessedAsTwoIdenticalChannels)
{
    // Both keep the default parameters, so they differ only in the number of channels they are
    // given.
    TumbrixProcessor mono, stereo;
    mono.prepareToPlay (48000.0, 512);
    stereo.prepareToPlay (48000.0, 512);

    // Roll 7 has AUTO PAN on, so the two processed channels differ.
    bool sidesDiffer = false;
    float monoBuffer[32], left[32], right[32];

    for (int chunk = 0; chunk < 300; ++chunk)
    {
        for (int i = 0; i < 32; ++i)
            monoBuffer[i] = left[i] = right[i] = testSignal (chunk * 32 + i, 0, 48000.0) * 3.0f;

        // The second pointer is null, so the channel count of 1 has to keep runChunk from using
        // it.
        float* monoChannels[2] = { monoBuffer, nullptr };
        float* stereoChannels[2] = { left, right };
        mono.runChunk (monoChannels, 1, 32, 120.0);
        stereo.runChunk (stereoChannels, 2, 32, 120.0);

        // scopeWrite names the next free place, so the newest entry lies one before it. Adding
        // scopeSize first keeps the index from going negative when scopeWrite is 0.
        const int lastPos = (mono.scopeWrite.load() + TumbrixProcessor::scopeSize - 1) % TumbrixProcessor::scopeSize;
        ASSERT_EQ (mono.scopeWet[(size_t) lastPos].load(), monoBuffer[31]);

        for (int i = 0; i < 32; ++i)
        {
            // The mono output is the exact average of the two processed channels.
            ASSERT_EQ (monoBuffer[i], (left[i] + right[i]) * 0.5f) << "chunk " << chunk << " sample " << i;
            sidesDiffer = sidesDiffer || left[i] != right[i];
        }
    }

    // Were both sides equal, the average could not be told from either side alone, and the checks
    // above would prove little.
    EXPECT_TRUE (sidesDiffer);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        EXPECT_EQ (mono.blockLevels[(size_t) b].load(), stereo.blockLevels[(size_t) b].load()) << tumbrix::blockName (b);
}

//==============================================================================
class ChainLevels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        // This chunk takes the parameters, so later chunks find nothing changed and keep the
        // recipe applied by hand below.
        runSignal (processor, 0, 32);

        // GRIT alone, without crushing: its output differs from its input, so the meter shows which it reads.
        Recipe grit;
        grit.active[tumbrix::gritBlock] = true;
        grit.gritDrive = 1.0f;
        grit.gritCrush = 1;
        processor.apply (grit);
    }

    // With constant input every sample has the same level, so the chunk's RMS does not depend on
    // n, which may be at most 32.
    float runConstant (float left, float right, int n)
    {
        float l[32], r[32];

        for (int i = 0; i < n; ++i)
        {
            l[i] = left;
            r[i] = right;
        }

        float* channels[2] = { l, r };
        processor.runChunk (channels, 2, n, 120.0);
        return processor.blockLevels[(size_t) tumbrix::gritBlock].load();
    }

    // The expected GRIT curve at full drive, scaled so that 0.5 maps to 0.5; an input of 0.1 comes
    // out at about 0.381.
    static double gritOut (double x)
    {
        const double drive = 10.0;
        return std::tanh (x * drive) * (0.5 / std::tanh (drive * 0.5));
    }

    static double rmsOf (double left, double right) { return std::sqrt ((left * left + right * right) / 2.0); }

    TumbrixProcessor processor;
};

// Feeds four levels in turn. The meter must jump to a higher one within a chunk, and otherwise
// move 4 percent of the way down per chunk.
TEST_F (ChainLevels, RiseAtOnceFallSlowlyAndOffBlocksReadZero)
{
    for (auto& level : processor.blockLevels)
        level.store (0.7f);

    // Starts below the first level, so the first chunk has to show the jump; the others start at
    // 0.7 and must drop straight to 0.
    processor.blockLevels[(size_t) tumbrix::gritBlock].store (0.01f);

    // The sides come out at about 0.381 and -0.231, which gives an RMS of about 0.315.
    const double loud = rmsOf (gritOut (0.1), gritOut (-0.05));
    EXPECT_NEAR (runConstant (0.1f, -0.05f, 32), loud, 1.0e-6);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
    {
        if (b != tumbrix::gritBlock)
        {
            EXPECT_EQ (processor.blockLevels[(size_t) b].load(), 0.0f) << tumbrix::blockName (b);
        }
    }

    const double quiet = rmsOf (gritOut (0.01), gritOut (0.01));
    // About 0.96 * 0.315 + 0.04 * 0.050 = 0.304. The chunks of 17 and 5 samples fall by the same
    // rule, since a step counts chunks and not samples.
    const double fallen = 0.96 * loud + 0.04 * quiet;
    EXPECT_NEAR (runConstant (0.01f, 0.01f, 17), fallen, 1.0e-6);
    EXPECT_NEAR (runConstant (0.01f, 0.01f, 5), 0.96 * fallen + 0.04 * quiet, 1.0e-6);

    const double louder = rmsOf (gritOut (0.2), gritOut (0.2));
    // Even a single sample is enough for the jump, here to about 0.482.
    EXPECT_NEAR (runConstant (0.2f, 0.2f, 1), louder, 1.0e-6);
}

//==============================================================================
TEST (ChainOrder, EachBlockPlaysWhatTheOneBeforeItMade)
{
    // Every block on, against the same blocks played one at a time by processors of their own, each
    // handed the output of the one before it in the chain's order.
    static constexpr double rate = 48000.0;
    auto recipe = tumbrix::roll (2894, 0.5f, true);
    std::fill (recipe.active, recipe.active + tumbrix::numBlocks, true);

    // A quarter of a beat before the stutter window, so that STUTTER's place shows as well.
    const double startBeat = recipe.stutterBeats - 1.25;

    // Uses a new rig for each call, so no memory passes from one stage to the next. The beat is
    // set after start(), because preparing puts the clocks back to 0.
    auto play = [startBeat] (const Recipe& r, const blocktest::Stereo& in)
    {
        blocktest::BlockRig rig (rate, 120.0);
        rig.start (r);
        rig.proc.beatPosition = startBeat;
        return rig.run (in);
    };

    // 19200 samples are 0.4 s, or 0.8 of a beat at 120 bpm. The stutter window is a quarter of a
    // beat away, so it opens after 6000 samples.
    const auto input = blocktest::sineSignal (19200, rate, 0.05f);
    auto staged = input;

    for (const int block : tumbrix::chainOrder)
    {
        auto alone = recipe;
        std::fill (alone.active, alone.active + tumbrix::numBlocks, false);
        alone.active[block] = true;
        staged = play (alone, staged);

        // Below the limiter's knee, the output stage hands each stage's signal on unchanged.
        float peak = 0.0f;

        for (size_t i = 0; i < staged.size(); ++i)
            peak = juce::jmax (peak, std::abs (staged.left[i]), std::abs (staged.right[i]));

        ASSERT_LT (peak, 0.8f) << tumbrix::blockName (block);
    }

    // -1 means that no sample differs in any bit, so even a rounding difference between the chain
    // and its stages would fail.
    EXPECT_EQ (blocktest::firstDifference (play (recipe, input), staged), -1);
}

//==============================================================================
TEST (ChainClearTails, EmptiesTheMemoriesAndLeavesTheClocks)
{
    TumbrixProcessor processor;

    // Roll 2894 has every block on, the framework's processors included.
    setParameter (processor, "roll", 2894.0f);
    processor.prepareToPlay (48000.0, 512);
    runSignal (processor, 0, 4800);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        ASSERT_TRUE (processor.recipe.active[b]) << tumbrix::blockName (b);

    // These are set by hand to values a cleared processor does not have, so a reset that was left
    // out cannot pass by chance.
    processor.holdL = processor.holdR = 0.3f;
    processor.holdCount = 2;
    processor.stutterActive = true;
    processor.stutterLevel = 0.5f;
    processor.sliceLength = 600;
    processor.slicePos = 17;
    ASSERT_FALSE (allZero (processor.echoBuffer));
    ASSERT_NE (processor.tapeWrite, 0);
    ASSERT_NE (processor.echoDelay, 0.0f);

    // Each clock gets a value of its own, so one that was cleared or mixed up with another shows.
    processor.sweepPhase = 0.1;
    processor.pulsePhase = 0.2;
    processor.ringPhase = 0.3;
    processor.panPhase = 0.4;
    processor.wowPhase = 0.5;
    processor.flutterPhase = 0.6;
    processor.beatPosition = 123.25;
    processor.wetFade = 0.375f;

    for (auto& level : processor.blockLevels)
        level.store (0.125f);

    processor.mixSmoothed.setTargetValue (0.25f);
    // Stops the mix in the middle of its glide, so a clear that jumped to the target or dropped
    // the glide would show below.
    processor.mixSmoothed.skip (100);
    const float mixNow = processor.mixSmoothed.getCurrentValue();
    const float gainNow = processor.gainSmoothed.getCurrentValue();

    processor.clearTails();

    EXPECT_TRUE (allZero (processor.echoBuffer));
    EXPECT_TRUE (allZero (processor.tapeBuffer));
    EXPECT_TRUE (allZero (processor.stutterCapture));
    EXPECT_TRUE (allZero (processor.stutterSlice));
    EXPECT_EQ (processor.echoWrite, 0);
    EXPECT_EQ (processor.echoDelay, 0.0f);
    EXPECT_EQ (processor.holdL, 0.0f);
    EXPECT_EQ (processor.holdR, 0.0f);
    EXPECT_EQ (processor.holdCount, 0);
    EXPECT_EQ (processor.tapeWrite, 0);
    EXPECT_EQ (processor.captureWrite, 0);
    EXPECT_EQ (processor.sliceLength, 0);
    EXPECT_EQ (processor.slicePos, 0);
    EXPECT_FALSE (processor.stutterActive);
    EXPECT_EQ (processor.stutterLevel, 0.0f);
    EXPECT_EQ (processor.tapeState[0], 0.0f);
    EXPECT_EQ (processor.tapeState[1], 0.0f);

    EXPECT_EQ (processor.sweepPhase, 0.1);
    EXPECT_EQ (processor.pulsePhase, 0.2);
    EXPECT_EQ (processor.ringPhase, 0.3);
    EXPECT_EQ (processor.panPhase, 0.4);
    EXPECT_EQ (processor.wowPhase, 0.5);
    EXPECT_EQ (processor.flutterPhase, 0.6);
    EXPECT_EQ (processor.beatPosition, 123.25);
    EXPECT_EQ (processor.wetFade, 0.375f);

    for (const auto& level : processor.blockLevels)
        EXPECT_EQ (level.load(), 0.125f);

    EXPECT_EQ (processor.mixSmoothed.getCurrentValue(), mixNow);
    EXPECT_TRUE (processor.mixSmoothed.isSmoothing());
    EXPECT_EQ (processor.mixSmoothed.getTargetValue(), 0.25f);
    EXPECT_EQ (processor.gainSmoothed.getCurrentValue(), gainNow);

    // The framework's processors were reset as well: silence in gives silence out, for longer than
    // TAPE's delay, which would otherwise hold back what the chorus and phaser still ring with. The
    // beat counter goes to the start of a cycle, where no stutter window plays its silent slice over it.
    processor.beatPosition = 0.25;

    // 2400 samples are 50 ms at 48000, longer than the 1448 samples of the TAPE line at that rate.
    for (int i = 0; i < 2400; ++i)
    {
        const auto out = runSample (processor, 0.0f, 0.0f);
        ASSERT_EQ (out.left, 0.0f);
        ASSERT_EQ (out.right, 0.0f);
    }
}

//==============================================================================
namespace
{
/** A host that reports a tempo, so the tempo-reading path of processBlock runs as well. */
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        // Only tempo and play state are filled in; the other fields, the position in beats among
        // them, stay unset.
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        return info;
    }
};
} // namespace

// The parameter is the host's block size in samples.
class ChainAllocation : public ::testing::TestWithParam<int>
{
protected:
    static constexpr double rate = 22050.0;

    void SetUp() override
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, GetParam());
        // The test's own buffer gets its size here, outside the counted part.
        buffer.setSize (2, GetParam());
    }

    /** Processes at least the given time; only processBlock itself is counted. */
    void render (double seconds)
    {
        const int blockSize = GetParam();
        // 0.05 s is 1102.5 samples at this rate, so that is 1103 blocks of one sample or a single
        // block of 4096.
        const int blocks = juce::jmax (1, (int) std::ceil (seconds * rate / blockSize));

        for (int b = 0; b < blocks; ++b)
        {
            // processBlock works in place, so the input is written anew for each block; it peaks
            // at 0.3.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 3.0f * testSignal (position + i, ch, rate));

            position += blockSize;

            // Created after the input is written and dropped at the end of each pass, so the
            // test's own work stays out of the sum.
            AllocationCounter counter;
            processor.processBlock (buffer, midi);
            allocations += counter.count();
        }
    }

    // Declared before the processor, which holds a pointer to it, and therefore destroyed after
    // it.
    TempoPlayHead playHead;
    TumbrixProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    int position = 0;
};

// Takes processBlock through its different paths: first chunk, roll swap, twin swap, re-roll for
// wild and a second twin swap. A fade takes 265 samples at 22050, so 0.05 s covers the way down
// and up again; the wild move needs no fade and gets less time.
TEST_P (ChainAllocation, ProcessBlockNeverAllocates)
{
    render (0.05);
    setParameter (processor, "roll", 9999.0f);
    render (0.05);
    setParameter (processor, "twin", 0.0f);
    render (0.05);
    setParameter (processor, "wild", 0.9f);
    render (0.01);
    setParameter (processor, "twin", 1.0f);
    render (0.05);
    // A swap still pending here would later replace the recipe applied by hand below.
    ASSERT_FALSE (processor.changePending);
    ASSERT_EQ (processor.appliedRoll, 9999);

    // Every block at once, with a stutter cycle of two beats: at 120 bpm a window opens within each second.
    auto everything = tumbrix::roll (9999, processor.wildValue->load(), true);

    for (auto& on : everything.active)
        on = true;

    everything.stutterBeats = 2;
    everything.echoPingPong = false;
    processor.apply (everything);
    render (1.5);
    // Without a slice, the stutter path would not have run and a count of 0 would say nothing
    // about it.
    EXPECT_GT (processor.sliceLength, 0) << "no stutter window was played";

    // Echo with and without ping-pong are both rendered, so neither setting escapes the count.
    everything.echoPingPong = true;
    processor.apply (everything);
    render (0.1);
    EXPECT_TRUE (processor.recipe.echoPingPong);

    EXPECT_EQ (allocations, 0u);
}

// 31, 32 and 33 lie around the 32-sample chunk, 1 is the smallest block, and 4096 is cut into 128
// chunks.
INSTANTIATE_TEST_SUITE_P (BlockSizes,
                          ChainAllocation,
                          ::testing::Values (1, 31, 32, 33, 512, 4096),
                          [] (const auto& p)
                          { return "Block" + std::to_string (p.param); });

//==============================================================================
struct HeapCase
{
    const char* name;
    // Has to make exactly one allocation and free it again.
    std::function<void()> allocateAndFree;
};

// Makes the test framework print the case by its name. It is found through the argument's type, so
// it has to stay in the same namespace as HeapCase.
inline void PrintTo (const HeapCase& c, std::ostream* os) { *os << c.name; }

class AllocationCounting : public ::testing::TestWithParam<HeapCase>
{
};

TEST_P (AllocationCounting, SeesEachKindOfAllocationOnce)
{
    std::size_t seen = 0;
    {
        AllocationCounter counter;
        GetParam().allocateAndFree();
        // Read before the counter goes and before EXPECT_EQ, which may allocate for its message.
        // The free must not add to the count.
        seen = counter.count();
    }

    EXPECT_EQ (seen, 1u);
}

namespace
{
// Kept in a volatile so that the compiler cannot drop an allocation whose result is unused.
void* volatile heapPointer = nullptr;
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Kinds,
    AllocationCounting,
    ::testing::Values (
        HeapCase { "New", []
                   { delete new int (heapPointer != nullptr ? 1 : 2); } },
        HeapCase { "Malloc", []
                   {
                       heapPointer = std::malloc (64);
                       std::free (heapPointer);
                   } },
        HeapCase { "Calloc", []
                   {
                       // 16 items of 4 bytes are still a single allocation, of 64 bytes.
                       heapPointer = std::calloc (16, 4);
                       std::free (heapPointer);
                   } },
        HeapCase { "Realloc", []
                   {
                       // With a null pointer realloc acts as malloc, so this is a new block and
                       // not a resized one.
                       heapPointer = std::realloc (nullptr, 64);
                       std::free (heapPointer);
                   } },
        HeapCase { "AlignedAlloc", []
                   {
                       // The size is a multiple of the alignment, as aligned_alloc asks: 128 = 2 *
                       // 64.
                       heapPointer = std::aligned_alloc (64, 128);
                       std::free (heapPointer);
                   } },
        HeapCase { "PosixMemalign", []
                   {
                       // posix_memalign needs the address of a plain pointer, so the result goes
                       // through p. If it fails, p is still null and free does nothing.
                       void* p = nullptr;

                       if (posix_memalign (&p, 64, 128) == 0)
                           heapPointer = p;

                       std::free (p);
                   } },
        // The framework's buffers allocate with the C functions, not with new.
        HeapCase { "FrameworkBuffer", []
                   {
                       // Two channels of 32 samples are expected to take one allocation together,
                       // not one per channel.
                       juce::AudioBuffer<float> buffer (2, TumbrixProcessor::maxChunk);
                       heapPointer = buffer.getWritePointer (0);
                   } }),
    [] (const auto& test)
    { return std::string (test.param.name); });
