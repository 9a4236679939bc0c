/*
 * Renders one input file once per chosen roll, each to its own WAV in a folder, and lists the
 * results in that folder's index. The command line is first turned into an AuditionOptions with a
 * list of rolls; then a pool of threads takes rolls from a shared counter, each rendering with its
 * own reader and processor. The options stay unchanged while threads run, and each thread writes
 * only the outcome slot of the roll it took. The main thread draws progress, joins the workers,
 * and only then reads the outcomes and writes the index. A signal or a failed roll stops new rolls
 * from starting, but the finished ones are still indexed.
 */
#include "AuditionCommand.h"

#include "AudioFiles.h"
#include "AuditionIndex.h"
#include "FavouritesCommand.h"
#include "FindCommand.h"
#include "Json.h"
#include "Parameters.h"
#include "Progress.h"
#include "Rendering.h"
#include "ReplacingFile.h"
#include "Tempo.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tumbrix::cli
{

namespace
{
    // The soft limit approaches this magnitude and never reaches it, so no rendered sample is louder.
    constexpr float softLimitPeak = 0.98f;
    // How many matching rolls are rendered when --limit is not given; lists from --rolls and
    // --favourite are not cut by it.
    constexpr int defaultLimit = 50;

    // Set by SIGINT or SIGTERM: renders stop before their next block and no new roll starts.
    std::atomic<bool> interrupted { false };

    // Runs as a signal handler, where very little is allowed, so it does no more than set an
    // atomic flag that the workers poll.
    void noteInterrupt (int) { interrupted.store (true); }

    /** Catches SIGINT and SIGTERM while it lives, so temporary files are removed before the tool exits. */
    class InterruptCatcher
    {
    public:
        InterruptCatcher()
        {
            // Cleared before the handlers are installed: the other way round, a signal arriving
            // between the two steps would be forgotten.
            interrupted.store (false);
            previousInterrupt = std::signal (SIGINT, noteInterrupt);
            previousTerminate = std::signal (SIGTERM, noteInterrupt);
        }

        // Puts back the handlers found at construction, so a signal after the run acts as it did
        // before.
        ~InterruptCatcher()
        {
            std::signal (SIGINT, previousInterrupt);
            std::signal (SIGTERM, previousTerminate);
        }

    private:
        void (*previousInterrupt) (int) = SIG_DFL;
        void (*previousTerminate) (int) = SIG_DFL;
    };

    // Filled by parseAuditionOptions, except for inputRms, which audition() measures before the
    // threads start. After that the workers share it without a lock, so nothing may change it
    // while they run.
    struct AuditionOptions
    {
        juce::File input;
        juce::File folder;
        // Rendered in this order. Both --rolls and --favourite drop duplicates, because two
        // renders of one roll would want the same file name.
        std::vector<int> rolls;
        std::map<int, Favourite> favourites; // by roll: each --favourite, played with its wild and twin
        ParameterFlags parameters;
        float wild = 0.5f;
        bool twin = true;
        double bpm = 120.0;
        int blockSize = 512;
        double tailSeconds = 0.0;
        int jobs = 1;
        bool matchLevel = false;
        // Measured only with --match-level; 0 also stands for a silent or empty input, for which
        // levelMatchingGain does not match levels.
        double inputRms = 0.0;
    };

    /** What one finished roll wrote, for the index. */
    struct RollOutcome
    {
        int roll = 0;
        juce::String fileName;
        ParameterValues values; // what the processor played it with
        // Peak and RMS describe the file as written, so with --match-level they include the gain.
        float peak = 0.0f;
        double rms = 0.0;
        double gainDb = 0.0;
        std::array<float, numBlocks> blockLevels {};
        // Set once the file has been committed; rowsOf leaves out outcomes without it.
        bool finished = false;
    };

    /** Keeps a whole render in memory, so it can be scaled before it is written. */
    class MemoryWriter : public juce::AudioFormatWriter
    {
    public:
        // There is no stream behind this writer, hence the null pointer. The buffer gets its full
        // size here, and its length is an int, so the caller must rule out larger frame counts
        // first.
        MemoryWriter (double rate, int channels, juce::int64 totalFrames)
            : juce::AudioFormatWriter (nullptr, "memory", rate, (unsigned int) channels, 32)
            , audio (channels, (int) totalFrames)
        {
            // Makes the base class pass float samples through as they are, which the cast in
            // write() relies on.
            usesFloatingPointData = true;
        }

        bool write (const int** samples, int numSamples) override
        {
            // The buffer never grows: a block that would run past the announced length is refused
            // whole, and nothing of it is copied.
            if (written + numSamples > audio.getNumSamples())
                return false;

            // A floating-point writer is handed the float samples themselves.
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                audio.copyFrom (channel, written, reinterpret_cast<const float*> (samples[channel]), numSamples);

            written += numSamples;
            return true;
        }

        juce::AudioBuffer<float> audio;

    private:
        // Frames stored so far, which is also where the next block goes.
        int written = 0;
    };

    // Takes one RMS over all channels together, reading in chunks so that a long file need not fit
    // in memory. In a stereo file with one channel constantly at 0.5 and the other silent, the
    // mean square is 0.125 and the RMS about 0.354.
    juce::Result measureRms (juce::AudioFormatReader& reader, double& rms)
    {
        constexpr int chunk = 65536;
        juce::AudioBuffer<float> block ((int) reader.numChannels, chunk);
        double sumOfSquares = 0.0;

        for (juce::int64 position = 0; position < reader.lengthInSamples; position += chunk)
        {
            // The last chunk may be shorter: 100000 frames are read as 65536 and then 34464.
            const int n = (int) juce::jmin ((juce::int64) chunk, reader.lengthInSamples - position);

            if (! reader.read (&block, 0, n, position, true, true))
                return juce::Result::fail ("reading the input failed at frame " + juce::String (position));

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
            {
                const float* samples = block.getReadPointer (channel);

                for (int i = 0; i < n; ++i)
                    sumOfSquares += (double) samples[i] * (double) samples[i];
            }
        }

        const double count = (double) reader.lengthInSamples * reader.numChannels;
        // An input without frames gives 0 instead of a division by zero.
        rms = count > 0.0 ? std::sqrt (sumOfSquares / count) : 0.0;
        return juce::Result::ok();
    }

    // Brings the output's RMS to the input's, unless that would lift the peak above the soft limit's.
    float levelMatchingGain (double inputRms, float peak, double outputRms)
    {
        // Silence on either side gives no usable ratio, so the gain then starts at 1. With an
        // input RMS of 0.2 and an output RMS of 0.1 it starts at 2.
        float gain = outputRms > 0.0 && inputRms > 0.0 ? (float) (inputRms / outputRms) : 1.0f;

        if (peak > 0.0f && peak * gain > softLimitPeak)
        {
            // The peak wins over the RMS match: a gain of 2 on a peak of 0.6 would reach 1.2, so
            // it becomes 0.98 / 0.6, about 1.63.
            gain = softLimitPeak / peak;

            // Rounding in the division can leave the product a hair above the limit, so the gain
            // steps down one float at a time until it fits.
            while (peak * gain > softLimitPeak)
                gain = std::nextafter (gain, 0.0f);
        }

        return gain;
    }

    // Runs on a worker thread. It opens its own reader and processor, so concurrent rolls share
    // just the constant options and the interrupt flag. The output is committed only if all steps
    // succeeded.
    juce::Result renderRoll (const AuditionOptions& options, int rollNumber, RollOutcome& outcome)
    {
        outcome.roll = rollNumber;
        outcome.fileName = auditionFileName (options.input.getFileNameWithoutExtension(), rollNumber);

        std::unique_ptr<juce::AudioFormatReader> reader;
        auto result = openAudioInput (options.input, reader);

        if (result.failed())
            return result;

        const int numChannels = (int) reader->numChannels;
        const double sampleRate = reader->sampleRate;

        // A fresh processor set up exactly as render sets up its own.
        TumbrixProcessor processor;
        auto parameters = options.parameters;

        // The favourite's settings are laid over a copy of the shared flags, so they apply to this
        // roll alone.
        if (const auto favourite = options.favourites.find (rollNumber); favourite != options.favourites.end())
            parameters = withFavourite (parameters, favourite->second);

        parameters.roll = rollNumber;
        applyParameterFlags (processor, parameters);
        // Read back from the processor rather than copied from the flags, so the index records
        // what is really in effect, defaults included.
        outcome.values = currentParameterValues (processor);
        result = prepareProcessor (processor, numChannels, sampleRate, options.blockSize);

        ReplacingFile outputFile (options.folder.getChildFile (outcome.fileName));

        if (result.wasOk())
            result = outputFile.open();

        if (result.failed())
            return result;

        RenderSettings settings;
        settings.bpm = options.bpm;
        settings.blockSize = options.blockSize;
        // Rounded to the nearest frame: 1.5 seconds at 44100 Hz are 66150 frames.
        settings.tailFrames = (juce::int64) std::llround (options.tailSeconds * sampleRate);
        settings.stop = &interrupted;

        // Progress within a render is dropped, because the bar counts whole rolls and several
        // renders run at once.
        const auto noProgress = [] (juce::int64, juce::int64) {};
        RenderStats stats;
        std::unique_ptr<juce::AudioFormatWriter> writer;

        // Without level matching the gain is not needed, so samples go straight to the file as
        // they are rendered.
        if (! options.matchLevel)
        {
            result = createFloatWavWriter (outputFile.releaseStream(), sampleRate, numChannels, writer);

            if (result.wasOk())
                result = renderAudio (processor, *reader, *writer, settings, noProgress, stats);

            outcome.peak = stats.peak;
            // An AudioBuffer counts its frames in an int, so the input and tail together may have
            // at most 2147483647, about 12.4 hours at 48000 Hz.
            outcome.rms = stats.rms;
        }
        else if (reader->lengthInSamples + settings.tailFrames > std::numeric_limits<int>::max())
        {
            result = juce::Result::fail ("too long for --match-level, which holds each render in memory");
        }
        else
        {
            MemoryWriter memory (sampleRate, numChannels, reader->lengthInSamples + settings.tailFrames);
            result = renderAudio (processor, *reader, memory, settings, noProgress, stats);

            // The gain depends on the peak and RMS of the complete render, which is why the audio
            // had to be held back until now.
            const float gain = levelMatchingGain (options.inputRms, stats.peak, stats.rms);
            memory.audio.applyGain (gain);
            outcome.peak = stats.peak * gain;
            outcome.rms = stats.rms * gain;
            // A gain of 2 is listed as about 6.02 dB, and a gain of 1 as 0 dB.
            outcome.gainDb = 20.0 * std::log10 ((double) gain);

            if (result.wasOk())
                result = createFloatWavWriter (outputFile.releaseStream(), sampleRate, numChannels, writer);

            if (result.wasOk() && ! writer->writeFromAudioSampleBuffer (memory.audio, 0, memory.audio.getNumSamples()))
                result = juce::Result::fail ("writing the output failed");
        }

        // Destroying the writer completes the WAV header and closes the temporary file.
        writer.reset();

        // Must follow the reset above, since the header is rewritten with the final frame count
        // when the writer is destroyed.
        if (result.wasOk())
            result = outputFile.commit();

        // These are the levels measured during the render; the level-matching gain is not applied
        // to them.
        outcome.blockLevels = stats.blockLevels;
        return result;
    }

    // Draws the recipe again from the roll, wild and twin, and names its active blocks in chain
    // order. The arguments must be the values the roll was played with, or the names would
    // describe another chain.
    juce::StringArray chainNames (int rollNumber, float wild, bool twin)
    {
        const auto recipe = roll (rollNumber, wild, twin);
        juce::StringArray names;

        for (const int block : chainOrder)
            if (recipe.active[block])
                names.add (blockName (block));

        return names;
    }

    /** The index's rows for the files this run finished. */
    std::vector<IndexRow> rowsOf (const AuditionOptions& options, const std::vector<RollOutcome>& outcomes)
    {
        std::vector<IndexRow> rows;

        for (const auto& outcome : outcomes)
        {
            // Skips rolls that failed, were stopped or were never taken by a worker.
            if (! outcome.finished)
                continue;

            IndexRow row;
            row.roll = outcome.roll;
            row.file = outcome.fileName;
            const auto& v = outcome.values;
            // The tempo comes from the options because it is a render setting, not one of the
            // processor's values read back; it is the same for all rolls of a run.
            row.settings = AuditionSettings { v.wild, v.mix, v.out, v.twin, v.match, options.bpm };
            row.chain = chainNames (outcome.roll, v.wild, v.twin);
            row.peak = outcome.peak;
            row.rms = outcome.rms;
            row.gainDb = outcome.gainDb;
            row.blockLevels = outcome.blockLevels;
            rows.push_back (row);
        }

        return rows;
    }

    // Checks the folder once, up front, so that a bad path gives one clear message instead of a
    // failure in each worker.
    juce::Result prepareFolder (const juce::File& folder)
    {
        if (folder.existsAsFile())
            return juce::Result::fail ("cannot write to " + folder.getFullPathName() + ": it is a file");

        if (! folder.isDirectory() && folder.createDirectory().failed())
            return juce::Result::fail ("cannot create the folder " + folder.getFullPathName());

        if (! folder.hasWriteAccess())
            return juce::Result::fail ("cannot write to " + folder.getFullPathName());

        return juce::Result::ok();
    }

    juce::Result audition (AuditionOptions& options)
    {
        {
            // The input is checked, and measured for --match-level, before any thread starts.
            std::unique_ptr<juce::AudioFormatReader> reader;
            auto result = openAudioInput (options.input, reader);

            if (result.wasOk() && options.matchLevel)
                result = measureRms (*reader, options.inputRms);

            if (result.failed())
                return result;
        }

        // Comes after the input check, so an unreadable input does not leave a new empty folder
        // behind.
        if (const auto result = prepareFolder (options.folder); result.failed())
            return result;

        // The files earlier runs wrote into the folder stay listed beside this run's.
        std::vector<IndexRow> earlierRows;

        // Read before rendering, so an index that cannot be read stops the run before any roll is
        // spent on it.
        if (const auto result = readIndex (options.folder, earlierRows); result.failed())
            return result;

        // Must exist before the first worker and last until the index is written: from here a
        // signal ends the run in order instead of killing the process.
        const InterruptCatcher catcher;
        const size_t total = options.rolls.size();
        // Sized once and never resized, because workers hold references into it. Each index is
        // handed to one worker, so the elements need no lock.
        std::vector<RollOutcome> outcomes (total);
        std::atomic<size_t> next { 0 };
        std::atomic<int> done { 0 };
        std::atomic<bool> failed { false };
        std::mutex errorLock;
        juce::String firstError;

        // Wakes the waiting main thread as soon as a roll or a worker finishes.
        std::mutex progressLock;
        std::condition_variable progressed;
        const auto notifyProgress = [&]
        {
            {
                // The empty locked section closes a gap: without it, the counters could change and
                // the notification go out after the main thread tested its condition but before it
                // slept, and the wake-up would be lost until the timeout.
                const std::lock_guard<std::mutex> lock (progressLock);
            }
            progressed.notify_all();
        };

        const auto work = [&]
        {
            for (;;)
            {
                // Tested between rolls. After a failure, renders already under way run to their
                // end and are indexed; an interrupt also reaches into them through settings.stop.
                if (failed.load() || interrupted.load())
                    return;

                // The atomic increment gives each index to exactly one worker. The counter may run
                // past total, by at most one step per worker.
                const size_t index = next++;

                if (index >= total)
                    return;

                auto& outcome = outcomes[index];
                const auto result = renderRoll (options, options.rolls[index], outcome);
                outcome.finished = result.wasOk();

                if (result.failed())
                {
                    const std::lock_guard<std::mutex> lock (errorLock);

                    // Only the first failure sets the message; later ones find the flag already
                    // true.
                    if (! failed.exchange (true))
                        firstError = "audition: roll " + juce::String (options.rolls[index]) + ": " + result.getErrorMessage();
                }

                // Counts failed rolls too, so the bar shows rolls dealt with, while the closing
                // message counts files written.
                ++done;
                notifyProgress();
            }
        };

        // No more threads than rolls. At least one starts, since runAuditionCommand returns early
        // for an empty list and --jobs is at least 1.
        const int numThreads = (int) juce::jmin ((size_t) options.jobs, total);
        // Set to the full count before any thread starts; counting up inside the threads could let
        // the loop below see 0 and leave too early.
        std::atomic<int> running { numThreads };
        std::vector<std::thread> workers;

        for (int i = 0; i < numThreads; ++i)
            workers.emplace_back ([&]
                                  {
                                      work();
                                      // Lowered before notifying, so the woken main thread finds
                                      // the new count.
                                      --running;
                                      notifyProgress(); });

        ProgressBar progressBar;
        const bool showProgress = isatty (STDERR_FILENO) != 0;

        for (int shown = -1; running.load() > 0;)
        {
            shown = done.load();

            if (showProgress)
                progressBar.show (shown, (juce::int64) total);

            std::unique_lock<std::mutex> lock (progressLock);
            // Wakes when the count differs from the one just drawn or the last worker ends, and
            // otherwise after 100 ms.
            progressed.wait_for (lock, std::chrono::milliseconds (100), [&]
                                 { return running.load() == 0 || done.load() != shown; });
        }

        // Joining makes the workers' writes to outcomes and firstError visible here, so both are
        // read below without a lock.
        for (auto& worker : workers)
            worker.join();

        if (showProgress)
        {
            // Drawn once more because the loop can end before the last rolls were shown.
            progressBar.show (done.load(), (juce::int64) total);
            progressBar.finish();
        }

        // Whatever finished is listed, so the index always describes the files that are there.
        const auto indexResult = writeIndex (options.folder, mergeIndex (earlierRows, rowsOf (options, outcomes), options.folder));
        const auto written = std::count_if (outcomes.begin(), outcomes.end(), [] (const auto& o)
                                            { return o.finished; });

        // Tested before failed, because a render cut short by a signal may also have recorded an
        // error, and the interrupt is the real reason. A problem with the index is reported only
        // when neither applies.
        if (interrupted.load())
            return juce::Result::fail ("audition: interrupted after " + juce::String ((int) written) + " of " + juce::String ((int) total) + " files");

        if (failed.load())
            return juce::Result::fail (firstError);

        if (indexResult.failed())
            return indexResult;

        std::cout << written << (written == 1 ? " file" : " files") << " and index.json, index.csv written to " << options.folder.getFullPathName() << "\n";
        return juce::Result::ok();
    }

    /** The rolls of the favourites named, in the order given, each played with its own wild and twin
        unless --wild or --twin says otherwise; they stand instead of --rolls and a selection.
    */
    juce::Result readFavourites (const FlagReader& flags, const juce::StringArray& whereConditions, const juce::StringArray& names, AuditionOptions& options)
    {
        for (const auto* flag : { "--rolls", "--on", "--off", "--from", "--to", "--limit" })
            if (flags.text (flag))
                return juce::Result::fail (juce::String ("audition: --favourite and ") + flag + " cannot be combined");

        // Passed in separately, since --where was already taken out of the words and flags knows
        // nothing of it.
        if (! whereConditions.isEmpty())
            return juce::Result::fail ("audition: --favourite and --where cannot be combined");

        for (const auto& name : names)
        {
            Favourite favourite;

            if (const auto found = findFavourite ("audition: --favourite", name, favourite); found.failed())
                return found;

            // insert() leaves an existing entry alone and returns it, so a roll named twice is
            // compared with its first favourite.
            const auto [earlier, isNew] = options.favourites.insert ({ favourite.roll, favourite });

            // Favourites of roll 12 with wild 0.5 and 0.8 would both need the file ending in
            // "-roll0012.wav", so they are refused. With equal wild and twin the second one is
            // simply dropped.
            if (! isNew && (earlier->second.wild != favourite.wild || earlier->second.twin != favourite.twin))
                return juce::Result::fail ("audition: --favourite \"" + name + "\" and another favourite named are both roll " + juce::String (favourite.roll) + ", with another wild or twin; audition writes one file per roll");

            if (isNew)
                options.rolls.push_back (favourite.roll);
        }

        return juce::Result::ok();
    }

    juce::Result parseAuditionOptions (const juce::StringArray& words, AuditionOptions& options)
    {
        // The repeatable flags are taken out in two passes, each working on what the one before
        // left over, because parseArguments keeps just the last value of an ordinary value flag.
        juce::StringArray afterFavourites, rest, whereConditions, favouriteNames;
        auto result = takeRepeatedFlag (words, "--favourite", afterFavourites, favouriteNames);

        if (result.wasOk())
            result = takeRepeatedFlag (afterFavourites, "--where", rest, whereConditions);

        auto valueFlags = selectionValueFlags();
        // A flag read further down must be in this list or among the selection's flags, or
        // parseArguments rejects it as unknown.
        valueFlags.addArray ({ "--mix", "--out", "--match", "--bpm", "--block", "--tail", "--rolls", "--jobs" });

        ParsedArguments parsed;

        if (result.wasOk())
            result = parseArguments (rest, valueFlags, { "--match-level" }, parsed);

        // Guarantees the two positionals that are indexed below.
        if (result.wasOk())
            result = expectPositionals (parsed, { "IN", "OUTDIR" }, "audition");

        if (result.failed())
            return result;

        // Holds a reference to parsed, which therefore has to outlive it.
        FlagReader flags (parsed);
        options.input = fileArgument (parsed.positionals[0]);
        options.folder = fileArgument (parsed.positionals[1]);
        options.parameters = readParameterFlags (flags);
        options.bpm = readTempo (flags).value_or (options.bpm);
        options.blockSize = flags.integer ("--block", 1, 65536).value_or (options.blockSize);
        options.tailSeconds = flags.number ("--tail", 0.0, 600.0).value_or (options.tailSeconds);
        options.jobs = flags.integer ("--jobs", 1, 256).value_or (juce::SystemStats::getNumCpus());
        options.matchLevel = flags.has ("--match-level");
        const int limit = flags.integer ("--limit", 1, 9999).value_or (defaultLimit);

        RollSelection selection;
        result = readSelection (flags, whereConditions, selection);

        if (result.failed())
            return result;

        options.wild = selection.wild;
        options.twin = selection.twin;

        // Ends the parsing here: readFavourites itself refuses --rolls and the selection flags, so
        // none of them is silently ignored.
        if (! favouriteNames.isEmpty())
            return readFavourites (flags, whereConditions, favouriteNames, options);

        if (const auto list = flags.text ("--rolls"))
        {
            for (const auto* flag : { "--on", "--off", "--from", "--to", "--limit" })
                if (flags.text (flag))
                    return juce::Result::fail (juce::String ("audition: --rolls and ") + flag + " cannot be combined");

            if (! whereConditions.isEmpty())
                return juce::Result::fail ("audition: --rolls and --where cannot be combined");

            result = parseRollList (*list, options.rolls);

            // An empty list text has no items, so parseRollList accepts it without adding a roll.
            if (result.wasOk() && options.rolls.empty())
                result = juce::Result::fail ("audition: --rolls lists no roll");

            return result;
        }

        // No roll matching is an answer, as it is for find, not a failure.
        options.rolls = selection.select (limit);
        return juce::Result::ok();
    }
} // namespace

// Appends rolls in the order written and drops repeats: "3,1-4" gives 3, 1, 2, 4. On failure,
// rolls from earlier items may already have been added, so the caller must not use them.
juce::Result parseRollList (const juce::String& text, std::vector<int>& rolls)
{
    const auto failure = [&text] (const juce::String& why)
    { return juce::Result::fail ("--rolls \"" + text + "\": " + why); };
    const auto readRoll = [] (const juce::String& word, int& value)
    {
        // The length limit comes before the conversion, so the number cannot overflow. "0012"
        // reads as 12, "00012" is refused, and "0" fails the range check below.
        if (word.isEmpty() || ! word.containsOnly ("0123456789") || word.length() > 4)
            return false;

        value = word.getIntValue();
        return value >= 1 && value <= 9999;
    };

    // Indexed by the roll itself, so 9999 needs 10000 entries; entry 0 stays unused.
    std::array<bool, 10000> seen {};

    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto trimmed = item.trim();
        const bool isRange = trimmed.containsChar ('-');
        int first = 0, last = 0;

        // A single roll is read as both ends of its range. A range splits at its first dash, so
        // "1-2-3" leaves "2-3" as its end and is refused, as are an empty item and spaces around
        // the dash.
        if (! readRoll (isRange ? trimmed.upToFirstOccurrenceOf ("-", false, false) : trimmed, first) || ! readRoll (isRange ? trimmed.fromFirstOccurrenceOf ("-", false, false) : trimmed, last))
            return failure ("\"" + trimmed + "\" is not a roll from 1 to 9999 or a range such as 1-20");

        if (first > last)
            return failure ("the range " + trimmed + " runs backwards");

        for (int r = first; r <= last; ++r)
            if (! std::exchange (seen[(size_t) r], true))
                rolls.push_back (r);
    }

    return juce::Result::ok();
}

// Four digits fit the highest roll, 9999, and make names sort in roll order: stem "song" and roll
// 7 give "song-roll0007.wav".
juce::String auditionFileName (const juce::String& stem, int rollNumber)
{
    return stem + "-roll" + juce::String (rollNumber).paddedLeft ('0', 4) + ".wav";
}

juce::Result runAuditionCommand (const juce::StringArray& words)
{
    AuditionOptions options;
    const auto result = parseAuditionOptions (words, options);

    // Handled before audition(), so a selection without matches succeeds and neither creates the
    // folder nor touches an index.
    if (result.wasOk() && options.rolls.empty())
    {
        std::cout << "0 rolls match the selection: nothing written\n";
        return result;
    }

    return result.wasOk() ? audition (options) : result;
}

} // namespace tumbrix::cli
