/*
 * Finds the roll numbers whose recipes have the wanted blocks and settings. BlockTable rolls the
 * whole range once and keeps each roll's lit blocks as bits, so most of the search is a comparison
 * of masks. parseCondition() turns text into a field, a comparison and a value, and holdsFor()
 * later applies them to a recipe. RollSelection::select() joins both: it discards rolls by their
 * blocks first and generates a recipe only where conditions remain to be tested.
 */
#include "RollSelection.h"

#include "ChainDescription.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace tumbrix
{

BlockChoice BlockChoice::fromKeeps (const std::array<Keep, numBlocks>& keeps) noexcept
{
    BlockChoice choice;

    for (int block = 0; block < numBlocks; ++block)
    {
        // A block enters at most one of the two sets, and a free one enters neither, so the result
        // never contradicts itself. FILTER on and ECHO off give on = 0x0001 and off = 0x0008.
        if (keeps[(std::size_t) block] == Keep::on)
            choice.on |= blockBit (block);
        else if (keeps[(std::size_t) block] == Keep::off)
            choice.off |= blockBit (block);
    }

    return choice;
}

BlockTable::BlockTable()
{
    for (int rollNumber = firstRoll; rollNumber <= lastRoll; ++rollNumber)
    {
        // Any wild amount gives the same flags; the twin switch only hides the second die's.
        const auto recipe = roll (rollNumber, 0.0f, true);
        BlockSet blocks = 0;

        for (int block = 0; block < numBlocks; ++block)
            if (recipe.active[block])
                blocks |= blockBit (block);

        lit[1][(std::size_t) (rollNumber - firstRoll)] = blocks;
        // Masking equals rolling with the twin switch off, because roll() draws the first die
        // before the second. Blocks 0x0049 (filter, echo, phaser) become 0x0009.
        lit[0][(std::size_t) (rollNumber - firstRoll)] = blocks & dieOneBlocks;
    }
}

const BlockTable& BlockTable::get()
{
    // The language makes this initialisation happen once even when threads race; the others wait
    // until the table is complete.
    static const BlockTable table;
    return table;
}

int BlockTable::countFitting (BlockChoice choice, bool twin, int excluded, int from, int to) const noexcept
{
    const auto& rolls = lit[twin ? 1 : 0];
    int count = 0;

    // Both ends are included and must lie within 1 to 9999, since the index is not checked. A
    // start beyond the end counts nothing.
    for (int rollNumber = from; rollNumber <= to; ++rollNumber)
        count += (choice.fits (rolls[(std::size_t) (rollNumber - firstRoll)]) && rollNumber != excluded) ? 1 : 0;

    return count;
}

int BlockTable::nthFitting (BlockChoice choice, bool twin, int index, int excluded) const noexcept
{
    const auto& rolls = lit[twin ? 1 : 0];

    for (int rollNumber = firstRoll; rollNumber <= lastRoll; ++rollNumber)
        if (choice.fits (rolls[(std::size_t) (rollNumber - firstRoll)]) && rollNumber != excluded && index-- == 0)
            return rollNumber;

    // Roll numbers start at 1, so 0 cannot be mistaken for a result.
    return 0;
}

namespace
{
    juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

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
        const std::pair<const char*, C> comparisons[] = { { "<", C::less }, { "<=", C::lessOrEqual }, { "=", C::equal }, { "!=", C::notEqual }, { ">=", C::greaterOrEqual }, { ">", C::greater } };

        // The whole symbol must match, so "<" listed before "<=" does not catch it, and a run such
        // as "=>" is refused.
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

        const auto utf8 = text.toStdString();
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);
        // The character test alone would pass "1-2", so the parse must also reach the end of the
        // text. The finite test refuses numbers that overflow a double, such as 1e999.
        return end == utf8.c_str() + utf8.size() && std::isfinite (value);
    }

    const RecipeField* findFieldInAnyCase (const juce::String& name)
    {
        // findRecipeField() respects letter case, so typed names need their own search.
        for (const auto& field : recipeFields())
            if (name.equalsIgnoreCase (field.name))
                return &field;

        return nullptr;
    }

    juce::String fieldNames()
    {
        juce::StringArray names;

        for (const auto& field : recipeFields())
            names.add (field.name);

        return names.joinIntoString (", ");
    }

    /** The chain view's words for a field whose numbers stand for something, in the field's numbers
        from 0; empty for any other field.
    */
    juce::StringArray wordsOf (const RecipeField& field)
    {
        juce::StringArray words;
        const auto labels = [&words] (const Division* divisions, int count)
        {
            for (int i = 0; i < count; ++i)
                words.add (divisions[i].label);
        };

        // Fields of the other kinds have a null integer pointer, which equals none of these
        // members, so they get no words.
        if (field.integer == &Recipe::filterType)
            for (int type = 0; type < numFilterTypes; ++type)
                words.add (filterTypeName (type));
        else if (field.integer == &Recipe::echoDiv)
            labels (echoDivs(), numEchoDivs);
        else if (field.integer == &Recipe::pulseDiv)
            labels (pulseDivs(), numPulseDivs);
        else if (field.integer == &Recipe::stutterDiv)
            labels (stutterDivs(), numStutterDivs);

        return words;
    }

    // "Band-Pass", "band pass" and "bandpass" are the same word; so are "1/8 dotted" and "1/8dotted".
    juce::String squeezed (const juce::String& word)
    {
        return word.toLowerCase().removeCharacters (" -_");
    }
} // namespace

