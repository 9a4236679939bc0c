#include "StandaloneSettings.h"

#include "Signup.h"
#include "StrictJson.h"

#include <charconv>
#include <cmath>

namespace tumbrix
{

namespace
{
    /** The settings a file's bytes hold, or false when they hold something else: not one strict JSON
        object, a tempo or a switch given twice, or of the wrong kind or out of range. A missing entry
        is its default; entries of other names are left alone.
    */
    bool parse (const void* data, size_t size, StandaloneSettings& settings)
    {
        JsonValue document;
        juce::String why;

        if (! parseStrictJson (data, size, document, why, "the settings") || document.kind != JsonValue::Kind::object)
            return false;

        bool twice = false;
        const auto* tempo = document.member ("tempo", twice);
        const auto* testSound = document.member ("testSound", twice);

        if (twice)
            return false;

        if (tempo != nullptr)
        {
            double bpm = 0.0;

            if (! tempo->toNumber (bpm) || ! StandaloneSettings::isTempo (bpm))
                return false;

            settings.tempo = bpm;
        }

        if (testSound != nullptr)
        {
            if (testSound->kind != JsonValue::Kind::boolean)
                return false;

            settings.testSound = testSound->flag;
        }

        return true;
    }

    /** Whether a file holds settings that load reads, and which. */
    bool readable (const juce::File& file, StandaloneSettings& settings)
    {
        // A file of more than a few kilobytes is not these settings; no more of it is read.
        constexpr size_t largestFile = 1 << 16;

        if (! file.existsAsFile())
            return false;

        juce::FileInputStream in (file);
        juce::MemoryBlock bytes;

        return in.openedOk() && in.readIntoMemoryBlock (bytes, (ssize_t) largestFile + 1) <= largestFile && parse (bytes.getData(), bytes.getSize(), settings);
    }
} // namespace

bool StandaloneSettings::isTempo (double bpm)
{
    return bpm >= lowestTempo && bpm <= highestTempo;
}

juce::File StandaloneSettings::asideFile (const juce::File& file)
{
    auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");

    for (int n = 2; aside.exists(); ++n)
        aside = file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::String (n));

    return aside;
}

StandaloneSettings StandaloneSettings::load (const juce::File& file)
{
    StandaloneSettings settings;

    if (! file.exists() || readable (file, settings))
        return settings;

    file.moveFileTo (asideFile (file));
    return {};
}

bool StandaloneSettings::save (const juce::File& file) const
{
    // A file that cannot be read, and could not be moved aside either, stays as it is.
    if (StandaloneSettings ignored; file.exists() && ! readable (file, ignored))
        return false;

    // The shortest digits that read back to the same double: the framework's writer keeps 16 of them,
    // so that a tempo given by hand to the last bit would come back another.
    char number[32];
    const auto digits = std::to_chars (number, number + sizeof (number), tempo);
    const auto text = "{\"tempo\": " + juce::String (number, (size_t) (digits.ptr - number)) + ", \"testSound\": " + (testSound ? "true" : "false") + "}\n";

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return false;

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    bool written = false;

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.openedOk() && out.writeText (text, false, false, "\n"))
        {
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    return written && temporary.overwriteTargetFileWithTemporary();
}

juce::File StandaloneSettings::userFile()
{
    return Signup::recordFile().getSiblingFile ("Tumbrix.standalone");
}

} // namespace tumbrix
