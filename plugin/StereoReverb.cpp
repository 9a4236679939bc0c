#include "StereoReverb.h"

namespace tumbrix
{
namespace
{
    static constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr short allPassTunings[] = { 556, 441, 341, 225 };
    static constexpr int stereoSpread = 23;
    static constexpr int tuningRate = 44100;
    static constexpr double smoothSeconds = 0.01;

    // The framework's denormal guard, which changes values and so must stay: add and take away 0.1.
    inline float guard (float x) noexcept
    {
        x += 0.1f;
        x -= 0.1f;
        return x;
    }
} // namespace

void StereoReverb::Line::setSize (int newSize)
{
    if (newSize != size)
    {
        index = 0;
        buffer.assign ((size_t) newSize, 0.0f);
        size = newSize;
    }

    clear();
}

void StereoReverb::Line::clear() noexcept
{
    last = 0.0f;
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

StereoReverb::StereoReverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void StereoReverb::setParameters (const Parameters& newParams) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParams.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

    gain = newParams.freezeMode >= 0.5f ? 0.0f : 0.015f;
    parameters = newParams;
    updateDamping();
}

void StereoReverb::updateDamping() noexcept
{
    const float roomScaleFactor = 0.28f;
    const float roomOffset = 0.7f;
    const float dampScaleFactor = 0.4f;

    if (parameters.freezeMode >= 0.5f)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * dampScaleFactor);
        feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
    }
}

void StereoReverb::setSampleRate (double sampleRate)
{
    const int intSampleRate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        comb[0][i].setSize ((intSampleRate * combTunings[i]) / tuningRate);
        comb[1][i].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / tuningRate);
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPass[0][i].setSize ((intSampleRate * allPassTunings[i]) / tuningRate);
        allPass[1][i].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / tuningRate);
    }

    damping.reset (sampleRate, smoothSeconds);
    feedback.reset (sampleRate, smoothSeconds);
    dryGain.reset (sampleRate, smoothSeconds);
    wetGain1.reset (sampleRate, smoothSeconds);
    wetGain2.reset (sampleRate, smoothSeconds);
}

void StereoReverb::reset() noexcept
{
    // Like the framework's reset, this empties the lines but leaves their positions where they are.
    for (auto& channel : comb)
        for (auto& c : channel)
            c.clear();

    for (auto& channel : allPass)
        for (auto& a : channel)
            a.clear();
}

void StereoReverb::runComb (Line& c, const float* input, const float* damp, const float* feedbackLevel, float* sum, int n) noexcept
{
    float* const buffer = c.buffer.data();
    float last = c.last;
    int index = c.index;

    for (int i = 0; i < n; ++i)
    {
        const float output = buffer[index];
        last = guard ((output * (1.0f - damp[i])) + (last * damp[i]));
        buffer[index] = guard (input[i] + (last * feedbackLevel[i]));

        if (++index == c.size)
            index = 0;

        sum[i] += output;
    }

    c.last = last;
    c.index = index;
}

void StereoReverb::runAllPass (Line& a, float* samples, int n) noexcept
{
    float* const buffer = a.buffer.data();
    int index = a.index;

    for (int i = 0; i < n; ++i)
    {
        const float input = samples[i];
        const float bufferedValue = buffer[index];
        buffer[index] = guard (input + (bufferedValue * 0.5f));

        if (++index == a.size)
            index = 0;

        samples[i] = bufferedValue - input;
    }

    a.index = index;
}

void StereoReverb::processStereo (float* left, float* right, int n) noexcept
{
    float input[maxChunk], damp[maxChunk], feedbackLevel[maxChunk];
    float outL[maxChunk], outR[maxChunk];

    // The smoothers step once per sample, as in the framework's loop; each is independent of the others.
    for (int i = 0; i < n; ++i)
    {
        input[i] = (left[i] + right[i]) * gain;
        damp[i] = damping.getNextValue();
        feedbackLevel[i] = feedback.getNextValue();
        outL[i] = outR[i] = 0.0f;
    }

    // Summed from 0 in comb order, as the framework does.
    for (int j = 0; j < numCombs; ++j)
    {
        runComb (comb[0][j], input, damp, feedbackLevel, outL, n);
        runComb (comb[1][j], input, damp, feedbackLevel, outR, n);
    }

    for (int j = 0; j < numAllPasses; ++j)
    {
        runAllPass (allPass[0][j], outL, n);
        runAllPass (allPass[1][j], outR, n);
    }

    for (int i = 0; i < n; ++i)
    {
        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        left[i] = outL[i] * wet1 + outR[i] * wet2 + left[i] * dry;
        right[i] = outR[i] * wet1 + outL[i] * wet2 + right[i] * dry;
    }
}

} // namespace tumbrix
