#include "Pulse.h"

#include "LevelMeters.h"
#include "SineSteps.h"

#include <cmath>

namespace tumbrix::blocks
{

namespace
{
    /** The gain falls during the first attack share of a division and recovers over the rest. */
    struct Envelope
    {
        static constexpr double attack = 0.02;
        static constexpr double recovery = 0.98;

        /** The gain at sample i of the chunk. */
        float gainAt (int i) const noexcept
        {
            const double t = frac (i * inc + phase);
            const float e = t < attack ? (float) (t / -attack) + 1.0f : std::pow ((float) ((t - attack) / recovery), exponent);
            return 1.0f - (1.0f - e) * depth;
        }

        // Cycles per sample, the phase at the chunk's start, the recovery's curve and the depth.
        double inc, phase;
        float exponent, depth;
    };
} // namespace

void Pulse::prepare (double) noexcept
{
    phase = 0.0;
}

void Pulse::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    division = recipe.pulseDiv;
    shape = recipe.pulseShape;
    depth = recipe.pulseDepth;
}

void Pulse::process (Chunk& chunk) noexcept
{
    const TempoClock& clock = chunk.clock;
    const double beats = pulseDivs()[division].beats;
    const Envelope envelope { (clock.bpm / 60.0) / beats / clock.sampleRate, phase, 1.0f / shape, depth };
    const int n = chunk.n;

    if (on)
    {
        // The gains first, then applied: the library's powf does not wait on the audio.
        float gains[maxChunk];

        for (int i = 0; i < n; ++i)
            gains[i] = envelope.gainAt (i);

        float* const left = chunk.left;
        float* const right = chunk.right;

        for (int i = 0; i < n; ++i)
        {
            left[i] *= gains[i];
            right[i] *= gains[i];
        }

        chunk.meters.measure (number, chunk);
    }

    phase = frac (phase + envelope.inc * n);
}

} // namespace tumbrix::blocks
