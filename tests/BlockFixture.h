#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

/** Helpers for driving single effect blocks through the real chain. The processor plays with mix 1
    and 0 dB, so while a test keeps its signal below the limiter's knee the output is exactly what
    the blocks made of it.
*/
namespace blocktest
{

struct Stereo
{
    explicit Stereo (size_t numSamples = 0)
        : left (numSamples, 0.0f)
        , right (numSamples, 0.0f)
    {
    }

    size_t size() const noexcept { return left.size(); }

    std::vector<float> left, right;
};

/** A recipe with nothing on but the given block, and its other settings at their defaults. */
inline tumbrix::Recipe onlyBlock (int block)
{
    tumbrix::Recipe r;
    r.active[block] = true;
    return r;
}

inline Stereo constantSignal (size_t numSamples, float value)
{
    Stereo s (numSamples);
    std::fill (s.left.begin(), s.left.end(), value);
    std::fill (s.right.begin(), s.right.end(), value);
    return s;
}

/** Two different sines, so that a block that mixes up the channels shows it. */
inline Stereo sineSignal (size_t numSamples, double rate, float amplitude = 0.3f)
{
    Stereo s (numSamples);

    for (size_t i = 0; i < numSamples; ++i)
    {
        s.left[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) i / rate);
        s.right[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 661.0 * (double) i / rate);
    }

    return s;
}

inline void setParameter (TumbrixProcessor& proc, const char* id, float value)
{
    auto* param = proc.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** One processor prepared at a fixed rate and played at a fixed tempo, chunk by chunk. */
class BlockRig
{
public:
    explicit BlockRig (double sampleRate = 48000.0, double tempo = 120.0)
        : rate (sampleRate)
        , bpm (tempo)
    {
        setParameter (proc, "mix", 1.0f);
        setParameter (proc, "out", 0.0f);
    }

    /** Prepares and plays r from the first chunk on, as if it were the first roll after preparation:
        memories empty, clocks at 0, and the framework's processors gliding from their defaults to
        r's settings, as fresh ones set up with the same values do.
    */
    void start (const tumbrix::Recipe& r)
    {
        proc.prepareToPlay (rate, 512);

        // The parameters' own values count as applied, so the first chunk keeps r instead of rolling.
        proc.appliedRoll = juce::roundToInt (proc.rollValue->load());
        proc.appliedWild = proc.wildValue->load();
        proc.appliedTwin = proc.twinValue->load() > 0.5f;
        proc.apply (r);

        for (auto& level : proc.blockLevels)
            level.store (0.0f);
    }

    /** Plays the whole signal in chunks of chunkSize samples (at most 32) and returns the output. */
    Stereo run (const Stereo& input, int chunkSize = TumbrixProcessor::maxChunk)
    {
        Stereo out = input;

        for (size_t start = 0; start < out.size(); start += (size_t) chunkSize)
        {
            const int n = (int) std::min ((size_t) chunkSize, out.size() - start);
            float* const channels[2] = { out.left.data() + start, out.right.data() + start };
            proc.runChunk (channels, 2, n, bpm);
        }

        return out;
    }

    /** Plays silence for the given number of chunks of 32 samples. */
    void runSilence (int numChunks)
    {
        run (Stereo ((size_t) numChunks * TumbrixProcessor::maxChunk));
    }

    int echoLength() const { return proc.echoBuffer.getNumSamples(); }

    TumbrixProcessor proc;
    double rate;
    double bpm;
};

/** The level meter's rule applied to a block's output, chunk by chunk, from a meter at 0. */
inline float meterReference (const Stereo& output, int chunkSize = TumbrixProcessor::maxChunk)
{
    float level = 0.0f;

    for (size_t start = 0; start < output.size(); start += (size_t) chunkSize)
    {
        const size_t n = std::min ((size_t) chunkSize, output.size() - start);
        float sum = 0.0f;

        for (size_t i = start; i < start + n; ++i)
            sum += output.left[i] * output.left[i] + output.right[i] * output.right[i];

        const float rms = std::sqrt (sum / (float) (2 * n));
        level = level < rms ? rms : 0.96f * level + 0.04f * rms;
    }

    return level;
}

/** One block played alone on a pair of sines: it must change the signal, keep it finite, and be
    the only block whose meter shows it, at the level its output really has.
*/
struct AloneCase
{
    const char* name;
    int block;
    std::function<void (tumbrix::Recipe&)> adjust;
    std::function<void (TumbrixProcessor&)> prime;
};

inline void PrintTo (const AloneCase& c, std::ostream* os) { *os << c.name; }

inline void checkBlockAlone (const AloneCase& c)
{
    static constexpr double rate = 48000.0;
    static constexpr size_t numSamples = 8192;

    BlockRig rig (rate, 240.0);
    auto recipe = onlyBlock (c.block);

    if (c.adjust)
        c.adjust (recipe);

    rig.start (recipe);

    if (c.prime)
        c.prime (rig.proc);

    const auto input = sineSignal (numSamples, rate, 0.2f);
    const auto output = rig.run (input);

    double energy = 0.0;
    float largestChange = 0.0f;

    for (size_t i = 0; i < numSamples; ++i)
    {
        ASSERT_TRUE (std::isfinite (output.left[i]) && std::isfinite (output.right[i])) << "sample " << i;
        energy += (double) output.left[i] * output.left[i] + (double) output.right[i] * output.right[i];
        largestChange = std::max ({ largestChange, std::abs (output.left[i] - input.left[i]), std::abs (output.right[i] - input.right[i]) });
    }

    EXPECT_GT (std::sqrt (energy / (2.0 * numSamples)), 0.02) << "the block went silent";
    EXPECT_GT (largestChange, 0.01f) << "the block left the signal as it was";

    // Alone in the chain, the block's own output is what reaches the host.
    EXPECT_FLOAT_EQ (rig.proc.blockLevels[(size_t) c.block].load(), meterReference (output));

    for (int b = 0; b < tumbrix::numBlocks; ++b)
    {
        if (b != c.block)
        {
            EXPECT_EQ (rig.proc.blockLevels[(size_t) b].load(), 0.0f) << tumbrix::blockName (b);
        }
    }
}

/** Index of the first sample where the two signals differ in any bit, or -1 when they are the same. */
inline long firstDifference (const Stereo& a, const Stereo& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::memcmp (&a.left[i], &b.left[i], sizeof (float)) != 0 || std::memcmp (&a.right[i], &b.right[i], sizeof (float)) != 0)
            return (long) i;

    return a.size() == b.size() ? -1 : (long) std::min (a.size(), b.size());
}

