// The standalone application's own input, through the processor: the test sound plays in place of the
// input, a dropped file replaces it, the tempo field's tempo drives the synced blocks, and the switch
// and the tempo are written to the settings file and read back by the next run.

#include "Beat.h"
#include "InputLoops.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** A folder of its own for each test, for the settings file and the files dropped. */
class Scratch
{
public:
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** A mono or stereo 32-bit float WAV of a sine, at a rate. */
    juce::File sineWav (const juce::String& name, double fileRate, double hz, double seconds, int channels = 1) const
    {
        const auto path = file (name);
        auto stream = std::make_unique<juce::FileOutputStream> (path);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileRate, (unsigned int) channels, 32, {}, 0));
        stream.release();
        const auto frames = (int) std::lround (seconds * fileRate);
        juce::AudioBuffer<float> audio (channels, frames);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, (float) ((ch == 0 ? 0.5 : 0.25) * std::sin (juce::MathConstants<double>::twoPi * hz * i / fileRate)));

        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return path;
    }

    // A name no other test process can pick at the same time, as a free name looked up first could be.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-standalone-input-" + juce::Uuid().toString());
};

/** A processor with the standalone's own input, prepared, its loop made, playing its input dry. */
class OwnInput : public ::testing::Test
{
protected:
    OwnInput()
    {
        processor.playOwnInput (scratch.file ("Tumbrix.standalone"));
        setPlain (processor, "mix", 0.0f);
        processor.prepareToPlay (rate, blockSize);
        input().refresh();
    }

    tumbrix::StandaloneInput& input() { return *processor.ownInput; }

    /** Plays blocks of quiet noise as the device's input; returns the left output, all of it. */
    std::vector<float> play (int blocks)
    {
        std::vector<float> left;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (5);

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.1f * (noise.nextFloat() - 0.5f));

            processor.processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        return left;
    }

    Scratch scratch;
    TumbrixProcessor processor;
};
} // namespace

TEST_F (OwnInput, TheTestSoundPlaysTheBeatInALoopInPlaceOfTheInput)
{
    ASSERT_TRUE (input().testSoundOn()) << "a first start plays the test sound";
    const int loopFrames = (int) std::lround (tumbrix::loops::beatLoopBeats * rate * 60.0 / 120.0);
    const int lead = (int) std::lround (tumbrix::loops::beatLeadBeats * rate * 60.0 / 120.0);
    const auto beat = tumbrix::makeBeat (lead + loopFrames, rate, 120.0);

    // Past the switch's glide from the input, a loop and a half: the beat's own samples, round and round.
    const int fade = (int) std::lround (rate * tumbrix::LoopPlayer::switchFadeMs / 1000.0);
    const int edge = (int) std::lround (rate * tumbrix::loops::loopEdgeFadeMs / 1000.0);
    const auto out = play (loopFrames * 3 / 2 / blockSize);
    int compared = 0;

    for (int i = fade; i < (int) out.size(); ++i)
    {
        const int inLoop = i % loopFrames;

        if (inLoop < edge || inLoop >= loopFrames - edge)
            continue;

        ASSERT_EQ (out[(size_t) i], beat.getSample (0, lead + inLoop)) << "frame " << i;
        ++compared;
    }

    EXPECT_GT (compared, loopFrames);
}

TEST_F (OwnInput, SwitchedOffTheInputPlaysUntouched)
{
    input().setTestSound (false);
    const auto out = play (20);
    juce::Random noise (5);

    // The same noise as the device's input, past the glide back to it.
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float in = 0.1f * (noise.nextFloat() - 0.5f);

            if (b * blockSize + i > blockSize)
            {
                ASSERT_EQ (out[(size_t) (b * blockSize + i)], in) << "frame " << b * blockSize + i;
            }
        }

        for (int i = 0; i < blockSize; ++i)
            noise.nextFloat(); // the right channel's
    }
}

//==============================================================================
// The tempo field's tempo drives the synced blocks while no host gives one.

namespace
{
/** A transport at a fixed tempo, as a host's. */
struct HostTempo : juce::AudioPlayHead
{
    explicit HostTempo (double bpmToGive)
        : bpm (bpmToGive)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }

    double bpm;
};

