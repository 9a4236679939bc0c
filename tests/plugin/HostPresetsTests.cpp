/*
 * Exports favourites as LV2 and VST3 host presets into a temporary folder tree, then checks the
 * files from the outside. The state bytes are cut out of each preset file, loaded into a fresh
 * processor, and the resulting parameter values are compared with the favourite that was exported.
 * Other tests compare full directory listings, so that a leftover, a lost user file or a wrongly
 * numbered name shows up. The path helpers, the two state readers and the sample list of three
 * favourites are shared by the tests, while each test that writes files builds its own folder
 * tree.
 */
#include "HostPresets.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace
{
using tumbrix::Favourite;

/** Two folders like the user's ~/.lv2 and ~/.vst3/presets/Quorvel/Tumbrix, removed afterwards. */
struct PresetFolders
{
    PresetFolders()
    {
        // The process id keeps test processes running at the same time apart, and the counter
        // keeps successive fixtures within one process apart. Only the root is created here; the
        // LV2 and VST3 folders below it do not exist until a test or the export makes them.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-presets-" + juce::String ((int) ::getpid()) + "-" + juce::String (++made));
        root.createDirectory();
    }

    // Runs even when a failed ASSERT leaves the test early, so no folders pile up in the temporary
    // directory.
    ~PresetFolders() { root.deleteRecursively(); }

    juce::File lv2() const { return root.getChildFile (".lv2"); }
    juce::File bundle() const { return lv2().getChildFile ("Tumbrix-favourites.lv2"); }
    juce::File vst3() const { return root.getChildFile (".vst3/presets/Quorvel/Tumbrix"); }

    tumbrix::PresetExport exportAll (const std::vector<Favourite>& favourites) const { return tumbrix::exportHostPresets (favourites, lv2(), vst3()); }

    /** Every file and folder under the root, hidden ones too, as paths relative to it. */
    juce::StringArray everything() const
    {
        juce::StringArray paths;

        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
            paths.add (entry.getFile().getRelativePathFrom (root));

        // Directory iteration has no fixed order. The sort is case-sensitive, and the expected
        // lists must be sorted the same way, or names such as pad and PAD could fall in a
        // different order.
        paths.sort (false);
        return paths;
    }

    juce::File root;
    static inline int made = 0;
};

struct ProcessorValues
{
    int roll;
    float wild, mix, out;
    bool twin, match;
};

/** What a fresh processor holds after loading a state, read from its parameters. */
ProcessorValues valuesAfterLoading (const void* data, size_t size)
{
    TumbrixProcessor processor;
    // Gives the plain value rather than the normalised one from 0 to 1, so a roll can be compared
    // directly with the favourite's number.
    auto read = [&] (const char* id)
    { return processor.apvts.getRawParameterValue (id)->load(); };

    // Away from the defaults first, so that a state that changes nothing shows.
    for (const auto* id : { "roll", "wild", "mix", "out", "twin", "match" })
        processor.apvts.getParameter (id)->setValueNotifyingHost (0.3f);

    processor.setStateInformation (data, (int) size);
    return { juce::roundToInt (read ("roll")), read ("wild"), read ("mix"), read ("out"), read ("twin") > 0.5f, read ("match") > 0.5f };
}

// A favourite stores only roll, wild and twin, so the other three values must come out at the
// processor's defaults. The floats are compared exactly: a state that rounds wild on the way
// through fails.
void expectFavouriteWithDefaults (const ProcessorValues& v, const Favourite& f)
{
    EXPECT_EQ (v.roll, f.roll);
    EXPECT_EQ (v.wild, f.wild);
    EXPECT_EQ (v.twin, f.twin);
    EXPECT_EQ (v.mix, TumbrixProcessor::defaultMix);
    EXPECT_EQ (v.out, TumbrixProcessor::defaultOut);
    EXPECT_EQ (v.match, TumbrixProcessor::defaultMatch);
}

/** The state in an LV2 preset: the framework's LV2 wrapper decodes its base-64 text so. */
juce::MemoryBlock lv2PresetState (const juce::File& presetFile)
{
    const auto text = presetFile.loadFileAsString();
    const auto key = juce::String ("<") + JucePlugin_LV2URI + ":StateString> \"";
    // EXPECT is used here and in the VST3 reader because ASSERT needs a function that returns
    // void. A failure is recorded and the reading goes on.
    EXPECT_TRUE (text.contains (key)) << text;
    juce::MemoryBlock state;
    EXPECT_TRUE (state.fromBase64Encoding (text.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\"", false, false)));
    return state;
}

