#include "AutoPan.h"

#include "LevelMeters.h"
#include "SineSteps.h"

#include <cmath>

namespace tumbrix::blocks
{

namespace
{
    /** The pan angle swings a quarter turn either side of the centre, and the equal-power gains are
        scaled so that both sides play at 1 in the centre.
    */
    class Sweep
    {
    public:
        static constexpr float piFloat = 3.1415927f;
        static constexpr float quarter = 0.25f;
        static constexpr float centreGainScale = 1.4142135f;

        Sweep (double cyclesPerSample, double startPhase, float sweepDepth) noexcept
            : inc (cyclesPerSample)
            , phase (startPhase)
            , depth (sweepDepth)
            , sine (angleAt (0), inc * twoPi)
        {
        }

        /** The left and right gains at sample i; called for i = 0, 1, 2 ... in order. */
        void next (int i, float& leftGain, float& rightGain) noexcept
        {
            const float s = sine.next ([this, i]
                                       { return angleAt (i); });
            const float angle = (s * depth + 1.0f) * piFloat * quarter;
            leftGain = std::cos (angle) * centreGainScale;
            rightGain = std::sin (angle) * centreGainScale;
        }

    private:
        // The sweep's angle at sample i of the chunk.
        double angleAt (int i) const noexcept { return (i * inc + phase) * twoPi; }

        double inc, phase;
        float depth;
        SineSteps sine;
    };
} // namespace

void AutoPan::prepare (double) noexcept
{
    phase = 0.0;
}

void AutoPan::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    beats = recipe.panBeats;
    depth = recipe.panDepth;
}

void AutoPan::process (Chunk& chunk) noexcept
{
    const TempoClock& clock = chunk.clock;
    const int n = chunk.n;

    if (on)
    {
        // The gains first, then applied: the library's sine and cosine do not wait on the audio.
        float gains[2][maxChunk];
        Sweep sweep ((clock.bpm / 60.0) / beats / clock.sampleRate, phase, depth);

        for (int i = 0; i < n; ++i)
            sweep.next (i, gains[0][i], gains[1][i]);

        float* const left = chunk.left;
        float* const right = chunk.right;

        for (int i = 0; i < n; ++i)
        {
            left[i] = gains[0][i] * left[i];
            right[i] = gains[1][i] * right[i];
        }

        chunk.meters.measure (number, chunk);
    }

    phase = frac (phase + clock.cyclesPerChunk (n, (double) beats));
}

} // namespace tumbrix::blocks
