/*
 * Blends the processed chunk in workBuffer with the dry one in dryBuffer, applies the output gain,
 * limits the result and writes it to the host's channels. The fade, the smoothed values and the
 * scope position carry on from call to call. Both buffers must hold the chunk's n samples
 * beforehand.
 */
#include "PluginProcessor.h"

#include <cmath>

namespace
{
static constexpr float limitKnee = 0.8f;
static constexpr float limitRange = 0.18f;
static constexpr double fadeSeconds = 0.012;

float softLimit (float x) noexcept
{
    const float magnitude = std::abs (x);

    if (magnitude <= limitKnee)
        return x;

    // The slope of tanh is 1 at zero, so the curve leaves the knee without a corner and levels off
    // at 0.98: 1.0 becomes about 0.945.
    const float limited = limitKnee + limitRange * std::tanh ((magnitude - limitKnee) / limitRange);
    return x < 0.0f ? -limited : limited;
}
} // namespace

void TumbrixProcessor::runOutputStage (float* const* channels, int numChannels, int n)
{
    mixSmoothed.setTargetValue (readValue (*mixValue, defaultMix));
    gainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (readValue (*outValue, defaultOut)));

    int pos = scopeWrite.load (std::memory_order_relaxed);
    const auto step = (float) (1.0 / (currentRate * fadeSeconds));

    const float* const wetL = workBuffer.getReadPointer (0);
    const float* const wetR = workBuffer.getReadPointer (1);
    const float* const dryL = dryBuffer.getReadPointer (0);
    const float* const dryR = dryBuffer.getReadPointer (1);

    for (int i = 0; i < n; ++i)
    {
        // Only the wet part fades, over 576 samples at 48 kHz, and it stays silent until
        // changePending clears.
        wetFade = changePending ? juce::jmax (wetFade - step, 0.0f) : juce::jmin (wetFade + step, 1.0f);

        const float m = mixSmoothed.getNextValue();
        const float g = gainSmoothed.getNextValue();

        float outL = (wetL[i] * wetFade * m + dryL[i] * (1.0f - m)) * g;
        float outR = (wetR[i] * wetFade * m + dryR[i] * (1.0f - m)) * g;

        // Whatever a block does, the host never receives an infinity or a NaN.
        outL = softLimit (std::isfinite (outL) ? outL : 0.0f);
        outR = softLimit (std::isfinite (outR) ? outR : 0.0f);

        if (numChannels == 1)
        {
            channels[0][i] = (outL + outR) * 0.5f;
        }
        else
        {
            channels[0][i] = outL;
            channels[1][i] = outR;
        }

        scopeDry[(size_t) pos].store ((dryL[i] + dryR[i]) * 0.5f, std::memory_order_relaxed);
        scopeWet[(size_t) pos].store ((outL + outR) * 0.5f, std::memory_order_relaxed);
        pos = (pos + 1) % scopeSize;
    }

    // Published after the samples, so a reader that acquires this position sees them too.
    scopeWrite.store (pos);
}
