/*
 * Checks tumbrix::roll, which turns a roll number, a wild amount and a twin flag into a Recipe,
 * against recorded results, against rules tried on rolls 1 to 9999, and against the tables of
 * names, divisions and fields. The recorded results depend on the number and order of random
 * draws, so a draw added or moved inside roll breaks them. Some tests rebuild the generator at the
 * point where those draws begin and follow them by hand. Floats are compared exactly, apart from
 * recorded ones that come out of an exponential. The tests share no state and can run in any
 * order.
 */
#include "Recipe.h"
#include "RecipeFields.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace
{
using tumbrix::Recipe;

// Gives names rather than indices, so that a failed comparison prints which blocks differ.
std::set<std::string> blocksOn (const Recipe& r)
{
    std::set<std::string> names;

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        if (r.active[b])
            names.insert (tumbrix::blockName (b));

    return names;
}

// Counts the six blocks of one die: first is 0 for die one and 6 for die two. A larger first would
// read past the twelve flags.
int countOn (const Recipe& r, int first)
{
    int count = 0;

    for (int b = first; b < first + 6; ++b)
        count += r.active[b] ? 1 : 0;

    return count;
}

/** Values made by the exponential are printed to six significant digits; the last bit of a
        library's single-precision exponential may differ, so allow that on top of the rounding. */
void expectSixDigits (float actual, double printed)
{
    // Half a unit of the sixth digit: for 1569.83 the logarithm's floor is 3, so this is 0.5 *
    // 10^-2 = 0.005. The printed value must be above zero for the logarithm to exist.
    const double halfDigit = 0.5 * std::pow (10.0, std::floor (std::log10 (printed)) - 5.0);
    // Distance to the next float up, which grows with the value: about 0.00012 near 1569.83, so
    // two of them add little to the 0.005.
    const double ulp = std::nextafter (actual, INFINITY) - actual;
    EXPECT_NEAR (actual, printed, halfDigit + 2.0 * ulp);
}

/** Every field but the second die's flags. */
void expectSameSettings (const Recipe& a, const Recipe& b)
{
    // Only die one's flags are compared, so that recipes rolled with and without the second die
    // can count as equal here. The settings of both dice follow.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (a.active[i], b.active[i]) << tumbrix::blockName (i);

    // Plain equality, floats included: the same roll must give exactly the same value, and a
    // tolerance would hide a small change. A member added to Recipe has to be added here by hand.
    EXPECT_EQ (a.filterType, b.filterType);
    EXPECT_EQ (a.filterFreq, b.filterFreq);
    EXPECT_EQ (a.filterRes, b.filterRes);
    EXPECT_EQ (a.filterSweep, b.filterSweep);
    EXPECT_EQ (a.filterBeats, b.filterBeats);
    EXPECT_EQ (a.gritDrive, b.gritDrive);
    EXPECT_EQ (a.gritCrush, b.gritCrush);
    EXPECT_EQ (a.chorusRate, b.chorusRate);
    EXPECT_EQ (a.chorusDepth, b.chorusDepth);
    EXPECT_EQ (a.chorusMix, b.chorusMix);
    EXPECT_EQ (a.echoDiv, b.echoDiv);
    EXPECT_EQ (a.echoFeedback, b.echoFeedback);
    EXPECT_EQ (a.echoMix, b.echoMix);
    EXPECT_EQ (a.echoPingPong, b.echoPingPong);
    EXPECT_EQ (a.spaceSize, b.spaceSize);
    EXPECT_EQ (a.spaceDamp, b.spaceDamp);
    EXPECT_EQ (a.spaceMix, b.spaceMix);
    EXPECT_EQ (a.pulseDiv, b.pulseDiv);
    EXPECT_EQ (a.pulseDepth, b.pulseDepth);
    EXPECT_EQ (a.pulseShape, b.pulseShape);
    EXPECT_EQ (a.phaserRate, b.phaserRate);
    EXPECT_EQ (a.phaserDepth, b.phaserDepth);
    EXPECT_EQ (a.phaserFreq, b.phaserFreq);
    EXPECT_EQ (a.phaserFeedback, b.phaserFeedback);
    EXPECT_EQ (a.phaserMix, b.phaserMix);
    EXPECT_EQ (a.flangeRate, b.flangeRate);
    EXPECT_EQ (a.flangeDepth, b.flangeDepth);
    EXPECT_EQ (a.flangeDelay, b.flangeDelay);
    EXPECT_EQ (a.flangeFeedback, b.flangeFeedback);
    EXPECT_EQ (a.flangeMix, b.flangeMix);
    EXPECT_EQ (a.ringFreq, b.ringFreq);
    EXPECT_EQ (a.ringMix, b.ringMix);
    EXPECT_EQ (a.panBeats, b.panBeats);
    EXPECT_EQ (a.panDepth, b.panDepth);
    EXPECT_EQ (a.tapeWobble, b.tapeWobble);
    EXPECT_EQ (a.tapeWarmth, b.tapeWarmth);
    EXPECT_EQ (a.tapeTone, b.tapeTone);
    EXPECT_EQ (a.stutterDiv, b.stutterDiv);
    EXPECT_EQ (a.stutterBeats, b.stutterBeats);
}

void expectSameRecipe (const Recipe& a, const Recipe& b)
{
    expectSameSettings (a, b);

    for (int i = 6; i < tumbrix::numBlocks; ++i)
        EXPECT_EQ (a.active[i], b.active[i]) << tumbrix::blockName (i);
}

/** The generator of a roll as it stands when the recipe's draws begin. */
juce::Random generatorAtFirstDraw (int roll)
{
    // Widened before the multiplication, so that a large roll cannot overflow an int. Roll 1 gives
    // the seed 1 * 7919 + 12345 = 20264.
    juce::Random random ((juce::int64) roll * 7919 + 12345);

    // These sixteen results are thrown away. One more or one fewer would shift each draw that the
    // tests follow from here.
    for (int i = 0; i < 16; ++i)
        random.nextInt();

    return random;
}

// The cast keeps the 32 bits as they are, so a negative nextInt becomes a number from 2^31 up and
// a unit of at least 0.5.
float nextUnit (juce::Random& random) { return tumbrix::unitFromBits ((unsigned int) random.nextInt()); }
} // namespace

