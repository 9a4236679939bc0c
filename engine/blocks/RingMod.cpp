/*
 * Multiplies both channels by one gain made from a sine carrier, whose phase is kept between
 * chunks so that the sine runs on across their boundaries.
 */
#include "RingMod.h"

#include "LevelMeters.h"
#include "SineSteps.h"

namespace tumbrix::blocks
{

void RingMod::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    phase = 0.0;
}

void RingMod::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    frequency = recipe.ringFreq;
    mix = recipe.ringMix;
}

void RingMod::process (Chunk& chunk) noexcept
{
    if (! on)
        return;

    const int n = chunk.n;
    const double inc = frequency / sampleRate;
    const float blend = mix;
    const double start = phase;
    float* const left = chunk.left;
    float* const right = chunk.right;

    // The carrier's angle at sample i of the chunk.
    auto angleAt = [inc, start] (int i)
    { return (i * inc + start) * twoPi; };
    SineSteps carrier (angleAt (0), inc * twoPi);

    for (int i = 0; i < n; ++i)
    {
        const float s = carrier.next ([&]
                                      { return angleAt (i); });
        // At a mix of 0.4, carrier values of 1, 0 and -1 give gains of 1, 0.6 and 0.2.
        const float g = s * blend + (1.0f - blend);
        left[i] *= g;
        right[i] *= g;
    }

    // Dropping whole cycles leaves the sine unchanged and keeps the angle small, so precision
    // holds over long runs.
    phase = frac (phase + inc * n);
    chunk.meters.measure (number, chunk);
}

} // namespace tumbrix::blocks
