// LEVEL MATCH: the table's look-up, the measurement it was made with, the gain as the chain plays it,
// and the trim that follows the music on top of it.

#include "Beat.h"
#include "Chain.h"
#include "LevelMatchTable.h"
#include "LevelMatchTrim.h"
#include "LevelMeasurer.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        rig.chain.levelMatchTrim().setFollowing (false);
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
        matched.chain.levelMatchTrim().setFollowing (false);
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

//==============================================================================
// The trim alone: the effected signal a fixed factor from the dry one, so the total gain it must
// reach is known.
namespace
{
struct TrimCase
{
    const char* name;
    float wetFactor; // the effected signal against the dry
    float tableDecibels;
    float expectedTotalDecibels;
};

void PrintTo (const TrimCase& c, std::ostream* os) { *os << c.name; }

class LevelMatchTrimAlone : public ::testing::TestWithParam<TrimCase>
{
};

/** Plays dry noise and the same noise times wetFactor through a trim, chunk by chunk. */
float settledTotalDecibels (tumbrix::LevelMatchTrim& trim, float wetFactor, double seconds)
{
    juce::Random random (11);
    float dry[2][tumbrix::maxChunk], wet[2][tumbrix::maxChunk], factors[tumbrix::maxChunk];
    tumbrix::Recipe recipe; // nothing on: the shortest window

    for (int chunk = 0; chunk < (int) (seconds * levelMatch::referenceRate) / tumbrix::maxChunk; ++chunk)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < tumbrix::maxChunk; ++i)
            {
                dry[ch][i] = 0.1f * (random.nextFloat() * 2.0f - 1.0f);
                wet[ch][i] = dry[ch][i] * wetFactor;
            }

        const float* const dryIn[2] = { dry[0], dry[1] };
        const float* const wetIn[2] = { wet[0], wet[1] };
        trim.setWindow (recipe, levelMatch::referenceBpm);
        trim.process (dryIn, wetIn, tumbrix::maxChunk, factors);
    }

    return juce::Decibels::gainToDecibels (trim.totalGain());
}
} // namespace

// As the trim's class comment and the README say: it glides at no more than 12 dB a second, and
// stands within 0.5 dB of the level it glides to.
constexpr double glideDecibelsPerSecond = 12.0;
constexpr double standsWithinDecibels = 0.5;

TEST_P (LevelMatchTrimAlone, BringsTheEffectedSignalToTheDryLevelWithinTheLimit)
{
    // Long enough for the glide at its documented rate, with a second to believe the window and two
    // for the smoothing to come to rest; it arrives without overshooting.
    const auto& c = GetParam();
    tumbrix::LevelMatchTrim trim;
    trim.prepare (levelMatch::referenceRate);
    trim.restart (juce::Decibels::decibelsToGain (c.tableDecibels));
    const double seconds = 3.0 + std::abs (c.expectedTotalDecibels - c.tableDecibels) / glideDecibelsPerSecond;
    const double total = settledTotalDecibels (trim, c.wetFactor, seconds);
    EXPECT_NEAR (total, c.expectedTotalDecibels, standsWithinDecibels);
    EXPECT_LE ((total - c.expectedTotalDecibels) * (c.expectedTotalDecibels > c.tableDecibels ? 1.0 : -1.0), 0.01) << "past the level";
}

TEST (LevelMatchTrim, LeavesANonFiniteEffectedSegmentOut)
{
    // A block gone wrong must not poison the window for the rest of the roll: the segment is left
    // out, and the trim ends exactly where a trim that never heard it ends.
    tumbrix::LevelMatchTrim trim, untouched;

    for (auto* t : { &trim, &untouched })
    {
        t->prepare (levelMatch::referenceRate);
        t->restart (1.0f);
        settledTotalDecibels (*t, 0.5f, 2.0);
    }

    float dry[2][tumbrix::maxChunk], wet[2][tumbrix::maxChunk], factors[tumbrix::maxChunk];

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < tumbrix::maxChunk; ++i)
        {
            dry[ch][i] = 0.05f;
            wet[ch][i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        }

    const float* const dryIn[2] = { dry[0], dry[1] };
    const float* const wetIn[2] = { wet[0], wet[1] };
    trim.process (dryIn, wetIn, tumbrix::maxChunk, factors);

    const float total = settledTotalDecibels (trim, 0.5f, 2.0);
    ASSERT_TRUE (std::isfinite (total));
    EXPECT_EQ (total, settledTotalDecibels (untouched, 0.5f, 2.0));
    EXPECT_NEAR (total, 6.0206f, standsWithinDecibels);
}

