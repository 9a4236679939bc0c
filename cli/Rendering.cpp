#include "Rendering.h"

#include <cmath>

namespace tumbrix::cli
{

namespace
{
    /** A transport that plays from the start at one fixed tempo. */
    class FixedTempoPlayHead : public juce::AudioPlayHead
    {
    public:
        FixedTempoPlayHead (double beatsPerMinute, double rate)
            : bpm (beatsPerMinute)
            , sampleRate (rate)
        {
        }

        void advance (int numSamples) { samplePosition += numSamples; }

        juce::Optional<PositionInfo> getPosition() const override
        {
            const double seconds = (double) samplePosition / sampleRate;

            PositionInfo position;
            position.setBpm (bpm);
            position.setTimeInSamples (samplePosition);
            position.setTimeInSeconds (seconds);
            position.setPpqPosition (seconds * bpm / 60.0);
            position.setIsPlaying (true);
            return position;
        }

    private:
        double bpm;
        double sampleRate;
        juce::int64 samplePosition = 0;
    };

    /** Peak and RMS over every sample of every channel written. */
    class OutputMeter
    {
    public:
        void measure (const juce::AudioBuffer<float>& block)
        {
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
            {
                const float* samples = block.getReadPointer (channel);

                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    peak = juce::jmax (peak, std::abs (samples[i]));
                    sumOfSquares += (double) samples[i] * (double) samples[i];
                }

                count += block.getNumSamples();
            }
        }

        float getPeak() const { return peak; }
        double getRms() const { return count > 0 ? std::sqrt (sumOfSquares / (double) count) : 0.0; }

    private:
        float peak = 0.0f;
        double sumOfSquares = 0.0;
        juce::int64 count = 0;
    };

    // The input where there is some left, silence after it.
    bool fillBlock (juce::AudioFormatReader& input, juce::AudioBuffer<float>& block, juce::int64 position)
    {
        const int n = block.getNumSamples();
        const int fromInput = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, input.lengthInSamples - position);

        block.clear();

        return fromInput == 0 || input.read (&block, 0, fromInput, position, true, true);
    }

    double secondsSince (juce::int64 startTicks)
    {
        return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    }
} // namespace

double RenderStats::realTimeFactor() const
{
    const double audioSeconds = (double) frames / sampleRate;
    return processingSeconds > 0.0 ? audioSeconds / processingSeconds : 0.0;
}

juce::Result prepareProcessor (TumbrixProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the processor refuses " + juce::String (numChannels) + " channels");

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    return juce::Result::ok();
}

juce::Result renderAudio (TumbrixProcessor& processor,
                          juce::AudioFormatReader& input,
                          juce::AudioFormatWriter& output,
                          const RenderSettings& settings,
                          const ProgressCallback& progress,
                          RenderStats& stats)
{
    const int numChannels = (int) input.numChannels;
    const juce::int64 totalFrames = input.lengthInSamples + settings.tailFrames;

    FixedTempoPlayHead playHead (settings.bpm, input.sampleRate);
    processor.setPlayHead (&playHead);

    juce::AudioBuffer<float> storage (numChannels, settings.blockSize);
    juce::MidiBuffer midi;
    OutputMeter meter;
    double processingSeconds = 0.0;
    auto result = juce::Result::ok();

    auto nextChange = settings.rollChanges.begin();
    auto* rollParameter = processor.apvts.getParameter ("roll");

    for (juce::int64 position = 0; position < totalFrames && result.wasOk(); position += settings.blockSize)
    {
        for (; nextChange != settings.rollChanges.end() && nextChange->frame <= position; ++nextChange)
            rollParameter->setValueNotifyingHost (rollParameter->convertTo0to1 ((float) nextChange->roll));

        if (settings.stop != nullptr && settings.stop->load())
        {
            result = juce::Result::fail ("interrupted");
            break;
        }

        const int n = (int) juce::jmin ((juce::int64) settings.blockSize, totalFrames - position);
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, n);

        if (! fillBlock (input, block, position))
        {
            result = juce::Result::fail ("reading the input failed at frame " + juce::String (position));
            break;
        }

        const auto startTicks = juce::Time::getHighResolutionTicks();
        processor.processBlock (block, midi);
        processingSeconds += secondsSince (startTicks);
        playHead.advance (n);

        meter.measure (block);

        if (! output.writeFromAudioSampleBuffer (block, 0, n))
            result = juce::Result::fail ("writing the output failed");

        progress (position + n, totalFrames);
    }

    processor.setPlayHead (nullptr);
    processor.releaseResources();

    stats.frames = totalFrames;
    stats.sampleRate = input.sampleRate;
    stats.numChannels = numChannels;
    stats.peak = meter.getPeak();
    stats.rms = meter.getRms();
    stats.processingSeconds = processingSeconds;

    for (size_t i = 0; i < stats.blockLevels.size(); ++i)
        stats.blockLevels[i] = processor.blockLevels[i].load();

    stats.levelMatchDecibels = juce::Decibels::gainToDecibels (processor.chain.totalMatchGain.load());

    return result;
}

} // namespace tumbrix::cli
