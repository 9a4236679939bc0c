#pragma once

#include "ModulationParts.h"

#include <vector>

namespace tumbrix
{

/** PHASER: the same setters, defaults, smoothing and output, to the bit, as juce::dsp::Phaser<float>
    prepared for two channels. The six all-pass stages of both channels share one cutoff, so its
    coefficient is worked out once per update instead of once per stage and channel, and the two
    channels run in the lanes of one SSE2 register.
*/
class StereoPhaser
{
public:
    StereoPhaser() { updateCoefficient(); }

    void setRate (float newRateHz) noexcept;
    void setDepth (float newDepth) noexcept;
    void setCentreFrequency (float newCentreHz) noexcept;
    void setFeedback (float newFeedback) noexcept;
    void setMix (float newMix) noexcept;

    /** Sizes the scratch for chunks of up to maximumBlockSize samples: called off the audio thread. */
    void prepare (double newSampleRate, int maximumBlockSize);
    void reset() noexcept;

    /** Processes n (at most the prepared block size) samples of both channels in place. */
    void process (float* left, float* right, int n) noexcept;

private:
    void update() noexcept;
    void updateCoefficient() noexcept;
    float logRangeTop() const noexcept;

    static constexpr int numStages = 6;
    static constexpr int maxUpdateCounter = 4;
    static constexpr float lowestHz = 20.0f;
    static constexpr double highestHz = 20000.0;
    static constexpr double highestPerRate = 0.49;
    static constexpr double smoothingSeconds = 0.05;

    SineLfo osc;
    juce::SmoothedValue<float> oscVolume;
    // Both channels' feedback gains glide alike, so one smoother serves both.
    juce::SmoothedValue<float> feedbackVolume;
    DryWetGains dryWet;
    float lastOutput[2] = { 0.0f, 0.0f };

    // The stages' shared cutoff (Hz) and its coefficient, and each stage's state, left and right.
    float cutoffFrequency = 1000.0f;
    float stageG = 0.0f;
    float stageState[numStages][2] = {};

    // Per-chunk scratch: the new cutoffs and the dry input.
    std::vector<float> cutoffs, dry[2];

    float normCentreFrequency = 0.5f;
    double sampleRate = 44100.0;
    int updateCounter = 0;
    float rate = 1.0f, depth = 0.5f, feedback = 0.0f, mix = 0.5f, centreFrequency = 1300.0f;
};

} // namespace tumbrix
