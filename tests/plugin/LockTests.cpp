/*
 * Runs in two halves. The first takes one lock of each kind in a table on the test's own thread
 * and checks that LockCounter reports that kind. The second relies on the counter: an AudioThread
 * calls processBlock in a loop while the test thread, acting as the message thread, loads states,
 * drives an editor or swaps loops. The audio thread adds its counts to atomics, and waitForBlocks
 * keeps the two sides interleaved by holding the test until more blocks have played. Each of those
 * tests stops the audio thread before it reads the totals and the processor's plain members.
 */
#include "AllocationCounter.h"
#include "LockCounter.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

// The lock counter that the audio path's walk (AudioPathTests.cpp) relies on, and no lock on the
// audio thread while the message thread saves, loads and paints: each test counts, on the thread
// that runs processBlock only, what the counters see.

namespace
{
// Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
// expects 0 to 1. The id must name an existing parameter, since the pointer is used unchecked.
void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

//==============================================================================
struct LockCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    LockCounter::Kind kind;
    // Must leave nothing held when it returns. It runs on the thread that owns the counter.
    std::function<void()> lockAndRelease;
};

// Found by GoogleTest when it prints a parameter. Without it the case would be shown as raw bytes.
void PrintTo (const LockCase& c, std::ostream* os) { *os << c.name; }

class LockCounting : public ::testing::TestWithParam<LockCase>
{
};

TEST_P (LockCounting, SeesEachKindOfLock)
{
    // Results are copied out of the inner scope so that the counter has ended before the
    // expectations run; locks taken while a failure is reported do not mix with those of the case.
    std::size_t seen = 0;
    std::string kinds;
    {
        const LockCounter counter;
        GetParam().lockAndRelease();
        seen = counter.count (GetParam().kind);
        // Text for the failure message: if the expected kind is missing, it shows what was seen
        // instead.
        kinds = counter.seen();
    }

    // At least one, not exactly one, as a case may lock more than once on its way; waitForASignal,
    // for instance, also locks a mutex.
    EXPECT_GE (seen, 1u) << "seen: " << kinds;

    // Nothing is counted once the counter is gone.
    const LockCounter later;
    {
        // Building and ending a nested counter must add nothing to the outer one, and what the
        // first counter saw must not carry over into a new one.
        const LockCounter inner;
    }
    EXPECT_EQ (later.count(), 0u);
}

/** A wait on a condition that another thread signals: the waiter really sleeps in pthread_cond_wait. */
void waitForASignal()
{
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    pthread_mutex_init (&mutex, nullptr);
    pthread_cond_init (&condition, nullptr);
    bool signalled = false;

    std::thread other ([&]
                       {
                           // Gives the waiter time to get into its wait. Were the flag set first,
                           // the loop below would be skipped and no condition wait would be there
                           // to count.
                           std::this_thread::sleep_for (std::chrono::milliseconds (20));
                           pthread_mutex_lock (&mutex);
                           // Changed under the mutex, so the waiter cannot test the flag, miss the
                           // signal and then sleep for good.
                           signalled = true;
                           pthread_cond_signal (&condition);
                           pthread_mutex_unlock (&mutex); });

    pthread_mutex_lock (&mutex);

    // A loop, because a condition wait may wake without a signal. The wait gives up the mutex
    // while it sleeps, which lets the other thread in to set the flag.
    while (! signalled)
        pthread_cond_wait (&condition, &mutex);

    pthread_mutex_unlock (&mutex);
    // The other thread uses the mutex and condition of this stack frame, so it must have ended
    // before they are destroyed.
    other.join();
    pthread_cond_destroy (&condition);
    pthread_mutex_destroy (&mutex);
}

