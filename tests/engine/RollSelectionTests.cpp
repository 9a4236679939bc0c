/*
 * Checks the precomputed lookup of which rolls turn on which blocks, and the parsing of conditions
 * and names that select rolls, against slower or independent sources of the same answer. The table
 * is first compared with the recipes bit by bit; the parameterised cases then compare its counting
 * and indexing with a plain scan over the rolls. The remaining tests turn keep settings into block
 * bit sets and feed text to the condition and block-name parsers, taking the expected numbers from
 * the program's own labels where it has them. The tests share no changing state, so they can run
 * in any order.
 */
#include "ChainDescription.h"
#include "RollSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using tumbrix::BlockChoice;
using tumbrix::BlockTable;

namespace
{
// Builds the reference answer without the table, by making the recipe of each roll from 1 to 9999.
// The result is in ascending order, which the check of nthFitting relies on. Rolls start at 1, so
// an excluded value of 0 leaves nothing out.
std::vector<int> bruteForceFits (BlockChoice choice, float wild, bool twin, int excluded)
{
    std::vector<int> rolls;

    for (int roll = 1; roll <= 9999; ++roll)
    {
        const auto recipe = tumbrix::roll (roll, wild, twin);
        bool fits = roll != excluded;

        for (int block = 0; block < tumbrix::numBlocks; ++block)
        {
            // Bit n of each set stands for block n. With echo (bit 3) in the on set, a roll whose
            // recipe leaves block 3 off is rejected; a block in neither set can't reject a roll,
            // and one in both would reject them all.
            const bool wantOn = (choice.on >> block) & 1;
            const bool wantOff = (choice.off >> block) & 1;
            fits = fits && ! (wantOn && ! recipe.active[block]) && ! (wantOff && recipe.active[block]);
        }

        if (fits)
            rolls.push_back (roll);
    }

    return rolls;
}

// The table's premise: the blocks a roll turns on depend on the roll and the twin switch alone.
TEST (BlockTable, HoldsEveryRollsBlocksAtAnyWildAmount)
{
    const auto& table = BlockTable::get();

    // Both ends of the wild range and a value between them are compared with the same table entry,
    // since blocksOn takes no wild amount.
    for (const float wild : { 0.0f, 0.37f, 1.0f })
        for (const bool twin : { false, true })
            for (int roll = 1; roll <= 9999; ++roll)
            {
                const auto recipe = tumbrix::roll (roll, wild, twin);

                for (int block = 0; block < tumbrix::numBlocks; ++block)
                    ASSERT_EQ ((table.blocksOn (roll, twin) >> block) & 1, recipe.active[block] ? 1 : 0)
                        << "roll " << roll << " " << tumbrix::blockName (block) << " wild " << wild << " twin " << twin;
            }
}

struct ChoiceCase
{
    const char* name;
    BlockChoice choice;
    bool twin;
    int excluded;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase. Failures then show the case's name instead of its raw bytes.
void PrintTo (const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class FittingRolls : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P (FittingRolls, CountAndPlacesAgreeWithTheRecipes)
{
    const auto& c = GetParam();
    const auto& table = BlockTable::get();
    // The wild amount of 0.5 is arbitrary: the BlockTable test above holds the active blocks to be
    // the same at other amounts.
    const auto expected = bruteForceFits (c.choice, 0.5f, c.twin, c.excluded);

    // This must stop the test on a mismatch, because the indexes below are taken from the size of
    // expected.
    ASSERT_EQ (table.countFitting (c.choice, c.twin, c.excluded), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ (table.nthFitting (c.choice, c.twin, (int) i, c.excluded), expected[i]) << i;

    // One index past the last fit gives 0, which is no roll's number. When nothing fits, the loop
    // above does not run and this asks for index 0.
    EXPECT_EQ (table.nthFitting (c.choice, c.twin, (int) expected.size(), c.excluded), 0);

    // A range counts the same rolls within it.
    const auto inRange = std::count_if (expected.begin(), expected.end(), [] (int roll)
                                        { return roll >= 1000 && roll <= 2000; });
    // Both ends of the range count, so rolls 1000 and 2000 are included, as in the lambda above.
    EXPECT_EQ (table.countFitting (c.choice, c.twin, c.excluded, 1000, 2000), (int) inRange);
}

using tumbrix::blockBit;

// Excluding roll 5000 from an otherwise free choice moves later places down by one: index 4998 is
// roll 4999 and index 4999 is roll 5001. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Choices,
    FittingRolls,
    ::testing::Values (ChoiceCase { "Nothing", {}, true, 0 },
                       ChoiceCase { "NothingButTheCurrentRoll", {}, false, 5000 },
                       ChoiceCase { "EchoOnGritOff", { blockBit (tumbrix::echoBlock), blockBit (tumbrix::gritBlock) }, true, 0 },
                       ChoiceCase { "BothDiceLeavingOutAFit", { (tumbrix::BlockSet) (blockBit (tumbrix::filterBlock) | blockBit (tumbrix::tapeBlock)), blockBit (tumbrix::phaserBlock) }, true, 9 },
                       ChoiceCase { "SecondDieOnWithTwinOffNeverFits", { blockBit (tumbrix::stutterBlock), 0 }, false, 0 },
                       ChoiceCase { "FiveOfTheFirstDieOff", { 0, (tumbrix::BlockSet) 0x1f }, true, 0 }),
    [] (const auto& test)
    { return std::string (test.param.name); });

TEST (BlockChoice, FromKeepsAndForTwin)
{
    std::array<tumbrix::Keep, tumbrix::numBlocks> keeps {};
    keeps[tumbrix::echoBlock] = tumbrix::Keep::on;
    keeps[tumbrix::gritBlock] = tumbrix::Keep::off;
    keeps[tumbrix::flangeBlock] = tumbrix::Keep::on;
    keeps[tumbrix::stutterBlock] = tumbrix::Keep::off;

    const auto choice = BlockChoice::fromKeeps (keeps);
    // The shifts are written out rather than taken from blockBit, so renumbering a block fails
    // here. Echo is 3 and flange 7, grit 1 and stutter 11.
    EXPECT_EQ (choice.on, (tumbrix::BlockSet) ((1 << 3) | (1 << 7)));
    EXPECT_EQ (choice.off, (tumbrix::BlockSet) ((1 << 1) | (1 << 11)));
    EXPECT_EQ (choice.forTwin (true).on, choice.on);
    // Without twin, the bits for flange and stutter are dropped from both sets, while those for
    // echo and grit stay.
    EXPECT_EQ (choice.forTwin (false).on, (tumbrix::BlockSet) (1 << 3));
    EXPECT_EQ (choice.forTwin (false).off, (tumbrix::BlockSet) (1 << 1));
    EXPECT_TRUE (BlockChoice::fromKeeps ({}).isFree());
}

//==============================================================================
// Every word the chain view prints for a coded field reads back as that field's number.
TEST (ConditionWords, EveryLabelReadsAsItsNumber)
{
    struct Coded
    {
        const char* field;
        int count;
        std::function<juce::String (int)> label;
    };

    const Coded coded[] = {
        { "filterType", tumbrix::numFilterTypes, [] (int i)
          {
              // The label is cut from the block's description: everything after the last " pass"
              // is dropped and " pass" itself is kept.
              tumbrix::Recipe r;
              r.filterType = i;
              return tumbrix::describeBlock (r, tumbrix::filterBlock).upToLastOccurrenceOf (" pass", true, false);
          } },
        { "echoDiv", tumbrix::numEchoDivs, [] (int i)
          { return juce::String (tumbrix::echoDivs()[i].label); } },
        { "pulseDiv", tumbrix::numPulseDivs, [] (int i)
          { return juce::String (tumbrix::pulseDivs()[i].label); } },
        { "stutterDiv", tumbrix::numStutterDivs, [] (int i)
          { return juce::String (tumbrix::stutterDivs()[i].label); } },
    };

    // Each label is tried as printed after "=", and in capitals with hyphens for spaces after
    // "!=", so neither case nor the separator may matter.
    for (const auto& c : coded)
        for (int i = 0; i < c.count; ++i)
            for (const auto& text : { juce::String (c.field) + "=" + c.label (i), juce::String (c.field) + " != " + c.label (i).toUpperCase().replace (" ", "-") })
            {
                tumbrix::FieldCondition condition;
                ASSERT_TRUE (tumbrix::parseCondition (text, condition).wasOk()) << text;
                EXPECT_EQ (condition.wholeValue, (double) i) << text;
            }
}

TEST (ConditionText, NamesInAnyCaseAndSpacesAroundTheComparison)
{
    for (const auto* text : { "echoFeedback>=0.5", "ECHOFEEDBACK >= 0.5", "  echofeedback>=   0.5 ", "echoFeedback >=\"0.5\"" })
    {
        tumbrix::FieldCondition condition;
        ASSERT_TRUE (tumbrix::parseCondition (text, condition).wasOk()) << text;
        // The field's name comes back in its own spelling, whichever case the text used.
        EXPECT_STREQ (condition.field->name, "echoFeedback");
        EXPECT_EQ (condition.comparison, tumbrix::FieldCondition::Comparison::greaterOrEqual);
        EXPECT_EQ (condition.numberValue, 0.5f);
    }

    tumbrix::FieldCondition condition;
    EXPECT_TRUE (tumbrix::parseCondition ("echoPingPong = True", condition).wasOk());
    EXPECT_EQ (condition.wholeValue, 1.0);

    // A number still reads as the number for a coded field, with any comparison.
    EXPECT_TRUE (tumbrix::parseCondition ("echoDiv < 3", condition).wasOk());
    // The condition is reused from the parse above, so 3.0 also shows that the earlier 1.0 was
    // overwritten.
    EXPECT_EQ (condition.wholeValue, 3.0);
}

TEST (ConditionFields, EachFieldBelongsToTheBlockItsNameStartsWith)
{
    // No prefix here begins another, so at most one matches a name and the order doesn't matter.
    // The match is case-sensitive.
    const std::pair<const char*, int> prefixes[] = { { "filter", tumbrix::filterBlock }, { "grit", tumbrix::gritBlock }, { "chorus", tumbrix::chorusBlock }, { "echo", tumbrix::echoBlock }, { "space", tumbrix::spaceBlock }, { "pulse", tumbrix::pulseBlock }, { "phaser", tumbrix::phaserBlock }, { "flange", tumbrix::flangeBlock }, { "ring", tumbrix::ringModBlock }, { "pan", tumbrix::autoPanBlock }, { "tape", tumbrix::tapeBlock }, { "stutter", tumbrix::stutterBlock } };

    for (const auto& field : tumbrix::recipeFields())
    {
        // A field that matches no prefix keeps -1 and fails against any real block number, so
        // fields with a new prefix need an entry above.
        int expected = -1;

        for (const auto& [prefix, block] : prefixes)
            if (juce::String (field.name).startsWith (prefix))
                expected = block;

        EXPECT_EQ (field.block, expected) << field.name;
    }
}

TEST (BlockNames, InAnyCaseWithSpaceHyphenOrUnderscore)
{
    EXPECT_EQ (tumbrix::findBlock ("ring-mod"), tumbrix::ringModBlock);
    EXPECT_EQ (tumbrix::findBlock (" Auto_Pan "), tumbrix::autoPanBlock);
    EXPECT_EQ (tumbrix::findBlock ("RING MOD"), tumbrix::ringModBlock);
    EXPECT_EQ (tumbrix::findBlock ("echo"), tumbrix::echoBlock);
    // A separator may be a space, hyphen or underscore, but it can't be left out.
    EXPECT_EQ (tumbrix::findBlock ("ringmod"), -1);
    EXPECT_EQ (tumbrix::findBlock (""), -1);
}
} // namespace
