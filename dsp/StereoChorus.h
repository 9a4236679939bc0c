#pragma once

#include "ModulationParts.h"

#include <vector>

namespace tumbrix
{

/** CHORUS and FLANGE: the same setters, defaults, smoothing and output, to the bit, as
    juce::dsp::Chorus<float> prepared for two channels. The LFO, the delay time and the smoothed
    gains, which the framework object works out once per channel, are worked out once per sample for
    both; the delay line wraps without a division.
*/
class StereoChorus
{
public:
    void setRate (float newRateHz) noexcept;
    void setDepth (float newDepth) noexcept;
    void setCentreDelay (float newDelayMs) noexcept;
    void setFeedback (float newFeedback) noexcept;
    void setMix (float newMix) noexcept;

    /** Allocates the delay line: called off the audio thread. */
    void prepare (double newSampleRate, int maximumBlockSize);
    void reset() noexcept;

    /** Processes n (at most the prepared block size) samples of both channels in place, with the
        delay times computeDelay has already worked out for this chunk and the rest worked out first.
    */
    void process (float* left, float* right, int n) noexcept;

    /** The delay time of sample i of the coming chunk, for i = 0, 1, 2 ... in order. The delay times
        do not depend on the audio, so a processor that runs earlier in the chain can work them out
        while its own long chains of dependent operations leave the processor idle.
    */
    void computeDelay (int i) noexcept
    {
        delaysAhead = i + 1;

        // Chorus::process's delay time, then DelayLine::setDelay's split into whole and fraction.
        const float modulation = osc.next() * oscVolume.getNextValue();
        const auto lfo = juce::jmax (1.0f, maximumDelayModulation * modulation + centreDelay);
        const auto samples = static_cast<float> (lfo * sampleRate / 1000.0);
        const float delay = juce::jlimit (0.0f, (float) (lineLength - 1), samples);
        const float whole = std::floor (delay);
        delayInt[(size_t) i] = (int) whole;
        delayFrac[(size_t) i] = delay - whole;
    }

private:
    void processWithDelays (float* left, float* right, int n) noexcept;

    void update() noexcept;

    static constexpr float maxDepth = 1.0f;
    static constexpr float maxCentreDelayMs = 100.0f;
    static constexpr float oscVolumeMultiplier = 0.5f;
    static constexpr float maximumDelayModulation = 20.0f;
    static constexpr double smoothingSeconds = 0.05;
    static constexpr int minimumLineLength = 4;

    SineLfo osc;
    juce::SmoothedValue<float> oscVolume;
    // Both channels' feedback gains glide alike, so one smoother serves both.
    juce::SmoothedValue<float> feedbackVolume;
    DryWetGains dryWet;
    float lastOutput[2] = { 0.0f, 0.0f };

    // The delay line, two channels of lineLength samples; the framework's write and read positions
    // move together, downwards.
    std::vector<float> line[2];
    int lineLength = 0;
    int position = 0;

    // Per-chunk scratch: the delay of each sample, whole samples and fraction, and how many of the
    // coming chunk's have been worked out.
    std::vector<int> delayInt;
    std::vector<float> delayFrac;
    int delaysAhead = 0;

    double sampleRate = 44100.0;
    float rate = 1.0f, depth = 0.25f, feedback = 0.0f, mix = 0.5f, centreDelay = 7.0f;
};

} // namespace tumbrix
