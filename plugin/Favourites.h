#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

struct stat;

namespace tumbrix
{

/** One favourite throw: the three numbers that make a whole sound, and an optional name. */
struct Favourite
{
    juce::String name; // up to Favourites::maxNameLength characters, may be empty
    int roll = 7; // 1..9999
    float wild = 0.5f; // 0..1, the "wild" parameter's value exactly
    bool twin = true;
};

/** The user's favourites: one file shared by every instance in every host, the standalone and the
    command line. Each change reads the file again under an inter-process lock, applies the one
    change, writes a new file and renames it over the old one, so two writers never lose each
    other's change. A file that cannot be read is moved aside, never overwritten.

    The file is JSON: {"version": 1, "favourites": [{"name", "roll", "wild", "twin"}, ...]}, one
    favourite per line in the order they were added; "wild" is written in the fewest digits that read
    back as the same single-precision value. A reader of version 1 ignores members it does not know.
    A file is damaged when it is not UTF-8 JSON of that shape, when a favourite lacks its roll, wild or
    twin or has one out of range (roll 1 to 9999, wild 0 to 1), a name that is not text, longer than
    maxNameLength or holding a line break or other control character, when one throw is listed twice
    or a member is given twice. A file of a later version is left where it is, unchanged, and no
    change is saved into it. The lock is an flock on ".Tumbrix.favourites.lock" beside the file, which
    also keeps apart the instances of one process (of one plug-in binary or of two), then the
    framework's InterProcessLock; a change waits for it at most lockTimeoutMs.
*/
class Favourites
{
public:
    static constexpr int maxNameLength = 40;

    /** The file's format; a file of a later one is left alone. */
    static constexpr int formatVersion = 1;

    /** How long a change waits for another writer before it gives up, in milliseconds. */
    static constexpr int lockTimeoutMs = 10000;

    /** A file larger than this is not read: no list of favourites comes near it, in bytes. */
    static constexpr std::int64_t maxFileBytes = 64 * 1024 * 1024;

    /** The user's file: beside the sign-up record, in userApplicationDataDirectory/"Application Support"/"Quorvel"/ */
    static juce::File userFile();

    explicit Favourites (juce::File file = userFile());

    /** Reads the file again when it has changed since the last read (a cheap check otherwise);
        true when the list, or its message, changed.
    */
    bool reload();

    const std::vector<Favourite>& items() const noexcept;

    /** One line for the list: why the file could not be read and where it was moved; empty otherwise. */
    juce::String message() const;

    /** The favourite with this throw (roll, wild, twin: a throw is there at most once), or -1. */
    int indexOf (int roll, float wild, bool twin) const;

    /** The favourite with this name (exact, then case-insensitive), or -1. An empty name finds none. */
    int indexOfName (const juce::String& name) const;

    /** The changes. Each returns false, with message() saying why in one line, when it cannot be made
        (bad name, unwritable folder, ...); the list is then as on disk. Adding a throw already there
        changes nothing and returns true. Names are trimmed of surrounding white space; a name
        another favourite has (in any letter case) is refused, as is removing or renaming a throw
        that is not in the list.
    */
    bool add (const Favourite& favourite);
    bool remove (int roll, float wild, bool twin);
    bool rename (int roll, float wild, bool twin, const juce::String& newName);

    const juce::File& getFile() const noexcept { return file; }

    /** Why a name (already trimmed) cannot be a favourite's, in one line; empty when it can. */
    static juce::String nameProblem (const juce::String& name);

    /** A favourite's words when it has no name: "Roll 1465, wild 50 %, twin on" (wild in percent,
        with a tenth where the whole number would hide it).
    */
    static juce::String describe (int roll, float wild, bool twin);

    /** The favourite's name, or its description when it has none. */
    static juce::String titleOf (const Favourite& favourite);

    /** What a reader finds in a favourites file's bytes; public for the tools that check files. */
    struct Contents
    {
        enum class Kind
        {
            fine,
            damaged,
            newer
        };

        Kind kind = Kind::fine;
        std::vector<Favourite> items;
        juce::String problem; // for a damaged file, what is wrong, as a clause ("favourite 3 has no roll")
        int version = formatVersion;
    };

    static Contents parse (const void* data, size_t size);

    /** The file's text for a list (which must hold valid favourites). */
    static std::string serialise (const std::vector<Favourite>& favourites);

private:
    /** What stat says of the file: a write replaces it with a new one, so any change moves these. */
    struct Stamp
    {
        bool exists = false;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modifiedNs = 0, changedNs = 0;

        bool operator== (const Stamp& other) const noexcept;
        bool operator!= (const Stamp& other) const noexcept { return ! operator== (other); }
    };

    enum class Outcome
    {
        write,
        unchanged,
        refused
    };

    static Stamp stampFrom (const struct ::stat& info);
    Stamp stampNow() const;
    bool readUnderLock (std::vector<Favourite>& list, juce::String& note);
    juce::String moveAside (const juce::String& problem);
    bool writeList (const std::vector<Favourite>& list, juce::String& error);
    template <typename Change>
    bool change (Change&& apply);

    juce::File file;
    std::vector<Favourite> list;
    juce::String lastMessage;
    Stamp stamp;
    bool everRead = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Favourites)
};

} // namespace tumbrix