INSTANTIATE_TEST_SUITE_P (LevelMatch,
                          LevelMatchTrimAlone,
                          ::testing::Values (TrimCase { "HalfTheLevelWantsSixDecibels", 0.5f, 0.0f, 6.0206f },
                                             TrimCase { "TheTableIsOnlyTheStart", 0.5f, 15.0f, 6.0206f },
                                             TrimCase { "LouderEffectIsTurnedDown", 4.0f, -3.0f, -12.0412f },
                                             TrimCase { "NeverMoreThanTwentyFourUp", 0.001f, 0.0f, 24.0f },
                                             TrimCase { "NeverMoreThanTwentyFourDown", 1000.0f, 0.0f, -24.0f },
                                             TrimCase { "SilentEffectIsTheLimit", 0.0f, 0.0f, 24.0f }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

// Settled, the trim meets a change of the effected signal: the other way within 4 s of music after
// its glide, it turns back only for more than 2.5 dB (an early measure that overshot is not chased
// back and forth); onwards, or once it has stood that long, it follows any change past its
// half-decibel wavering.
namespace
{
struct TurnCase
{
    const char* name;
    float laterWetFactor; // the effected signal against the dry after the change (before it: 0.5)
    double standSeconds; // how long the settled trim stands before the change
    bool follows;
};

void PrintTo (const TurnCase& c, std::ostream* os) { *os << c.name; }

class LevelMatchTurn : public ::testing::TestWithParam<TurnCase>
{
};
} // namespace

TEST_P (LevelMatchTurn, TurnsBackSoonOnlyForMoreThanAnOvershoot)
{
    const auto& c = GetParam();
    tumbrix::LevelMatchTrim trim;
    trim.prepare (levelMatch::referenceRate);
    trim.restart (1.0f);
    const double settled = settledTotalDecibels (trim, 0.5f, 3.0 + c.standSeconds);
    ASSERT_NEAR (settled, 6.0206, standsWithinDecibels);

    // Long enough for the window to hold only the changed signal, and the smoothing most of the way.
    const double wanted = -20.0 * std::log10 ((double) c.laterWetFactor);
    const double total = settledTotalDecibels (trim, c.laterWetFactor, 2.5);

    if (c.follows)
        EXPECT_NEAR (total, wanted, 2.0 * standsWithinDecibels);
    else
        EXPECT_EQ (total, settled) << "turned back for less than 2.5 dB";

    EXPECT_NEAR (settledTotalDecibels (trim, c.laterWetFactor, 4.0), wanted, standsWithinDecibels) << "4 s of music later";
}

INSTANTIATE_TEST_SUITE_P (LevelMatch,
                          LevelMatchTurn,
                          ::testing::Values (TurnCase { "TwoDecibelsBackSoonIsLeft", 0.5f * 1.2589f, 0.0, false },
                                             TurnCase { "FourDecibelsBackSoonIsFollowed", 0.5f * 1.5849f, 0.0, true },
                                             TurnCase { "TwoDecibelsOnwardsSoonIsFollowed", 0.5f / 1.2589f, 0.0, true },
                                             TurnCase { "TwoDecibelsBackLaterIsFollowed", 0.5f * 1.2589f, 5.0, true }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

//==============================================================================
// The trim in the chain, over music.
namespace
{
constexpr double musicRate = 48000.0, musicBpm = 120.0;

/** A plucked bass line, a held chord and a drum loop at -18 dBFS RMS. */
juce::AudioBuffer<float> music (int kind, int frames)
{
    const auto parts = kind == 0 ? tumbrix::BeatParts::bassOnly : kind == 1 ? tumbrix::BeatParts::chordOnly
                                                                            : tumbrix::BeatParts::drumsOnly;
    auto audio = tumbrix::makeBeat (frames, musicRate, musicBpm, parts);
    audio.applyGain ((float) (std::pow (10.0, -18.0 / 20.0) / rmsOf (audio, 0, frames)));
    return audio;
}

/** The output's level against the input's over a stretch, in dB, for a roll with LEVEL MATCH off,
    the table alone, or table and trim. */
double levelOver (const juce::AudioBuffer<float>& input, int roll, bool match, bool trim, double from, double to)
{
    juce::AudioBuffer<float> audio (input);
    ChainRig rig;
    rig.settings.roll = roll;
    rig.settings.match = match;
    rig.chain.levelMatchTrim().setFollowing (trim);
    rig.play (audio, 0, audio.getNumSamples());
    const int start = (int) (from * musicRate), length = (int) ((to - from) * musicRate);
    return 20.0 * std::log10 (rmsOf (audio, start, length) / rmsOf (input, start, length));
}
} // namespace

TEST (LevelMatchTrim, FollowsMusicThatTheTableMisses)
{
    // The first rolls whose level the table's gain leaves more than 4 dB off on each material, and
    // that are within the gain's limit: with the trim, each is nearer the dry input's level than
    // with the table alone, and the median roll is within 1 dB of it. Measured over seconds 4-8, once
    // the trim has glided there, on rolls whose window fits that stretch: over less than a whole
    // cycle of a slower sweep, the sweep's own rise and fall is the sound, which the trim keeps.
    const int frames = (int) (8.0 * musicRate);
    const double from = 4.0, to = 8.0;
    tumbrix::LevelMatchTrim window;
    window.prepare (musicRate);

    for (int kind = 0; kind < 3; ++kind)
    {
        const auto input = music (kind, frames);
        std::vector<double> errors;

        for (int roll = 1; roll < 1000 && errors.size() < 8; ++roll)
        {
            window.setWindow (tumbrix::roll (roll, 0.5f, true), musicBpm);
            window.recipeChanged();

            if (window.windowSegments() * tumbrix::LevelMatchTrim::segmentFrames > (int) ((to - from) * musicRate))
                continue;

            const double off = levelOver (input, roll, false, false, from, to);
            const double table = levelOver (input, roll, true, false, from, to);

            if (std::abs (table) < 4.0 || std::abs (off) > 18.0)
                continue;

            const double trimmed = levelOver (input, roll, true, true, from, to);
            EXPECT_LT (std::abs (trimmed), std::abs (table)) << "material " << kind << ", roll " << roll;
            errors.push_back (std::abs (trimmed));
        }

        ASSERT_EQ (errors.size(), 8u) << "material " << kind;
        std::sort (errors.begin(), errors.end());
        EXPECT_LT ((errors[3] + errors[4]) / 2.0, 1.0) << "material " << kind;
    }
}

namespace
{
/** The processor played in host blocks of one size, LEVEL MATCH on, with a wild turn on the way. */
juce::AudioBuffer<float> playInBlocks (const juce::AudioBuffer<float>& input, int blockSize)
{
    TumbrixProcessor proc;
    const auto set = [&proc] (const char* id, float value)
    {
        auto* p = proc.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set ("roll", 2894.0f);
    set ("match", 1.0f);
    proc.prepareToPlay (musicRate, blockSize);

    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        // Between host blocks, where a host changes values: every size here divides it.
        if (start == 512 * 96)
            set ("wild", 0.8f);

        const int n = juce::jmin (blockSize, out.getNumSamples() - start);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
        proc.processBlock (block, midi);
    }

    return out;
}
} // namespace

TEST (LevelMatchTrim, SameWhereverTheChunksAreCut)
{
    // The trim counts its segments from the restart, not from the chunks: fed the same signals in
    // chunks of 1, of 32 and 5 by turns (a host block of 37), and of 32, it gives the same factors.
    const auto dry = music (2, 4 * 37 * 512);
    auto wet = music (1, 4 * 37 * 512);
    const auto factorsInChunksOf = [&] (std::initializer_list<int> sizes)
    {
        tumbrix::LevelMatchTrim trim;
        trim.prepare (musicRate);
        trim.restart (2.0f);
        const auto recipe = tumbrix::roll (2894, 0.5f, true);
        std::vector<float> factors ((size_t) dry.getNumSamples());
        auto size = sizes.begin();

        for (int start = 0; start < dry.getNumSamples();)
        {
            const int n = juce::jmin (*size, dry.getNumSamples() - start);
            const float* const dryIn[2] = { dry.getReadPointer (0, start), dry.getReadPointer (1, start) };
            const float* const wetIn[2] = { wet.getReadPointer (0, start), wet.getReadPointer (1, start) };
            trim.setWindow (recipe, musicBpm);
            trim.process (dryIn, wetIn, n, factors.data() + start);
            start += n;
            size = std::next (size) == sizes.end() ? sizes.begin() : std::next (size);
        }

        return factors;
    };

    const auto reference = factorsInChunksOf ({ 32 });
    ASSERT_NE (reference.front(), reference.back()) << "the trim moves";
    EXPECT_EQ (factorsInChunksOf ({ 1 }), reference);
    EXPECT_EQ (factorsInChunksOf ({ 32, 5 }), reference);
}

TEST (LevelMatchTrim, SameAtEveryHostBlockThatKeepsTheChunks)
{
    // The chain's own clocks step once a chunk, so only host blocks that cut the same chunks sound
    // the same to the bit, LEVEL MATCH on or off; among those, the trim changes nothing.
    const auto input = music (2, 37 * 512 * 6);
    const auto reference = playInBlocks (input, 512);

    for (const int blockSize : { 32, 96, 4096 })
    {
        const auto other = playInBlocks (input, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (other.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * (size_t) input.getNumSamples()), 0)
                << "blocks of " << blockSize << " against 512, channel " << ch;
    }
}

TEST (LevelMatchTrim, SilenceHoldsItAndTailsAreNotLifted)
{
    // Roll 7 plays SPACE: after the bass line stops, its tail rings on. With LEVEL MATCH on it must
    // be the tail with it off times the gain that stood when the input stopped, and stay so.
    const int playing = (int) (3.0 * musicRate), silent = (int) (3.0 * musicRate);
    auto input = music (0, playing + silent);
    input.clear (playing, silent);

    juce::AudioBuffer<float> off (input), on (input);
    ChainRig plain, matched;
    plain.settings.roll = matched.settings.roll = 7;
    plain.settings.outDecibels = matched.settings.outDecibels = -24.0f;
    matched.settings.match = true;
    plain.play (off, 0, off.getNumSamples());
    matched.play (on, 0, playing + tumbrix::LevelMatchTrim::segmentFrames);
    const float held = matched.chain.totalMatchGain.load();
    ASSERT_GT (std::abs (juce::Decibels::gainToDecibels (held) - levelMatch::gainDecibels (7, 0.5f, true)), 0.1f) << "the trim has moved";

    // The last segment before the stop still glides to its value; from then on nothing may move.
    matched.play (on, playing + tumbrix::LevelMatchTrim::segmentFrames, silent - tumbrix::LevelMatchTrim::segmentFrames);
    EXPECT_EQ (matched.chain.totalMatchGain.load(), held);

    int compared = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = playing + 64; i < playing + silent; ++i)
            if (std::abs (off.getSample (ch, i)) > 1.0e-4f)
            {
                ++compared;
                ASSERT_NEAR (juce::Decibels::gainToDecibels (on.getSample (ch, i) / off.getSample (ch, i)), juce::Decibels::gainToDecibels (held), 0.1)
                    << "channel " << ch << ", " << (i - playing) << " samples after the stop";
            }

    EXPECT_GT (compared, 1000) << "a tail to compare";
}

TEST (LevelMatchTrim, NonFiniteInputIsSilenceToIt)
{
    // NaNs and infinities in the input are the silence the chain makes of them: the trim must come
    // out exactly as with zeros in their place.
    auto clean = music (2, (int) (2.0 * musicRate));
    juce::AudioBuffer<float> damaged (clean);

    for (int i = 20000; i < 24000; i += 7)
    {
        damaged.setSample (i % 2, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
        clean.setSample (i % 2, i, 0.0f);
    }

    ChainRig a, b;
    a.settings.roll = b.settings.roll = 2894;
    a.settings.match = b.settings.match = true;
    a.play (clean, 0, clean.getNumSamples());
    b.play (damaged, 0, damaged.getNumSamples());

    EXPECT_TRUE (std::isfinite (b.chain.totalMatchGain.load()));
    EXPECT_EQ (a.chain.totalMatchGain.load(), b.chain.totalMatchGain.load());

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (clean.getReadPointer (ch), damaged.getReadPointer (ch), sizeof (float) * (size_t) clean.getNumSamples()), 0) << "channel " << ch;
}

TEST (LevelMatchTrim, SwitchedOnOverMusicTheTrimGlidesInWithTheTable)
{
    // Switched off, the trim still listens; switched on, it comes in over the same 30 ms as the
    // table's gain, both in a straight line, so the effected signal's factor is their product.
    const auto input = music (2, (int) (2.2 * musicRate));
    const int switchAt = (int) (2.0 * musicRate);
    juce::AudioBuffer<float> off (input), on (input);
    ChainRig a, b;
    a.settings.roll = b.settings.roll = 2894;
    a.play (off, 0, off.getNumSamples());
    b.play (on, 0, switchAt);

    const double table = levelMatch::gain (2894, 0.5f, true);
    const double trim = b.chain.levelMatchTrim().currentTrim();
    ASSERT_GT (std::abs (juce::Decibels::gainToDecibels (trim)), 2.0) << "a trim far enough from 0 dB to see it glide";

    b.settings.match = true;
    b.play (on, switchAt, on.getNumSamples() - switchAt);

    int compared = 0;

    for (int i = switchAt; i < switchAt + 1440; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const float dry = off.getSample (ch, i), matched = on.getSample (ch, i);

            // Away from zero crossings, and below the soft limit's knee.
            if (std::abs (dry) < 1.0e-3f || std::abs (matched) > 0.7f)
                continue;

            const double along = (i - switchAt + 1) / 1440.0;
            const double expected = (1.0 + (table - 1.0) * along) * (1.0 + (trim - 1.0) * along);
            ASSERT_NEAR (matched / dry, expected, 0.05 * expected) << "sample " << i - switchAt << " after the switch";
            ++compared;
        }

    EXPECT_GT (compared, 1000);
}

TEST (LevelMatchTrim, WildChangeMovesTheTableUnderTheTrim)
{
    // After a wild change, once the window holds only the new settings' sound, the total gain is
    // what a chain at those settings from the start reaches: the trim is a factor on the new table.
    tumbrix::LevelMatchTrim window;
    window.prepare (musicRate);
    int roll = 0;

    for (int r = 1; r <= 9999 && roll == 0; ++r)
    {
        window.setWindow (tumbrix::roll (r, 0.9f, true), musicBpm);
        const bool shortWindow = window.windowSegments() * tumbrix::LevelMatchTrim::segmentFrames <= (int) (2.0 * musicRate);
        const float tableStep = levelMatch::gainDecibels (r, 0.9f, true) - levelMatch::gainDecibels (r, 0.2f, true);

        if (shortWindow && std::abs (tableStep) > 4.0f)
            roll = r;

        window.recipeChanged();
    }

    ASSERT_NE (roll, 0);

    auto input = music (1, (int) (6.0 * musicRate));
    auto again (input);
    ChainRig changed, fromStart;
    changed.settings.roll = fromStart.settings.roll = roll;
    changed.settings.match = fromStart.settings.match = true;
    changed.settings.wild = 0.2f;
    fromStart.settings.wild = 0.9f;

    changed.play (input, 0, (int) (2.0 * musicRate));
    changed.settings.wild = 0.9f;
    changed.play (input, (int) (2.0 * musicRate), input.getNumSamples() - (int) (2.0 * musicRate));
    fromStart.play (again, 0, again.getNumSamples());

    EXPECT_NEAR (juce::Decibels::gainToDecibels (changed.chain.totalMatchGain.load()),
                 juce::Decibels::gainToDecibels (fromStart.chain.totalMatchGain.load()),
                 0.5)
        << "roll " << roll;
}

TEST (LevelMatchTrim, ThrowStartsAgainWildKeepsTheWindow)
{
    // The bass line, which the table misses by far for this roll: the trim has moved by the throw.
    auto input = music (0, (int) (6.0 * musicRate));
    ChainRig rig;
    rig.settings.roll = 2894;
    rig.settings.match = true;
    const int second = (int) musicRate;
    rig.play (input, 0, 2 * second);
    const int heard = rig.chain.levelMatchTrim().filledSegments();
    ASSERT_GT (heard, 0);
    ASSERT_NE (rig.chain.levelMatchTrim().currentTrim(), 1.0f);

    // A wild change keeps what was heard and goes on filling the window.
    rig.settings.wild = 0.8f;
    rig.play (input, 2 * second, second);
    EXPECT_GT (rig.chain.levelMatchTrim().filledSegments(), heard);

    // A throw: the trim stands at 0 dB with an empty window at the swap, under the fade.
    rig.settings.roll = 7;
    int at = 3 * second;

    while (rig.chain.changePending() || at == 3 * second)
    {
        rig.play (input, at, tumbrix::maxChunk);
        at += tumbrix::maxChunk;
    }

    EXPECT_EQ (rig.chain.wetFade(), 0.0f);
    EXPECT_EQ (rig.chain.levelMatchTrim().currentTrim(), 1.0f);
    EXPECT_EQ (rig.chain.levelMatchTrim().filledSegments(), 0);
    EXPECT_FLOAT_EQ (rig.chain.totalMatchGain.load(), levelMatch::gain (7, 0.8f, true));
}

//==============================================================================
// The trim after a throw, on a short drum-like fixture: its gain against a reference glide worked out
// here from the documented rate, from the table's gain to the level the fixture asks for.
namespace
{
struct ThrowCase
{
    const char* name;
    double wetDecibels; // the effected signal against the dry, after the throw
    int lateMs; // how late each hit reaches the effected side, as an echo's does
    double tableDecibels; // the new recipe's table gain, where the throw starts
    // More on the effected side over the first half of each bar after the throw, as a high pass
    // over a bass line whose low notes come first.
    double barStartDecibels = 0.0;
};

void PrintTo (const ThrowCase& c, std::ostream* os) { *os << c.name; }

class LevelMatchThrow : public ::testing::TestWithParam<ThrowCase>
{
};

/** A drum-like loop at 120 bpm, 48 kHz: a burst of noise on each beat dying away over some 40 ms,
    and a softer, shorter one between the beats, with near silence in between. */
juce::AudioBuffer<float> drumLikeFixture (int frames)
{
    constexpr double beatSeconds = 0.5, hitDecayPerSecond = 25.0, tickDecayPerSecond = 80.0;
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random noise (5);

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / musicRate;
        const double sinceBeat = std::fmod (t, beatSeconds), sinceOffbeat = std::fmod (t + beatSeconds / 2.0, beatSeconds);
        const double envelope = 0.6 * std::exp (-hitDecayPerSecond * sinceBeat) + 0.15 * std::exp (-tickDecayPerSecond * sinceOffbeat);

        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, (float) (envelope * (noise.nextFloat() * 2.0f - 1.0f)));
    }

    return audio;
}
} // namespace

TEST_P (LevelMatchThrow, GlidesToTheLevelNoFasterThanTheDocumentedRateAndNeverBack)
{
    // A second of the roll before, whose effected signal is 6 dB up, then the throw: the trim starts
    // again from the table's gain and must reach the level the new effected signal asks for over whole
    // bars, the dry level within the +-24 dB limit, never moving faster than the documented rate, never
    // ahead of a glide at that rate from the throw, never past the level and never back. It has 6 s
    // to get there: the fixture's music is its hits, and the gaps between them count for nothing.
    const auto& c = GetParam();
    const int before = (int) musicRate, after = (int) (6.0 * musicRate), late = c.lateMs * (int) musicRate / 1000;
    const int halfBar = (int) (2.0 * 60.0 / musicBpm * musicRate);
    const auto dry = drumLikeFixture (before + after);
    juce::AudioBuffer<float> wet (2, before + after);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < before + after; ++i)
        {
            const bool thrown = i >= before;
            const int from = thrown ? i - late : i;
            const bool barStart = thrown && ((i - before) / halfBar) % 2 == 0;
            const double factor = juce::Decibels::decibelsToGain (thrown ? c.wetDecibels + (barStart ? c.barStartDecibels : 0.0) : 6.0);
            wet.setSample (ch, i, from >= before || ! thrown ? (float) (factor * dry.getSample (ch, from)) : 0.0f);
        }

    tumbrix::LevelMatchTrim trim;
    trim.prepare (musicRate);
    trim.restart (1.0f);
    const tumbrix::Recipe nothingOn;
    std::vector<double> gains; // the total gain in dB at the end of every segment after the throw
    std::vector<float> factors ((size_t) tumbrix::maxChunk);

    for (int start = 0; start < before + after; start += tumbrix::maxChunk)
    {
        if (start == before)
            trim.restart ((float) juce::Decibels::decibelsToGain (c.tableDecibels));

        const float* const dryIn[2] = { dry.getReadPointer (0, start), dry.getReadPointer (1, start) };
        const float* const wetIn[2] = { wet.getReadPointer (0, start), wet.getReadPointer (1, start) };
        trim.setWindow (nothingOn, musicBpm);
        trim.process (dryIn, wetIn, tumbrix::maxChunk, factors.data());

        if (start >= before)
            gains.push_back (juce::Decibels::gainToDecibels ((double) factors.back()) + c.tableDecibels);
    }

    // Each half bar holds the same hits: over a bar, the effected power is the mean of its halves'.
    const double barDecibels = c.wetDecibels + 10.0 * std::log10 ((std::pow (10.0, c.barStartDecibels / 10.0) + 1.0) / 2.0);
    const double target = juce::jlimit (-24.0, 24.0, -barDecibels);
    const double way = target > c.tableDecibels ? 1.0 : -1.0;
    const double perSegment = glideDecibelsPerSecond * tumbrix::maxChunk / musicRate;
    double travel = 0.0;
    ASSERT_NEAR (gains.front(), c.tableDecibels, 1.0e-4) << "the throw starts from the table's gain";

    for (size_t k = 1; k < gains.size(); ++k)
    {
        const double reference = c.tableDecibels + way * std::min (std::abs (target - c.tableDecibels), perSegment * (double) k);
        ASSERT_LE (std::abs (gains[k] - gains[k - 1]), perSegment + 1.0e-4) << "faster than the rate at " << k * 32 / musicRate << " s";
        ASSERT_LE ((gains[k] - reference) * way, 1.0e-3) << "ahead of the reference glide at " << k * 32 / musicRate << " s";
        ASSERT_GE ((gains[k] - c.tableDecibels) * way, -1.0e-3) << "the wrong way at " << k * 32 / musicRate << " s";
        travel += std::abs (gains[k] - gains[k - 1]);
    }

    EXPECT_LE (travel - std::abs (gains.back() - gains.front()), 0.05) << "back and forth";
    EXPECT_NEAR (gains.back(), target, standsWithinDecibels) << "6 s after the throw";
}

