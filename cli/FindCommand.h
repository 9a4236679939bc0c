#pragma once

#include "Arguments.h"
#include "RollSelection.h"

namespace tumbrix::cli
{

/** Parses comma-separated block names, in any letter case, with a space or a hyphen inside "RING MOD". */
juce::Result parseBlockNames (const juce::String& flag, const juce::String& names, BlockSet& blocks);

/** The value flags of a selection that are given once. */
juce::StringArray selectionValueFlags();

/** The flags of a selection that may be given again and again, each adding to the others: --on,
    --off and --where.
*/
juce::StringArray selectionRepeatableFlags();

/** Reads --on, --off, --twin, --wild, --from and --to, and the --where conditions, and refuses a
    selection that contradicts itself: a block both on and off, a condition on a block that is off, or
    a block of the second die asked on while it is switched off (asked off, that is a note on stderr).
    Every --on and every --off counts; every condition must hold.
*/
juce::Result readSelection (FlagReader& flags, RollSelection& selection);

/** The failure with a hint added when a word among the positionals looks like a piece of a
    condition or of a block name that the shell split off (or took for a redirection) because it
    was not quoted.
*/
juce::Result withQuotingHint (const juce::Result& result, const juce::StringArray& positionals);

/** Why a selection that matches nothing does, when one of its conditions is the reason: that
    field's range over the rolls whose blocks fit, at the selection's wild and twin, and whether WILD
    moves it. Empty when the blocks alone leave no roll, or every condition holds for some.
*/
juce::String whyNoRollMatches (const RollSelection& selection, const juce::StringArray& whereConditions);

juce::Result runFindCommand (const juce::StringArray& words);

} // namespace tumbrix::cli