INSTANTIATE_TEST_SUITE_P (
    Kinds,
    LockCounting,
    ::testing::Values (
        LockCase { "CriticalSection", LockCounter::mutexLock, []
                   {
                       juce::CriticalSection section;
                       const juce::ScopedLock lock (section);
                   } },
        LockCase { "CriticalSectionTryEnter", LockCounter::mutexTryLock, []
                   {
                       juce::CriticalSection section;

                       // Nobody else holds the section, so the attempt succeeds; the test of its
                       // result keeps exit paired with a successful entry.
                       if (section.tryEnter())
                           section.exit();
                   } },
        LockCase { "StdMutex", LockCounter::mutexLock, []
                   {
                       std::mutex mutex;
                       const std::lock_guard<std::mutex> lock (mutex);
                   } },
        LockCase { "StdTimedMutex", LockCounter::mutexTimedLock, []
                   {
                       std::timed_mutex mutex;

                       // The mutex is free, so this returns without using up its millisecond. It
                       // is the timed call itself that must be counted.
                       if (mutex.try_lock_for (std::chrono::milliseconds (1)))
                           mutex.unlock();
                   } },
        LockCase { "StdSharedMutexShared", LockCounter::readLock, []
                   {
                       std::shared_mutex mutex;
                       const std::shared_lock<std::shared_mutex> lock (mutex);
                   } },
        LockCase { "StdSharedMutexExclusive", LockCounter::writeLock, []
                   {
                       std::shared_mutex mutex;
                       const std::unique_lock<std::shared_mutex> lock (mutex);
                   } },
        LockCase { "ReadWriteTryLock", LockCounter::readWriteTryOrTimedLock, []
                   {
                       pthread_rwlock_t lock;
                       pthread_rwlock_init (&lock, nullptr);

                       // Zero means the read lock was obtained, and only then may it be released.
                       if (pthread_rwlock_tryrdlock (&lock) == 0)
                           pthread_rwlock_unlock (&lock);

                       pthread_rwlock_destroy (&lock);
                   } },
        LockCase { "ConditionWait", LockCounter::conditionWait, waitForASignal },
        LockCase { "ConditionTimedWait", LockCounter::conditionTimedWait, []
                   {
                       pthread_mutex_t mutex;
                       pthread_cond_t condition;
                       pthread_mutex_init (&mutex, nullptr);
                       pthread_cond_init (&condition, nullptr);
                       // An absolute time at the start of the clock's epoch, long past. The wait
                       // below therefore times out at once and needs no second thread to signal
                       // it.
                       const timespec past { 0, 0 };
                       // A timed wait must be entered with the mutex held, and it holds the mutex
                       // again on return even after a timeout, hence the unlock.
                       pthread_mutex_lock (&mutex);
                       pthread_cond_timedwait (&condition, &mutex, &past);
                       pthread_mutex_unlock (&mutex);
                       pthread_cond_destroy (&condition);
                       pthread_mutex_destroy (&mutex);
                   } },
        LockCase { "WaitableEvent", LockCounter::conditionTimedWait, []
                   {
                       juce::WaitableEvent event;
                       // Nobody signals the event, so the wait ends after 1 ms. The finite timeout
                       // is what makes it a timed wait on a condition.
                       event.wait (1);
                   } },
        LockCase { "Semaphore", LockCounter::semaphoreWait, []
                   {
                       sem_t semaphore;
                       // Starts at 1, so the wait below takes it to 0 and returns without
                       // blocking.
                       sem_init (&semaphore, 0, 1);
                       sem_wait (&semaphore);
                       sem_destroy (&semaphore);
                   } },
        LockCase { "SemaphoreTry", LockCounter::semaphoreTryOrTimedWait, []
                   {
                       sem_t semaphore;
                       // Starts at 0, so the attempt below fails. It is still expected to be
                       // counted: what matters is the call, not its success.
                       sem_init (&semaphore, 0, 0);
                       sem_trywait (&semaphore);
                       sem_destroy (&semaphore);
                   } },
        LockCase { "SpinLock", LockCounter::spinLock, []
                   {
                       pthread_spinlock_t lock;
                       pthread_spin_init (&lock, PTHREAD_PROCESS_PRIVATE);
                       pthread_spin_lock (&lock);
                       pthread_spin_unlock (&lock);
                       pthread_spin_destroy (&lock);
                   } }),
    [] (const auto& p)
    { return std::string (p.param.name); });

//==============================================================================
/** The audio thread of a host: plays blocks without pause until stopped, counting locks and
    allocations inside processBlock.
*/
class AudioThread
{
public:
    // The thread starts inside the initialiser list, so blocks are already playing when the
    // constructor returns. The processor must be prepared before and must outlive this object.
    explicit AudioThread (TumbrixProcessor& p)
        : processor (p)
        , thread ([this]
                  { run(); })
    {
    }

    // Covers a test that leaves early on a failed ASSERT: destroying a thread that is still
    // joinable would end the program.
    ~AudioThread() { stop(); }

