/*
 * Delays both channels by one LFO-swept time, feeds the delayed signal back and blends it with the
 * dry input, in place. Setters store a value and most pass it on to the smoothers; prepare sizes
 * the line for the longest reachable delay and must come before any processing. For each chunk,
 * process fills in the delay times computeDelay has not yet supplied, then processWithDelays runs
 * the audio from those arrays.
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
    // Not smoothed: computeDelay reads it directly for its next sample. The upper limit is what
    // the line length in prepare counts on.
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
    // At 48 kHz the longest delay is 110 ms, or 5280 samples, which gives 5281 slots.
    lineLength = juce::jmax (minimumLineLength, static_cast<int> (maxPossibleDelay) + 1);

    for (auto& channel : line)
        channel.assign ((size_t) lineLength, 0.0f);

    position = 0;
    dryWet.prepare (sampleRate);
    osc.prepare (sampleRate);

    const auto block = (size_t) juce::jmax (1, maximumBlockSize);
    delayInt.assign (block, 0);
    delayFrac.assign (block, 0.0f);

    // Targets are set before the reset, which makes the smoothers jump to them instead of gliding
    // in.
    update();
    reset();
}

void StereoChorus::reset() noexcept
{
    lastOutput[0] = lastOutput[1] = 0.0f;

    for (auto& channel : line)
        std::fill (channel.begin(), channel.end(), 0.0f);

    position = 0;
    delaysAhead = 0;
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
    // Each computeDelay call advances the LFO, so samples an earlier processor has already done
    // must not be worked out again.
    for (int i = delaysAhead; i < n; ++i)
        computeDelay (i);

    processWithDelays (left, right, n);
    delaysAhead = 0;
}

void StereoChorus::processWithDelays (float* left, float* right, int n) noexcept
{
    float* const l0 = line[0].data();
    float* const l1 = line[1].data();
    float last0 = lastOutput[0], last1 = lastOutput[1];
    int pos = position;

    // Per sample: DelayLine's write, interpolated read and feedback, then DryWetMixer's wet and dry
    // gains, in the framework's order.
    for (int i = 0; i < n; ++i)
    {
        const float dry0 = left[i], dry1 = right[i];
        l0[pos] = dry0 - last0;
        l1[pos] = dry1 - last1;

        // Older samples lie at higher indices, and the delay is below lineLength, so one
        // subtraction wraps. With 5281 slots, pos 5000 and a delay of 400.25 read slots 119 and
        // 120, a quarter of the way between them.
        int index1 = pos + delayInt[(size_t) i];
        if (index1 >= lineLength)
            index1 -= lineLength;
        int index2 = index1 + 1;
        if (index2 >= lineLength)
            index2 -= lineLength;

        const float frac = delayFrac[(size_t) i];
        const float out0 = l0[index1] + frac * (l0[index2] - l0[index1]);
        const float out1 = l1[index1] + frac * (l1[index2] - l1[index1]);

        const float fb = feedbackVolume.getNextValue();
        last0 = out0 * fb;
        last1 = out1 * fb;
        pos = (pos == 0 ? lineLength : pos) - 1;

        const float w = dryWet.wet.getNextValue();
        const float d = dryWet.dry.getNextValue();
        left[i] = out0 * w + dry0 * d;
        right[i] = out1 * w + dry1 * d;
    }

    lastOutput[0] = last0;
    lastOutput[1] = last1;
    position = pos;
}

} // namespace tumbrix
