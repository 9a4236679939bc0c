#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 32;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

/** What the host does before one block: its play head's answer, or a call a host makes between
    blocks. A bypassed block goes through the framework's bypass with a tempo, where the chain does not
    run and so plays no tempo.
*/
enum class Host
{
    tempo,
    bypassedWithTempo,
    positionWithoutTempo,
    noPosition,
    noPlayHead,
    prepareAgain,
    releaseAndPrepare
};

struct Step
{
    Host host;
    double hostBpm;
    double expectedBpm;
};

struct HeldTempoCase
{
    const char* name;
    double ownTempo;
    std::vector<Step> steps;
};

void PrintTo (const HeldTempoCase& c, std::ostream* os) { *os << c.name; }

/** A play head that answers as an LV2 host's wrapper does: a position with a tempo only in the block
    that carried a tempo message, and otherwise whatever the step says.
*/
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};

/** The tempo the chain played in the block just run, from how far PULSE's clock moved: one note
    division of `beats` beats per cycle at the given rate.
*/
double bpmPlayed (double phaseBefore, double phaseAfter, double beats)
{
    const double cycles = phaseAfter - phaseBefore + (phaseAfter < phaseBefore ? 1.0 : 0.0);
    return cycles * beats * 60.0 * sampleRate / blockSize;
}

class HeldTempo : public ::testing::TestWithParam<HeldTempoCase>
{
};

TEST_P (HeldTempo, EachBlockPlaysTheLastTempoTheHostGave)
{
    const auto& c = GetParam();
    TumbrixProcessor p;
    ScriptedPlayHead playHead;
    p.ownTempo = c.ownTempo;
    p.setPlayHead (&playHead);
    p.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const double beats = tumbrix::pulseDivs()[p.chain.recipe().pulseDiv].beats;

    for (size_t i = 0; i < c.steps.size(); ++i)
    {
        const auto& step = c.steps[i];
        p.setPlayHead (step.host == Host::noPlayHead ? nullptr : &playHead);
        playHead.position = {};

        if (step.host == Host::tempo || step.host == Host::bypassedWithTempo)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (step.hostBpm);
            playHead.position = info;
        }
        else if (step.host == Host::positionWithoutTempo)
        {
            playHead.position = juce::AudioPlayHead::PositionInfo();
        }
        else if (step.host == Host::prepareAgain)
        {
            p.prepareToPlay (sampleRate, blockSize);
        }
        else if (step.host == Host::releaseAndPrepare)
        {
            p.releaseResources();
            p.prepareToPlay (sampleRate, blockSize);
        }

        block.clear();
        const double before = p.chain.get<tumbrix::blocks::Pulse>().divisionPhase();
        if (step.host == Host::bypassedWithTempo)
            p.processBlockBypassed (block, midi);
        else
            p.processBlock (block, midi);

        const double after = p.chain.get<tumbrix::blocks::Pulse>().divisionPhase();

        EXPECT_NEAR (bpmPlayed (before, after, beats), step.expectedBpm, 1.0e-6) << "block " << i;
    }

    p.setPlayHead (nullptr);
}

