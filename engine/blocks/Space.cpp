#include "Space.h"

#include "LevelMeters.h"

namespace tumbrix::blocks
{

namespace
{
    static constexpr float share = 0.5f;
    static constexpr float width = 1.0f;
} // namespace

void Space::prepare (double sampleRate)
{
    // Back to the defaults first: the reverb keeps its smoothed settings across a new rate.
    space.setParameters ({});
    space.setSampleRate (sampleRate);
}

void Space::clearTails() noexcept
{
    space.reset();
}

void Space::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];

    StereoReverb::Parameters p;
    p.roomSize = recipe.spaceSize;
    p.damping = recipe.spaceDamp;
    p.wetLevel = share * recipe.spaceMix;
    p.dryLevel = share * (1.0f - share * recipe.spaceMix);
    p.width = width;
    p.freezeMode = 0.0f;
    space.setParameters (p);
}

void Space::process (Chunk& chunk) noexcept
{
    if (! on)
        return;

    space.processStereo (chunk.left, chunk.right, chunk.n);
    chunk.meters.measure (number, chunk);
}

} // namespace tumbrix::blocks
