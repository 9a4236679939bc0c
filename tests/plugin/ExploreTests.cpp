// Exploring throws in the processor: FORWARD after BACK, whole throws played at once (a pasted line,
// a recalled favourite) and the A/B compare's two slots.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Takes the value in the parameter's own units and converts it to the 0 to 1 that the framework
// expects. It opens no gesture, so HostLog sees a lone "change" from it, as from automation.
void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Reads the value in plain units, after any snapping to the parameter's range.
float plainOf (TumbrixProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// The order matters twice: it is the order of the values in a Sound, and HostLog uses the
// processor's parameter index to look names up here.
const char* const ids[] = { "roll", "wild", "mix", "out", "twin", "match" };

/** The six values as one set, set through the parameters as a host sets them. */
void setSound (TumbrixProcessor& p, const TumbrixProcessor::Sound& sound)
{
    for (size_t i = 0; i < sound.size(); ++i)
        setPlain (p, ids[i], sound[i]);
}

/** The six values read straight from the parameter tree, each as its bits. */
std::vector<juce::uint32> bitsOf (TumbrixProcessor& p)
{
    std::vector<juce::uint32> bits;

    for (const auto* id : ids)
    {
        const float value = plainOf (p, id);
        juce::uint32 b = 0;
        // Copying the bits makes the comparison exact: a difference in the last bit shows, and so
        // does 0 against -0.
        std::memcpy (&b, &value, sizeof (b));
        bits.push_back (b);
    }

    return bits;
}

// The same form for a Sound, so that a slot, an expected set and the live parameters can be
// compared with one another.
std::vector<juce::uint32> bitsOf (const TumbrixProcessor::Sound& sound)
{
    std::vector<juce::uint32> bits;

    for (const float value : sound)
    {
        juce::uint32 b = 0;
        std::memcpy (&b, &value, sizeof (b));
        bits.push_back (b);
    }

    return bits;
}

/** Records the parameter notifications a host would receive, in order. */
class HostLog : public juce::AudioProcessorListener
{
public:
    // Listens from construction on, so a test sets up its sound first and creates the log just
    // before the step it checks. The log must be declared after the processor, so that it is
    // destroyed first and can still unregister.
    explicit HostLog (TumbrixProcessor& processor)
        : p (processor)
    {
        p.addListener (this);
    }

    ~HostLog() override { p.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ("change " + std::string (ids[index])); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + std::string (ids[index])); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + std::string (ids[index])); }

    TumbrixProcessor& p;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

//==============================================================================
TEST (Forward, WalksBackTheWayBackCameWithWhateverThePlayingRollIsGoingOntoTheOtherList)
{
    TumbrixProcessor p;
    // Both lists are used from the end: the last entry is the next to be played. Roll 40 plays,
    // with 22 and then 11 behind it.
    setPlain (p, "roll", 40.0f);
    p.rollHistory.addArray ({ 11, 22 });
    EXPECT_FALSE (p.canGoForward());
    EXPECT_FALSE (p.goForward()) << "nowhere to go yet";

    HostLog log (p);
    ASSERT_TRUE (p.goBack());
    EXPECT_EQ (p.currentRoll(), 22);
    EXPECT_EQ (p.rollForward, juce::Array<int> ({ 40 }));
    ASSERT_TRUE (p.goBack());
    EXPECT_EQ (p.currentRoll(), 11);
    EXPECT_EQ (p.rollForward, juce::Array<int> ({ 40, 22 }));

    // The host moves the roll in between: that roll goes onto the history, and is BACK's next.
    setPlain (p, "roll", 500.0f);
    log.events.clear();
    // Takes 22 from the end of { 40, 22 } and puts the playing 500 on the history. Roll 11, which
    // the host replaced, was on neither list and is gone.
    ASSERT_TRUE (p.goForward());
    EXPECT_EQ (p.currentRoll(), 22);
    EXPECT_EQ (p.rollHistory, juce::Array<int> ({ 500 }));
    EXPECT_EQ (log.events, (Events { "begin roll", "change roll", "end roll" })) << "one gesture, as BACK's";

    ASSERT_TRUE (p.goForward());
    EXPECT_EQ (p.currentRoll(), 40);
    EXPECT_FALSE (p.canGoForward());
    EXPECT_EQ (p.rollHistory, juce::Array<int> ({ 500, 22 }));

    // Two steps back from 40 pass 22 and end at 500, the roll the host set, which shows that it
    // took a proper place in the history.
    ASSERT_TRUE (p.goBack());
    ASSERT_TRUE (p.goBack());
    EXPECT_EQ (p.currentRoll(), 500);

    log.events.clear();
    // With the list emptied by hand, a forward step must fail without touching the roll or telling
    // the host anything.
    p.rollForward.clear();
    EXPECT_FALSE (p.goForward());
    EXPECT_EQ (p.currentRoll(), 500);
    EXPECT_TRUE (log.events.empty());
}