// Every case starts from a fresh processor; ownTempo is what the standalone application would set.
INSTANTIATE_TEST_SUITE_P (
    Processor,
    HeldTempo,
    ::testing::Values (
        HeldTempoCase { "FreshProcessorPlaysTheFallbackUntilATempoComes",
                        TumbrixProcessor::fallbackBpm,
                        { { Host::noPosition, 0, 120 }, { Host::positionWithoutTempo, 0, 120 }, { Host::tempo, 20, 120 }, { Host::tempo, 90, 90 } } },
        HeldTempoCase { "TempoHeldBetweenMessages",
                        120,
                        { { Host::tempo, 90, 90 }, { Host::noPosition, 0, 90 }, { Host::positionWithoutTempo, 0, 90 }, { Host::noPosition, 0, 90 }, { Host::tempo, 140, 140 }, { Host::noPosition, 0, 140 } } },
        HeldTempoCase { "NoTempoAtOrBelowTheFloorOrNotFiniteReplacesIt",
                        120,
                        { { Host::tempo, 90, 90 }, { Host::tempo, 20, 90 }, { Host::tempo, 0, 90 }, { Host::tempo, -90, 90 }, { Host::tempo, nan, 90 }, { Host::tempo, infinity, 90 }, { Host::tempo, 20.5, 20.5 } } },
        HeldTempoCase { "HeldWhenThePlayHeadGoes",
                        120,
                        { { Host::tempo, 97, 97 }, { Host::noPlayHead, 0, 97 }, { Host::noPlayHead, 0, 97 } } },
        HeldTempoCase { "HeldAcrossPrepareAndRelease",
                        120,
                        { { Host::tempo, 90, 90 }, { Host::prepareAgain, 0, 90 }, { Host::releaseAndPrepare, 0, 90 } } },
        HeldTempoCase { "OwnTempoUntilTheHostGivesOne",
                        75,
                        { { Host::noPlayHead, 0, 75 }, { Host::noPosition, 0, 75 }, { Host::tempo, nan, 75 }, { Host::tempo, 133, 133 }, { Host::noPosition, 0, 133 } } },
        HeldTempoCase { "TempoOfABypassedBlockHeld",
                        120,
                        { { Host::bypassedWithTempo, 75, 0 }, { Host::noPosition, 0, 75 }, { Host::tempo, 90, 90 }, { Host::bypassedWithTempo, 140, 0 }, { Host::noPosition, 0, 140 } } },
        HeldTempoCase { "NoTempoInABypassedBlockReplacesIt",
                        120,
                        { { Host::tempo, 90, 90 }, { Host::bypassedWithTempo, 20, 0 }, { Host::bypassedWithTempo, nan, 0 }, { Host::bypassedWithTempo, infinity, 0 }, { Host::noPosition, 0, 90 } } },
        HeldTempoCase { "OwnTempoAtTheFloorPlaysTheFallback", 20, { { Host::noPosition, 0, 120 }, { Host::tempo, 60, 60 } } },
        HeldTempoCase { "OwnTempoNotANumberPlaysTheFallback", nan, { { Host::noPlayHead, 0, 120 } } }),
    [] (const auto& caseInfo)
    { return std::string (caseInfo.param.name); });

TEST (HeldTempo, OwnTempoChangesPlayAtOnceButNotOverAHostsTempo)
{
    TumbrixProcessor p;
    p.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const double beats = tumbrix::pulseDivs()[p.chain.recipe().pulseDiv].beats;
    const auto& pulse = p.chain.get<tumbrix::blocks::Pulse>();

    const auto played = [&]
    {
        block.clear();
        const double before = pulse.divisionPhase();
        p.processBlock (block, midi);
        return bpmPlayed (before, pulse.divisionPhase(), beats);
    };

    EXPECT_NEAR (played(), 120.0, 1.0e-6);
    p.ownTempo = 96.0;
    EXPECT_NEAR (played(), 96.0, 1.0e-6);

    ScriptedPlayHead playHead;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (150.0);
    playHead.position = info;
    p.setPlayHead (&playHead);
    EXPECT_NEAR (played(), 150.0, 1.0e-6);

    playHead.position = {};
    p.ownTempo = 60.0;
    EXPECT_NEAR (played(), 150.0, 1.0e-6);
    p.setPlayHead (nullptr);
}

/** ECHO's repeat time follows the held tempo: a click played at 90 bpm with the tempo given in the
    first block only comes back a quarter note, 2/3 s, later.
*/
TEST (HeldTempo, EchoRepeatsAtTheHeldTempo)
{
    TumbrixProcessor p;
    ScriptedPlayHead playHead;
    p.setPlayHead (&playHead);
    // Roll 2387 with TWIN DICE off is FILTER then ECHO, a quarter note.
    p.apvts.getParameter ("roll")->setValueNotifyingHost (p.apvts.getParameter ("roll")->convertTo0to1 (2387.0f));
    p.apvts.getParameter ("twin")->setValueNotifyingHost (0.0f);
    p.prepareToPlay (sampleRate, 512);

    constexpr int seconds = 4;
    constexpr int clickAt = (int) sampleRate;
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> left;

    for (int start = 0; start < seconds * (int) sampleRate; start += 512)
    {
        block.clear();

        if (clickAt >= start && clickAt < start + 512)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, clickAt - start, 0.5f);

        playHead.position = {};

        if (start == 0)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (90.0);
            playHead.position = info;
        }

        p.processBlock (block, midi);
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }

    ASSERT_TRUE (p.chain.recipe().active[tumbrix::echoBlock]);
    ASSERT_EQ (tumbrix::echoDivs()[p.chain.recipe().echoDiv].beats, 1.0);

    // The loudest moment between 0.3 s and 1 s after the click is the first repeat.
    const int from = clickAt + (int) (0.3 * sampleRate);
    int loudest = from;

    for (int i = from; i < clickAt + (int) sampleRate; ++i)
        if (std::abs (left[(size_t) i]) > std::abs (left[(size_t) loudest]))
            loudest = i;

    const double repeatSeconds = (loudest - clickAt) / sampleRate;
    EXPECT_NEAR (repeatSeconds, 60.0 / 90.0, 0.005);
    p.setPlayHead (nullptr);
}
} // namespace