/** ECHO's delay, in samples, after one block of roll 53 (ECHO 1/16 and SPACE with TWIN DICE off). */
double echoDelayAfterABlock (TumbrixProcessor& p)
{
    setPlain (p, "roll", 53.0f);
    setPlain (p, "twin", 0.0f);
    setPlain (p, "mix", 1.0f);
    p.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_STREQ (tumbrix::echoDivs()[p.chain.recipe().echoDiv].label, "1/16");
    return p.chain.get<tumbrix::blocks::Echo>().currentDelay();
}

// A sixteenth is a quarter of a beat: at 90 bpm, 60 / 90 / 4 s.
constexpr double sixteenthAt90 = rate * 60.0 / 90.0 / 4.0;
} // namespace

TEST (OwnTempo, TheTempoFieldsTempoIsTheOneEchoFollows)
{
    Scratch scratch;
    TumbrixProcessor p;
    p.playOwnInput (scratch.file ("Tumbrix.standalone"));
    EXPECT_EQ (p.ownTempo.load(), 120.0) << "the field starts at 120";
    ASSERT_TRUE (p.ownInput->setTempo (90.0));
    EXPECT_EQ (p.ownTempo.load(), 90.0);
    EXPECT_NEAR (echoDelayAfterABlock (p), sixteenthAt90, 1.0e-3);
}

TEST (OwnTempo, AHostsTempoStillRules)
{
    Scratch scratch;
    TumbrixProcessor p;
    p.playOwnInput (scratch.file ("Tumbrix.standalone"));
    p.ownInput->setTempo (200.0);
    HostTempo host (90.0);
    p.setPlayHead (&host);
    EXPECT_NEAR (echoDelayAfterABlock (p), sixteenthAt90, 1.0e-3);
    p.setPlayHead (nullptr);
}

TEST (OwnTempo, TakesOnlyTempos30To300)
{
    Scratch scratch;
    TumbrixProcessor p;
    p.playOwnInput (scratch.file ("Tumbrix.standalone"));

    for (const double refused : { 29.9, 300.1, 0.0, -120.0, std::nan ("") })
    {
        EXPECT_FALSE (p.ownInput->setTempo (refused)) << refused;
        EXPECT_EQ (p.ownTempo.load(), 120.0) << refused;
    }

    for (const double taken : { 30.0, 300.0, 97.5 })
    {
        EXPECT_TRUE (p.ownInput->setTempo (taken)) << taken;
        EXPECT_EQ (p.ownTempo.load(), taken);
    }
}

TEST (OwnTempo, AProcessorInAHostHasNoOwnInputAndPlays120WithoutATempo)
{
    TumbrixProcessor p;
    EXPECT_EQ (p.ownInput, nullptr);
    EXPECT_EQ (p.quitOnSignals, nullptr);
    EXPECT_NEAR (echoDelayAfterABlock (p), rate * 60.0 / 120.0 / 4.0, 1.0e-3);
}

//==============================================================================
// The settings: the switch and the tempo between runs, in a file only ever replaced whole.

TEST (StandaloneSettingsFile, TheNextRunPlaysTheSwitchAndTheTempoTheLastOneLeft)
{
    Scratch scratch;
    const auto file = scratch.file ("Tumbrix.standalone");

    {
        TumbrixProcessor first;
        first.playOwnInput (file);
        first.ownInput->setTempo (97.5);
        first.ownInput->setTestSound (false);
    }

    // Written as the file says it, read without the code under test.
    const auto written = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ ((double) written.getProperty ("tempo", {}), 97.5);
    EXPECT_FALSE ((bool) written.getProperty ("testSound", true));

    TumbrixProcessor second;
    second.playOwnInput (file);
    EXPECT_EQ (second.ownTempo.load(), 97.5);
    EXPECT_FALSE (second.ownInput->testSoundOn());
    EXPECT_FALSE (second.ownInput->player.isOn());
}

