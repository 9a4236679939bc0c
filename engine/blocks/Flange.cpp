#include "Flange.h"

#include "LevelMeters.h"

namespace tumbrix::blocks
{

void Flange::prepare (double sampleRate)
{
    // Back to the defaults first: the flanger keeps its smoothed settings across prepare and reset.
    flanger = {};
    flanger.prepare (sampleRate, maxChunk);
}

void Flange::clearTails() noexcept
{
    flanger.reset();
}

void Flange::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    flanger.setRate (recipe.flangeRate);
    flanger.setDepth (recipe.flangeDepth);
    flanger.setCentreDelay (recipe.flangeDelay);
    flanger.setFeedback (recipe.flangeFeedback);
    flanger.setMix (recipe.flangeMix);
}

void Flange::process (Chunk& chunk) noexcept
{
    if (! on)
        return;

    flanger.process (chunk.left, chunk.right, chunk.n);
    chunk.meters.measure (number, chunk);
}

} // namespace tumbrix::blocks
