#pragma once

#include "Favourites.h"
#include "Parameters.h"

namespace tumbrix::cli
{

/** favourites list | add | remove | rename | export: the user's favourites file, the one every
    instance of the plug-in and the standalone application shares.
*/
juce::Result runFavouritesCommand (const juce::StringArray& words);

/** The favourite a --favourite flag names, from the user's file: by its name (exactly, then in any
    letter case), or, for one without a name, by the words it is listed under ("Roll 1465, wild 50 %,
    twin on"). Fails, saying why in one line, when none is.
*/
juce::Result findFavourite (const juce::String& flag, const juce::String& name, Favourite& found);

/** The flags with the favourite's roll, wild and twin wherever they give none: the flags win. */
ParameterFlags withFavourite (ParameterFlags flags, const Favourite& favourite);

} // namespace tumbrix::cli
