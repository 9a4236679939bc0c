#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using tumbrix::Keep;

namespace
{
void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

int rollOf (const TumbrixProcessor& p) { return juce::roundToInt (p.rollValue->load()); }

using Keeps = std::vector<std::pair<int, Keep>>;

void setKeeps (TumbrixProcessor& p, const Keeps& keeps)
{
    for (const auto& [block, keep] : keeps)
        p.setKeep (block, keep);
}

/** Whether a roll's own recipe, rolled at that wild amount and twin setting, honours the keeps:
    the reference the processor's table is checked against.
*/
bool recipeHonours (int roll, float wild, bool twin, const Keeps& keeps)
{
    const auto recipe = tumbrix::roll (roll, wild, twin);

    for (const auto& [block, keep] : keeps)
    {
        const bool dieTwo = block >= tumbrix::phaserBlock;

        if (dieTwo && ! twin)
            continue;

        if ((keep == Keep::on && ! recipe.active[block]) || (keep == Keep::off && recipe.active[block]))
            return false;
    }

    return true;
}

/** The rolls from 1 to 9999 that honour the keeps, worked out from the recipes. */
std::vector<int> honouringRolls (float wild, bool twin, const Keeps& keeps)
{
    std::vector<int> rolls;

    for (int roll = 1; roll <= 9999; ++roll)
        if (recipeHonours (roll, wild, twin, keeps))
            rolls.push_back (roll);

    return rolls;
}

/** Records the parameter notifications a host would receive. */
struct HostLog : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ("change " + std::to_string (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + std::to_string (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + std::to_string (index)); }

    std::vector<std::string> events;
};

//==============================================================================
struct KeepCase
{
    const char* name;
    bool twin;
    Keeps keeps;
};

void PrintTo (const KeepCase& c, std::ostream* os) { *os << c.name; }

class EveryThrowFits : public ::testing::TestWithParam<KeepCase>
{
};

TEST_P (EveryThrowFits, HundredThousandThrows)
{
    const auto& c = GetParam();
    TumbrixProcessor p;
    setPlain (p, "twin", c.twin ? 1.0f : 0.0f);
    setPlain (p, "wild", 0.83f);
    setKeeps (p, c.keeps);

    std::vector<bool> honours (10000, false);

    for (const int roll : honouringRolls (0.83f, c.twin, c.keeps))
        honours[(size_t) roll] = true;

    // setSeed refuses the shared generator (it asserts and does nothing): it takes a seeded one's state.
    juce::Random::getSystemRandom() = juce::Random (2417);

    for (int i = 0; i < 100000; ++i)
    {
        const int before = rollOf (p);
        p.rollDice();
        const int after = rollOf (p);

        ASSERT_NE (after, before) << "throw " << i;
        ASSERT_TRUE (after >= 1 && after <= 9999 && honours[(size_t) after]) << "throw " << i << " landed on " << after;
        ASSERT_EQ (p.rollHistory.getLast(), before) << "throw " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Keeps,
                          EveryThrowFits,
                          ::testing::Values (KeepCase { "EchoSpaceOnGritOff", true, { { tumbrix::echoBlock, Keep::on }, { tumbrix::spaceBlock, Keep::on }, { tumbrix::gritBlock, Keep::off } } },
                                             KeepCase { "BothDiceMixed", true, { { tumbrix::filterBlock, Keep::off }, { tumbrix::phaserBlock, Keep::on }, { tumbrix::stutterBlock, Keep::off }, { tumbrix::tapeBlock, Keep::on } } },
                                             // The second die's keeps are held but ignored while it is off.
                                             KeepCase { "TwinOffWithSecondDieKeeps", false, { { tumbrix::pulseBlock, Keep::on }, { tumbrix::chorusBlock, Keep::off }, { tumbrix::flangeBlock, Keep::on }, { tumbrix::ringModBlock, Keep::off } } }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

//==============================================================================
// The critical value of the chi-square distribution with that many degrees of freedom at the upper
// 0.1 % point, by the Wilson-Hilferty approximation (good to a fraction of a percent here).
double chiSquareCritical (int degrees)
{
    constexpr double z = 3.0902; // the normal distribution's upper 0.1 % point
    const double k = (double) degrees;
    const double a = 2.0 / (9.0 * k);
    return k * std::pow (1.0 - a + z * std::sqrt (a), 3.0);
}

double chiSquare (const std::vector<int>& counts, double expected)
{
    double sum = 0.0;

    for (const int n : counts)
        sum += ((double) n - expected) * ((double) n - expected) / expected;

    return sum;
}

// Uniform over the fitting rolls other than the current one means two things: every fitting roll is
// landed on equally often, and the step from the current roll to the next, counted in places along the
// fitting rolls, is uniform too. A draw over the full range moved to a fitting roll fails the first;
// a walk to the next fitting roll passes the first and fails the second.
TEST (KeptThrow, IsUniformOverTheFittingRolls)
{
    const Keeps keeps { { tumbrix::echoBlock, Keep::on }, { tumbrix::spaceBlock, Keep::on }, { tumbrix::gritBlock, Keep::off }, { tumbrix::phaserBlock, Keep::on }, { tumbrix::tapeBlock, Keep::off } };
    const auto fitting = honouringRolls (0.5f, true, keeps);
    const int n = (int) fitting.size();
    ASSERT_GT (n, 100);
    ASSERT_LT (n, 1000);

    std::map<int, int> place;

    for (int i = 0; i < n; ++i)
        place[fitting[(size_t) i]] = i;

    TumbrixProcessor p;
    setKeeps (p, keeps);
    ASSERT_EQ (p.rollsThatFit(), n);
    p.playRoll (fitting[0]);

    juce::Random::getSystemRandom() = juce::Random (90210);
    const int throws = 200 * n;
    std::vector<int> landings ((size_t) n, 0), steps ((size_t) n - 1, 0);

    for (int i = 0; i < throws; ++i)
    {
        const int from = place.at (rollOf (p));
        p.rollDice();
        const int to = place.at (rollOf (p));
        ASSERT_NE (to, from) << "throw " << i;
        ++landings[(size_t) to];
        ++steps[(size_t) ((to - from - 1 + n) % n)];
    }

    EXPECT_LT (chiSquare (landings, (double) throws / n), chiSquareCritical (n - 1)) << "some fitting rolls are landed on more often than others";
    EXPECT_LT (chiSquare (steps, (double) throws / (n - 1)), chiSquareCritical (n - 2)) << "the next roll depends on where the current one is";
}

//==============================================================================
TEST (KeptThrow, NothingKeptIsTheDrawOverEveryRoll)
{
    TumbrixProcessor p;

    // Keeps set and freed again, and second-die keeps while the second die is off, count as nothing kept.
    p.setKeep (tumbrix::echoBlock, Keep::on);
    p.setKeep (tumbrix::echoBlock, Keep::free);
    setPlain (p, "twin", 0.0f);
    p.setKeep (tumbrix::stutterBlock, Keep::on);
    p.setKeep (tumbrix::tapeBlock, Keep::off);
    ASSERT_FALSE (p.anyKept());

    for (int i = 0; i < 200; ++i)
    {
        juce::Random foretold (juce::Random::getSystemRandom());
        int expected = 0;

        do
            expected = 1 + foretold.nextInt (9999);
        while (expected == rollOf (p));

        p.rollDice();

        ASSERT_EQ (rollOf (p), expected) << "throw " << i;
        ASSERT_EQ (juce::Random (foretold).nextInt(), juce::Random::getSystemRandom().nextInt()) << "the throw took a different number of draws";
    }
}

TEST (Keeps, SecondDieKeepsAreHeldWhileTwinIsOff)
{
    TumbrixProcessor p;
    p.setKeep (tumbrix::phaserBlock, Keep::on);
    p.setKeep (tumbrix::ringModBlock, Keep::off);
    const auto withTwin = honouringRolls (0.5f, true, { { tumbrix::phaserBlock, Keep::on }, { tumbrix::ringModBlock, Keep::off } });

    EXPECT_TRUE (p.anyKept());
    EXPECT_EQ (p.rollsThatFit(), (int) withTwin.size());

    setPlain (p, "twin", 0.0f);
    EXPECT_FALSE (p.anyKept());
    EXPECT_EQ (p.rollsThatFit(), 9999);
    EXPECT_EQ (p.keep (tumbrix::phaserBlock), Keep::on);
    EXPECT_EQ (p.keep (tumbrix::ringModBlock), Keep::off);

    setPlain (p, "twin", 1.0f);
    EXPECT_TRUE (p.anyKept());
    EXPECT_EQ (p.rollsThatFit(), (int) withTwin.size());
}

TEST (Keeps, ChangingAKeepLeavesTheRollAndTheHostAlone)
{
    TumbrixProcessor p;
    setPlain (p, "roll", 1234.0f);
    const bool echoOn = tumbrix::roll (1234, 0.5f, true).active[tumbrix::echoBlock];

    HostLog log;
    p.addListener (&log);
    // Kept the other way from what roll 1234 has, so the playing roll no longer fits.
    p.setKeep (tumbrix::echoBlock, echoOn ? Keep::off : Keep::on);
    p.setKeep (tumbrix::phaserBlock, Keep::on);
    p.removeListener (&log);

    EXPECT_EQ (rollOf (p), 1234);
    EXPECT_TRUE (log.events.empty());
    EXPECT_TRUE (p.rollHistory.isEmpty());
    EXPECT_EQ (p.keep (tumbrix::echoBlock), echoOn ? Keep::off : Keep::on);

    // Numbers that are no block are free and take nothing.
    for (const int block : { -1, 12, INT_MAX })
    {
        p.setKeep (block, Keep::on);
        EXPECT_EQ (p.keep (block), Keep::free);
    }
}

TEST (Keeps, CountAndThrowWhenNoRollOrOnlyTheCurrentOneFits)
{
    TumbrixProcessor p;
    setPlain (p, "roll", 500.0f);

    // At least two of the first die's blocks are always on.
    for (const int block : { tumbrix::filterBlock, tumbrix::gritBlock, tumbrix::chorusBlock, tumbrix::echoBlock, tumbrix::spaceBlock })
        p.setKeep (block, Keep::off);

    EXPECT_EQ (p.rollsThatFit(), 0);
    EXPECT_FALSE (p.canThrow());

    HostLog log;
    p.addListener (&log);
    p.rollDice();
    p.removeListener (&log);
    EXPECT_EQ (rollOf (p), 500);
    EXPECT_TRUE (log.events.empty());
    EXPECT_TRUE (p.rollHistory.isEmpty());

    // Freeing one keep makes throwing possible again.
    p.setKeep (tumbrix::spaceBlock, Keep::free);
    EXPECT_EQ (p.rollsThatFit(), (int) honouringRolls (0.5f, true, { { 0, Keep::off }, { 1, Keep::off }, { 2, Keep::off }, { 3, Keep::off } }).size());
    EXPECT_GT (p.rollsThatFit(), 0);
    EXPECT_TRUE (p.canThrow());

    // A roll whose twelve blocks no other roll shares: kept exactly, it is the only fit, and a throw
    // from it has nowhere to go.
    std::map<int, int> rollsWithBlocks;
    std::vector<int> blocksOf (10000, 0);

    for (int roll = 1; roll <= 9999; ++roll)
    {
        const auto recipe = tumbrix::roll (roll, 0.5f, true);

        for (int block = 0; block < tumbrix::numBlocks; ++block)
            blocksOf[(size_t) roll] |= recipe.active[block] ? 1 << block : 0;

        ++rollsWithBlocks[blocksOf[(size_t) roll]];
    }

    int alone = 0;

    for (int roll = 1; roll <= 9999 && alone == 0; ++roll)
        if (rollsWithBlocks[blocksOf[(size_t) roll]] == 1)
            alone = roll;

    ASSERT_NE (alone, 0);

    for (int block = 0; block < tumbrix::numBlocks; ++block)
        p.setKeep (block, (blocksOf[(size_t) alone] >> block) & 1 ? Keep::on : Keep::off);

    EXPECT_EQ (p.rollsThatFit(), 1);
    EXPECT_TRUE (p.canThrow()) << "roll 500 is playing, so the throw can go to roll " << alone;
    p.rollDice();
    EXPECT_EQ (rollOf (p), alone);
    EXPECT_FALSE (p.canThrow());
    p.rollDice();
    EXPECT_EQ (rollOf (p), alone);
    EXPECT_EQ (p.rollHistory, juce::Array<int> ({ 500 }));
}

TEST (Keeps, AreNotPartOfTheSavedState)
{
    TumbrixProcessor p;
    setPlain (p, "roll", 321.0f);
    juce::MemoryBlock before, after;
    p.getStateInformation (before);

    p.setKeep (tumbrix::echoBlock, Keep::on);
    p.setKeep (tumbrix::stutterBlock, Keep::off);
    p.getStateInformation (after);
    EXPECT_EQ (before, after);

    // Loading a project leaves the keeps of this session as they are, and brings none with it.
    TumbrixProcessor fresh;
    fresh.setStateInformation (after.getData(), (int) after.getSize());
    EXPECT_FALSE (fresh.anyKept());
    p.setStateInformation (before.getData(), (int) before.getSize());
    EXPECT_EQ (p.keep (tumbrix::echoBlock), Keep::on);
    EXPECT_EQ (p.keep (tumbrix::stutterBlock), Keep::off);
}

//==============================================================================
TEST (PlayRoll, PlaysAsOneGestureAndBackReturns)
{
    for (const int target : { 1, 9999, 2894 })
    {
        TumbrixProcessor p;
        setPlain (p, "roll", 40.0f);
        HostLog log;
        p.addListener (&log);

        EXPECT_TRUE (p.playRoll (target));
        EXPECT_EQ (rollOf (p), target);
        EXPECT_EQ (p.rollHistory, juce::Array<int> ({ 40 }));
        EXPECT_EQ (log.events, (std::vector<std::string> { "begin 0", "change 0", "end 0" })) << target;

        EXPECT_TRUE (p.goBack());
        EXPECT_EQ (rollOf (p), 40);
        EXPECT_TRUE (p.rollHistory.isEmpty());
        p.removeListener (&log);
    }
}

TEST (PlayRoll, ValuesThatAreNoRollChangeNothing)
{
    TumbrixProcessor p;
    setPlain (p, "roll", 40.0f);
    p.rollHistory.add (11);
    HostLog log;
    p.addListener (&log);

    for (const int bad : { 0, 10000, -1, INT_MIN, INT_MAX })
        EXPECT_FALSE (p.playRoll (bad)) << bad;

    // The roll already playing is played on: no gesture, no repeat on the history.
    EXPECT_TRUE (p.playRoll (40));

    p.removeListener (&log);
    EXPECT_EQ (rollOf (p), 40);
    EXPECT_EQ (p.rollHistory, juce::Array<int> ({ 11 }));
    EXPECT_TRUE (log.events.empty());
}

TEST (PlayRoll, IgnoresTheKeeps)
{
    TumbrixProcessor p;

    for (int block = 0; block < 5; ++block)
        p.setKeep (block, Keep::off);

    EXPECT_TRUE (p.playRoll (77));
    EXPECT_EQ (rollOf (p), 77);
}
} // namespace
