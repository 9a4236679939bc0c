/*
 * Plays a test beat or an audio file through a fresh processor and paints that processor's editor
 * into a PNG. runSnapshotCommand parses the words into SnapshotOptions, then snapshot opens the
 * source, opens the output, renders, paints, encodes and commits, and stops at the first step that
 * fails. The rendered samples are thrown away: what carries over from sound to picture is the
 * state left in the processor, which the editor reads. The render therefore has to finish before
 * the editor is built, and the output file is replaced by the last step alone.
 */
#include "SnapshotCommand.h"

#include "Beat.h"

#include "AudioFiles.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "Rendering.h"
#include "ReplacingFile.h"
#include "Tempo.h"

#include <cmath>

namespace tumbrix::cli
{

namespace
{
    constexpr double defaultSeconds = 2.0;
    constexpr double maxSeconds = 60.0;
    constexpr double testSignalRate = 44100.0;
    constexpr int snapshotBlockSize = 512;

    struct SnapshotOptions
    {
        juce::File output;
        ParameterFlags parameters;
        std::optional<juce::File> input;
        double seconds = defaultSeconds;
        double bpm = 120.0;
    };

    // Fills options from the command's words. A flag that is not given leaves the default from
    // SnapshotOptions in place through value_or.
    juce::Result parseSnapshotOptions (const juce::StringArray& words, SnapshotOptions& options)
    {
        auto valueFlags = parameterFlagNames();
        valueFlags.addArray ({ "--input", "--seconds", "--bpm" });

        ParsedArguments parsed;
        auto result = parseArguments (words, valueFlags, {}, parsed);

        if (result.wasOk())
            result = expectPositionals (parsed, { "OUT.png" }, "snapshot");

        if (result.failed())
            return result;

        // The reader remembers a failure rather than stopping, so the flags are read in one run
        // and its result is checked once below. Until that check, a refused value looks the same
        // as an absent one.
        FlagReader flags (parsed);
        options.output = fileArgument (parsed.positionals[0]);
        options.parameters = readParameterFlags (flags);
        options.seconds = flags.numberAbove ("--seconds", 0.0, maxSeconds).value_or (options.seconds);
        options.bpm = readTempo (flags).value_or (options.bpm);

        if (const auto input = flags.text ("--input"))
            options.input = fileArgument (*input);

        if (flags.result().failed())
            return flags.result();

        // As render refuses what it cannot write: the snapshot is PNG data, whatever the name says.
        if (! options.output.hasFileExtension (".png"))
        {
            const auto extension = options.output.getFileExtension();
            return juce::Result::fail (options.output.getFileName() + ": unknown output format " + (extension.isEmpty() ? juce::String ("(no extension)") : "\"" + extension + "\"") + "; snapshot writes .png");
        }

        // Opening the output and reading the input overlap in time, so one file cannot serve as
        // both.
        if (options.input && isSameFile (*options.input, options.output))
            return juce::Result::fail ("snapshot: OUT.png " + options.output.getFullPathName() + " is the same file as --input; writing it would replace what is read");

        return juce::Result::ok();
    }

    /** Serves a buffer of float samples the way a file reader serves its file. */
    class BufferReader : public juce::AudioFormatReader
    {
    public:
        BufferReader (juce::AudioBuffer<float> samples, double rate)
            : juce::AudioFormatReader (nullptr, "test signal")
            , buffer (std::move (samples))
        {
            sampleRate = rate;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            numChannels = (unsigned int) buffer.getNumChannels();
            lengthInSamples = buffer.getNumSamples();
        }

        // JUCE passes float samples through int pointers when usesFloatingPointData is set, hence
        // the cast. Null destinations are channels the caller does not want. A channel past the
        // last repeats the last one, so a mono buffer fills both sides of a stereo request. The
        // requested range must lie within the buffer, since it is copied as asked.
        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
        {
            for (int channel = 0; channel < numDestChannels; ++channel)
                if (destChannels[channel] != nullptr)
                    juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer,
                                                       buffer.getReadPointer (juce::jmin (channel, buffer.getNumChannels() - 1), (int) startSampleInFile),
                                                       numSamples);