TEST (StandaloneSettingsFile, AChangeIsWrittenOnceItHasStood)
{
    Scratch scratch;
    const auto file = scratch.file ("Tumbrix.standalone");
    TumbrixProcessor p;
    p.playOwnInput (file);
    p.ownInput->setTempo (140.0);
    p.ownInput->refresh();
    EXPECT_FALSE (file.exists()) << "written at once, a drag of the tempo would write on every step";

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10.0 * tumbrix::StandaloneInput::saveAfterMs;

    while (! file.exists() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (tumbrix::StandaloneInput::tickMs);

    ASSERT_TRUE (file.exists());
    EXPECT_EQ (tumbrix::StandaloneSettings::load (file).tempo, 140.0);
}

TEST (StandaloneSettingsFile, NoFileMeansTheTestSoundOnAt120)
{
    Scratch scratch;
    const auto settings = tumbrix::StandaloneSettings::load (scratch.file ("none"));
    EXPECT_TRUE (settings.testSound);
    EXPECT_EQ (settings.tempo, 120.0);
    EXPECT_FALSE (scratch.file ("none").exists()) << "loading writes nothing";
}

TEST (StandaloneSettingsFile, EveryTempoIsReadBackToTheBit)
{
    // Typed (one decimal, a spread of them: each save waits for the disk), then moved a bpm at a time
    // by the wheel or a drag, and the edges of the range with their neighbours, as a file written by
    // hand may give them.
    std::vector<double> tempos;

    for (int tenths = 300; tenths <= 3000; tenths += 9)
        tempos.push_back (tenths / 10.0);

    int steps = 0;

    for (double bpm = 30.1; bpm <= 300.0; bpm += 1.0)
        if (++steps % 10 == 0)
            tempos.push_back (bpm);

    for (const double edge : { 30.0, 120.0, 300.0 })
        for (const double towards : { 30.0, 300.0 })
            tempos.push_back (std::nextafter (edge, towards));

    Scratch scratch;
    const auto file = scratch.file ("Tumbrix.standalone");

    for (const double tempo : tempos)
    {
        ASSERT_TRUE ((tumbrix::StandaloneSettings { tempo, false }).save (file));
        const auto loaded = tumbrix::StandaloneSettings::load (file);
        ASSERT_EQ (loaded.tempo, tempo) << "written as " << file.loadFileAsString().toStdString();
        EXPECT_FALSE (loaded.testSound);
    }
}

namespace
{
/** Whether two blocks hold the same bytes (the framework's own comparison hands an empty block's null
    data to memcmp).
*/
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.isEmpty() || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}
} // namespace

struct UnreadableSettings
{
    const char* name;
    std::string bytes;
};

void PrintTo (const UnreadableSettings& c, std::ostream* os) { *os << c.name; }

class UnreadableSettingsFile : public ::testing::TestWithParam<UnreadableSettings>
{
};

TEST_P (UnreadableSettingsFile, IsKeptAsideWithItsBytesAndTheDefaultsPlay)
{
    Scratch scratch;
    const auto file = scratch.file ("Tumbrix.standalone");
    const juce::MemoryBlock bytes (GetParam().bytes.data(), GetParam().bytes.size());

    // The framework deletes a file it is to replace with nothing.
    if (bytes.isEmpty())
        ASSERT_TRUE (file.create());
    else
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    // Refused where it stands: the file is never overwritten.
    EXPECT_FALSE ((tumbrix::StandaloneSettings { 150.0, false }).save (file));
    juce::MemoryBlock stillThere;
    file.loadFileAsData (stillThere);
    EXPECT_TRUE (sameBytes (stillThere, bytes));

    const auto loaded = tumbrix::StandaloneSettings::load (file);
    EXPECT_EQ (loaded, tumbrix::StandaloneSettings());
    EXPECT_FALSE (file.exists());

    const auto aside = scratch.file ("Tumbrix.standalone.unreadable");
    juce::MemoryBlock keptAside;
    ASSERT_TRUE (aside.existsAsFile());
    aside.loadFileAsData (keptAside);
    EXPECT_TRUE (sameBytes (keptAside, bytes));

    // A new file starts; a second unreadable one does not take the first one's place.
    ASSERT_TRUE ((tumbrix::StandaloneSettings { 150.0, false }).save (file));
    EXPECT_EQ (tumbrix::StandaloneSettings::load (file), (tumbrix::StandaloneSettings { 150.0, false }));
    file.replaceWithText ("{");
    tumbrix::StandaloneSettings::load (file);
    EXPECT_TRUE (scratch.file ("Tumbrix.standalone.unreadable-2").existsAsFile());
    keptAside.reset();
    aside.loadFileAsData (keptAside);
    EXPECT_TRUE (sameBytes (keptAside, bytes));
}

