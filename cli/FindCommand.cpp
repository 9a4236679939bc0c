/*
 * Turns the words after the find command into a set of conditions, tries them on one roll after
 * another and prints the rolls that pass. The repeatable --where pairs are taken out first, the
 * other flags are parsed, and readSelection gathers both into one RollSelection. Its select method
 * makes each roll's recipe and tests it, but keeps just the number. The output step therefore
 * makes the chosen recipes again, with the same wild and twin values, to describe them. The first
 * error ends the command as a failed juce::Result before any roll is printed.
 */
#include "FindCommand.h"

#include "ChainDescription.h"
#include "Json.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace tumbrix::cli
{

namespace
{
    juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

    // Value is deduced from both operands, so they must have the same type: float for number
    // fields, double for the other kinds.
    template <typename Value>
    bool compare (Value a, FieldCondition::Comparison comparison, Value b)
    {
        switch (comparison)
        {
            case FieldCondition::Comparison::less:
                return a < b;
            case FieldCondition::Comparison::lessOrEqual:
                return a <= b;
            case FieldCondition::Comparison::equal:
                return a == b;
            case FieldCondition::Comparison::notEqual:
                return a != b;
            case FieldCondition::Comparison::greaterOrEqual:
                return a >= b;
            case FieldCondition::Comparison::greater:
                return a > b;
        }

        return false;
    }

    bool parseComparison (const juce::String& text, FieldCondition::Comparison& comparison)
    {
        using C = FieldCondition::Comparison;
        // The whole symbol has to match an entry, so runs such as "==" or "<>" are refused and the
        // order of this table does not matter.
        const std::pair<const char*, C> comparisons[] = { { "<", C::less }, { "<=", C::lessOrEqual }, { "=", C::equal }, { "!=", C::notEqual }, { ">=", C::greaterOrEqual }, { ">", C::greater } };

        for (const auto& [symbol, value] : comparisons)
            if (text == symbol)
            {
                comparison = value;
                return true;
            }

        return false;
    }

    // Plain decimal notation only: "nan", "inf" and hexadecimal numbers are refused.
    bool isPlainNumber (const juce::String& text)
    {
        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE") || ! text.containsAnyOf ("0123456789"))
            return false;

        // strtod stops at the first character it cannot use, so the end test refuses leftovers
        // such as the "e" in "1e" or the "-2" in "1-2". The finite test refuses "1e999", which
        // overflows a double.
        const auto utf8 = text.toStdString();
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);
        return end == utf8.c_str() + utf8.size() && std::isfinite (value);
    }

    bool isNameCharacter (juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit (c); }

    juce::String normalisedBlockName (const juce::String& name)
    {
        // Each hyphen or underscore becomes one space, so "ring-mod" turns into "RING MOD".
        return name.trim().toUpperCase().replaceCharacters ("-_", "  ");
    }

    int findBlock (const juce::String& name)
    {
        const auto wanted = normalisedBlockName (name);

        for (int block = 0; block < numBlocks; ++block)
            if (wanted == blockName (block))
                return block;

        return -1;
    }

    juce::String litBlocksLine (const Recipe& recipe, bool twin)
    {
        // The cells are indexed by block number while the loop follows chainOrder, so the lit
        // blocks are listed in chain order.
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

        // The chain array names just the active blocks, in chain order. The cells array below has
        // an entry for every block, on or off, in index order.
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

// Needs a field that is not null, which parseCondition ensures when it succeeds. The kind selects
// both the recipe member and the stored value to compare it with. Number fields are compared as
// floats, so a field holding 0.1f equals a typed 0.1; widened to double, the two would differ.
bool FieldCondition::holdsFor (const Recipe& recipe) const
{
    switch (field->kind)
    {
        case RecipeField::Kind::number:
            return compare (recipe.*(field->number), comparison, numberValue);
        case RecipeField::Kind::integer:
            return compare ((double) (recipe.*(field->integer)), comparison, wholeValue);
        case RecipeField::Kind::yesNo:
            return compare ((recipe.*(field->yesNo)) ? 1.0 : 0.0, comparison, wholeValue);
    }

    return false;
}

// One failed test rejects the recipe. A block that is in both lists can never match, and with no
// blocks and no conditions every recipe does.
bool RollSelection::matches (const Recipe& recipe) const
{
    for (int block = 0; block < numBlocks; ++block)
        if ((mustBeOn[(size_t) block] && ! recipe.active[block]) || (mustBeOff[(size_t) block] && recipe.active[block]))
            return false;

    for (const auto& condition : conditions)
        if (! condition.holdsFor (recipe))
            return false;

    return true;
}

std::vector<int> RollSelection::select (int limit) const
{
    std::vector<int> rolls;

    for (int rollNumber = from; rollNumber <= to; ++rollNumber)
    {
        // Tested before the next recipe is made, so no work is spent once enough rolls are found:
        // with a limit of 3, the loop ends right after the third match.
        if (limit > 0 && (int) rolls.size() >= limit)
            break;

        if (matches (roll (rollNumber, wild, twin)))
            rolls.push_back (rollNumber);
    }

    return rolls;
}

// Splits the text by position into name, operator and value: in "echoFeedback>=0.5" nameEnd is 12
// and comparisonEnd is 14, which leaves "0.5". Spaces are not skipped, so one on either side of
// the operator makes the condition fail. After a failure the condition may be partly filled and
// must not be used.
juce::Result parseCondition (const juce::String& text, FieldCondition& condition)
{
    const auto failure = [&text] (const juce::String& why)
    { return juce::Result::fail ("--where " + quoted (text) + ": " + why); };

    int nameEnd = 0;

    while (nameEnd < text.length() && isNameCharacter (text[nameEnd]))
        ++nameEnd;

    int comparisonEnd = nameEnd;

    while (comparisonEnd < text.length() && juce::String ("<>=!").containsChar (text[comparisonEnd]))
        ++comparisonEnd;

    const auto name = text.substring (0, nameEnd);
    const auto symbol = text.substring (nameEnd, comparisonEnd);
    const auto value = text.substring (comparisonEnd);

    if (name.isEmpty())
        return failure ("no field name");

    condition.field = findRecipeField (name.toRawUTF8());

    if (condition.field == nullptr)
        return failure ("unknown field " + quoted (name));

    if (symbol.isEmpty())
        return failure ("no comparison after " + name + " (use <, <=, =, !=, >= or >)");

    if (! parseComparison (symbol, condition.comparison))
        return failure ("bad operator " + quoted (symbol) + " (use <, <=, =, !=, >= or >)");

    if (condition.field->kind == RecipeField::Kind::yesNo)
    {
        if (value != "true" && value != "false")
            return failure (name + " is true or false, not " + quoted (value));

        // holdsFor would go on to order the stored 0 and 1 without complaint, so "<" and its like
        // have to be refused here.
        if (condition.comparison != FieldCondition::Comparison::equal && condition.comparison != FieldCondition::Comparison::notEqual)
            return failure ("bad operator " + quoted (symbol) + " for " + name + " (use = or !=)");

        condition.wholeValue = value == "true" ? 1.0 : 0.0;
        return juce::Result::ok();
    }

    if (! isPlainNumber (value))
        return failure (quoted (value) + " is not a number");

    // The field's own precision: a float field compares with the text rounded once to single precision.
    condition.numberValue = std::strtof (value.toRawUTF8(), nullptr);
    condition.wholeValue = std::strtod (value.toRawUTF8(), nullptr);

    // isPlainNumber tested the value as a double, where 1e39 is finite, but as a float it becomes
    // infinite. Integer fields are compared through wholeValue, so the limit does not concern
    // them.
    if (condition.field->kind == RecipeField::Kind::number && ! std::isfinite (condition.numberValue))
        return failure (quoted (value) + " is too large for a single-precision number");

    return juce::Result::ok();
}

// Entries are switched on and never cleared, so a repeated name is harmless. When an unknown name
// fails the call, the blocks named before it stay marked.
juce::Result parseBlockNames (const juce::String& flag, const juce::String& names, std::array<bool, numBlocks>& blocks)
{
    const auto list = juce::StringArray::fromTokens (names, ",", "");

    for (const auto& name : list)
    {
        const int block = findBlock (name);

        if (block < 0)
            return juce::Result::fail (flag + ": unknown block " + quoted (name.trim()) + " (blocks: FILTER, GRIT, CHORUS, ECHO, SPACE, PULSE, PHASER, FLANGE, RING MOD, AUTO PAN, TAPE, STUTTER)");

        blocks[(size_t) block] = true;
    }

    return juce::Result::ok();
}

juce::StringArray selectionValueFlags()
{
    return { "--on", "--off", "--twin", "--wild", "--from", "--to", "--limit" };
}

// Appends to rest and values without clearing them first. A following word that starts with two
// hyphens is taken for the next flag, so "--where --on" fails, while a value such as "-1" is
// accepted.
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

juce::Result readSelection (FlagReader& flags, const juce::StringArray& whereConditions, RollSelection& selection)
{
    selection.wild = flags.singlePrecision ("--wild", 0.0f, 1.0f).value_or (selection.wild);
    selection.twin = flags.onOff ("--twin").value_or (selection.twin);
    selection.from = flags.integer ("--from", 1, 9999).value_or (selection.from);
    selection.to = flags.integer ("--to", 1, 9999).value_or (selection.to);

    // One test covers the reads above. It has to come before the range check, which would
    // otherwise judge the defaults that value_or put in place of a bad --from or --to.
    if (flags.result().failed())
        return flags.result();

    if (selection.from > selection.to)
        return juce::Result::fail ("--from " + juce::String (selection.from) + " is after --to " + juce::String (selection.to));

    for (const auto& [flag, blocks] : { std::pair { "--on", &selection.mustBeOn }, std::pair { "--off", &selection.mustBeOff } })
        if (const auto names = flags.text (flag))
            if (const auto result = parseBlockNames (flag, *names, *blocks); result.failed())
                return result;

    for (const auto& text : whereConditions)
    {
        FieldCondition condition;

        if (const auto result = parseCondition (text, condition); result.failed())
            return result;

        selection.conditions.push_back (condition);
    }

    return juce::Result::ok();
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
    // Zero means no limit and cannot be typed, since the accepted range starts at 1. Reading this
    // flag before readSelection lets the error test in there cover it too.
    const int limit = flags.integer ("--limit", 1, 9999).value_or (0);
    result = readSelection (flags, whereConditions, selection);

    if (result.failed())
        return result;

    const auto rolls = selection.select (limit);

    if (flags.has ("--json"))
    {
        juce::StringArray objects;

        // The wild and twin values must be the ones select used, or the output could describe a
        // recipe that does not meet the conditions.
        for (const int rollNumber : rolls)
            objects.add (rollJson (rollNumber, roll (rollNumber, selection.wild, selection.twin), selection.twin));

        std::cout << (objects.isEmpty() ? juce::String ("[]") : "[\n" + objects.joinIntoString (",\n") + "\n]") << "\n";
        return juce::Result::ok();
    }

    for (const int rollNumber : rolls)
        std::cout << rollNumber << "  " << litBlocksLine (roll (rollNumber, selection.wild, selection.twin), selection.twin) << "\n";

    // An empty result prints "0 rolls" and still counts as success.
    std::cout << rolls.size() << (rolls.size() == 1 ? " roll" : " rolls") << "\n";
    return juce::Result::ok();
}

} // namespace tumbrix::cli
