#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace tumbrix
{

/** The sine LFO of the framework's chorus and phaser (juce::dsp::Oscillator<float> set up with
    std::sin and no lookup table, run on a cleared one-channel block): one value per call, the same
    bits, without the per-call function object.
*/
struct SineLfo
{
    void setFrequency (float newFrequencyHz) noexcept { frequency.setTargetValue (newFrequencyHz); }

    void prepare (double newSampleRate) noexcept
    {
        sampleRate = static_cast<float> (newSampleRate);
        radiansPerHz = juce::MathConstants<float>::twoPi / sampleRate;
        reset();
    }

    void reset() noexcept
    {
        phase.reset();
        frequency.reset (sampleRate, resetSeconds);
    }

    float next() noexcept
    {
        const float increment = radiansPerHz * frequency.getNextValue();
        // The framework adds the sine to a cleared sample, which turns a negative zero into a positive one.
        return 0.0f + std::sin (phase.advance (increment) - juce::MathConstants<float>::pi);
    }

    static constexpr double resetSeconds = 0.05;

    juce::dsp::Phase<float> phase;
    juce::SmoothedValue<float> frequency { 440.0f };
    // In Hz, single precision as the framework keeps it; its value before any preparation.
    float sampleRate = 48000.0f;
    // The framework's 2 pi / sampleRate, which it divides out for every sample, worked out once.
    float radiansPerHz = juce::MathConstants<float>::twoPi / 48000.0f;
};

/** The linear dry and wet gains of juce::dsp::DryWetMixer<float> with no wet latency. */
struct DryWetGains
{
    DryWetGains() noexcept
    {
        update();
        reset();
    }

    void setWetMixProportion (float newMix) noexcept
    {
        mix = juce::jlimit (0.0f, 1.0f, newMix);
        update();
    }

    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        update();
        reset();
    }

    void reset() noexcept
    {
        dry.reset (sampleRate, rampSeconds);
        wet.reset (sampleRate, rampSeconds);
    }

    void update() noexcept
    {
        dry.setTargetValue (1.0f - mix);
        wet.setTargetValue (mix);
    }

    static constexpr double rampSeconds = 0.05;

    juce::SmoothedValue<float> dry, wet;
    float mix = 1.0f;
    double sampleRate = 44100.0;
};

} // namespace tumbrix
