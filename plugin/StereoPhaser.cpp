/*
 * Holds the settings and the cutoff sweep of a stereo phaser whose sample loop is the header's
 * processWith. The setters steer the oscillator, smoothers and mixer gains; nextCutoff turns
 * oscillator and depth into a frequency on a logarithmic scale, and coefficientFor turns that into
 * the stages' coefficient.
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
    // With a top of 20000 Hz, 200 Hz maps to log10 (10) / log10 (1000) = 1/3. prepare does not
    // redo this mapping.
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
    // At 44100 Hz the top is 20000; at 32000 Hz it is 15680, short of half the rate, where
    // coefficientFor's tangent has its pole.
    return static_cast<float> (juce::jmin (highestHz, highestPerRate * sampleRate));
}

void StereoPhaser::updateLogRange() noexcept
{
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
    // nextCutoff runs once every maxUpdateCounter samples, so at 48000 Hz the oscillator is
    // stepped at 12000 Hz.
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
    // At 0 the very next sample takes a new cutoff.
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
    return g / (1.0f + g);
}

float StereoPhaser::nextCutoff() noexcept
{
    // The LFO runs at a quarter of the rate; mapToLog10 with its logarithms worked out beforehand.
    const float modulation = osc.next() * oscVolume.getNextValue();
    // Each call advances the oscillator and the depth smoother, so it must run once per update.
    // Position 0.5 between 20 and 20000 Hz gives about 632 Hz.
    const auto lfo = juce::jlimit (0.0f, 1.0f, modulation + normCentreFrequency);
    return std::pow (10.0f, lfo * (logHighest - logLowest) + logLowest);
}

void StereoPhaser::process (float* left, float* right, int n, StereoChorus* delaysAlongside) noexcept
{
    processWith (left, right, n, [delaysAlongside] (int i)
                 {
                     if (delaysAlongside != nullptr)
                         delaysAlongside->computeDelay (i); });
}

} // namespace tumbrix
