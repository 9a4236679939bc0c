#include "Stutter.h"

#include "LevelMeters.h"
#include "LongLine.h"

#include <cmath>

namespace tumbrix::blocks
{

namespace
{
    // The fades last fadeSeconds and at least minFadeSamples; a slice holds at least
    // minFadesPerSlice fades. The beat counter wraps at a multiple of every cycle length.
    static constexpr double fadeSeconds = 0.002;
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

void Stutter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    capture.setSize (2, longLine::lengthAt (sampleRate));
    slice.setSize (2, longLine::lengthAt (sampleRate));
    beatPosition = 0.0;
    clearTails();
}

void Stutter::clearTails() noexcept
{
    capture.clear();
    slice.clear();
    blend = 0.0f;
    captureWrite = sliceLength = slicePos = 0;
    windowBegun = false;
}

void Stutter::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    division = recipe.stutterDiv;
    cycleBeats = recipe.stutterBeats;
}

void Stutter::freezeSlice() noexcept
{
    const int length = capture.getNumSamples();
    const int start = ((captureWrite - sliceLength) % length + length) % length;
    const int firstPart = juce::jmin (sliceLength, length - start);

    // The last sliceLength recorded samples, which may wrap around the end of the recording.
    for (int ch = 0; ch < 2; ++ch)
    {
        slice.copyFrom (ch, 0, capture, ch, start, firstPart);

        if (firstPart < sliceLength)
            slice.copyFrom (ch, firstPart, capture, ch, 0, sliceLength - firstPart);
    }
}

void Stutter::record (const Chunk& chunk) noexcept
{
    const int n = chunk.n;
    const int length = capture.getNumSamples();
    const double beatInc = chunk.clock.beatsPerSample();
    const float* const left = chunk.left;
    const float* const right = chunk.right;
    float* const captureL = capture.getWritePointer (0);
    float* const captureR = capture.getWritePointer (1);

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
}

void Stutter::process (Chunk& chunk) noexcept
{
    // The recording always runs, so a stutter switched on by a roll has material at once.
    if (! on)
    {
        record (chunk);
        return;
    }

    const int n = chunk.n;
    const double bpm = chunk.clock.bpm;
    const int length = capture.getNumSamples();
    const double beatInc = chunk.clock.beatsPerSample();
    const auto cycle = (double) cycleBeats;
    const int fade = juce::jmax ((int) (fadeSeconds * sampleRate), minFadeSamples);
    const float rampStep = 1.0f / (float) fade;
    const double sliceBeats = stutterDivs()[division].beats;
    const bool cycleIsPowerOfTwo = juce::isPowerOfTwo (cycleBeats);
    const double perCycle = 1.0 / cycle;

    float* const left = chunk.left;
    float* const right = chunk.right;
    float* const captureL = capture.getWritePointer (0);
    float* const captureR = capture.getWritePointer (1);
    const float* const sliceL = slice.getReadPointer (0);
    const float* const sliceR = slice.getReadPointer (1);

    // The block's state in locals, so that the samples written to the chunk and the recording do not
    // make the compiler reload it each sample; freezeSlice reads the members it needs. The slice
    // position k is slicePos % sliceLength, counted instead of divided.
    int write = captureWrite;
    int pos = slicePos;
    int k = sliceLength > 0 ? pos % sliceLength : 0;
    float level = blend;
    bool begun = windowBegun;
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
            if (! begun)
            {
                sliceLength = (int) (sliceBeats * 60.0 / bpm * sampleRate);
                sliceLength = juce::jlimit (minFadesPerSlice * fade, length - longLine::guard, sliceLength);
                captureWrite = write;
                freezeSlice();
                pos = k = 0;
                begun = true;
            }

            level = juce::jmin (level + rampStep, 1.0f);
        }
        else
        {
            begun = false;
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
    blend = level;
    windowBegun = begun;
    captureWrite = write;
    beatPosition = std::fmod (beat, beatWrap);
    chunk.meters.measure (number, chunk);
}

} // namespace tumbrix::blocks
