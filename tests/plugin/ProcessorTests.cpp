/*
 * Drives a TumbrixProcessor directly, in the place of a host: parameters are set through its value
 * tree, noise goes through processBlock, and results are read from the buffer and from the
 * processor's own members, such as its chain, scope counter and roll history. Tabled suites run
 * one test body over many cases; the rest build their situation by hand. Audio is mostly compared
 * sample for sample, against the input or a second processor fed the same seeded noise. Each test
 * makes its own processors, so what tests share is the framework's system random generator and its
 * wrapper type for the next processor.
 */
#include "AllocationCounter.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// Converts from the parameter's own units, because setValueNotifyingHost expects 0 to 1. For
// "out", which runs from -24 to 12, a value of -6 becomes 18 / 36 = 0.5.
void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// The raw value is in the parameter's own units, not 0 to 1, so it compares directly with what
// setPlain was given.
float plainOf (TumbrixProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

/** Quiet noise, below the soft limit so that a dry output equals its input exactly. */
void fillNoise (juce::AudioBuffer<float>& buffer, int seed)
{
    // The same seed gives the same samples, on which the tests that compare two processors rely.
    // Samples run from -0.5 up to just below 0.5.
    juce::Random random (seed);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

// Works in place: the buffer holds the output afterwards, so a test that needs the input copies it
// first.
void process (TumbrixProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

/** A host transport whose answer the test picks: no position at all, or one with or without a tempo. */
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    // Empty until a test sets it, which stands for a transport that has no position to give.
    juce::Optional<PositionInfo> position;
};

/** Records the parameter notifications a host would receive, in order. */
class HostLog : public juce::AudioProcessorListener
{
public:
    // The index is the parameter's place in the processor's list, and the value is normalised.
    // Index and value are kept apart so that the order of events can be compared as plain text.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        events.push_back ("change " + std::to_string (index));
        lastValue = newValue;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + std::to_string (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + std::to_string (index));
    }

    std::vector<std::string> events;
    // Starts outside 0 to 1, so a log that heard no change cannot be taken for one that heard a
    // value.
    float lastValue = -1.0f;
};

//==============================================================================
TEST (ProcessorIdentity, AnswersTheHostsQuestions)
{
    TumbrixProcessor p;

    EXPECT_EQ (p.getName(), "Tumbrix");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 6.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // There is one program, so choosing the fourth and renaming the first must both leave things
    // as they were.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
}

TEST (ProcessorIdentity, EntryPointMakesATumbrixProcessor)
{
    // The entry point hands out a raw pointer that the caller must delete.
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    EXPECT_NE (dynamic_cast<TumbrixProcessor*> (made.get()), nullptr);
}

TEST (ProcessorIdentity, HasOneStereoInputAndOutputBus)
{
    TumbrixProcessor p;

    // Asserted before the buses are used, as the lookups below need bus 0 to exist. The argument
    // true asks for inputs, false for outputs.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());
}

TEST (ProcessorIdentity, FreshProcessorStartsAtTheDefaults)
{
    TumbrixProcessor p;

    // Exact comparison is right here: these are stored defaults that have not been through
    // arithmetic which could round them.
    EXPECT_EQ (p.rollValue->load(), 7.0f);
    EXPECT_EQ (p.wildValue->load(), 0.5f);
    EXPECT_EQ (p.mixValue->load(), 1.0f);
    EXPECT_EQ (p.outValue->load(), 0.0f);
    EXPECT_EQ (p.twinValue->load(), 1.0f);
    EXPECT_EQ (p.apvts.getParameter ("out")->getCurrentValueAsText(), "0.0 dB");

    EXPECT_TRUE (p.rollHistory.isEmpty());
    EXPECT_EQ (p.scopeWrite.load(), 0);

    for (const auto& level : p.blockLevels)
        EXPECT_EQ (level.load(), 0.0f);

    for (size_t i = 0; i < (size_t) TumbrixProcessor::scopeSize; ++i)
    {
        // ASSERT stops at the first wrong entry instead of reporting one failure for each place in
        // the scope.
        ASSERT_EQ (p.scopeDry[i].load(), 0.0f) << i;
        ASSERT_EQ (p.scopeWet[i].load(), 0.0f) << i;
    }
}

//==============================================================================
enum class Kind
{
    // Names the framework class a parameter must be: AudioParameterInt, AudioParameterFloat or
    // AudioParameterBool. The switch in the test does the mapping.
    integer,
    decimal,
    toggle
};

struct ParameterCase
{
    // The place in the processor's parameter list. Listeners are told this number rather than the
    // id, so the order is part of what is tested.
    int index;
    const char* id;
    const char* name;
    Kind kind;
    int versionHint;
    float start, end, interval, defaultValue;
};

void PrintTo (const ParameterCase& c, std::ostream* os) { *os << c.id; }

class ParameterLayout : public ::testing::TestWithParam<ParameterCase>
{
};

TEST_P (ParameterLayout, HasItsIdentityRangeAndDefault)
{
    const auto& c = GetParam();
    TumbrixProcessor p;

    const auto& params = p.getParameters();
    // Checked first, because the next step indexes the list with the case's number.
    ASSERT_EQ (params.size(), 6);

    auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[c.index]);
    ASSERT_NE (param, nullptr);

    EXPECT_EQ (param->getParameterID(), c.id);
    EXPECT_EQ (param->getVersionHint(), c.versionHint);
    EXPECT_EQ (param->getName (100), c.name);
    EXPECT_TRUE (param->getLabel().isEmpty());
    EXPECT_TRUE (param->isAutomatable());
    // Looking the parameter up by id must lead to the same object as its place in the list.
    EXPECT_EQ (p.apvts.getParameter (c.id), param);

    switch (c.kind)
    {
        case Kind::integer:
            EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (param), nullptr);
            break;
        case Kind::decimal:
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (param), nullptr);
            break;
        case Kind::toggle:
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (param), nullptr);
            break;
    }

    const auto& range = param->getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, c.start);
    EXPECT_FLOAT_EQ (range.end, c.end);
    EXPECT_FLOAT_EQ (range.interval, c.interval);
    // A skew of 1 means a linear range. The normalised values worked out by hand further down,
    // such as 21 / 36 for -3 dB, depend on it.
    EXPECT_FLOAT_EQ (range.skew, 1.0f);

    // The default is stored normalised, so it is converted back before it is compared with the
    // table's value in plain units.
    EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getDefaultValue()), c.defaultValue);
    EXPECT_FLOAT_EQ (plainOf (p, c.id), c.defaultValue);
}

