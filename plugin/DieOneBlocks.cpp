// GRIT, FILTER, CHORUS, PULSE, ECHO and SPACE: the six blocks of the first die.

#include "ChainMath.h"
#include "ClockedGains.h"
#include "ExactTanh.h"
#include "PluginProcessor.h"

#include <cmath>

using namespace tumbrix::chain;

namespace
{
// GRIT: the drive runs from 1 to 1 + gritDriveSpan, and the curve is scaled so that halfScale stays halfScale.
static constexpr float gritDriveSpan = 9.0f;
static constexpr float halfScale = 0.5f;

// FILTER: the swept cutoff is kept between these, the top as a fraction of the sample rate.
static constexpr float cutoffFloorHz = 60.0f;
static constexpr double cutoffTopPerRate = 0.45;

// ECHO: the share of the distance to the target delay covered each sample.
static constexpr float echoGlidePerSample = 0.0005f;

/** GRIT's saturation, tanh (x * drive) * norm in each lane. */
struct Saturation
{
    /** Saturates count frames stored left, right, left, right ... in place, where the storage holds
        a whole number of registers. */
    void applyToFrames (float* frames, int count) const noexcept
    {
        for (int j = 0; j < count; j += 2)
            _mm_storeu_ps (frames + 2 * j, _mm_mul_ps (_mm_loadu_ps (frames + 2 * j), drive));

        tumbrix::exactTanhOfFrames (frames, count);

        for (int j = 0; j < count; j += 2)
            _mm_storeu_ps (frames + 2 * j, _mm_mul_ps (_mm_loadu_ps (frames + 2 * j), norm));
    }

    tumbrix::Frame drive, norm;
};
} // namespace