struct AfterBack
{
    const char* name;
    std::function<void (TumbrixProcessor&)> action;
    // Whether the action counts as a new throw, which makes the way forward meaningless.
    bool dropsForward;
};

void PrintTo (const AfterBack& a, std::ostream* os) { *os << a.name; }

class ForwardAfterBack : public ::testing::TestWithParam<AfterBack>
{
};

// From roll 30 with the history { 10, 20 }, two steps back leave 10 playing, an empty history and
// { 30, 20 } to go forward to. Each case then does one thing from that same position.
TEST_P (ForwardAfterBack, IsDroppedByANewThrowAndKeptByWhatChangesNothing)
{
    TumbrixProcessor p;
    setPlain (p, "roll", 30.0f);
    p.rollHistory.addArray ({ 10, 20 });
    p.goBack();
    p.goBack();
    ASSERT_EQ (p.currentRoll(), 10);
    ASSERT_EQ (p.rollForward, juce::Array<int> ({ 30, 20 }));

    GetParam().action (p);

    EXPECT_EQ (p.canGoForward(), ! GetParam().dropsForward);

    // A new throw must also save the roll it replaces, here 10. The other actions must leave the
    // forward list exactly as it was, order included.
    if (GetParam().dropsForward)
        EXPECT_EQ (p.rollHistory.getLast(), 10) << "the roll left goes on the history, as before any throw";
    else
        EXPECT_EQ (p.rollForward, juce::Array<int> ({ 30, 20 }));
}

