#pragma once

#include "Chain.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

/** Helpers for driving one effect block alone, chunk by chunk, as the chain drives it: the block
    processes a work buffer in place and measures its level into a set of meters of its own.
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

/** One block prepared at a fixed rate and played at a fixed tempo, chunk by chunk. */
template <typename Block>
class BlockRig
{
public:
    explicit BlockRig (double sampleRate = 48000.0, double tempo = 120.0)
        : rate (sampleRate)
        , bpm (tempo)
    {
    }

    /** Prepares the block as the chain does, memories empty and clocks at 0, and gives it r's
        settings, as if r were the first roll after preparation.
    */
    void start (const tumbrix::Recipe& r)
    {
        block = Block();
        block.prepare (rate);
        block.clearTails();
        set (r);
        meters.clear();
    }

    /** Gives the block new settings, keeping its memories and clocks, as a wild change does. */
    void set (const tumbrix::Recipe& r)
    {
        recipe = r;
        block.set (r);
    }

    /** Plays the whole signal in chunks of chunkSize samples (at most 32) and returns the output. */
    Stereo run (const Stereo& input, int chunkSize = tumbrix::maxChunk)
    {
        Stereo out = input;

        for (size_t start = 0; start < out.size(); start += (size_t) chunkSize)
        {
            const int n = (int) std::min ((size_t) chunkSize, out.size() - start);
            tumbrix::Chunk chunk { out.left.data() + start, out.right.data() + start, n, { rate, bpm }, meters };
            meters.startChunk (recipe.active);

            // FILTER and PHASER take the chorus that follows them, which here is none.
            if constexpr (std::is_invocable_v<decltype (&Block::process), Block&, tumbrix::Chunk&, tumbrix::StereoChorus*>)
                block.process (chunk, nullptr);
            else
                block.process (chunk);

            meters.store (n);
        }

        return out;
    }

    /** Plays silence for the given number of chunks of 32 samples. */
    void runSilence (int numChunks)
    {
        run (Stereo ((size_t) numChunks * tumbrix::maxChunk));
    }

    float level (int blockNumber) const { return meters.levels[(size_t) blockNumber].load(); }

    Block block;
    tumbrix::LevelMeters meters;
    tumbrix::Recipe recipe;
    double rate;
    double bpm;
};

/** The level meter's rule applied to a block's output, chunk by chunk, from a meter at 0. */
inline float meterReference (const Stereo& output, int chunkSize = tumbrix::maxChunk)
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
    the only block whose meter shows it, at the level its output really has. adjust changes the
    recipe before the start, prime the block after it.
*/
template <typename Block>
void checkBlockAlone (const std::function<void (tumbrix::Recipe&)>& adjust = {}, const std::function<void (Block&)>& prime = {})
{
    static constexpr double rate = 48000.0;
    static constexpr size_t numSamples = 8192;

    BlockRig<Block> rig (rate, 240.0);
    auto recipe = onlyBlock (Block::number);

    if (adjust)
        adjust (recipe);

    rig.start (recipe);

    if (prime)
        prime (rig.block);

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

    // The block measures what leaves it, into its own meter and no other.
    EXPECT_FLOAT_EQ (rig.level (Block::number), meterReference (output));

    for (int b = 0; b < tumbrix::numBlocks; ++b)
    {
        if (b != Block::number)
        {
            EXPECT_EQ (rig.level (b), 0.0f) << tumbrix::blockName (b);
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

    for (size_t start = 0; start < out.size(); start += (size_t) tumbrix::maxChunk)
    {
        const int n = (int) std::min ((size_t) tumbrix::maxChunk, out.size() - start);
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

/** One of the blocks made of a framework object, alone with the settings of a rolled recipe, against
    a fresh framework object that the test's reference sets up itself from those settings and runs
    over the input.
*/
template <typename Block>
void checkAgainstFramework (const std::function<Stereo (const tumbrix::Recipe&, const Stereo& input, double rate)>& reference)
{
    static constexpr double rate = 48000.0;

    // Roll 2894 has every block on; its settings are all different numbers, so a setter given the
    // wrong field shows.
    auto recipe = tumbrix::roll (2894, 0.5f, true);
    ASSERT_TRUE (recipe.active[Block::number]);
    std::fill (recipe.active, recipe.active + tumbrix::numBlocks, false);
    recipe.active[Block::number] = true;

    BlockRig<Block> rig (rate);
    rig.start (recipe);

    const auto input = sineSignal (9600, rate, 0.2f);
    const auto output = rig.run (input);
    const auto expected = reference (recipe, input, rate);

    EXPECT_EQ (firstDifference (output, expected), -1);
}

} // namespace blocktest
