// PHASER, FLANGE, RING MOD, TAPE, AUTO PAN and STUTTER: the six blocks of the second die.

#include "ChainMath.h"
#include "ClockedGains.h"
#include "ExactTanh.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

using namespace tumbrix::chain;

namespace
{
// TAPE: after the wobbling delay (ClockedGains.h), a saturation whose drive runs from 1 to
// 1 + tapeDriveSpan, and a one-pole tone filter.
static constexpr float tapeDriveSpan = 3.0f;
static constexpr float halfScale = 0.5f;
static constexpr float twoPiFloat = 6.2831855f;

// STUTTER: the fades last stutterFadeSeconds and at least minFadeSamples; a slice holds at least
// minFadesPerSlice fades. The beat counter wraps at a multiple of every cycle length.
static constexpr double stutterFadeSeconds = 0.002;
static constexpr int minFadeSamples = 8;
static constexpr int minFadesPerSlice = 4;
static constexpr double beatWrap = 4096.0;

/** std::fmod (beat, cycle) for a beat count from 0 and a whole number of beats, to the bit: beat - m *
    cycle is exact for every whole m below the count, and the rounded quotient is m or one off it.
*/
double wholeBeatRemainder (double beat, double cycle) noexcept
{
    const double r = beat - (double) (long long) (beat / cycle) * cycle;
    return r < 0.0 ? r + cycle : (r >= cycle ? r - cycle : r);
}
} // namespace

void TumbrixProcessor::runPhaser (int n)
{
    if (! recipe.active[tumbrix::phaserBlock])
        return;

    // FLANGE's delay times depend on nothing but its settings: they are worked out beside the
    // phaser's own chain of dependent operations.
    phaser.process (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n, recipe.active[tumbrix::flangeBlock] ? &flanger : nullptr);
    updateLevel (tumbrix::phaserBlock, n);
}

void TumbrixProcessor::runFlange (int n)
{
    if (! recipe.active[tumbrix::flangeBlock])
        return;

    if (recipe.active[tumbrix::phaserBlock])
        flanger.processWithDelays (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n);
    else
        flanger.process (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n);
    updateLevel (tumbrix::flangeBlock, n);
}

void TumbrixProcessor::runRingMod (int n)
{
    if (! recipe.active[tumbrix::ringModBlock])
        return;

    const double inc = recipe.ringFreq / currentRate;
    const float mix = recipe.ringMix;
    float* const left = workBuffer.getWritePointer (0);
    float* const right = workBuffer.getWritePointer (1);

    // The carrier's angle at sample i of the chunk.
    auto angleAt = [inc, this] (int i)
    { return (i * inc + ringPhase) * twoPi; };
    SineSteps carrier (angleAt (0), inc * twoPi);

    for (int i = 0; i < n; ++i)
    {
        const float s = carrier.next ([&]
                                      { return angleAt (i); });
        const float g = s * mix + (1.0f - mix);
        left[i] *= g;
        right[i] *= g;
    }

    ringPhase = frac (ringPhase + inc * n);
    updateLevel (tumbrix::ringModBlock, n);
}

TapeWobble TumbrixProcessor::tapeWobble()
{
    return { currentRate, recipe.tapeWobble, tapeBuffer.getNumSamples(), tapeWrite, wowPhase, flutterPhase };
}

bool TumbrixProcessor::tapeReadsBehindChunk (int n) const
{
    // The interpolated reads of frame i touch the line from d to d - 1 samples behind its write
    // position. Where d always exceeds 1 and stays n + 1 short of the line's length, no read touches
    // a position this chunk writes after it, so the whole chunk can go in before the first read.
    const double delay = TapeWobble::delaySeconds * currentRate;
    const double swing = (TapeWobble::wowSeconds + TapeWobble::flutterSeconds) * currentRate * std::abs (recipe.tapeWobble);
    return delay - swing > 2.0 && delay + swing + n + 2.0 < tapeBuffer.getNumSamples();
}

void TumbrixProcessor::writeTapeChunk (int n)
{
    const int length = tapeBuffer.getNumSamples();
    const int firstPart = juce::jmin (n, length - tapeWrite);

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* const input = workBuffer.getReadPointer (ch);
        float* const line = tapeBuffer.getWritePointer (ch);
        std::copy (input, input + firstPart, line + tapeWrite);
        std::copy (input + firstPart, input + n, line);
    }

    tapeWrite = tapeWrite + n >= length ? tapeWrite + n - length : tapeWrite + n;
}

