#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix
{

/** The standalone application's own settings, kept between runs: the tempo of its tempo field and
    whether its test sound plays. They live in one small JSON file, Tumbrix.standalone, beside the
    sign-up record ({"tempo": 120, "testSound": true}). The file is only ever replaced whole, by a
    finished temporary file renamed over it. A file that cannot be read as these settings (strict
    JSON, as parseStrictJson reads it, of at most 64 KB) is kept aside under a name of its own
    (Tumbrix.standalone.unreadable, or the first free name after it) and never overwritten; the
    defaults play, and the next save starts a new file. None of this is part of the plug-in's saved
    state.
*/
struct StandaloneSettings
{
    static constexpr double lowestTempo = 30.0; // bpm
    static constexpr double highestTempo = 300.0; // bpm
    static constexpr double defaultTempo = 120.0; // bpm
    static constexpr bool defaultTestSound = true; // a first start plays the test sound at once

    double tempo = defaultTempo;
    bool testSound = defaultTestSound;

    bool operator== (const StandaloneSettings& other) const { return tempo == other.tempo && testSound == other.testSound; }
    bool operator!= (const StandaloneSettings& other) const { return ! (*this == other); }

    /** Whether a tempo is one the field takes: a number from 30 to 300 bpm. */
    static bool isTempo (double bpm);

    /** The settings in a file: the defaults when there is none, or when it cannot be read, in which
        case it is first moved aside (see asideFile).
    */
    static StandaloneSettings load (const juce::File& file);

    /** Writes the settings, replacing the file whole; false when that failed (nothing changed). */
    bool save (const juce::File& file) const;

    /** Where load moves an unreadable file: the file's name with ".unreadable", or the first name
        after it that no file has.
    */
    static juce::File asideFile (const juce::File& file);

    /** The user's file: Tumbrix.standalone in the sign-up record's folder. */
    static juce::File userFile();
};

} // namespace tumbrix
