/*
 * Renders one audio file through the processor into another, with an optional saved state, roll
 * changes at given frames and a report. Parsing fills one RenderOptions and turns down bad values
 * and clashing paths before the render starts. The render then sets up the processor, opens its
 * outputs and runs the audio through, each step depending on the success of the one before. The
 * audio is committed only after the whole render has succeeded and its writer is closed, and the
 * report is written last.
 */
#include "RenderCommand.h"

#include "AudioFiles.h"
#include "FavouritesCommand.h"
#include "Parameters.h"
#include "Progress.h"
#include "RenderReport.h"
#include "Rendering.h"
#include "ReplacingFile.h"
#include "Tempo.h"

#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

namespace tumbrix::cli
{

namespace
{
    // What one command line asks for. The initial values are the defaults: the parser falls back
    // on them where a flag is not given.
    struct RenderOptions
    {
        juce::File input;
        juce::File output;
        OutputFormat format = OutputFormat::floatWav;
        ParameterFlags parameters;
        std::optional<juce::File> stateFile;
        std::optional<juce::String> reportTarget;
        double bpm = 120.0;
        int blockSize = 512;
        double tailSeconds = 0.0;
        std::vector<RollChange> rollChanges;
    };

    // Compared with the raw text of --report, before it is made into a file.
    constexpr const char* stdoutTarget = "-";

    /** --roll-changes FRAME:ROLL,...: frames rising, each a multiple of the block size. */
    juce::Result parseRollChanges (const juce::String& text, int blockSize, std::vector<RollChange>& changes)
    {
        const auto fail = [] (const juce::String& why)
        { return juce::Result::fail ("--roll-changes: " + why); };

        // With blocks of 512, "0:5,1024:77" gives two changes. "1000:5" is refused because 1000
        // leaves a remainder of 488, and "1024:5,512:6" because the frames fall; equal frames are
        // refused too.
        for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        {
            const auto frameText = item.upToFirstOccurrenceOf (":", false, false).trim();
            const auto rollText = item.fromFirstOccurrenceOf (":", false, false).trim();

            // Digits only, so signs are refused, and so is a second colon, which would end up in
            // rollText. At most 15 digits fit a 64-bit frame and at most 4 fit an int, so the
            // conversions below cannot overflow.
            if (! item.containsChar (':') || frameText.isEmpty() || ! frameText.containsOnly ("0123456789") || frameText.length() > 15 || rollText.isEmpty() || ! rollText.containsOnly ("0123456789") || rollText.length() > 4)
                return fail ("\"" + item.trim() + "\" is not FRAME:ROLL");

            const RollChange change { frameText.getLargeIntValue(), rollText.getIntValue() };

            if (change.roll < 1 || change.roll > 9999)
                return fail ("roll " + rollText + " is not between 1 and 9999");

            // The render applies changes only between blocks, so a frame inside a block would take
            // effect late, at the start of the next one.
            if (change.frame % blockSize != 0)
                return fail ("frame " + frameText + " is not at the start of a block of " + juce::String (blockSize));

            if (! changes.empty() && change.frame <= changes.back().frame)
                return fail ("frame " + frameText + " does not come after frame " + juce::String (changes.back().frame));

            changes.push_back (change);
        }

        // An empty text has no items at all, so the loop alone would let it pass.
        return changes.empty() ? fail ("no change given") : juce::Result::ok();
    }

