// The chain as a whole: ECHO across a real roll change, the clocks and memories of both dice while
// their blocks are off, whole rolls played loud (through the processor, at a host's tempo) and
// prepared again, and input that is not a number.

#include "BlockRig.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

using blocktest::firstDifference;
using blocktest::Stereo;

namespace blocks = tumbrix::blocks;

namespace
{
/** The chain prepared at a fixed rate and played at a fixed tempo, chunk by chunk, with the
    settings given (by default mix 1 and 0 dB).
*/
class ChainRig
{
public:
    // Only stores the rate and the tempo. The chain must be prepared, through start or directly,
    // before anything is run.
    explicit ChainRig (double sampleRate = 48000.0, double tempo = 120.0)
        : rate (sampleRate)
        , bpm (tempo)
    {
    }

    /** Prepares the chain and plays r from the first chunk on, as if r had been rolled from the
        settings: memories empty, clocks at 0, no change pending.
    */
    void start (const tumbrix::Recipe& r)
    {
        chain.prepare (rate);
        chain.play (r, settings);
    }

    /** Plays the whole signal in chunks of chunkSize samples (at most 32) and returns the output. */
    Stereo run (const Stereo& input, int chunkSize = tumbrix::maxChunk)
    {
        // The copy is processed in place, so the caller's input stays as it was and can be played
        // through another rig.
        Stereo out = input;

        for (size_t start = 0; start < out.size(); start += (size_t) chunkSize)
        {
            // The last chunk may be shorter: 1000 samples in chunks of 32 end with one of 8.
            const int n = (int) std::min ((size_t) chunkSize, out.size() - start);
            float* const channels[2] = { out.left.data() + start, out.right.data() + start };
            // The settings go in with each chunk, so changing them between two runs is how a test
            // asks the chain for another roll.
            chain.runChunk (channels, 2, n, bpm, settings);
        }

        return out;
    }

    /** Plays silence for the given number of chunks of 32 samples. */
    void runSilence (int numChunks)
    {
        run (Stereo ((size_t) numChunks * tumbrix::maxChunk));
    }

    template <typename Block>
    Block& block()
    {
        return chain.get<Block>();
    }

    tumbrix::Chain chain;
    tumbrix::ChainSettings settings;
    double rate;
    double bpm;
};
} // namespace

//==============================================================================
TEST (RollChange, EchoStartsTheNewDelayWithoutGlide)
{
    // Two rolls whose echoes differ in length.
    auto hasEcho = [] (int r)
    { return tumbrix::roll (r, 0.5f, true).active[tumbrix::echoBlock]; };
    int from = 1;

    // Needs no upper limit, since roll 9999 has ECHO on.
    while (! hasEcho (from))
        ++from;

    int to = from + 1;

    // Looks for a later roll with ECHO on and another division. With equal divisions both delays
    // would be the same, and a glide could not be told from a jump.
    while (to < 9999 && (! hasEcho (to) || tumbrix::roll (to, 0.5f, true).echoDiv == tumbrix::roll (from, 0.5f, true).echoDiv))
        ++to;

    ASSERT_TRUE (hasEcho (to));

    // The delay in samples at 120 BPM, where a beat is 24000: an 1/8 echo, 0.5 beats, gives 12000.
    // The comparisons below are exact, so the chain has to arrive at the same float.
    auto target = [] (int r)
    { return (float) (48000.0 * (tumbrix::echoDivs()[tumbrix::roll (r, 0.5f, true).echoDiv].beats * 60.0 / 120.0)); };

    ChainRig rig (48000.0, 120.0);
    rig.settings.roll = from;
    // Prepared without a call to play, so the chain takes its recipe from the settings, as it has
    // to for the change that follows.
    rig.chain.prepare (rig.rate);
    const auto& echo = rig.chain.get<blocks::Echo>();
    rig.runSilence (4);
    ASSERT_EQ (echo.currentDelay(), target (from));

    rig.settings.roll = to;
    // One chunk is enough for the chain to notice the new roll, which is then pending and not yet
    // applied.
    rig.runSilence (1);
    ASSERT_TRUE (rig.chain.changePending());

    // The swap takes some chunks to come. The limit of 100, which is 3200 samples or 67 ms, keeps
    // the loop from running for ever, and the assertion after it reports a swap that did not
    // happen.
    for (int chunk = 0; chunk < 100 && rig.chain.changePending(); ++chunk)
        rig.runSilence (1);

    ASSERT_FALSE (rig.chain.changePending());
    ASSERT_EQ (rig.chain.appliedSettings().roll, to);
    ASSERT_EQ (echo.currentDelay(), 0.0f) << "the swap clears the delay";
    // The first chunk after the swap must reach the target at once. A glide would leave the delay
    // somewhere between 0 and the target.
    rig.runSilence (1);
    EXPECT_EQ (echo.currentDelay(), target (to)) << "rolls " << from << " to " << to;
}