            return true;
        }

    private:
        juce::AudioBuffer<float> buffer;
    };

    /** The render's output is not wanted here: only the processor's meters and scope rings are. */
    class DiscardingWriter : public juce::AudioFormatWriter
    {
    public:
        DiscardingWriter (double rate, int channels)
            : juce::AudioFormatWriter (nullptr, "nothing", rate, (unsigned int) channels, 32)
        {
            usesFloatingPointData = true;
        }

        // Reports success so that the render carries on to its end.
        bool write (const int**, int) override { return true; }
    };

    // Sets reader to the source and frames to the length wanted at the source's own rate. The
    // reader may be shorter than frames; snapshot makes up the difference with a tail.
    juce::Result openInput (const SnapshotOptions& options, std::unique_ptr<juce::AudioFormatReader>& reader, juce::int64& frames)
    {
        if (! options.input)
        {
            // The default 2 seconds give 2 * 44100 = 88200 frames.
            frames = (juce::int64) std::llround (options.seconds * testSignalRate);
            reader = std::make_unique<BufferReader> (makeBeat (frames, testSignalRate, options.bpm), testSignalRate);
            return juce::Result::ok();
        }

        std::unique_ptr<juce::AudioFormatReader> file;
        const auto result = openAudioInput (*options.input, file);

        if (result.failed())
            return result;

        frames = (juce::int64) std::llround (options.seconds * file->sampleRate);

        // A longer file is cut by a subsection reader, which takes ownership of the file reader
        // (the final true), hence release.
        if (file->lengthInSamples > frames)
            reader = std::make_unique<juce::AudioSubsectionReader> (file.release(), 0, frames, true);
        else
            reader = std::move (file);

        return juce::Result::ok();
    }

    juce::Result encodePng (const juce::Image& image, juce::MemoryOutputStream& bytes)
    {
        juce::PNGImageFormat png;
        return png.writeImageToStream (image, bytes) ? juce::Result::ok() : juce::Result::fail ("the PNG encoder failed");
    }

    juce::Result snapshot (const SnapshotOptions& options)
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::int64 frames = 0;
        auto result = openInput (options, reader, frames);

        if (result.failed())
            return result;

        // Opened before the render, so an output that cannot be opened is reported before that
        // work is done.
        ReplacingFile outputFile (options.output);
        result = outputFile.open();

        if (result.failed())
            return result;

        TumbrixProcessor processor;
        applyParameterFlags (processor, options.parameters);
        result = prepareProcessor (processor, (int) reader->numChannels, reader->sampleRate, snapshotBlockSize);

        if (result.failed())
            return result;

        RenderSettings settings;
        settings.bpm = options.bpm;
        settings.blockSize = snapshotBlockSize;
        // Pads a short input with silence: 1.5 s at 48 kHz is 72000 frames, 2 s asks for 96000, so
        // the tail is 24000. An input of full length gets 0.
        settings.tailFrames = juce::jmax ((juce::int64) 0, frames - reader->lengthInSamples);

        DiscardingWriter discard (reader->sampleRate, (int) reader->numChannels);
        RenderStats stats;
        result = renderAudio (
            processor, *reader, discard, settings, [] (juce::int64, juce::int64) {}, stats);

        if (result.failed())
            return result;

        // One tick, as an open window has had: BACK's state and the readout are current, the dice at rest.
        TumbrixEditor editor (processor);
        editor.timerCallback();

        // A software image keeps the pixels in ordinary memory, so painting needs no display.
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }

        // Encoding to memory first means a failed encoder writes nothing to the output file.
        juce::MemoryOutputStream bytes;
        result = encodePng (image, bytes);

        if (result.wasOk())
            result = outputFile.write (bytes.getData(), bytes.getDataSize());

        return result.wasOk() ? outputFile.commit() : result;
    }
} // namespace

juce::Result runSnapshotCommand (const juce::StringArray& words)
{
    SnapshotOptions options;
    const auto result = parseSnapshotOptions (words, options);
    return result.wasOk() ? snapshot (options) : result;
}

} // namespace tumbrix::cli
