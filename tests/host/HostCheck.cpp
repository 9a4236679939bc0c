// The built VST3 and LV2 bundles, loaded by the framework's own plug-in hosting: what a host reads
// from them, a state carried into a fresh instance, the sound against tumbrix-cli render at every
// block size, the editor opened while audio runs, and twenty loads without memory growth.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>
#include <tuple>

using namespace tumbrix::host;

namespace
{
constexpr int inputSeconds = 1;

const juce::AudioBuffer<float>& input()
{
    static const auto audio = testSignal ((int) sampleRate * inputSeconds);
    return audio;
}

// Every value away from its default: roll 7, wild 0.5, mix 1, out 0 dB, twin on.
const Values changed { 4321, 0.8f, 0.7f, -3.5f, false };

// The framework's LV2 wrapper prepares its processor when it is instantiated, before a host can
// send a value; the processor takes the values the first block finds, so every sample of both
// formats matches tumbrix-cli to the bit, from the first on.

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (c, i)))
                return false;

    return true;
}

std::string formatName (const testing::TestParamInfo<FormatCase>& info) { return info.param.name; }

class HostedFormat : public testing::TestWithParam<FormatCase>
{
};

INSTANTIATE_TEST_SUITE_P (Bundles, HostedFormat, testing::Values (vst3Case(), lv2Case()), formatName);

TEST_P (HostedFormat, LoadsWithNameParametersAndTexts)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr) << "the bundle did not load";

    EXPECT_EQ (plugin->getName(), "Tumbrix");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->hasEditor());

    auto parameters = parametersOf (*plugin);
    ASSERT_EQ (parameters.size(), 6u);

    // Anything beyond the six is the format's own bypass switch.
    for (auto* parameter : plugin->getParameters())
    {
        const bool known = std::any_of (parameters.begin(), parameters.end(), [parameter] (auto& p)
                                        { return p.second == parameter; });

        EXPECT_TRUE (known || parameter == plugin->getBypassParameter()) << parameter->getName (100);
    }

    const Values defaults { 7, 0.5f, 1.0f, 0.0f, true };

    for (const auto& [id, value] : defaults.normalised())
        EXPECT_NEAR (parameters[id]->getValue(), value, 1.0e-6f) << id;

    if (juce::String (GetParam().name) == "VST3")
    {
        // The plug-in's own texts travel through the VST3 controller.
        struct Text
        {
            const char* id;
            float normalised;
            const char* text;
        };

        for (const auto& t : { Text { "roll", 6.0f / 9998.0f, "7" },
                               Text { "roll", 1.0f, "9999" },
                               Text { "wild", 0.5f, "50%" },
                               Text { "wild", 0.125f, "12%" },
                               Text { "mix", 1.0f, "100%" },
                               Text { "out", 24.0f / 36.0f, "0.0 dB" },
                               Text { "out", 18.0f / 36.0f, "-6.0 dB" },
                               Text { "out", 1.0f, "12.0 dB" },
                               Text { "twin", 1.0f, "On" },
                               Text { "twin", 0.0f, "Off" },
                               Text { "match", 1.0f, "On" },
                               Text { "match", 0.0f, "Off" } })
            EXPECT_EQ (parameters[t.id]->getText (t.normalised, 100), t.text) << t.id << " at " << t.normalised;

        EXPECT_NEAR (parameters["wild"]->getValueForText ("75"), 0.75f, 1.0e-6f);
        EXPECT_NEAR (parameters["out"]->getValueForText ("-6"), 18.0f / 36.0f, 1.0e-6f);
    }
    else
    {
        // An LV2 host writes the plain values within the Turtle's ranges itself, On and Off for the
        // toggle "twin", and Roll, which the Turtle types an integer, as a whole number in 9999 steps.
        for (const auto& [id, normalised, text] : { std::tuple { "roll", 0.0f, "1" },
                                                    std::tuple { "roll", 1.0f, "9999" },
                                                    std::tuple { "wild", 0.5f, "0.5" },
                                                    std::tuple { "mix", 1.0f, "1" },
                                                    std::tuple { "out", 0.0f, "-24" },
                                                    std::tuple { "out", 1.0f, "12" },
                                                    std::tuple { "twin", 1.0f, "On" },
                                                    std::tuple { "twin", 0.0f, "Off" } })
            EXPECT_EQ (parameters[id]->getText (normalised, 100), text) << id << " at " << normalised;

        EXPECT_TRUE (parameters["twin"]->isBoolean());
        EXPECT_TRUE (parameters["roll"]->isDiscrete());
        EXPECT_EQ (parameters["roll"]->getNumSteps(), 9999);
        EXPECT_EQ (parameters["roll"]->getText (normalisedRoll (*parameters["roll"], 8726), 100), "8726");
    }
}