//==============================================================================
namespace
{
constexpr double clockRate = 48000.0;
constexpr double clockBpm = 150.0;
// A chunk lasts 32 / 48000 s, which at 150 BPM is 1/600 of a beat, so 40 chunks (1280 samples)
// move a beat clock by 1/15 of a beat.
constexpr int clockChunks = 40;

double frac (double x) { return std::fmod (x, 1.0); }

/** Every block off, with settings that would make each of them move. */
tumbrix::Recipe silentRecipe()
{
    tumbrix::Recipe r;
    // The cases below repeat these lengths in their expected values: 2 beats for the filter sweep,
    // 1 for the pan and division 2, a third of a beat, for the pulse. They have to be changed
    // together.
    r.filterBeats = 2.0f;
    r.pulseDiv = 2;
    r.panBeats = 1.0f;
    // If the carrier ran on, 1280 samples at 317 Hz would move it by about 8.45 cycles, so it
    // could not come back to its seeded phase by chance.
    r.ringFreq = 317.0f;
    r.tapeWobble = 1.0f;
    r.echoDiv = 0;
    r.gritCrush = 4;
    r.stutterBeats = 2;
    return r;
}

/** Plays the signal with one block of silentRecipe() on, then switches it off again, as a wild change would. */
void playWithBlockOn (ChainRig& rig, int block, const Stereo& input)
{
    auto recipe = silentRecipe();
    recipe.active[block] = true;
    // Swaps the recipe but has to leave memories and clocks alone: the cases that use this helper
    // read what the block stored after it has been switched off.
    rig.chain.apply (recipe);
    rig.run (input);
    rig.chain.apply (silentRecipe());
}

// Steps and wraps the phase chunk by chunk, not in one product, to keep the rounding close to the
// chain's. The pulse, seeded at 0.95 with a cycle of a third of a beat, moves 0.005 a chunk and
// ends at 0.15.
double tempoClock (double phase, double beatsPerCycle)
{
    for (int chunk = 0; chunk < clockChunks; ++chunk)
        phase = frac (phase + ((32.0 / clockRate) * clockBpm / 60.0) / beatsPerCycle);

    return phase;
}

// Sums up both channels of the line in one number. Magnitudes are added so that the two halves of
// a sine do not cancel; a line that was cleared or filled further gives another sum.
double echoLineSum (const tumbrix::Chain& chain)
{
    const auto& line = chain.get<blocks::Echo>().delayLine();
    double sum = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < line.getNumSamples(); ++i)
            sum += std::abs (line.getSample (ch, i));

    return sum;
}

// One clock or memory to watch. seed puts it into a known state, read fetches its values after the
// run, and expected works them out, from the input where needed. read and expected must list the
// same values in the same order.
struct ClockCase
{
    // Ends up in the test's name, so it must be unique and keep to letters, digits and
    // underscores.
    const char* name;
    std::function<void (ChainRig&)> seed;
    std::function<std::vector<double> (const tumbrix::Chain&)> read;
    std::function<std::vector<double> (const Stereo& input)> expected;
};