// The last four numbers are start, end, interval and default. An interval of 0 means that values
// are not snapped to steps, while "out" moves in tenths and the toggles from 0 straight to 1.
INSTANTIATE_TEST_SUITE_P (Processor,
                          ParameterLayout,
                          ::testing::Values (ParameterCase { 0, "roll", "Roll", Kind::integer, 1, 1.0f, 9999.0f, 1.0f, 7.0f },
                                             ParameterCase { 1, "wild", "Wild", Kind::decimal, 1, 0.0f, 1.0f, 0.0f, 0.5f },
                                             ParameterCase { 2, "mix", "Mix", Kind::decimal, 1, 0.0f, 1.0f, 0.0f, 1.0f },
                                             ParameterCase { 3, "out", "Output", Kind::decimal, 1, -24.0f, 12.0f, 0.1f, 0.0f },
                                             ParameterCase { 4, "twin", "Twin dice", Kind::toggle, 2, 0.0f, 1.0f, 1.0f, 1.0f },
                                             ParameterCase { 5, "match", "Level match", Kind::toggle, 3, 0.0f, 1.0f, 1.0f, 0.0f }),
                          [] (const auto& caseInfo)
                          { return std::string (caseInfo.param.id); });

//==============================================================================
struct DisplayCase
{
    const char* name;
    const char* id;
    float value;
    const char* text;
};

void PrintTo (const DisplayCase& c, std::ostream* os) { *os << c.name; }

class ParameterDisplay : public ::testing::TestWithParam<DisplayCase>
{
};

TEST_P (ParameterDisplay, ShowsValueAsText)
{
    const auto& c = GetParam();
    TumbrixProcessor p;
    auto* param = p.apvts.getParameter (c.id);

    // The value goes through the normalised form and back before it is shown, as it would when a
    // host sets it.
    setPlain (p, c.id, c.value);

    EXPECT_EQ (param->getCurrentValueAsText(), c.text);
    // Hosts pass all sorts of maximum lengths; the texts are short and never cut.
    EXPECT_EQ (param->getText (param->getValue(), 2), c.text);
}

// Percentages are shown whole, and halves go to the even neighbour: 0.125 is 12.5 and shows 12%,
// 0.375 is 37.5 and shows 38%. Both values are exact in binary, so they are true ties; rounding
// halves up would give 13% for the first.
INSTANTIATE_TEST_SUITE_P (Processor,
                          ParameterDisplay,
                          ::testing::Values (DisplayCase { "WildHalf", "wild", 0.5f, "50%" },
                                             DisplayCase { "WildZero", "wild", 0.0f, "0%" },
                                             DisplayCase { "WildThird", "wild", 0.333f, "33%" },
                                             DisplayCase { "MixFull", "mix", 1.0f, "100%" },
                                             DisplayCase { "MixHalfPercentToEvenBelow", "mix", 0.125f, "12%" },
                                             DisplayCase { "MixHalfPercentToEvenAbove", "mix", 0.375f, "38%" },
                                             DisplayCase { "OutZero", "out", 0.0f, "0.0 dB" },
                                             DisplayCase { "OutMinusSix", "out", -6.0f, "-6.0 dB" },
                                             DisplayCase { "OutTop", "out", 12.0f, "12.0 dB" },
                                             DisplayCase { "OutBottom", "out", -24.0f, "-24.0 dB" },
                                             DisplayCase { "OutStep", "out", 3.3f, "3.3 dB" },
                                             DisplayCase { "RollPlainNumber", "roll", 1234.0f, "1234" }),
                          [] (const auto& caseInfo)
                          { return std::string (caseInfo.param.name); });

struct TypedCase
{
    const char* name;
    const char* id;
    const char* text;
    // In the parameter's own units, so a typed 75 for "wild" is expected as 0.75.
    float value;
};

void PrintTo (const TypedCase& c, std::ostream* os) { *os << c.name; }

class ParameterTyping : public ::testing::TestWithParam<TypedCase>
{
};

TEST_P (ParameterTyping, SetsValueFromText)
{
    const auto& c = GetParam();
    TumbrixProcessor p;
    auto* param = p.apvts.getParameter (c.id);

    // getValueForText already answers in 0 to 1, so its result is passed on without another
    // conversion.
    param->setValueNotifyingHost (param->getValueForText (c.text));

    // The tolerance allows for rounding, as the number goes from text to the normalised value and
    // back.
    EXPECT_NEAR (plainOf (p, c.id), c.value, 1.0e-5f);
}

// Text that does not begin with a number counts as 0: "%50" gives 0 even though digits follow, and
// "dB" gives 0 dB, which is not the bottom of that range. Numbers beyond the range stop at its
// ends, so 150% becomes 1 and -60 dB becomes -24.
INSTANTIATE_TEST_SUITE_P (Processor,
                          ParameterTyping,
                          ::testing::Values (TypedCase { "WildBareNumber", "wild", "75", 0.75f },
                                             TypedCase { "WildWithPercent", "wild", "50%", 0.5f },
                                             TypedCase { "WildDecimalPercent", "wild", "12.5 %", 0.125f },
                                             TypedCase { "WildNoLeadingNumber", "wild", "loud", 0.0f },
                                             TypedCase { "WildAboveRange", "wild", "150%", 1.0f },
                                             TypedCase { "MixBareNumber", "mix", "20", 0.2f },
                                             TypedCase { "MixNoLeadingNumber", "mix", "%50", 0.0f },
                                             TypedCase { "OutWithUnit", "out", "-6 dB", -6.0f },
                                             TypedCase { "OutBareNumber", "out", "4.5", 4.5f },
                                             TypedCase { "OutBelowRange", "out", "-60 dB", -24.0f },
                                             TypedCase { "OutNoLeadingNumber", "out", "dB", 0.0f }),
                          [] (const auto& caseInfo)
                          { return std::string (caseInfo.param.name); });

