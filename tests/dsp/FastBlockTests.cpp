// The project's stereo FILTER, CHORUS/FLANGE, PHASER and SPACE processors against the framework
// objects they stand in for, compared to the bit: random settings changed at random chunk
// boundaries (and before preparation), resets, re-preparation at another rate, the three rates,
// flush-to-zero on and off, chunks of 1 to 32 samples, in place.
//
// The default run is short; TUMBRIX_FASTDSP_CASES and TUMBRIX_FASTDSP_CHUNKS set a longer sweep.

#include "StereoChorus.h"
#include "StereoFilter.h"
#include "StereoPhaser.h"
#include "StereoReverb.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// The longest chunk for the objects prepared with a block size, and the length of the stack
// buffers in the tests below. Chunk lengths are drawn from 1 to this value, so raising it changes
// the buffers, the prepared size and the random sequence together.
constexpr int maxChunk = 32;
// Indexed with nextInt (3) in runCase, so adding a rate here also means changing that bound.
constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };

// Reads a positive whole number from the environment. An unset variable gives null and text
// without a leading number gives 0 from atoi, so both end in the fallback, as do zero and negative
// values.
int fromEnvironment (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    const int value = text != nullptr ? std::atoi (text) : 0;
    return value > 0 ? value : fallback;
}

/** A random value in [low, high], or one of the two ends now and then. */
float pick (juce::Random& random, float low, float high)
{
    // Two rolls in ten give an exact end of the range, because a uniform draw would hardly ever
    // land there. The other eight interpolate: with low 0.05, high 12 and a draw of 0.5 the result
    // is 0.05 + 0.5 * 11.95 = 6.025.
    const int roll = random.nextInt (10);

    if (roll == 0)
        return low;

    if (roll == 1)
        return high;

    return low + random.nextFloat() * (high - low);
}

/** One framework object and its stand-in, driven alike. */
struct Pair
{
    // The tests delete pairs through unique_ptr<Pair>, so the destructor has to be virtual for the
    // derived members to be released.
    virtual ~Pair() = default;
    virtual void prepare (double rate) = 0;
    virtual void reset() = 0;
    // Draws one setting and one value, then hands the same value to both objects. Drawing
    // separately for each would make them differ for a reason that has nothing to do with their
    // processing.
    virtual void changeSetting (juce::Random& random, double rate) = 0;
    // Works in place on two separate buffer sets that hold equal input on entry. The caller
    // compares them afterwards, so neither object may be given the other's buffers.
    virtual void process (float* refL, float* refR, float* fastL, float* fastR, int n) = 0;
};

