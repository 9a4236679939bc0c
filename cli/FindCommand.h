#pragma once

#include "Arguments.h"
#include "RecipeFields.h"

#include <vector>

namespace tumbrix::cli
{

/** One --where condition: a recipe field, a comparison and the number (or yes-no value) it is compared with. */
struct FieldCondition
{
    enum class Comparison
    {
        less,
        lessOrEqual,
        equal,
        notEqual,
        greaterOrEqual,
        greater
    };

    const RecipeField* field = nullptr;
    Comparison comparison = Comparison::equal;
    float numberValue = 0.0f; // for single-precision fields, rounded once from the text
    double wholeValue = 0.0; // for integer fields and, as 0 or 1, for yes-no fields

    bool holdsFor (const Recipe& recipe) const;
};

/** Which rolls to pick: blocks that must be on or off, field conditions, the roll range and the
    wild and twin values the recipes are rolled with.
*/
struct RollSelection
{
    std::array<bool, numBlocks> mustBeOn {};
    std::array<bool, numBlocks> mustBeOff {};
    std::vector<FieldCondition> conditions;
    float wild = 0.5f;
    bool twin = true;
    int from = 1;
    int to = 9999;

    bool matches (const Recipe& recipe) const;

    /** The matching rolls in increasing order, at most limit of them (no limit when it is 0). */
    std::vector<int> select (int limit = 0) const;
};

/** Parses one condition such as "echoFeedback>=0.5" or "echoPingPong=true". */
juce::Result parseCondition (const juce::String& text, FieldCondition& condition);

/** Parses comma-separated block names, in any letter case, with a space or a hyphen inside "RING MOD". */
juce::Result parseBlockNames (const juce::String& flag, const juce::String& names, std::array<bool, numBlocks>& blocks);

/** The value flags of a selection (--where may be repeated and is taken out beforehand). */
juce::StringArray selectionValueFlags();

/** Takes every "FLAG VALUE" pair of a repeatable flag out of the words, keeping the values in order. */
juce::Result takeRepeatedFlag (const juce::StringArray& words, const juce::String& flag, juce::StringArray& rest, juce::StringArray& values);

/** Reads --on, --off, --twin, --wild, --from and --to, and the --where conditions. */
juce::Result readSelection (FlagReader& flags, const juce::StringArray& whereConditions, RollSelection& selection);

juce::Result runFindCommand (const juce::StringArray& words);

} // namespace tumbrix::cli
