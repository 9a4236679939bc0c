/*
 * Scales both channels of the effected signal by one gliding factor, set through glideTo or jumpTo
 * and applied chunk by chunk in process.
 */
#include "LevelMatchGain.h"

#include "Chunk.h"

namespace tumbrix
{

namespace
{
    // As long as the mix's glide.
    static constexpr double glideSeconds = 0.03;
} // namespace

void LevelMatchGain::prepare (double sampleRate) noexcept
{
    glide.reset (sampleRate, glideSeconds);
    glide.setCurrentAndTargetValue (1.0f);
}

void LevelMatchGain::process (float* left, float* right, int n) noexcept
{
    if (! glide.isSmoothing())
    {
        const float factor = glide.getTargetValue();

        if (factor == 1.0f)
            return;

        juce::FloatVectorOperations::multiply (left, factor, n);
        juce::FloatVectorOperations::multiply (right, factor, n);
        return;
    }

    // Drawn once per sample and shared by both channels, since a second draw would advance the
    // glide twice. Its size is why n may not exceed maxChunk.
    float factors[maxChunk];

    for (int i = 0; i < n; ++i)
        factors[i] = glide.getNextValue();

    juce::FloatVectorOperations::multiply (left, factors, n);
    juce::FloatVectorOperations::multiply (right, factors, n);
}

} // namespace tumbrix
