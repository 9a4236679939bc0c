#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tumbrix
{

/** SPACE: the same parameters, smoothing and output, to the bit, as juce::Reverb's processStereo.
    The sixteen combs of both channels run four to an SSE2 register, positions wrap with a compare in
    place of the per-sample division, and the sums keep the framework's order.
*/
class StereoReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    StereoReverb();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters (const Parameters& newParams) noexcept;

    /** Sizes the lines for the rate: allocates when a length changes, so called off the audio thread. */
    void setSampleRate (double sampleRate);
    void reset() noexcept;

    /** Processes n samples of both channels in place. */
    void processStereo (float* left, float* right, int n) noexcept;

private:
    struct Line
    {
        void setSize (int size);
        void clear() noexcept;
        float passOne (float input) noexcept;

        std::vector<float> buffer;
        int size = 0, index = 0;
        // The comb's damping filter state; unused by the all-passes.
        float last = 0.0f;
    };

    void updateDamping() noexcept;

    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;

    Parameters parameters;
    float gain = 0.0f;
    Line comb[2][numCombs];
    Line allPass[2][numAllPasses];
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};

} // namespace tumbrix
