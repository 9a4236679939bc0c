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
    trimShare.reset (sampleRate, glideSeconds);
    trimShare.setCurrentAndTargetValue (0.0f);
}

void LevelMatchGain::process (float* left, float* right, const float* trims, int n) noexcept
{
    float factors[maxChunk];

    if (! glide.isSmoothing() && ! trimShare.isSmoothing())
    {
        const float factor = glide.getTargetValue();

        if (trimShare.getTargetValue() == 0.0f)
        {
            if (factor == 1.0f)
                return;

            juce::FloatVectorOperations::multiply (left, factor, n);
            juce::FloatVectorOperations::multiply (right, factor, n);
            return;
        }

        juce::FloatVectorOperations::multiply (factors, trims, factor, n);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            // At a share of 1 exactly the trim itself, as the steady path has it, whatever chunk it falls in.
            const float share = trimShare.getNextValue();
            const float trim = share == 1.0f ? trims[i] : 1.0f + (trims[i] - 1.0f) * share;
            factors[i] = glide.getNextValue() * trim;
        }
    }

    juce::FloatVectorOperations::multiply (left, factors, n);
    juce::FloatVectorOperations::multiply (right, factors, n);
}

} // namespace tumbrix
