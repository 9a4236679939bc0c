/*
 * Runs a stereo chorus in place: both channels are delayed by one shared, modulated time, with
 * feedback, and blended with their dry copies. Most setters pass their value on through update(),
 * while process works out the delay times, runs the two delay lines, then mixes. prepare must come
 * first, and n must not exceed its block size, which sizes the scratch buffers.
 */
#include "StereoChorus.h"

namespace tumbrix
{

void StereoChorus::setRate (float newRateHz) noexcept
{
    rate = newRateHz;
    update();
}

void StereoChorus::setDepth (float newDepth) noexcept
{
    depth = newDepth;
    update();
}

void StereoChorus::setCentreDelay (float newDelayMs) noexcept
{
    // No update() here: process reads this value directly, so a change acts at once instead of
    // gliding. The upper limit is the one prepare sizes the line for.
    centreDelay = juce::jlimit (1.0f, maxCentreDelayMs, newDelayMs);
}

void StereoChorus::setFeedback (float newFeedback) noexcept
{
    feedback = newFeedback;
    update();
}

void StereoChorus::setMix (float newMix) noexcept
{
    mix = newMix;
    update();
}

void StereoChorus::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;

    // Chorus::prepare's line: the longest delay the LFO can reach, plus one sample.
    const auto maxPossibleDelay =
        std::ceil ((maximumDelayModulation * maxDepth * oscVolumeMultiplier + maxCentreDelayMs) * sampleRate / 1000.0);
    lineLength = juce::jmax (minimumLineLength, static_cast<int> (maxPossibleDelay) + 1);

    for (auto& channel : line)
        channel.assign ((size_t) lineLength, 0.0f);

    position = 0;
    dryWet.prepare (sampleRate);
    osc.prepare (sampleRate);

    const auto block = (size_t) juce::jmax (1, maximumBlockSize);
    delayInt.assign (block, 0.0f);
    delayFrac.assign (block, 0.0f);
    dry[0].assign (block, 0.0f);
    dry[1].assign (block, 0.0f);

    // Targets go in before reset(), which makes the smoothers jump to them, so playback starts
    // without a glide from older values.
    update();
    reset();
}

void StereoChorus::reset() noexcept
{
    lastOutput[0] = lastOutput[1] = 0.0f;

    for (auto& channel : line)
        std::fill (channel.begin(), channel.end(), 0.0f);

    position = 0;
    osc.reset();
    dryWet.reset();
    oscVolume.reset (sampleRate, smoothingSeconds);
    feedbackVolume.reset (sampleRate, smoothingSeconds);
}

void StereoChorus::update() noexcept
{
    osc.setFrequency (rate);
    oscVolume.setTargetValue (depth * oscVolumeMultiplier);
    dryWet.setWetMixProportion (mix);
    feedbackVolume.setTargetValue (feedback);
}

void StereoChorus::process (float* left, float* right, int n) noexcept
{
    const auto upperLimit = (float) (lineLength - 1);

    // Chorus::process's delay times, then DelayLine::setDelay's split into whole and fraction.
    for (int i = 0; i < n; ++i)
    {
        const float modulation = osc.next() * oscVolume.getNextValue();
        const auto lfo = juce::jmax (1.0f, maximumDelayModulation * modulation + centreDelay);
        const auto samples = static_cast<float> (lfo * sampleRate / 1000.0);
        const float delay = juce::jlimit (0.0f, upperLimit, samples);
        const float whole = std::floor (delay);
        delayInt[(size_t) i] = whole;
        delayFrac[(size_t) i] = delay - whole;
    }

    // The loop below overwrites left and right, so the dry signal is saved first.
    std::copy (left, left + n, dry[0].data());
    std::copy (right, right + n, dry[1].data());

    float* const io[2] = { left, right };
    float* const l0 = line[0].data();
    float* const l1 = line[1].data();
    float last0 = lastOutput[0], last1 = lastOutput[1];
    int pos = position;

    for (int i = 0; i < n; ++i)
    {
        l0[pos] = left[i] - last0;
        l1[pos] = right[i] - last1;

        // pos moves downwards, so higher indices hold older samples. With lineLength 500, pos 498
        // and a delay of 5.25, index1 is 503 - 500 = 3, index2 is 4 and the output is 0.75 * l0[3]
        // + 0.25 * l0[4]. One subtraction is enough to wrap, as the delay is at most lineLength -
        // 1.
        int index1 = pos + (int) delayInt[(size_t) i];
        if (index1 >= lineLength)
            index1 -= lineLength;
        int index2 = index1 + 1;
        if (index2 >= lineLength)
            index2 -= lineLength;

        const float frac = delayFrac[(size_t) i];
        const float out0 = l0[index1] + frac * (l0[index2] - l0[index1]);
        const float out1 = l1[index1] + frac * (l1[index2] - l1[index1]);
        left[i] = out0;
        right[i] = out1;

        const float fb = feedbackVolume.getNextValue();
        last0 = out0 * fb;
        last1 = out1 * fb;

        pos = (pos == 0 ? lineLength : pos) - 1;
    }

    lastOutput[0] = last0;
    lastOutput[1] = last1;
    position = pos;

    const float* const dryIn[2] = { dry[0].data(), dry[1].data() };
    dryWet.mix2 (dryIn, io, n);
}

} // namespace tumbrix
