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

void StereoPhaser::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    updateCoefficient();

    for (auto& stage : stageState)
        stage[0] = stage[1] = 0.0f;

    dryWet.prepare (sampleRate);
    osc.prepare (sampleRate / (double) maxUpdateCounter);

    const auto block = (size_t) juce::jmax (1, maximumBlockSize);
    cutoffs.assign (block / (size_t) maxUpdateCounter + 2, 0.0f);
    dry[0].assign (block, 0.0f);
    dry[1].assign (block, 0.0f);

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
    // FirstOrderTPTFilter::update.
    const auto g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
    stageG = g / (1.0f + g);
}

void StereoPhaser::process (float* left, float* right, int n) noexcept
{
    // The LFO runs at a quarter of the rate: one new cutoff every fourth sample of the stream.
    int numUpdates = 0;

    for (int i = 0, counter = updateCounter; i < n; ++i)
    {
        if (counter == 0)
            ++numUpdates;

        counter = (counter + 1 == maxUpdateCounter) ? 0 : counter + 1;
    }

    const float top = logRangeTop();

    for (int k = 0; k < numUpdates; ++k)
    {
        const float modulation = osc.next() * oscVolume.getNextValue();
        const auto lfo = juce::jlimit (0.0f, 1.0f, modulation + normCentreFrequency);
        cutoffs[(size_t) k] = juce::mapToLog10 (lfo, lowestHz, top);
    }

    std::copy (left, left + n, dry[0].data());
    std::copy (right, right + n, dry[1].data());

    __m128 state[numStages];

    for (int s = 0; s < numStages; ++s)
        state[s] = _mm_setr_ps (stageState[s][0], stageState[s][1], 0.0f, 0.0f);

    __m128 last = _mm_setr_ps (lastOutput[0], lastOutput[1], 0.0f, 0.0f);
    const __m128 two = _mm_set1_ps (2.0f);
    __m128 vg = _mm_set1_ps (stageG);
    int counter = updateCounter;
    int k = 0;

    for (int i = 0; i < n; ++i)
    {
        if (counter == 0)
        {
            cutoffFrequency = cutoffs[(size_t) k++];
            updateCoefficient();
            vg = _mm_set1_ps (stageG);
        }

        // Per lane: FirstOrderTPTFilter::processSample as an all-pass, six times.
        __m128 x = _mm_sub_ps (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)), last);

        for (int s = 0; s < numStages; ++s)
        {
            const __m128 v = _mm_mul_ps (vg, _mm_sub_ps (x, state[s]));
            const __m128 y = _mm_add_ps (v, state[s]);
            state[s] = _mm_add_ps (y, v);
            x = _mm_sub_ps (_mm_mul_ps (two, y), x);
        }

        _mm_store_ss (left + i, x);
        _mm_store_ss (right + i, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
        last = _mm_mul_ps (x, _mm_set1_ps (feedbackVolume.getNextValue()));

        counter = (counter + 1 == maxUpdateCounter) ? 0 : counter + 1;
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

    const float* const dryIn[2] = { dry[0].data(), dry[1].data() };
    float* const io[2] = { left, right };
    dryWet.mix2 (dryIn, io, n);

    updateCounter = (updateCounter + n) % maxUpdateCounter;
}

} // namespace tumbrix