TEST (RecipeGenerator, StateAndFirstDrawsOfRollOne)
{
    auto random = generatorAtFirstDraw (1);
    // The state after the warm-up is pinned as well as the draws, so a failure tells a change in
    // the seeding from a change in the drawing.
    EXPECT_EQ (random.getSeed(), 51841074443960);

    for (const unsigned int expected : { 2421752302u, 1068549415u, 2977295635u })
        EXPECT_EQ ((unsigned int) random.nextInt(), expected);

    EXPECT_EQ (generatorAtFirstDraw (7).getSeed(), 191074710457042);
}

TEST (RecipeGenerator, UnitDrawIsCappedJustBelowOne)
{
    // The unit is the bits divided by 2^32. As a float 0xFFFFFFFF becomes 2^32 and would give 1.0,
    // so it is held at 1 - 2^-23.
    EXPECT_EQ (tumbrix::unitFromBits (0u), 0.0f);
    EXPECT_EQ (tumbrix::unitFromBits (0x80000000u), 0.5f);
    EXPECT_EQ (tumbrix::unitFromBits (0xFFFFFFFFu), 0.99999988f);

    // These bits round to 1 - 2^-24, which the framework's own float draw would let through.
    EXPECT_EQ ((float) 0xFFFFFF50u / 4294967296.0f, 0.99999994f);
    // 0xFFFFFF50 is 2^32 - 176. Floats of that size are 256 apart, so it rounds to 2^32 - 256, and
    // the quotient 1 - 2^-24 is then lowered by one float step to the cap.
    EXPECT_EQ (tumbrix::unitFromBits (0xFFFFFF50u), 0.99999988f);
}

