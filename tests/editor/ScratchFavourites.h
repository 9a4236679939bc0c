#pragma once

#include "Favourites.h"

#include <juce_core/juce_core.h>

#include <initializer_list>

/** A favourites file of a test's own, "Tumbrix.favourites" in a new folder that goes with it, for a
    window to read instead of the user's. The file does not exist until something is added.
*/
class ScratchFavourites
{
public:
    // A name of its own: test programs run side by side, and two of them looking for a free name at
    // the same moment would find the same one.
    ScratchFavourites()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-favourites-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~ScratchFavourites() { folder.deleteRecursively(); }

    juce::File file() const { return folder.getChildFile ("Tumbrix.favourites"); }

    /** Favourites added to the file as another instance would add them. */
    void add (std::initializer_list<tumbrix::Favourite> favourites) const
    {
        tumbrix::Favourites other (file());

        for (const auto& f : favourites)
            other.add (f);
    }

    /** The file as another instance reads it now. */
    std::vector<tumbrix::Favourite> read() const
    {
        tumbrix::Favourites other (file());
        return other.items();
    }

    const juce::File folder;
};