// Wraps two channel pointers in the block and context the framework's dsp classes take. The block
// refers to the caller's samples without copying them, so the output replaces the input.
template <typename Processor>
void processInPlace (Processor& p, float* left, float* right, int n)
{
    float* channels[2] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
    p.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// The spec promises two channels and at most maxChunk samples per call; a longer chunk would break
// the promise made to the framework object.
juce::dsp::ProcessSpec specFor (double rate) { return { rate, (juce::uint32) maxChunk, 2 }; }

struct FilterPair : Pair
{
    void prepare (double rate) override
    {
        ref.prepare (specFor (rate));
        fast.prepare (rate);
    }

    void reset() override
    {
        ref.reset();
        fast.reset();
    }

    void changeSetting (juce::Random& random, double rate) override
    {
        using Type = juce::dsp::StateVariableTPTFilterType;

        // One of type, cutoff or resonance changes per call, so the other two keep their earlier
        // values and the combinations build up over a case.
        switch (random.nextInt (3))
        {
            case 0:
            {
                const Type types[] = { Type::lowpass, Type::bandpass, Type::highpass };
                const Type t = types[random.nextInt (3)];
                ref.setType (t);
                fast.setType (t);
                break;
            }
            case 1:
            {
                // The top is kept just under half the rate, where the framework's cutoff range
                // ends: at 44100 Hz the highest value is 0.49 * 44100 = 21609 Hz.
                const float hz = pick (random, 10.0f, (float) (0.49 * rate));
                ref.setCutoffFrequency (hz);
                fast.setCutoffFrequency (hz);
                break;
            }
            default:
            {
                const float q = pick (random, 0.05f, 12.0f);
                ref.setResonance (q);
                fast.setResonance (q);
                break;
            }
        }
    }

    void process (float* refL, float* refR, float* fastL, float* fastR, int n) override
    {
        processReference (refL, refR, n);
        fast.process (fastL, fastR, n);
    }

    // Kept apart from process() so that ChorusAfter can run the framework filter alone and then
    // the framework chorus over the same buffers.
    void processReference (float* refL, float* refR, int n)
    {
        // As the chain played the framework filter: left then right, sample by sample.
        for (int i = 0; i < n; ++i)
        {
            // The channel number picks that channel's own filter state, so left must stay 0 and
            // right 1 from one chunk to the next.
            refL[i] = ref.processSample (0, refL[i]);
            refR[i] = ref.processSample (1, refR[i]);
        }
    }

    juce::dsp::StateVariableTPTFilter<float> ref;
    tumbrix::StereoFilter fast;
};

struct ChorusPair : Pair
{
    void prepare (double rate) override
    {
        ref.prepare (specFor (rate));
        // Gets the same block limit that specFor gives the framework chorus, so both are prepared
        // for equal chunks.
        fast.prepare (rate, maxChunk);
    }

    void reset() override
    {
        ref.reset();
        fast.reset();
    }

    void changeSetting (juce::Random& random, double) override
    {
        // The number picks both the range below and the setter in the lambda, so the two lists
        // have to stay in step: 0 rate, 1 depth, 2 centre delay, 3 feedback, 4 mix. Depth and mix
        // share the last range, 0 to 1.
        const int which = random.nextInt (5);
        const float value = which == 0   ? pick (random, 0.0f, 99.0f)
                            : which == 2 ? pick (random, 0.1f, 99.99f)
                            : which == 3 ? pick (random, -1.0f, 1.0f)
                                         : pick (random, 0.0f, 1.0f);

        // A generic lambda, because the two objects have unrelated types that share setter names.
        // The choice and the value are captured by copy, so both calls below make the identical
        // change.
        auto set = [which, value] (auto& c)
        {
            switch (which)
            {
                case 0:
                    c.setRate (value);
                    break;
                case 1:
                    c.setDepth (value);
                    break;
                case 2:
                    c.setCentreDelay (value);
                    break;
                case 3:
                    c.setFeedback (value);
                    break;
                default:
                    c.setMix (value);
                    break;
            }
        };

        set (ref);
        set (fast);
    }

    void process (float* refL, float* refR, float* fastL, float* fastR, int n) override
    {
        processInPlace (ref, refL, refR, n);
        fast.process (fastL, fastR, n);
    }

    juce::dsp::Chorus<float> ref;
    tumbrix::StereoChorus fast;
};

struct PhaserPair : Pair
{
    void prepare (double rate) override
    {
        ref.prepare (specFor (rate));
        fast.prepare (rate, maxChunk);
        // Remembered because changeSetting ignores the rate it is passed and takes its upper limit
        // for the centre frequency from here.
        preparedRate = rate;
    }

    void reset() override
    {
        ref.reset();
        fast.reset();
    }

    void changeSetting (juce::Random& random, double) override
    {
        // Works as in ChorusPair, except that 2 is now a centre frequency whose top follows the
        // prepared rate: 21609 Hz at 44100, 47040 Hz at 96000.
        const int which = random.nextInt (5);
        // The centre is checked against the rate the objects were last prepared with.
        const float value = which == 0   ? pick (random, 0.0f, 99.0f)
                            : which == 2 ? pick (random, 20.0f, (float) (0.49 * preparedRate))
                            : which == 3 ? pick (random, -1.0f, 1.0f)
                                         : pick (random, 0.0f, 1.0f);

        auto set = [which, value] (auto& p)
        {
            switch (which)
            {
                case 0:
                    p.setRate (value);
                    break;
                case 1:
                    p.setDepth (value);
                    break;
                case 2:
                    p.setCentreFrequency (value);
                    break;
                case 3:
                    p.setFeedback (value);
                    break;
                default:
                    p.setMix (value);
                    break;
            }
        };

        set (ref);
        set (fast);
    }

    void process (float* refL, float* refR, float* fastL, float* fastR, int n) override
    {
        processReference (refL, refR, n);
        fast.process (fastL, fastR, n);
    }

    // Has the same name and arguments as the one in FilterPair, which is what lets ChorusAfter
    // take either as its first stage.
    void processReference (float* refL, float* refR, int n) { processInPlace (ref, refL, refR, n); }

    juce::dsp::Phaser<float> ref;
    tumbrix::StereoPhaser fast;
    // Stands in until the first prepare(), since runCase changes settings before it. It agrees
    // with the 44100 that runCase passes to changeSetting at that point.
    double preparedRate = 44100.0;
};

struct ReverbPair : Pair
{
    void prepare (double rate) override
    {
        // The reverbs are given a rate and no block size, which is why ReverbEdgeMatch may feed
        // this pair runs longer than maxChunk.
        ref.setSampleRate (rate);
        fast.setSampleRate (rate);
    }

    void reset() override
    {
        ref.reset();
        fast.reset();
    }

    void changeSetting (juce::Random& random, double) override
    {
        // The whole parameter set is replaced at once, unlike the other pairs, where one setting
        // moves at a time.
        juce::Reverb::Parameters p;
        p.roomSize = pick (random, 0.0f, 1.0f);
        p.damping = pick (random, 0.0f, 1.0f);
        p.wetLevel = pick (random, 0.0f, 1.0f);
        p.dryLevel = pick (random, 0.0f, 1.0f);
        p.width = pick (random, 0.0f, 1.0f);
        // Freeze acts as a switch, so it is drawn as exactly 1 or 0, on in about one change out of
        // eight. That leaves long stretches in which room size and damping still shape the tail.
        p.freezeMode = random.nextInt (8) == 0 ? 1.0f : 0.0f;
        ref.setParameters (p);
        fast.setParameters (p);
    }

    // Left and right may point to the same buffer here; ReverbEdgeMatch relies on that for its
    // one-buffer case.
    void process (float* refL, float* refR, float* fastL, float* fastR, int n) override
    {
        ref.processStereo (refL, refR, n);
        fast.processStereo (fastL, fastR, n);
    }

    juce::Reverb ref;
    tumbrix::StereoReverb fast;
};

/** A filter or phaser followed by a chorus, as the chain runs FILTER and CHORUS, PHASER and FLANGE:
    the chorus's delay times are worked out while the first block runs. The framework objects run
    one after the other.
*/
template <typename FirstPair>
struct ChorusAfter : Pair
{
    void prepare (double rate) override
    {
        first.prepare (rate);
        second.prepare (rate);
    }

    void reset() override
    {
        first.reset();
        second.reset();
    }

    void changeSetting (juce::Random& random, double rate) override
    {
        // A coin toss sends the change to one stage and leaves the other as it was, so the two
        // sets of settings drift apart independently.
        if (random.nextBool())
            first.changeSetting (random, rate);
        else
            second.changeSetting (random, rate);
    }

    void process (float* refL, float* refR, float* fastL, float* fastR, int n) override
    {
        // The reference finishes the whole chunk in the first stage before the chorus sees it, and
        // the chorus then reads that output from the same buffers.
        first.processReference (refL, refR, n);
        processInPlace (second.ref, refL, refR, n);

        // The extra argument hands the chorus to the first stage, which is the path this pair
        // exists to test. The chorus must then process the same buffers with the same n, and no
        // setting change or reset can come between the two calls because both happen here.
        first.fast.process (fastL, fastR, n, &second.fast);
        second.fast.process (fastL, fastR, n);
    }

    // The type needs a processReference method and a fast member whose process() accepts the
    // chorus as a fifth argument.
    FirstPair first;
    ChorusPair second;
};

// One row of the test table. The factory is a plain function pointer, so the lambdas that fill it
// cannot capture anything, and each call builds a fresh pair with no state left from an earlier
// case.
struct Subject
{
    const char* name;
    std::unique_ptr<Pair> (*make)();
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo (const Subject& subject, std::ostream* os) { *os << subject.name; }

/** A sample with every digit a float holds, so two values that differ never print alike. */
std::string exact (float x) { return juce::String (x, 9, true).toStdString(); }

// The names become the ends of the test names, so they have to be unique and made of letters,
// digits and underscores.
const Subject subjects[] = {
    { "Filter", []() -> std::unique_ptr<Pair>
      { return std::make_unique<FilterPair>(); } },
    { "Chorus", []() -> std::unique_ptr<Pair>
      { return std::make_unique<ChorusPair>(); } },
    { "Phaser", []() -> std::unique_ptr<Pair>
      { return std::make_unique<PhaserPair>(); } },
    { "Reverb", []() -> std::unique_ptr<Pair>
      { return std::make_unique<ReverbPair>(); } },
    { "FilterThenChorus", []() -> std::unique_ptr<Pair>
      { return std::make_unique<ChorusAfter<FilterPair>>(); } },
    { "PhaserThenFlange", []() -> std::unique_ptr<Pair>
      { return std::make_unique<ChorusAfter<PhaserPair>>(); } },
};

/** Input for one chunk: noise and a sine at a random level, sometimes silence (so the feedback
    paths decay into the denormal range) and sometimes a lone impulse.
*/
void fillInput (juce::Random& random, float* left, float* right, int n, int kind, double& phase)
{
    // Kind 0 is silence, 1 is full level, and 2 and 3 take a random level below 0.5 that is drawn
    // afresh for each chunk.
    const float level = kind == 0 ? 0.0f : (kind == 1 ? 1.0f : 0.5f * random.nextFloat());

    for (int i = 0; i < n; ++i)
    {
        // The phase belongs to the caller, so the sine runs on across chunk boundaries without a
        // jump. A step of 0.037 radians makes a cycle of about 170 samples, several chunks long.
        phase += 0.037;
        const auto tone = (float) std::sin (phase);
        left[i] = level * (0.5f * tone + (random.nextFloat() - 0.5f));
        // Uses its own noise draw, with the sign turned round, so left and right differ and
        // swapped channels would show up in the comparison.
        right[i] = level * (0.5f * tone - (random.nextFloat() - 0.5f));
    }

    // Overwrites the first sample of both channels after the loop, so the step to 1.0 stands out
    // whatever level was drawn for the rest of the chunk.
    if (kind == 3 && n > 0)
        left[0] = right[0] = 1.0f;
}

/** Plays one random case through both objects; returns a description of the first difference, or "". */
std::string runCase (const Subject& subject, juce::int64 seed, int numChunks)
{
    // Every later choice comes from this generator, so the seed in a failure message is enough to
    // replay the case up to the chunk that differed.
    juce::Random random (seed);
    auto pair = subject.make();
    double rate = rates[random.nextInt (3)];
    const bool flushToZero = random.nextBool();

    // Held by pointer because it is wanted in only some cases but must last until the function
    // returns. Its destructor restores the previous floating point mode, so one case does not
    // affect the next.
    std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
    if (flushToZero)
        noDenormals = std::make_unique<juce::ScopedNoDenormals>();

    // Settings made before preparation must survive it as they do in the framework object.
    for (int i = random.nextInt (4); --i >= 0;)
        pair->changeSetting (random, 44100.0);

    pair->prepare (rate);

    float refL[maxChunk], refR[maxChunk], fastL[maxChunk], fastR[maxChunk];
    double phase = 0.0;
    // Starts with noise and sine at a random level, and the kind then holds until an event below
    // changes it.
    int kind = 2;

    for (int chunk = 0; chunk < numChunks; ++chunk)
    {
        // Per chunk: 12 in 100 change a setting, 1 resets, and 14 to 17 change the input kind. A
        // 13 prepares again one time in four and otherwise falls through to the kind change. Over
        // 1000 chunks that is about 120 settings, 10 resets and 2 or 3 preparations; the rest just
        // play on.
        const int event = random.nextInt (100);

        if (event < 12)
            pair->changeSetting (random, rate);
        else if (event == 12)
            pair->reset();
        else if (event == 13 && random.nextInt (4) == 0)
        {
            // The new rate may equal the old one, so preparing again without a change of rate is
            // tried as well.
            rate = rates[random.nextInt (3)];
            pair->prepare (rate);
        }
        else if (event < 18)
            kind = random.nextInt (4);

        const int n = 1 + random.nextInt (maxChunk);
        fillInput (random, refL, refR, n, kind, phase);
        // Copied before processing, because both objects overwrite their input.
        std::memcpy (fastL, refL, sizeof (float) * (size_t) n);
        std::memcpy (fastR, refR, sizeof (float) * (size_t) n);

        pair->process (refL, refR, fastL, fastR, n);

        // Compares bytes, not values: == would treat 0.0 and -0.0 as equal and a NaN as different
        // from itself. The whole chunk is checked first, and the loop below runs only after a
        // mismatch, to find the first differing sample.
        if (std::memcmp (refL, fastL, sizeof (float) * (size_t) n) != 0 || std::memcmp (refR, fastR, sizeof (float) * (size_t) n) != 0)
        {
            for (int i = 0; i < n; ++i)
                if (std::memcmp (&refL[i], &fastL[i], sizeof (float)) != 0 || std::memcmp (&refR[i], &fastR[i], sizeof (float)) != 0)
                    return "seed " + std::to_string (seed) + ", rate " + std::to_string ((int) rate) + ", flush to zero " + (flushToZero ? "on" : "off") + ": chunk " + std::to_string (chunk) + " of " + std::to_string (n) + " samples, sample " + std::to_string (i) + ": framework " + exact (refL[i]) + " / " + exact (refR[i]) + ", ours " + exact (fastL[i]) + " / " + exact (fastR[i]);
        }
    }

    // An empty string means every chunk matched; the caller compares against exactly that.
    return {};
}

class FastBlockMatch : public ::testing::TestWithParam<Subject>
{
};

TEST_P (FastBlockMatch, EverySampleEqualsTheFrameworkObject)
{
    const int numCases = fromEnvironment ("TUMBRIX_FASTDSP_CASES", 40);
    const int numChunks = fromEnvironment ("TUMBRIX_FASTDSP_CHUNKS", 1000);
    const auto& subject = GetParam();

    for (int c = 0; c < numCases; ++c)
    {
        // Seeds count up from 1000, so a longer sweep repeats the short run's cases first and then
        // adds new ones. The assertion stops this subject at its first failing case.
        const std::string difference = runCase (subject, 1000 + c, numChunks);
        ASSERT_EQ (difference, "") << subject.name;
    }
}

TEST_P (FastBlockMatch, FreshObjectsMatchWithoutAnySetter)
{
    // The defaults alone, one rate after another on the same objects.
    auto pair = GetParam().make();
    // A fixed seed: this generator feeds fillInput alone, as no setting is drawn in this test.
    juce::Random random (7);
    float refL[maxChunk], refR[maxChunk], fastL[maxChunk], fastR[maxChunk];
    double phase = 0.0;

    for (const double rate : rates)
    {
        pair->prepare (rate);

        for (int chunk = 0; chunk < 200; ++chunk)
        {
            // Lengths step through 1 to 32 and start again: chunk 0 has 1 sample, chunk 31 has 32,
            // chunk 32 has 1. With 200 chunks each length comes up at least six times per rate.
            const int n = 1 + chunk % maxChunk;
            fillInput (random, refL, refR, n, 2, phase);
            std::memcpy (fastL, refL, sizeof refL);
            std::memcpy (fastR, refR, sizeof refR);
            pair->process (refL, refR, fastL, fastR, n);
            ASSERT_EQ (std::memcmp (refL, fastL, sizeof (float) * (size_t) n), 0) << "rate " << rate << ", chunk " << chunk;
            ASSERT_EQ (std::memcmp (refR, fastR, sizeof (float) * (size_t) n), 0) << "rate " << rate << ", chunk " << chunk;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (FastBlocks,
                          FastBlockMatch,
                          ::testing::ValuesIn (subjects),
                          [] (const ::testing::TestParamInfo<Subject>& subject)
                          { return std::string (subject.param.name); });

/** SPACE at rates far from the usual ones, in runs of any length, and on one buffer for both
    channels: below about 6.3 kHz some lines are shorter than a 32-sample chunk, so a chunk must not
    be worked as one piece there.
*/
struct ReverbEdge
{
    const char* name;
    // The run starts at the first rate and swaps to the other on each re-preparation. Equal values
    // therefore mean preparing again at the same rate.
    double firstRate, secondRate;
    int longestRun;
    bool oneBuffer;
};

void PrintTo (const ReverbEdge& edge, std::ostream* os) { *os << edge.name; }

class ReverbEdgeMatch : public ::testing::TestWithParam<ReverbEdge>
{
};

TEST_P (ReverbEdgeMatch, EverySampleEqualsTheFrameworkObject)
{
    const auto& edge = GetParam();
    juce::Random random (11);
    ReverbPair pair;
    double rate = edge.firstRate;
    pair.prepare (rate);
    // The buffers all have the longest run's length, so the copies below are between equal sizes
    // and data() stays valid for n samples.
    std::vector<float> refL ((size_t) edge.longestRun), refR (refL), fastL (refL), fastR (refL);
    double phase = 0.0;
    int kind = 2;

    for (int run = 0; run < 1500; ++run)
    {
        // The same idea as runCase with other odds: 10 in 100 change the parameters, 1 resets, 1
        // swaps the rate, 4 change the input kind. Over 1500 runs that makes about 15 rate swaps.
        const int event = random.nextInt (100);

        if (event < 10)
            pair.changeSetting (random, rate);
        else if (event == 10)
            pair.reset();
        else if (event == 11)
        {
            rate = rate == edge.firstRate ? edge.secondRate : edge.firstRate;
            pair.prepare (rate);
        }
        else if (event < 16)
            kind = random.nextInt (4);

        const int n = 1 + random.nextInt (edge.longestRun);
        fillInput (random, refL.data(), refR.data(), n, kind, phase);
        fastL = refL;
        fastR = refR;
        // In the one-buffer case the right pointer is the left buffer, for both objects alike. The
        // result of both channels then lands in refL and fastL, and the comparison of those two
        // carries the check.
        float* const refRight = edge.oneBuffer ? refL.data() : refR.data();
        float* const fastRight = edge.oneBuffer ? fastL.data() : fastR.data();
        pair.process (refL.data(), refRight, fastL.data(), fastRight, n);
        ASSERT_EQ (std::memcmp (refL.data(), fastL.data(), sizeof (float) * (size_t) n), 0) << "run " << run << " of " << n << " samples at " << rate << " Hz";
        ASSERT_EQ (std::memcmp (refR.data(), fastR.data(), sizeof (float) * (size_t) n), 0) << "run " << run << " of " << n << " samples at " << rate << " Hz";
    }
}

// 4000 and 6000 Hz lie below the 6.3 kHz limit described above, 8000 Hz above it. The row with
// runs of up to 300 samples goes well past one 32-sample chunk.
const ReverbEdge reverbEdges[] = {
    { "LinesShorterThanAChunkAt4kHz", 4000.0, 4000.0, maxChunk, false },
    { "FromSixTo384kHzAndBack", 6000.0, 384000.0, maxChunk, false },
    { "RunsOfUpTo300SamplesAt8And48kHz", 8000.0, 48000.0, 300, false },
    { "OneBufferForBothChannels", 44100.0, 96000.0, maxChunk, true },
};

INSTANTIATE_TEST_SUITE_P (FastBlocks,
                          ReverbEdgeMatch,
                          ::testing::ValuesIn (reverbEdges),
                          [] (const ::testing::TestParamInfo<ReverbEdge>& edge)
                          { return std::string (edge.param.name); });

} // namespace