// The first three cases are new throws. The others repeat what is playing, are refused (roll 0),
// or change the sound by a way that is no throw: the host's automation and the A/B switch.
INSTANTIATE_TEST_SUITE_P (Actions,
                          ForwardAfterBack,
                          ::testing::Values (AfterBack { "Throw", [] (TumbrixProcessor& p)
                                                         { p.rollDice(); },
                                                         true },
                                             AfterBack { "TypedRoll", [] (TumbrixProcessor& p)
                                                         { p.playRoll (1234); },
                                                         true },
                                             AfterBack { "PlayedThrow", [] (TumbrixProcessor& p)
                                                         { p.playThrow ({ 1234, 0.3f, false }); },
                                                         true },
                                             AfterBack { "TypedThePlayingRoll", [] (TumbrixProcessor& p)
                                                         { p.playRoll (10); },
                                                         false },
                                             AfterBack { "PlayedThePlayingThrow", [] (TumbrixProcessor& p)
                                                         { p.playThrow (p.currentThrow()); },
                                                         false },
                                             AfterBack { "RefusedThrow", [] (TumbrixProcessor& p)
                                                         { p.playThrow ({ 0, 0.3f, false }); },
                                                         false },
                                             AfterBack { "HostMovesTheRoll", [] (TumbrixProcessor& p)
                                                         { setPlain (p, "roll", 77.0f); },
                                                         false },
                                             AfterBack { "ABSwitch", [] (TumbrixProcessor& p)
                                                         { p.switchSlot(); },
                                                         false }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
TEST (PlayThrow, SetsRollWildAndTwinTogetherAndLeavesMixOutputAndLevelMatch)
{
    TumbrixProcessor p;
    setSound (p, { 40.0f, 0.5f, 0.6f, -3.0f, 1.0f, 1.0f });
    HostLog log (p);

    // More digits than a whole percent needs, so rounding on the way to the parameter would show
    // in the bits.
    const float wild = 0.123456789f;
    ASSERT_TRUE (p.playThrow ({ 1465, wild, false }));

    const TumbrixProcessor::Sound expected { 1465.0f, wild, 0.6f, -3.0f, 0.0f, 1.0f };
    EXPECT_EQ (bitsOf (p), bitsOf (expected));
    // All gestures open before the first value changes and close after the last, so the three
    // changes overlap as one action instead of following one another.
    EXPECT_EQ (log.events, (Events { "begin roll", "begin wild", "begin twin", "change roll", "change wild", "change twin", "end roll", "end wild", "end twin" }));
    EXPECT_EQ (p.rollHistory, juce::Array<int> ({ 40 }));

    // Only wild differs: the history of rolls has nothing new to hold.
    log.events.clear();
    // Roll and twin already have these values, so neither gets a gesture, and 1465 does not go on
    // the history.
    ASSERT_TRUE (p.playThrow ({ 1465, 0.25f, false }));
    EXPECT_EQ (log.events, (Events { "begin wild", "change wild", "end wild" }));
    EXPECT_EQ (p.rollHistory, juce::Array<int> ({ 40 }));
}

TEST (PlayThrow, RefusesARollOrWildOutOfRangeAndChangesNothing)
{
    TumbrixProcessor p;
    const auto before = bitsOf (p);
    HostLog log (p);

    // Values just outside each end of roll's 1 to 9999 and wild's 0 to 1. NaN needs its own case
    // because every ordered comparison with it is false, so a check for "below 0 or above 1" would
    // let it through.
    for (const auto& t : { tumbrix::Throw { 0, 0.5f, true },
                           tumbrix::Throw { 10000, 0.5f, true },
                           tumbrix::Throw { 12, -0.01f, true },
                           tumbrix::Throw { 12, 1.01f, true },
                           tumbrix::Throw { 12, std::numeric_limits<float>::quiet_NaN(), true } })
        EXPECT_FALSE (p.playThrow (t)) << t.roll << ", " << t.wild;

    EXPECT_EQ (bitsOf (p), before);
    EXPECT_TRUE (log.events.empty());
    EXPECT_TRUE (p.rollHistory.isEmpty());
}

//==============================================================================
// A/B. The values differ in every parameter, wild and mix are not whole percents and the output is
// on its tenth-of-a-dB grid. Each is the value a parameter holds once it has been set so, which for
// the output is the nearest point of its grid as the framework computes it.
TumbrixProcessor::Sound heldAs (const TumbrixProcessor::Sound& sound)
{
    // A throwaway processor does the snapping, so expected values come from the same arithmetic as
    // those under test and can be compared bit for bit.
    TumbrixProcessor p;
    setSound (p, sound);
    TumbrixProcessor::Sound held {};

    for (size_t i = 0; i < held.size(); ++i)
        held[i] = plainOf (p, ids[i]);

    return held;
}

TumbrixProcessor::Sound soundA() { return heldAs ({ 1465.0f, 0.123456789f, 0.37f, -6.3f, 0.0f, 1.0f }); }
TumbrixProcessor::Sound soundB() { return heldAs ({ 2894.0f, 0.8765432f, 0.9f, 4.7f, 1.0f, 0.0f }); }

TEST (Slots, AFreshInstanceStartsWithBothAtItsValuesAlsoWhenAHostRestoresAProject)
{
    TumbrixProcessor saved;
    setSound (saved, soundB());
    juce::MemoryBlock state;
    saved.getStateInformation (state);

    TumbrixProcessor p;
    EXPECT_EQ (p.playingSlot(), 0);
    // Slot 1 is compared with the live parameters: before the first switch it has no sound of its
    // own.
    EXPECT_EQ (bitsOf (p.slotSound (1)), bitsOf (p)) << "defaults";

    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (bitsOf (p.slotSound (0)), bitsOf (soundB()));
    EXPECT_EQ (bitsOf (p.slotSound (1)), bitsOf (soundB()));

    // Created after the state is loaded, so the changes from loading are not in the log.
    HostLog log (p);
    p.switchSlot();
    EXPECT_EQ (p.playingSlot(), 1);
    EXPECT_EQ (bitsOf (p), bitsOf (soundB())) << "B is A's copy until the first switch";
    EXPECT_TRUE (log.events.empty()) << "nothing to tell the host";
}

TEST (Slots, AToBToAGivesBackEverySixValuesBitForBitAsOneGesturePerChangedValue)
{
    TumbrixProcessor p;
    setSound (p, soundA());
    p.switchSlot();
    setSound (p, soundB()); // B playing: B follows every change
    // A marker: if a switch added to the history or took from it, the comparison at the end would
    // fail.
    p.rollHistory.add (99);

    HostLog log (p);
    p.switchSlot();
    EXPECT_EQ (p.playingSlot(), 0);
    EXPECT_EQ (bitsOf (p), bitsOf (soundA()));
    // Begin, change and end for each of six parameters make 18 events. This relies on soundA and
    // soundB differing in every value.
    EXPECT_EQ (log.events.size(), 3u * 6u) << "each of the six differs: one gesture each";

    // A change on A, wherever it comes from, is what A holds when B is played.
    setPlain (p, "mix", 0.5f);
    auto aNow = soundA();
    // Index 2 is mix, by the order of ids. A float holds 0.5 exactly, so the expected value is set
    // directly here.
    aNow[2] = 0.5f;
    p.switchSlot();
    EXPECT_EQ (bitsOf (p), bitsOf (soundB()));
    p.switchSlot();
    EXPECT_EQ (bitsOf (p), bitsOf (aNow));

    EXPECT_EQ (p.rollHistory, juce::Array<int> ({ 99 })) << "a compare is not a throw";
    EXPECT_FALSE (p.canGoForward());
}

TEST (Slots, SwitchingSetsOnlyTheValuesThatDiffer)
{
    TumbrixProcessor p;
    setSound (p, soundA());
    p.switchSlot();
    // The first switch left the second slot with A's values, so after this line the output is the
    // only difference between the two, and the way back needs one gesture.
    setPlain (p, "out", -12.0f);

    HostLog log (p);
    p.switchSlot();
    EXPECT_EQ (log.events, (Events { "begin out", "change out", "end out" }));
    EXPECT_EQ (bitsOf (p), bitsOf (soundA()));
}

TEST (Slots, CopyMakesTheOtherSlotThePlayingSound)
{
    TumbrixProcessor p;
    setSound (p, soundA());
    p.switchSlot();
    setSound (p, soundB());

    // The second slot is playing, so the copy goes into slot 0 and overwrites soundA there.
    p.copyToOtherSlot();
    EXPECT_EQ (bitsOf (p.slotSound (0)), bitsOf (soundB()));
    EXPECT_EQ (bitsOf (p.slotSound (1)), bitsOf (soundB()));

    HostLog log (p);
    // Both slots now hold the same values, so the playing slot changes but no parameter does.
    p.switchSlot();
    EXPECT_EQ (bitsOf (p), bitsOf (soundB()));
    EXPECT_TRUE (log.events.empty());

    // The copy is a copy: what plays now moves on alone.
    setPlain (p, "wild", 0.1f);
    // Slot 0 plays since the switch, so the new wild belongs to it alone and slot 1 must still
    // hold the copied value.
    EXPECT_EQ (bitsOf (p.slotSound (1)), bitsOf (soundB()));
}

TEST (Slots, AreNotSavedWithTheProject)
{
    // One processor holds soundA in its other slot and plays from slot 1; the other has only ever
    // been set to soundB. Equal saved bytes show that neither the second sound nor the playing
    // slot gets into the state.
    TumbrixProcessor p, fresh;
    setSound (p, soundA());
    p.switchSlot();
    setSound (p, soundB());
    setSound (fresh, soundB());

    juce::MemoryBlock withSlots, plain;
    p.getStateInformation (withSlots);
    fresh.getStateInformation (plain);
    EXPECT_EQ (withSlots, plain);
}

/** Two seconds of quiet noise through a prepared processor, in host blocks of 512. */
juce::AudioBuffer<float> render (TumbrixProcessor& p)
{
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> all (2, 48000 * 2);
    // The fixed seed gives every call the same noise, between -0.25 and 0.25, so two renders can
    // differ only through the processor.
    juce::Random random (5);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < all.getNumSamples(); ++i)
            all.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));

    juce::MidiBuffer midi;

    for (int start = 0; start < all.getNumSamples(); start += blockSize)
    {
        // This buffer refers to a stretch of the whole one and does not copy it, so processBlock
        // writes its output straight into the result. 96000 samples make 187 full blocks and a
        // last one of 256.
        juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, all.getNumSamples() - start));
        p.processBlock (block, midi);
    }

    return all;
}

TEST (Slots, AfterAToBTheProcessorSoundsAsAFreshInstanceAtBsValues)
{
    // Here slot 0 holds soundB and slot 1 soundA. The processor is prepared while soundA plays, so
    // the switch that follows has to replace settings that preparation has already seen.
    TumbrixProcessor p;
    setSound (p, soundB());
    p.switchSlot();
    setSound (p, soundA());
    p.prepareToPlay (48000.0, 512);
    // Must come after prepareToPlay and before the first block: the test is that such a switch
    // leaves no trace of the earlier sound, not even a fade at the start.
    p.switchSlot(); // A back to B

    TumbrixProcessor fresh;
    setSound (fresh, soundB());
    fresh.prepareToPlay (48000.0, 512);

    const auto switched = render (p);
    const auto reference = render (fresh);

    // Compares bytes, not values within a tolerance: from the first sample on, the switched
    // processor must give exactly the fresh one's output.
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ (std::memcmp (switched.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * (size_t) reference.getNumSamples()), 0) << "channel " << ch;
}

} // namespace
