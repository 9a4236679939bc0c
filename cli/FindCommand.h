#pragma once

#include "Arguments.h"
#include "RollSelection.h"

namespace tumbrix::cli
{

/** Parses comma-separated block names, in any letter case, with a space or a hyphen inside "RING MOD". */
juce::Result parseBlockNames (const juce::String& flag, const juce::String& names, BlockSet& blocks);

/** The value flags of a selection (--where may be repeated and is taken out beforehand). */
juce::StringArray selectionValueFlags();

/** Takes every "FLAG VALUE" pair of a repeatable flag out of the words, keeping the values in order. */
juce::Result takeRepeatedFlag (const juce::StringArray& words, const juce::String& flag, juce::StringArray& rest, juce::StringArray& values);

/** Reads --on, --off, --twin, --wild, --from and --to, and the --where conditions, and refuses a
    selection that contradicts itself: a block both on and off, a condition on a block that is off, or
    a block of the second die asked on while it is switched off (asked off, that is a note on stderr).
*/
juce::Result readSelection (FlagReader& flags, const juce::StringArray& whereConditions, RollSelection& selection);

juce::Result runFindCommand (const juce::StringArray& words);

} // namespace tumbrix::cli
