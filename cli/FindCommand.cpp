/*
 * Searches the numbered rolls for those that fit a choice of blocks and conditions on recipe
 * fields, and prints them as text or JSON. readSelection turns flags into a RollSelection and
 * refuses contradictory ones; runFindCommand then selects the rolls and makes each recipe again
 * for printing. When nothing matches, whyNoRollMatches goes back over the range to name a reason.
 * The texts given to --where travel beside the parsed conditions, and the two lists must keep the
 * same order because messages quote a condition by its index. Hints about shell quoting are added
 * to failures that look like a condition or block name split into words.
 */
#include "FindCommand.h"

#include "ChainDescription.h"
#include "Json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

namespace tumbrix::cli
{

namespace
{
    juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

    // %g keeps up to six significant digits and drops trailing zeros, so 0.5 prints as 0.5 and 1
    // as 1.
    juce::String shortNumberOf (float value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%g", (double) value);
        return text;
    }

    // Parts follow chainOrder, the order of the chain, while cells are indexed by block number;
    // hence the lookup through block instead of a plain walk over cells.
    juce::String litBlocksLine (const Recipe& recipe, bool twin)
    {
        const auto cells = describeChain (recipe, twin);
        juce::StringArray parts;

        for (const int block : chainOrder)
            if (cells[(size_t) block].lit)
                parts.add (juce::String (blockName (block)) + " " + cells[(size_t) block].text);

        return parts.joinIntoString (" | ");
    }

    // The chain array names only the active blocks, in chain order. The cells array has an entry
    // for every block, active or not, in order of block number.
    juce::String rollJson (int rollNumber, const Recipe& recipe, bool twin)
    {
        const auto cells = describeChain (recipe, twin);
        juce::StringArray chain, cellObjects;

        for (const int block : chainOrder)
            if (recipe.active[block])
                chain.add (jsonString (blockName (block)));

        for (int block = 0; block < numBlocks; ++block)
        {
            const auto& cell = cells[(size_t) block];
            cellObjects.add (JsonObject().addString ("name", blockName (block)).addInteger ("place", cell.place).addString ("text", cell.text).toSingleLineText());
        }

        return JsonObject().addInteger ("roll", rollNumber).addJson ("chain", jsonArray (chain)).addJson ("cells", jsonArray (cellObjects)).toSingleLineText();
    }
} // namespace

// Blocks are added to the set and none are cleared, so repeated flags accumulate. On an unknown
// name the blocks before it have already been added.
juce::Result parseBlockNames (const juce::String& flag, const juce::String& names, BlockSet& blocks)
{
    const auto list = juce::StringArray::fromTokens (names, ",", "");

    for (const auto& name : list)
    {
        const int block = findBlock (name);

        if (block < 0)
            return juce::Result::fail (flag + ": unknown block " + quoted (name.trim()) + " (blocks: FILTER, GRIT, CHORUS, ECHO, SPACE, PULSE, PHASER, FLANGE, RING MOD, AUTO PAN, TAPE, STUTTER)");

        blocks |= blockBit (block);
    }

    return juce::Result::ok();
}

// Includes --limit, which readSelection does not read; the command that parses these flags reads
// it itself, as runFindCommand does.
juce::StringArray selectionValueFlags()
{
    return { "--twin", "--wild", "--from", "--to", "--limit" };
}

// Listed apart from the single-value flags because each may be given several times; readSelection
// walks through all their texts.
juce::StringArray selectionRepeatableFlags()
{
    return { "--on", "--off", "--where" };
}

namespace
{
    // The lowest-numbered block in the set, or -1 for an empty set. Messages name this one block
    // even when several are at fault.
    int firstBlockOf (BlockSet blocks)
    {
        for (int block = 0; block < numBlocks; ++block)
            if ((blocks & blockBit (block)) != 0)
                return block;

        return -1;
    }

