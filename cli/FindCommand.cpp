#include "FindCommand.h"

#include "ChainDescription.h"
#include "Json.h"

#include <iostream>

namespace tumbrix::cli
{

namespace
{
    juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

    juce::String litBlocksLine (const Recipe& recipe, bool twin)
    {
        const auto cells = describeChain (recipe, twin);
        juce::StringArray parts;

        for (const int block : chainOrder)
            if (cells[(size_t) block].lit)
                parts.add (juce::String (blockName (block)) + " " + cells[(size_t) block].text);

        return parts.joinIntoString (" | ");
    }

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

juce::StringArray selectionValueFlags()
{
    return { "--on", "--off", "--twin", "--wild", "--from", "--to", "--limit" };
}

juce::Result takeRepeatedFlag (const juce::StringArray& words, const juce::String& flag, juce::StringArray& rest, juce::StringArray& values)
{
    for (int i = 0; i < words.size(); ++i)
    {
        if (words[i] != flag)
        {
            rest.add (words[i]);
            continue;
        }

        if (i + 1 >= words.size() || words[i + 1].startsWith ("--"))
            return juce::Result::fail (flag + ": missing value");

        values.add (words[++i]);
    }

    return juce::Result::ok();
}

namespace
{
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
        const auto& blocks = selection.blocks;

        if (const int both = firstBlockOf (blocks.on & blocks.off); both >= 0)
            return juce::Result::fail (juce::String (blockName (both)) + " is in both --on and --off: a roll has it on or off, not both");

        for (size_t i = 0; i < selection.conditions.size(); ++i)
        {
            const auto* field = selection.conditions[i].field;
            const juce::String name (blockName (field->block));

            if ((blocks.off & blockBit (field->block)) != 0)
                return juce::Result::fail ("--where " + quoted (whereConditions[(int) i]) + " is about " + name + ", which --off leaves out: a condition on a block's field asks it on");

            if (! selection.twin && onSecondDie (field->block))
                return juce::Result::fail ("--where " + quoted (whereConditions[(int) i]) + " is about " + name + ", a block of the second die, which --twin off turns off");
        }

        if (! selection.twin)
        {
            if (const int block = firstBlockOf (blocks.on & dieTwoBlocks); block >= 0)
                return juce::Result::fail ("--on " + juce::String (blockName (block)) + ": a block of the second die, which --twin off turns off, so no roll has it on");

            if (const int block = firstBlockOf (blocks.off & dieTwoBlocks); block >= 0)
                std::cerr << "note: --off " << blockName (block) << " changes nothing: --twin off turns the second die's blocks off\n";
        }

        return juce::Result::ok();
    }
} // namespace

juce::Result readSelection (FlagReader& flags, const juce::StringArray& whereConditions, RollSelection& selection)
{
    selection.wild = flags.singlePrecision ("--wild", 0.0f, 1.0f).value_or (selection.wild);
    selection.twin = flags.onOff ("--twin").value_or (selection.twin);
    selection.from = flags.integer ("--from", 1, 9999).value_or (selection.from);
    selection.to = flags.integer ("--to", 1, 9999).value_or (selection.to);

    if (flags.result().failed())
        return flags.result();

    if (selection.from > selection.to)
        return juce::Result::fail ("--from " + juce::String (selection.from) + " is after --to " + juce::String (selection.to));

    for (const auto& [flag, blocks] : { std::pair { "--on", &selection.blocks.on }, std::pair { "--off", &selection.blocks.off } })
        if (const auto names = flags.text (flag))
            if (const auto result = parseBlockNames (flag, *names, *blocks); result.failed())
                return result;

    for (const auto& text : whereConditions)
    {
        FieldCondition condition;

        if (const auto result = parseCondition (text, condition); result.failed())
            return juce::Result::fail ("--where " + quoted (text) + ": " + result.getErrorMessage());

        selection.conditions.push_back (condition);
    }

    return checkSelection (selection, whereConditions);
}

juce::Result runFindCommand (const juce::StringArray& words)
{
    juce::StringArray rest, whereConditions;
    auto result = takeRepeatedFlag (words, "--where", rest, whereConditions);

    ParsedArguments parsed;

    if (result.wasOk())
        result = parseArguments (rest, selectionValueFlags(), { "--json" }, parsed);

    if (result.wasOk())
        result = expectPositionals (parsed, {}, "find");

    if (result.failed())
        return result;

    FlagReader flags (parsed);
    RollSelection selection;
    const int limit = flags.integer ("--limit", 1, 9999).value_or (0);
    result = readSelection (flags, whereConditions, selection);

    if (result.failed())
        return result;

    const auto rolls = selection.select (limit);

    if (flags.has ("--json"))
    {
        juce::StringArray objects;

        for (const int rollNumber : rolls)
            objects.add (rollJson (rollNumber, roll (rollNumber, selection.wild, selection.twin), selection.twin));

        std::cout << (objects.isEmpty() ? juce::String ("[]") : "[\n" + objects.joinIntoString (",\n") + "\n]") << "\n";
        return juce::Result::ok();
    }

    for (const int rollNumber : rolls)
        std::cout << rollNumber << "  " << litBlocksLine (roll (rollNumber, selection.wild, selection.twin), selection.twin) << "\n";

    std::cout << rolls.size() << (rolls.size() == 1 ? " roll" : " rolls") << "\n";
    return juce::Result::ok();
}

} // namespace tumbrix::cli
