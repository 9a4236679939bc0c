// PHASER, FLANGE, RING MOD, TAPE, AUTO PAN and STUTTER: the six blocks of the second die.

#include "ChainMath.h"
#include "ClockedGains.h"
#include "ExactTanh.h"
#include "PluginProcessor.h"

#include <cmath>
#include <optional>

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
} // namespace

void TumbrixProcessor::runPhaser (int n, double bpm)
{
    if (! recipe.active[tumbrix::phaserBlock])
        return;

    // FLANGE's delay times, TAPE's read positions and PULSE's and AUTO PAN's gains depend on nothing
    // but their settings and the clocks: they are worked out beside the phaser's own dependent chain.
    const bool flangeOn = recipe.active[tumbrix::flangeBlock];
    const bool pulseOn = recipe.active[tumbrix::pulseBlock];
    const bool panOn = recipe.active[tumbrix::autoPanBlock];
    const bool tapeOn = recipe.active[tumbrix::tapeBlock];
    const auto envelope = pulseEnvelope (bpm);
    // Set up only for a block that is on: each starts its sines with library calls.
    std::optional<PanSweep> sweep;
    std::optional<TapeWobble> wobble;

    if (panOn)
        sweep.emplace (panSweep (bpm));

    if (tapeOn)
        wobble.emplace (tapeWobble());

    phaser.processWith (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n, [&] (int i)
                        {
                            if (flangeOn)
                                flanger.computeDelay (i);

                            if (tapeOn)
                                tapePositions[i] = wobble->next();

                            if (pulseOn)
                                pulseGains[i] = envelope.gainAt (i);

                            if (panOn)
                                sweep->next (i, panGains[0][i], panGains[1][i]); });

    clockedGainsAhead = true;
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

void TumbrixProcessor::runTape (int n)
{
    if (! recipe.active[tumbrix::tapeBlock])
        return;

    if (! clockedGainsAhead)
    {
        auto wobble = tapeWobble();

        for (int i = 0; i < n; ++i)
            tapePositions[i] = wobble.next();
    }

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

    // Frame i goes into the line and comes out of it delayed: the line's reads and writes stay in
    // the order of the frames.
    auto delayedFrame = [&] (int i)
    {
        lineL[tapeWrite] = left[i];
        lineR[tapeWrite] = right[i];
        const tumbrix::Frame delayed = readLines (lineL, lineR, length, tapePositions[i]);

        if (++tapeWrite == length)
            tapeWrite = 0;

        return delayed;
    };

    auto toneFilter = [&] (tumbrix::Frame saturated, int i)
    {
        tone = _mm_add_ps (tone, _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (saturated, vNorm), tone), vA));
        tumbrix::storeFrame (tone, left, right, i);
    };

    // The saturation depends on nothing but its input, so it takes two frames at once.
    int i = 0;

    for (; i + 1 < n; i += 2)
    {
        const tumbrix::Frame first = delayedFrame (i);
        const tumbrix::Frame second = delayedFrame (i + 1);
        const __m128 both = tumbrix::exactTanhQuad (_mm_mul_ps (_mm_movelh_ps (first, second), vDrive));
        toneFilter (both, i);
        toneFilter (_mm_movehl_ps (both, both), i + 1);
    }

    if (i < n)
        toneFilter (tumbrix::exactTanhPair (_mm_mul_ps (delayedFrame (i), vDrive)), i);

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
        if (! clockedGainsAhead)
        {
            auto sweep = panSweep (bpm);

            for (int i = 0; i < n; ++i)
                sweep.next (i, panGains[0][i], panGains[1][i]);
        }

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

    // The write position in a local, so that the recording does not wait on memory each sample;
    // freezeSlice reads the member.
    int write = captureWrite;

    for (int i = 0; i < n; ++i)
    {
        captureL[write] = left[i];
        captureR[write] = right[i];
        if (++write == length)
            write = 0;

        // Dividing by a power of two is exact, so this remainder is bit for bit std::fmod's.
        const double q = cycleIsPowerOfTwo ? beatPosition - (double) (long long) (beatPosition * perCycle) * cycle
                                           : std::fmod (beatPosition, cycle);

        if (q >= cycle - 1.0)
        {
            if (! stutterActive)
            {
                sliceLength = (int) (sliceBeats * 60.0 / bpm * currentRate);
                sliceLength = juce::jlimit (minFadesPerSlice * fade, length - longLineGuard, sliceLength);
                captureWrite = write;
                freezeSlice();
                slicePos = 0;
                stutterActive = true;
            }

            stutterLevel = juce::jmin (stutterLevel + rampStep, 1.0f);
        }
        else
        {
            stutterActive = false;
            stutterLevel -= rampStep;

            if (stutterLevel <= 0.0f)
            {
                stutterLevel = 0.0f;
                beatPosition += beatInc;
                continue;
            }
        }

        if (stutterLevel > 0.0f)
        {
            const int k = slicePos % sliceLength;
            const int edge = juce::jmin (k, sliceLength - 1 - k);
            const float win = juce::jmin ((float) edge / (float) fade, 1.0f);
            left[i] = (1.0f - stutterLevel) * left[i] + (sliceL[k] * win) * stutterLevel;
            right[i] = (1.0f - stutterLevel) * right[i] + (sliceR[k] * win) * stutterLevel;
            ++slicePos;
        }

        beatPosition += beatInc;
    }

    captureWrite = write;
    beatPosition = std::fmod (beatPosition, beatWrap);
    updateLevel (tumbrix::stutterBlock, n);
}