    /** Refuses a selection that asks the impossible, which would otherwise quietly answer "0 rolls". */
    juce::Result checkSelection (const RollSelection& selection, const juce::StringArray& whereConditions)
    {
        // The condition at index i was parsed from whereConditions[i], which lets the messages
        // below quote the user's own words.
        const auto& blocks = selection.blocks;

        if (const int both = firstBlockOf (blocks.on & blocks.off); both >= 0)
            return juce::Result::fail (juce::String (blockName (both)) + " is in both --on and --off: a roll has it on or off, not both");

        for (size_t i = 0; i < selection.conditions.size(); ++i)
        {
            const auto* field = selection.conditions[i].field;
            const juce::String name (blockName (field->block));

            if ((blocks.off & blockBit (field->block)) != 0)
                return juce::Result::fail ("--where " + quoted (whereConditions[(int) i]) + " is about " + name + ", which --off leaves out: a condition on a block's field asks it on");

            // With twin off the blocks of the second die are off in each roll, so a condition on
            // one of their fields could never hold.
            if (! selection.twin && onSecondDie (field->block))
                return juce::Result::fail ("--where " + quoted (whereConditions[(int) i]) + " is about " + name + ", a block of the second die, which --twin off turns off");
        }

        if (! selection.twin)
        {
            if (const int block = firstBlockOf (blocks.on & dieTwoBlocks); block >= 0)
                return juce::Result::fail ("--on " + juce::String (blockName (block)) + ": a block of the second die, which --twin off turns off, so no roll has it on");

            // Asking such a block off is redundant, not contradictory, so it earns a note on
            // stderr and the search goes on.
            if (const int block = firstBlockOf (blocks.off & dieTwoBlocks); block >= 0)
                std::cerr << "note: --off " << blockName (block) << " changes nothing: --twin off turns the second die's blocks off\n";
        }

        return juce::Result::ok();
    }

    constexpr const char* comparisonCharacters = "<>=!";

    // What the shell does to an unquoted condition: "echoFeedback>=0.5" becomes "echoFeedback" with
    // the output sent to a file named "=0.5", and "echoFeedback >= 0.5" becomes three words.
    const juce::String conditionQuotingHint ("quote each condition whole, as in --where \"echoFeedback>=0.5\": unquoted, the shell takes > and < for redirections and splits at spaces");

    bool isFieldName (const juce::String& word)
    {
        for (const auto& field : recipeFields())
            if (word.trim().equalsIgnoreCase (field.name))
                return true;

        return false;
    }

    // A loose test on characters, not a parse: "0.5" and "-3" pass, "-" fails for want of a digit,
    // and "1-20" passes too. It only decides whether to show a hint.
    bool isPlainNumber (const juce::String& word)
    {
        return word.isNotEmpty() && word.containsOnly ("0123456789+-.") && word.containsAnyOf ("0123456789");
    }

    /** A condition that lost its comparison or its value on the way in. */
    bool isCutShort (const juce::String& condition)
    {
        // Two cases count: "echoFeedback" has no comparison at all, and "echoFeedback>=" has
        // nothing left once the comparison characters are stripped.
        const int comparisonAt = condition.indexOfAnyOf (comparisonCharacters);

        if (comparisonAt < 0)
            return true;

        return condition.substring (comparisonAt).trimCharactersAtStart (comparisonCharacters).trim().isEmpty();
    }

    /** What a word the shell split off a selection flag looks like, and how to keep it whole; empty
        for a word that looks like nothing of the kind.
    */
    juce::String hintFor (const juce::String& word)
    {
        // The three tests match the three words that an unquoted "echoFeedback >= 0.5" may fall
        // into: the field, the comparison and the number.
        if (word.containsAnyOf (comparisonCharacters) || isFieldName (word) || isPlainNumber (word))
            return "looks like part of a condition: " + conditionQuotingHint;

        // RING MOD and AUTO PAN are the block names with a space; split by the shell, their second
        // word ends up as a stray positional.
        if (word.equalsIgnoreCase ("MOD") || word.equalsIgnoreCase ("PAN"))
            return "looks like the end of a block's name: quote a name with a space, as in --on \"RING MOD\", or write it with a hyphen (ring-mod)";

        return {};
    }

    juce::String shortValue (double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.4g", value);

        // Four significant digits make %g switch to an exponent for large values: 12500 comes out
        // as 1.25e+04 and is printed again as 12500.
        if (std::strchr (text, 'e') != nullptr)
            std::snprintf (text, sizeof (text), "%.0f", value);

        return text;
    }

    // Field values are carried as doubles whatever their kind, so a yes/no field is read back
    // against 0.5 and an integer one loses its decimals.
    juce::String fieldValueText (const RecipeField& field, double value)
    {
        if (field.kind == RecipeField::Kind::yesNo)
            return value > 0.5 ? "true" : "false";

        return field.kind == RecipeField::Kind::integer ? juce::String ((juce::int64) value) : shortValue (value);
    }

    // Three blocks read as "A, B and C", two as "A and B". One name or none returns early, since
    // there is no last name to split off.
    juce::String blockList (BlockSet blocks)
    {
        juce::StringArray names;

        for (int block = 0; block < numBlocks; ++block)
            if ((blocks & blockBit (block)) != 0)
                names.add (blockName (block));

        if (names.size() <= 1)
            return names.joinIntoString ("");

        const auto last = names[names.size() - 1];
        names.remove (names.size() - 1);
        return names.joinIntoString (", ") + " and " + last;
    }