INSTANTIATE_TEST_SUITE_P (LevelMatch,
                          LevelMatchThrow,
                          ::testing::Values (ThrowCase { "QuieterEffectIsLifted", -9.0, 0, 0.0 },
                                             ThrowCase { "LouderEffectIsLowered", 8.0, 0, 0.0 },
                                             ThrowCase { "EveryHitReachesTheEffectLate", -6.0, 150, 0.0 },
                                             ThrowCase { "TheTableAlmostRight", -4.0, 20, 3.0 },
                                             ThrowCase { "TheTableRight", -5.0, 0, 5.0 },
                                             ThrowCase { "PastTheLimit", -40.0, 60, 5.0 },
                                             ThrowCase { "TheBarStartsQuieter", -6.0, 0, 0.0, -10.0 },
                                             ThrowCase { "TheBarStartsLouder", -6.0, 20, 2.0, 6.0 }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

TEST (LevelMatchThrow, ThroughTheChainTheGainChangesByNoMoreThanTheRateAllows)
{
    // Real rolls whose trim has far to go on the drum loop, thrown after a second of another roll: the total
    // gain, read as the output with LEVEL MATCH on against it off at -24 dB (where the soft limit
    // never acts), changes within any 100 ms by no more than the documented rate allows. Each reading
    // is a chunk's power ratio, so it may take in one chunk more at either end.
    const int before = (int) musicRate, frames = (int) (5.0 * musicRate);
    const auto input = music (2, frames);
    const int window = (int) (0.1 * musicRate) / tumbrix::maxChunk;
    const double allowed = glideDecibelsPerSecond * (0.1 + 2.0 * tumbrix::maxChunk / musicRate) + 1.0e-3;

    for (const auto& [from, to] : { std::pair { 7, 267 }, std::pair { 2894, 6284 }, std::pair { 5938, 5944 } })
    {
        juce::AudioBuffer<float> on (input), off (input);
        ChainRig matched, plain;

        for (auto* rig : { &matched, &plain })
        {
            rig->settings.roll = from;
            rig->settings.outDecibels = -24.0f;
        }

        matched.settings.match = true;
        matched.play (on, 0, before);
        plain.play (off, 0, before);
        matched.settings.roll = plain.settings.roll = to;
        matched.play (on, before, frames - before);
        plain.play (off, before, frames - before);

        // From 50 ms after the throw, past the change's fades; a chunk that is silent with LEVEL MATCH
        // off has no reading.
        std::vector<double> readings;

        for (int start = before + (int) (0.05 * musicRate); start + tumbrix::maxChunk <= frames; start += tumbrix::maxChunk)
        {
            const double plainRms = rmsOf (off, start, tumbrix::maxChunk);
            readings.push_back (plainRms > 1.0e-7 ? 20.0 * std::log10 (rmsOf (on, start, tumbrix::maxChunk) / plainRms) : std::nan (""));
        }

        double lowest = 100.0, highest = -100.0;

        for (size_t k = 0; k < readings.size(); ++k)
        {
            if (std::isnan (readings[k]))
                continue;

            lowest = std::min (lowest, readings[k]);
            highest = std::max (highest, readings[k]);

            for (size_t j = k + 1; j < std::min (readings.size(), k + (size_t) window + 1); ++j)
            {
                if (std::isnan (readings[j]))
                    continue;

                ASSERT_LE (std::abs (readings[j] - readings[k]), allowed) << "roll " << to << ", " << (double) k * tumbrix::maxChunk / musicRate << " s after 50 ms";
            }
        }

        EXPECT_GT (highest - lowest, 6.0) << "roll " << to << ": the trim has far to go";
    }
}
