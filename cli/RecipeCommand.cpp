/*
 * Turns a roll number, a wild amount and the twin switch into one multi-line JSON object, and
 * reads the command line that asks for it. The command checks the words first, then the flag
 * values, and prints only when both are good, so a failed call leaves stdout empty. The recipe is
 * rolled once and handed to the helpers, so the fields and the chain come from the same roll.
 */
#include "RecipeCommand.h"

#include "Arguments.h"
#include "ChainDescription.h"
#include "Json.h"
#include "LevelMatchTable.h"
#include "RecipeFields.h"

#include <iostream>
#include <limits>

namespace tumbrix::cli
{

namespace
{
    juce::String activeFlagsJson (const Recipe& r)
    {
        juce::StringArray flags;

        for (const bool on : r.active)
            flags.add (on ? "true" : "false");

        return jsonArray (flags);
    }

    juce::String chainJson (const Recipe& r)
    {
        juce::StringArray names;

        // chainOrder yields block numbers, which index both active and blockName. With no block
        // on, the result is an empty array.
        for (const int block : chainOrder)
            if (r.active[block])
                names.add (jsonString (blockName (block)));

        return jsonArray (names);
    }

    // The same cells the chain view paints, one object per block in block-number order.
    juce::String cellsJson (const Recipe& r, bool twin)
    {
        juce::StringArray objects;
        const auto cells = describeChain (r, twin);

        for (int block = 0; block < numBlocks; ++block)
        {
            const auto& cell = cells[(size_t) block];
            objects.add (JsonObject().addString ("name", blockName (block)).addInteger ("place", cell.place).addString ("text", cell.text).toSingleLineText());
        }

        return jsonArray (objects);
    }

    void addRecipeFields (JsonObject& json, const Recipe& r)
    {
        json.addJson ("active", activeFlagsJson (r));

        // Each field carries pointers to members, and kind tells which of them applies. A new kind
        // needs its own case here, since without a default it would be left out of the output
        // silently.
        for (const auto& field : recipeFields())
        {
            switch (field.kind)
            {
                case RecipeField::Kind::integer:
                    json.addInteger (field.name, r.*field.integer);
                    break;
                case RecipeField::Kind::number:
                    json.addNumber (field.name, r.*field.number);
                    break;
                case RecipeField::Kind::yesNo:
                    json.addBool (field.name, r.*field.yesNo);
                    break;
            }
        }
    }
} // namespace

juce::String recipeJson (int rollNumber, float wild, bool twin, bool describe, bool levelMatch)
{
    const auto r = roll (rollNumber, wild, twin);

    JsonObject json;
    json.addInteger ("roll", rollNumber).addNumber ("wild", wild).addBool ("twin", twin);

    // The key is absent, not 0, when no level match is asked for.
    if (levelMatch)
        json.addNumber ("levelMatchDb", levelMatch::gainDecibels (rollNumber, wild, twin));

    addRecipeFields (json, r);

    if (describe)
    {
        json.addJson ("chain", chainJson (r));
        json.addJson ("cells", cellsJson (r, twin));
    }

    return json.toMultiLineText();
}

juce::Result runRecipeCommand (const juce::StringArray& words)
{
    ParsedArguments parsed;
    auto result = parseArguments (words, { "--roll", "--wild", "--twin", "--match" }, { "--describe" }, parsed);

    if (result.wasOk())
        result = expectPositionals (parsed, {}, "recipe");

    if (result.failed())
        return result;

    // Like tumbrix::roll itself, any roll and any finite wild are accepted, to look beyond the knobs' ranges.
    FlagReader flags (parsed);
    // For the wild limits below, lowest() matters: a float's min() is its smallest positive value
    // and would shut out zero and negative numbers.
    const auto rollNumber = flags.integer ("--roll", std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    const auto wild = flags.fractionOrPercent ("--wild", std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
    const auto twin = flags.onOff ("--twin");
    const auto match = flags.onOff ("--match");

    // Asked before rollNumber is tested, so that a bad value is reported as such and not as a
    // missing --roll.
    if (flags.result().failed())
        return flags.result();

    if (! rollNumber)
        return juce::Result::fail ("recipe: --roll is required");

    // With only --roll 7 this is recipeJson (7, 0.5f, true, false, false).
    std::cout << recipeJson (*rollNumber, wild.value_or (0.5f), twin.value_or (true), flags.has ("--describe"), match.value_or (false));
    return juce::Result::ok();
}

} // namespace tumbrix::cli
