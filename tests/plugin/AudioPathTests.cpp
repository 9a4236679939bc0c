// Nothing on the audio path allocates or takes a lock: an allocation may wait for the heap's own lock,
// and a lock the message thread holds would stall the audio thread for as long as the message thread
// pleases. One walk of processBlock through every kind of recipe change, at block sizes around the
// chunk's, counts both around each call, so a kind of change added to it is checked for both.

#include "AllocationCounter.h"
#include "CoveringRolls.h"
#include "LockCounter.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
/** A host transport at a fixed tempo, always playing, so the tempo-reading path runs as well. */
struct TempoPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        return info;
    }
};

/** The first roll whose recipe satisfies the condition. */
int firstRoll (float wild, const std::function<bool (const tumbrix::Recipe&)>& wanted)
{
    for (int r = 1; r <= 9999; ++r)
        if (wanted (tumbrix::roll (r, wild, true)))
            return r;

    return 0;
}

class AudioPathWalk : public ::testing::TestWithParam<int>
{
protected:
    static constexpr double rate = 22050.0;

    void SetUp() override
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, GetParam());
        buffer.setSize (2, GetParam());
    }

    void TearDown() override { processor.setPlayHead (nullptr); }

    void set (const char* id, float plain)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    /** Plays at least the given time of two loud tones; only processBlock itself is counted. */
    void play (double seconds)
    {
        const int blockSize = GetParam();
        const int blocks = juce::jmax (1, (int) std::ceil (seconds * rate / blockSize));

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (ch == 0 ? 220.0 : 330.0) * (position + i) / rate));

            position += blockSize;

            std::size_t allocated = 0, locked = 0;
            std::string lockKinds;
            {
                const LockCounter lockCounter;
                const AllocationCounter allocationCounter;
                processor.processBlock (buffer, midi);
                allocated = allocationCounter.count();
                locked = lockCounter.count();
                lockKinds = lockCounter.seen();
            }

            // The first few are enough to find the change that did it.
            if (allocated + locked > 0 && ++reported <= 3)
                where += std::to_string (allocated) + " allocations, locks " + lockKinds + " at roll " + std::to_string (processor.currentRoll()) + "; ";

            allocations += allocated;
            locks += locked;
        }
    }

    TempoPlayHead playHead;
    TumbrixProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int position = 0;
    std::size_t allocations = 0, locks = 0;
    int reported = 0;
    std::string where;
};
} // namespace

TEST_P (AudioPathWalk, ProcessBlockNeitherAllocatesNorLocksThroughEveryKindOfChange)
{
    // A faded roll change, twin off and on, a wild change that re-rolls at once.
    play (0.05);
    set ("roll", 9999.0f);
    play (0.05);
    set ("twin", 0.0f);
    play (0.05);
    set ("wild", 0.9f);
    play (0.01);
    set ("twin", 1.0f);
    play (0.05);
    ASSERT_FALSE (processor.chain.changePending());
    ASSERT_EQ (processor.chain.appliedSettings().roll, 9999);

    // Every block switched on by a roll in turn, and the echo both ways.
    const float wild = processor.wildValue->load();
    auto rolls = rollsCoveringEveryBlock (wild);
    rolls.push_back (firstRoll (wild, [] (const auto& r)
                                { return r.active[tumbrix::echoBlock] && r.echoPingPong; }));
    rolls.push_back (firstRoll (wild, [] (const auto& r)
                                { return r.active[tumbrix::echoBlock] && ! r.echoPingPong; }));

    for (const int r : rolls)
    {
        ASSERT_GT (r, 0);
        set ("roll", (float) r);
        play (0.1);
        ASSERT_EQ (processor.chain.appliedSettings().roll, r);
    }

    // Every block at once, with a stutter cycle of two beats: at 120 bpm a window opens within each second.
    auto everything = tumbrix::roll (9999, wild, true);

    for (auto& on : everything.active)
        on = true;

    everything.stutterBeats = 2;
    everything.echoPingPong = false;
    processor.chain.apply (everything);
    play (1.5);
    EXPECT_GT (processor.chain.get<tumbrix::blocks::Stutter>().sliceSamples(), 0) << "no stutter window was played";

    everything.echoPingPong = true;
    processor.chain.apply (everything);
    play (0.1);
    EXPECT_TRUE (processor.chain.recipe().echoPingPong);

    // LEVEL MATCH switched on, its gain gliding on a wild change and jumping at a roll change.
    set ("match", 1.0f);
    play (0.05);
    set ("wild", 0.3f);
    play (0.05);
    set ("roll", 2894.0f);
    play (0.05);
    EXPECT_TRUE (processor.chain.appliedSettings().match);
    EXPECT_NE (processor.chain.levelMatch().currentFactor(), 1.0f);

    EXPECT_EQ (allocations, 0u) << where;
    EXPECT_EQ (locks, 0u) << where;
}

INSTANTIATE_TEST_SUITE_P (BlockSizes,
                          AudioPathWalk,
                          ::testing::Values (1, 31, 32, 33, 512, 4096),
                          [] (const auto& p)
                          { return "Block" + std::to_string (p.param); });