// Copies with memcpy because the offsets in a preset file need not be aligned for T. A value that
// would run past the end is read as zero. The bytes are taken in the machine's own order, so this
// relies on a little-endian machine.
template <typename T>
T readLittleEndian (const juce::MemoryBlock& bytes, size_t at)
{
    T value {};

    if (at + sizeof (T) <= bytes.getSize())
        std::memcpy (&value, static_cast<const char*> (bytes.getData()) + at, sizeof (T));

    return value;
}

/** The processor's state in a .vstpreset, read as the VST3 SDK's preset file and the framework's VST3
    wrapper read it: header, chunk list, the 'Comp' chunk, and the wrapper's own data block at its end.
*/
juce::MemoryBlock vst3PresetState (const juce::File& presetFile)
{
    juce::MemoryBlock file;
    EXPECT_TRUE (presetFile.loadFileAsData (file));
    const auto* bytes = static_cast<const char*> (file.getData());

    EXPECT_EQ (std::string (bytes, 4), "VST3");
    EXPECT_EQ (readLittleEndian<std::int32_t> (file, 4), 1);
    // JUCE 7's VST3 wrapper: FUID (0xABCDEF01, 0x9182FAEB, 'Qrvl', 'Tmbx'), each word as 8 hex digits.
    EXPECT_EQ (std::string (bytes + 8, 32), "ABCDEF019182FAEB5172766C546D6278");

    // The list offset sits at byte 40, after the 4-byte magic, the 4-byte version and the
    // 32-character class id.
    const auto listAt = (size_t) readLittleEndian<std::int64_t> (file, 40);
    EXPECT_LT (listAt, file.getSize());
    EXPECT_EQ (std::string (bytes + listAt, 4), "List");
    EXPECT_EQ (readLittleEndian<std::int32_t> (file, listAt + 4), 1);
    EXPECT_EQ (std::string (bytes + listAt + 8, 4), "Comp");
    // A list entry is a 4-byte id, then a 64-bit offset and a 64-bit size. With the entry starting
    // at listAt + 8, these fall at + 12 and + 20.
    const auto at = (size_t) readLittleEndian<std::int64_t> (file, listAt + 12);
    const auto size = (size_t) readLittleEndian<std::int64_t> (file, listAt + 20);
    EXPECT_LE (at + size, listAt);

    // The wrapper's data block: [int64 0][block][int64 size of block]"JUCEPrivateData".
    const std::string marker = "JUCEPrivateData";
    EXPECT_EQ (std::string (bytes + at + size - marker.size(), marker.size()), marker);
    const auto blockSize = (size_t) readLittleEndian<std::int64_t> (file, at + size - marker.size() - 8);
    // The state's length is stored nowhere, so it is found by working back from the chunk's end.
    // For a chunk of 200 bytes with a 40-byte block: 200 - 15 - 8 - 40 - 8 = 129, so the state is
    // bytes 0 to 128, the zero is at 129, the block at 137, its size at 177 and the marker at 185.
    const auto stateSize = size - marker.size() - 8 - blockSize - 8;
    EXPECT_EQ (readLittleEndian<std::int64_t> (file, at + stateSize), 0);

    const auto block = juce::ValueTree::readFromData (bytes + at + stateSize + 8, blockSize);
    EXPECT_TRUE (block.hasType ("JUCEPrivateData"));
    // The fallback of true makes a missing Bypass property fail as well as one that is set.
    EXPECT_FALSE ((bool) block.getProperty ("Bypass", true));

    return { bytes + at, stateSize };
}

// Covers a plain name, an empty one that must get a name made from its values, and one with a
// character that cannot stand in a file name. The file name arrays in the first test follow this
// order.
const std::vector<Favourite> three {
    { "Dusty", 1465, 0.25f, false },
    { "", 42, 0.1f, true },
    { "Rain/Snow", 9999, 1.0f, true },
};

