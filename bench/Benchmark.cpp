// Prints what the effect chain costs: the whole chain for the heaviest rolls and roll 7, each block
// alone, the framework's DSP objects alone (the floor the chain was once bound to) beside the
// project's own stereo versions of them; then what the editor's timer ticks with a full repaint and as
// they really repaint, and one recipe roll, cost.

#include "ExplorerBench.h"
#include "FavouritesBench.h"
#include "HeadlessWindow.h"
#include "LevelMatchBench.h"
#include "LoopsBench.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
static constexpr double benchBpm = 120.0;
static constexpr float benchWild = 0.5f;
// findHeaviestRolls cuts its sorted list to this length, and main then builds a chain, a framework
// floor and an own-blocks pass for each entry, so a larger number lengthens the run for every
// configuration.
static constexpr int numHeavyRolls = 3;
static constexpr int plainRoll = 7;

// 8 beats at 120 beats per minute: every stutter cycle (2, 4 or 8 beats) fits a whole number of times.
static constexpr double cycleSeconds = 4.0;

// Passes keep a reference to their Config rather than a copy, so a Config has to outlive the
// passes built on it. The entries of the static table below do.
struct Config
{
    double rate;
    int blockSize;
    const char* label;
};

// The order matters: main takes entry 0 as the small block and entry referenceConfig as the large
// one when it works out the small-block target, and the printed columns follow the same order.
static constexpr Config configs[] = {
    { 48000.0, 32, "48k/32" },
    { 48000.0, 512, "48k/512" },
    { 48000.0, 4096, "48k/4096" },
    { 96000.0, 512, "96k/512" },
};

static constexpr int numConfigs = (int) (sizeof (configs) / sizeof (configs[0]));
// Index of 48k/512. The target texts in main spell out 48 kHz and block 512 themselves, so they
// have to be changed along with this index.
static constexpr int referenceConfig = 1;

// What the command line chose. The flags ending in Only are independent of each other here; main
// tests them in a fixed order and the first one set decides what runs.
struct Options
{
    // No option changes this. A length other than a multiple of 4 s would cut a stutter cycle
    // short and weigh its parts unevenly.
    double seconds = cycleSeconds;
    // An odd count gives a true middle run: medianRatioTo takes entry size / 2 of the sorted
    // ratios, which for 11 runs is entry 5, with five on either side.
    int runs = 11;
    bool profileOnly = false;
    bool editorOnly = false;
    bool explorerOnly = false;
    bool keepsOnly = false;
    bool favouritesOnly = false;
    bool levelMatchOnly = false;
    bool loopsOnly = false;
    bool levelMatchThrowsOnly = false;
    // Read only in the level match mode, as the step between the rolls it measures; parseOptions
    // keeps it at 1 or more.
    int everyNthRoll = 1;
};

using Clock = std::chrono::steady_clock;