TEST (RecipeExamples, DefaultRollSeven)
{
    const auto r = tumbrix::roll (7, 0.5f, true);

    // ECHO, PHASER and RING MOD are off in this roll, yet some of their settings are checked
    // below: settings are drawn for blocks that stay off as well.
    EXPECT_EQ (blocksOn (r), (std::set<std::string> { "FILTER", "GRIT", "SPACE", "PULSE", "FLANGE", "AUTO PAN", "TAPE", "STUTTER" }));
    EXPECT_EQ (r.filterType, 0);
    expectSixDigits (r.filterFreq, 1569.83);
    EXPECT_EQ (r.filterRes, 2.1705868f);
    EXPECT_EQ (r.filterSweep, 0.8390053f);
    EXPECT_EQ (r.filterBeats, 16.0f);
    EXPECT_EQ (r.gritDrive, 0.71666676f);
    EXPECT_EQ (r.gritCrush, 5);
    EXPECT_EQ (r.echoDiv, 1);
    EXPECT_TRUE (r.echoPingPong);
    EXPECT_EQ (r.spaceSize, 0.7795943f);
    EXPECT_EQ (r.spaceMix, 0.36226362f);
    EXPECT_EQ (r.pulseDiv, 1);
    EXPECT_EQ (r.pulseShape, 3.1442885f);
    expectSixDigits (r.phaserFreq, 2149.52);
    EXPECT_EQ (r.flangeDelay, 3.3852286f);
    expectSixDigits (r.ringFreq, 156.795);
    EXPECT_EQ (r.panBeats, 4.0f);
    expectSixDigits (r.tapeTone, 4866.93);
    EXPECT_EQ (r.stutterDiv, 2);
    EXPECT_EQ (r.stutterBeats, 8);
}

TEST (RecipeExamples, TwinOffKeepsEveryDieOneValue)
{
    const auto on = tumbrix::roll (7, 0.5f, true);
    const auto off = tumbrix::roll (7, 0.5f, false);

    // Leaving die two out must not disturb the draws: die one's flags and the settings of all
    // twelve blocks stay the same, and only the second die's flags are cleared.
    EXPECT_EQ (blocksOn (off), (std::set<std::string> { "FILTER", "GRIT", "SPACE", "PULSE" }));
    expectSameSettings (on, off);
}

TEST (RecipeExamples, FullWildScalesOnlyTheWildFields)
{
    const auto half = tumbrix::roll (7, 0.5f, true);
    const auto full = tumbrix::roll (7, 1.0f, true);

    EXPECT_EQ (blocksOn (full), blocksOn (half));
    EXPECT_EQ (full.filterType, half.filterType);
    EXPECT_EQ (full.echoDiv, half.echoDiv);
    EXPECT_EQ (full.pulseDiv, half.pulseDiv);
    EXPECT_EQ (full.stutterDiv, half.stutterDiv);
    // From wild 0.5 to 1.0, gritDrive and spaceMix both grow by a factor of about 1.379, and
    // gritCrush steps from 5 to 6. The spaceSize below is the value of the default roll, unscaled.
    EXPECT_EQ (full.filterRes, 2.7283955f);
    EXPECT_EQ (full.gritDrive, 0.98850584f);
    EXPECT_EQ (full.gritCrush, 6);
    EXPECT_EQ (full.spaceMix, 0.49967393f);
    EXPECT_EQ (full.chorusRate, 0.57819587f);
    EXPECT_EQ (full.spaceSize, 0.7795943f);
}

TEST (RecipeExamples, RollsOneAndLast)
{
    const auto first = tumbrix::roll (1, 0.5f, true);
    EXPECT_EQ (blocksOn (first), (std::set<std::string> { "FILTER", "GRIT", "SPACE", "AUTO PAN", "TAPE" }));
    EXPECT_EQ (first.filterType, 2);
    expectSixDigits (first.filterFreq, 313.089);
    EXPECT_EQ (first.gritCrush, 3);
    EXPECT_EQ (first.echoDiv, 4);

    const auto last = tumbrix::roll (9999, 0.5f, true);
    EXPECT_EQ (blocksOn (last), (std::set<std::string> { "FILTER", "ECHO", "SPACE", "PULSE", "FLANGE", "TAPE" }));
    EXPECT_EQ (last.gritCrush, 1);
    EXPECT_EQ (last.echoDiv, 5);
}