INSTANTIATE_TEST_SUITE_P (Standalone,
                          UnreadableSettingsFile,
                          ::testing::Values (UnreadableSettings { "Empty", "" },
                                             UnreadableSettings { "NotJson", "tempo = 120" },
                                             UnreadableSettings { "AList", "[120, true]" },
                                             UnreadableSettings { "TempoAsText", "{\"tempo\": \"120\"}" },
                                             UnreadableSettings { "TempoTooSlow", "{\"tempo\": 20}" },
                                             UnreadableSettings { "TempoTooFast", "{\"tempo\": 301}" },
                                             UnreadableSettings { "SwitchAsNumber", "{\"testSound\": 1}" },
                                             UnreadableSettings { "CutShort", "{\"tempo\": 12" },
                                             UnreadableSettings { "TempoTwice", "{\"tempo\": 140, \"tempo\": 150}" },
                                             // Forms that the framework's reader crashes on, asserts on or reads as
                                             // settings: nesting that would exhaust the stack (within the size
                                             // read), a lone surrogate, bytes that are not UTF-8, an integer that
                                             // wraps round to 120, and what follows a NUL byte or the object.
                                             UnreadableSettings { "NestedTooDeep", "{\"tempo\": 140, \"x\": " + std::string (60000, '[') + "}" },
                                             UnreadableSettings { "ALoneSurrogateEscape", "{\"tempo\": 140, \"x\": \"\\ud800\"}" },
                                             UnreadableSettings { "NotUtf8", "{\"tempo\": 140, \"x\": \"caf\xe9\"}" },
                                             UnreadableSettings { "AnIntegerPast64Bits", "{\"tempo\": 18446744073709551736}" },
                                             UnreadableSettings { "ANulByte", std::string ("{\"tempo\": 140}") + '\0' + "{\"x\": 1}" },
                                             UnreadableSettings { "TextAfterTheObject", "{\"tempo\": 140} {\"tempo\": 150}" }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

//==============================================================================
// Files dropped: what plays, and what the window's line says.

TEST_F (OwnInput, ADroppedFilePlaysInALoopInPlaceOfTheBeatAndSaysSo)
{
    input().setTestSound (false);
    const auto file = scratch.sineWav ("drums.wav", rate, 440.0, 0.5);
    input().playFile (file);

    EXPECT_TRUE (input().testSoundOn()) << "a dropped file switches the test sound on";
    EXPECT_EQ (input().playedFile(), file);
    EXPECT_EQ (input().playedName(), "drums.wav");
    EXPECT_EQ (input().message(), "drums.wav plays in a loop");
    EXPECT_FALSE (input().messageIsProblem());

    const auto out = play (60);
    const int at = 20000;
    EXPECT_NEAR (out[(size_t) at], 0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * (at % 24000) / rate), 1.0e-6);

    input().playBeat();
    EXPECT_EQ (input().playedName(), "the beat");
    EXPECT_EQ (input().message(), "");
}

TEST_F (OwnInput, AFileThatCannotBeReadChangesNothingButTheMessage)
{
    const auto* beat = (play (4), input().player.playing());
    ASSERT_NE (beat, nullptr);
    const auto damaged = scratch.file ("song.mp3");
    damaged.replaceWithText ("ID3 not really");
    input().playFile (damaged);

    EXPECT_EQ (input().message(), "song.mp3 is not a WAV, AIFF or FLAC file: the beat plays on");
    EXPECT_TRUE (input().messageIsProblem());
    play (4);
    EXPECT_EQ (input().player.playing(), beat) << "the beat's loop plays on";
    EXPECT_FALSE (input().player.hasPending());
    EXPECT_EQ (input().playedFile(), juce::File());

    // With a file playing, the message names it.
    input().playFile (scratch.sineWav ("drums.wav", rate, 440.0, 0.5));
    input().playFile (damaged);
    EXPECT_EQ (input().message(), "song.mp3 is not a WAV, AIFF or FLAC file: drums.wav plays on");
    EXPECT_EQ (input().playedName(), "drums.wav");
}

TEST_F (OwnInput, ALongFilePlaysItsFirstFiveMinutesAndSaysHowLongItIs)
{
    // Five minutes and a second at the lowest rate a file may have, played at 8 kHz: a small file
    // and a loop of 19 MB.
    processor.prepareToPlay (8000.0, blockSize);
    input().refresh();
    const auto file = scratch.sineWav ("long set.wav", 1000.0, 50.0, 301.0);
    input().playFile (file);

    EXPECT_EQ (input().message(), "long set.wav plays in a loop: its first 5 minutes, of 5:01");
    play (1);
    ASSERT_NE (input().player.playing(), nullptr);
    EXPECT_EQ (input().player.playing()->audio.getNumSamples(), 300 * 8000);
}

TEST_F (OwnInput, ANewDeviceRateMakesTheLoopAgainAtThatRate)
{
    play (4);
    ASSERT_NE (input().player.playing(), nullptr);
    EXPECT_EQ (input().player.playing()->sampleRate, rate);

    const auto file = scratch.sineWav ("drums.wav", 44100.0, 440.0, 0.5);
    input().playFile (file);
    play (4);
    processor.prepareToPlay (96000.0, blockSize);
    input().refresh();
    play (4);
    input().refresh();
    ASSERT_NE (input().player.playing(), nullptr);
    EXPECT_EQ (input().player.playing()->sampleRate, 96000.0);
    EXPECT_EQ (input().player.playing()->audio.getNumSamples(), (int) std::floor (22050 * 96000.0 / 44100.0)) << "the file read again";
    EXPECT_EQ (input().playedFile(), file);

    // Gone by then, the file gives way to the beat, and the line says why.
    file.deleteFile();
    processor.prepareToPlay (48000.0, blockSize);
    input().refresh();
    EXPECT_EQ (input().playedName(), "the beat");
    EXPECT_EQ (input().message(), "drums.wav is not there any more: the beat plays instead");
}

TEST_F (OwnInput, ANewTempoMakesTheBeatAgainAtThatTempo)
{
    play (4);
    input().setTempo (60.0);
    input().refresh();
    play (4);
    ASSERT_NE (input().player.playing(), nullptr);
    EXPECT_EQ (input().player.playing()->audio.getNumSamples(), (int) std::lround (8 * rate));
    EXPECT_TRUE (input().player.playing()->keepsPlace) << "the beat goes on in the bar where it was";
}

//==============================================================================
// SIGTERM, SIGINT and SIGHUP, taken by a pipe and answered on the message thread.

namespace
{
std::atomic<int> previousHandlerRan { 0 };
extern "C" void previousHandler (int) { ++previousHandlerRan; }

class HeldSignal : public ::testing::TestWithParam<int>
{
protected:
    HeldSignal() { sigaction (GetParam(), nullptr, &original); }
    ~HeldSignal() override { sigaction (GetParam(), &original, nullptr); }

    void handleWith (void (*handler) (int))
    {
        struct sigaction action
        {
        };
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        sigaction (GetParam(), &action, nullptr);
    }

    static void (*handlerNow (int signalNumber)) (int)
    {
        struct sigaction now
        {
        };
        sigaction (signalNumber, nullptr, &now);
        return now.sa_handler;
    }

    struct sigaction original
    {
    };
};
} // namespace

TEST_P (HeldSignal, RunsTheQuitOnTheMessageThreadOnceAndIsIgnoredAfterIt)
{
    handleWith (previousHandler);
    previousHandlerRan = 0;
    int quits = 0;
    std::thread::id ranOn;

    {
        tumbrix::QuitOnSignals quit ([&]
                                     {
                                         ++quits;
                                         ranOn = std::this_thread::get_id(); });
        ASSERT_TRUE (quit.isHolding());
        EXPECT_FALSE (tumbrix::QuitOnSignals ([] {}).isHolding()) << "one instance holds the signals";

        std::raise (GetParam());
        EXPECT_EQ (quits, 0) << "nothing but the pipe's write runs in the handler";

        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (quits == 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        EXPECT_EQ (quits, 1);
        EXPECT_EQ (ranOn, std::this_thread::get_id());
        EXPECT_EQ (previousHandlerRan.load(), 0);
    }

    // The application is ending: a second signal must not cut its saving short.
    EXPECT_EQ (handlerNow (GetParam()), SIG_IGN);
}

TEST_P (HeldSignal, PutsBackTheHandlerBeforeWhenNoSignalCame)
{
    handleWith (previousHandler);
    {
        tumbrix::QuitOnSignals quit ([] {});
        EXPECT_NE (handlerNow (GetParam()), &previousHandler);
    }
    EXPECT_EQ (handlerNow (GetParam()), &previousHandler);
}

INSTANTIATE_TEST_SUITE_P (Standalone, HeldSignal, ::testing::Values (SIGTERM, SIGINT, SIGHUP), [] (const auto& test)
                          { return std::string (test.param == SIGTERM ? "Term" : test.param == SIGINT ? "Interrupt"
                                                                                                      : "HangUp"); });