void TumbrixProcessor::runTape (int n)
{
    if (! recipe.active[tumbrix::tapeBlock])
        return;

    // The read positions first: they depend on nothing but the clocks.
    float tapePositions[maxChunk];
    tapeWobble().fill (tapePositions, n);

    const int length = tapeBuffer.getNumSamples();
    const float drive = recipe.tapeWarmth * tapeDriveSpan + 1.0f;
    const float norm = (1.0f / std::tanh (drive * halfScale)) * halfScale;
    const float a = 1.0f - std::exp (recipe.tapeTone * -twoPiFloat / (float) currentRate);

    float* const left = workBuffer.getWritePointer (0);
    float* const right = workBuffer.getWritePointer (1);
    float* const lineL = tapeBuffer.getWritePointer (0);
    float* const lineR = tapeBuffer.getWritePointer (1);

    // Both channels side by side: the saturation, its scale and the tone filter, per lane.
    const tumbrix::Frame vDrive = _mm_set1_ps (drive);
    const tumbrix::Frame vNorm = _mm_set1_ps (norm);
    const tumbrix::Frame vA = _mm_set1_ps (a);
    tumbrix::Frame tone = tumbrix::frameOf (tapeState[0], tapeState[1]);

    auto toneFilter = [&] (tumbrix::Frame scaled, int i)
    {
        tone = _mm_add_ps (tone, _mm_mul_ps (_mm_sub_ps (scaled, tone), vA));
        tumbrix::storeFrame (tone, left, right, i);
    };

    if (tapeReadsBehindChunk (n))
    {
        writeTapeChunk (n);

        // The reads and the saturation of every frame first: they do not depend on each other. Then
        // the tone filter, whose frames do.
        alignas (16) float driven[2 * maxChunk];
        int i = 0;

        for (; i + 3 < n; i += 4)
        {
            const tumbrix::TwoQuads delayed = readLinesFour (lineL, lineR, length, tapePositions + i);
            _mm_store_ps (driven + 2 * i, _mm_mul_ps (delayed.first, vDrive));
            _mm_store_ps (driven + 2 * i + 4, _mm_mul_ps (delayed.second, vDrive));
        }

        for (; i < n; ++i)
            _mm_storel_pi (reinterpret_cast<__m64*> (driven + 2 * i), _mm_mul_ps (readLines (lineL, lineR, length, tapePositions[i]), vDrive));

        tumbrix::exactTanhOfFrames (driven, n);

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
            const __m128 scaled = _mm_mul_ps (tumbrix::exactTanhQuad (_mm_mul_ps (twoFrames, vDrive)), vNorm);
            toneFilter (scaled, k);
            toneFilter (_mm_movehl_ps (scaled, scaled), k + 1);
        };

        auto saturateLast = [&] (tumbrix::Frame frame, int k)
        { toneFilter (_mm_mul_ps (tumbrix::exactTanhPair (_mm_mul_ps (frame, vDrive)), vNorm), k); };

        auto delayedFrame = [&] (int k)
        {
            lineL[tapeWrite] = left[k];
            lineR[tapeWrite] = right[k];
            const tumbrix::Frame delayed = readLines (lineL, lineR, length, tapePositions[k]);

            if (++tapeWrite == length)
                tapeWrite = 0;

            return delayed;
        };

        int i = 0;

        for (; i + 1 < n; i += 2)
        {
            const tumbrix::Frame first = delayedFrame (i);
            const tumbrix::Frame second = delayedFrame (i + 1);
            saturatePair (_mm_movelh_ps (first, second), i);
        }

        if (i < n)
            saturateLast (delayedFrame (i), i);
    }

    tapeState[0] = tumbrix::leftOf (tone);
    tapeState[1] = tumbrix::rightOf (tone);
    updateLevel (tumbrix::tapeBlock, n);
}

PanSweep TumbrixProcessor::panSweep (double bpm) const
{
    return { (bpm / 60.0) / recipe.panBeats / currentRate, panPhase, recipe.panDepth };
}

void TumbrixProcessor::runAutoPan (int n, double bpm)
{
    if (recipe.active[tumbrix::autoPanBlock])
    {
        // The gains first, then applied: the library's sine and cosine do not wait on the audio.
        float panGains[2][maxChunk];
        auto sweep = panSweep (bpm);

        for (int i = 0; i < n; ++i)
            sweep.next (i, panGains[0][i], panGains[1][i]);

        float* const left = workBuffer.getWritePointer (0);
        float* const right = workBuffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            left[i] = panGains[0][i] * left[i];
            right[i] = panGains[1][i] * right[i];
        }

        updateLevel (tumbrix::autoPanBlock, n);
    }

    panPhase = frac (panPhase + cyclesPerChunk (n, currentRate, bpm, (double) recipe.panBeats));
}

