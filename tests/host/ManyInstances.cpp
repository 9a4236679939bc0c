// Many instances of each bundle in one process, as a host runs them: 32 instances on 8 audio
// threads, each with its own values, block size and rolls that change at random, while the message
// thread opens and closes an editor on a random instance 50 times and saves and restores the states
// of random instances. Each instance must sound exactly as tumbrix-cli render of its roll sequence,
// its processBlock must neither allocate nor lock, and under ThreadSanitizer (make test-tsan) no
// data race may show. The process's memory per instance is printed.

#include "AudioThreadCounters.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

using namespace tumbrix::host;

namespace
{
constexpr int numInstances = 32;
constexpr int numThreads = 8;
constexpr int editorRounds = 50;
constexpr int blockSizes[] = { 64, 128, 256, 512 };

// Never faster than this many times real time, so that the message thread's work falls inside the
// audio, as it does in a host whose device paces it.
constexpr double maxSpeed = 4.0;

/** 20 s of audio; TUMBRIX_MANY_INSTANCES_SECONDS shortens it where the run is slow (the sanitizer's). */
int audioFrames()
{
    double seconds = 20.0;

    if (const char* text = std::getenv ("TUMBRIX_MANY_INSTANCES_SECONDS"))
        seconds = juce::jlimit (1.0, 20.0, juce::String (text).getDoubleValue());

    return (int) (seconds * sampleRate) / 512 * 512;
}

bool underThreadSanitizer() { return ! counters::available(); }

/** One FNV-1a hash per second of audio over the bits of each sample, channels interleaved, from
    a first frame on; the same for a hosted instance as for the cli's file.
*/
class SegmentHashes
{
public:
    void reset (int numFrames, int fromFrame)
    {
        from = fromFrame;
        values.assign ((size_t) (numFrames + (int) sampleRate - 1) / (size_t) sampleRate, offsetBasis);
    }

    void add (const juce::AudioBuffer<float>& audio, int numSamples, juce::int64 firstFrame)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto frame = firstFrame + i;

            if (frame < from)
                continue;

            auto& h = values[(size_t) (frame / (juce::int64) sampleRate)];

            for (int c = 0; c < audio.getNumChannels(); ++c)
            {
                std::uint32_t bits;
                std::memcpy (&bits, audio.getReadPointer (c, i), sizeof (bits));

                for (int b = 0; b < 4; ++b)
                    h = (h ^ ((bits >> (8 * b)) & 0xffu)) * prime;
            }
        }
    }

    std::vector<std::uint64_t> values;

private:
    static constexpr std::uint64_t offsetBasis = 14695981039346656037ull;
    static constexpr std::uint64_t prime = 1099511628211ull;
    int from = 0;
};

struct RollChange
{
    juce::int64 frame;
    int roll;
};

/** Who may touch an instance's roll: nobody, its audio thread changing it, the message thread
    saving and restoring its state (which must not race with a change, or the restored state would
    undo it).
*/
enum Hold
{
    unheld,
    changing,
    restoring
};

struct Instance
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioProcessorParameter* roll = nullptr;
    // Where the host's Roll shows each roll (normalisedRoll), shared by the instances of a format.
    const std::vector<float>* rollSteps = nullptr;
    Values values {};
    int blockSize = 512;
    int currentRoll = 1;

    // The audio thread's alone while it runs.
    juce::Random random;
    std::vector<RollChange> changes;
    SegmentHashes hashes;
    juce::AudioBuffer<float> block;
    bool finite = true;

    std::atomic<int> hold { unheld };
    std::atomic<juce::int64> done { 0 };
    std::atomic<juce::int64> lastChange { -1 };
};

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

struct MemoryUse
{
    std::size_t heap = 0, resident = 0;

    static MemoryUse now()
    {
        malloc_trim (0);
        const auto info = mallinfo2();
        long pages = 0, resident = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;

            std::fclose (statm);
        }

        return { info.uordblks + info.hblkhd, (std::size_t) resident * (std::size_t) sysconf (_SC_PAGESIZE) };
    }
};