/** Stereo white noise at half scale, the same on every run. */
juce::AudioBuffer<float> makeNoise (double rate, double seconds)
{
    const int frames = (int) (rate * seconds);
    juce::AudioBuffer<float> noise (2, frames);
    juce::Random random (20240611);

    // One generator fills all of the left channel and then all of the right, so the two channels
    // carry different noise and a stereo effect is not fed plain mono.
    for (int ch = 0; ch < 2; ++ch)
    {
        float* const data = noise.getWritePointer (ch);

        // nextFloat gives 0 up to but not including 1, which becomes -0.5 up to 0.5: a draw of
        // 0.75 turns into 0.5 and then 0.25.
        for (int i = 0; i < frames; ++i)
            data[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;
    }

    return noise;
}

int countActive (const tumbrix::Recipe& r)
{
    return (int) std::count (r.active, r.active + tumbrix::numBlocks, true);
}

struct HeavyRoll
{
    int number;
    int blocks;
};

/** The rolls, twin on, that switch on the most blocks: the most first, then by roll number. */
std::vector<HeavyRoll> findHeaviestRolls (int& howManyWithMost)
{
    std::vector<HeavyRoll> rolls;

    // Rolls are added in rising number, which is what lets the stable sort below leave equal block
    // counts in roll order.
    for (int r = 1; r <= 9999; ++r)
        rolls.push_back ({ r, countActive (tumbrix::roll (r, benchWild, true)) });

    std::stable_sort (rolls.begin(), rolls.end(), [] (const HeavyRoll& x, const HeavyRoll& y)
                      { return x.blocks > y.blocks; });

    // After the sort the first entry holds the maximum. The count has to be taken before the list
    // is cut, or it could never exceed numHeavyRolls.
    const int most = rolls.front().blocks;
    howManyWithMost = (int) std::count_if (rolls.begin(), rolls.end(), [most] (const HeavyRoll& h)
                                           { return h.blocks == most; });
    rolls.resize ((size_t) numHeavyRolls);
    return rolls;
}

// Names of the blocks a recipe switches on, in block index order and parted by spaces; an empty
// string if none is on.
juce::String blockList (const tumbrix::Recipe& r)
{
    juce::StringArray names;

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        if (r.active[b])
            names.add (tumbrix::blockName (b));

    return names.joinIntoString (" ");
}

/** One thing to time: a pass over the noise input, processed in place in a fresh copy. The passes
    of one configuration take turns, so a slow spell of the machine hits them all alike.
*/
class Pass
{
public:
    virtual ~Pass() = default;

    // Times one call of process and stores the result per frame. Effects keep their state from one
    // run to the next, as nothing here resets them; only the audio is fresh. frames may be less
    // than the noise holds, which the warm-up uses.
    void run (const juce::AudioBuffer<float>& noise, juce::AudioBuffer<float>& work, int frames)
    {
        // The copy is made before the clock starts, so it is not part of the figure. It is needed
        // because process overwrites its input, and the next pass shares the same work buffer.
        work.copyFrom (0, 0, noise, 0, 0, frames);
        work.copyFrom (1, 0, noise, 1, 0, frames);

        const auto start = Clock::now();
        process (work.getWritePointer (0), work.getWritePointer (1), frames);
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;

        // Dividing by the frame count makes runs of different sample rates comparable: 19.2 ms
        // over 192000 frames is 100 ns per frame.
        times.push_back (elapsed.count() / frames);
    }

    /** Nanoseconds per stereo frame of the fastest run. */
    double fastest() const { return *std::min_element (times.begin(), times.end()); }

    /** The median over the runs of this pass's time divided by the other's in the same turn. */
    double medianRatioTo (const Pass& other) const
    {
        // Entry i of both lists must come from the same turn, so the two passes have to be timed
        // by the same timeInTurn call. Pairing them this way cancels slow spells that cover both,
        // which a quotient of two separate minima would not.
        std::vector<double> ratios;

        for (size_t i = 0; i < times.size(); ++i)
            ratios.push_back (times[i] / other.times[i]);

        std::sort (ratios.begin(), ratios.end());
        // Needs at least one run. With an even count this is the upper of the two middle values.
        return ratios[ratios.size() / 2];
    }

    // One entry per run, in turn order. timeInTurn empties it after the warm-up, so entry 0 is the
    // first full-length run.
    std::vector<double> times;

protected:
    // Processes both channels in place. frames is the length of the whole run, not of a host
    // block, so each subclass does its own cutting into blocks or chunks.
    virtual void process (float* left, float* right, int frames) = 0;
};

/** The chain alone, fed in host blocks of the configured size, each cut into chunks as the
    processor's processBlock cuts it.
*/
class ChainPass : public Pass
{
public:
    /** The recipe of a roll, twin on; or a hand-made recipe, applied after the first chunk has applied
        the roll's; with LEVEL MATCH on or off.
    */
    ChainPass (const Config& c, int rollNumber, const tumbrix::Recipe* handMade = nullptr, bool levelMatch = false)
        : config (c)
    {
        // These settings are passed unchanged with every chunk, so the roll number never moves
        // during a measurement and a change of roll is not part of the cost.
        settings.roll = rollNumber;
        settings.wild = benchWild;
        settings.twin = true;
        settings.match = levelMatch;
        chain.prepare (config.rate);

        // A chunk of silence makes the chain take up the roll before timing begins. It also has to
        // come before the hand-made recipe, which the roll's own would otherwise replace.
        float silence[2][tumbrix::maxChunk] = {};
        float* const channels[2] = { silence[0], silence[1] };
        chain.runChunk (channels, 2, tumbrix::maxChunk, benchBpm, settings);

        if (handMade != nullptr)
            chain.apply (*handMade);
    }

private:
    void process (float* left, float* right, int frames) override
    {
        // Walks the run in host blocks; the last may be short. At 48 kHz with 4096-frame blocks,
        // 192000 frames make 46 full blocks and one of 3584.
        for (int pos = 0; pos < frames; pos += config.blockSize)
        {
            // Set up anew for every host block and inside the timed part, so small blocks pay for
            // it more often. It flushes denormal numbers to zero, which would otherwise slow the
            // arithmetic down as effect tails fade out.
            const juce::ScopedNoDenormals noDenormals;
            const int end = juce::jmin (frames, pos + config.blockSize);

            // Chunks start afresh at each host block, so a block size that is no multiple of
            // maxChunk would end in a short chunk. Cut into chunks of 32, a block of 512 takes 16
            // calls and a block of 32 takes one.
            for (int start = pos; start < end; start += tumbrix::maxChunk)
            {
                float* const channels[2] = { left + start, right + start };
                chain.runChunk (channels, 2, juce::jmin (tumbrix::maxChunk, end - start), benchBpm, settings);
            }
        }
    }

    // A reference, so the pass must not outlive the Config it was given.
    const Config& config;
    tumbrix::ChainSettings settings;
    tumbrix::Chain chain;
};

/** The framework's DSP objects that FILTER, CHORUS, PHASER, FLANGE and SPACE used to run on: the
    floor the project's own stereo versions are measured against.
*/
struct FrameworkObjects
{
    void prepare (double rate)
    {
        // maxChunk is the largest block these objects are told to expect, so the run methods must
        // not be given more frames than that in one call.
        const juce::dsp::ProcessSpec spec { rate, (juce::uint32) TumbrixProcessor::maxChunk, 2 };
        filter.prepare (spec);
        chorus.prepare (spec);
        flanger.prepare (spec);
        phaser.prepare (spec);
        reverb.setSampleRate (rate);
    }

    void runFilter (float* l, float* r, int n)
    {
        // The filter is called sample by sample, with the channel number picking the state to use;
        // left and right must keep to 0 and 1 or their histories would mix.
        for (int i = 0; i < n; ++i)
        {
            l[i] = filter.processSample (0, l[i]);
            r[i] = filter.processSample (1, r[i]);
        }
    }

    // Wraps the two channel pointers in a block without copying and lets the processor read and
    // write the same memory, so the result lands back in l and r.
    template <typename Processor>
    static void runInPlace (Processor& p, float* l, float* r, int n)
    {
        float* const channels[2] = { l, r };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        p.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // The unused flag gives these methods the same signature as those of OwnObjects, so FloorPass
    // can drive either set with one piece of code. The framework's objects have no use for knowing
    // whether a neighbour is on.
    void runFilter (float* l, float* r, int n, bool) { runFilter (l, r, n); }
    void runChorus (float* l, float* r, int n, bool) { runInPlace (chorus, l, r, n); }
    void runPhaser (float* l, float* r, int n, bool) { runInPlace (phaser, l, r, n); }
    void runFlanger (float* l, float* r, int n, bool) { runInPlace (flanger, l, r, n); }
    void runReverb (float* l, float* r, int n) { reverb.processStereo (l, r, n); }

    using FilterType = juce::dsp::StateVariableTPTFilterType;
    // FloorPass reaches these members by name, so both sets of objects must keep the same member
    // names and offer the same setters.
    juce::dsp::StateVariableTPTFilter<float> filter;
    // The flanger is a second chorus object. What sets it apart is its settings: its centre delay
    // and feedback come from the recipe, while those of the chorus are fixed.
    juce::dsp::Chorus<float> chorus, flanger;
    juce::dsp::Phaser<float> phaser;
    juce::Reverb reverb;
};

/** The project's own stereo FILTER, CHORUS, PHASER, FLANGE and SPACE processors, as the chain holds them. */
struct OwnObjects
{
    // The modulation effects and the reverb learn the sample rate here, and the chorus, flanger
    // and phaser also the largest chunk they will see. FloorPass calls this before it passes on a
    // recipe's settings.
    void prepare (double rate)
    {
        filter.prepare (rate);
        chorus.prepare (rate, TumbrixProcessor::maxChunk);
        flanger.prepare (rate, TumbrixProcessor::maxChunk);
        phaser.prepare (rate, TumbrixProcessor::maxChunk);
        reverb.setSampleRate (rate);
    }

    // As the chain runs them: a chorus's delay times are worked out during the block before it, when
    // that block runs, and the chorus works out the rest itself.
    void runFilter (float* l, float* r, int n, bool chorusNext) { filter.process (l, r, n, chorusNext ? &chorus : nullptr); }
    void runChorus (float* l, float* r, int n, bool) { chorus.process (l, r, n); }
    // Works like the filter and chorus pair: with FLANGE on, the phaser is handed the flanger, so
    // the flanger has to run right after it on the same chunk.
    void runPhaser (float* l, float* r, int n, bool flangeNext) { phaser.process (l, r, n, flangeNext ? &flanger : nullptr); }
    void runFlanger (float* l, float* r, int n, bool) { flanger.process (l, r, n); }
    void runReverb (float* l, float* r, int n) { reverb.processStereo (l, r, n); }

    using FilterType = tumbrix::StereoFilter::Type;
    tumbrix::StereoFilter filter;
    tumbrix::StereoChorus chorus, flanger;
    tumbrix::StereoPhaser phaser;
    tumbrix::StereoReverb reverb;
};

/** FILTER, CHORUS, PHASER, FLANGE and SPACE alone on one set of objects (the framework's or the
    project's), given a recipe's settings as the blocks take them and driven as the chain
    drives them: 32-sample chunks, the filter's cutoff set once per chunk.
*/
template <typename Objects>
class FloorPass : public Pass
{
public:
    // These values index the names, the block table and the used flags, so all of them must keep
    // this order. numParts stays last to give the count.
    enum Part
    {
        filterPart = 0,
        chorusPart,
        phaserPart,
        flangerPart,
        reverbPart,
        numParts
    };

    static const char* partName (int part)
    {
        static constexpr const char* names[numParts] = { "FILTER", "CHORUS", "PHASER", "FLANGE", "SPACE" };
        return names[part];
    }

    /** Every object whose block the recipe switches on, or only the one part given. */
    FloorPass (const Config& c, const tumbrix::Recipe& recipe, int onlyPart = -1)
        : config (c)
        , r (recipe)
    {
        // Translates a Part into the block index the recipe uses for its active flags; the entries
        // stand in the order of Part.
        static constexpr int blocks[numParts] = { tumbrix::filterBlock, tumbrix::chorusBlock, tumbrix::phaserBlock, tumbrix::flangeBlock, tumbrix::spaceBlock };

        // Comes before the setters, so that settings which depend on the sample rate, such as the
        // filter's, are worked out from the real one.
        objects.prepare (config.rate);

        using FilterType = typename Objects::FilterType;
        // 0 selects low-pass and 1 band-pass; any other value selects high-pass.
        objects.filter.setType (r.filterType == 0 ? FilterType::lowpass : (r.filterType == 1 ? FilterType::bandpass : FilterType::highpass));
        objects.filter.setResonance (r.filterRes);

        objects.chorus.setRate (r.chorusRate);
        objects.chorus.setDepth (r.chorusDepth);
        // Centre delay and feedback are constants for the chorus, not part of the recipe; only its
        // rate, depth and mix vary from roll to roll.
        objects.chorus.setCentreDelay (8.0f);
        objects.chorus.setFeedback (0.0f);
        objects.chorus.setMix (r.chorusMix);

        juce::Reverb::Parameters space;
        space.roomSize = r.spaceSize;
        space.damping = r.spaceDamp;
        // The dry share falls only to half as the wet one rises: a mix of 0 gives wet 0 and dry
        // 0.5, a mix of 1 gives wet 0.5 and dry 0.25. juce::Reverb doubles the dry level itself,
        // so 0.5 there means unchanged.
        space.wetLevel = 0.5f * r.spaceMix;
        space.dryLevel = 0.5f * (1.0f - 0.5f * r.spaceMix);
        space.width = 1.0f;
        space.freezeMode = 0.0f;
        objects.reverb.setParameters (space);

        objects.phaser.setRate (r.phaserRate);
        objects.phaser.setDepth (r.phaserDepth);
        objects.phaser.setCentreFrequency (r.phaserFreq);
        objects.phaser.setFeedback (r.phaserFeedback);
        objects.phaser.setMix (r.phaserMix);

        objects.flanger.setRate (r.flangeRate);
        objects.flanger.setDepth (r.flangeDepth);
        objects.flanger.setCentreDelay (r.flangeDelay);
        objects.flanger.setFeedback (r.flangeFeedback);
        objects.flanger.setMix (r.flangeMix);

        // A given part runs even if the recipe has its block off, using whatever settings the
        // recipe holds for it. With onlyPart negative the recipe's active flags decide.
        for (int part = 0; part < numParts; ++part)
            used[part] = onlyPart < 0 ? recipe.active[blocks[part]] : onlyPart == part;
    }

private:
    // Host block size plays no part here: the run is cut straight into chunks, and denormals are
    // switched off once for all of it. Columns of the same sample rate therefore measure the same
    // work.
    void process (float* left, float* right, int frames) override
    {
        constexpr int chunk = TumbrixProcessor::maxChunk;
        const juce::ScopedNoDenormals noDenormals;

        for (int pos = 0; pos < frames; pos += chunk)
        {
            const int n = juce::jmin (chunk, frames - pos);
            float* const l = left + pos;
            float* const rt = right + pos;

            // The order from here on is filter, chorus, phaser, flanger, reverb. It must stay so,
            // because the filter and the phaser may prepare work for the effect that follows them.
            if (used[filterPart])
            {
                // The chain's own cutoff arithmetic, once per chunk.
                const auto s = (float) std::sin (juce::MathConstants<double>::twoPi * sweepPhase);
                // The sweep is in octaves either side of the base frequency: with a sweep of 2 and
                // a base of 1000 Hz, the sine's peaks give 4000 Hz and 250 Hz.
                const float c = std::exp2 (s * r.filterSweep) * r.filterFreq;
                // Keeps the cutoff below half the sample rate, which the filter's tuning needs; at
                // 48 kHz the limit is 21600 Hz. The lower limit is 60 Hz.
                const auto top = (float) (0.45 * config.rate);
                objects.filter.setCutoffFrequency (c < 60.0f ? 60.0f : juce::jmin (c, top));
                // Moves the sweep on by the chunk's length in beats over the beats per cycle. 32
                // frames at 48 kHz and 120 bpm are 0.00133 beats, or 0.00033 of a 4-beat cycle.
                // fmod keeps the phase between 0 and 1; filterBeats must not be zero.
                sweepPhase = std::fmod (sweepPhase + ((n / config.rate) * benchBpm / 60.0) / (double) r.filterBeats, 1.0);
                objects.runFilter (l, rt, n, used[chorusPart]);
            }

            // The flag passed here tells the chorus whether the filter ran just before it. Both
            // sets of objects ignore it and take it only to keep the signatures alike.
            if (used[chorusPart])
                objects.runChorus (l, rt, n, used[filterPart]);

            if (used[phaserPart])
                objects.runPhaser (l, rt, n, used[flangerPart]);

            if (used[flangerPart])
                objects.runFlanger (l, rt, n, used[phaserPart]);

            if (used[reverbPart])
                objects.runReverb (l, rt, n);
        }
    }

    const Config& config;
    // Held by value, since main passes in recipes returned straight from tumbrix::roll, which are
    // gone once the constructor call ends.
    const tumbrix::Recipe r;
    Objects objects;
    bool used[numParts] = {};
    // Position in the filter's sweep, in cycles from 0 to 1. It carries on from run to run, as the
    // effects' own state does.
    double sweepPhase = 0.0;
};

using FrameworkFloor = FloorPass<FrameworkObjects>;
using OwnBlocks = FloorPass<OwnObjects>;

/** Runs every pass in turn after a short untimed warm-up, keeping each one's fastest run. */
void timeInTurn (const std::vector<Pass*>& passes, const juce::AudioBuffer<float>& noise, int runs)
{
    // One scratch buffer serves all passes. Each fills it anew before its timing, so nothing leaks
    // from one pass to the next.
    juce::AudioBuffer<float> work (2, noise.getNumSamples());

    for (auto* pass : passes)
    {
        // A sixteenth of the noise, 12000 frames at 48 kHz, is enough to touch the code and the
        // buffers of each pass. Its time is thrown away so that the lists hold full-length runs
        // alone.
        pass->run (noise, work, noise.getNumSamples() / 16);
        pass->times.clear();
    }

    // Runs are the outer loop and passes the inner one. Swapping them would put the runs of two
    // passes far apart in time and make the turn-by-turn ratios meaningless.
    for (int run = 0; run < runs; ++run)
        for (auto* pass : passes)
            pass->run (noise, work, noise.getNumSamples());
}

// One printed line with a figure for each configuration. ratio switches from one decimal to two,
// since a ratio near 1 would lose its meaning at one.
struct Row
{
    juce::String label;
    double values[numConfigs] = {};
    bool ratio = false;
};

void printRow (const Row& row)
{
    std::printf ("%-34s", row.label.toRawUTF8());

    for (int c = 0; c < numConfigs; ++c)
        std::printf (row.ratio ? "%10.2f" : "%10.1f", row.values[c]);

    std::printf ("\n");
}

// A second of audio costs the cost per frame times the sample rate in nanoseconds: at 100 ns and
// 48 kHz that is 4.8 ms, so the chain runs 208 times faster than real time.
Row realTimeRow (const Row& cost)
{
    Row row;
    row.label = "    x real time";

    for (int c = 0; c < numConfigs; ++c)
        row.values[c] = 1.0e9 / (cost.values[c] * configs[c].rate);

    return row;
}

// Fills in options from left to right and returns false, after printing the usage, at the first
// argument it doesn't know. An --every without a number after it ends there too.
bool parseOptions (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--quick") == 0)
        {
            options.runs = 3;
        }
        else if (std::strcmp (argv[i], "--profile") == 0)
        {
            options.profileOnly = true;
        }
        else if (std::strcmp (argv[i], "--editor") == 0)
        {
            options.editorOnly = true;
        }
        else if (std::strcmp (argv[i], "--explorer") == 0)
        {
            options.explorerOnly = true;
        }
        else if (std::strcmp (argv[i], "--keeps") == 0)
        {
            options.keepsOnly = true;
        }
        else if (std::strcmp (argv[i], "--favourites") == 0)
        {
            options.favouritesOnly = true;
        }
        else if (std::strcmp (argv[i], "--level-match") == 0)
        {
            options.levelMatchOnly = true;
        }
        else if (std::strcmp (argv[i], "--loops") == 0)
        {
            options.loopsOnly = true;
        }
        else if (std::strcmp (argv[i], "--level-match-throws") == 0)
        {
            options.levelMatchThrowsOnly = true;
        }
        else if (std::strcmp (argv[i], "--every") == 0 && i + 1 < argc)
        {
            // The increment consumes the number, so the loop doesn't read it as an option. atoi
            // gives 0 for text that is no number, which jmax turns into 1, as it does a negative
            // step.
            options.everyNthRoll = juce::jmax (1, std::atoi (argv[++i]));
        }
        else
        {
            std::printf ("usage: tumbrix-bench [--quick] [--profile] [--editor] [--explorer] [--keeps] [--favourites] [--loops] [--level-match [--every N]] [--level-match-throws]\n"
                         "  --quick    a short run: 3 runs instead of 11\n"
                         "  --profile  only the heaviest roll's chain at 48 kHz, block 512, one run (for callgrind)\n"
                         "  --editor   only the editor's tick and repaint and the recipe roll\n"
                         "  --explorer only tumbrix-cli find's scan, the keeps and audition's scaling over the cores\n"
                         "  --keeps    only the keeps: the one-time table of lit blocks and a throw with keeps\n"
                         "  --favourites  only the favourites file of 10 000: opening it, a reload and each change\n"
                         "  --loops    only the standalone's loops: the beat, and the longest file read and resampled\n"
                         "  --level-match  every roll's output level against its input's, LEVEL MATCH off, the table\n"
                         "             alone and with the trim, over pink noise, a drum loop, a held chord, a bass line\n"
                         "             and speech at two rates (some minutes on every core; --every N: every Nth roll)\n"
                         "  --level-match-throws  the gain in the first 4 s after each of 60 throws, on each material\n"
                         "             but pink noise at two rates: its lurch, back and forth and settling\n");
            return false;
        }
    }

    return true;
}

void printTarget (const char* what, double value, const char* unit, bool met)
{
    std::printf ("  %-52s %8.2f%s  %s\n", what, value, unit, met ? "met" : "MISSED");
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** The fastest and the median of a set of timings. */
struct Spread
{
    double fastest = 0.0;
    double median = 0.0;
};

// Takes its own copy, because sorting would otherwise disturb the caller's order. The list must
// not be empty; with an even count, such as 220, the median is the upper middle entry.
Spread spreadOf (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return { times.front(), times[times.size() / 2] };
}

/** A test signal with an envelope and a spectrum that move, as music does: a low chord, a bright
    partial and a noise burst four times a second. The same on every run.
*/
class MovingSignal
{
public:
    explicit MovingSignal (double sampleRate)
        : rate (sampleRate)
    {
    }

    // Picks up where the last call stopped, since frame runs on across calls; blocks filled one
    // after another join without a jump.
    void fill (juce::AudioBuffer<float>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i, ++frame)
        {
            const auto t = (double) frame / rate;
            const auto sinceBurst = std::fmod (t, 0.25);
            // A burst fills the first 30 ms of each 250 ms and fades out in a straight line: 15 ms
            // in, the noise reaches at most 0.15 either way. The generator is drawn from only
            // inside a burst.
            const auto burst = sinceBurst < 0.03 ? (1.0 - sinceBurst / 0.03) * 0.3 * (random.nextDouble() * 2.0 - 1.0) : 0.0;
            const auto chord = 0.2 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t) + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 277.2 * t);
            const auto partial = 0.04 * std::sin (juce::MathConstants<double>::twoPi * 3520.0 * t);
            // The partial is added on the left and subtracted on the right, and the right gets
            // half the burst, so the channels differ. The parts add up to 0.64 at most, well
            // inside full scale.
            block.setSample (0, i, (float) (chord + partial + burst));
            block.setSample (1, i, (float) (chord - partial + 0.5 * burst));
        }
    }

