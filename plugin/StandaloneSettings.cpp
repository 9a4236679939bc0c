#include "StandaloneSettings.h"

#include "Signup.h"

#include <cmath>

namespace tumbrix
{

namespace
{
    const juce::Identifier tempoKey { "tempo" };
    const juce::Identifier testSoundKey { "testSound" };

    /** The settings a file's text holds, or false when it holds something else: not one JSON object,
        or a tempo or a switch of the wrong kind or out of range. A missing entry is its default;
        entries of other names are left alone.
    */
    bool parse (const juce::String& text, StandaloneSettings& settings)
    {
        juce::var parsed;

        if (juce::JSON::parse (text, parsed).failed())
            return false;

        const auto* object = parsed.getDynamicObject();

        if (object == nullptr)
            return false;

        if (object->hasProperty (tempoKey))
        {
            const auto tempo = object->getProperty (tempoKey);

            if (! (tempo.isInt() || tempo.isInt64() || tempo.isDouble()) || ! StandaloneSettings::isTempo ((double) tempo))
                return false;

            settings.tempo = (double) tempo;
        }

        if (object->hasProperty (testSoundKey))
        {
            const auto testSound = object->getProperty (testSoundKey);

            if (! testSound.isBool())
                return false;

            settings.testSound = (bool) testSound;
        }

        return true;
    }

    /** Whether a file holds settings that load reads, and which. */
    bool readable (const juce::File& file, StandaloneSettings& settings)
    {
        // A file of more than a few kilobytes is not these settings; it is not read whole.
        constexpr juce::int64 largestFile = 1 << 16;
        return file.existsAsFile() && file.getSize() <= largestFile && parse (file.loadFileAsString(), settings);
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

    auto* object = new juce::DynamicObject();
    object->setProperty (tempoKey, tempo);
    object->setProperty (testSoundKey, testSound);
    const auto text = juce::JSON::toString (juce::var (object), true) + "\n";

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