//==============================================================================
TEST (HostPresets, EachPresetHoldsTheStateOfAProcessorAtTheFavourite)
{
    PresetFolders folders;
    const auto result = folders.exportAll (three);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.lv2, 3);
    EXPECT_EQ (result.vst3, 3);

    const char* const lv2Files[] = { "Dusty.ttl", "Roll-42-wild-10-twin-on.ttl", "Rain-Snow.ttl" };
    const char* const vst3Files[] = { "Dusty.vstpreset", "Roll 42, wild 10 %, twin on.vstpreset", "Rain-Snow.vstpreset" };
    const auto manifest = folders.bundle().getChildFile ("manifest.ttl").loadFileAsString();

    for (size_t i = 0; i < three.size(); ++i)
    {
        SCOPED_TRACE (vst3Files[i]);
        const auto lv2 = lv2PresetState (folders.bundle().getChildFile (lv2Files[i]));
        expectFavouriteWithDefaults (valuesAfterLoading (lv2.getData(), lv2.getSize()), three[i]);
        const auto vst3 = vst3PresetState (folders.vst3().getChildFile (vst3Files[i]));
        expectFavouriteWithDefaults (valuesAfterLoading (vst3.getData(), vst3.getSize()), three[i]);

        // What the host would save for a processor at those values, bit for bit.
        EXPECT_EQ (lv2, tumbrix::presetState (three[i]));

        // The label is checked against the favourite's title, not the file name, which is a
        // reduced form of it.
        const auto title = tumbrix::Favourites::titleOf (three[i]);
        EXPECT_TRUE (manifest.contains ("<" + juce::String (lv2Files[i]) + ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" + JucePlugin_LV2URI + "> ;\n\trdfs:label \"" + title + "\" ;"))
            << manifest;
        EXPECT_TRUE (folders.bundle().getChildFile (lv2Files[i]).loadFileAsString().contains ("rdfs:label \"" + title + "\""));
    }
}

TEST (HostPresets, ExportingAgainReplacesWhatTheExportWroteAndNothingElse)
{
    PresetFolders folders;
    // The user's own: another bundle, a preset saved from a host, and one that has an exported name.
    ASSERT_TRUE (folders.lv2().getChildFile ("other.lv2/manifest.ttl").create().wasOk());
    ASSERT_TRUE (folders.lv2().getChildFile ("other.lv2/manifest.ttl").replaceWithText ("# someone else's"));
    ASSERT_TRUE (folders.vst3().getChildFile ("Mine.vstpreset").create().wasOk());
    ASSERT_TRUE (folders.vst3().getChildFile ("Mine.vstpreset").replaceWithText ("a host's preset"));
    ASSERT_TRUE (folders.vst3().getChildFile ("Dusty.vstpreset").replaceWithText ("the user's own Dusty"));

    ASSERT_TRUE (folders.exportAll (three).ok);
    EXPECT_EQ (folders.vst3().getChildFile ("Dusty.vstpreset").loadFileAsString(), "the user's own Dusty");
    EXPECT_TRUE (folders.vst3().getChildFile ("Dusty (2).vstpreset").existsAsFile());

    // The user saves over one exported preset from a host: it is theirs now.
    ASSERT_TRUE (folders.vst3().getChildFile ("Rain-Snow.vstpreset").replaceWithText ("saved over from a host"));

    // After the erase, index 0 is Dusty and index 1 is Rain/Snow. The two added names differ only
    // in case, which would be one file on a case-insensitive file system, so the second must get a
    // number.
    auto changed = three;
    changed.erase (changed.begin() + 1);
    changed[0].name = "Dusty Road";
    changed.push_back ({ "pad", 7, 0.5f, true });
    changed.push_back ({ "PAD", 8, 0.5f, true });
    const auto again = folders.exportAll (changed);
    ASSERT_TRUE (again.ok) << again.message;

    // Dusty (2) is gone because its favourite was renamed. The saved-over Rain-Snow.vstpreset
    // stays, which pushes the exported one to Rain-Snow (2), while the untouched LV2 bundle keeps
    // Rain-Snow.ttl.
    const juce::StringArray expected {
        ".lv2",
        ".lv2/other.lv2",
        ".lv2/other.lv2/manifest.ttl",
        ".lv2/Tumbrix-favourites.lv2",
        ".lv2/Tumbrix-favourites.lv2/.tumbrix-export",
        ".lv2/Tumbrix-favourites.lv2/Dusty-Road.ttl",
        ".lv2/Tumbrix-favourites.lv2/manifest.ttl",
        ".lv2/Tumbrix-favourites.lv2/pad.ttl",
        ".lv2/Tumbrix-favourites.lv2/PAD-2.ttl",
        ".lv2/Tumbrix-favourites.lv2/Rain-Snow.ttl",
        ".vst3",
        ".vst3/presets",
        ".vst3/presets/Quorvel",
        ".vst3/presets/Quorvel/Tumbrix",
        ".vst3/presets/Quorvel/Tumbrix/.tumbrix-export",
        ".vst3/presets/Quorvel/Tumbrix/Dusty Road.vstpreset",
        ".vst3/presets/Quorvel/Tumbrix/Dusty.vstpreset",
        ".vst3/presets/Quorvel/Tumbrix/Mine.vstpreset",
        ".vst3/presets/Quorvel/Tumbrix/pad.vstpreset",
        ".vst3/presets/Quorvel/Tumbrix/PAD (2).vstpreset",
        ".vst3/presets/Quorvel/Tumbrix/Rain-Snow (2).vstpreset",
        ".vst3/presets/Quorvel/Tumbrix/Rain-Snow.vstpreset",
    };
    auto sorted = expected;
    sorted.sort (false);
    EXPECT_EQ (folders.everything().joinIntoString ("\n"), sorted.joinIntoString ("\n"));

    EXPECT_EQ (folders.lv2().getChildFile ("other.lv2/manifest.ttl").loadFileAsString(), "# someone else's");
    EXPECT_EQ (folders.vst3().getChildFile ("Mine.vstpreset").loadFileAsString(), "a host's preset");
    EXPECT_EQ (folders.vst3().getChildFile ("Dusty.vstpreset").loadFileAsString(), "the user's own Dusty");
    EXPECT_EQ (folders.vst3().getChildFile ("Rain-Snow.vstpreset").loadFileAsString(), "saved over from a host");
    const auto renamed = vst3PresetState (folders.vst3().getChildFile ("Dusty Road.vstpreset"));
    expectFavouriteWithDefaults (valuesAfterLoading (renamed.getData(), renamed.getSize()), changed[0]);

    // No favourites left: the export's files go, the user's stay.
    ASSERT_TRUE (folders.exportAll ({}).ok);
    // The whole exported bundle and the .tumbrix-export file among the VST3 presets must go too,
    // but the folders holding the user's files remain.
    juce::StringArray left { ".lv2", ".lv2/other.lv2", ".lv2/other.lv2/manifest.ttl", ".vst3", ".vst3/presets", ".vst3/presets/Quorvel", ".vst3/presets/Quorvel/Tumbrix" };
    left.addArray ({ ".vst3/presets/Quorvel/Tumbrix/Dusty.vstpreset", ".vst3/presets/Quorvel/Tumbrix/Mine.vstpreset", ".vst3/presets/Quorvel/Tumbrix/Rain-Snow.vstpreset" });
    left.sort (false);
    EXPECT_EQ (folders.everything().joinIntoString ("\n"), left.joinIntoString ("\n"));
}

