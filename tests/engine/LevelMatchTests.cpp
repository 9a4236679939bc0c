// LEVEL MATCH: the table's look-up, the measurement it was made with, and the gain as the chain plays it.

#include "Chain.h"
#include "LevelMatchTable.h"
#include "LevelMeasurer.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace
{
namespace levelMatch = tumbrix::levelMatch;

double rmsOf (const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    double sum = 0.0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < start + numFrames; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    return std::sqrt (sum / (audio.getNumChannels() * (double) numFrames));
}

/** A chain alone at 48 kHz and 120 bpm, played chunk by chunk with the settings a test gives it. */
struct ChainRig
{
    ChainRig() { chain.prepare (levelMatch::referenceRate); }

    void play (juce::AudioBuffer<float>& audio, int start, int numFrames)
    {
        for (int i = start; i < start + numFrames; i += tumbrix::maxChunk)
        {
            float* channels[2] = { audio.getWritePointer (0, i), audio.getWritePointer (1, i) };
            chain.runChunk (channels, 2, juce::jmin (tumbrix::maxChunk, start + numFrames - i), levelMatch::referenceBpm, settings);
        }
    }

    /** Plays n samples of silence, one chunk at a time, and returns the match factor after each. */
    std::vector<float> factorsOverSilence (int numChunks)
    {
        std::vector<float> factors;
        juce::AudioBuffer<float> silence (2, tumbrix::maxChunk);

        for (int c = 0; c < numChunks; ++c)
        {
            silence.clear();
            play (silence, 0, tumbrix::maxChunk);
            factors.push_back (chain.levelMatch().currentFactor());
        }

        return factors;
    }

    tumbrix::Chain chain;
    tumbrix::ChainSettings settings;
};
} // namespace

//==============================================================================
namespace
{
struct LookUpCase
{
    const char* name;
    int roll;
    float wild;
    bool twin;
    int tableRoll; // where the look-up must read
    int step;
    float along; // 0 to 1 towards the next step
};

void PrintTo (const LookUpCase& c, std::ostream* os) { *os << c.name; }

class LevelMatchLookUp : public ::testing::TestWithParam<LookUpCase>
{
};
} // namespace

