/*
 * Runs the command-line tool's favourites actions end to end and checks exit codes, printed text
 * and the files left behind. The fixture points the home folders into the test's own folder and
 * puts the old environment back afterwards. Tests build favourites through the tool, or plant a
 * damaged file, then compare the stored JSON, rendered audio or exported presets with what the
 * same settings should give. Refusals are a table of command lines run against two stored
 * favourites, whose file must keep its bytes.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
/** A test folder that is also the tool's home, so that its favourites file is the test's own. */
class CliFavourites : public ToolFolderTest
{
protected:
    // The base fixture is constructed first, so its folder can already be asked for paths here. A
    // variable that was not set gets no entry in saved, which is how the destructor tells unset
    // from empty.
    CliFavourites()
    {
        // Both old values are copied before either variable is replaced, since setenv may
        // invalidate the pointer getenv returned.
        for (const auto* name : { "HOME", "XDG_CONFIG_HOME" })
            if (const auto* value = std::getenv (name))
                saved[name] = value;

        setenv ("HOME", path ("home").toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", path ("home/.config").toRawUTF8(), 1);
    }

    // The environment belongs to the whole process, so without this the next test would inherit a
    // home inside this test's folder. A variable absent from saved is removed again rather than
    // set to an empty string.
    ~CliFavourites() override
    {
        for (const auto* name : { "HOME", "XDG_CONFIG_HOME" })
        {
            if (saved.count (name) != 0)
                setenv (name, saved[name].toRawUTF8(), 1);
            else
                unsetenv (name);
        }
    }

    // Lies below the XDG_CONFIG_HOME that the constructor sets, so it follows that path if it
    // changes.
    juce::File favouritesFile() const { return file ("home/.config/Application Support/Quorvel/Tumbrix.favourites"); }

    /** The file as the framework's JSON reader sees it: name, roll, wild and twin of each. */
    juce::StringArray favouritesOnDisk() const
    {
        juce::StringArray found;

        // Read with the framework's parser instead of the tool's own code, so a mistake shared by
        // the tool's reader and writer still shows. An entry becomes, for example,
        // "Dusty|1465|0.5|on"; an unnamed one starts with the bar.
        const auto parsed = parseJson (favouritesFile().loadFileAsString());

        // A file without a favourites array yields an empty result, the same as an empty list.
        // Narrowing wild to float makes 0.1 print as 0.1 even if it was stored with a float's
        // extra digits.
        if (auto* list = parsed["favourites"].getArray())
            for (const auto& f : *list)
                found.add (f["name"].toString() + "|" + f["roll"].toString() + "|" + juce::String ((float) (double) f["wild"]) + "|" + (f["twin"] ? "on" : "off"));

        return found;
    }

    ToolRun run (const juce::String& commandLine) const { return runToolLine (inFolder (commandLine)); }

    // Anything on stderr fails this too, so a note or warning beside exit code 0 does not pass
    // unnoticed. The command line goes into the message because one test calls this many times.
    void expectRuns (const juce::String& commandLine) const
    {
        const auto result = run (commandLine);
        EXPECT_EQ (result.exitCode, 0) << commandLine << "\n"
                                       << result.err;
        EXPECT_TRUE (result.err.isEmpty()) << commandLine << "\n"
                                           << result.err;
    }

    // Gives 0.2 * 44100 = 8820 stereo frames at half amplitude, 220 Hz left and 330 Hz right, so
    // exchanged channels would change the rendered bytes.
    juce::File writeInput() const
    {
        constexpr double rate = 44100.0;
        juce::AudioBuffer<float> signal (2, (int) (0.2 * rate));

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (channel, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * channel) * i / rate));

        writeAudio (file ("in.wav"), signal, rate);
        return file ("in.wav");
    }

    // Keyed by variable name; a missing key means the variable was unset before the test.
    std::map<juce::String, juce::String> saved;
};

