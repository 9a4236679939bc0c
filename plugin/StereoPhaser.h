#pragma once

#include "StereoChorus.h"

#include <emmintrin.h>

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

    /** process, calling sideWork (i) for i = 0 to n - 1 in order beside the stages: work that does not
        depend on the audio, such as the delay times or gains of the blocks that follow.
    */
    template <typename SideWork>
    void processWith (float* left, float* right, int n, SideWork&& sideWork) noexcept
    {
        __m128 state[numStages];

        for (int s = 0; s < numStages; ++s)
            state[s] = _mm_setr_ps (stageState[s][0], stageState[s][1], 0.0f, 0.0f);

        __m128 last = _mm_setr_ps (lastOutput[0], lastOutput[1], 0.0f, 0.0f);
        const __m128 two = _mm_set1_ps (2.0f);
        __m128 vg = _mm_set1_ps (stageG);

        // One new cutoff every fourth sample of the stream. Each update's coefficient is worked out one
        // update ahead, so the library calls run beside the stages instead of holding them up; only
        // updates that fall in this chunk are worked out, as the settings may change before the next.
        int nextUpdate = (maxUpdateCounter - updateCounter) % maxUpdateCounter;
        float nextFrequency = cutoffFrequency, nextG = stageG;

        if (nextUpdate < n)
        {
            nextFrequency = nextCutoff();
            nextG = coefficientFor (nextFrequency);
        }

        for (int i = 0; i < n; ++i)
        {
            if (i == nextUpdate)
            {
                cutoffFrequency = nextFrequency;
                stageG = nextG;
                vg = _mm_set1_ps (stageG);
                nextUpdate += maxUpdateCounter;

                if (nextUpdate < n)
                {
                    nextFrequency = nextCutoff();
                    nextG = coefficientFor (nextFrequency);
                }
            }

            sideWork (i);

            // Per lane: FirstOrderTPTFilter::processSample as an all-pass, six times, then DryWetMixer's
            // wet and dry gains.
            const __m128 input = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
            __m128 x = _mm_sub_ps (input, last);

            for (int s = 0; s < numStages; ++s)
            {
                const __m128 v = _mm_mul_ps (vg, _mm_sub_ps (x, state[s]));
                const __m128 y = _mm_add_ps (v, state[s]);
                state[s] = _mm_add_ps (y, v);
                x = _mm_sub_ps (_mm_mul_ps (two, y), x);
            }

            last = _mm_mul_ps (x, _mm_set1_ps (feedbackVolume.getNextValue()));

            const __m128 wet = _mm_set1_ps (dryWet.wet.getNextValue());
            const __m128 dry = _mm_set1_ps (dryWet.dry.getNextValue());
            const __m128 y = _mm_add_ps (_mm_mul_ps (x, wet), _mm_mul_ps (input, dry));
            _mm_store_ss (left + i, y);
            _mm_store_ss (right + i, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        alignas (16) float lanes[4];

        for (int s = 0; s < numStages; ++s)
        {
            _mm_store_ps (lanes, state[s]);
            stageState[s][0] = lanes[0];
            stageState[s][1] = lanes[1];
        }

        _mm_store_ps (lanes, last);
        lastOutput[0] = lanes[0];
        lastOutput[1] = lanes[1];

        updateCounter = (updateCounter + n) % maxUpdateCounter;
    }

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