    // Lets the current block finish and then waits for the thread, after which the totals are
    // final. It may be called twice, as the destructor does after an explicit stop; the second
    // call finds nothing to join.
    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    // Counts from the moment of the call: at 10 blocks played, a request for 4 waits for 14. After
    // 30 seconds it gives up silently, so a stuck audio thread shows as a low block total rather
    // than a hanging test.
    void waitForBlocks (int more)
    {
        const int target = blocks.load() + more;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (blocks.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> locks { 0 }, allocations { 0 };

private:
    void run()
    {
        constexpr int blockSize = 128;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // A fixed seed gives the same noise on each run.
        juce::Random noise (3);

        while (running.load())
        {
            // Samples lie between -0.2 and 0.2: a draw of 0.75 gives 0.4 * 0.25 = 0.1.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.4f * (noise.nextFloat() - 0.5f));

            // The counters are made on this thread after the buffer is filled, and are read
            // straight after processBlock. The test thread locks and allocates freely meanwhile,
            // so the zeros expected later hold only because a counter sees its own thread alone.
            const LockCounter lockCounter;
            const AllocationCounter allocationCounter;
            processor.processBlock (buffer, midi);
            locks += lockCounter.count();
            allocations += allocationCounter.count();
            // Raised after the totals, so a thread that sees the new block number also finds that
            // block's locks and allocations counted.
            ++blocks;
        }
    }

    TumbrixProcessor& processor;
    std::atomic<bool> running { true };
    // Declared last because members are built in order of declaration: run() may start at once and
    // needs the processor, the flag and the totals ready.
    std::thread thread;
};

class LockFreeWhileTheMessageThreadWorks : public ::testing::Test
{
protected:
    LockFreeWhileTheMessageThreadWorks()
    {
        // Stores the rate and block size in the framework's base class, which prepareToPlay alone
        // does not do. The 128 matches the block size of AudioThread.
        processor.setRateAndBufferSizeDetails (48000.0, 128);
        processor.prepareToPlay (48000.0, 128);
    }

    TumbrixProcessor processor;
};

// The message thread takes the state tree's lock to save and load; the audio thread sees the loaded
// values through the parameters' atomics alone.
TEST_F (LockFreeWhileTheMessageThreadWorks, StateLoadsDuringProcessingTakeNoLockOnTheAudioThread)
{
    std::vector<juce::MemoryBlock> states;

    // Neighbouring states differ in both roll and twin, so each load in the loop below really
    // changes what is being played.
    for (const auto& [roll, twin] : { std::pair { 1234.0f, 1.0f }, std::pair { 77.0f, 0.0f }, std::pair { 9000.0f, 1.0f } })
    {
        TumbrixProcessor source;
        setPlain (source, "roll", roll);
        setPlain (source, "twin", twin);
        source.getStateInformation (states.emplace_back());
    }

    AudioThread audio (processor);

    for (int i = 0; i < 60; ++i)
    {
        // Cycles through the three states. The last pass has i = 59, and 59 % 3 = 2, so the third
        // state is the one left loaded, hence the roll of 9000 expected at the end.
        const auto& state = states[(size_t) i % states.size()];
        processor.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        // Lets work posted to the message thread run while the audio plays.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        audio.waitForBlocks (4);
    }

    // The loop asks for 60 * 4 = 240 blocks and this for 40 more, 5120 samples in which the last
    // roll can be swapped in.
    audio.waitForBlocks (40);
    audio.stop();
    EXPECT_GT (audio.blocks.load(), 240);
    EXPECT_EQ (audio.locks.load(), 0u);
    EXPECT_EQ (audio.allocations.load(), 0u);
    EXPECT_EQ (processor.chain.appliedSettings().roll, 9000);
}

TEST_F (LockFreeWhileTheMessageThreadWorks, AnOpenEditorTakesNoLockOnTheAudioThread)
{
    AudioThread audio (processor);

    for (int round = 0; round < 3; ++round)
    {
        // The caller owns the editor that is handed out, so it is deleted at the end of each round
        // and the next round opens another.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* window = dynamic_cast<TumbrixEditor*> (editor.get());
        ASSERT_NE (window, nullptr);
        juce::Image canvas (juce::Image::ARGB, TumbrixEditor::editorWidth, TumbrixEditor::editorHeight, true);

        for (int tick = 0; tick < 20; ++tick)
        {
            // Called by hand, so the test does not depend on when the timer would fire.
            window->timerCallback();

            // Clicks on ticks 0, 5, 10 and 15, so the roll changes four times a round while blocks
            // play.
            if (tick % 5 == 0)
                window->rollButton.onClick();

            if (tick % 10 == 0)
            {
                juce::Graphics g (canvas);
                // Draws into an image in memory, so the whole paint code runs without a window on
                // screen.
                window->paintEntireComponent (g, true);
            }

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            audio.waitForBlocks (2);
        }

        // The processor must let go of its active editor while that editor still exists; the
        // pointer's owner deletes it right after.
        processor.editorBeingDeleted (window);
    }

    audio.stop();
    EXPECT_GT (audio.blocks.load(), 120);
    EXPECT_EQ (audio.locks.load(), 0u);
    EXPECT_EQ (audio.allocations.load(), 0u);
}
// The standalone application's loops are made, swapped and handed back while the audio thread plays
// them: files dropped one after another, the beat again, a new tempo, the switch flipped. The audio
// thread takes each without a lock or an allocation, and frees none.
TEST_F (LockFreeWhileTheMessageThreadWorks, LoopsLoadedAndSwappedDuringProcessingTakeNoLockNorAllocationOnTheAudioThread)
{
    // The random part of the name keeps test runs that overlap from sharing files.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-lock-loops-" + juce::Uuid().toString());
    folder.createDirectory();
    // Writes half a second of 16-bit noise: 24000 samples at 48 kHz, 22050 at 44.1 kHz. The writer
    // completes the file's header when it is destroyed, so the file is readable once the lambda
    // has returned.
    const auto wav = [&folder] (const char* name, double fileRate, int channels)
    {
        const auto path = folder.getChildFile (name);
        auto stream = std::make_unique<juce::FileOutputStream> (path);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), fileRate, (unsigned int) channels, 16, {}, 0));
        // The writer has taken over the stream, so the pointer must give it up or it would be
        // deleted twice.
        stream.release();
        juce::AudioBuffer<float> audio (channels, (int) fileRate / 2);
        juce::Random noise (7);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.3f * (noise.nextFloat() - 0.5f));

        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return path;
    };
    // The second file differs from the processor's 48 kHz and from its two channels.
    const juce::File files[] = { wav ("stereo.wav", 48000.0, 2), wav ("mono at 44.1 kHz.wav", 44100.0, 1) };
    const auto damaged = folder.getChildFile ("damaged.wav");
    damaged.replaceWithText ("RIFF and nothing else");

    // The path lies in the test's own folder, so the clean-up at the end also takes what is
    // written beside it.
    processor.playOwnInput (folder.getChildFile ("Tumbrix.standalone"));
    processor.prepareToPlay (48000.0, 128);
    auto& input = *processor.ownInput;
    input.refresh();

    AudioThread audio (processor);

    // Twelve rounds alternate the two files, raise the tempo from 90 to 101 and turn the test
    // sound off on rounds 0, 3, 6 and 9. The damaged file, the tempo and the beat follow each
    // other without a wait, so several requests can come before the audio thread has played
    // another block.
    for (int round = 0; round < 12; ++round)
    {
        input.playFile (files[round % 2]);
        audio.waitForBlocks (3);
        input.refresh();
        input.playFile (damaged);
        input.setTempo (90.0 + round);
        input.playBeat();
        audio.waitForBlocks (3);
        input.refresh();
        input.setTestSound (round % 3 != 0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        audio.waitForBlocks (3);
        input.refresh();
    }

    // Every loop offered is taken in the end, and every one left handed back.
    input.setTestSound (true);
    // Wait and refresh are done twice, so that a change made by the first refresh gets blocks and
    // a refresh of its own before the checks.
    audio.waitForBlocks (20);
    input.refresh();
    audio.waitForBlocks (20);
    input.refresh();
    audio.stop();

    EXPECT_GT (audio.blocks.load(), 200);
    EXPECT_EQ (audio.locks.load(), 0u);
    EXPECT_EQ (audio.allocations.load(), 0u);
    EXPECT_FALSE (input.player.hasPending());
    EXPECT_FALSE (input.player.hasRetired());
    ASSERT_NE (input.player.playing(), nullptr);
    // The beat is the last source asked for in each round, after both the good file and the
    // damaged one.
    EXPECT_EQ (input.playedName(), "the beat");
    processor.ownInput.reset(); // it writes its settings as it goes
    folder.deleteRecursively();
}
} // namespace