TEST (RecipeTopUp, DieOneDrawsUntilTwoAreOn)
{
    // The odds of die one's blocks, in block order from FILTER on, written out here on their own.
    // A unit below its entry switches the block on.
    static constexpr float chance[6] = { 0.6f, 0.4f, 0.35f, 0.6f, 0.65f, 0.3f };

    // Replays the six flag draws and hands the generator back through the reference, standing just
    // before the first top-up draw. The caller can then draw nextInt (6) and see which block roll
    // will add.
    const auto drawnFlags = [] (int roll, juce::Random& random)
    {
        random = generatorAtFirstDraw (roll);
        std::set<int> on;

        for (int b = 0; b < 6; ++b)
            if (nextUnit (random) < chance[b])
                on.insert (b);

        return on;
    };

    juce::Random random;
    EXPECT_EQ (drawnFlags (13, random), std::set<int> { tumbrix::filterBlock });
    // Only FILTER came up, so one block is missing, and the next draw gives index 4, SPACE.
    EXPECT_EQ (random.nextInt (6), tumbrix::spaceBlock);
    EXPECT_EQ (blocksOn (tumbrix::roll (13, 0.5f, false)), (std::set<std::string> { "FILTER", "SPACE" }));

    EXPECT_EQ (drawnFlags (21, random), std::set<int> { tumbrix::echoBlock });
    // The first top-up draw hits ECHO, which is on already and adds nothing, so a second one
    // follows and brings FILTER. One draw per missing block would leave this roll with a single
    // block.
    EXPECT_EQ (random.nextInt (6), tumbrix::echoBlock);
    EXPECT_EQ (random.nextInt (6), tumbrix::filterBlock);
    EXPECT_EQ (blocksOn (tumbrix::roll (21, 0.5f, false)), (std::set<std::string> { "FILTER", "ECHO" }));

    // With no flag on, both blocks have to come from top-up draws.
    EXPECT_TRUE (drawnFlags (19, random).empty());
    EXPECT_EQ (countOn (tumbrix::roll (19, 0.5f, true), 0), 2);
}

TEST (RecipeTopUp, DieTwoDrawsUntilTwoAreOn)
{
    const auto eleven = tumbrix::roll (11, 0.5f, true);
    EXPECT_EQ (countOn (eleven, 6), 2);
    EXPECT_TRUE (eleven.active[tumbrix::autoPanBlock]);
    EXPECT_TRUE (eleven.active[tumbrix::stutterBlock]);

    for (const int roll : { 13, 14 })
        EXPECT_EQ (countOn (tumbrix::roll (roll, 0.5f, true), 6), 2) << roll;
}

TEST (RecipeWild, OutOfRangeWildIsClamped)
{
    for (const int roll : { 1, 7, 4242, 9999 })
    {
        // Below zero and above one, the recipe must be that of the nearer end of the range, flags
        // of both dice included.
        expectSameRecipe (tumbrix::roll (roll, 1.7f, true), tumbrix::roll (roll, 1.0f, true));
        expectSameRecipe (tumbrix::roll (roll, -0.3f, true), tumbrix::roll (roll, 0.0f, true));
        expectSameRecipe (tumbrix::roll (roll, -1.0e9f, true), tumbrix::roll (roll, 0.0f, true));
    }
}

TEST (RecipeWild, UnscaledFieldsDoNotDependOnWild)
{
    const auto low = tumbrix::roll (321, 0.0f, true);
    const auto high = tumbrix::roll (321, 1.0f, true);

    EXPECT_EQ (blocksOn (low), blocksOn (high));
    EXPECT_EQ (low.filterFreq, high.filterFreq);
    EXPECT_EQ (low.filterBeats, high.filterBeats);
    EXPECT_EQ (low.echoPingPong, high.echoPingPong);
    EXPECT_EQ (low.spaceDamp, high.spaceDamp);
    EXPECT_EQ (low.phaserRate, high.phaserRate);
    EXPECT_EQ (low.flangeMix, high.flangeMix);
    EXPECT_EQ (low.ringFreq, high.ringFreq);
    EXPECT_EQ (low.panBeats, high.panBeats);
    EXPECT_EQ (low.tapeTone, high.tapeTone);
    EXPECT_EQ (low.stutterBeats, high.stutterBeats);
}