//==============================================================================
// Channel sets hold heap memory; made on demand so that no framework object outlives the run in a table.
using MakeChannelSet = juce::AudioChannelSet (*)();

// Wrapped because discreteChannels needs an argument and the table holds functions without one.
// The set has two channels but is not the stereo layout, so it shows that the channel count alone
// does not decide.
juce::AudioChannelSet discretePair() { return juce::AudioChannelSet::discreteChannels (2); }

struct LayoutCase
{
    const char* name;
    MakeChannelSet input, output;
    bool accepted;
};

void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

class BusLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

// Asks whether a layout would be accepted without applying it. The channel sets are made here by
// calling the case's functions.
TEST_P (BusLayouts, AcceptsOnlyMonoAndStereoPairs)
{
    const auto& c = GetParam();
    TumbrixProcessor p;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input());
    layout.outputBuses.add (c.output());

    EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted);
}

// Three pairs pass: mono to mono, stereo to stereo and mono to stereo. Folding stereo down to mono
// is refused, as is a side with no channels, which the disabled set stands for.
INSTANTIATE_TEST_SUITE_P (Processor,
                          BusLayouts,
                          ::testing::Values (LayoutCase { "MonoToMono", &juce::AudioChannelSet::mono, &juce::AudioChannelSet::mono, true },
                                             LayoutCase { "StereoToStereo", &juce::AudioChannelSet::stereo, &juce::AudioChannelSet::stereo, true },
                                             LayoutCase { "MonoToStereo", &juce::AudioChannelSet::mono, &juce::AudioChannelSet::stereo, true },
                                             LayoutCase { "StereoToMono", &juce::AudioChannelSet::stereo, &juce::AudioChannelSet::mono, false },
                                             LayoutCase { "NoInputToStereo", &juce::AudioChannelSet::disabled, &juce::AudioChannelSet::stereo, false },
                                             LayoutCase { "NoInputToMono", &juce::AudioChannelSet::disabled, &juce::AudioChannelSet::mono, false },
                                             LayoutCase { "StereoToNoOutput", &juce::AudioChannelSet::stereo, &juce::AudioChannelSet::disabled, false },
                                             LayoutCase { "NoInputNoOutput", &juce::AudioChannelSet::disabled, &juce::AudioChannelSet::disabled, false },
                                             LayoutCase { "ThreeToThree", &juce::AudioChannelSet::createLCR, &juce::AudioChannelSet::createLCR, false },
                                             LayoutCase { "QuadToQuad", &juce::AudioChannelSet::quadraphonic, &juce::AudioChannelSet::quadraphonic, false },
                                             LayoutCase { "SurroundToSurround", &juce::AudioChannelSet::create5point1, &juce::AudioChannelSet::create5point1, false },
                                             LayoutCase { "StereoToThree", &juce::AudioChannelSet::stereo, &juce::AudioChannelSet::createLCR, false },
                                             LayoutCase { "MonoToQuad", &juce::AudioChannelSet::mono, &juce::AudioChannelSet::quadraphonic, false },
                                             LayoutCase { "DiscretePair", discretePair, discretePair, false }),
                          [] (const auto& caseInfo)
                          { return std::string (caseInfo.param.name); });

//==============================================================================
/** A prepared processor whose FILTER sweeps fast enough that the cutoff visibly moves from one
        32-sample chunk to the next, so the output shows where the chunk boundaries fell.
    */
class ChunkBoundaries : public ::testing::Test
{
protected:
    // Leaves the processor with a known recipe instead of a rolled one. The order matters:
    // prepare, run one chunk, then apply the recipe.
    static void prepareSweeping (TumbrixProcessor& p)
    {
        p.prepareToPlay (sampleRate, 512);

        // One silent sample goes straight through the chain first, because the first chunk after
        // preparing rolls a recipe. Done later, that roll would replace the sweep applied below.
        // Both channel pointers may share the one sample.
        float silence[1] = { 0.0f };
        float* const channels[2] = { silence, silence };
        p.chain.runChunk (channels, 2, 1, 120.0, p.chainSettings());

        tumbrix::Recipe sweep;
        sweep.active[tumbrix::filterBlock] = true;
        sweep.filterType = 0;
        sweep.filterFreq = 1000.0f;
        sweep.filterRes = 0.7f;
        sweep.filterSweep = 4.0f;
        // A quarter of a beat lasts 6000 samples at 48 kHz and the 120 BPM used when there is no
        // play head. A 32-sample chunk thus moves the sweep by 32 / 6000, about 0.005 of a cycle.
        sweep.filterBeats = 0.25f;
        p.chain.apply (sweep);
    }

    /** Feeds the same 100 samples in the given host block sizes and returns the output. */
    juce::AudioBuffer<float> render (TumbrixProcessor& p, std::initializer_list<int> blockSizes)
    {
        // The sizes must add up to 100, the length of this buffer. It holds the input at first and
        // is overwritten with output piece by piece; what lies beyond start is still input.
        juce::AudioBuffer<float> all (2, 100);
        fillNoise (all, 11);

        int start = 0;

        for (const int size : blockSizes)
        {
            // Each host block gets a buffer of exactly its own size, so the processor sees the
            // block length that a host would give it.
            juce::AudioBuffer<float> block (2, size);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, all, ch, start, size);

            process (p, block);

            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, start, block, ch, 0, size);

            start += size;
        }

        return all;
    }

    // Exact on purpose, as a tolerance could hide a small shift of the cutoff. It goes by the
    // length of the first buffer, so the second must be at least as long, and both need two
    // channels.
    static bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return false;

        return true;
    }

    TumbrixProcessor whole, split, halves;
};

