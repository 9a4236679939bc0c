#include "Filter.h"

#include "LevelMeters.h"
#include "SineSteps.h"

#include <cmath>

namespace tumbrix::blocks
{

namespace
{
    // The swept cutoff is kept between these, the top as a fraction of the sample rate.
    static constexpr float cutoffFloorHz = 60.0f;
    static constexpr double cutoffTopPerRate = 0.45;
} // namespace

void Filter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    // Preparing again must sound like a new processor: the filter keeps its settings across
    // prepare and reset, so it goes back to its defaults first.
    svf = {};
    svf.prepare (sampleRate);
    phase = 0.0;
}

void Filter::clearTails() noexcept
{
    svf.reset();
}

void Filter::set (const Recipe& recipe) noexcept
{
    using Type = StereoFilter::Type;

    on = recipe.active[number];
    svf.setType (recipe.filterType == 0 ? Type::lowpass : (recipe.filterType == 1 ? Type::bandpass : Type::highpass));
    svf.setResonance (recipe.filterRes);
    frequency = recipe.filterFreq;
    sweep = recipe.filterSweep;
    beats = recipe.filterBeats;
}

void Filter::process (Chunk& chunk, StereoChorus* delaysAlongside) noexcept
{
    if (on)
    {
        const auto s = (float) std::sin (twoPi * phase);
        const float c = std::exp2 (s * sweep) * frequency;
        const auto top = (float) (cutoffTopPerRate * sampleRate);
        svf.setCutoffFrequency (c < cutoffFloorHz ? cutoffFloorHz : juce::jmin (c, top));
        svf.process (chunk.left, chunk.right, chunk.n, delaysAlongside);
        chunk.meters.measure (number, chunk);
    }

    // The sweep keeps the beat grid whether the filter is heard or not.
    phase = frac (phase + chunk.clock.cyclesPerChunk (chunk.n, (double) beats));
}

} // namespace tumbrix::blocks