juce::String megabytes (std::size_t bytes) { return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB"; }

juce::String perInstance (const MemoryUse& before, const MemoryUse& after, int count)
{
    const auto heap = after.heap > before.heap ? after.heap - before.heap : 0;
    const auto resident = after.resident > before.resident ? after.resident - before.resident : 0;
    return "heap " + megabytes (heap / (std::size_t) count) + ", resident " + megabytes (resident / (std::size_t) count);
}

/** Deletes a hosted editor. The framework's embedding of an LV2 editor's window (an XEmbedComponent
    in the host's editor) answers some of that window's events with a callback that it posts with a
    bare pointer to itself, which would outlive an editor deleted before the callback ran. So the
    embedding lets go of the window first, and the callbacks it posted until then run, before the
    editor goes.
*/
void close (std::unique_ptr<juce::AudioProcessorEditor> editor)
{
    std::function<void (juce::Component&)> letGo = [&letGo] (juce::Component& c)
    {
        if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (&c))
            embedding->removeClient();

        for (auto* child : c.getChildren())
            letGo (*child);
    };

    letGo (*editor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    editor.reset();
}

/** The audio thread's work for one instance's next block: maybe a roll change first, then the block. */
void playNextBlock (Instance& in, const juce::AudioBuffer<float>& input, AudioThreadCounts& counts)
{
    const auto position = in.done.load();
    const int n = (int) juce::jmin ((juce::int64) in.blockSize, (juce::int64) input.getNumSamples() - position);

    // About one change every three quarters of a second, at a block boundary as a host makes them.
    const int odds = juce::jmax (1, (int) (0.75 * sampleRate) / in.blockSize);

    if (position > 0 && in.random.nextInt (odds) == 0 && in.changes.size() < in.changes.capacity())
    {
        int expected = unheld;

        if (in.hold.compare_exchange_strong (expected, changing))
        {
            int next = in.currentRoll;

            while (next == in.currentRoll)
                next = 1 + in.random.nextInt (9999);

            in.roll->setValue ((*in.rollSteps)[(size_t) (next - 1)]);
            in.currentRoll = next;
            in.changes.push_back ({ position, next });
            in.lastChange = position;
            in.hold = unheld;
        }
    }

    in.block.setSize (2, n, false, false, true);

    for (int c = 0; c < 2; ++c)
        in.block.copyFrom (c, 0, input, c, (int) position, n);

    juce::MidiBuffer midi;
    {
        const AudioThreadCounting counting;
        in.plugin->processBlock (in.block, midi);
        counts += counting.counts();
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            in.finite = in.finite && std::isfinite (in.block.getSample (c, i));

    in.hashes.add (in.block, n, position);
    in.done = position + n;
}

class ManyInstances : public testing::TestWithParam<FormatCase>
{
};

std::string nameOf (const testing::TestParamInfo<FormatCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P (Bundles, ManyInstances, testing::Values (vst3Case(), lv2Case()), nameOf);

TEST_P (ManyInstances, ThirtyTwoOnEightThreadsSoundAsLoneRendersWhileEditorsAndStatesComeAndGo)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the editors need a display: run this under Xvfb (make host-check does)";

    const auto& format = GetParam();
    const bool isLv2 = juce::String (format.name) == "LV2";
    const int frames = audioFrames();
    const auto input = testSignal (frames);

    juce::String error;
    ASSERT_TRUE (counters::selfCheck (error)) << error;

    const auto beforeLoading = MemoryUse::now();
    std::vector<std::unique_ptr<Instance>> instances;
    juce::Random choose (20261 + (isLv2 ? 1 : 0));
    MemoryUse afterOne;
    std::vector<float> rollSteps;

    for (int i = 0; i < numInstances; ++i)
    {
        auto in = std::make_unique<Instance>();
        in->plugin = load (format);
        ASSERT_NE (in->plugin, nullptr) << "instance " << i;

        // Values whose normalised forms are eighths, so that the plain values arrive exact.
        const auto eighth = [&choose]
        { return (float) choose.nextInt (9) / 8.0f; };
        in->values = { 1 + choose.nextInt (9999), eighth(), eighth(), -24.0f + 36.0f * eighth(), choose.nextBool() };
        in->blockSize = blockSizes[i % (int) std::size (blockSizes)];
        in->currentRoll = in->values.roll;
        in->random.setSeed (1000 + i);
        in->changes.reserve (256);
        in->hashes.reset (frames, 0);
        in->block.setSize (2, in->blockSize);
        in->roll = parametersOf (*in->plugin)["roll"];
        ASSERT_NE (in->roll, nullptr);

        if (rollSteps.empty())
            rollSteps = normalisedRolls (*in->roll);

        in->rollSteps = &rollSteps;

        setValues (*in->plugin, in->values);
        in->plugin->prepareToPlay (sampleRate, in->blockSize);
        instances.push_back (std::move (in));

        if (i == 0)
        {
            afterOne = MemoryUse::now();
            ASSERT_TRUE (counters::watchPluginCode (juce::File (isLv2 ? TUMBRIX_LV2_BUNDLE "/libTumbrix.so" : TUMBRIX_VST3_BUNDLE "/Contents/x86_64-linux/Tumbrix.so"), error)) << error;
        }
    }

    const auto afterLoading = MemoryUse::now();

    // The audio threads, each playing its share of the instances block by block, in turn.
    std::atomic<int> editorsDone { 0 }, threadsRunning { numThreads };
    std::vector<AudioThreadCounts> counts (numThreads);
    std::vector<std::thread> audio;
    const auto start = std::chrono::steady_clock::now();

    for (int t = 0; t < numThreads; ++t)
        audio.emplace_back ([&, t]
                            {
                                for (bool more = true; more;)
                                {
                                    more = false;

                                    for (int i = t; i < numInstances; i += numThreads)
                                    {
                                        auto& in = *instances[(size_t) i];
                                        const auto position = in.done.load();

                                        if (position >= frames)
                                            continue;

                                        more = true;

                                        while ((double) position / sampleRate > maxSpeed * secondsSince (start))
                                            std::this_thread::sleep_for (std::chrono::milliseconds (1));

                                        // The last block waits for the message thread's editors.
                                        while (position + in.blockSize >= frames && editorsDone.load() < editorRounds && secondsSince (start) < 600.0)
                                            std::this_thread::sleep_for (std::chrono::milliseconds (1));

                                        playNextBlock (in, input, counts[(size_t) t]);
                                    }
                                }

                                --threadsRunning; });

    // Meanwhile the message thread: editors on random instances, and states saved and restored.
    juce::Random pick (77);
    int stateTrips = 0;
    int editorsShown = 0;

    while (threadsRunning.load() > 0 || editorsDone.load() < editorRounds)
    {
        if (editorsDone.load() < editorRounds)
        {
            auto& in = *instances[(size_t) pick.nextInt (numInstances)];
            std::unique_ptr<juce::AudioProcessorEditor> editor (in.plugin->createEditorIfNeeded());
            EXPECT_NE (editor, nullptr);

            if (editor != nullptr)
            {
                editor->setVisible (true);
                editor->addToDesktop (0);
                const auto shown = juce::Time::getMillisecondCounter();

                while ((editor->getWidth() != 940 || editor->getHeight() != 700) && juce::Time::getMillisecondCounter() - shown < 5000)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

                juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
                editorsShown += editor->getWidth() == 940 && editor->getHeight() == 700 ? 1 : 0;
                close (std::move (editor));
            }

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            ++editorsDone;
        }
        else
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        if (threadsRunning.load() == 0)
            continue;

        auto& in = *instances[(size_t) pick.nextInt (numInstances)];
        int expected = unheld;

        while (! in.hold.compare_exchange_weak (expected, restoring))
        {
            expected = unheld;
            std::this_thread::yield();
        }

        // A change made just before is sent with the block it precedes; the state must hold it.
        const auto changedAt = in.lastChange.load();

        while (in.done.load() <= changedAt)
            std::this_thread::yield();

        juce::MemoryBlock state;
        in.plugin->getStateInformation (state);
        in.plugin->setStateInformation (state.getData(), (int) state.getSize());
        in.hold = unheld;
        ++stateTrips;
    }

    for (auto& thread : audio)
        thread.join();

    const auto wall = secondsSince (start);
    const auto afterPlaying = MemoryUse::now();

    AudioThreadCounts total;

    for (const auto& c : counts)
        total += c;

    size_t changes = 0;

    for (const auto& in : instances)
    {
        EXPECT_TRUE (in->finite);
        changes += in->changes.size();
    }

    std::cout << format.name << ": " << numInstances << " instances on " << numThreads << " threads, " << frames / (int) sampleRate << " s of audio each in "
              << juce::String (wall, 1) << " s, " << changes << " roll changes, " << editorsDone.load() << " editors (" << editorsShown << " at 940 x 700), "
              << stateTrips << " states saved and restored\n";

    // The sanitizer's own allocator and shadow memory would make these figures meaningless.
    if (! underThreadSanitizer())
        std::cout << format.name << ": memory per instance: " << perInstance (beforeLoading, afterLoading, numInstances) << " loaded and prepared; "
                  << perInstance (beforeLoading, afterPlaying, numInstances) << " after playing; each instance after the first adds "
                  << perInstance (afterOne, afterLoading, numInstances - 1) << "\n";

    EXPECT_EQ (editorsDone.load(), editorRounds);
    EXPECT_EQ (editorsShown, editorRounds);
    EXPECT_GT (stateTrips, 0);
    EXPECT_GT (changes, (size_t) numInstances);

    if (underThreadSanitizer())
    {
        std::cout << format.name << ": under ThreadSanitizer: neither allocations and locks nor the sound are checked here (the plain build does)\n";
        return;
    }

    std::cout << format.name << ": on the audio threads, processBlock allocated " << total.pluginAllocations << " times and locked " << total.pluginLocks
              << " times; the framework's host and wrapper around it " << total.frameworkAllocations << " and " << total.frameworkLocks << "\n";
    EXPECT_EQ (total.pluginAllocations, 0u);
    EXPECT_EQ (total.pluginLocks, 0u);

    // Each instance against a lone render of its values and roll sequence, a few renders at a time.
    const auto inputFile = scratch().getChildFile ("many-in.wav");
    writeFloatWav (inputFile, input);
    constexpr int renderersAtOnce = 4;

    for (int first = 0; first < numInstances; first += renderersAtOnce)
    {
        std::vector<std::unique_ptr<juce::ChildProcess>> renders;

        for (int i = first; i < juce::jmin (numInstances, first + renderersAtOnce); ++i)
        {
            const auto& in = *instances[(size_t) i];
            juce::StringArray command { TUMBRIX_CLI_PATH, "render", inputFile.getFullPathName(), scratch().getChildFile ("many-out-" + juce::String (i) + ".wav").getFullPathName() };
            command.addArray (in.values.cliFlags());
            command.addArray ({ "--block", juce::String (in.blockSize) });

            if (! in.changes.empty())
            {
                juce::StringArray schedule;

                for (const auto& change : in.changes)
                    schedule.add (juce::String (change.frame) + ":" + juce::String (change.roll));

                command.addArray ({ "--roll-changes", schedule.joinIntoString (",") });
            }

            renders.push_back (std::make_unique<juce::ChildProcess>());
            ASSERT_TRUE (renders.back()->start (command)) << command.joinIntoString (" ");
        }

        for (size_t k = 0; k < renders.size(); ++k)
        {
            const int i = first + (int) k;
            const auto messages = renders[k]->readAllProcessOutput();
            ASSERT_TRUE (renders[k]->waitForProcessToFinish (120000));
            ASSERT_EQ (renders[k]->getExitCode(), 0u) << messages;

            const auto outFile = scratch().getChildFile ("many-out-" + juce::String (i) + ".wav");
            const auto rendered = readWav (outFile);
            outFile.deleteFile();
            ASSERT_EQ (rendered.getNumSamples(), frames);

            SegmentHashes expected;
            expected.reset (frames, 0);
            expected.add (rendered, rendered.getNumSamples(), 0);

            const auto& in = *instances[(size_t) i];

            for (size_t s = 0; s < expected.values.size(); ++s)
                if (expected.values[s] != in.hashes.values[s])
                {
                    ADD_FAILURE() << format.name << " instance " << i << " (roll " << in.values.roll << ", block " << in.blockSize << ", " << in.changes.size()
                                  << " roll changes) differs from tumbrix-cli render in second " << s;
                    break;
                }
        }
    }

    inputFile.deleteFile();
}

} // namespace