TEST (RecipeInvariants, EveryRollIsDeterministicAndInRange)
{
    for (const bool twin : { true, false })
    {
        for (int roll = 1; roll <= 9999; ++roll)
        {
            // Both twin settings together make 19998 recipes. The trace names the failing one, and
            // the fatal assertions end the test there instead of reporting the same failure
            // thousands of times.
            SCOPED_TRACE (testing::Message() << "roll " << roll << " twin " << twin);
            const auto r = tumbrix::roll (roll, 0.5f, twin);

            ASSERT_GE (countOn (r, 0), 2);

            if (twin)
                ASSERT_GE (countOn (r, 6), 2);
            else
                ASSERT_EQ (countOn (r, 6), 0);

            ASSERT_TRUE (r.filterType >= 0 && r.filterType < 3);
            ASSERT_TRUE (r.echoDiv >= 0 && r.echoDiv < tumbrix::numEchoDivs);
            ASSERT_TRUE (r.pulseDiv >= 0 && r.pulseDiv < tumbrix::numPulseDivs);
            ASSERT_TRUE (r.stutterDiv >= 0 && r.stutterDiv < tumbrix::numStutterDivs);
            ASSERT_TRUE (r.gritCrush == 1 || (r.gritCrush >= 2 && r.gritCrush <= 9));
            // The slack of 0.01 at both ends is for rounding in the exponential.
            ASSERT_TRUE (r.filterFreq >= 149.99f && r.filterFreq <= 6000.01f);
            ASSERT_TRUE (r.flangeDelay >= 1.0f && r.flangeDelay <= 4.0f);
            ASSERT_TRUE (r.phaserFeedback >= 0.0f && r.phaserFeedback < 0.85f);
            ASSERT_TRUE (r.echoFeedback < 0.75f && r.flangeFeedback < 0.85f);
            ASSERT_TRUE (r.ringMix <= 0.7f && r.panDepth <= 1.0f);

            // A sample for determinism: the multiples of 97 up to 9991, which is 103 rolls for
            // each twin setting.
            if (roll % 97 == 0)
                expectSameRecipe (r, tumbrix::roll (roll, 0.5f, twin));
        }
    }
}

TEST (RecipeInvariants, AnyIntegerRollIsAccepted)
{
    // INT_MAX * 7919 is about 1.7e13, far too large for an int, so the seed needs 64 bits. Zero
    // and negative rolls just lead to other seeds: -5 gives -27250.
    for (const int roll : { 0, -5, 123456789, INT_MIN, INT_MAX })
    {
        SCOPED_TRACE (roll);
        const auto r = tumbrix::roll (roll, 0.5f, true);
        EXPECT_GE (countOn (r, 0), 2);
        EXPECT_GE (countOn (r, 6), 2);
        expectSameRecipe (r, tumbrix::roll (roll, 0.5f, true));
    }
}

TEST (RecipeTables, NamesDivisionsAndChainOrder)
{
    // The position is the block's index. The chain-order check at the end looks names up here too.
    const char* const names[] = { "FILTER", "GRIT", "CHORUS", "ECHO", "SPACE", "PULSE", "PHASER", "FLANGE", "RING MOD", "AUTO PAN", "TAPE", "STUTTER" };

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        EXPECT_STREQ (tumbrix::blockName (b), names[b]) << "block " << b;

    struct Entry
    {
        const tumbrix::Division* table;
        int index;
        const char* label;
        double beats;
    };

    const Entry divisions[] = {
        { tumbrix::echoDivs(), 0, "1/16", 0.25 },
        { tumbrix::echoDivs(), 1, "1/8", 0.5 },
        { tumbrix::echoDivs(), 2, "1/8 dotted", 0.75 },
        { tumbrix::echoDivs(), 3, "1/4", 1.0 },
        { tumbrix::echoDivs(), 4, "1/4 triplet", 0.6666666666666666 },
        { tumbrix::echoDivs(), 5, "1/4 dotted", 1.5 },
        { tumbrix::pulseDivs(), 0, "1/4", 1.0 },
        { tumbrix::pulseDivs(), 1, "1/8", 0.5 },
        { tumbrix::pulseDivs(), 2, "1/8 triplet", 0.3333333333333333 },
        { tumbrix::pulseDivs(), 3, "1/16", 0.25 },
        { tumbrix::stutterDivs(), 0, "1/32", 0.125 },
        { tumbrix::stutterDivs(), 1, "1/16", 0.25 },
        { tumbrix::stutterDivs(), 2, "1/8", 0.5 },
    };

    // 6 + 4 + 3: a division added to one of the tables stops the build here, as a reminder that
    // the list above needs an entry for it.
    static_assert (tumbrix::numEchoDivs + tumbrix::numPulseDivs + tumbrix::numStutterDivs == 13, "thirteen divisions in all");

    for (const auto& d : divisions)
    {
        EXPECT_STREQ (d.table[d.index].label, d.label) << d.label;
        EXPECT_EQ (d.table[d.index].beats, d.beats) << d.label;
    }

    // Ties the long decimals above to the fractions they stand for, down to the last bit of the
    // double.
    EXPECT_EQ (tumbrix::echoDivs()[4].beats, 2.0 / 3.0);
    EXPECT_EQ (tumbrix::pulseDivs()[2].beats, 1.0 / 3.0);

    const char* const order[] = { "GRIT", "FILTER", "CHORUS", "PHASER", "FLANGE", "RING MOD", "TAPE", "PULSE", "AUTO PAN", "STUTTER", "ECHO", "SPACE" };

    for (int place = 0; place < tumbrix::numBlocks; ++place)
    {
        // Fatal, because the next line uses the value as an index into names. The expected order
        // holds each of the twelve names once, so a full match also proves that no block is
        // visited twice.
        ASSERT_TRUE (tumbrix::chainOrder[place] >= 0 && tumbrix::chainOrder[place] < tumbrix::numBlocks) << place;
        EXPECT_STREQ (names[tumbrix::chainOrder[place]], order[place]) << "place " << place;
    }
}

