/*
 * Drives the processor offline as a host would. prepareProcessor settles the channels, the rate
 * and the block size and has to run before renderAudio, which then works block by block: fill from
 * the input or with silence, process in place, measure, write. The play head advances by the same
 * frames, so the processor sees a steady transport. With tailUntilQuiet, a run of quiet output
 * ends the loop early, and the figures gathered on the way go into RenderStats once the loop is
 * over.
 */
#include "Rendering.h"

#include <cmath>
#include <optional>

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

        // Called after a block is processed, so that during processBlock the position is that of
        // the block's first frame.
        void advance (int numSamples) { samplePosition += numSamples; }

        juce::Optional<PositionInfo> getPosition() const override
        {
            const double seconds = (double) samplePosition / sampleRate;

            PositionInfo position;
            position.setBpm (bpm);
            position.setTimeInSamples (samplePosition);
            position.setTimeInSeconds (seconds);
            // Counted in quarter notes: 2 seconds at 120 bpm are 4.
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
                    // Summed as double, because in a long render a float total would grow too
                    // large to register small squares.
                    sumOfSquares += (double) samples[i] * (double) samples[i];
                }

                // Counts samples, not frames: 512 frames in stereo add 1024, so the RMS is taken
                // over both channels together.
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
        // With 1000 input frames and blocks of 512, position 512 takes 488 frames from the input.
        // At position 1024 the difference is -24, which is limited to 0.
        const int fromInput = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, input.lengthInSamples - position);

        // The storage is reused and still holds the previous block's output, which would otherwise
        // sound on in the frames past the input.
        block.clear();

        return fromInput == 0 || input.read (&block, 0, fromInput, position, true, true);
    }

    double secondsSince (juce::int64 startTicks)
    {
        return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    }

    /** Counts the frames since the output was last heard, to find where a tail may end. */
    class QuietRun
    {
    public:
        // Half a second at 48000 Hz is 24000 frames.
        explicit QuietRun (double sampleRate)
            : neededFrames (std::llround (TailLength::quietSeconds * sampleRate))
        {
        }

        /** Where the render ends within the block, as the count of its frames that are kept: at the
            first frame, at or after endOfInput, by which the output has been quiet for long enough.
            Nothing while it goes on past the block.
        */
        std::optional<int> endWithin (const juce::AudioBuffer<float>& block, juce::int64 blockStart, juce::int64 endOfInput)
        {
            // An input that ends in a quiet stretch long enough needs no tail at all.
            if (blockStart >= endOfInput && quietFrames >= neededFrames)
                return 0;

            // The run carries over from call to call, so every block has to be passed in order,
            // those inside the input too. Suppose the input has 48000 frames at 48000 Hz and its
            // last frame is the last one heard: the 24000th quiet frame is then number 71999, and
            // the render keeps 72000 frames.
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                bool quiet = true;

                // One channel at or above the level is enough to break the run.
                for (int channel = 0; channel < block.getNumChannels(); ++channel)
                    quiet = quiet && std::abs (block.getSample (channel, i)) < quietLevel;

                quietFrames = quiet ? quietFrames + 1 : 0;

                // The 1 turns the index of this frame into a count that includes it.
                if (blockStart + i + 1 >= endOfInput && quietFrames >= neededFrames)
                    return i + 1;
            }

            return std::nullopt;
        }

    private:
        static inline const float quietLevel = juce::Decibels::decibelsToGain ((float) TailLength::quietLevelDb);
        const juce::int64 neededFrames;
        juce::int64 quietFrames = 0;
    };
} // namespace

juce::int64 TailLength::longestFrames (double sampleRate) const
{
    // At 48000 Hz the limit for rendering until quiet is 30 * 48000 = 1440000 frames.
    return std::llround ((untilQuiet ? longestSeconds : seconds) * sampleRate);
}

