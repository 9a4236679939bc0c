#pragma once

#include "ChainMath.h"

#include <cmath>

/** The gains of PULSE and AUTO PAN and the read position of TAPE through a chunk. They depend on
    nothing but the clocks and the recipe, not on the audio, so each block works them out for the
    whole chunk first, in a loop of its own, and then applies them.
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

/** TAPE: an 8 ms delay swung by a slow wow and a fast flutter (depths in seconds at full wobble).
    Moves the processor's wow and flutter phases on as it goes.
*/
class TapeWobble
{
public:
    static constexpr double delaySeconds = 0.008;
    static constexpr double wowSeconds = 0.003;
    static constexpr double flutterSeconds = 0.0004;
    static constexpr double wowHz = 0.7;
    static constexpr double flutterHz = 7.3;

    TapeWobble (double rate, float wobble, int lineLength, int writePosition, double& wowPhaseToMove, double& flutterPhaseToMove) noexcept
        : base ((float) (delaySeconds * rate))
        , wow ((float) (wowSeconds * rate) * wobble)
        , flutter ((float) (flutterSeconds * rate) * wobble)
        , wowInc (wowHz / rate)
        , flutterInc (flutterHz / rate)
        , length (lineLength)
        , write (writePosition)
        , wowPhase (wowPhaseToMove)
        , flutterPhase (flutterPhaseToMove)
        , sines (twoPi * wowPhase, twoPi * flutterPhase, twoPi * wowInc, twoPi * flutterInc)
    {
    }

    /** The read positions in the line, in samples, for the next n frames written from the current
        write position on; moves the wow and flutter phases on by n frames.
    */
    void fill (float* positions, int n) noexcept
    {
        // The two wobbles side by side: wow in lane 0, flutter in lane 1, their phases read afresh
        // as they move on.
        __m128d phases = _mm_setr_pd (wowPhase, flutterPhase);
        const __m128d increments = _mm_setr_pd (wowInc, flutterInc);
        const __m128d one = _mm_set1_pd (1.0);
        auto exactAngle = [&phases] (int lane)
        {
            alignas (16) double lanes[2];
            _mm_store_pd (lanes, phases);
            return twoPi * lanes[lane];
        };

        for (int i = 0; i < n; ++i)
        {
            const __m128 wobbles = sines.next (exactAngle);
            float d = tumbrix::leftOf (wobbles) * wow + base;
            d = tumbrix::rightOf (wobbles) * flutter + d;

            float p = (float) write - d;

            if (p < 0.0f)
                p += (float) length;

            positions[i] = p;

            if (++write == length)
                write = 0;

            phases = _mm_add_pd (phases, increments);
            phases = _mm_sub_pd (phases, _mm_and_pd (_mm_cmpge_pd (phases, one), one));
        }

        alignas (16) double lanes[2];
        _mm_store_pd (lanes, phases);
        wowPhase = lanes[0];
        flutterPhase = lanes[1];
    }

private:
    const float base, wow, flutter;
    const double wowInc, flutterInc;
    const int length;
    int write;
    double& wowPhase;
    double& flutterPhase;
    SineStepsPair sines;
};

} // namespace tumbrix::chain