    /** A file written over one that is read (or over the other file written) would replace the
        audio, or the state, while it is being used: the same path, or one that leads to it.
    */
    juce::Result refuseWritingWhatIsRead (const RenderOptions& options)
    {
        std::vector<std::pair<juce::String, juce::File>> read { { "IN", options.input } }, written { { "OUT", options.output } };

        if (options.stateFile)
            read.push_back ({ "the --state file", *options.stateFile });

        // A report to stdout replaces no file and cannot clash.
        if (options.reportTarget && *options.reportTarget != stdoutTarget)
            written.push_back ({ "the --report file", fileArgument (*options.reportTarget) });

        for (size_t w = 0; w < written.size(); ++w)
        {
            const auto clash = [&] (const juce::String& name, const juce::String& consequence)
            { return juce::Result::fail ("render: " + written[w].first + " " + written[w].second.getFullPathName() + " is the same file as " + name + "; " + consequence); };

            for (const auto& [name, file] : read)
                if (isSameFile (written[w].second, file))
                    return clash (name, "writing it would replace what is read");

            // Looking only at the earlier outputs checks each pair once and keeps a file from
            // being compared with itself.
            for (size_t earlier = 0; earlier < w; ++earlier)
                if (isSameFile (written[w].second, written[earlier].second))
                    return clash (written[earlier].first, "one would replace the other");
        }

        return juce::Result::ok();
    }

    juce::Result parseRenderOptions (const juce::StringArray& words, RenderOptions& options)
    {
        auto valueFlags = parameterFlagNames();
        valueFlags.addArray ({ "--bpm", "--block", "--tail", "--state", "--favourite", "--report", "--roll-changes" });

        ParsedArguments parsed;
        auto result = parseArguments (words, valueFlags, {}, parsed);

        if (result.wasOk())
            result = expectPositionals (parsed, { "IN", "OUT" }, "render");

        if (result.failed())
            return result;

        FlagReader flags (parsed);
        options.input = fileArgument (parsed.positionals[0]);
        options.output = fileArgument (parsed.positionals[1]);

        // Decided before anything is read or written.
        if (const auto formatResult = outputFormatFor (options.output, options.format); formatResult.failed())
            return formatResult;

        // The reads in this group do not stop at a bad value; flags.result() is asked for a
        // failure once, after the last of them.
        options.parameters = readParameterFlags (flags);
        options.bpm = readTempo (flags).value_or (options.bpm);
        options.blockSize = flags.integer ("--block", 1, 65536).value_or (options.blockSize);
        options.tailSeconds = flags.number ("--tail", 0.0, 600.0).value_or (options.tailSeconds);
        options.reportTarget = flags.text ("--report");

        if (const auto state = flags.text ("--state"))
            options.stateFile = fileArgument (*state);

        if (flags.result().failed())
            return flags.result();

        // The favourite's roll, wild and twin, over the state's and under the flags.
        if (const auto name = flags.text ("--favourite"))
        {
            Favourite favourite;

            if (const auto found = findFavourite ("render: --favourite", *name, favourite); found.failed())
                return found;

            options.parameters = withFavourite (options.parameters, favourite);
        }

        // Has to come after --state and --report are read, because it compares their paths with IN
        // and OUT.
        if (const auto clash = refuseWritingWhatIsRead (options); clash.failed())
            return clash;

        // Comes after --block is read, because the frames are checked against the final block
        // size.
        if (const auto changes = flags.text ("--roll-changes"))
            return parseRollChanges (*changes, options.blockSize, options.rollChanges);

        return juce::Result::ok();
    }

    /** Where the report goes: nowhere, stdout, or a file written like OUT. */
    class ReportOutput
    {
    public:
        // Without a target the comparison is false and file stays null, so open() and write() then
        // succeed without doing anything.
        explicit ReportOutput (const std::optional<juce::String>& target)
            : toStdout (target == juce::String (stdoutTarget))
        {
            if (target && ! toStdout)
                file = std::make_unique<ReplacingFile> (fileArgument (*target));
        }

        juce::Result open() { return file != nullptr ? file->open() : juce::Result::ok(); }

        juce::Result write (const juce::String& json)
        {
            if (toStdout)
                std::cout << json;

            if (file == nullptr)
                return juce::Result::ok();

            // The length is in UTF-8 bytes, not characters, and leaves out the closing zero. The
            // report is written in one piece, so it can be committed at once; if writing fails, an
            // older report stays in place.
            const auto result = file->write (json.toRawUTF8(), json.getNumBytesAsUTF8());
            return result.wasOk() ? file->commit() : result;
        }

    private:
        bool toStdout;
        std::unique_ptr<ReplacingFile> file;
    };

