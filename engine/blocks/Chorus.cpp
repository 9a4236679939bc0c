#include "Chorus.h"

#include "LevelMeters.h"

namespace tumbrix::blocks
{

namespace
{
    // The chorus keeps a fixed centre delay and no feedback; only FLANGE's are rolled.
    static constexpr float centreDelayMs = 8.0f;
    static constexpr float feedback = 0.0f;
} // namespace

void Chorus::prepare (double sampleRate)
{
    // Back to the defaults first: the chorus keeps its smoothed settings across prepare and reset.
    chorus = {};
    chorus.prepare (sampleRate, maxChunk);
}

void Chorus::clearTails() noexcept
{
    chorus.reset();
}

void Chorus::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    chorus.setRate (recipe.chorusRate);
    chorus.setDepth (recipe.chorusDepth);
    chorus.setCentreDelay (centreDelayMs);
    chorus.setFeedback (feedback);
    chorus.setMix (recipe.chorusMix);
}

void Chorus::process (Chunk& chunk) noexcept
{
    if (! on)
        return;

    chorus.process (chunk.left, chunk.right, chunk.n);
    chunk.meters.measure (number, chunk);
}

} // namespace tumbrix::blocks