private:
    double rate;
    juce::int64 frame = 0;
    juce::Random random { 18 };
};

/** What the window costs on the message thread, with the software renderer into an ARGB image of the
    window's size:
    - one timer tick followed by a repaint of all of the window, after half a second of noise has
      filled the scope and the meters, with the dice at rest and tumbling;
    - one timer tick followed by a repaint of just what it asked to be repainted, the way a window
      system paints a window (the editor on a headless peer that collects the areas), with 32 ms of
      a moving signal played between ticks (not timed), the dice at rest and tumbling, and at rest
      with the favourites panel open over the moving scope (eight favourites, from a file of the
      benchmark's own); and with silence, once the scope has settled.
    Then one recipe roll, which the chain view makes when the roll changes.
*/
void printEditorFigures (int runs)
{
    // Three blocks of 512 frames at 48 kHz are the 32 ms of audio played between two ticks.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int blocksPerTick = 3;

    // A fresh random folder name keeps two benchmark runs apart and leaves a user's own favourites
    // out of the figures.
    const auto favouritesFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-bench-favourites-" + juce::Uuid().toString());
    favouritesFolder.createDirectory();

    {
        tumbrix::Favourites favourites (favouritesFolder.getChildFile ("Tumbrix.favourites"));

        // Each entry gets its own name and settings: the second value runs from 100 to 359 in
        // steps of 37, the third from 0 to 0.875, and the last alternates.
        for (int i = 0; i < 8; ++i)
            favourites.add ({ "Favourite " + juce::String (i + 1), 100 + 37 * i, 0.125f * (float) i, i % 2 == 0 });
    }

    TumbrixProcessor processor;
    // Set before the processor is prepared and the editor built on it, so that both work with the
    // file just written.
    processor.favouritesFile = favouritesFolder.getChildFile ("Tumbrix.favourites");
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto noise = makeNoise (rate, 0.5);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // Feeds whole blocks only: the 24000 frames of noise make 46 blocks, and the last 448 frames
    // are left out.
    for (int start = 0; start + blockSize <= noise.getNumSamples(); start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, start, blockSize);

        processor.processBlock (block, midi);
    }

    TumbrixEditor editor (processor);
    // As large as the editor, since it is painted at the image's origin. The software image type
    // is named outright so that the platform's native renderer is not what gets measured.
    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    const auto tickAndRepaint = [&]
    {
        editor.timerCallback();
        juce::Graphics g (window);
        editor.paintEntireComponent (g, true);
    };

    // The first paint renders the background once; every later one reuses it.
    tickAndRepaint();

    // With 11 runs this is 220 samples for each kind of repaint, with 3 runs 60.
    const int repaints = 20 * runs;
    std::vector<double> atRest, tumbling;

    // Rest and tumbling alternate within each round, so a slow spell of the machine touches both
    // lists.
    for (int i = 0; i < repaints; ++i)
    {
        auto start = Clock::now();
        tickAndRepaint();
        atRest.push_back (millisecondsSince (start));

        // Setting the roll's start 300 ms into the past puts every timed repaint at about the same
        // moment of the tumble. It happens before the clock is read again, so it isn't timed.
        editor.dice.rollStart = juce::Time::getMillisecondCounterHiRes() - 300.0;
        start = Clock::now();
        tickAndRepaint();
        tumbling.push_back (millisecondsSince (start));
        // A start this far back counts as a tumble long finished, which puts the dice at rest for
        // the next round.
        editor.dice.rollStart = -10000.0;
    }

    // The same editor in a window of its own: a tick repaints what it asks for, no more.
    HeadlessWindow desk (editor);
    MovingSignal signal (rate);
    // Running sum of the share of the window painted per tick. tickAsItRepaints adds to it on
    // every call, timed phase or not, so each phase zeroes it first and divides by repaints
    // afterwards.
    double paintedShare = 0.0;

    // Hands the processor one tick's worth of audio, which gives the scope and the meters
    // something new to show. It is called before tickAsItRepaints, outside the timing.
    const auto play = [&] (bool silent)
    {
        for (int b = 0; b < blocksPerTick; ++b)
        {
            if (silent)
                block.clear();
            else
                signal.fill (block);

            processor.processBlock (block, midi);
        }
    };

    const auto tickAsItRepaints = [&]
    {
        // The time covers both the tick, which asks for areas to be repainted, and the painting of
        // those areas; the share is added after the clock has been read.
        const auto start = Clock::now();
        editor.timerCallback();
        const auto pixels = desk.paintDirtyArea (window);
        const auto ms = millisecondsSince (start);
        paintedShare += (double) pixels / (double) (window.getWidth() * window.getHeight());
        return ms;
    };

    // Paints what opening the window has asked for already, so that the first ticks are not
    // charged with it.
    desk.paintDirtyArea (window);

    // About a second of signal brings the scope from the earlier noise to the moving signal; the
    // times returned here are dropped.
    for (int i = 0; i < 30; ++i)
    {
        play (false);
        tickAsItRepaints();
    }

    std::vector<double> playingAtRest, playingTumbling, silent;
    double shareAtRest = 0.0, shareTumbling = 0.0;

    paintedShare = 0.0;

    for (int i = 0; i < repaints; ++i)
    {
        play (false);
        playingAtRest.push_back (tickAsItRepaints());
    }

    // Averaged over the ticks of the phase: shares of 0.2 and 0.4 over two ticks would give 0.3,
    // printed as 30 %.
    shareAtRest = paintedShare / repaints;
    paintedShare = 0.0;

    std::vector<double> playingWithFavourites;
    editor.favouritesPanel.open();
    // The tick right after opening paints the panel for the first time. It is left out of the
    // timings, and its share is wiped by the reset that follows.
    tickAsItRepaints();
    paintedShare = 0.0;

    for (int i = 0; i < repaints; ++i)
    {
        play (false);
        playingWithFavourites.push_back (tickAsItRepaints());
    }

    editor.favouritesPanel.close();
    // Has to be read before the next tick, which repaints what the closed panel leaves behind and
    // would add its share to the sum.
    const auto shareWithFavourites = paintedShare / repaints;
    tickAsItRepaints();
    paintedShare = 0.0;

    // The moment shown steps from 33 ms to 858 ms into the tumble over 26 ticks and then begins
    // again, so the timings cover the animation's course and not a single pose.
    for (int i = 0; i < repaints; ++i)
    {
        // A tumble under way: each tick shows a later moment of it.
        editor.dice.rollStart = editor.dice.clock() - 33.0 * (double) (1 + i % 26);
        play (false);
        playingTumbling.push_back (tickAsItRepaints());
    }

    // Puts the dice to rest, or their tumble would go on asking for repaints during the silent
    // phase.
    editor.dice.rollStart = -10000.0;
    shareTumbling = paintedShare / repaints;

    // Silence until the scope has fallen to its floor and the meters to nothing.
    for (int i = 0; i < 300; ++i)
    {
        // 300 ticks of 32 ms are 9.6 s of silence, none of it timed.
        play (true);
        tickAsItRepaints();
    }

    paintedShare = 0.0;

    for (int i = 0; i < repaints; ++i)
    {
        play (true);
        silent.push_back (tickAsItRepaints());
    }

    const auto shareSilent = paintedShare / repaints;

    std::vector<double> rollTimes;
    // A volatile write counts as visible behaviour, so the compiler cannot drop the rolls whose
    // results nobody else uses.
    volatile float sink = 0.0f;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();

        for (int r = 1; r <= 9999; ++r)
            sink = sink + tumbrix::roll (r, benchWild, true).filterFreq;

        // Milliseconds for the whole pass become nanoseconds for one roll: 10 ms for 9999 rolls is
        // about 1000 ns.
        rollTimes.push_back (millisecondsSince (start) * 1.0e6 / 9999.0);
    }

    const auto rest = spreadOf (atRest);
    const auto tumble = spreadOf (tumbling);
    const auto liveRest = spreadOf (playingAtRest);
    const auto liveTumble = spreadOf (playingTumbling);
    const auto liveFavourites = spreadOf (playingWithFavourites);
    const auto quiet = spreadOf (silent);
    const auto rolls = spreadOf (rollTimes);

    std::printf ("\nEditor, %d x %d, software renderer; fastest and median of %d:\n", editor.getWidth(), editor.getHeight(), repaints);
    std::printf ("  %-52s %8.3f ms %8.3f ms\n", "timer tick + full repaint, dice at rest", rest.fastest, rest.median);
    std::printf ("  %-52s %8.3f ms %8.3f ms\n", "timer tick + full repaint, dice tumbling", tumble.fastest, tumble.median);
    std::printf ("  %-52s %8.3f ms %8.3f ms   (%.0f %% of the window painted)\n", "tick as it repaints, audio playing, dice at rest", liveRest.fastest, liveRest.median, 100.0 * shareAtRest);
    std::printf ("  %-52s %8.3f ms %8.3f ms   (%.0f %% of the window painted)\n", "tick as it repaints, audio playing, dice tumbling", liveTumble.fastest, liveTumble.median, 100.0 * shareTumbling);
    std::printf ("  %-52s %8.3f ms %8.3f ms   (%.0f %% of the window painted)\n", "tick as it repaints, audio playing, favourites open", liveFavourites.fastest, liveFavourites.median, 100.0 * shareWithFavourites);
    std::printf ("  %-52s %8.3f ms %8.3f ms   (%.0f %% of the window painted)\n", "tick as it repaints, silence, scope settled", quiet.fastest, quiet.median, 100.0 * shareSilent);
    std::printf ("  %-52s %8.0f ns %8.0f ns   (fastest and median of %d passes over rolls 1 to 9999)\n", "tumbrix::roll, one recipe", rolls.fastest, rolls.median, runs);
    std::printf ("\nTargets for the editor:\n");
    // Both targets are judged by the median with the dice tumbling, not by the fastest time.
    printTarget ("tick + full repaint on one core, median (under 3 ms)", tumble.median, " ms", tumble.median < 3.0);
    printTarget ("tick as it repaints, tumbling, median (<= 1.5 ms)", liveTumble.median, " ms", liveTumble.median <= 1.5);
    favouritesFolder.deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parseOptions (argc, argv, options))
        return 0;

    // Sets up the framework's message thread, which the editor, its timer and its window need. It
    // stands at the top level of main so that it outlives everything built below.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    // From here each mode prints its figures and ends the program. If several flags are given, the
    // first one tested wins; --profile comes last, as it needs the heaviest roll found first.
    if (options.editorOnly)
    {
        printEditorFigures (options.runs);
        return 0;
    }

    if (options.explorerOnly)
    {
        printExplorerFigures (options.runs);
        return 0;
    }

    if (options.keepsOnly)
    {
        printKeepFigures (options.runs);
        return 0;
    }

    if (options.favouritesOnly)
    {
        printFavouritesFigures (options.runs);
        return 0;
    }

    if (options.levelMatchOnly)
    {
        printLevelMatchFigures (options.everyNthRoll);
        return 0;
    }

    if (options.loopsOnly)
    {
        printLoopFigures (options.runs);
        return 0;
    }

    if (options.levelMatchThrowsOnly)
    {
        printLevelMatchThrowFigures();
        return 0;
    }

    int howManyWithMost = 0;
    const auto heavy = findHeaviestRolls (howManyWithMost);
    // Its settings serve all the single-block, single-part and five-together measurements,
    // whatever blocks it has on.
    const auto heavyRecipe = tumbrix::roll (heavy.front().number, benchWild, true);

    if (options.profileOnly)
    {
        const Config& config = configs[referenceConfig];
        const auto noise = makeNoise (config.rate, options.seconds);
        ChainPass chain (config, heavy.front().number);
        // One full run, preceded by the usual warm-up, so a profiler counts 17 sixteenths of the
        // noise as well as the search over all rolls above.
        timeInTurn ({ &chain }, noise, 1);
        std::printf ("roll %d, %s: %.1f ns per stereo frame\n", heavy.front().number, config.label, chain.fastest());
        return 0;
    }

    std::printf ("Tumbrix engine benchmark: stereo noise of %.0f s, fastest of %d runs; %.0f bpm, wild %.1f, twin on\n",
                 options.seconds,
                 options.runs,
                 benchBpm,
                 (double) benchWild);
    std::printf ("Heaviest rolls: %d of 9999 switch on %d blocks.\n", howManyWithMost, heavy.front().blocks);

    for (const auto& h : heavy)
        std::printf ("  roll %4d: %s\n", h.number, blockList (tumbrix::roll (h.number, benchWild, true)).toRawUTF8());

    std::printf ("  roll %4d: %s\n", plainRoll, blockList (tumbrix::roll (plainRoll, benchWild, true)).toRawUTF8());
    std::printf ("Blocks alone use the settings of roll %d; their rows are the cost above the empty chain.\n", heavy.front().number);
    std::printf ("Figures are ns per stereo frame unless marked; columns are sample rate / host block size.\n");
    std::printf ("The ratio to the floor is the median over the runs of chain and floor timed one after the other.\n\n");
    // Progress goes to stderr during the long measurement; flushing makes sure the heading appears
    // ahead of it when stdout is buffered.
    std::fflush (stdout);

    // chainRows has one entry more than the others: the plain roll comes last and has no floor or
    // own-blocks pass beside it.
    std::vector<Row> chainRows (heavy.size() + 1), floorRows (heavy.size()), ownRows (heavy.size()), ratioRows (heavy.size());
    Row matchRow, matchRatioRow;
    Row emptyRow, blockRows[tumbrix::numBlocks];
    Row partRows[FrameworkFloor::numParts], ownPartRows[FrameworkFloor::numParts], partRatioRows[FrameworkFloor::numParts];
    Row fiveRow, ownFiveRow, fiveRatioRow;

    // The five processors together, whether or not the heaviest roll has them all on.
    tumbrix::Recipe allFive = heavyRecipe;
    for (const int b : { tumbrix::filterBlock, tumbrix::chorusBlock, tumbrix::phaserBlock, tumbrix::flangeBlock, tumbrix::spaceBlock })
        allFive.active[b] = true;

    // Keeps the heaviest roll's settings and clears just the active flags, so that switching one
    // block back on below gives it realistic values.
    tumbrix::Recipe none = heavyRecipe;
    std::fill (none.active, none.active + tumbrix::numBlocks, false);
    tumbrix::Recipe only[tumbrix::numBlocks];

    for (int b = 0; b < tumbrix::numBlocks; ++b)
    {
        only[b] = none;
        only[b].active[b] = true;
    }

    for (int c = 0; c < numConfigs; ++c)
    {
        const Config& config = configs[c];
        std::fprintf (stderr, "measuring %s ...\n", config.label);

        // These vectors own the passes. The list handed to timeInTurn holds bare pointers, which
        // stay valid when a vector grows because the objects themselves don't move.
        std::vector<std::unique_ptr<ChainPass>> chains, blocks;
        std::vector<std::unique_ptr<FrameworkFloor>> floors, parts;
        std::vector<std::unique_ptr<OwnBlocks>> owns, ownParts;
        FrameworkFloor five (config, allFive);
        OwnBlocks ownFive (config, allFive);

        for (const auto& h : heavy)
        {
            chains.push_back (std::make_unique<ChainPass> (config, h.number));
            floors.push_back (std::make_unique<FrameworkFloor> (config, tumbrix::roll (h.number, benchWild, true)));
            owns.push_back (std::make_unique<OwnBlocks> (config, tumbrix::roll (h.number, benchWild, true)));
        }

        // Added after the loop, so chains[h] still matches floors[h] and owns[h] for the heavy
        // rolls, and back() is the plain one.
        chains.push_back (std::make_unique<ChainPass> (config, plainRoll));
        ChainPass matched (config, heavy.front().number, nullptr, true);
        // Entry 0 is the chain with every block off, and block b follows at entry b + 1. The
        // reading loop below relies on that offset.
        blocks.push_back (std::make_unique<ChainPass> (config, heavy.front().number, &none));

        for (const auto& recipe : only)
            blocks.push_back (std::make_unique<ChainPass> (config, heavy.front().number, &recipe));

        for (int part = 0; part < FrameworkFloor::numParts; ++part)
        {
            parts.push_back (std::make_unique<FrameworkFloor> (config, heavyRecipe, part));
            ownParts.push_back (std::make_unique<OwnBlocks> (config, heavyRecipe, part));
        }

        // Each heavy roll's floor runs right after its chain, for a ratio taken turn by turn.
        std::vector<Pass*> passes;

        for (size_t h = 0; h < floors.size(); ++h)
        {
            passes.push_back (chains[h].get());

            // LEVEL MATCH on right after the same roll with it off.
            if (h == 0)
                passes.push_back (&matched);

            passes.push_back (floors[h].get());
            passes.push_back (owns[h].get());
        }

        passes.push_back (chains.back().get());

        for (auto& pass : blocks)
            passes.push_back (pass.get());

        // A part's framework and own versions run back to back, since their ratio is also taken
        // turn by turn.
        for (size_t part = 0; part < parts.size(); ++part)
        {
            passes.push_back (parts[part].get());
            passes.push_back (ownParts[part].get());
        }

        passes.push_back (&five);
        passes.push_back (&ownFive);

        // The noise is made once per configuration, at its sample rate, and shared by all its
        // passes, so they all process the same samples.
        timeInTurn (passes, makeNoise (config.rate, options.seconds), options.runs);

        for (size_t h = 0; h < chains.size(); ++h)
            chainRows[h].values[c] = chains[h]->fastest();

        for (size_t h = 0; h < floors.size(); ++h)
        {
            floorRows[h].values[c] = floors[h]->fastest();
            ownRows[h].values[c] = owns[h]->fastest();
            // A median of paired ratios, so it need not equal the quotient of the two fastest
            // figures printed above it.
            ratioRows[h].values[c] = chains[h]->medianRatioTo (*floors[h]);
        }

        matchRow.values[c] = matched.fastest();
        // chains.front() is the same roll with LEVEL MATCH off, timed in the turn just before.
        matchRatioRow.values[c] = matched.medianRatioTo (*chains.front());
        emptyRow.values[c] = blocks.front()->fastest();

        // The difference of two minima from separate runs, so a very cheap block can come out near
        // zero or even slightly below.
        for (int b = 0; b < tumbrix::numBlocks; ++b)
            blockRows[b].values[c] = blocks[(size_t) b + 1]->fastest() - emptyRow.values[c];

        for (int part = 0; part < FrameworkFloor::numParts; ++part)
        {
            partRows[part].values[c] = parts[(size_t) part]->fastest();
            ownPartRows[part].values[c] = ownParts[(size_t) part]->fastest();
            partRatioRows[part].values[c] = ownParts[(size_t) part]->medianRatioTo (*parts[(size_t) part]);
        }

        fiveRow.values[c] = five.fastest();
        ownFiveRow.values[c] = ownFive.fastest();
        fiveRatioRow.values[c] = ownFive.medianRatioTo (five);
    }

    std::printf ("%-34s", "");

    for (const auto& config : configs)
        std::printf ("%10s", config.label);

    std::printf ("\n");

    for (size_t h = 0; h < heavy.size(); ++h)
    {
        chainRows[h].label = juce::String::formatted ("chain, roll %d (%d blocks)", heavy[h].number, heavy[h].blocks);
        floorRows[h].label = "    framework floor";
        printRow (chainRows[h]);
        printRow (realTimeRow (chainRows[h]));
        printRow (floorRows[h]);
        ownRows[h].label = "    the project's own blocks";
        printRow (ownRows[h]);
        ratioRows[h].label = "    chain / floor, run by run";
        ratioRows[h].ratio = true;
        printRow (ratioRows[h]);
    }

    auto& plain = chainRows.back();
    plain.label = juce::String::formatted ("chain, roll %d (%d blocks)", plainRoll, countActive (tumbrix::roll (plainRoll, benchWild, true)));
    printRow (plain);
    printRow (realTimeRow (plain));

    matchRow.label = juce::String::formatted ("chain, roll %d, LEVEL MATCH on", heavy.front().number);
    printRow (matchRow);
    matchRatioRow.label = "    on / off, run by run";
    matchRatioRow.ratio = true;
    printRow (matchRatioRow);

    emptyRow.label = "chain, every block off";
    printRow (emptyRow);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
    {
        blockRows[b].label = juce::String ("  + ") + tumbrix::blockName (b) + " alone";
        printRow (blockRows[b]);
    }

    // The rows from here on are full costs, not differences from the empty chain as the block rows
    // above are.
    std::printf ("framework objects and the project's own, alone, 32-sample chunks:\n");

    for (int part = 0; part < FrameworkFloor::numParts; ++part)
    {
        partRows[part].label = juce::String ("  ") + FrameworkFloor::partName (part) + ", framework";
        printRow (partRows[part]);
        ownPartRows[part].label = "    own";
        printRow (ownPartRows[part]);
        partRatioRows[part].label = "    own / framework, run by run";
        partRatioRows[part].ratio = true;
        printRow (partRatioRows[part]);
    }

    fiveRow.label = "  all five, framework";
    printRow (fiveRow);
    ownFiveRow.label = "    own";
    printRow (ownFiveRow);
    fiveRatioRow.label = "    own / framework, run by run";
    fiveRatioRow.ratio = true;
    printRow (fiveRatioRow);

    const auto& heaviest = chainRows.front();
    const double ratio = ratioRows.front().values[referenceConfig];
    const double realTime = 1.0e9 / (heaviest.values[referenceConfig] * configs[referenceConfig].rate);
    // Extra cost of 32-frame host blocks in percent: 115 ns against 100 ns gives 15. It comes from
    // the fastest runs of two configurations, which were not timed in turn.
    const double smallBlock = 100.0 * (heaviest.values[0] / heaviest.values[referenceConfig] - 1.0);

    std::printf ("\nTargets for roll %d at 48 kHz:\n", heavy.front().number);
    const double fiveRatio = fiveRatioRow.values[referenceConfig];
    printTarget ("own five / framework five at block 512 (at most 0.4)", fiveRatio, "  ", fiveRatio <= 0.4);
    printTarget ("chain / framework floor at block 512 (at most 0.8)", ratio, "  ", ratio <= 0.8);
    printTarget ("real time on one core at block 512 (at least 50)", realTime, " x", realTime >= 50.0);
    printTarget ("block 32 against block 512 (at most +15 %)", smallBlock, " %", smallBlock <= 15.0);
    // A ratio of 1.01 becomes 1 %. Being a median of paired runs, it can resolve a cost this small
    // better than two separate minima, and it may come out negative.
    const double matchCost = 100.0 * (matchRatioRow.values[referenceConfig] - 1.0);
    printTarget ("LEVEL MATCH on against off at block 512 (at most +1 %)", matchCost, " %", matchCost <= 1.0);

    // A run without a mode flag ends with the editor and explorer figures. The separate calls for
    // favourites, loops and level match are made only under their own flags.
    printEditorFigures (options.runs);
    printExplorerFigures (options.runs);
    return 0;
}