void TumbrixProcessor::freezeSlice()
{
    const int length = stutterCapture.getNumSamples();
    const int start = ((captureWrite - sliceLength) % length + length) % length;
    const int firstPart = juce::jmin (sliceLength, length - start);

    // The last sliceLength recorded samples, which may wrap around the end of the recording.
    for (int ch = 0; ch < 2; ++ch)
    {
        stutterSlice.copyFrom (ch, 0, stutterCapture, ch, start, firstPart);

        if (firstPart < sliceLength)
            stutterSlice.copyFrom (ch, firstPart, stutterCapture, ch, 0, sliceLength - firstPart);
    }
}

void TumbrixProcessor::runStutter (int n, double bpm)
{
    const bool on = recipe.active[tumbrix::stutterBlock];
    const int length = stutterCapture.getNumSamples();
    const double beatInc = (bpm / 60.0) / currentRate;
    const auto cycle = (double) recipe.stutterBeats;
    const int fade = juce::jmax ((int) (stutterFadeSeconds * currentRate), minFadeSamples);
    const float rampStep = 1.0f / (float) fade;
    const double sliceBeats = tumbrix::stutterDivs()[recipe.stutterDiv].beats;
    const bool cycleIsPowerOfTwo = juce::isPowerOfTwo (recipe.stutterBeats);
    const double perCycle = 1.0 / cycle;

    float* const left = workBuffer.getWritePointer (0);
    float* const right = workBuffer.getWritePointer (1);
    float* const captureL = stutterCapture.getWritePointer (0);
    float* const captureR = stutterCapture.getWritePointer (1);
    const float* const sliceL = stutterSlice.getReadPointer (0);
    const float* const sliceR = stutterSlice.getReadPointer (1);

    // The recording always runs, so a stutter switched on by a roll has material at once.
    if (! on)
    {
        for (int i = 0; i < n; ++i)
        {
            captureL[captureWrite] = left[i];
            captureR[captureWrite] = right[i];
            captureWrite = captureWrite + 1 == length ? 0 : captureWrite + 1;
        }

        // One addition per sample, as the clock runs when the stutter plays.
        for (int i = 0; i < n; ++i)
            beatPosition += beatInc;

        beatPosition = std::fmod (beatPosition, beatWrap);
        return;
    }

    // The block's state in locals, so that the samples written to the chunk and the recording do not
    // make the compiler reload it each sample; freezeSlice reads the members it needs. The slice
    // position k is slicePos % sliceLength, counted instead of divided.
    int write = captureWrite;
    int pos = slicePos;
    int k = sliceLength > 0 ? pos % sliceLength : 0;
    float level = stutterLevel;
    bool active = stutterActive;
    double beat = beatPosition;

    for (int i = 0; i < n; ++i)
    {
        captureL[write] = left[i];
        captureR[write] = right[i];
        if (++write == length)
            write = 0;

        // Dividing by a power of two is exact, so this remainder is bit for bit std::fmod's.
        const double q = cycleIsPowerOfTwo ? beat - (double) (long long) (beat * perCycle) * cycle
                                           : wholeBeatRemainder (beat, cycle);

        if (q >= cycle - 1.0)
        {
            if (! active)
            {
                sliceLength = (int) (sliceBeats * 60.0 / bpm * currentRate);
                sliceLength = juce::jlimit (minFadesPerSlice * fade, length - longLineGuard, sliceLength);
                captureWrite = write;
                freezeSlice();
                pos = k = 0;
                active = true;
            }

            level = juce::jmin (level + rampStep, 1.0f);
        }
        else
        {
            active = false;
            level -= rampStep;

            if (level <= 0.0f)
            {
                level = 0.0f;
                beat += beatInc;
                continue;
            }
        }

        if (level > 0.0f)
        {
            const int edge = juce::jmin (k, sliceLength - 1 - k);
            const float win = juce::jmin ((float) edge / (float) fade, 1.0f);
            left[i] = (1.0f - level) * left[i] + (sliceL[k] * win) * level;
            right[i] = (1.0f - level) * right[i] + (sliceR[k] * win) * level;
            ++pos;
            k = k + 1 == sliceLength ? 0 : k + 1;
        }

        beat += beatInc;
    }

    slicePos = pos;
    stutterLevel = level;
    stutterActive = active;
    beatPosition = beat;
    captureWrite = write;
    beatPosition = std::fmod (beatPosition, beatWrap);
    updateLevel (tumbrix::stutterBlock, n);
}
