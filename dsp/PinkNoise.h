#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix
{

/** Seeded pink noise: white noise from the framework's generator through a fixed set of one-pole
    filters whose sum falls by 3 dB an octave across the audio band. The same seed gives the same
    samples on every machine.
*/
class PinkNoise
{
public:
    explicit PinkNoise (juce::int64 seed) noexcept
        : random (seed)
    {
    }

    /** The next sample, about 0.1 RMS. */
    double next() noexcept
    {
        const double white = random.nextDouble() * 2.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
        return pink * outputScale;
    }

private:
    static constexpr double outputScale = 0.11;

    juce::Random random;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0;
};

} // namespace tumbrix