TEST_P (LevelMatchLookUp, InterpolatesTheTableInDecibels)
{
    const auto& c = GetParam();
    const double low = levelMatch::tableEntry (c.tableRoll, c.twin, c.step) * 0.01;
    const double high = levelMatch::tableEntry (c.tableRoll, c.twin, juce::jmin (c.step + 1, 4)) * 0.01;
    const double expected = low + (high - low) * c.along;

    EXPECT_NEAR (levelMatch::gainDecibels (c.roll, c.wild, c.twin), expected, 1.0e-4);
    EXPECT_NEAR (levelMatch::gain (c.roll, c.wild, c.twin), std::pow (10.0, expected / 20.0), 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (LevelMatch,
                          LevelMatchLookUp,
                          ::testing::Values (LookUpCase { "AtAStep", 2894, 0.5f, true, 2894, 2, 0.0f },
                                             LookUpCase { "BetweenSteps", 2894, 0.6f, true, 2894, 2, 0.4f },
                                             LookUpCase { "TwinOffIsItsOwnRow", 2894, 0.3f, false, 2894, 1, 0.2f },
                                             LookUpCase { "WildZero", 7, 0.0f, true, 7, 0, 0.0f },
                                             LookUpCase { "WildOne", 7, 1.0f, true, 7, 3, 1.0f },
                                             LookUpCase { "WildAboveOneIsOne", 7, 3.0f, false, 7, 3, 1.0f },
                                             LookUpCase { "WildBelowZeroIsZero", 7, -0.5f, false, 7, 0, 0.0f },
                                             LookUpCase { "WildNotANumberIsZero", 7, std::numeric_limits<float>::quiet_NaN(), true, 7, 0, 0.0f },
                                             LookUpCase { "FirstRoll", 1, 0.5f, true, 1, 2, 0.0f },
                                             LookUpCase { "LastRoll", 9999, 0.75f, false, 9999, 3, 0.0f },
                                             LookUpCase { "RollBelowOneIsOne", -5, 0.5f, true, 1, 2, 0.0f },
                                             LookUpCase { "RollAboveTheLastIsTheLast", 20000, 0.5f, true, 9999, 2, 0.0f }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

TEST (LevelMatchTable, NeighbouringRollsAndTwinsAreDifferentRows)
{
    // A table read with the wrong stride would give neighbours the same values.
    int differing = 0;

    for (int roll = 1; roll < 200; ++roll)
        for (int step = 0; step < levelMatch::numWildSteps; ++step)
            differing += levelMatch::tableEntry (roll, true, step) != levelMatch::tableEntry (roll + 1, true, step) ? 1 : 0;

    EXPECT_GT (differing, 190 * levelMatch::numWildSteps);
    EXPECT_NE (levelMatch::tableEntry (2894, true, 2), levelMatch::tableEntry (2894, false, 2));
}

//==============================================================================
namespace
{
class LevelMatchMeasure : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (LevelMatchMeasure, IsWhatTheProcessorPlaysOnTheReference)
{
    // The reference through a processor as a host plays it, match off, at mix 1 and -24 dB so that
    // the soft limit stays out of it: the effected signal's level against the reference's own, worked
    // out here, is what the measurement says and what the table holds.
    const int roll = GetParam();
    levelMatch::Measurer measurer;
    auto audio = measurer.reference();

    TumbrixProcessor processor;
    for (const auto& [id, value] : { std::pair { "roll", (float) roll }, std::pair { "out", -24.0f } })
        processor.apvts.getParameter (id)->setValueNotifyingHost (processor.apvts.getParameter (id)->convertTo0to1 (value));

    processor.prepareToPlay (levelMatch::referenceRate, 512);
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, juce::jmin (512, audio.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    const int from = (int) (levelMatch::warmUpSeconds * levelMatch::referenceRate);
    const int length = audio.getNumSamples() - from;
    const double effected = rmsOf (audio, from, length) / std::pow (10.0, -24.0 / 20.0);
    const double expected = 20.0 * std::log10 (rmsOf (measurer.reference(), from, length) / effected);

    EXPECT_NEAR (measurer.measureDecibels (roll, 0.5f, true), expected, 1.0e-3);
    EXPECT_NEAR (levelMatch::gainDecibels (roll, 0.5f, true), expected, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Rolls, LevelMatchMeasure, ::testing::Values (7, 2894, 440, 9999), [] (const auto& p)
                          { return "Roll" + std::to_string (p.param); });

TEST (LevelMatchMeasure, ReferenceIsSeededPinkNoiseAtMinusEighteen)
{
    const auto a = levelMatch::makeReference();
    const auto b = levelMatch::makeReference();
    ASSERT_EQ (a.getNumSamples(), (int) ((levelMatch::warmUpSeconds + levelMatch::measureSeconds) * levelMatch::referenceRate));
    EXPECT_NEAR (20.0 * std::log10 (rmsOf (a, 0, a.getNumSamples())), -18.0, 1.0e-4);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0);

    // Pink: each octave up carries about 3 dB less per hertz, so the same energy per octave. A
    // one-pole split at 1 kHz and 4 kHz compares the octaves around them.
    auto bandEnergy = [&a] (double lowHz, double highHz)
    {
        juce::dsp::IIR::Filter<float> high, low;
        high.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (levelMatch::referenceRate, lowHz);
        low.coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (levelMatch::referenceRate, highHz);
        double sum = 0.0;

        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float x = low.processSample (high.processSample (a.getSample (0, i)));
            sum += (double) x * x;
        }

        return sum;
    };

    const double around1k = bandEnergy (707.0, 1414.0);
    const double around4k = bandEnergy (2828.0, 5657.0);
    EXPECT_NEAR (10.0 * std::log10 (around4k / around1k), 0.0, 1.5);
    EXPECT_NE (std::memcmp (a.getReadPointer (0), a.getReadPointer (1), 4096), 0);
}

//==============================================================================
TEST (LevelMatchChain, OnBringsTheReferenceToItsOwnLevel)
{
    // The rolls whose level on the reference is furthest from it, and a plain one.
    for (const int roll : { 7, 2894, 9999 })
    {
        SCOPED_TRACE (roll);
        levelMatch::Measurer measurer;
        auto audio = measurer.reference();
        ChainRig rig;
        rig.settings.roll = roll;
        rig.settings.match = true;
        rig.settings.outDecibels = -24.0f;
        rig.play (audio, 0, audio.getNumSamples());

        const int from = (int) (levelMatch::warmUpSeconds * levelMatch::referenceRate);
        const int length = audio.getNumSamples() - from;
        const double level = 20.0 * std::log10 (rmsOf (audio, from, length) / std::pow (10.0, -24.0 / 20.0));
        const double own = 20.0 * std::log10 (rmsOf (measurer.reference(), from, length));
        ASSERT_NEAR (own, -18.0, 0.2);
        EXPECT_NEAR (level, own, 0.05);
    }
}

TEST (LevelMatchChain, OffTouchesNothingAndOnScalesTheEffectedSignal)
{
    // At mix 1 the output is the effected signal alone; at mix 0.5 the dry half must keep its level.
    for (const float mix : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (mix);
        const auto reference = levelMatch::makeReference();
        juce::AudioBuffer<float> off (reference), on (reference);
        ChainRig plain, matched;
        plain.settings.roll = matched.settings.roll = 2894;
        plain.settings.mix = matched.settings.mix = mix;
        plain.settings.outDecibels = matched.settings.outDecibels = -24.0f;
        matched.settings.match = true;
        plain.play (off, 0, 48000);
        matched.play (on, 0, 48000);

        const double factor = levelMatch::gain (2894, 0.5f, true);
        ASSERT_GT (std::abs (20.0 * std::log10 (factor)), 1.0);
        EXPECT_EQ (plain.chain.levelMatch().currentFactor(), 1.0f);
        EXPECT_FLOAT_EQ (matched.chain.levelMatch().currentFactor(), (float) factor);

        // The output's dry part, (1 - mix) x the input x the output gain, is left as it is; only the
        // rest, the effected part, is scaled.
        const double gain = std::pow (10.0, -24.0 / 20.0);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 48000; ++i)
            {
                const double dryPart = reference.getSample (ch, i) * (1.0 - mix) * gain;
                const double expected = (off.getSample (ch, i) - dryPart) * factor + dryPart;
                ASSERT_NEAR (on.getSample (ch, i), expected, 1.0e-6 + 1.0e-5 * std::abs (on.getSample (ch, i))) << "channel " << ch << ", sample " << i;
            }

        // The meters show each block's own output, before the match.
        for (int b = 0; b < tumbrix::numBlocks; ++b)
            EXPECT_EQ (plain.chain.meters.levels[(size_t) b].load(), matched.chain.meters.levels[(size_t) b].load()) << tumbrix::blockName (b);
    }
}

TEST (LevelMatchChain, RollChangeBringsTheNewGainInWithTheFadeIn)
{
    ChainRig rig;
    rig.settings.roll = 2894;
    rig.settings.match = true;
    rig.factorsOverSilence (4);
    const float oldGain = levelMatch::gain (2894, 0.5f, true);
    const float newGain = levelMatch::gain (7, 0.5f, true);
    ASSERT_GT (std::abs (oldGain - newGain), 0.1f);

    rig.settings.roll = 7;
    bool swapped = false;

    for (int chunk = 0; chunk < 40 && ! swapped; ++chunk)
    {
        const float before = rig.chain.levelMatch().currentFactor();
        rig.factorsOverSilence (1);
        swapped = ! rig.chain.changePending();

        // The old gain holds while the old recipe fades out; at the swap, the effected signal is
        // silent and the new gain stands at once.
        if (swapped)
        {
            EXPECT_EQ (rig.chain.wetFade(), 0.0f);
            EXPECT_EQ (before, oldGain);
        }
    }

    ASSERT_TRUE (swapped);
    EXPECT_EQ (rig.chain.levelMatch().currentFactor(), newGain);
    EXPECT_FALSE (rig.chain.levelMatch().isGliding());
}

namespace
{
struct GlideCase
{
    const char* name;
    std::function<void (tumbrix::ChainSettings&)> change;
    float from, to;
};

void PrintTo (const GlideCase& c, std::ostream* os) { *os << c.name; }

class LevelMatchGlide : public ::testing::TestWithParam<GlideCase>
{
};
} // namespace

TEST_P (LevelMatchGlide, OverThirtyMilliseconds)
{
    const auto& c = GetParam();
    ChainRig rig;
    rig.settings.roll = 2894;
    rig.settings.match = c.from != 1.0f;
    rig.factorsOverSilence (2);
    ASSERT_FLOAT_EQ (rig.chain.levelMatch().currentFactor(), c.from);

    c.change (rig.settings);

    // 0.03 s at 48 kHz: 1440 samples, 45 chunks, a straight line from the old gain to the new.
    const auto factors = rig.factorsOverSilence (50);

    for (int chunk = 0; chunk < 50; ++chunk)
    {
        const double along = juce::jmin (1.0, (chunk + 1) * 32.0 / 1440.0);
        EXPECT_NEAR (factors[(size_t) chunk], c.from + (c.to - c.from) * along, 1.0e-4) << "chunk " << chunk;
    }

    EXPECT_FALSE (rig.chain.changePending());
    EXPECT_EQ (rig.chain.wetFade(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (LevelMatch,
                          LevelMatchGlide,
                          ::testing::Values (GlideCase { "SwitchedOn", [] (auto& s)
                                                         { s.match = true; },
                                                         1.0f,
                                                         levelMatch::gain (2894, 0.5f, true) },
                                             GlideCase { "SwitchedOff", [] (auto& s)
                                                         { s.match = false; },
                                                         levelMatch::gain (2894, 0.5f, true),
                                                         1.0f },
                                             GlideCase { "WildTurned", [] (auto& s)
                                                         { s.wild = 0.9f; },
                                                         levelMatch::gain (2894, 0.5f, true),
                                                         levelMatch::gain (2894, 0.9f, true) }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });
