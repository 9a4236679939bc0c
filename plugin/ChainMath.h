#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

/** Small pieces of arithmetic the blocks of both dice share. */
namespace tumbrix::chain
{

static constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** The fractional part of a non-negative phase, as std::fmod gives it. */
inline double frac (double x) noexcept { return std::fmod (x, 1.0); }

/** Phase advance of a tempo-locked clock over one chunk of n samples, in cycles. */
inline double cyclesPerChunk (int n, double sampleRate, double bpm, double beatsPerCycle) noexcept
{
    return ((n / sampleRate) * bpm / 60.0) / beatsPerCycle;
}

/** The first n samples of both channels, for the framework's processors. */
inline juce::dsp::AudioBlock<float> chunkOf (juce::AudioBuffer<float>& buffer, int n)
{
    return juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) n);
}

/** Linear interpolation in a circular line at a fractional read position p in [0, length). */
inline float readLine (const float* line, int length, float p) noexcept
{
    const int i0 = (int) p % length;
    const int i1 = (i0 + 1) % length;
    const float f = p - std::floor (p);
    return line[i0] + (line[i1] - line[i0]) * f;
}

} // namespace tumbrix::chain
