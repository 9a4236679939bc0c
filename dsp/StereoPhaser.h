#pragma once

#include "StereoChorus.h"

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
    StereoPhaser()
    {
        updateCoefficient();
        updateLogRange();
    }

    void setRate (float newRateHz) noexcept;
    void setDepth (float newDepth) noexcept;
    void setCentreFrequency (float newCentreHz) noexcept;
    void setFeedback (float newFeedback) noexcept;
    void setMix (float newMix) noexcept;

    /** Prepares for the rate; the phaser keeps no per-block scratch, so any block size works. */
    void prepare (double newSampleRate, int maximumBlockSize);
    void reset() noexcept;

    /** Processes n samples of both channels in place. Given a chorus that runs next, it also works
        out that chorus's delay times for the n samples (computeDelay), beside the stages' long chain
        of dependent operations.
    */
    void process (float* left, float* right, int n, StereoChorus* delaysAlongside = nullptr) noexcept;

private:
    void update() noexcept;
    void updateCoefficient() noexcept;
    float coefficientFor (float cutoff) const noexcept;
    float nextCutoff() noexcept;
    void updateLogRange() noexcept;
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

    // log10 of the lowest and the highest cutoff: mapToLog10's own values, worked out when the rate
    // changes instead of at every update.
    float logLowest = 0.0f, logHighest = 0.0f;

    float normCentreFrequency = 0.5f;
    double sampleRate = 44100.0;
    int updateCounter = 0;
    float rate = 1.0f, depth = 0.5f, feedback = 0.0f, mix = 0.5f, centreFrequency = 1300.0f;
};

} // namespace tumbrix
