#include "Echo.h"

#include "LevelMeters.h"
#include "LineReads.h"
#include "LongLine.h"

namespace tumbrix::blocks
{

namespace
{
    // The share of the distance to the target delay covered each sample.
    static constexpr float glidePerSample = 0.0005f;
} // namespace

void Echo::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    line.setSize (2, longLine::lengthAt (sampleRate));
    clearTails();
}

void Echo::clearTails() noexcept
{
    line.clear();
    write = 0;
    delay = 0.0f;
}

void Echo::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    division = recipe.echoDiv;
    feedback = recipe.echoFeedback;
    mix = recipe.echoMix;
    pingPong = recipe.echoPingPong;
}

void Echo::process (Chunk& chunk) noexcept
{
    if (! on)
        return;

    const int n = chunk.n;
    const int length = line.getNumSamples();
    const double beats = echoDivs()[division].beats;
    double d = sampleRate * (beats * 60.0 / chunk.clock.bpm);
    d = d < 1.0 ? 1.0 : juce::jmin (d, (double) (length - longLine::guard));
    const auto target = (float) d;

    if (delay <= 0.0f)
        delay = target;

    const float startDelay = delay;
    const int startWrite = write;
    float positions[maxChunk];
    readPositions (n, target, positions);

    // Where every read lies further back than the chunk is long, and clear of the positions the
    // chunk writes after it, no read sees this chunk's writes: then the reads come first.
    const float nearest = juce::jmin (startDelay, target), furthest = juce::jmax (startDelay, target);

    if (nearest > (float) (n + 2) && furthest + (float) (n + 2) < (float) length)
        runReadsFirst (chunk, startWrite, positions);
    else
        runInOrder (chunk, startWrite, positions);

    chunk.meters.measure (number, chunk);
}

void Echo::readPositions (int n, float target, float* positions) noexcept
{
    const int length = line.getNumSamples();
    float d = delay;
    int w = write;

    // Gliding instead of jumping bends the echoes' pitch when the tempo or division changes. A
    // delay the glide no longer moves stays where it is for the whole chunk.
    const bool steady = d + (target - d) * glidePerSample == d;

    for (int i = 0; i < n; ++i)
    {
        if (! steady)
            d = d + (target - d) * glidePerSample;

        float p = (float) w - d;

        if (p < 0.0f)
            p += (float) length;

        positions[i] = p;
        w = w + 1 == length ? 0 : w + 1;
    }

    delay = d;
    write = w;
}

void Echo::runReadsFirst (Chunk& chunk, int w, const float* positions) noexcept
{
    const int n = chunk.n;
    const int length = line.getNumSamples();
    float* const left = chunk.left;
    float* const right = chunk.right;
    float* const lineL = line.getWritePointer (0);
    float* const lineR = line.getWritePointer (1);
    // Settings in locals: the line's writes could otherwise make the compiler reload them each sample.
    const float fb = feedback;
    const float wet = mix;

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
        const Frame delayed = readLines (lineL, lineR, length, positions[read]);
        delayedL[read] = leftOf (delayed);
        delayedR[read] = rightOf (delayed);
    }

    // The writes, in at most two runs of the line, each sample as the in-order loop writes it.
    for (int start = 0; start < n;)
    {
        const int count = juce::jmin (n - start, length - w);
        float* const toL = lineL + w;
        float* const toR = lineR + w;
        const float* const l = left + start;
        const float* const r = right + start;
        const float* const dL = delayedL + start;
        const float* const dR = delayedR + start;

        if (pingPong)
        {
            for (int i = 0; i < count; ++i)
            {
                toL[i] = (l[i] + r[i]) * 0.5f + fb * dR[i];
                toR[i] = fb * dL[i];
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                toL[i] = fb * dL[i] + l[i];
                toR[i] = fb * dR[i] + r[i];
            }
        }

        start += count;
        w = w + count == length ? 0 : w + count;
    }

    for (int i = 0; i < n; ++i)
    {
        left[i] = left[i] + delayedL[i] * wet;
        right[i] = right[i] + delayedR[i] * wet;
    }
}

void Echo::runInOrder (Chunk& chunk, int w, const float* positions) noexcept
{
    const int n = chunk.n;
    const int length = line.getNumSamples();
    float* const left = chunk.left;
    float* const right = chunk.right;
    float* const lineL = line.getWritePointer (0);
    float* const lineR = line.getWritePointer (1);
    const float fb = feedback;
    const float wet = mix;
    const bool crossing = pingPong;

    // A short delay reads what this chunk wrote: each sample is read after the ones before it are written.
    for (int i = 0; i < n; ++i)
    {
        const Frame delayed = readLines (lineL, lineR, length, positions[i]);
        const float dL = leftOf (delayed);
        const float dR = rightOf (delayed);

        if (crossing)
        {
            lineL[w] = (left[i] + right[i]) * 0.5f + fb * dR;
            lineR[w] = fb * dL;
        }
        else
        {
            lineL[w] = fb * dL + left[i];
            lineR[w] = fb * dR + right[i];
        }

        left[i] = left[i] + dL * wet;
        right[i] = right[i] + dR * wet;
        w = w + 1 == length ? 0 : w + 1;
    }
}

} // namespace tumbrix::blocks