bool FieldCondition::holdsFor (const Recipe& recipe) const
{
    switch (field->kind)
    {
        case RecipeField::Kind::number:
            // Both sides are single precision, so "=0.3" can match a stored 0.3f; compared as
            // doubles the two would differ.
            return compare (recipe.*(field->number), comparison, numberValue);
        case RecipeField::Kind::integer:
            // An int converts to double exactly, and the asked value may have a fraction:
            // "gritCrush>2.5" holds from 3 upwards.
            return compare ((double) (recipe.*(field->integer)), comparison, wholeValue);
        case RecipeField::Kind::yesNo:
            return compare ((recipe.*(field->yesNo)) ? 1.0 : 0.0, comparison, wholeValue);
    }

    return false;
}

// Works from left to right and stops at the first problem, filling the condition on the way. After
// a failure the condition may be partly set, so use it only when the result is ok.
juce::Result parseCondition (const juce::String& text, FieldCondition& condition)
{
    static constexpr const char* comparisonCharacters = "<>=!";
    static constexpr const char* useComparisons = " (use <, <=, =, !=, >= or >)";

    const int comparisonStart = text.indexOfAnyOf (comparisonCharacters);
    const auto typedName = (comparisonStart < 0 ? text : text.substring (0, comparisonStart)).trim();

    if (typedName.isEmpty())
        return juce::Result::fail ("no field name");

    condition.field = findFieldInAnyCase (typedName);

    if (condition.field == nullptr)
        return juce::Result::fail ("unknown field " + quoted (typedName) + " (fields: " + fieldNames() + ")");

    const juce::String name (condition.field->name);

    if (comparisonStart < 0)
        return juce::Result::fail ("no comparison after " + name + useComparisons);

    int comparisonEnd = comparisonStart;

    // Takes the entire run of comparison characters, so "=>0.5" is reported as a bad operator
    // instead of being read as "=" with an odd value.
    while (comparisonEnd < text.length() && juce::String (comparisonCharacters).containsChar (text[comparisonEnd]))
        ++comparisonEnd;

    const auto symbol = text.substring (comparisonStart, comparisonEnd);
    auto value = text.substring (comparisonEnd).trim();

    // Quotes around the value are optional, and spaces inside them are trimmed as well.
    if (value.isQuotedString())
        value = value.unquoted().trim();

    if (! parseComparison (symbol, condition.comparison))
        return juce::Result::fail ("bad operator " + quoted (symbol) + useComparisons);

    const bool equalOrNot = condition.comparison == FieldCondition::Comparison::equal || condition.comparison == FieldCondition::Comparison::notEqual;

    if (condition.field->kind == RecipeField::Kind::yesNo)
    {
        if (! value.equalsIgnoreCase ("true") && ! value.equalsIgnoreCase ("false"))
            return juce::Result::fail (name + " is true or false, not " + quoted (value));

        if (! equalOrNot)
            return juce::Result::fail ("bad operator " + quoted (symbol) + " for " + name + " (use = or !=)");

        // holdsFor() reads only wholeValue for this kind, so numberValue is left alone.
        condition.wholeValue = value.equalsIgnoreCase ("true") ? 1.0 : 0.0;
        return juce::Result::ok();
    }

    // A plain number skips the words and keeps all six comparisons: "echoDiv=2" asks for number 2,
    // the dotted eighth, while "echoDiv=1/8" is looked up as a word because of its slash.
    if (const auto words = wordsOf (*condition.field); ! words.isEmpty() && ! isPlainNumber (value))
    {
        for (int i = 0; i < words.size(); ++i)
        {
            if (squeezed (value) != squeezed (words[i]))
                continue;

            // The numbers follow the recipe's order, not the notes' lengths, so only equality is asked.
            if (! equalOrNot)
                return juce::Result::fail ("bad operator " + quoted (symbol) + " for " + name + " " + quoted (value) + " (use = or !=)");

            // The word's position is the field's number, so "1/8 dotted" for echoDiv is stored as
            // 2.
            condition.wholeValue = i;
            condition.numberValue = (float) i;
            return juce::Result::ok();
        }

        return juce::Result::fail (quoted (value) + " is not a number or one of " + name + "'s words (" + words.joinIntoString (", ") + ")");
    }

    if (! isPlainNumber (value))
        return juce::Result::fail (quoted (value) + " is not a number");

    // The field's own precision: a float field compares with the text rounded once to single precision.
    condition.numberValue = std::strtof (value.toRawUTF8(), nullptr);
    condition.wholeValue = std::strtod (value.toRawUTF8(), nullptr);

    // 1e39 is finite as a double but infinite as a float, so it is refused for float fields.
    // Integer fields compare as doubles and accept it.
    if (condition.field->kind == RecipeField::Kind::number && ! std::isfinite (condition.numberValue))
        return juce::Result::fail (quoted (value) + " is too large for a single-precision number");

    return juce::Result::ok();
}