void TumbrixProcessor::runGrit (int n)
{
    if (! recipe.active[tumbrix::gritBlock])
        return;

    const float drive = recipe.gritDrive * gritDriveSpan + 1.0f;
    const float norm = (1.0f / std::tanh (drive * halfScale)) * halfScale;
    const Saturation saturation { _mm_set1_ps (drive), _mm_set1_ps (norm) };
    const int crush = recipe.gritCrush;
    float* const left = workBuffer.getWritePointer (0);
    float* const right = workBuffer.getWritePointer (1);

    if (crush >= 2)
    {
        // A held sample repeats, and so does its drive: one saturation per taken sample. The frames
        // to saturate, the one held from the last chunk first, then those taken in this one.
        alignas (16) float frames[2 * (maxChunk + 2)] = {};
        int frameAt[maxChunk];
        int count = 0;

        if (holdCount > 0)
        {
            frames[0] = holdL;
            frames[1] = holdR;
            count = 1;
        }

        for (int i = 0; i < n; ++i)
        {
            if (holdCount <= 0)
            {
                holdL = frames[2 * count] = left[i];
                holdR = frames[2 * count + 1] = right[i];
                holdCount = crush - 1;
                ++count;
            }
            else
            {
                --holdCount;
            }

            frameAt[i] = count - 1;
        }

        saturation.applyToFrames (frames, count);

        for (int i = 0; i < n; ++i)
        {
            left[i] = frames[2 * frameAt[i]];
            right[i] = frames[2 * frameAt[i] + 1];
        }
    }
    else
    {
        // The chunk's frames side by side, left, right, left, right ..., saturated together.
        alignas (16) float frames[2 * maxChunk] = {};
        int i = 0;

        for (; i + 3 < n; i += 4)
        {
            const __m128 l = _mm_loadu_ps (left + i);
            const __m128 r = _mm_loadu_ps (right + i);
            _mm_store_ps (frames + 2 * i, _mm_unpacklo_ps (l, r));
            _mm_store_ps (frames + 2 * i + 4, _mm_unpackhi_ps (l, r));
        }

        for (; i < n; ++i)
        {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = right[i];
        }

        saturation.applyToFrames (frames, n);

        for (i = 0; i + 3 < n; i += 4)
        {
            const __m128 a = _mm_load_ps (frames + 2 * i);
            const __m128 b = _mm_load_ps (frames + 2 * i + 4);
            _mm_storeu_ps (left + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (right + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
        }

        for (; i < n; ++i)
        {
            left[i] = frames[2 * i];
            right[i] = frames[2 * i + 1];
        }
    }

    updateLevel (tumbrix::gritBlock, n);
}

void TumbrixProcessor::runFilter (int n, double bpm)
{
    if (recipe.active[tumbrix::filterBlock])
    {
        const auto s = (float) std::sin (twoPi * sweepPhase);
        const float c = std::exp2 (s * recipe.filterSweep) * recipe.filterFreq;
        const auto top = (float) (cutoffTopPerRate * currentRate);
        filter.setCutoffFrequency (c < cutoffFloorHz ? cutoffFloorHz : juce::jmin (c, top));

        // CHORUS's delay times are worked out beside the filter's own dependent chain.
        filter.process (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n, recipe.active[tumbrix::chorusBlock] ? &chorus : nullptr);
        updateLevel (tumbrix::filterBlock, n);
    }

    // The sweep keeps the beat grid whether the filter is heard or not.
    sweepPhase = frac (sweepPhase + cyclesPerChunk (n, currentRate, bpm, (double) recipe.filterBeats));
}

void TumbrixProcessor::runChorus (int n)
{
    if (! recipe.active[tumbrix::chorusBlock])
        return;

    if (recipe.active[tumbrix::filterBlock])
        chorus.processWithDelays (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n);
    else
        chorus.process (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n);
    updateLevel (tumbrix::chorusBlock, n);
}

PulseEnvelope TumbrixProcessor::pulseEnvelope (double bpm) const
{
    const double beats = tumbrix::pulseDivs()[recipe.pulseDiv].beats;
    return { (bpm / 60.0) / beats / currentRate, pulsePhase, 1.0f / recipe.pulseShape, recipe.pulseDepth };
}

void TumbrixProcessor::runPulse (int n, double bpm)
{
    const auto envelope = pulseEnvelope (bpm);

    if (recipe.active[tumbrix::pulseBlock])
    {
        // The gains first, then applied: the library's powf does not wait on the audio.
        float gains[maxChunk];

        for (int i = 0; i < n; ++i)
            gains[i] = envelope.gainAt (i);

        float* const left = workBuffer.getWritePointer (0);
        float* const right = workBuffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            left[i] *= gains[i];
            right[i] *= gains[i];
        }

        updateLevel (tumbrix::pulseBlock, n);
    }

    pulsePhase = frac (pulsePhase + envelope.inc * n);
}

void TumbrixProcessor::runEcho (int n, double bpm)
{
    if (! recipe.active[tumbrix::echoBlock])
        return;

    const int length = echoBuffer.getNumSamples();
    const double beats = tumbrix::echoDivs()[recipe.echoDiv].beats;
    double d = currentRate * (beats * 60.0 / bpm);
    d = d < 1.0 ? 1.0 : juce::jmin (d, (double) (length - longLineGuard));
    const auto target = (float) d;

    if (echoDelay <= 0.0f)
        echoDelay = target;

    const float startDelay = echoDelay;
    const int startWrite = echoWrite;
    float positions[maxChunk];
    echoReadPositions (n, target, positions);

    // Where every read lies further back than the chunk is long, and clear of the positions the
    // chunk writes after it, no read sees this chunk's writes: then the reads come first.
    const float nearest = juce::jmin (startDelay, target), furthest = juce::jmax (startDelay, target);

    if (nearest > (float) (n + 2) && furthest + (float) (n + 2) < (float) length)
        runEchoReadsFirst (n, startWrite, positions);
    else
        runEchoInOrder (n, startWrite, positions);

    updateLevel (tumbrix::echoBlock, n);
}

void TumbrixProcessor::echoReadPositions (int n, float target, float* positions)
{
    const int length = echoBuffer.getNumSamples();
    float delay = echoDelay;
    int write = echoWrite;

    // Gliding instead of jumping bends the echoes' pitch when the tempo or division changes. A
    // delay the glide no longer moves stays where it is for the whole chunk.
    const bool steady = delay + (target - delay) * echoGlidePerSample == delay;

    for (int i = 0; i < n; ++i)
    {
        if (! steady)
            delay = delay + (target - delay) * echoGlidePerSample;

        float p = (float) write - delay;

        if (p < 0.0f)
            p += (float) length;

        positions[i] = p;
        write = write + 1 == length ? 0 : write + 1;
    }

    echoDelay = delay;
    echoWrite = write;
}

void TumbrixProcessor::runEchoReadsFirst (int n, int write, const float* positions)
{
    const int length = echoBuffer.getNumSamples();
    const float feedback = recipe.echoFeedback;
    const float mix = recipe.echoMix;
    float* const left = workBuffer.getWritePointer (0);
    float* const right = workBuffer.getWritePointer (1);
    float* const lineL = echoBuffer.getWritePointer (0);
    float* const lineR = echoBuffer.getWritePointer (1);

    alignas (16) float delayedL[maxChunk];
    alignas (16) float delayedR[maxChunk];

    int read = 0;

    for (; read + 3 < n; read += 4)
    {
        const auto delayed = readLinesFour (lineL, lineR, length, positions + read);
        _mm_store_ps (delayedL + read, _mm_shuffle_ps (delayed.first, delayed.second, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_store_ps (delayedR + read, _mm_shuffle_ps (delayed.first, delayed.second, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; read < n; ++read)
    {
        const tumbrix::Frame delayed = readLines (lineL, lineR, length, positions[read]);
        delayedL[read] = tumbrix::leftOf (delayed);
        delayedR[read] = tumbrix::rightOf (delayed);
    }

    // The writes, in at most two runs of the line, each sample as the in-order loop writes it.
    for (int start = 0; start < n;)
    {
        const int count = juce::jmin (n - start, length - write);
        float* const toL = lineL + write;
        float* const toR = lineR + write;
        const float* const l = left + start;
        const float* const r = right + start;
        const float* const dL = delayedL + start;
        const float* const dR = delayedR + start;

        if (recipe.echoPingPong)
        {
            for (int i = 0; i < count; ++i)
            {
                toL[i] = (l[i] + r[i]) * 0.5f + feedback * dR[i];
                toR[i] = feedback * dL[i];
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                toL[i] = feedback * dL[i] + l[i];
                toR[i] = feedback * dR[i] + r[i];
            }
        }

        start += count;
        write = write + count == length ? 0 : write + count;
    }

    for (int i = 0; i < n; ++i)
    {
        left[i] = left[i] + delayedL[i] * mix;
        right[i] = right[i] + delayedR[i] * mix;
    }
}

void TumbrixProcessor::runEchoInOrder (int n, int write, const float* positions)
{
    const int length = echoBuffer.getNumSamples();
    const float feedback = recipe.echoFeedback;
    const float mix = recipe.echoMix;
    const bool pingPong = recipe.echoPingPong;
    float* const left = workBuffer.getWritePointer (0);
    float* const right = workBuffer.getWritePointer (1);
    float* const lineL = echoBuffer.getWritePointer (0);
    float* const lineR = echoBuffer.getWritePointer (1);

    // A short delay reads what this chunk wrote: each sample is read after the ones before it are written.
    for (int i = 0; i < n; ++i)
    {
        const tumbrix::Frame delayed = readLines (lineL, lineR, length, positions[i]);
        const float dL = tumbrix::leftOf (delayed);
        const float dR = tumbrix::rightOf (delayed);

        if (pingPong)
        {
            lineL[write] = (left[i] + right[i]) * 0.5f + feedback * dR;
            lineR[write] = feedback * dL;
        }
        else
        {
            lineL[write] = feedback * dL + left[i];
            lineR[write] = feedback * dR + right[i];
        }

        left[i] = left[i] + dL * mix;
        right[i] = right[i] + dR * mix;
        write = write + 1 == length ? 0 : write + 1;
    }
}

void TumbrixProcessor::runSpace (int n)
{
    if (! recipe.active[tumbrix::spaceBlock])
        return;

    reverb.processStereo (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n);
    updateLevel (tumbrix::spaceBlock, n);
}
