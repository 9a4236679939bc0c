#include "Tape.h"

#include "ExactTanh.h"
#include "LevelMeters.h"
#include "LineReads.h"
#include "SineSteps.h"

#include <algorithm>
#include <cmath>

namespace tumbrix::blocks
{

namespace
{
    // After the wobbling delay, a saturation whose drive runs from 1 to 1 + driveSpan, and a one-pole
    // tone filter.
    static constexpr double lineSeconds = 0.03;
    static constexpr int lineGuard = 8;
    static constexpr float driveSpan = 3.0f;
    static constexpr float halfScale = 0.5f;
    static constexpr float twoPiFloat = 6.2831855f;

    /** TAPE: an 8 ms delay swung by a slow wow and a fast flutter (depths in seconds at full wobble).
        Moves the block's wow and flutter phases on as it goes.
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
} // namespace

void Tape::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    line.setSize (2, (int) (lineSeconds * sampleRate) + lineGuard);
    wow = flutter = 0.0;
    clearTails();
}

void Tape::clearTails() noexcept
{
    line.clear();
    write = 0;
    toneState[0] = toneState[1] = 0.0f;
}

void Tape::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    wobble = recipe.tapeWobble;
    warmth = recipe.tapeWarmth;
    toneHz = recipe.tapeTone;
}

bool Tape::readsBehindChunk (int n) const noexcept
{
    // The interpolated reads of frame i touch the line from d to d - 1 samples behind its write
    // position. Where d always exceeds 1 and stays n + 1 short of the line's length, no read touches
    // a position this chunk writes after it, so the whole chunk can go in before the first read.
    const double delay = TapeWobble::delaySeconds * sampleRate;
    const double swing = (TapeWobble::wowSeconds + TapeWobble::flutterSeconds) * sampleRate * std::abs (wobble);
    return delay - swing > 2.0 && delay + swing + n + 2.0 < line.getNumSamples();
}

void Tape::writeChunk (const Chunk& chunk) noexcept
{
    const int n = chunk.n;
    const int length = line.getNumSamples();
    const int firstPart = juce::jmin (n, length - write);
    const float* const inputs[2] = { chunk.left, chunk.right };

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* const input = inputs[ch];
        float* const samples = line.getWritePointer (ch);
        std::copy (input, input + firstPart, samples + write);
        std::copy (input + firstPart, input + n, samples);
    }

    write = write + n >= length ? write + n - length : write + n;
}

void Tape::process (Chunk& chunk) noexcept
{
    if (! on)
        return;

    const int n = chunk.n;

    // The read positions first: they depend on nothing but the clocks.
    float tapePositions[maxChunk];
    TapeWobble (sampleRate, wobble, line.getNumSamples(), write, wow, flutter).fill (tapePositions, n);

    const int length = line.getNumSamples();
    const float drive = warmth * driveSpan + 1.0f;
    const float norm = (1.0f / std::tanh (drive * halfScale)) * halfScale;
    const float a = 1.0f - std::exp (toneHz * -twoPiFloat / (float) sampleRate);

    float* const left = chunk.left;
    float* const right = chunk.right;
    float* const lineL = line.getWritePointer (0);
    float* const lineR = line.getWritePointer (1);

    // Both channels side by side: the saturation, its scale and the tone filter, per lane.
    const Frame vDrive = _mm_set1_ps (drive);
    const Frame vNorm = _mm_set1_ps (norm);
    const Frame vA = _mm_set1_ps (a);
    Frame tone = frameOf (toneState[0], toneState[1]);

    auto toneFilter = [&] (Frame scaled, int i)
    {
        tone = _mm_add_ps (tone, _mm_mul_ps (_mm_sub_ps (scaled, tone), vA));
        storeFrame (tone, left, right, i);
    };

    if (readsBehindChunk (n))
    {
        writeChunk (chunk);

        // The reads and the saturation of every frame first: they do not depend on each other. Then
        // the tone filter, whose frames do.
        alignas (16) float driven[2 * maxChunk];
        int i = 0;

        for (; i + 3 < n; i += 4)
        {
            const TwoQuads delayed = readLinesFour (lineL, lineR, length, tapePositions + i);
            _mm_store_ps (driven + 2 * i, _mm_mul_ps (delayed.first, vDrive));
            _mm_store_ps (driven + 2 * i + 4, _mm_mul_ps (delayed.second, vDrive));
        }

        for (; i < n; ++i)
            _mm_storel_pi (reinterpret_cast<__m64*> (driven + 2 * i), _mm_mul_ps (readLines (lineL, lineR, length, tapePositions[i]), vDrive));

        exactTanhOfFrames (driven, n);

        for (int k = 0; k < n; ++k)
            toneFilter (_mm_mul_ps (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (driven + 2 * k)), vNorm), k);
    }
    else
    {
        // Frame i goes into the line and comes out of it delayed: the line's reads and writes stay
        // in the order of the frames. The saturation depends on nothing but its input, so it takes
        // two frames at once.
        auto saturatePair = [&] (__m128 twoFrames, int k)
        {
            const __m128 scaled = _mm_mul_ps (exactTanhQuad (_mm_mul_ps (twoFrames, vDrive)), vNorm);
            toneFilter (scaled, k);
            toneFilter (_mm_movehl_ps (scaled, scaled), k + 1);
        };

        auto saturateLast = [&] (Frame frame, int k)
        { toneFilter (_mm_mul_ps (exactTanhPair (_mm_mul_ps (frame, vDrive)), vNorm), k); };

        auto delayedFrame = [&] (int k)
        {
            lineL[write] = left[k];
            lineR[write] = right[k];
            const Frame delayed = readLines (lineL, lineR, length, tapePositions[k]);

            if (++write == length)
                write = 0;

            return delayed;
        };

        int i = 0;

        for (; i + 1 < n; i += 2)
        {
            const Frame first = delayedFrame (i);
            const Frame second = delayedFrame (i + 1);
            saturatePair (_mm_movelh_ps (first, second), i);
        }

        if (i < n)
            saturateLast (delayedFrame (i), i);
    }

    toneState[0] = leftOf (tone);
    toneState[1] = rightOf (tone);
    chunk.meters.measure (number, chunk);
}

} // namespace tumbrix::blocks