int findBlock (const juce::String& name)
{
    // Each hyphen or underscore becomes a space, so "ring-mod" matches "RING MOD", but "ringmod"
    // gives -1.
    const auto wanted = name.trim().toUpperCase().replaceCharacters ("-_", "  ");

    for (int block = 0; block < numBlocks; ++block)
        if (wanted == blockName (block))
            return block;

    return -1;
}

BlockChoice RollSelection::blocksAsked() const noexcept
{
    auto asked = blocks;

    for (const auto& condition : conditions)
        asked.on |= blockBit (condition.field->block);

    return asked;
}

std::vector<int> RollSelection::select (int limit) const
{
    const auto asked = blocksAsked();
    const auto& table = BlockTable::get();
    std::vector<int> rolls;

    for (int rollNumber = from; rollNumber <= to; ++rollNumber)
    {
        // Tested before any work on the next roll, so the search ends as soon as the limit is met.
        // Zero or a negative limit means no limit.
        if (limit > 0 && (int) rolls.size() >= limit)
            break;

        // The range must lie within 1 to 9999, because the table lookup is unchecked. With twin
        // off, asking for a second-die block to be on matches nothing.
        if (! asked.fits (table.blocksOn (rollNumber, twin)))
            continue;

        bool holds = true;

        if (! conditions.empty())
        {
            // The settings depend on the wild amount, so the recipe is rolled with the selection's
            // own wild and twin values.
            const auto recipe = roll (rollNumber, wild, twin);

            for (const auto& condition : conditions)
                holds = holds && condition.holdsFor (recipe);
        }

        if (holds)
            rolls.push_back (rollNumber);
    }

    return rolls;
}

} // namespace tumbrix