double RenderStats::realTimeFactor() const
{
    const double audioSeconds = (double) frames / sampleRate;
    // Ten seconds of audio processed in two give 5; with no time measured the factor is 0 instead
    // of a division by zero.
    return processingSeconds > 0.0 ? audioSeconds / processingSeconds : 0.0;
}

juce::Result prepareProcessor (TumbrixProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    // The layout has to be settled before prepareToPlay, so that the processor prepares for the
    // channels it will get.
    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the processor refuses " + juce::String (numChannels) + " channels");

    // prepareToPlay does not record these values itself; this call is what makes getSampleRate()
    // and getBlockSize() return them.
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
    // With tailUntilQuiet this is only an upper bound, lowered in the loop once the end is found.
    juce::int64 totalFrames = input.lengthInSamples + settings.tailFrames;
    QuietRun quietRun (input.sampleRate);

    FixedTempoPlayHead playHead (settings.bpm, input.sampleRate);
    processor.setPlayHead (&playHead);

    juce::AudioBuffer<float> storage (numChannels, settings.blockSize);
    juce::MidiBuffer midi;
    OutputMeter meter;
    double processingSeconds = 0.0;
    auto result = juce::Result::ok();

    // Only moves forward, so each change is applied once and the list has to be in order of frame.
    auto nextChange = settings.rollChanges.begin();
    auto* rollParameter = processor.apvts.getParameter ("roll");

    for (juce::int64 position = 0; position < totalFrames && result.wasOk(); position += settings.blockSize)
    {
        // A change at frame 0 is due before the first block. The parameter takes normalised
        // values, hence the conversion from the roll number.
        for (; nextChange != settings.rollChanges.end() && nextChange->frame <= position; ++nextChange)
            rollParameter->setValueNotifyingHost (rollParameter->convertTo0to1 ((float) nextChange->roll));

        // Looked at between blocks only, so a block that has begun is still processed and written.
        if (settings.stop != nullptr && settings.stop->load())
        {
            result = juce::Result::fail ("interrupted");
            break;
        }

        // The last block may be shorter: 1000 frames in blocks of 512 end with one of 488.
        const int n = (int) juce::jmin ((juce::int64) settings.blockSize, totalFrames - position);
        // Refers to the storage's channels instead of copying them, so what processBlock writes
        // lands there.
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, n);

        if (! fillBlock (input, block, position))
        {
            result = juce::Result::fail ("reading the input failed at frame " + juce::String (position));
            break;
        }

        // The clock runs around processBlock alone, which keeps file reading and writing out of
        // the real-time factor.
        const auto startTicks = juce::Time::getHighResolutionTicks();
        processor.processBlock (block, midi);
        processingSeconds += secondsSince (startTicks);
        playHead.advance (n);

        const auto end = settings.tailUntilQuiet ? quietRun.endWithin (block, position, input.lengthInSamples) : std::nullopt;
        const int kept = end.value_or (n);
        // Metering and writing share this view, so the peak and RMS leave out the frames that are
        // cut off.
        const juce::AudioBuffer<float> written (block.getArrayOfWritePointers(), numChannels, kept);

        meter.measure (written);

        // kept is 0 when the output had already been quiet for long enough at the start of this
        // block.
        if (kept > 0 && ! output.writeFromAudioSampleBuffer (written, 0, kept))
            result = juce::Result::fail ("writing the output failed");

        // Lowering the total ends the loop, as the next position is at or past it, and makes the
        // progress and the stats show the length actually kept.
        if (end)
            totalFrames = position + kept;

        progress (position + kept, totalFrames);
    }

    // The play head is a local object and the processor holds a pointer to it, so the pointer has
    // to be cleared before this function returns.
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

    // A gain of 1 becomes 0 dB and 0.5 about -6 dB; a gain of 0 gives -100, JUCE's default floor.
    stats.levelMatchDecibels = juce::Decibels::gainToDecibels (processor.chain.totalMatchGain.load());

    return result;
}

} // namespace tumbrix::cli