// One block of 100 must be cut into the same chunks that a host sending 32, 32, 32 and 4 would
// cause, and so give the same samples, sweep phase and block levels.
TEST_F (ChunkBoundaries, HundredSamplesPlayAsChunksOf32_32_32_4)
{
    prepareSweeping (whole);
    prepareSweeping (split);
    prepareSweeping (halves);

    // Read after the preparation, so the check below covers just the 100 samples rendered here.
    const int scopeBefore = whole.scopeWrite.load();
    const auto one = render (whole, { 100 });
    const auto four = render (split, { 32, 32, 32, 4 });
    const auto two = render (halves, { 50, 50 });

    EXPECT_TRUE (sameSamples (one, four));
    EXPECT_EQ (whole.scopeWrite.load(), scopeBefore + 100);
    EXPECT_EQ (whole.scopeWrite.load(), split.scopeWrite.load());
    // Equal sound could still hide clocks that had drifted apart, so the phase is compared as
    // well.
    EXPECT_DOUBLE_EQ (whole.chain.get<tumbrix::blocks::Filter>().sweepPhase(), split.chain.get<tumbrix::blocks::Filter>().sweepPhase());

    for (size_t b = 0; b < (size_t) tumbrix::numBlocks; ++b)
        EXPECT_EQ (whole.blockLevels[b].load(), split.blockLevels[b].load()) << tumbrix::blockName ((int) b);

    // Chunks of 32, 18, 32 and 18 move the cutoff at other moments: proof that the probe sees boundaries.
    EXPECT_FALSE (sameSamples (one, two));
}

TEST_F (ChunkBoundaries, EmptyBlocksChangeNothing)
{
    // Prepared but not yet played, so the chain is still in the state in which no roll has been
    // applied.
    whole.prepareToPlay (sampleRate, 512);

    // Two ways of being empty: channels without samples, and samples without channels.
    juce::AudioBuffer<float> noSamples (2, 0);
    juce::AudioBuffer<float> noChannels (0, 64);
    process (whole, noSamples);
    process (whole, noChannels);

    // No chunk ran: the first chunk would have rolled the recipe and moved the clocks and the scope.
    EXPECT_EQ (whole.chain.appliedSettings().roll, -1);
    EXPECT_EQ (whole.scopeWrite.load(), 0);
    EXPECT_EQ (whole.chain.get<tumbrix::blocks::Filter>().sweepPhase(), 0.0);
    EXPECT_EQ (whole.chain.get<tumbrix::blocks::Pulse>().divisionPhase(), 0.0);
}

//==============================================================================
enum class Transport
{
    // The four ways a host can answer, from no transport object at all to a position that carries
    // a tempo.
    noPlayHead,
    noPosition,
    noTempo,
    tempo
};

struct TempoCase
{
    const char* name;
    Transport transport;
    // Used for the cases that report a tempo. In the others the value is not passed on.
    double hostBpm;
    double expectedBpm;
};

void PrintTo (const TempoCase& c, std::ostream* os) { *os << c.name; }

class HostTempo : public ::testing::TestWithParam<TempoCase>
{
};

TEST_P (HostTempo, DrivesTheSyncedClocks)
{
    const auto& c = GetParam();
    TumbrixProcessor p;
    FixedPlayHead playHead;

    // A play head that is attached but left alone has an empty position, which makes the
    // noPosition case.
    if (c.transport != Transport::noPlayHead)
        p.setPlayHead (&playHead);

    // A position that exists but has had no tempo put into it.
    if (c.transport == Transport::noTempo)
        playHead.position = juce::AudioPlayHead::PositionInfo();

    if (c.transport == Transport::tempo)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (c.hostBpm);
        playHead.position = info;
    }

    // Block and buffer are both 32 samples, so exactly one chunk runs and the clocks advance once.
    p.prepareToPlay (sampleRate, 32);
    juce::AudioBuffer<float> block (2, 32);
    fillNoise (block, 3);
    process (p, block);

    // Both clocks start at 0 and neither wraps within one chunk at these tempos.
    const double beatsPlayed = 32.0 / sampleRate * c.expectedBpm / 60.0;
    const double pulseBeats = tumbrix::pulseDivs()[p.chain.recipe().pulseDiv].beats;
    // Each phase is a fraction of its own cycle, so the beats played are divided by the cycle
    // length that the rolled recipe chose. That shows both clocks follow the tempo whatever the
    // recipe holds.
    EXPECT_NEAR (p.chain.get<tumbrix::blocks::Filter>().sweepPhase(), beatsPlayed / (double) p.chain.recipe().filterBeats, 1.0e-12);
    EXPECT_NEAR (p.chain.get<tumbrix::blocks::Pulse>().divisionPhase(), beatsPlayed / pulseBeats, 1.0e-12);

    // The play head is declared after the processor and so is destroyed first; detaching it keeps
    // the processor from holding a dangling pointer.
    p.setPlayHead (nullptr);
}

// A tempo must lie above 20 to be used: 20 falls back to 120, while 20.5 is taken as it is. Zero,
// a negative number and a value that is not a number fall back as well.
INSTANTIATE_TEST_SUITE_P (Processor,
                          HostTempo,
                          ::testing::Values (TempoCase { "NoPlayHead", Transport::noPlayHead, 0.0, 120.0 },
                                             TempoCase { "NoPosition", Transport::noPosition, 0.0, 120.0 },
                                             TempoCase { "NoTempo", Transport::noTempo, 0.0, 120.0 },
                                             TempoCase { "Tempo140", Transport::tempo, 140.0, 140.0 },
                                             TempoCase { "Tempo20", Transport::tempo, 20.0, 120.0 },
                                             TempoCase { "Tempo20Point5", Transport::tempo, 20.5, 20.5 },
                                             TempoCase { "TempoZero", Transport::tempo, 0.0, 120.0 },
                                             TempoCase { "TempoNegative", Transport::tempo, -90.0, 120.0 },
                                             TempoCase { "TempoNaN", Transport::tempo, std::numeric_limits<double>::quiet_NaN(), 120.0 }),
                          [] (const auto& caseInfo)
                          { return std::string (caseInfo.param.name); });