// The steps build on each other: later renames and removals rely on the three entries and the
// names that earlier steps left.
TEST_F (CliFavourites, AddListRenameAndRemoveOnTheUsersFile)
{
    auto result = run ("favourites add --roll 1465 --name Dusty");
    // With --wild and --twin left out, the favourite gets 0.5 and on.
    EXPECT_EQ (result.out, "added: roll 1465, wild 0.5, twin on  Dusty\n");
    expectRuns ("favourites add --roll 42 --wild 0.1 --twin off");
    expectRuns ("favourites add --roll 9999 --wild 1 --name \"Rain on tin\"");
    // Roll, wild and twin together identify a favourite; the name does not. Repeating 42, 0.1, off
    // under another name therefore succeeds, adds nothing and leaves the entry unnamed.
    result = run ("favourites add --roll 42 --wild 0.1 --twin off --name Other");
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.out, "already a favourite: roll 42, wild 0.1, twin off\n");
    EXPECT_EQ (favouritesOnDisk(), juce::StringArray ({ "Dusty|1465|0.5|on", "|42|0.1|off", "Rain on tin|9999|1|on" }));

    result = run ("favourites list");
    EXPECT_EQ (result.out, "roll 1465, wild 0.5, twin on  Dusty\nroll 42, wild 0.1, twin off\nroll 9999, wild 1, twin on  Rain on tin\n3 favourites\n");

    result = run ("favourites list --json");
    const auto listed = parseJson (result.out);
    ASSERT_EQ (listed.size(), 3);
    EXPECT_EQ (keysOf (listed[1]), juce::StringArray ({ "name", "roll", "wild", "twin" }));
    EXPECT_EQ (listed[1]["name"].toString(), "");
    EXPECT_EQ ((int) listed[1]["roll"], 42);
    // JSON numbers are read as doubles, and 0.1 as a double differs from 0.1f, so both sides are
    // compared as floats.
    EXPECT_EQ ((float) (double) listed[1]["wild"], 0.1f);
    EXPECT_FALSE ((bool) listed[1]["twin"]);

    // Names match whatever their case, a roll with its wild and twin serves as well as a name, and
    // an empty new name clears the old one.
    expectRuns ("favourites rename dusty \"Dusty Road\"");
    expectRuns ("favourites rename --roll 42 --wild 0.1 --twin off Shimmer");
    expectRuns ("favourites rename \"rain on tin\" \"\"");
    EXPECT_EQ (favouritesOnDisk(), juce::StringArray ({ "Dusty Road|1465|0.5|on", "Shimmer|42|0.1|off", "|9999|1|on" }));

    expectRuns ("favourites remove Shimmer");
    // An unnamed favourite answers to a label with wild as a percentage: wild 1 reads "100 %". The
    // next removal needs only --roll, because 1465 was stored with the default wild and twin.
    expectRuns ("favourites remove \"Roll 9999, wild 100 %, twin on\"");
    expectRuns ("favourites remove --roll 1465");
    EXPECT_EQ (favouritesOnDisk(), juce::StringArray());
    EXPECT_EQ (run ("favourites list").out, "0 favourites\n");
}

class CliFavouritesRefuses : public CliFavourites, public ::testing::WithParamInterface<BadInvocation>
{
};

TEST_P (CliFavouritesRefuses, WithExitTwoOneLineAndTheFileUnchanged)
{
    expectRuns ("favourites add --roll 7 --name Dusty");
    expectRuns ("favourites add --roll 8 --name Shimmer");
    // Taken after both additions, so the comparison below covers only what the refused command
    // does.
    const auto before = bytesOf (favouritesFile());

    expectRefusal (run (GetParam().commandLine), GetParam().commandLine, GetParam().mentioned);
    EXPECT_EQ (bytesOf (favouritesFile()), before);
}

// Several cases depend on the stored pair: DUSTY and shimmer collide despite their case, and roll
// 7 with twin off is absent because it was stored with twin on. The overlong name has 41
// characters, one above the limit.
INSTANTIATE_TEST_SUITE_P (
    Invocations,
    CliFavouritesRefuses,
    ::testing::Values (
        BadInvocation { "NoAction", "favourites", "missing action (list, add, remove, rename or export)" },
        BadInvocation { "UnknownAction", "favourites show", "unknown action \"show\"" },
        BadInvocation { "AddWithoutRoll", "favourites add --name X", "--roll is required" },
        BadInvocation { "AddRollZero", "favourites add --roll 0", "--roll: 0 is out of range" },
        BadInvocation { "AddWildAboveOne", "favourites add --roll 9 --wild 1.5", "--wild: 1.5 is out of range" },
        BadInvocation { "AddTwinWord", "favourites add --roll 9 --twin yes", "neither on nor off" },
        BadInvocation { "AddNameTooLong", "favourites add --roll 9 --name 12345678901234567890123456789012345678901", "longer than 40 characters" },
        BadInvocation { "AddNameTaken", "favourites add --roll 9 --name DUSTY", "a favourite is already called \"Dusty\"" },
        BadInvocation { "AddPositional", "favourites add Dusty --roll 9", "unexpected argument \"Dusty\"" },
        BadInvocation { "RemoveUnknown", "favourites remove Nobody", "no favourite is called \"Nobody\"" },
        BadInvocation { "RemoveThrowNotThere", "favourites remove --roll 7 --twin off", "there is no favourite roll 7, wild 0.5, twin off" },
        BadInvocation { "RemoveWildWithoutRoll", "favourites remove --wild 0.5", "--wild and --twin need --roll" },
        BadInvocation { "RemoveNothing", "favourites remove", "missing NAME" },
        BadInvocation { "RenameToTaken", "favourites rename Dusty shimmer", "a favourite is already called \"Shimmer\"" },
        BadInvocation { "RenameWithoutNewName", "favourites rename Dusty", "missing NEW_NAME" },
        BadInvocation { "ListWithArgument", "favourites list all", "unexpected argument \"all\"" },
        BadInvocation { "RenderUnknownFavourite", "render {dir}/in.wav {dir}/out.wav --favourite Nobody", "--favourite: no favourite is called \"Nobody\"" },
        BadInvocation { "AuditionFavouriteAndRolls", "audition {dir}/in.wav {dir}/out --favourite Dusty --rolls 1-3", "--favourite and --rolls cannot be combined" },
        BadInvocation { "AuditionFavouriteAndWhere", "audition {dir}/in.wav {dir}/out --favourite Dusty --where echoFeedback>0", "--favourite and --where cannot be combined" }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

TEST_F (CliFavourites, RenderTakesTheFavouritesRollWildAndTwinOverTheStateAndUnderTheFlags)
{
    const auto input = writeInput();
    expectRuns ("favourites add --roll 1465 --wild 0.25 --twin off --name Dusty");
    expectRuns ("state save {dir}/half.state --roll 12 --wild 0.9 --mix 0.5");

    // Each pair must render the same bytes. In the third, the favourite's roll 1465 and wild 0.25
    // beat the state's 12 and 0.9, while mix 0.5 survives because a favourite holds no mix. In the
    // second, an explicit --wild beats the favourite's.
    const std::pair<const char*, const char*> sameRenders[] = {
        { "--favourite dusty", "--roll 1465 --wild 0.25 --twin off" },
        { "--favourite Dusty --wild 0.75", "--roll 1465 --wild 0.75 --twin off" },
        { "--state {dir}/half.state --favourite Dusty", "--roll 1465 --wild 0.25 --twin off --mix 0.5" },
    };

    for (const auto& [withFavourite, withFlags] : sameRenders)
    {
        expectRuns ("render {dir}/in.wav {dir}/favourite.wav " + juce::String (withFavourite));
        expectRuns ("render {dir}/in.wav {dir}/flags.wav " + juce::String (withFlags));
        EXPECT_EQ (bytesOf (file ("favourite.wav")), bytesOf (file ("flags.wav"))) << withFavourite;
    }

    // And not the default roll's sound: the favourite changed something.
    expectRuns ("render {dir}/in.wav {dir}/default.wav");
    EXPECT_NE (bytesOf (file ("favourite.wav")), bytesOf (file ("default.wav")));
}

TEST_F (CliFavourites, AuditionRendersEachFavouriteNamedWithItsOwnWildAndTwin)
{
    writeInput();
    expectRuns ("favourites add --roll 1465 --wild 0.25 --twin off --name Dusty");
    expectRuns ("favourites add --roll 42 --wild 0.75 --name Shimmer");

    // Asked for out of order and in another case, and rendered by two jobs; the file names come
    // from the roll, padded to four digits.
    expectRuns ("audition {dir}/in.wav {dir}/out --favourite Shimmer --favourite dusty --jobs 2");
    EXPECT_EQ (filesIn (file ("out")), juce::StringArray ({ "in-roll0042.wav", "in-roll1465.wav", "index.csv", "index.json" }));

    expectRuns ("render {dir}/in.wav {dir}/dusty.wav --roll 1465 --wild 0.25 --twin off");
    expectRuns ("render {dir}/in.wav {dir}/shimmer.wav --roll 42 --wild 0.75 --twin on");
    EXPECT_EQ (bytesOf (file ("out/in-roll1465.wav")), bytesOf (file ("dusty.wav")));
    EXPECT_EQ (bytesOf (file ("out/in-roll0042.wav")), bytesOf (file ("shimmer.wav")));

    const auto index = parseJson (file ("out/index.json").loadFileAsString());
    // Accepts the rows either as the top-level array or under "files". The pointer borrows from
    // index, which has to stay alive through the loop.
    const auto* rows = index.isArray() ? index.getArray() : index["files"].getArray();
    ASSERT_NE (rows, nullptr) << file ("out/index.json").loadFileAsString();

    for (const auto& row : *rows)
    {
        const bool isDusty = (int) row["roll"] == 1465;
        EXPECT_EQ ((float) (double) row["wild"], isDusty ? 0.25f : 0.75f);
        EXPECT_EQ ((bool) row["twin"], ! isDusty);
    }
}

TEST_F (CliFavourites, ExportWritesHostPresetsIntoTheHomeFolders)
{
    expectRuns ("favourites add --roll 1465 --name Dusty");
    // Both preset folders checked below hang off HOME, so the export stays inside the test's
    // folder.
    const auto result = run ("favourites export");
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.out.startsWith ("Exported 1 favourite as LV2 presets")) << result.out;
    EXPECT_TRUE (file ("home/.lv2/Tumbrix-favourites.lv2/Dusty.ttl").existsAsFile());
    EXPECT_TRUE (file ("home/.vst3/presets/Quorvel/Tumbrix/Dusty.vstpreset").existsAsFile());
}

TEST_F (CliFavourites, ADamagedFileIsMovedAsideAndSaidOnStderr)
{
    // No command has run yet, so create() also makes the missing parent folders. The text written
    // next breaks off inside the first entry.
    ASSERT_TRUE (favouritesFile().create().wasOk());
    ASSERT_TRUE (favouritesFile().replaceWithText ("{\"version\": 1, \"favourites\": [{\"roll\": 0"));

    const auto result = run ("favourites list");
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.out, "0 favourites\n");
    // Only the start is compared, since the kept file's name goes on after "damaged-". The next
    // check allows one line: trailing whitespace is trimmed and no newline may remain.
    EXPECT_TRUE (result.err.startsWith ("tumbrix-cli: note: the favourites file could not be read (it ends before the list is complete); it was kept as Tumbrix.favourites.damaged-")) << result.err;
    EXPECT_EQ (result.err.trimEnd().indexOfChar ('\n'), -1) << result.err;
    // Listing must not write a fresh file in place of the damaged one.
    EXPECT_FALSE (favouritesFile().exists());
    EXPECT_EQ (favouritesFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tumbrix.favourites.damaged-*").size(), 1);
}

} // namespace
