#include "Chain.h"

#include "LevelMatchTable.h"

#include <cmath>
#include <emmintrin.h>

namespace tumbrix
{

namespace
{
    // A wild change smaller than this is no change.
    static constexpr float wildThreshold = 0.001f;

    template <size_t... place>
    constexpr bool followsChainOrder (std::index_sequence<place...>)
    {
        return ((std::tuple_element_t<place, Chain::Blocks>::number == chainOrder[place]) && ...);
    }

    static_assert (std::tuple_size_v<Chain::Blocks> == numBlocks);
    static_assert (followsChainOrder (std::make_index_sequence<numBlocks>()), "the blocks are declared in chain order");
} // namespace

void Chain::prepare (double sampleRate)
{
    rate = sampleRate;

    std::apply ([sampleRate] (auto&... block)
                { (block.prepare (sampleRate), ...); },
                blocksInOrder);

    outputStage.prepare (sampleRate);
    matchGain.prepare (sampleRate);
    matchTrim.prepare (sampleRate);

    rolledFrom.roll = -1;
    fade = {};
    prepared = true;
    firstChunk = true;

    clearTails();
}

void Chain::apply (const Recipe& r) noexcept
{
    current = r;
    matchTrim.recipeChanged();

    std::apply ([&r] (auto&... block)
                { (block.set (r), ...); },
                blocksInOrder);
}

void Chain::play (const Recipe& r, const ChainSettings& settings) noexcept
{
    rolledFrom = settings;
    fade = {};
    apply (r);
    startMatching();
}

void Chain::clearTails() noexcept
{
    std::apply ([] (auto&... block)
                { (block.clearTails(), ...); },
                blocksInOrder);
}

void Chain::runChunk (float* const* channels, int numChannels, int numSamples, double bpm, const ChainSettings& settings) noexcept
{
    const int n = numSamples;

    // A host that plays before preparing gets silence: the lines have no length yet.
    if (! prepared)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (channels[ch], n);

        return;
    }

    if (firstChunk)
    {
        outputStage.startAt (settings.mix, settings.outDecibels);
        firstChunk = false;
    }

    refreshRecipe (settings);
    copyInput (channels, numChannels, n);
    meters.startChunk (current.active);

    Chunk chunk { work[0], work[1], n, { rate, bpm }, meters };
    runBlocks (chunk);
    meters.store (n);

    // The trim measures the effected signal before any gain, so that neither its own factor nor the
    // recipe change's fade moves it.
    alignas (16) float trims[maxChunk];
    const float* const effected[2] = { work[0], work[1] };
    const float* const dryInput[2] = { dry[0], dry[1] };
    matchTrim.setWindow (current, bpm);
    matchTrim.process (dryInput, effected, n, trims);
    matchGain.process (work[0], work[1], trims, n);
    totalMatchGain.store (matchGain.targetFactor() * (settings.match ? matchTrim.currentTrim() : 1.0f), std::memory_order_relaxed);

    const float* const wet[2] = { work[0], work[1] };
    outputStage.process (wet, dryInput, channels, numChannels, n, settings.mix, settings.outDecibels, fade, scope);

    if (fade.falling && fade.value <= 0.0f)
        finishPendingChange (settings);
}

void Chain::runBlocks (Chunk& chunk) noexcept
{
    auto& [grit, filter, chorus, phaser, flange, ringMod, tape, pulse, autoPan, stutter, echo, space] = blocksInOrder;

    // CHORUS's and FLANGE's delay times depend on nothing but their own clocks: when the block
    // before each is on, it works them out beside its own chain of dependent operations.
    grit.process (chunk);
    filter.process (chunk, chorus.delaysToWorkOut());
    chorus.process (chunk);
    phaser.process (chunk, flange.delaysToWorkOut());
    flange.process (chunk);
    ringMod.process (chunk);
    tape.process (chunk);
    pulse.process (chunk);
    autoPan.process (chunk);
    stutter.process (chunk);
    echo.process (chunk);
    space.process (chunk);
}

void Chain::refreshRecipe (const ChainSettings& settings) noexcept
{
    if (rolledFrom.roll < 0)
    {
        rolledFrom = settings;
        apply (roll (settings.roll, settings.wild, settings.twin));
        startMatching();
        return;
    }

    if (settings.match != rolledFrom.match)
    {
        rolledFrom.match = settings.match;
        matchGain.glideTo (matchFactor());
        matchGain.glideTrimTo (rolledFrom.match);
    }

    if (settings.roll != rolledFrom.roll || settings.twin != rolledFrom.twin)
    {
        // Played with the old recipe while the effected signal fades out; the swap happens at the end of a chunk.
        fade.falling = true;
    }
    else if (! fade.falling && std::abs (settings.wild - rolledFrom.wild) > wildThreshold)
    {
        // Wild re-rolls at once and keeps the tails, so turning the knob changes the sound smoothly.
        rolledFrom.wild = settings.wild;
        apply (roll (rolledFrom.roll, rolledFrom.wild, rolledFrom.twin));
        matchGain.glideTo (matchFactor());
        matchTrim.setTableGain (tableGain());
    }
}

float Chain::tableGain() const noexcept
{
    return levelMatch::gain (rolledFrom.roll, rolledFrom.wild, rolledFrom.twin);
}

float Chain::matchFactor() const noexcept
{
    return rolledFrom.match ? tableGain() : 1.0f;
}

void Chain::startMatching() noexcept
{
    // Switched off, the trim still listens, so that switching on brings the level at once.
    matchGain.jumpTo (matchFactor());
    matchGain.jumpTrimTo (rolledFrom.match);
    matchTrim.restart (tableGain());
    totalMatchGain.store (matchFactor(), std::memory_order_relaxed);
    totalMatchRecipe.store (matchRecipeKey (rolledFrom.roll, rolledFrom.twin), std::memory_order_relaxed);
}

void Chain::finishPendingChange (const ChainSettings& settings) noexcept
{
    fade.falling = false;
    rolledFrom = settings;
    clearTails();
    apply (roll (rolledFrom.roll, rolledFrom.wild, rolledFrom.twin));

    // The effected signal is silent here: the new recipe's gain comes in with its fade-in, and its
    // trim starts again from 0 dB with an empty window.
    startMatching();
}

void Chain::copyInput (float* const* channels, int numChannels, int n) noexcept
{
    const float* const sources[2] = { channels[0], numChannels > 1 ? channels[1] : channels[0] };

    for (int ch = 0; ch < 2; ++ch)
    {
        float* const to = work[ch];
        float* const copy = dry[ch];

        // A single NaN or infinity from the host would otherwise circulate for ever in the feedback
        // lines: it becomes 0, found by its exponent, four samples at a time.
        const __m128i exponent = _mm_set1_epi32 (0x7f800000);
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = _mm_loadu_ps (sources[ch] + i);
            const __m128i nonFinite = _mm_cmpeq_epi32 (_mm_and_si128 (_mm_castps_si128 (x), exponent), exponent);
            const __m128 y = _mm_andnot_ps (_mm_castsi128_ps (nonFinite), x);
            _mm_storeu_ps (to + i, y);
            _mm_storeu_ps (copy + i, y);
        }

        for (; i < n; ++i)
        {
            const float x = sources[ch][i];
            to[i] = copy[i] = std::isfinite (x) ? x : 0.0f;
        }
    }
}

} // namespace tumbrix