//==============================================================================
struct RoutingCase
{
    const char* name;
    MakeChannelSet input;
    // The channel of the input buffer whose samples must come out on the right: 0 for the copied
    // left, 1 for the right itself.
    int rightSource;
};

void PrintTo (const RoutingCase& c, std::ostream* os) { *os << c.name; }

class InputRouting : public ::testing::TestWithParam<RoutingCase>
{
};

TEST_P (InputRouting, RightChannelCarriesItsSource)
{
    const auto& c = GetParam();
    TumbrixProcessor p;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is chosen before preparing. If it were refused, the routing below would be tested
    // on the wrong buses, so the test stops here.
    ASSERT_TRUE (p.setBusesLayout (layout));

    // With mix at 0 the output is the dry input, so it shows what the chain was given.
    setPlain (p, "mix", 0.0f);
    p.prepareToPlay (sampleRate, 64);

    // Two channels even for the mono input, since the output is stereo. Channel 1 then holds
    // different noise, which must be replaced by a copy of channel 0.
    juce::AudioBuffer<float> block (2, 64);
    fillNoise (block, 5);
    // processBlock overwrites its buffer, so the input is kept in a copy to compare with.
    const juce::AudioBuffer<float> input (block);
    process (p, block);

    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (block.getSample (0, i), input.getSample (0, i)) << i;
        ASSERT_EQ (block.getSample (1, i), input.getSample (c.rightSource, i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Processor,
                          InputRouting,
                          ::testing::Values (RoutingCase { "MonoInputCopiedRight", &juce::AudioChannelSet::mono, 0 },
                                             RoutingCase { "StereoInputKeepsRight", &juce::AudioChannelSet::stereo, 1 }),
                          [] (const auto& caseInfo)
                          { return std::string (caseInfo.param.name); });

TEST (ProcessorChannels, ChannelsBeyondTheSecondAreUntouched)
{
    TumbrixProcessor p;
    p.prepareToPlay (sampleRate, 64);

    // Two channels more than the stereo layout has, filled with noise so that clearing them would
    // be noticed as well as processing them.
    juce::AudioBuffer<float> block (4, 64);
    fillNoise (block, 9);
    const juce::AudioBuffer<float> input (block);
    process (p, block);

    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;

    // The scope moves once for each sample, not for each channel: 64 samples advance it by 64
    // although four channels were passed.
    EXPECT_EQ (p.scopeWrite.load(), 64);
}

TEST (ProcessorChannels, OneChannelBufferPlaysAsMono)
{
    TumbrixProcessor p;
    setPlain (p, "mix", 0.0f);
    p.prepareToPlay (sampleRate, 64);

    // The layout is still stereo here; the buffer alone is narrower, so there is no right channel
    // to read or write.
    juce::AudioBuffer<float> block (1, 64);
    fillNoise (block, 13);
    const juce::AudioBuffer<float> input (block);
    process (p, block);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (block.getSample (0, i), input.getSample (0, i)) << i;

    EXPECT_EQ (p.scopeWrite.load(), 64);
}

TEST (ProcessorChannels, MidiPassesThroughUntouched)
{
    TumbrixProcessor p;
    p.prepareToPlay (sampleRate, 64);

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    // Placed at sample 10 rather than 0, so that a lost or reset position would show.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    p.processBlock (block, midi);

    ASSERT_EQ (midi.getNumEvents(), 1);
    const auto event = *midi.begin();
    EXPECT_EQ (event.samplePosition, 10);
    EXPECT_TRUE (event.getMessage().isNoteOn());
    EXPECT_EQ (event.getMessage().getNoteNumber(), 60);
}

// Covers the costly moment of a roll change, when the old sound fades out and another recipe is
// swapped in, not just steady playing.
TEST (ProcessorRealTime, ProcessBlockAllocatesNothingAcrossARollChange)
{
    TumbrixProcessor p;
    FixedPlayHead playHead;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (97.0);
    playHead.position = info;
    p.setPlayHead (&playHead);
    p.prepareToPlay (sampleRate, 256);

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    fillNoise (block, 17);
    // The first block rolls the first recipe. It stays outside the count, which is about a change
    // made during play.
    p.processBlock (block, midi);

    const int before = p.chain.appliedSettings().roll;
    // Also outside the count: throwing the dice is not the audio thread's work, and it may grow
    // the history and notify listeners.
    p.rollDice();

    std::size_t allocations = 0;
    {
        AllocationCounter counter;

        // 1024 samples cover the 577-sample fade-out and the swap.
        for (int i = 0; i < 4; ++i)
            p.processBlock (block, midi);

        // Read while the counter still lives and before the expectations, which may allocate on
        // their own account.
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_NE (p.chain.appliedSettings().roll, before);
    // The raw value is a float, so it is rounded before it is compared with the integer roll in
    // the chain.
    EXPECT_EQ (p.chain.appliedSettings().roll, juce::roundToInt (p.rollValue->load()));
    p.setPlayHead (nullptr);
}

//==============================================================================
// A badly behaved host may play before it prepares: nothing is sized yet.
struct StartCase
{
    const char* name;
    float mix;
    float outDecibels;
};

void PrintTo (const StartCase& c, std::ostream* os) { *os << c.name; }

class ProcessorStart : public ::testing::TestWithParam<StartCase>
{
};

TEST_P (ProcessorStart, PlaysTheValuesSetAfterPrepareFromTheFirstSample)
{
    // LV2's host order: prepare with the parameters still at their defaults, then the saved values,
    // then the first block. What plays from sample 0 is what the values say, with no glide from the
    // defaults, as if they had been there all along.
    const auto& c = GetParam();
    // The two get the same values and differ in when mix and out arrive: "early" has them before
    // prepareToPlay, "late" after it.
    TumbrixProcessor late, early;

    // The roll is set on both before preparing, which leaves mix and out as the one difference
    // between them.
    for (auto* p : { &late, &early })
        setPlain (*p, "roll", 9999.0f);

    setPlain (early, "mix", c.mix);
    setPlain (early, "out", c.outDecibels);
    early.prepareToPlay (sampleRate, 512);
    late.prepareToPlay (sampleRate, 512);
    setPlain (late, "mix", c.mix);
    setPlain (late, "out", c.outDecibels);

    // Four times the 512 samples announced to prepareToPlay, so the block also has to be played in
    // smaller pieces.
    juce::AudioBuffer<float> lateBuffer (2, 2048), earlyBuffer (2, 2048);
    fillNoise (lateBuffer, 5);
    // Brings the noise down to within 0.05 of zero, which leaves room below the soft limit even at
    // +3 dB.
    lateBuffer.applyGain (0.1f);
    earlyBuffer.makeCopyOf (lateBuffer);
    const juce::AudioBuffer<float> input (lateBuffer);
    process (late, lateBuffer);
    process (early, earlyBuffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (lateBuffer.getSample (ch, i), earlyBuffer.getSample (ch, i)) << "channel " << ch << " sample " << i;

    // Fully dry, the output is the input at the output level, sample 0 included.
    if (c.mix == 0.0f)
    {
        // Computed from the stored value of "out", so that the product matches bit for bit: 0 dB
        // gives 1, and -6 dB about 0.501.
        const float gain = juce::Decibels::decibelsToGain (plainOf (late, "out"));

        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (lateBuffer.getSample (0, i), input.getSample (0, i) * gain) << "sample " << i;
    }
}

// The two dry cases are compared with the input as well; the half-wet one can be compared just
// with the other processor, as its output also carries the effect.
INSTANTIATE_TEST_SUITE_P (AfterPrepare,
                          ProcessorStart,
                          ::testing::Values (StartCase { "Dry", 0.0f, 0.0f }, StartCase { "DryAtMinusSix", 0.0f, -6.0f }, StartCase { "HalfAtPlusThree", 0.5f, 3.0f }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

TEST (ProcessorUnprepared, PlaysSilenceUntilPrepared)
{
    TumbrixProcessor p;

    // The same unprepared processor gets a stereo and then a mono block. Both are filled with
    // noise, so silence must have been written rather than left over.
    for (const int channels : { 2, 1 })
    {
        juce::AudioBuffer<float> block (channels, 100);
        fillNoise (block, channels);
        process (p, block);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                ASSERT_EQ (block.getSample (ch, i), 0.0f) << channels << " channels, channel " << ch << " sample " << i;
    }

    // A roll of -1 marks a chain to which no settings have been applied.
    EXPECT_EQ (p.chain.appliedSettings().roll, -1) << "nothing was rolled yet";

    // Once prepared, it plays (roll 7's tape delay holds the first 8 ms back).
    p.prepareToPlay (sampleRate, 512);
    // 512 samples are about 10.7 ms, and the 8 ms of delay take 384 of them. That leaves 128
    // samples in which sound can appear, enough to lift the level of the whole block.
    juce::AudioBuffer<float> block (2, 512);
    fillNoise (block, 3);
    process (p, block);
    EXPECT_GT (block.getRMSLevel (0, 0, 512), 0.01f);
    EXPECT_EQ (p.chain.appliedSettings().roll, 7);
}

//==============================================================================
/** A host that sets a parameter to a normalised value that is not a number. Passed on by a plug-in
    wrapper, it leaves the parameter's raw value not a number (the framework's debug builds assert on
    the way, so the test puts it there directly).
*/
class NotANumberFromTheHost : public ::testing::TestWithParam<const char*>
{
protected:
    static constexpr int blockSize = 256;

    /** Every value away from its default, so that reading one as its default shows. */
    static void prepare (TumbrixProcessor& p)
    {
        // The defaults are 7, 0.5, 1, 0 and 1, in the order of these lines.
        setPlain (p, "roll", 2894.0f);
        setPlain (p, "wild", 0.8f);
        setPlain (p, "mix", 0.6f);
        setPlain (p, "out", -6.0f);
        setPlain (p, "twin", 0.0f);
        p.prepareToPlay (sampleRate, blockSize);
    }

    /** Plays the same noise through both processors; true while they give the same samples. */
    bool playBoth (int blocks, float* quietest = nullptr)
    {
        // Both buffers are filled anew for each block, because processing overwrites them.
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
        bool same = true;

        for (int k = 0; k < blocks; ++k)
        {
            fillNoise (a, seed);
            // Raised after the second fill, so both processors hear the same noise in a block and
            // fresh noise in the next. The seed belongs to the fixture and carries on from call to
            // call.
            fillNoise (b, seed++);
            process (hit, a);
            process (reference, b);

            // A value that is not a number is unequal to itself, so it makes this false even if
            // both processors produce it. The comparison therefore also proves that the output
            // stays numeric.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    same = same && a.getSample (ch, i) == b.getSample (ch, i);

            // Keeps the lowest level of either channel over all blocks, so a single silent block
            // is enough to show. The caller must start it at a high value.
            if (quietest != nullptr)
                *quietest = juce::jmin (*quietest, a.getRMSLevel (0, 0, blockSize), a.getRMSLevel (1, 0, blockSize));
        }

        return same;
    }

    TumbrixProcessor hit, reference;
    int seed = 1;
};

TEST_P (NotANumberFromTheHost, PlaysAsTheDefaultAndRecovers)
{
    // Held as a string so that the comparisons with "roll" and the others below compare the text
    // and not the pointers.
    const std::string id = GetParam();
    prepare (hit);
    prepare (reference);
    // Shows that the two agree before one of them is disturbed; otherwise a later difference would
    // prove nothing.
    ASSERT_TRUE (playBoth (20));

    // The one processor is left with a raw value that is not a number; the other is set to the default.
    hit.apvts.getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());
    auto* param = reference.apvts.getParameter (id);
    // getDefaultValue is normalised already and goes in without conversion.
    param->setValueNotifyingHost (param->getDefaultValue());

    // Starts above the level that this noise is expected to reach, so the first block replaces it.
    float quietest = 1.0f;
    EXPECT_TRUE (playBoth (40, &quietest));
    EXPECT_GT (quietest, 0.01f) << "the sound stopped";

    // A good value afterwards is taken as usual.
    const float good = id == "roll" ? 13.0f : (id == "out" ? -3.0f : (id == "twin" ? 1.0f : 0.3f));
    setPlain (hit, id.c_str(), good);
    setPlain (reference, id.c_str(), good);
    // The raw value must be a number again. If it were not, this would fail, as such a value
    // equals nothing.
    EXPECT_EQ (plainOf (hit, id.c_str()), plainOf (reference, id.c_str()));
    EXPECT_TRUE (playBoth (40));
}

INSTANTIATE_TEST_SUITE_P (Processor, NotANumberFromTheHost, ::testing::Values ("roll", "wild", "mix", "out", "twin"), [] (const auto& test)
                          { return std::string (test.param); });

//==============================================================================
TEST (RollDice, AlwaysMovesToAnotherRollInRange)
{
    TumbrixProcessor p;

    // With 9999 possible values, 3000 throws may or may not repeat a draw, so this test does not
    // count on meeting the retry. A later one forces it.
    for (int i = 0; i < 3000; ++i)
    {
        const float before = p.rollValue->load();
        p.rollDice();
        const float after = p.rollValue->load();

        ASSERT_NE (after, before) << "throw " << i;
        ASSERT_GE (after, 1.0f) << "throw " << i;
        ASSERT_LE (after, 9999.0f) << "throw " << i;
        // Rolls are whole numbers although the raw value is a float.
        ASSERT_EQ (after, std::round (after)) << "throw " << i;
    }
}

// A copy of the shared generator foretells its next draws without disturbing it.
TEST (RollDice, DrawsFromTheSharedGenerator)
{
    TumbrixProcessor p;

    // Taken after the processor exists, so random numbers that its construction might use cannot
    // put the forecast out of step.
    juce::Random foretold (juce::Random::getSystemRandom());
    // nextInt (9999) gives 0 to 9998, and adding 1 makes it 1 to 9999, the range of the roll
    // parameter. rollDice must draw in this same way for the forecast to hold.
    const int expected = 1 + foretold.nextInt (9999);

    // Keep the foretold draw from repeating the current roll, which would take the retry path.
    if (expected == 7)
        setPlain (p, "roll", 8.0f);

    p.rollDice();

    EXPECT_EQ (p.rollValue->load(), (float) expected);
}

TEST (RollDice, DrawsAgainWhenTheFirstDrawEqualsTheCurrentRoll)
{
    TumbrixProcessor p;

    juce::Random foretold (juce::Random::getSystemRandom());
    const int first = 1 + foretold.nextInt (9999);
    const int second = 1 + foretold.nextInt (9999);
    // If the second draw repeated the first, a third would be needed and the forecast would not
    // reach far enough.
    ASSERT_NE (first, second);

    // Making the first forecast the current roll forces that draw to be discarded, so the roll
    // must land on the second.
    setPlain (p, "roll", (float) first);
    p.rollDice();

    EXPECT_EQ (p.rollValue->load(), (float) second);
    // One throw adds one entry, the roll that was left. The discarded draw must not add another.
    ASSERT_EQ (p.rollHistory.size(), 1);
    EXPECT_EQ (p.rollHistory[0], first);
}

TEST (RollDice, HistoryKeepsTheHundredMostRecentPreviousRolls)
{
    TumbrixProcessor p;

    // A roll set from outside (automation, a state) is not a throw.
    setPlain (p, "roll", 7.0f);
    EXPECT_TRUE (p.rollHistory.isEmpty());

    // Our own record, which starts with the roll before the first throw: rolls[i] is the roll
    // after throw i, and rolls[0] is the starting 7.
    std::vector<int> rolls { juce::roundToInt (p.rollValue->load()) };

    // One throw more than the history can hold, so that the oldest entry has to go exactly once.
    for (int i = 1; i <= 101; ++i)
    {
        p.rollDice();
        rolls.push_back (juce::roundToInt (p.rollValue->load()));

        ASSERT_EQ (p.rollHistory.size(), juce::jmin (i, TumbrixProcessor::maxHistory));
        // The newest entry is the roll that the throw has just left: after the first throw it is
        // rolls[0], the starting 7.
        ASSERT_EQ (p.rollHistory.getLast(), rolls[(size_t) i - 1]) << "throw " << i;
    }

    ASSERT_EQ (rolls.front(), 7);

    // The starting 7 was pushed out; rolls 1 to 100 remain, oldest first.
    for (int k = 0; k < TumbrixProcessor::maxHistory; ++k)
        EXPECT_EQ (p.rollHistory[k], rolls[(size_t) k + 1]) << k;
}

TEST (RollDice, ReachesTheHostAsOneGesture)
{
    // Declared before the processor, so the log outlives it and the processor is not left with a
    // listener that is gone.
    HostLog log;
    TumbrixProcessor p;
    p.addListener (&log);

    p.rollDice();

    // Index 0 is the roll. A host needs the begin and end around the change to record it as a
    // single move by the user.
    const std::vector<std::string> expected { "begin 0", "change 0", "end 0" };
    EXPECT_EQ (log.events, expected);

    auto* roll = p.apvts.getParameter ("roll");
    // Listeners hear the normalised value, so the roll is converted before the comparison.
    EXPECT_FLOAT_EQ (log.lastValue, roll->convertTo0to1 (p.rollValue->load()));

    p.removeListener (&log);
}

TEST (RollDice, GoBackWalksTheHistoryBackAsGestures)
{
    HostLog log;
    TumbrixProcessor p;
    // Set before the listener is added, so this change does not appear among the gestures.
    setPlain (p, "roll", 40.0f);
    // Filled directly instead of by throws, to have known numbers. The last entry is the most
    // recent, so 22 comes back before 11.
    p.rollHistory.addArray ({ 11, 22 });
    p.addListener (&log);

    EXPECT_TRUE (p.goBack());
    EXPECT_EQ (p.rollValue->load(), 22.0f);
    // An entry is used up when it is gone back to, and the roll that was left, 40, is not added in
    // its place.
    EXPECT_EQ (p.rollHistory, juce::Array<int> ({ 11 }));

    EXPECT_TRUE (p.goBack());
    EXPECT_EQ (p.rollValue->load(), 11.0f);
    EXPECT_TRUE (p.rollHistory.isEmpty());

    // Two steps back are two separate gestures, so a host can undo them one at a time.
    const std::vector<std::string> gestures { "begin 0", "change 0", "end 0", "begin 0", "change 0", "end 0" };
    EXPECT_EQ (log.events, gestures);

    // With nothing left, the roll stays and the host hears nothing.
    EXPECT_FALSE (p.goBack());
    EXPECT_EQ (p.rollValue->load(), 11.0f);
    EXPECT_EQ (log.events.size(), gestures.size());

    p.removeListener (&log);
}

//==============================================================================
/** The values a host hears of, in the order it hears them. */
class ValueLog : public juce::AudioProcessorListener
{
public:
    // Kept as numbers, unlike in HostLog, so that values can be compared with a tolerance.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override { heard.push_back ({ index, newValue }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> heard;
};

// Builds a processor that believes it runs in the given plug-in format. The framework reads the
// type while the processor is being constructed, so it must be set beforehand.
std::unique_ptr<TumbrixProcessor> processorIn (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto p = std::make_unique<TumbrixProcessor>();
    // Put back at once, or processors made later on this thread would take on the same format.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// The normalised values of roll 1234, wild 0.25, mix 0.6, out -3 dB, twin off, match on, from the
// documented ranges.
const std::vector<std::pair<int, float>> savedValues { { 0, 1233.0f / 9998.0f }, { 1, 0.25f }, { 2, 0.6f }, { 3, 21.0f / 36.0f }, { 4, 0.0f }, { 5, 1.0f } };

// Boils a log down to the final value heard for each of the six parameters; later entries
// overwrite earlier ones.
std::vector<std::pair<int, float>> lastOfEach (const std::vector<std::pair<int, float>>& heard)
{
    // An index of -1 marks a parameter that was not heard at all. It matches no saved index, so
    // such a gap fails the comparison.
    std::vector<std::pair<int, float>> last (6, { -1, -1.0f });

    for (const auto& [index, value] : heard)
        if (index >= 0 && index < 6)
            last[(size_t) index] = { index, value };

    return last;
}

TEST (ProcessorLv2, TellsItsHostEveryValueWhenPreparedAndWhenAStateLoads)
{
    auto p = processorIn (juce::AudioProcessor::wrapperType_LV2);
    ValueLog log;
    // Attached before preparing, because the notifications to be tested come during prepareToPlay.
    p->addListener (&log);

    p->prepareToPlay (sampleRate, 512);
    // The defaults, normalised: roll 7 is 6 / 9998 and 0 dB is 24 / 36. They are also expected in
    // the order of the parameter list.
    const std::vector<std::pair<int, float>> defaults { { 0, 6.0f / 9998.0f }, { 1, 0.5f }, { 2, 1.0f }, { 3, 24.0f / 36.0f }, { 4, 1.0f }, { 5, 0.0f } };
    // Exactly one notification for each parameter; the loop below also needs six entries to read.
    ASSERT_EQ (log.heard.size(), 6u);

    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (log.heard[i].first, defaults[i].first);
        EXPECT_NEAR (log.heard[i].second, defaults[i].second, 1.0e-6f) << "parameter " << i;
    }

    // A state whose values a host has not seen: each is heard at least once, the last time as loaded.
    TumbrixProcessor source;
    setPlain (source, "roll", 1234.0f);
    setPlain (source, "wild", 0.25f);
    setPlain (source, "mix", 0.6f);
    setPlain (source, "out", -3.0f);
    setPlain (source, "twin", 0.0f);
    setPlain (source, "match", 1.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    // Checks just the last value of each parameter, because a load may report a parameter more
    // than once on the way. The text passed in tells the two loads apart in a failure message.
    const auto expectTold = [&log] (const char* when)
    {
        const auto last = lastOfEach (log.heard);

        for (size_t i = 0; i < 6; ++i)
        {
            EXPECT_EQ (last[i].first, savedValues[i].first) << when;
            EXPECT_NEAR (last[i].second, savedValues[i].second, 1.0e-6f) << when << ", parameter " << i;
        }
    };

    // Drops what preparing reported, so that the checks see the load alone.
    log.heard.clear();
    p->setStateInformation (state.getData(), (int) state.getSize());
    expectTold ("a new state");

    // The same state again changes nothing, and still every value is told, once.
    log.heard.clear();
    p->setStateInformation (state.getData(), (int) state.getSize());
    expectTold ("the same state again");
    // With nothing changed, the six come purely from telling the host, once each. For the first
    // load the number is left open, as changes may be reported on top.
    EXPECT_EQ (log.heard.size(), 6u);

    p->removeListener (&log);
}

// The counterpart of the LV2 test: in other formats, preparing with unchanged values must leave
// the listener with nothing.
TEST (ProcessorLv2, OtherFormatsHearOnlyChanges)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_Undefined })
    {
        // A fresh processor and log for each format, so that nothing heard in one round counts in
        // the next.
        auto p = processorIn (wrapper);
        ValueLog log;
        p->addListener (&log);
        p->prepareToPlay (sampleRate, 512);
        EXPECT_TRUE (log.heard.empty()) << "wrapper " << (int) wrapper;
        p->removeListener (&log);
    }
}
} // namespace