    /** "the rolls 1 to 500 with ECHO on and GRIT off at wild 0.5, twin off": the rolls a range is over. */
    juce::String rollsDescription (const RollSelection& selection, BlockChoice asked)
    {
        juce::String text ("the rolls");

        // The range is mentioned only when it is narrower than all the rolls.
        if (selection.from != firstRoll || selection.to != lastRoll)
            text << " " << selection.from << " to " << selection.to;

        if (asked.on != 0)
            text << " with " << blockList (asked.on) << " on";

        if (asked.off != 0)
            text << (asked.on != 0 ? " and " : " with ") << blockList (asked.off) << " off";

        text << " at wild " << shortNumberOf (selection.wild);

        if (! selection.twin)
            text << ", twin off";

        return text;
    }

    // Starts inverted, lowest at plus infinity and highest at minus infinity, so the first value
    // included sets both ends.
    struct FieldRange
    {
        double lowest = std::numeric_limits<double>::infinity();
        double highest = -std::numeric_limits<double>::infinity();

        void include (double value)
        {
            lowest = std::min (lowest, value);
            highest = std::max (highest, value);
        }
    };

    // Makes every roll's recipe anew at the given wild. An empty list would leave the infinities
    // in place; whyNoRollMatches returns before calling this when no roll fits.
    FieldRange rangeOf (const RecipeField& field, const std::vector<int>& rolls, float wild, bool twin)
    {
        FieldRange range;

        for (const int rollNumber : rolls)
            range.include (fieldValue (roll (rollNumber, wild, twin), field));

        return range;
    }
} // namespace

// Only the first positional with a hint is explained. If the message already ends with that word
// in quotes, the hint continues the sentence with ", which"; otherwise the word is quoted again
// after a semicolon.
juce::Result withQuotingHint (const juce::Result& result, const juce::StringArray& positionals)
{
    if (result.wasOk())
        return result;

    const auto message = result.getErrorMessage();

    for (const auto& word : positionals)
        if (const auto hint = hintFor (word); hint.isNotEmpty())
            return juce::Result::fail (message.endsWith (quoted (word)) ? message + ", which " + hint : message + "; " + quoted (word) + " " + hint);

    return result;
}

// Meant for a selection already known to match nothing; its last sentence would be untrue
// otherwise. Returns empty text when there are no conditions or when the blocks alone rule out
// every roll in the range.
juce::String whyNoRollMatches (const RollSelection& selection, const juce::StringArray& whereConditions)
{
    const auto asked = selection.blocksAsked();
    const auto& table = BlockTable::get();
    std::vector<int> fitting;

    // The block table is asked without a wild value, so this first pass needs no recipes; they are
    // made only for the rolls that fit.
    for (int rollNumber = selection.from; rollNumber <= selection.to; ++rollNumber)
        if (asked.fits (table.blocksOn (rollNumber, selection.twin)))
            fitting.push_back (rollNumber);

    if (fitting.empty() || selection.conditions.empty())
        return {};

    // Each condition alone: one that holds for none of the fitting rolls is the reason.
    std::vector<bool> holdsForSome (selection.conditions.size(), false);

    for (const int rollNumber : fitting)
    {
        // One recipe per roll serves all the conditions, so the range is gone through once however
        // many conditions there are.
        const auto recipe = roll (rollNumber, selection.wild, selection.twin);

        for (size_t i = 0; i < selection.conditions.size(); ++i)
            holdsForSome[i] = holdsForSome[i] || selection.conditions[i].holdsFor (recipe);
    }

    const auto over = rollsDescription (selection, asked);

    for (size_t i = 0; i < selection.conditions.size(); ++i)
    {
        // The first condition that holds for none of the fitting rolls is the one explained; later
        // ones are not mentioned.
        if (holdsForSome[i])
            continue;

        const auto& field = *selection.conditions[i].field;
        const auto range = rangeOf (field, fitting, selection.wild, selection.twin);
        const juce::String name (field.name);

        // A single value reads better as "is 0.3 for all of" than as a range from 0.3 to 0.3.
        if (range.lowest == range.highest)
            return name + " is " + fieldValueText (field, range.lowest) + " for all of " + over + ", so " + quoted (whereConditions[(int) i]) + " holds for none";

        juce::String text = name + " ranges " + fieldValueText (field, range.lowest) + " to " + fieldValueText (field, range.highest) + " over " + over;

        // The ends of the wild range give the field's ends: WILD only ever scales a setting up.
        auto widest = rangeOf (field, fitting, 0.0f, selection.twin);
        const auto atWildOne = rangeOf (field, fitting, 1.0f, selection.twin);
        // Both ends of the wild 1 range are merged into the wild 0 range, giving the lowest and
        // highest value over the two.
        widest.include (atWildOne.lowest);
        widest.include (atWildOne.highest);

        // Added only if another wild would widen the range. A field at 0.2 to 0.6 for the chosen
        // wild and 0.2 to 0.9 over both ends gets the remark; one that wild does not move gets
        // none.
        if (widest.lowest != range.lowest || widest.highest != range.highest)
            text << "; WILD scales it (" << fieldValueText (field, widest.lowest) << " to " << fieldValueText (field, widest.highest) << " from wild 0 to 1)";

        return text;
    }

    // Reached only when every condition holds for some roll. As nothing matched, there are at
    // least two conditions, met by different rolls.
    return "each condition holds for some of " + over + ", but no roll meets all " + juce::String ((int) selection.conditions.size()) + " together";
}

// A flag left out keeps the value the selection came with, so a caller can set its own defaults
// beforehand.
juce::Result readSelection (FlagReader& flags, RollSelection& selection)
{
    selection.wild = flags.fractionOrPercent ("--wild", 0.0f, 1.0f).value_or (selection.wild);
    selection.twin = flags.onOff ("--twin").value_or (selection.twin);
    selection.from = flags.integer ("--from", 1, 9999).value_or (selection.from);
    selection.to = flags.integer ("--to", 1, 9999).value_or (selection.to);

    if (flags.result().failed())
        return flags.result();

    // Equal ends are allowed and search a single roll.
    if (selection.from > selection.to)
        return juce::Result::fail ("--from " + juce::String (selection.from) + " is after --to " + juce::String (selection.to));

    // Every --on and --off given adds its blocks.
    for (const auto& [flag, blocks] : { std::pair { "--on", &selection.blocks.on }, std::pair { "--off", &selection.blocks.off } })
        for (const auto& names : flags.texts (flag))
            if (const auto result = parseBlockNames (flag, names, *blocks); result.failed())
                return result;

    const auto whereConditions = flags.texts ("--where");

    for (const auto& text : whereConditions)
    {
        FieldCondition condition;

        if (const auto result = parseCondition (text, condition); result.failed())
            return juce::Result::fail ("--where " + quoted (text) + ": " + result.getErrorMessage() + (isCutShort (text) ? "; " + conditionQuotingHint : juce::String()));

        // Pushed in the order of the texts, which keeps the indices of the two lists in step for
        // checkSelection and whyNoRollMatches.
        selection.conditions.push_back (condition);
    }

    return checkSelection (selection, whereConditions);
}

juce::Result runFindCommand (const juce::StringArray& words)
{
    ParsedArguments parsed;
    auto result = parseArguments (words, selectionValueFlags(), { "--json" }, parsed, selectionRepeatableFlags());

    // Find takes no positionals, so any stray word fails here, and the hint explains words the
    // shell split off a condition.
    if (result.wasOk())
        result = withQuotingHint (expectPositionals (parsed, {}, "find"), parsed.positionals);

    if (result.failed())
        return result;

    FlagReader flags (parsed);
    RollSelection selection;
    // Since 1 is the lowest limit that can be typed, 0 stands for no limit given. Reading it
    // before readSelection lets a bad --limit fail there along with the other flags.
    const int limit = flags.integer ("--limit", 1, 9999).value_or (0);
    result = readSelection (flags, selection);

    if (result.failed())
        return result;

    const auto rolls = selection.select (limit);
    // The explanation goes through the whole range again, so it is worked out only when nothing
    // was selected.
    const auto why = rolls.empty() ? whyNoRollMatches (selection, flags.texts ("--where")) : juce::String();

    if (flags.has ("--json"))
    {
        juce::StringArray objects;

        // The selection yields only roll numbers, so each recipe is made again with the same wild
        // and twin that it was selected under.
        for (const int rollNumber : rolls)
            objects.add (rollJson (rollNumber, roll (rollNumber, selection.wild, selection.twin), selection.twin));

        std::cout << (objects.isEmpty() ? juce::String ("[]") : "[\n" + objects.joinIntoString (",\n") + "\n]") << "\n";

        // stdout stays one JSON array.
        if (why.isNotEmpty())
            std::cerr << "note: 0 rolls: " << why << "\n";

        return juce::Result::ok();
    }

    for (const int rollNumber : rolls)
        std::cout << rollNumber << "  " << litBlocksLine (roll (rollNumber, selection.wild, selection.twin), selection.twin) << "\n";

    // The count line always comes last, and takes the reason after a colon, as in "0 rolls: " and
    // the sentence, when there is one. Finding nothing is still a success.
    std::cout << rolls.size() << (rolls.size() == 1 ? " roll" : " rolls") << (why.isNotEmpty() ? ": " + why : juce::String()) << "\n";
    return juce::Result::ok();
}

} // namespace tumbrix::cli
