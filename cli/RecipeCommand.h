#pragma once

#include "Recipe.h"

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** The recipe as one JSON object: the three inputs, then every field in declaration order, and
    with describe the names of the blocks that are on, in the order the chain runs them, and the
    chain view's twelve cells.
*/
juce::String recipeJson (int rollNumber, float wild, bool twin, bool describe, bool levelMatch = false);

/** tumbrix-cli recipe --roll N [--wild W] [--twin on|off] [--describe] */
juce::Result runRecipeCommand (const juce::StringArray& words);

} // namespace tumbrix::cli