TEST_P (HostedFormat, AcceptsMonoAndStereoLayoutsAndReportsItsTail)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (stereo, juce::AudioChannelSet::create5point1())));

    if (juce::String (GetParam().name) == "VST3")
    {
        // An LV2 bundle declares its ports once, so only its default stereo layout can be asked for.
        EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (mono, mono)));
        EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (mono, stereo)));
        EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 6.0);
    }
}

TEST_P (HostedFormat, StateCarriesValuesAndSoundIntoAFreshInstance)
{
    auto first = load (GetParam());
    ASSERT_NE (first, nullptr);

    setValues (*first, changed);
    first->prepareToPlay (sampleRate, maxBlock);
    const auto firstOut = playInBlocks (*first, input(), 512);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load (GetParam());
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    second->prepareToPlay (sampleRate, maxBlock);
    const auto secondOut = playInBlocks (*second, input(), 512);

    auto parameters = parametersOf (*second);
    ASSERT_EQ (parameters.size(), 6u);

    for (const auto& [id, value] : changed.normalised())
        EXPECT_NEAR (parameters[id]->getValue(), value, 1.0e-6f) << id;

    ASSERT_TRUE (allFinite (firstOut));
    EXPECT_GT (firstOut.getMagnitude (0, firstOut.getNumSamples()), 0.01f);
    EXPECT_EQ (firstDifference (firstOut, secondOut), -1) << "the restored instance sounds different";

    juce::String error;
    const auto rendered = cliRender (input(), changed, 512, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (firstDifference (firstOut, rendered), -1) << "differs from tumbrix-cli render";
}

TEST_P (HostedFormat, StateSavedBeforeLevelMatchLoadsWithItOff)
{
    // Saved by the last build without LEVEL MATCH, through the same format, with the values above.
    const juce::File saved (juce::String (TUMBRIX_HOST_STATES) + "/before-level-match." + juce::String (GetParam().name).toLowerCase() + ".state");
    juce::MemoryBlock state;
    ASSERT_TRUE (saved.loadFileAsData (state)) << saved.getFullPathName();

    // Into a fresh instance: the five values, and the sound they made before.
    auto fresh = load (GetParam());
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    fresh->prepareToPlay (sampleRate, maxBlock);
    const auto played = playInBlocks (*fresh, input(), 512);

    juce::String error;
    const auto rendered = cliRender (input(), changed, 512, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (firstDifference (played, rendered), -1) << "sounds different from the same values without LEVEL MATCH";

    // Into an instance playing with LEVEL MATCH on: it goes off. The LV2 hosting hands values and
    // states over with the next block, so each is played in before the values are read.
    auto playing = load (GetParam());
    ASSERT_NE (playing, nullptr);
    setValues (*playing, { 7, 0.5f, 1.0f, 0.0f, true, true });
    playing->prepareToPlay (sampleRate, maxBlock);
    playInBlocks (*playing, testSignal (1024), 512);
    ASSERT_EQ (parametersOf (*playing)["match"]->getValue(), 1.0f);

    playing->setStateInformation (state.getData(), (int) state.getSize());
    playInBlocks (*playing, testSignal (1024), 512);

    for (auto* plugin : { fresh.get(), playing.get() })
    {
        auto parameters = parametersOf (*plugin);
        ASSERT_EQ (parameters.size(), 6u);

        for (const auto& [id, value] : changed.normalised())
            EXPECT_NEAR (parameters[id]->getValue(), value, 1.0e-6f) << id;
    }
}

struct BlockCase
{
    FormatCase format;
    int blockSize; // 0: a size that changes from block to block
};

void PrintTo (const BlockCase& c, std::ostream* os) { *os << c.format.name << " at " << c.blockSize; }

std::string blockName (const testing::TestParamInfo<BlockCase>& info)
{
    return std::string (info.param.format.name) + "_" + (info.param.blockSize == 0 ? std::string ("changing") : std::to_string (info.param.blockSize));
}

std::vector<BlockCase> blockCases()
{
    std::vector<BlockCase> cases;

    for (const auto& format : { vst3Case(), lv2Case() })
        for (int size : { 1, 17, 32, 480, 512, 4096, 0 })
            cases.push_back ({ format, size });

    return cases;
}

class HostedBlocks : public testing::TestWithParam<BlockCase>
{
};

INSTANTIATE_TEST_SUITE_P (Bundles, HostedBlocks, testing::ValuesIn (blockCases()), blockName);

// The processor works in chunks of 32 samples, so a block size that is a multiple of 32 sounds as
// any other; so blocks of changing multiples of 32 must sound as tumbrix-cli at 512.
TEST_P (HostedBlocks, SoundsAsTumbrixCliRenderAtTheSameBlockSize)
{
    const auto& format = GetParam().format;
    const int blockSize = GetParam().blockSize;

    auto plugin = load (format);
    ASSERT_NE (plugin, nullptr);
    setValues (*plugin, changed);
    plugin->prepareToPlay (sampleRate, maxBlock);

    static const int changing[] = { 32, 4096, 96, 480, 64, 2048, 512, 160, 1024 };
    const auto played = blockSize > 0 ? playInBlocks (*plugin, input(), blockSize)
                                      : play (*plugin, input(), [] (int index)
                                              { return changing[index % 9]; });

    juce::String error;
    const auto rendered = cliRender (input(), changed, blockSize > 0 ? blockSize : 512, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_TRUE (allFinite (played));
    EXPECT_EQ (firstDifference (played, rendered), -1);
}

// Odd sizes that change from block to block cut the chunks where no fixed size does; the two
// formats, given the same sizes, must agree.
TEST (HostedBlocksOdd, ChangingOddSizesSoundTheSameInBothFormats)
{
    static const int sizes[] = { 1, 4096, 17, 333, 2, 1000, 31, 33, 4095 };
    std::vector<juce::AudioBuffer<float>> outputs;

    for (const auto& format : { vst3Case(), lv2Case() })
    {
        auto plugin = load (format);
        ASSERT_NE (plugin, nullptr);
        setValues (*plugin, changed);
        plugin->prepareToPlay (sampleRate, maxBlock);
        outputs.push_back (play (*plugin, input(), [] (int index)
                                 { return sizes[index % 9]; }));
        ASSERT_TRUE (allFinite (outputs.back()));
    }

    EXPECT_EQ (firstDifference (outputs[0], outputs[1]), -1);
}

/** Plays blocks of 512 samples on its own thread, as a host's audio thread does, until stopped. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p)
        : plugin (p)
        , thread ([this]
                  { run(); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::atomic<float> peak { 0.0f };

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        const auto& source = input();

        for (int start = 0; running; start = (start + 512) % (source.getNumSamples() - 512))
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, source, c, start, 512);

            plugin.processBlock (block, midi);
            finite = finite && allFinite (block);
            peak = juce::jmax (peak.load(), block.getMagnitude (0, 512));
            ++blocks;
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::thread thread;
};

TEST_P (HostedFormat, OpensAndClosesItsEditorWhileProcessing)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the editor needs a display: run this under Xvfb (make host-check does)";

    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (sampleRate, 512);

    AudioThread audio (*plugin);

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);

        const int blocksBefore = audio.blocks;
        const auto end = juce::Time::getMillisecondCounter() + 5000;

        while ((editor->getWidth() != 940 || editor->getHeight() != 700 || audio.blocks < blocksBefore + 10) && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (editor->getWidth(), 940) << "round " << round;
        EXPECT_EQ (editor->getHeight(), 700) << "round " << round;
        EXPECT_GE (audio.blocks, blocksBefore + 10) << "the audio stopped while the editor was open";

        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }

    audio.stop();
    EXPECT_TRUE (audio.finite);
    EXPECT_GT (audio.peak.load(), 0.01f);
}

// Bytes the C heap has handed out, large blocks (served by mmap) included.
size_t heapInUse()
{
    malloc_trim (0);
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A loaded instance holds several megabytes of delay lines; a leak of one per load would add them
// up over the cycles. The first loads settle the framework's caches, so counting starts after them.
// JUCE 7.0.5's VST3 wrapper allocates 8 bytes in every process() call; that is no fault of the
// plug-in, and as the figure is of bytes still held at the end it needs no allowance here.
TEST_P (HostedFormat, LoadsAndUnloadsTwentyTimesWithoutGrowing)
{
    constexpr int cycles = 20;
    constexpr int settle = 4;
    size_t afterSettling = 0;

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        {
            auto plugin = load (GetParam());
            ASSERT_NE (plugin, nullptr) << "cycle " << cycle;
            setValues (*plugin, changed);
            plugin->prepareToPlay (sampleRate, 512);
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;

            for (int i = 0; i < 20; ++i)
            {
                block.copyFrom (0, 0, input(), 0, i * 512, 512);
                block.copyFrom (1, 0, input(), 1, i * 512, 512);
                plugin->processBlock (block, midi);
            }

            ASSERT_TRUE (allFinite (block));
            plugin->releaseResources();
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        if (cycle == settle)
            afterSettling = heapInUse();
    }

    const auto atEnd = heapInUse();
    const auto growth = atEnd > afterSettling ? atEnd - afterSettling : 0;
    std::cout << GetParam().name << ": heap in use " << afterSettling << " bytes after " << settle << " loads, " << atEnd << " after " << cycles << "\n";
    EXPECT_LT (growth, (size_t) 256 * 1024) << "heap in use grew by " << growth << " bytes over " << cycles - settle << " loads";
}

} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // A temporary home: the framework's LV2 hosting finds the bundle in its .lv2 folder, and the
    // plug-in's sign-up record and any settings stay out of the real one.
    char pattern[] = "/tmp/tumbrix-host-check-XXXXXX";

    if (mkdtemp (pattern) == nullptr)
        return 1;

    const juce::File home (pattern);
    setenv ("HOME", pattern, 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    setenv ("TUMBRIX_SIGNUP_ENDPOINT", "http://127.0.0.1:9/ajax/x", 0);

    const auto lv2Link = home.getChildFile (".lv2").getChildFile ("Tumbrix.lv2");
    lv2Link.getParentDirectory().createDirectory();
    juce::File (TUMBRIX_LV2_BUNDLE).createSymbolicLink (lv2Link, true);

    // A display without a window manager lacks the window manager's atoms, which the framework's
    // windows set properties on; intern them, as a window manager would, on a connection kept open
    // for the whole run (the server forgets its atoms when its last client leaves).
    ::Display* display = std::getenv ("DISPLAY") != nullptr ? XOpenDisplay (nullptr) : nullptr;

    if (display != nullptr)
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
        releaseFormats();
    }

    if (display != nullptr)
        XCloseDisplay (display);

    // Removes the link to the bundle, never what it points at.
    std::filesystem::remove_all (pattern);
    return result;
}