TEST (HostPresets, ABundleOfTheExportsNameThatItDidNotWriteIsLeftAlone)
{
    PresetFolders folders;
    ASSERT_TRUE (folders.bundle().getChildFile ("manifest.ttl").create().wasOk());
    ASSERT_TRUE (folders.bundle().getChildFile ("manifest.ttl").replaceWithText ("# not the export's"));

    const auto result = folders.exportAll (three);
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.message.contains ("was not written by Tumbrix's export")) << result.message;
    EXPECT_EQ (result.lv2, 0);
    // The two formats are independent: the refused bundle makes the result not ok, yet all three
    // VST3 presets are still written.
    EXPECT_EQ (result.vst3, 3);
    EXPECT_EQ (folders.bundle().getChildFile ("manifest.ttl").loadFileAsString(), "# not the export's");
    EXPECT_EQ (folders.bundle().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (HostPresets, FileNamesAreSafe)
{
    // The LV2 stem is stricter than the VST3 one: a run of characters it does not take becomes one
    // hyphen, with none left at either end, so the comma and space after 42 give "42-wild". A name
    // with nothing usable left becomes Favourite.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // preset name, .vstpreset stem, LV2 stem
        { "Dusty", "Dusty", "Dusty" },
        { "Roll 42, wild 10 %, twin on", "Roll 42, wild 10 %, twin on", "Roll-42-wild-10-twin-on" },
        { "a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j", "a-b-c-d-e-f-g-h-i-j" },
        { "..hidden", "hidden", "hidden" },
        { "...", "Favourite", "Favourite" },
        { "/", "Favourite", "Favourite" },
        { "trailing. ", "trailing", "trailing" },
        { "\xc3\x89t\xc3\xa9 d\xc3\xa9j\xc3\xa0", "\xc3\x89t\xc3\xa9 d\xc3\xa9j\xc3\xa0", "t-d-j" },
    };

    for (const auto& [name, vst3, lv2] : cases)
    {
        // The names hold UTF-8 bytes, which a juce::String takes correctly only through
        // CharPointer_UTF8. The expected LV2 stems are plain ASCII and need no such wrapping.
        const auto given = juce::String (juce::CharPointer_UTF8 (name));
        EXPECT_EQ (tumbrix::presetFileName (given), juce::String (juce::CharPointer_UTF8 (vst3))) << name;
        EXPECT_EQ (tumbrix::lv2FileName (given), juce::String (lv2)) << name;
    }
}

} // namespace
