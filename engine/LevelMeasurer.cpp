/*
 * Measures how far a recipe moves the level of a fixed noise signal and works out the gain that
 * undoes it. The constructor builds the reference once; each measurement runs a copy of it through
 * a freshly prepared chain and compares the RMS of the two after the warm-up.
 */
#include "LevelMeasurer.h"

#include "PinkNoise.h"

#include <cmath>
#include <vector>

namespace tumbrix::levelMatch
{

namespace
{
    static constexpr juce::int64 leftSeed = 20261220;
    static constexpr juce::int64 rightSeed = 19991231;

    // The chain plays the reference 24 dB down, so that its output stays below the soft limit's knee
    // and is the effected signal itself, scaled.
    static constexpr float measuringOutDecibels = -24.0f;

    int framesOf (double seconds) { return (int) (seconds * referenceRate); }

    double rmsOf (const juce::AudioBuffer<float>& audio, int start, int numFrames)
    {
        double sum = 0.0;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const float* samples = audio.getReadPointer (ch, start);

            for (int i = 0; i < numFrames; ++i)
                sum += (double) samples[i] * (double) samples[i];
        }

        return std::sqrt (sum / ((double) audio.getNumChannels() * numFrames));
    }
} // namespace

juce::AudioBuffer<float> makeReference()
{
    const int frames = framesOf (warmUpSeconds + measureSeconds);
    std::vector<double> pink[2] = { std::vector<double> ((size_t) frames), std::vector<double> ((size_t) frames) };
    PinkNoise sources[2] = { PinkNoise (leftSeed), PinkNoise (rightSeed) };
    double sum = 0.0;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto& sample : pink[ch])
        {
            sample = sources[ch].next();
            sum += sample * sample;
        }
    }

    // One scale for both channels, from their joint RMS, so the level is met over the pair and not
    // by each channel alone. -18 dB is a factor of about 0.126.
    const double scale = std::pow (10.0, referenceDecibels / 20.0) / std::sqrt (sum / (2.0 * frames));
    juce::AudioBuffer<float> noise (2, frames);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            noise.setSample (ch, i, (float) (pink[ch][(size_t) i] * scale));

    return noise;
}

// The member noise must stay declared before work, whose length is read from it.
Measurer::Measurer()
    : noise (makeReference())
    , work (2, noise.getNumSamples())
    , chain (std::make_unique<Chain>())
{
}

float Measurer::measureDecibels (int roll, float wild, bool twin)
{
    ChainSettings settings;
    settings.roll = roll;
    settings.wild = wild;
    settings.twin = twin;
    settings.mix = 1.0f;
    settings.outDecibels = measuringOutDecibels;

    // Preparing again drops what the previous measurement left in the chain, so results do not
    // depend on the order of calls.
    chain->prepare (referenceRate);
    work.makeCopyOf (noise, true);

    const int frames = work.getNumSamples();
    const juce::ScopedNoDenormals noDenormals;

    for (int start = 0; start < frames; start += maxChunk)
    {
        float* const channels[2] = { work.getWritePointer (0, start), work.getWritePointer (1, start) };
        chain->runChunk (channels, 2, juce::jmin (maxChunk, frames - start), referenceBpm, settings);
    }

    const int from = framesOf (warmUpSeconds);
    const int length = frames - from;
    const double outputGain = std::pow (10.0, measuringOutDecibels / 20.0);
    const double effected = rmsOf (work, from, length) / outputGain;
    // Taken over the same frames as the output, because the -18 dB holds for the whole noise and
    // not exactly for this stretch.
    const double reference = rmsOf (noise, from, length);

    // Silence would divide by zero, so it gets the largest gain; the negated test catches a NaN
    // too.
    if (! (effected > 0.0))
        return limitDecibels;

    // An output at twice the reference's RMS gives 20 log10 (0.5), about -6.02 dB, which
    // measureEntry returns as -602.
    const auto decibels = (float) (20.0 * std::log10 (reference / effected));
    return juce::jlimit (-limitDecibels, limitDecibels, decibels);
}

int Measurer::measureEntry (int roll, float wild, bool twin)
{
    return juce::roundToInt (measureDecibels (roll, wild, twin) / decibelsPerEntryStep);
}

} // namespace tumbrix::levelMatch
