#include "AllocationCounter.h"
#include "LockCounter.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

} // namespace

/** A host's two threads at once: the audio thread plays without pause while the message thread runs
    the open editor's timer, throws the dice and goes back, turns the knobs and the switch, paints,
    and saves and loads the state; and, as the standalone application, drops a file on the window,
    goes back to the beat and moves the tempo, each making a loop that the audio thread takes. Built
    with ThreadSanitizer (make test-tsan), any data race between them fails the run; in every build
    the audio thread must neither allocate, lock nor stop.
*/
TEST (Concurrency, AudioThreadPlaysWhileTheMessageThreadDrivesTheEditorAndTheState)
{
    constexpr int blockSize = 128;
    constexpr int rounds = 300;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-concurrency-" + juce::Uuid().toString());
    folder.createDirectory();
    const auto dropped = folder.getChildFile ("dropped.wav");

    {
        auto stream = std::make_unique<juce::FileOutputStream> (dropped);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        stream.release();
        juce::AudioBuffer<float> audio (2, 4410);
        audio.clear();
        audio.setSample (0, 100, 0.5f);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    TumbrixProcessor processor;
    processor.playOwnInput (folder.getChildFile ("Tumbrix.standalone"));
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::atomic<std::size_t> audioAllocations { 0 };
    std::atomic<std::size_t> audioLocks { 0 };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           juce::Random noise (3);
                           const AllocationCounter counter;
                           const LockCounter locks;

                           while (running.load())
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < blockSize; ++i)
                                       buffer.setSample (ch, i, 0.4f * (noise.nextFloat() - 0.5f));

                               processor.processBlock (buffer, midi);

                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < blockSize; ++i)
                                       if (! std::isfinite (buffer.getSample (ch, i)))
                                           finite.store (false);

                               blocks.fetch_add (1);
                           }

                           audioAllocations.store (counter.count());
                           audioLocks.store (locks.count()); });

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* window = dynamic_cast<TumbrixEditor*> (editor.get());
    ASSERT_NE (window, nullptr);
    juce::Image canvas (juce::Image::ARGB, TumbrixEditor::editorWidth, TumbrixEditor::editorHeight, true);

    juce::MemoryBlock saved;
    juce::Random random (11);

    for (int i = 0; i < rounds; ++i)
    {
        window->timerCallback();

        switch (i % 6)
        {
            case 0:
                window->rollButton.onClick();
                break;
            case 1:
                window->dice.onRoll();
                break;
            case 2:
                window->backButton.onClick();
                break;
            case 3:
                window->wildKnob.setValue (random.nextDouble(), juce::sendNotificationSync);
                break;
            case 4:
                window->twinButton.setToggleState (! window->twinButton.getToggleState(), juce::sendNotificationSync);
                break;
            case 5:
                window->mixKnob.setValue (random.nextDouble(), juce::sendNotificationSync);
                break;
        }

        if (i % 10 == 0)
        {
            saved.reset();
            processor.getStateInformation (saved);
        }

        if (i % 10 == 5)
            processor.setStateInformation (saved.getData(), (int) saved.getSize());

        if (i % 25 == 0)
        {
            juce::Graphics g (canvas);
            window->paintEntireComponent (g, true);
        }

        if (i % 30 == 7)
            window->filesDropped ({ dropped.getFullPathName() }, 0, 0);

        if (i % 30 == 22)
            window->standaloneControls->beatButton.onClick();

        if (i % 20 == 13)
            processor.ownInput->setTempo (80.0 + i % 50);

        processor.ownInput->refresh();

        // Lets the framework deliver what it posted (attachments, the state tree's flush).
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // The audio thread has played on throughout, and picks up the last values.
    const int before = blocks.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (blocks.load() < before + 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    running.store (false);
    audio.join();

    processor.editorBeingDeleted (window);
    editor.reset();

    EXPECT_GE (blocks.load(), before + 50);
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (audioAllocations.load(), 0u);
    EXPECT_EQ (audioLocks.load(), 0u);
    EXPECT_EQ (processor.chain.appliedSettings().roll, processor.currentRoll());
    processor.ownInput.reset(); // it writes its settings as it goes
    folder.deleteRecursively();

    // What was saved under way loads whole into a fresh processor.
    TumbrixProcessor copy;
    setPlain (copy, "roll", 1.0f);
    copy.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    copy.getStateInformation (again);
    EXPECT_EQ (again, saved);
}