/** Runs a reference processor over the signal in the chain's chunks of 32 samples, in place. */
template <typename Process>
Stereo inChunks (const Stereo& input, Process&& process)
{
    Stereo out = input;

    for (size_t start = 0; start < out.size(); start += (size_t) TumbrixProcessor::maxChunk)
    {
        const int n = (int) std::min ((size_t) TumbrixProcessor::maxChunk, out.size() - start);
        process (out.left.data() + start, out.right.data() + start, n);
    }

    return out;
}

/** A framework processor run on both channels of a chunk, as the chain runs CHORUS, PHASER and FLANGE. */
template <typename Processor>
void processChunk (Processor& processor, float* left, float* right, int n)
{
    float* const channels[2] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
    processor.process (juce::dsp::ProcessContextReplacing<float> (block));
}

/** One of the blocks made of a framework object, alone in the chain with the settings of a rolled
    recipe, against a fresh framework object that the test sets up itself from those settings.
*/
struct FrameworkCase
{
    const char* name;
    int block;
    std::function<Stereo (const tumbrix::Recipe&, const Stereo& input, double rate)> reference;
};

inline void PrintTo (const FrameworkCase& c, std::ostream* os) { *os << c.name; }

inline void checkAgainstFramework (const FrameworkCase& c)
{
    static constexpr double rate = 48000.0;

    // Roll 2894 has every block on; its settings are all different numbers, so a setter given the
    // wrong field shows.
    auto recipe = tumbrix::roll (2894, 0.5f, true);
    ASSERT_TRUE (recipe.active[c.block]);
    std::fill (recipe.active, recipe.active + tumbrix::numBlocks, false);
    recipe.active[c.block] = true;

    BlockRig rig (rate);
    rig.start (recipe);

    const auto input = sineSignal (9600, rate, 0.2f);
    const auto output = rig.run (input);
    const auto expected = c.reference (recipe, input, rate);

    EXPECT_EQ (firstDifference (output, expected), -1);
}

inline std::string caseName (const char* name)
{
    std::string s;

    for (const char* p = name; *p != 0; ++p)
        if (std::isalnum ((unsigned char) *p))
            s += *p;

    return s;
}

} // namespace blocktest
