/*
 * Sends both channels through a chain of first-order all-pass stages whose shared cutoff an LFO
 * sweeps on a logarithmic scale, with feedback around the chain and a dry and wet blend at the
 * end. The cutoff changes once per maxUpdateCounter samples, while the feedback and mix gains
 * glide at the full rate. prepare must run first, as it sets the rates and the cached logarithms
 * nextCutoff needs. Stage states, feedback and the update counter carry over, so the sweep does
 * not depend on how the stream is cut into chunks.
 */
#include "StereoPhaser.h"

#include <emmintrin.h>

namespace tumbrix
{

void StereoPhaser::setRate (float newRateHz) noexcept
{
    rate = newRateHz;
    update();
}

void StereoPhaser::setDepth (float newDepth) noexcept
{
    depth = newDepth;
    update();
}

void StereoPhaser::setCentreFrequency (float newCentreHz) noexcept
{
    // Mapped with the rate known now, as the framework object does.
    centreFrequency = newCentreHz;
    // A position from 0 to 1 on the logarithmic range: bounds of 100 and 10000 Hz, for instance,
    // would put 1000 Hz at 0.5. prepare does not map it again, so a new sample rate reaches it at
    // the next call of this setter.
    normCentreFrequency = juce::mapFromLog10 (centreFrequency, lowestHz, logRangeTop());
}

void StereoPhaser::setFeedback (float newFeedback) noexcept
{
    feedback = newFeedback;
    update();
}

void StereoPhaser::setMix (float newMix) noexcept
{
    mix = newMix;
    update();
}

float StereoPhaser::logRangeTop() const noexcept
{
    return static_cast<float> (juce::jmin (highestHz, highestPerRate * sampleRate));
}

void StereoPhaser::updateLogRange() noexcept
{
    // Both logarithms must be renewed whenever sampleRate changes, since the top of the range can
    // depend on it.
    logLowest = std::log10 (lowestHz);
    logHighest = std::log10 (logRangeTop());
}

void StereoPhaser::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    updateCoefficient();
    updateLogRange();

    for (auto& stage : stageState)
        stage[0] = stage[1] = 0.0f;

    dryWet.prepare (sampleRate);
    // The LFO advances once per cutoff update, so it is prepared at the update rate, 12 kHz for 48
    // kHz audio; otherwise it would sweep at a quarter of the set speed.
    osc.prepare (sampleRate / (double) maxUpdateCounter);

    update();
    reset();
}

void StereoPhaser::reset() noexcept
{
    lastOutput[0] = lastOutput[1] = 0.0f;

    for (auto& stage : stageState)
        stage[0] = stage[1] = 0.0f;

    osc.reset();
    dryWet.reset();
    oscVolume.reset (sampleRate / (double) maxUpdateCounter, smoothingSeconds);
    feedbackVolume.reset (sampleRate, smoothingSeconds);
    // With the counter at zero the next sample processed takes a new cutoff, so the coefficient
    // left from before the reset is not used.
    updateCounter = 0;
}

void StereoPhaser::update() noexcept
{
    osc.setFrequency (rate);
    oscVolume.setTargetValue (depth * 0.5f);
    dryWet.setWetMixProportion (mix);
    feedbackVolume.setTargetValue (feedback);
}

void StereoPhaser::updateCoefficient() noexcept
{
    stageG = coefficientFor (cutoffFrequency);
}

float StereoPhaser::coefficientFor (float cutoff) const noexcept
{
    // FirstOrderTPTFilter::update.
    const auto g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
    // At a quarter of the sample rate g is 1 and the result 0.5. Nothing is stored here, so
    // process can call it ahead of time while the current coefficient is still in use.
    return g / (1.0f + g);
}

float StereoPhaser::nextCutoff() noexcept
{
    // The LFO runs at a quarter of the rate; mapToLog10 with its logarithms worked out beforehand.
    const float modulation = osc.next() * oscVolume.getNextValue();
    const auto lfo = juce::jlimit (0.0f, 1.0f, modulation + normCentreFrequency);
    // Each call advances the LFO and its depth smoother, so it must be made once per update. With
    // logarithms 2 and 4, an lfo of 0.5 gives 10 to the power 3, or 1000 Hz.
    return std::pow (10.0f, lfo * (logHighest - logLowest) + logLowest);
}

void StereoPhaser::process (float* left, float* right, int n, StereoChorus* delaysAlongside) noexcept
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
            // Stored in the members as well, because the next chunk starts with this coefficient
            // until its own first update.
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

        if (delaysAlongside != nullptr)
            delaysAlongside->computeDelay (i);

        // Per lane: FirstOrderTPTFilter::processSample as an all-pass, six times, then DryWetMixer's
        // wet and dry gains.
        const __m128 input = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
        __m128 x = _mm_sub_ps (input, last);

        for (int s = 0; s < numStages; ++s)
        {
            // v is the step towards the input and y the low-pass output, so 2y - x is the
            // all-pass. With a coefficient of 0.5, a cleared state and x = 1, v and y are 0.5, the
            // state becomes 1 and the output 0.
            const __m128 v = _mm_mul_ps (vg, _mm_sub_ps (x, state[s]));
            const __m128 y = _mm_add_ps (v, state[s]);
            state[s] = _mm_add_ps (y, v);
            x = _mm_sub_ps (_mm_mul_ps (two, y), x);
        }

        // Taken from the chain before the mix, so the mix setting does not alter the feedback,
        // which is subtracted from the next input.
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

    // Keeps the updates on one grid across chunks: a counter of 3 and n = 10 update at samples 1,
    // 5 and 9 and leave 1, so the next chunk first updates at its sample 3.
    updateCounter = (updateCounter + n) % maxUpdateCounter;
}

} // namespace tumbrix
