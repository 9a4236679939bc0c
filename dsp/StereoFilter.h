#pragma once

#include "StereoChorus.h"

#include <juce_dsp/juce_dsp.h>

namespace tumbrix
{

/** FILTER's two-channel state-variable filter: the same setters, defaults and output, to the bit, as
    juce::dsp::StateVariableTPTFilter<float> prepared for two channels, with both channels worked in
    the two lanes of one SSE2 register and the type chosen once per chunk.
*/
class StereoFilter
{
public:
    using Type = juce::dsp::StateVariableTPTFilterType;

    StereoFilter() { update(); }

    void setType (Type newType) noexcept { filterType = newType; }
    void setCutoffFrequency (float newFrequencyHz) noexcept;
    void setResonance (float newResonance) noexcept;

    Type getType() const noexcept { return filterType; }
    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    float getResonance() const noexcept { return resonance; }

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    /** Filters n samples of both channels in place. Given a chorus that runs next, it also works out
        that chorus's delay times for the n samples (computeDelay), beside the filter's chain of
        dependent operations.
    */
    void process (float* left, float* right, int n, StereoChorus* delaysAlongside = nullptr) noexcept;

private:
    void update() noexcept;

    // Coefficients in the framework's own arithmetic (tan of the warped cutoff, 1 / resonance).
    float g = 0.0f, h = 0.0f, r2 = 0.0f;
    // Integrator states, left and right.
    float s1[2] = { 0.0f, 0.0f }, s2[2] = { 0.0f, 0.0f };
    double sampleRate = 44100.0;
    Type filterType = Type::lowpass;
    float cutoffFrequency = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
};

} // namespace tumbrix