    // The saved state first, then the flags (with the favourite's values where they give none), which override it.
    juce::Result setUpParameters (TumbrixProcessor& processor, const RenderOptions& options)
    {
        if (options.stateFile)
        {
            // Read completely before it is loaded, so a file that cannot be read leaves the
            // processor's state alone.
            juce::MemoryBlock state;
            const auto result = readStateFile (*options.stateFile, state);

            if (result.failed())
                return result;

            loadState (processor, state);
        }

        applyParameterFlags (processor, options.parameters);
        return juce::Result::ok();
    }

    juce::Result render (const RenderOptions& options)
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        // Opened first, because the channel count, the sample rate and the length decide
        // everything that follows.
        auto result = openAudioInput (options.input, reader);

        if (result.failed())
            return result;

        TumbrixProcessor processor;
        const int numChannels = (int) reader->numChannels;
        const double sampleRate = reader->sampleRate;
        // Rounded to whole frames: a tail of 0.5 seconds at 44100 Hz is 22050.
        const auto tailFrames = (juce::int64) std::llround (options.tailSeconds * sampleRate);

        // The frames rise, so checking the last one covers them all. With 48000 frames to render,
        // a change at frame 48000 is refused, since the last frame is 47999.
        if (! options.rollChanges.empty() && options.rollChanges.back().frame >= reader->lengthInSamples + tailFrames)
            return juce::Result::fail ("--roll-changes: frame " + juce::String (options.rollChanges.back().frame) + " lies beyond the " + juce::String (reader->lengthInSamples + tailFrames) + " frames rendered");

        // The parameters are set before the processor is prepared, so that it is prepared with the
        // values the render starts from.
        result = setUpParameters (processor, options);

        if (result.wasOk())
            result = prepareProcessor (processor, numChannels, sampleRate, options.blockSize);

        // Constructing these two creates no file yet; open() does. On any early return their
        // destructors remove what has not been committed.
        ReplacingFile outputFile (options.output);
        ReportOutput report (options.reportTarget);

        if (result.wasOk())
            result = outputFile.open();

        // Opened before the audio is rendered, so that a report path that cannot be written does
        // not cost a whole render.
        if (result.wasOk())
            result = report.open();

        std::unique_ptr<juce::AudioFormatWriter> writer;

        // The stream's ownership leaves outputFile here, which is why its commit() later finds no
        // stream to close and only renames. Releasing it is tied to a successful open(), as there
        // is no stream otherwise.
        if (result.wasOk())
            result = createOutputWriter (options.format, outputFile.releaseStream(), sampleRate, numChannels, writer);

        if (result.failed())
            return result;

        RenderSettings settings;
        settings.bpm = options.bpm;
        settings.blockSize = options.blockSize;
        settings.tailFrames = tailFrames;
        settings.rollChanges = options.rollChanges;

        ProgressBar progressBar;
        const bool showProgress = ProgressBar::isWanted ((double) (reader->lengthInSamples + settings.tailFrames) / sampleRate);
        // Captures progressBar and showProgress by reference, so both have to outlive the call to
        // renderAudio.
        const auto progress = [&] (juce::int64 done, juce::int64 total)
        {
            if (showProgress)
                progressBar.show (done, total);
        };

        RenderStats stats;
        result = renderAudio (processor, *reader, *writer, settings, progress, stats);
        // Called before the result is looked at, so it runs after a failed render as well.
        progressBar.finish();

        // Destroying the writer completes the file's header and closes the temporary file.
        writer.reset();

        // After a failure nothing is renamed, and an older file at OUT stays as it was.
        if (result.wasOk())
            result = outputFile.commit();

        // OUT has already been replaced at this point, so a failure here is returned although the
        // new audio is in place.
        if (result.wasOk())
            result = report.write (renderReportJson (stats));

        return result;
    }
} // namespace

juce::Result runRenderCommand (const juce::StringArray& words)
{
    RenderOptions options;
    const auto result = parseRenderOptions (words, options);
    return result.wasOk() ? render (options) : result;
}

} // namespace tumbrix::cli