TEST (RecipeTables, FieldListCoversEveryMemberOnce)
{
    // A default recipe over zeroed bytes, so that copies agree in their padding too.
    alignas (Recipe) unsigned char zeroed[sizeof (Recipe)] = {};
    const Recipe base = *new (zeroed) Recipe();
    unsigned char baseBytes[sizeof (Recipe)];
    std::memcpy (baseBytes, zeroed, sizeof (Recipe));

    // Past the block flags every setting takes one four-byte slot (the yes-no one with padding).
    constexpr size_t flagBytes = sizeof (Recipe::active);
    // The byte at flagBytes + 5, for example, lies in slot 5 / 4 = 1. A setting of another size
    // than four bytes would upset this reckoning.
    constexpr size_t numSlots = (sizeof (Recipe) - flagBytes) / 4;
    std::set<std::string> names;
    std::vector<int> owner (numSlots, -1);
    int index = 0;

    for (const auto& field : tumbrix::recipeFields())
    {
        SCOPED_TRACE (field.name);
        EXPECT_TRUE (names.insert (field.name).second) << "name used twice";

        const int pointers = (field.integer != nullptr ? 1 : 0) + (field.number != nullptr ? 1 : 0) + (field.yesNo != nullptr ? 1 : 0);
        // One member pointer is set and the other two are null. The switch then checks that it is
        // the one the kind announces.
        ASSERT_EQ (pointers, 1);

        Recipe changed;
        // Copied as raw bytes because assigning a Recipe need not copy its padding, and a stray
        // byte there would look like a second changed member.
        std::memcpy (static_cast<void*> (&changed), baseBytes, sizeof (Recipe));

        // A value that no default has, different for every field.
        switch (field.kind)
        {
            case tumbrix::RecipeField::Kind::integer:
                ASSERT_NE (field.integer, nullptr);
                changed.*field.integer = base.*field.integer + 1000 + index;
                break;
            case tumbrix::RecipeField::Kind::number:
                ASSERT_NE (field.number, nullptr);
                changed.*field.number = base.*field.number + 1000.0f + (float) index;
                break;
            case tumbrix::RecipeField::Kind::yesNo:
                ASSERT_NE (field.yesNo, nullptr);
                changed.*field.yesNo = ! (base.*field.yesNo);
                break;
        }

        unsigned char bytes[sizeof (Recipe)];
        std::memcpy (bytes, static_cast<const void*> (&changed), sizeof (Recipe));
        std::set<size_t> slots;

        for (size_t i = 0; i < sizeof (Recipe); ++i)
        {
            if (bytes[i] != baseBytes[i])
            {
                ASSERT_GE (i, flagBytes) << "the field wrote into the block flags";
                // A new value may change one byte of its slot or several, so changes are gathered
                // by slot, and the size of the set tells how many members were touched.
                slots.insert ((i - flagBytes) / 4);
            }
        }

        ASSERT_EQ (slots.size(), 1u) << "the field should change exactly one member";
        const size_t slot = *slots.begin();
        EXPECT_EQ (owner[slot], -1) << "the member also belongs to field " << owner[slot];
        // The owner is the field's position in the list, so a later field that sets the same
        // member is reported together with the number of the first.
        owner[slot] = index++;
    }

    // Every slot belongs to a field: none of the recipe's members is missing from the list.
    for (size_t slot = 0; slot < numSlots; ++slot)
        EXPECT_NE (owner[slot], -1) << "no field sets the member at byte " << flagBytes + 4 * slot;
}
