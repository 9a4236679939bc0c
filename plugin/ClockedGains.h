#pragma once

#include "ChainMath.h"

#include <cmath>

/** The gains of PULSE and AUTO PAN through a chunk. They depend on nothing but the beat clock and the
    recipe, not on the audio, so the chain can work them out ahead, beside a block whose own chain of
    dependent operations leaves the processor idle.
*/
namespace tumbrix::chain
{

/** PULSE: the gain falls during the first attack share of a division and recovers over the rest. */
struct PulseEnvelope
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

/** AUTO PAN: the pan angle swings a quarter turn either side of the centre, and the equal-power
    gains are scaled so that both sides play at 1 in the centre.
*/
class PanSweep
{
public:
    static constexpr float piFloat = 3.1415927f;
    static constexpr float quarter = 0.25f;
    static constexpr float centreGainScale = 1.4142135f;

    PanSweep (double cyclesPerSample, double startPhase, float sweepDepth) noexcept
        : inc (cyclesPerSample)
        , phase (startPhase)
        , depth (sweepDepth)
        , sweep (angleAt (0), inc * twoPi)
    {
    }

    /** The left and right gains at sample i; called for i = 0, 1, 2 ... in order. */
    void next (int i, float& leftGain, float& rightGain) noexcept
    {
        const float s = sweep.next ([this, i]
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
    SineSteps sweep;
};

} // namespace tumbrix::chain