// GoogleTest finds this by the argument's type. Without it a failure would show the raw bytes of
// the struct.
inline void PrintTo (const ClockCase& c, std::ostream* os) { *os << c.name; }
} // namespace

namespace
{
class ClockWhileOff : public ::testing::TestWithParam<ClockCase>
{
};
} // namespace

TEST_P (ClockWhileOff, RunsOrStandsStill)
{
    const auto& c = GetParam();
    ChainRig rig (clockRate, clockBpm);
    rig.start (silentRecipe());
    // Seeding has to come after start, which empties the memories and puts the clocks at 0.
    c.seed (rig);

    // A sine and not silence, so that a block which stores samples while it is off leaves a trace.
    const auto input = blocktest::sineSignal ((size_t) clockChunks * 32, clockRate);
    rig.run (input);

    const auto got = c.read (rig.chain);
    const auto want = c.expected (input);
    ASSERT_EQ (got.size(), want.size());

    // The tolerance leaves room for the last bits of a long sum, but none for a clock that missed
    // a chunk.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR (got[i], want[i], 1.0e-12) << "value " << i;
}

// The first five cases must move on while their block is off, so that it comes back in step with
// the beat. The last four must stay as seeded although 1280 samples pass by.
INSTANTIATE_TEST_SUITE_P (
    Blocks,
    ClockWhileOff,
    ::testing::Values (
        ClockCase { "FilterSweepRuns",
                    [] (ChainRig& rig)
                    { rig.block<blocks::Filter>().setSweepPhase (0.1); },
                    [] (const tumbrix::Chain& chain)
                    { return std::vector<double> { chain.get<blocks::Filter>().sweepPhase() }; },
                    [] (const auto&)
                    { return std::vector<double> { tempoClock (0.1, 2.0) }; } },
        ClockCase { "PulsePhaseRuns",
                    [] (ChainRig& rig)
                    { rig.block<blocks::Pulse>().setDivisionPhase (0.95); },
                    [] (const tumbrix::Chain& chain)
                    { return std::vector<double> { chain.get<blocks::Pulse>().divisionPhase() }; },
                    [] (const auto&)
                    { return std::vector<double> { tempoClock (0.95, tumbrix::pulseDivs()[2].beats) }; } },
        ClockCase { "PanPhaseRuns",
                    [] (ChainRig& rig)
                    { rig.block<blocks::AutoPan>().setSweepPhase (0.3); },
                    [] (const tumbrix::Chain& chain)
                    { return std::vector<double> { chain.get<blocks::AutoPan>().sweepPhase() }; },
                    [] (const auto&)
                    { return std::vector<double> { tempoClock (0.3, 1.0) }; } },
        ClockCase { "BeatCounterRunsAndWrapsAt4096",
                    [] (ChainRig& rig)
                    { rig.block<blocks::Stutter>().setBeat (4095.99); },
                    [] (const tumbrix::Chain& chain)
                    { return std::vector<double> { chain.get<blocks::Stutter>().beat() }; },
                    [] (const auto&)
                    {
                        // The counter adds up sample by sample and wraps once a chunk, and so does
                        // this loop. Near 4096 the last bit of a double is worth almost 1e-12, so
                        // sums taken in another order could miss the tolerance. From 4095.99 the
                        // beat gains about 0.0667 and ends near 0.0567.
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
                    [] (ChainRig&) {},
                    [] (const tumbrix::Chain& chain)
                    {
                        const auto& stutter = chain.get<blocks::Stutter>();
                        // The two samples from inside the signal show that both channels were
                        // recorded. Sample 1280, the first one past the signal, must still be 0.
                        return std::vector<double> { (double) stutter.recordingWritePosition(),
                                                     stutter.recording().getSample (0, 5),
                                                     stutter.recording().getSample (1, clockChunks * 32 - 1),
                                                     stutter.recording().getSample (0, clockChunks * 32) };
                    },
                    [] (const auto& in)
                    { return std::vector<double> { clockChunks * 32.0, in.left[5], in.right.back(), 0.0 }; } },
        ClockCase { "RingPhaseStands",
                    [] (ChainRig& rig)
                    { rig.block<blocks::RingMod>().setCarrierPhase (0.4); },
                    [] (const tumbrix::Chain& chain)
                    { return std::vector<double> { chain.get<blocks::RingMod>().carrierPhase() }; },
                    [] (const auto&)
                    { return std::vector<double> { 0.4 }; } },
        ClockCase { "TapeWobbleStands",
                    [] (ChainRig& rig)
                    {
                        // 17 samples through the line, then the wobble set where it is to stand.
                        playWithBlockOn (rig, tumbrix::tapeBlock, Stereo (17));
                        rig.block<blocks::Tape>().setWobblePhases (0.5, 0.6);
                    },
                    [] (const tumbrix::Chain& chain)
                    {
                        const auto& tape = chain.get<blocks::Tape>();
                        // The write position is read along with the phases: it must stay at the 17
                        // samples of the seed, untouched by the 1280 that follow.
                        return std::vector<double> { tape.wowPhase(), tape.flutterPhase(), (double) tape.writePosition() };
                    },
                    [] (const auto&)
                    { return std::vector<double> { 0.5, 0.6, 17.0 }; } },
        ClockCase { "EchoLineStands",
                    [] (ChainRig& rig)
                    {
                        // 1000 samples into the line, less than the delay: nothing has come back yet.
                        playWithBlockOn (rig, tumbrix::echoBlock, blocktest::sineSignal (1000, clockRate));
                    },
                    [] (const tumbrix::Chain& chain)
                    {
                        const auto& echo = chain.get<blocks::Echo>();
                        return std::vector<double> { (double) echo.writePosition(), (double) echo.currentDelay(), echoLineSum (chain) };
                    },
                    [] (const auto& in)
                    {
                        // The seed's signal is the start of the input's.
                        double sum = 0.0;

                        // Left first and then right, the order in which echoLineSum adds, because
                        // a different order could round differently.
                        for (size_t i = 0; i < 1000; ++i)
                            sum += std::abs (in.left[i]);

                        for (size_t i = 0; i < 1000; ++i)
                            sum += std::abs (in.right[i]);

                        // A quarter of a beat at 150 BPM is 0.1 s, so 4800 samples against the
                        // 1000 that were played in.
                        const auto delay = (float) (clockRate * (tumbrix::echoDivs()[0].beats * 60.0 / clockBpm));
                        return std::vector<double> { 1000.0, (double) delay, sum };
                    } },
        ClockCase { "GritHoldStands",
                    [] (ChainRig& rig)
                    {
                        // Crush 4: the first of the two samples is taken and held, with two more to go.
                        Stereo twoSamples (2);
                        twoSamples.left = { 0.125f, 0.5f };
                        twoSamples.right = { -0.25f, 0.75f };
                        // The count stands at 2 after two of four samples. The next 1280 are a
                        // whole number of fours, so a hold that ran on would show the same count
                        // again; the held pair, 0.125 and -0.25, is what would give it away.
                        playWithBlockOn (rig, tumbrix::gritBlock, twoSamples);
                    },
                    [] (const tumbrix::Chain& chain)
                    {
                        const auto& grit = chain.get<blocks::Grit>();
                        return std::vector<double> { grit.heldLeft(), grit.heldRight(), (double) grit.samplesBeforeNextTake() };
                    },
                    [] (const auto&)
                    { return std::vector<double> { 0.125, -0.25, 2.0 }; } }),
    [] (const auto& test)
    { return std::string (test.param.name); });

//==============================================================================
namespace
{
// One whole roll to play. The label is empty for the rolls chosen by hand and must not be null,
// since PrintTo reads its first character.
struct ChainCase
{
    int roll;
    bool twin;
    float wild;
    const char* label;
};

inline void PrintTo (const ChainCase& c, std::ostream* os) { *os << "roll " << c.roll << (c.twin ? " twin on" : " twin off") << " wild " << c.wild << (*c.label != 0 ? " (heaviest)" : ""); }

// Counts across both dice; chainCases ranks the rolls by it.
int blocksOn (const tumbrix::Recipe& r) { return (int) std::count (r.active, r.active + tumbrix::numBlocks, true); }

std::vector<ChainCase> chainCases()
{
    std::vector<ChainCase> cases;

    for (const int roll : { 1, 7, 13, 777, 9999 })
        for (const bool twin : { true, false })
            cases.push_back ({ roll, twin, 0.5f, "" });

    // The rolls that switch the most blocks on, at the widest settings.
    std::vector<std::pair<int, int>> byLoad;

    // The count is negated so that an ascending sort puts the fullest roll first, and the roll
    // number settles ties: (-10, 40) comes before (-10, 55), and both before (-9, 3). Counting at
    // wild 0.5 also holds for the cases at 1.0, as wild does not touch the flags.
    for (int roll = 1; roll <= 9999; ++roll)
        byLoad.emplace_back (-blocksOn (tumbrix::roll (roll, 0.5f, true)), roll);

    std::stable_sort (byLoad.begin(), byLoad.end());

    for (size_t i = 0; i < 3; ++i)
        cases.push_back ({ byLoad[i].second, true, 1.0f, "Heaviest" });

    // The fullest roll once more, with the blocks of die two off.
    cases.push_back ({ byLoad.front().second, false, 1.0f, "Heaviest" });
    return cases;
}

// A play head that reports a tempo and nothing else. At 180 BPM and 44100 Hz a beat is 14700
// samples.
class FixedTempo : public juce::AudioPlayHead
{
public:
    static constexpr double bpm = 180.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

constexpr double chainRate = 44100.0;

// Full-scale noise that is the same for the same seed. Its 20480 samples make 40 blocks of 512 or
// 640 chunks of 32, about 1.39 beats at the play head's tempo.
Stereo noise (int seed)
{
    Stereo s (20480);
    juce::Random random (seed);

    for (size_t i = 0; i < s.size(); ++i)
    {
        s.left[i] = random.nextFloat() * 2.0f - 1.0f;
        s.right[i] = random.nextFloat() * 2.0f - 1.0f;
    }

    return s;
}

// A fifth of a beat before the beat counter wraps, which is the start of every cycle's last beat.
constexpr double wrapBeat = 4096.0 - 1.2;

// Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
// expects 0 to 1. The id must exist: getParameter returns a null pointer for an unknown one.
void setParameter (TumbrixProcessor& proc, const char* id, float value)
{
    auto* param = proc.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void prepareForRoll (TumbrixProcessor& proc, const ChainCase& c, FixedTempo& tempo)
{
    setParameter (proc, "roll", (float) c.roll);
    setParameter (proc, "twin", c.twin ? 1.0f : 0.0f);
    setParameter (proc, "wild", c.wild);
    setParameter (proc, "mix", 1.0f);
    setParameter (proc, "out", 0.0f);
    proc.setPlayHead (&tempo);
    // Announces 512 as the largest block, so render may be called with that size or a smaller one.
    proc.prepareToPlay (chainRate, 512);
    // Set last, because preparing puts the beat at 0. From 4094.8 the last beat of a cycle begins
    // 0.2 beats on, at sample 2940, and the counter wraps at sample 17640, so both fall within the
    // noise.
    proc.chain.get<blocks::Stutter>().setBeat (wrapBeat);
}

/** The chain alone, prepared as the processor above prepares it, at the play head's tempo. */
void prepareForRoll (ChainRig& rig, const ChainCase& c)
{
    // The order here is roll, wild, twin, mix and gain, whereas ChainCase has twin before wild.
    rig.settings = { c.roll, c.wild, c.twin, 1.0f, 0.0f };
    rig.chain.prepare (chainRate);
    rig.block<blocks::Stutter>().setBeat (wrapBeat);
}

Stereo render (TumbrixProcessor& proc, const Stereo& input, int blockSize)
{
    Stereo out (input.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        // Sets the length for a last block that may be shorter, without giving up the memory. Old
        // contents need no clearing, as both channels are overwritten next.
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

namespace
{
class WholeChain : public ::testing::TestWithParam<ChainCase>
{
};
} // namespace

TEST_P (WholeChain, LoudNoiseStaysFiniteBoundedAndRepeatable)
{
    const auto& c = GetParam();
    const auto input = noise (c.roll);

    // Declared before the processors so that it is destroyed after them: they hold a pointer to it
    // as their play head.
    FixedTempo tempo;
    TumbrixProcessor large, small, again;
    prepareForRoll (large, c, tempo);
    prepareForRoll (small, c, tempo);
    prepareForRoll (again, c, tempo);

    const auto inLarge = render (large, input, 512);

    for (size_t i = 0; i < input.size(); ++i)
    {
        // Checked apart from the limit below, so that a NaN or an infinity is reported as such.
        ASSERT_TRUE (std::isfinite (inLarge.left[i]) && std::isfinite (inLarge.right[i])) << i;
        ASSERT_LE (std::abs (inLarge.left[i]), 0.98f) << i;
        ASSERT_LE (std::abs (inLarge.right[i]), 0.98f) << i;
    }

    // firstDifference gives -1 when two signals agree throughout. A block of 512 is sixteen chunks
    // of 32, so both renderings have their chunk borders in the same places and must match sample
    // for sample.
    EXPECT_EQ (firstDifference (render (small, input, 32), inLarge), -1) << "blocks of 512 and of 32 samples differ";
    // This is a separate processor with the same input, so memory that starts out undefined or
    // state shared between processors would show here.
    EXPECT_EQ (firstDifference (render (again, input, 512), inLarge), -1) << "a second rendering differs";
}

TEST_P (WholeChain, PreparedAgainPlaysLikeANewChain)
{
    // A host that prepares again before a bounce must hear what it heard the first time.
    const auto& c = GetParam();
    const auto input = noise (c.roll);

    ChainRig used (chainRate, FixedTempo::bpm), fresh (chainRate, FixedTempo::bpm);
    prepareForRoll (used, c);
    // A full pass leaves sound in the memories and moves the clocks on, so that preparing again
    // has something to reset.
    used.run (input);
    prepareForRoll (used, c);
    prepareForRoll (fresh, c);

    // The rigs share no state, so it does not matter which of the two runs is evaluated first.
    EXPECT_EQ (firstDifference (used.run (input), fresh.run (input)), -1);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          WholeChain,
                          ::testing::ValuesIn (chainCases()),
                          [] (const auto& test)
                          {
                              // Gives names such as Roll7TwinOnWild50, with the label in front for
                              // the heaviest rolls. Wild is written as a whole percentage because
                              // a test name cannot hold a decimal point.
                              return std::string (test.param.label) + "Roll" + std::to_string (test.param.roll) + (test.param.twin ? "TwinOn" : "TwinOff") + "Wild" + std::to_string (juce::roundToInt (test.param.wild * 100.0f));
                          });

//==============================================================================
namespace
{
// The blocks to switch on, a function that changes their settings, and the beat from which the
// stutter counts, which decides where in the signal its window opens.
struct BurstCase
{
    const char* name;
    std::vector<int> blocks;
    std::function<void (tumbrix::Recipe&)> adjust;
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

// The level over both channels together, hence the division by 2 * count. count must not be 0, and
// from + count must not pass the end of the signal.
double rms (const Stereo& s, size_t from, size_t count)
{
    double sum = 0.0;

    for (size_t i = from; i < from + count; ++i)
        sum += (double) s.left[i] * s.left[i] + (double) s.right[i] * s.right[i];

    return std::sqrt (sum / (2.0 * (double) count));
}
} // namespace

namespace
{
class NonFiniteInput : public ::testing::TestWithParam<BurstCase>
{
};
} // namespace

TEST_P (NonFiniteInput, IsPlayedAsSilence)
{
    const auto& c = GetParam();
    static constexpr double rate = 48000.0;
    // The burst covers samples 2048 to 2111, two whole chunks, and the signal is 6208 samples
    // long.
    static constexpr size_t burstStart = 2048;
    static constexpr size_t burstLength = 64;
    static constexpr size_t numSamples = burstStart + burstLength + 4096;

    tumbrix::Recipe recipe;

    for (const int b : c.blocks)
        recipe.active[b] = true;

    c.adjust (recipe);

    // The reference signal: a sine with real zeros in the place where the other signal gets its
    // bad values.
    const auto clean = [&]
    {
        auto s = blocktest::sineSignal (numSamples, rate, 0.2f);

        for (size_t i = burstStart; i < burstStart + burstLength; ++i)
            s.left[i] = s.right[i] = 0.0f;

        return s;
    }();

    auto poisoned = clean;
    static constexpr float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

    for (size_t i = burstStart; i < burstStart + burstLength; ++i)
    {
        // Both channels cycle through NaN, infinity and minus infinity, the right one a step
        // ahead, so the two never carry the same value at the same moment.
        poisoned.left[i] = bad[i % 3];
        poisoned.right[i] = bad[(i + 1) % 3];
    }

    auto play = [&] (const Stereo& input, ChainRig& rig)
    {
        rig.start (recipe);
        // Comes after start, which would put the beat back to 0. The rig belongs to the caller, so
        // that its memories can be looked at once the run is over.
        rig.block<blocks::Stutter>().setBeat (c.startBeat);
        return rig.run (input);
    };

    ChainRig cleanRig (rate), poisonedRig (rate);
    const auto expected = play (clean, cleanRig);
    const auto output = play (poisoned, poisonedRig);

    EXPECT_EQ (firstDifference (output, expected), -1) << "a non-finite sample did not play as silence";
    // Two silent outputs would agree as well, so a level is required too, here over samples 2512
    // to 3023 and below over the last 1024.
    EXPECT_GT (rms (output, burstStart + burstLength + 400, 512), 0.02) << "silent right after the burst";
    EXPECT_GT (rms (output, numSamples - 1024, 1024), 0.02) << "silent long after the burst";

    const auto& p = poisonedRig.chain;
    const auto& grit = p.get<blocks::Grit>();
    const auto& tape = p.get<blocks::Tape>();
    const auto& stutter = p.get<blocks::Stutter>();
    // The memories are read directly because a bad value could sit in one without having been
    // heard yet. With echoDiv 0 at 120 BPM the delay is 6000 samples, so what went in at 2048
    // would come back at 8048, after the signal has ended.
    EXPECT_TRUE (allFinite (p.get<blocks::Echo>().delayLine()));
    EXPECT_TRUE (allFinite (tape.delayLine()));
    EXPECT_TRUE (allFinite (stutter.recording()));
    EXPECT_TRUE (allFinite (stutter.frozenSlice()));
    EXPECT_TRUE (std::isfinite (grit.heldLeft()) && std::isfinite (grit.heldRight()) && std::isfinite (tape.toneFilterState (0)) && std::isfinite (tape.toneFilterState (1)));
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          NonFiniteInput,
                          ::testing::Values (BurstCase { "EchoAndSpace",
                                                         { tumbrix::echoBlock, tumbrix::spaceBlock },
                                                         [] (auto& r)
                                                         {
                                                             r.echoDiv = 0;
                                                             // With this much feedback a bad value, once in the
                                                             // line, would keep going round.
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
                                                             // In a cycle of two beats the last one starts at
                                                             // beat 1, which the counter, started at 1 - 2912 /
                                                             // 24000 or about 0.879, reaches at sample 2912.
                                                             // Division 0 is 0.125 beats, 3000 samples at 120
                                                             // BPM, long enough to reach back to the start of the
                                                             // burst 864 samples earlier.
                                                             r.stutterBeats = 2;
                                                             r.stutterDiv = 0;
                                                             r.echoPingPong = true;
                                                             r.echoFeedback = 0.8f;
                                                         },
                                                         1.0 - (double) (2048 + 64 + 800) / 24000.0 }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });
