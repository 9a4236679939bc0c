/*
 * Exercises the favourites store through its public calls, against real files in a scratch folder
 * that goes away with the test. A test changes the list through one or more Favourites instances,
 * then compares what the instance holds with what is on disk, read as raw bytes or through JUCE's
 * own JSON parser so that the store's reader is not its own witness. Two parameterised suites run
 * tables of refused changes and damaged files through one test body each. Concurrent use is tried
 * with threads in this process and with helper processes, which Writer starts, holds until all are
 * ready, releases together and reaps.
 */
#include "Favourites.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

// POSIX leaves this declaration to the program. Writer passes it to posix_spawn so that the helper
// runs with the test's own environment.
extern char** environ;

namespace
{
using tumbrix::Favourite;
using tumbrix::Favourites;

/** A folder of the test's own, removed with everything in it. */
struct ScratchFolder
{
    ScratchFolder()
    {
        // CTest runs the tests as processes side by side: each needs a name no other one picks.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tumbrix-favourites-" + juce::String ((int) ::getpid()) + "-" + juce::String (++made));
        // Made here so that tests can write a file straight away; the first change in a folder
        // that does not exist yet is tested with a subfolder.
        folder.createDirectory();
    }

    // Takes the damaged copies and the lock file along with the favourites, whatever names the
    // store gave them.
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file() const { return folder.getChildFile ("Tumbrix.favourites"); }

    // Looks beside the favourites file, not in subfolders, and relies on the store naming a file
    // it moves aside by adding ".damaged-" and a suffix.
    juce::Array<juce::File> damagedCopies() const { return folder.findChildFiles (juce::File::findFiles, false, "Tumbrix.favourites.damaged-*"); }

    juce::File folder;
    // The process id tells processes apart and this counter tells folders within one process
    // apart: the second folder of process 4711 ends in "-4711-2".
    static inline int made = 0;
};

/** A file's bytes, as a string: the framework's MemoryBlock compares an empty block through a null pointer. */
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // The result is not looked at, so a missing file gives the same empty string as an empty one.
    // Where the difference matters, the test checks exists() as well.
    file.loadFileAsData (bytes);
    return bytes.getSize() == 0 ? std::string() : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

// Returns void because the ASSERT macros need it. A failing one leaves this helper, not the test
// that called it.
void writeBytes (const juce::File& file, const std::string& bytes)
{
    // replaceWithData deletes the file for no bytes.
    ASSERT_TRUE (file.create().wasOk());
    ASSERT_TRUE (bytes.empty() || file.replaceWithData (bytes.data(), bytes.size()));
}

// Comparing bits is stricter than comparing floats: 0.0f and -0.0f are equal under == but differ
// here, and a NaN can be compared at all. For example 0.5f gives 0x3f000000. The copy through
// memcpy avoids reading a float through an integer pointer, which the language does not define.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** The file as the framework's own JSON reader sees it, independently of the store's reader. */
std::vector<Favourite> readWithFramework (const juce::File& file)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (file.loadFileAsString(), parsed);
    // EXPECT rather than ASSERT, as this function returns a value. After a failed parse it carries
    // on and returns an empty list.
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ ((int) parsed["version"], 1);

    std::vector<Favourite> found;

    // getArray() is null when the member is missing or not an array. The parser gives numbers with
    // a fraction as doubles, so wild is narrowed to float here; it matches to the bit only if the
    // file holds enough digits.
    if (auto* array = parsed["favourites"].getArray())
        for (const auto& item : *array)
            found.push_back ({ item["name"].toString(), (int) item["roll"], (float) (double) item["wild"], (bool) item["twin"] });

    return found;
}

void expectSameList (const std::vector<Favourite>& actual, const std::vector<Favourite>& expected)
{
    // Must come before the loop, which indexes both lists by the length of the first. On a
    // mismatch it leaves this helper and the calling test goes on.
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_EQ (actual[i].name, expected[i].name) << "favourite " << i;
        EXPECT_EQ (actual[i].roll, expected[i].roll) << "favourite " << i;
        // The values are printed beside the bits because the bit patterns alone say little in a
        // failure.
        EXPECT_EQ (bitsOf (actual[i].wild), bitsOf (expected[i].wild)) << "favourite " << i << ": " << actual[i].wild << " for " << expected[i].wild;
        EXPECT_EQ (actual[i].twin, expected[i].twin) << "favourite " << i;
    }
}

//==============================================================================
TEST (Favourites, ChangesReachTheFileAndEveryOtherInstance)
{
    ScratchFolder scratch;
    // The folder is made by the first change, as the user's is.
    const auto file = scratch.folder.getChildFile ("Quorvel").getChildFile ("Tumbrix.favourites");
    // Both instances start while neither the file nor its folder exists, which has to count as an
    // empty list and not as an error.
    Favourites a (file), b (file);
    // An e with an acute accent takes two bytes in UTF-8, so this name is 40 characters but 80
    // bytes. It is accepted because the limit counts characters.
    const auto fortyCharacters = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 40);

    ASSERT_TRUE (a.add ({ "Dusty", 1465, 0.5f, true })) << a.message();
    ASSERT_TRUE (a.add ({ "", 42, 0.1f, false })) << a.message();
    ASSERT_TRUE (a.add ({ fortyCharacters, 9999, 1.0f, true })) << a.message();
    EXPECT_EQ (a.message(), "");

    const std::vector<Favourite> three { { "Dusty", 1465, 0.5f, true }, { "", 42, 0.1f, false }, { fortyCharacters, 9999, 1.0f, true } };
    expectSameList (readWithFramework (file), three);
    expectSameList (a.items(), three);

    // An instance does not see another's change until reload(), which returns true when it took in
    // something new and false when the file is as it was last read.
    EXPECT_TRUE (b.reload());
    expectSameList (b.items(), three);
    EXPECT_FALSE (b.reload()) << "nothing changed since the last read";

    // A favourite is addressed by its throw (roll, wild and twin), not by its position or name.
    // The spaces around the new name are trimmed, and the favourite keeps its place in the list.
    ASSERT_TRUE (b.rename (42, 0.1f, false, "  Shimmer ")) << b.message();
    EXPECT_TRUE (a.reload());
    EXPECT_EQ (a.items()[1].name, "Shimmer");

    ASSERT_TRUE (a.remove (1465, 0.5f, true)) << a.message();
    EXPECT_TRUE (b.reload());
    const std::vector<Favourite> two { { "Shimmer", 42, 0.1f, false }, { fortyCharacters, 9999, 1.0f, true } };
    expectSameList (b.items(), two);
    expectSameList (readWithFramework (file), two);

    // Removing the first favourite moved the others up, so the one added third is now at index 1.
    // The next line differs in twin alone and finds nothing.
    EXPECT_EQ (b.indexOf (9999, 1.0f, true), 1);
    EXPECT_EQ (b.indexOf (9999, 1.0f, false), -1);
    EXPECT_EQ (b.indexOf (42, std::nextafter (0.1f, 1.0f), false), -1) << "a throw's wild is matched exactly";
    EXPECT_EQ (b.indexOfName ("sHIMMER"), 0);
    EXPECT_EQ (b.indexOfName (""), -1);
}

TEST (Favourites, WildIsKeptToTheBit)
{
    ScratchFolder scratch;
    // These values need the full precision of a float in the decimal text. The neighbour of 0.5 is
    // about 0.50000006, which six significant digits would turn back into 0.5; nine are enough to
    // tell any two floats apart. denorm_min is the smallest float above zero, where a reader that
    // flushes tiny values would give 0.
    const float wilds[] = { 0.0f, 1.0f, 0.1f, 1.0f / 3.0f, std::nextafter (0.5f, 1.0f), std::nextafter (1.0f, 0.0f), 1.0e-7f, std::numeric_limits<float>::denorm_min() };
    std::vector<Favourite> expected;

    {
        Favourites writer (scratch.file());

        for (const auto wild : wilds)
        {
            // The size is read before the push, so the rolls run from 1 and 0.0f gets roll 1,
            // which is the throw the -0.0f below has to match.
            expected.push_back ({ "", (int) expected.size() + 1, wild, true });
            ASSERT_TRUE (writer.add (expected.back())) << writer.message();
        }

        // -0 is the same throw as 0, as the parameter plays it, and is written as 0.
        EXPECT_TRUE (writer.add ({ "", 1, -0.0f, true }));
        EXPECT_EQ (writer.items().size(), expected.size());
    }

    // A new instance, made after the writer is gone, can only have these values from the file.
    expectSameList (Favourites (scratch.file()).items(), expected);
    expectSameList (readWithFramework (scratch.file()), expected);
    EXPECT_FALSE (scratch.file().loadFileAsString().contains ("\"wild\": -0"));
}

TEST (Favourites, AddingAThrowAlreadyThereRewritesNothing)
{
    ScratchFolder scratch;
    Favourites favourites (scratch.file());
    ASSERT_TRUE (favourites.add ({ "Dusty", 7, 0.25f, false }));
    const auto before = bytesOf (scratch.file());
    // Equal bytes cannot show whether the same content was written again. The file identifier can,
    // as replacing the file by another would normally change it.
    const auto identity = scratch.file().getFileIdentifier();

    // Adding a throw that is there counts as success, but the name given with it is ignored:
    // "Dusty" stays.
    EXPECT_TRUE (favourites.add ({ "Other name", 7, 0.25f, false }));
    EXPECT_EQ (favourites.items().size(), 1u);
    EXPECT_EQ (favourites.items()[0].name, "Dusty");
    EXPECT_EQ (bytesOf (scratch.file()), before);
    EXPECT_EQ (scratch.file().getFileIdentifier(), identity) << "the file was replaced";
}

TEST (Favourites, ReloadSeesEachChangeEvenOfTheSameSizeWithinOneSecond)
{
    ScratchFolder scratch;
    Favourites reader (scratch.file()), writer (scratch.file());
    ASSERT_TRUE (writer.add ({ "aaaa", 7, 0.5f, true }));
    EXPECT_TRUE (reader.reload());

    // All the names have four letters, so the file keeps its size, and the writes follow so
    // closely that a time in whole seconds need not change. The last name also brings back the
    // content of the first read, which still has to count as a change from "dddd".
    for (const auto* name : { "bbbb", "cccc", "dddd", "aaaa" })
    {
        ASSERT_TRUE (writer.rename (7, 0.5f, true, name));
        EXPECT_TRUE (reader.reload()) << name;
        EXPECT_EQ (reader.items()[0].name, name);
    }

    // Deleting the file is a change too: reload() reports it and the list becomes empty.
    scratch.file().deleteFile();
    EXPECT_TRUE (reader.reload());
    EXPECT_TRUE (reader.items().empty());
}

TEST (Favourites, ReadsMembersItDoesNotKnowAndEscapesAndFindsNamesExactlyFirst)
{
    ScratchFolder scratch;
    writeBytes (scratch.file(),
                "{ \"favourites\" : [ { \"roll\": 12, \"wild\": 0.1, \"twin\": false, \"colour\": [1, {\"a\": null}] },\n"
                "  {\"name\": \"pad\", \"roll\": 13, \"wild\": 1e-1, \"twin\": true},\n"
                "  {\"name\": \"  Pad \", \"roll\": 14, \"wild\": 0, \"twin\": true},\n"
                "  {\"name\": \"\\u00e9t\\u00E9 \\ud83c\\udfb2 \\\"x\\\" \\\\ \\/\", \"roll\": 15, \"wild\": 5E-1, \"twin\": true}\n"
                "], \"version\": 1, \"written by\": \"hand\" }");

    Favourites favourites (scratch.file());
    EXPECT_EQ (favourites.message(), "");
    const auto summer = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb2 \"x\" \\ /"));
    expectSameList (favourites.items(), { { "", 12, 0.1f, false }, { "pad", 13, 0.1f, true }, { "Pad", 14, 0.0f, true }, { summer, 15, 0.5f, true } });

    // An exact match wins over an earlier one that differs in case, so "Pad" gives 2 although
    // "pad" comes first. "PAD" matches neither exactly and gets the first that matches without
    // regard to case.
    EXPECT_EQ (favourites.indexOfName ("Pad"), 2);
    EXPECT_EQ (favourites.indexOfName ("pad"), 1);
    EXPECT_EQ (favourites.indexOfName ("PAD"), 1);

    // A change keeps every other favourite, its name escaped so that another reader reads it back.
    ASSERT_TRUE (favourites.remove (12, 0.1f, false)) << favourites.message();
    expectSameList (readWithFramework (scratch.file()), { { "pad", 13, 0.1f, true }, { "Pad", 14, 0.0f, true }, { summer, 15, 0.5f, true } });
}

//==============================================================================
/** A change that the store must refuse, with what its one-line message says. */
struct Refusal
{
    // Becomes part of the test's name, so it must be unique in its suite and made of letters,
    // digits and underscores.
    const char* label;
    std::function<bool (Favourites&)> change;
    // A part of the message, not the whole, so that the wording around it can change.
    const char* messageSays;
};

// Adds nothing to its base, but gives the suite a name and a parameter type for TEST_P and the
// table of cases to refer to.
class RefusedChange : public ::testing::TestWithParam<Refusal>
{
};

TEST_P (RefusedChange, ReturnsFalseSaysWhyAndLeavesTheFile)
{
    ScratchFolder scratch;
    Favourites favourites (scratch.file());
    // The refused changes are written against these two: rolls 7 and 8, wild 0.5, twin on.
    // Altering them changes what the cases test.
    ASSERT_TRUE (favourites.add ({ "Dusty", 7, 0.5f, true }));
    ASSERT_TRUE (favourites.add ({ "Shimmer", 8, 0.5f, true }));
    const auto before = bytesOf (scratch.file());

    EXPECT_FALSE (GetParam().change (favourites));
    EXPECT_TRUE (favourites.message().contains (GetParam().messageSays)) << favourites.message();
    EXPECT_FALSE (favourites.message().containsAnyOf ("\r\n"));
    EXPECT_EQ (bytesOf (scratch.file()), before);
    // The list in memory must be unchanged as well, or the instance would show something the file
    // does not hold.
    expectSameList (favourites.items(), { { "Dusty", 7, 0.5f, true }, { "Shimmer", 8, 0.5f, true } });
}

// Each case has one thing wrong. The adds use roll 9, which is not in the list, unless the roll
// itself is tested, so nothing else can cause the refusal. The throws that are not there differ
// from the one with roll 7 in one part, twin or wild. NaN has its own case because it is neither
// below 0 nor above 1, so a check written as those two comparisons would let it pass.
INSTANTIATE_TEST_SUITE_P (
    Favourites,
    RefusedChange,
    ::testing::Values (
        Refusal { "NameOf41Characters", [] (Favourites& f)
                  { return f.add ({ juce::String::repeatedString ("x", 41), 9, 0.5f, true }); },
                  "longer than 40 characters" },
        Refusal { "NameWithALineBreak", [] (Favourites& f)
                  { return f.add ({ "two\nlines", 9, 0.5f, true }); },
                  "line break" },
        Refusal { "NameWithATab", [] (Favourites& f)
                  { return f.rename (7, 0.5f, true, "a\tb"); },
                  "line break, a tab" },
        Refusal { "RollZero", [] (Favourites& f)
                  { return f.add ({ "", 0, 0.5f, true }); },
                  "from 1 to 9999" },
        Refusal { "Roll10000", [] (Favourites& f)
                  { return f.add ({ "", 10000, 0.5f, true }); },
                  "from 1 to 9999" },
        Refusal { "WildNaN", [] (Favourites& f)
                  { return f.add ({ "", 9, std::numeric_limits<float>::quiet_NaN(), true }); },
                  "from 0 to 1" },
        Refusal { "WildAboveOne", [] (Favourites& f)
                  { return f.add ({ "", 9, 1.0001f, true }); },
                  "from 0 to 1" },
        Refusal { "WildBelowZero", [] (Favourites& f)
                  { return f.add ({ "", 9, -0.01f, true }); },
                  "from 0 to 1" },
        Refusal { "NameAnotherHasInOtherCase", [] (Favourites& f)
                  { return f.add ({ "dUSTY", 9, 0.5f, true }); },
                  "already called \"Dusty\"" },
        Refusal { "RenameToAnotherName", [] (Favourites& f)
                  { return f.rename (8, 0.5f, true, "DUSTY"); },
                  "already called \"Dusty\"" },
        Refusal { "RemoveAThrowNotThere", [] (Favourites& f)
                  { return f.remove (7, 0.5f, false); },
                  "no favourite roll 7, wild 50 %, twin off" },
        Refusal { "RenameAThrowNotThere", [] (Favourites& f)
                  { return f.rename (7, 0.25f, true, "New"); },
                  "no favourite roll 7, wild 25 %, twin on" }),
    [] (const auto& testCase)
    { return std::string (testCase.param.label); });

TEST (Favourites, AFolderThatCannotBeMadeIsSaidAndNothingIsLeftBehind)
{
    ScratchFolder scratch;
    const auto notAFolder = scratch.folder.getChildFile ("Quorvel");
    // A plain file in the folder's place makes creating the folder fail for any user, where taking
    // away permissions would not stop root.
    ASSERT_TRUE (notAFolder.replaceWithText ("a file where the folder should be"));
    Favourites favourites (notAFolder.getChildFile ("Tumbrix.favourites"));

    EXPECT_FALSE (favourites.add ({ "", 7, 0.5f, true }));
    EXPECT_TRUE (favourites.message().contains ("could not be saved")) << favourites.message();
    // The favourite that could not be saved must not stay in memory either.
    EXPECT_TRUE (favourites.items().empty());
    // Counts hidden entries too, so a lock or temporary file left here would show. The one entry
    // is the file in the way.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

//==============================================================================
/** A file the store cannot read, and what its message says of it. */
struct DamagedFile
{
    const char* label;
    // A std::string and not a pointer, because one case holds NUL bytes, at which a C string would
    // end.
    std::string bytes;
    const char* problemSays;
};

// Puts the given text after a sound favourite, so the flawed one is "favourite 2" in the messages,
// and one good entry must not save the rest. The throw of the sound one (roll 3, wild 0.5, twin
// on) is what the AThrowTwice case repeats.
std::string fileWith (const std::string& favourite)
{
    return "{\"version\": 1, \"favourites\": [\n  {\"name\": \"Fine\", \"roll\": 3, \"wild\": 0.5, \"twin\": true},\n  " + favourite + "\n]}\n";
}

// Valid as it stands. Two cases spoil it: one keeps the first half, the other adds a closing
// brace.
const std::string wellFormed = fileWith ("{\"name\": \"Dusty\", \"roll\": 1465, \"wild\": 0.5, \"twin\": true}");

// GoogleTest finds these by argument type when it prints a parameter. Without them it would dump
// the object's bytes, pointers included, which can differ from run to run.
void PrintTo (const DamagedFile& file, std::ostream* out) { *out << file.label; }
void PrintTo (const Refusal& refusal, std::ostream* out) { *out << refusal.label; }

class DamagedFavourites : public ::testing::TestWithParam<DamagedFile>
{
};

TEST_P (DamagedFavourites, AreMovedAsideByteForByteSaidInOneLineAndANewFileStarts)
{
    ScratchFolder scratch;
    writeBytes (scratch.file(), GetParam().bytes);

    // The constructor reads the file, so the move and the message have already happened when it
    // returns.
    Favourites favourites (scratch.file());

    EXPECT_TRUE (favourites.items().empty());
    // Nothing is put in the damaged file's place yet; the new file comes with the next change.
    EXPECT_FALSE (scratch.file().exists());

    const auto copies = scratch.damagedCopies();
    ASSERT_EQ (copies.size(), 1);
    const auto& copy = copies.getReference (0);
    // The bytes are compared whole, so that nothing the user had is lost, even where it is not
    // valid text.
    EXPECT_EQ (bytesOf (copy), GetParam().bytes);

    const auto message = favourites.message();
    EXPECT_TRUE (message.startsWith ("The favourites file could not be read (")) << message;
    EXPECT_TRUE (message.contains (GetParam().problemSays)) << message;
    EXPECT_TRUE (message.contains ("kept as " + copy.getFileName())) << message;
    EXPECT_FALSE (message.containsAnyOf ("\r\n")) << message;

    EXPECT_FALSE (favourites.reload()) << "the message stays until something changes";
    EXPECT_EQ (favourites.message(), message);

    ASSERT_TRUE (favourites.add ({ "", 5, 0.5f, true })) << favourites.message();
    // A change that succeeds clears the message, while the copy stays for the user.
    EXPECT_EQ (favourites.message(), "");
    expectSameList (readWithFramework (scratch.file()), { { "", 5, 0.5f, true } });
    EXPECT_EQ (bytesOf (copy), GetParam().bytes);
}

// The 30-digit roll must not wrap round into the range, and 1e39 is beyond the largest float,
// about 3.4e38. The bytes c0 af are an overlong form of "/", and ed a0 80 encodes a surrogate;
// UTF-8 allows neither. ANulByte gives its length because a C string would stop at the NUL: 32
// characters of JSON and two NUL bytes make 34. The 100000 brackets need a limit on depth, since a
// reader that recursed for each one could run out of stack.
INSTANTIATE_TEST_SUITE_P (
    Favourites,
    DamagedFavourites,
    ::testing::Values (
        DamagedFile { "Truncated", wellFormed.substr (0, wellFormed.size() / 2), "ends before the list is complete" },
        DamagedFile { "Empty", "", "it is empty" },
        DamagedFile { "OnlyWhiteSpace", "  \n", "ends before the list is complete" },
        DamagedFile { "AnArrayAtTheTop", "[1, 2, 3]", "holds no favourites list" },
        DamagedFile { "TheListAnObject", "{\"version\": 1, \"favourites\": {\"roll\": 7}}", "holds no favourites list" },
        DamagedFile { "AFavouriteAnArray", fileWith ("[7, 0.5, true]"), "favourite 2 is not an object" },
        DamagedFile { "RollAsText", fileWith ("{\"roll\": \"7\", \"wild\": 0.5, \"twin\": true}"), "favourite 2 has a roll that is not a whole number" },
        DamagedFile { "RollWithAFraction", fileWith ("{\"roll\": 7.5, \"wild\": 0.5, \"twin\": true}"), "roll that is not a whole number" },
        DamagedFile { "RollZero", fileWith ("{\"roll\": 0, \"wild\": 0.5, \"twin\": true}"), "favourite 2 has a roll outside 1 to 9999" },
        DamagedFile { "Roll10000", fileWith ("{\"roll\": 10000, \"wild\": 0.5, \"twin\": true}"), "roll outside 1 to 9999" },
        DamagedFile { "RollPastEveryInteger", fileWith ("{\"roll\": 123456789012345678901234567890, \"wild\": 0.5, \"twin\": true}"), "roll outside 1 to 9999" },
        DamagedFile { "WildNaN", fileWith ("{\"roll\": 7, \"wild\": NaN, \"twin\": true}"), "not valid JSON" },
        DamagedFile { "WildNaNAsText", fileWith ("{\"roll\": 7, \"wild\": \"NaN\", \"twin\": true}"), "wild that is not a number from 0 to 1" },
        DamagedFile { "WildAboveOne", fileWith ("{\"roll\": 7, \"wild\": 1.5, \"twin\": true}"), "wild that is not a number from 0 to 1" },
        DamagedFile { "WildPastEveryFloat", fileWith ("{\"roll\": 7, \"wild\": 1e39, \"twin\": true}"), "wild that is not a number from 0 to 1" },
        DamagedFile { "TwinAsNumber", fileWith ("{\"roll\": 7, \"wild\": 0.5, \"twin\": 1}"), "twin that is not true or false" },
        DamagedFile { "NoRoll", fileWith ("{\"wild\": 0.5, \"twin\": true}"), "favourite 2 has no roll" },
        DamagedFile { "NoWild", fileWith ("{\"roll\": 7, \"twin\": true}"), "has no wild" },
        DamagedFile { "NoTwin", fileWith ("{\"roll\": 7, \"wild\": 0.5}"), "has no twin" },
        DamagedFile { "NameOf10000Characters", fileWith ("{\"name\": \"" + std::string (10000, 'n') + "\", \"roll\": 7, \"wild\": 0.5, \"twin\": true}"), "name that is longer than 40 characters" },
        DamagedFile { "NameAsNumber", fileWith ("{\"name\": 5, \"roll\": 7, \"wild\": 0.5, \"twin\": true}"), "name that is not text" },
        DamagedFile { "NameWithALineBreak", fileWith ("{\"name\": \"a\\nb\", \"roll\": 7, \"wild\": 0.5, \"twin\": true}"), "name that holds a line break" },
        DamagedFile { "InvalidUtf8InAName", fileWith ("{\"name\": \"caf\xe9\", \"roll\": 7, \"wild\": 0.5, \"twin\": true}"), "it is not UTF-8 text" },
        DamagedFile { "OverlongUtf8", fileWith ("{\"name\": \"\xc0\xaf\", \"roll\": 7, \"wild\": 0.5, \"twin\": true}"), "it is not UTF-8 text" },
        DamagedFile { "AnEncodedSurrogate", fileWith ("{\"name\": \"\xed\xa0\x80\", \"roll\": 7, \"wild\": 0.5, \"twin\": true}"), "it is not UTF-8 text" },
        DamagedFile { "ALoneSurrogateEscape", fileWith ("{\"name\": \"\\ud800\", \"roll\": 7, \"wild\": 0.5, \"twin\": true}"), "lone surrogate" },
        DamagedFile { "ANulByte", std::string ("{\"version\": 1, \"favourites\": []}\0", 34), "it is not UTF-8 text" },
        DamagedFile { "AThrowTwice", fileWith ("{\"name\": \"Again\", \"roll\": 3, \"wild\": 0.5, \"twin\": true}"), "favourite 2 is a throw listed before it" },
        DamagedFile { "AMemberTwice", fileWith ("{\"roll\": 7, \"roll\": 8, \"wild\": 0.5, \"twin\": true}"), "gives a member twice" },
        DamagedFile { "NoVersion", "{\"favourites\": []}", "it has no version" },
        DamagedFile { "VersionZero", "{\"version\": 0, \"favourites\": []}", "version is not one Tumbrix wrote" },
        DamagedFile { "VersionAsText", "{\"version\": \"1\", \"favourites\": []}", "version is not one Tumbrix wrote" },
        DamagedFile { "NestedTooDeep", "{\"version\": 1, \"favourites\": [], \"x\": " + std::string (100000, '[') + "}", "nested too deep" },
        DamagedFile { "TextAfterTheList", wellFormed + "}", "text follows the end of the list" }),
    [] (const auto& testCase)
    { return std::string (testCase.param.label); });

TEST (Favourites, DamageFoundByAChangeIsMovedAsideAndTheChangeStartsANewFile)
{
    ScratchFolder scratch;
    Favourites favourites (scratch.file());
    ASSERT_TRUE (favourites.add ({ "", 7, 0.5f, true }));
    // Cut off in the middle of a favourite and written behind the instance's back, after it had
    // saved a good list.
    const std::string damaged = "{\"version\": 1, \"favourites\": [{\"roll\": 7, \"wild\"";
    writeBytes (scratch.file(), damaged);

    // The add reads the file again before it writes, and so finds the damage. It succeeds and
    // still leaves a message, unlike an ordinary add.
    ASSERT_TRUE (favourites.add ({ "", 8, 0.5f, true })) << favourites.message();
    EXPECT_TRUE (favourites.message().contains ("could not be read")) << favourites.message();
    // Roll 7, which the instance held from before, is not written back: the new list starts with
    // this change alone.
    expectSameList (favourites.items(), { { "", 8, 0.5f, true } });
    expectSameList (readWithFramework (scratch.file()), { { "", 8, 0.5f, true } });
    ASSERT_EQ (scratch.damagedCopies().size(), 1);
    EXPECT_EQ (bytesOf (scratch.damagedCopies()[0]), damaged);
}

TEST (Favourites, AFileOfALaterFormatIsLeftWhereItIsAndNotChanged)
{
    ScratchFolder scratch;
    // With version 1 this would be damage, as the list is an object. The version has to be judged
    // before the shape of the rest.
    const std::string later = "{\"version\": 2, \"favourites\": {\"by roll\": [7, 8]}}";
    writeBytes (scratch.file(), later);
    Favourites favourites (scratch.file());

    EXPECT_TRUE (favourites.items().empty());
    EXPECT_TRUE (favourites.message().contains ("later Tumbrix (format 2)")) << favourites.message();
    // Writing would replace what the later version stored, so the change is refused and the file
    // stays where it is, with no damaged copy made.
    EXPECT_FALSE (favourites.add ({ "", 7, 0.5f, true }));
    EXPECT_TRUE (favourites.message().contains ("later Tumbrix")) << favourites.message();
    EXPECT_EQ (bytesOf (scratch.file()), later);
    EXPECT_TRUE (scratch.damagedCopies().isEmpty());
}

//==============================================================================
/** What a fresh reader of the file holds, by throw, each with how many times it is listed. */
std::map<std::tuple<int, std::uint32_t, bool>, int> throwsIn (const juce::File& file)
{
    // The key holds wild as bits, so two throws are the same only when their floats are identical,
    // as in the store's own lookup.
    std::map<std::tuple<int, std::uint32_t, bool>, int> count;

    for (const auto& f : readWithFramework (file))
        ++count[{ f.roll, bitsOf (f.wild), f.twin }];

    return count;
}

TEST (Favourites, TwoInstancesInOneProcessAddingAtOnceKeepEveryFavourite)
{
    ScratchFolder scratch;
    constexpr int each = 50;
    auto addFrom = [&] (int first)
    {
        // Made inside the thread, so the two instances share nothing but the file. If one wrote
        // its list without first taking in the other's additions, some of them would be lost.
        Favourites favourites (scratch.file());

        for (int roll = first; roll < first + each; ++roll)
            EXPECT_TRUE (favourites.add ({ "", roll, 0.5f, true })) << favourites.message();
    };

    // The ranges meet without overlapping: rolls 1 to 50 and 51 to 100.
    std::thread one (addFrom, 1), other (addFrom, 1 + each);
    one.join();
    other.join();

    const auto throws = throwsIn (scratch.file());
    // Together with the loop below, which finds all 100 rolls, this size leaves no room for a
    // throw that nobody added.
    EXPECT_EQ (throws.size(), (size_t) 2 * each);

    for (int roll = 1; roll <= 2 * each; ++roll)
        EXPECT_EQ (throws.count ({ roll, bitsOf (0.5f), true }), 1u) << "roll " << roll;
}

/** Starts the writer helper, which says when it is ready and then waits until release(). */
class Writer
{
public:
    Writer (const juce::File& file, int firstRoll, int count)
    {
        // The gate runs from this process to the helper's standard input, the other pipe from its
        // standard output back here. Index 0 is the end to read from and index 1 the end to write
        // to.
        int gateFds[2], readyFds[2];

        // Close-on-exec, so that no other writer inherits this one's ends and holds its gate open.
        if (::pipe2 (gateFds, O_CLOEXEC) != 0 || ::pipe2 (readyFds, O_CLOEXEC) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The copies that dup2 makes do not carry the close-on-exec flag, so the helper keeps its
        // standard input and output while the original descriptors close.
        posix_spawn_file_actions_adddup2 (&actions, gateFds[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, readyFds[1], STDOUT_FILENO);

        std::vector<std::string> words { TUMBRIX_FAVOURITES_WRITER, file.getFullPathName().toStdString(), std::to_string (firstRoll), std::to_string (count) };
        std::vector<char*> argv;

        // argv points into the strings of words, so words is complete before this loop and must
        // stay untouched until the spawn.
        for (auto& word : words)
            argv.push_back (word.data());

        argv.push_back (nullptr);

        // posix_spawn returns an error number and may leave pid unspecified on failure. Zero is
        // this class's mark for having no process to kill or wait for.
        if (posix_spawn (&pid, TUMBRIX_FAVOURITES_WRITER, &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;

        // This process must also drop its copies of the helper's ends. With the write end of the
        // ready pipe still open here, awaitReady() would never see the end of file from a helper
        // that died without writing.
        posix_spawn_file_actions_destroy (&actions);
        ::close (gateFds[0]);
        ::close (readyFds[1]);
        gate = gateFds[1];
        ready = readyFds[0];
    }

    /** Waits for the writer's byte that says it is ready (or for its end, should it fail first). */
    void awaitReady()
    {
        char byte = 0;

        // Tries again only when a signal interrupted the read. A byte (1) and the end of the pipe
        // (0) both end the loop.
        while (ready >= 0 && ::read (ready, &byte, 1) < 0 && errno == EINTR)
        {
        }

        if (ready >= 0)
            ::close (ready);

        // Makes a second call do nothing, which the destructor relies on.
        ready = -1;
    }

    void release()
    {
        // The helper waits for the end of its input, so closing this last write end is the signal;
        // no byte is sent.
        if (gate >= 0)
            ::close (gate);

        gate = -1;
    }

    /** The exit status; a writer that has not ended within the limit is killed and fails. */
    int wait()
    {
        // Opens the gate first, as a helper still held there would never end. After an earlier
        // release() this does nothing.
        release();
        int status = 0;

        // With WNOHANG, waitpid gives 0 while the helper runs, so this polls about every 10 ms.
        // Its pid, or -1 for an error, ends the loop.
        for (int waitedMs = 0; pid != 0 && ::waitpid (pid, &status, WNOHANG) == 0; waitedMs += 10)
        {
            // Two minutes, counted in sleeps and not by a clock. The waitpid after the kill blocks
            // until the helper is reaped, so no zombie remains.
            if (waitedMs > 120000)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                break;
            }

            juce::Thread::sleep (10);
        }

        // A reaped pid may be given to another process, so it is forgotten before the destructor
        // could send it a signal.
        pid = 0;
        // A helper ended by a signal gives 128 plus the signal's number, as shells do: 137 after
        // SIGKILL, and so never 0.
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    // Matters when a test leaves early. The kill comes first so that awaitReady() meets the end of
    // the pipe instead of blocking on a helper that is stuck. After wait() has run, pid is 0 and
    // nothing is left to do.
    ~Writer()
    {
        if (pid != 0)
            ::kill (pid, SIGKILL);

        awaitReady();
        wait();
    }

private:
    pid_t pid = 0;
    // -1 stands for no open descriptor: before the pipes are made, and again after each end is
    // closed.
    int gate = -1, ready = -1;
};

TEST (Favourites, EightProcessesAddingFiftyEachAtOnceEndWithAll400)
{
    ScratchFolder scratch;
    constexpr int processes = 8, each = 50;
    std::vector<std::unique_ptr<Writer>> writers;

    // Writer i gets rolls 1 + 50i to 50 + 50i, so the first adds 1 to 50 and the last 351 to 400,
    // with none shared.
    for (int i = 0; i < processes; ++i)
        writers.push_back (std::make_unique<Writer> (scratch.file(), 1 + i * each, each));

    // Waiting for all of them before releasing any keeps the start-up time of the processes from
    // spreading the writes out.
    for (auto& writer : writers)
        writer->awaitReady();

    for (auto& writer : writers)
        writer->release();

    // The helper exits 0 only when all its adds succeeded, so this also catches an add that was
    // refused under contention.
    for (auto& writer : writers)
        EXPECT_EQ (writer->wait(), 0);

    // The helper's throws: roll r has wild (r mod 101) / 100 and twin on for even rolls.
    const auto throws = throwsIn (scratch.file());
    EXPECT_EQ (throws.size(), (size_t) processes * each);

    // Uses the same float expression as the helper, so the bits agree. Roll 150 has wild 0.49 and
    // twin on; roll 101 has wild 0 and twin off.
    for (int roll = 1; roll <= processes * each; ++roll)
        EXPECT_EQ (throws.count ({ roll, bitsOf ((float) (roll % 101) / 100.0f), roll % 2 == 0 }), 1u) << "roll " << roll;

    juce::StringArray left;

    for (const auto& f : scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        left.add (f.getFileName());

    // The order in which a folder is listed is not fixed. Sorted, the lock file comes first
    // because "." precedes "T"; it is expected to remain.
    left.sort (false);
    EXPECT_EQ (left, juce::StringArray ({ ".Tumbrix.favourites.lock", "Tumbrix.favourites" })) << "no temporary file is left";
}

TEST (Favourites, DescribesAThrowWithoutAName)
{
    // Wild is shown as a percentage with at most one decimal, and none when it would be zero:
    // 0.1234 becomes 12.34 and then 12.3, while 0.9999 becomes 99.99 and rounds up to 100.
    const std::tuple<int, float, bool, const char*> cases[] = {
        { 1465, 0.5f, true, "Roll 1465, wild 50 %, twin on" },
        { 7, 0.0f, false, "Roll 7, wild 0 %, twin off" },
        { 9999, 1.0f, true, "Roll 9999, wild 100 %, twin on" },
        { 12, 0.123f, true, "Roll 12, wild 12.3 %, twin on" },
        { 12, 0.1234f, true, "Roll 12, wild 12.3 %, twin on" },
        { 12, 0.9999f, true, "Roll 12, wild 100 %, twin on" },
    };

    for (const auto& [roll, wild, twin, text] : cases)
        EXPECT_EQ (Favourites::describe (roll, wild, twin), text);

    // The title is the name if there is one; otherwise it falls back to the text that describe()
    // gives.
    EXPECT_EQ (Favourites::titleOf ({ "Dusty", 7, 0.5f, true }), "Dusty");
    EXPECT_EQ (Favourites::titleOf ({ "", 7, 0.5f, true }), "Roll 7, wild 50 %, twin on");
}

} // namespace
