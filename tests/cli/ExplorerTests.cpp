/*
 * These tests run the command-line tool as a user would and check its answers against ones worked
 * out separately from the library. The expected rolls come from calling tumbrix::roll over a range
 * and filtering the recipes with a predicate, and the expected words and chains come from
 * describeChain, blockName and chainOrder. The find tests compare printed text and JSON, while the
 * audition tests compare whole files, with render's output as the reference. Fixtures built on
 * Explorer start with a folder that holds just in.wav, so a listing of the folder shows what a
 * command wrote. Parameterised suites pair a command line with a hand-written statement of what it
 * means, and the two must be kept in step.
 */
#include "ChainDescription.h"
#include "CliTestSupport.h"
#include "PluginProcessor.h"
#include "Recipe.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace
{
//==============================================================================
// find agrees with a loop over tumbrix::roll

struct Selection
{
    const char* name;
    // The flags are what the tool gets; the fields below restate the same request for the loop.
    // Nothing derives one from the other, so a row with "--to 500" must also set to = 500, or the
    // comparison fails on the row and not on the tool.
    const char* flags;
    int from = 1;
    int to = 9999;
    float wild = 0.5f;
    bool twin = true;
    // This has to spell out what the flags merely imply. A condition on a field also asks for its
    // block to be on, so "--where spaceSize<0.3" becomes active[spaceBlock] && spaceSize < 0.3f.
    std::function<bool (const tumbrix::Recipe&)> wanted;
    // Zero means no limit, which matches a command line without --limit.
    size_t limit = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the command in failure
// messages, where it would otherwise dump the struct's bytes.
void PrintTo (const Selection& s, std::ostream* os) { *os << "find " << s.flags; }

// Walks the rolls in ascending order and stops once the limit is reached, so the result holds the
// lowest matching rolls. For "--on PULSE --limit 4" the loop ends as soon as a fourth roll with
// PULSE on has been added, well before it needs to reach 9999.
std::vector<int> bruteForce (const Selection& s)
{
    std::vector<int> rolls;

    for (int r = s.from; r <= s.to && (s.limit == 0 || rolls.size() < s.limit); ++r)
        if (s.wanted (tumbrix::roll (r, s.wild, s.twin)))
            rolls.push_back (r);

    return rolls;
}

// Reads the "roll" property of each row, which find's JSON and audition's index.json have in
// common. A value that is not an array gives an empty list, so a malformed answer shows up as a
// mismatch with the expected rolls and not as a crash.
std::vector<int> rollsOf (const juce::var& array)
{
    std::vector<int> rolls;

    if (auto* items = array.getArray())
        for (const auto& item : *items)
            rolls.push_back ((int) item["roll"]);

    return rolls;
}

class FindSelects : public ::testing::TestWithParam<Selection>
{
};

// Runs the same selection twice, once with --json and once as text, and holds both against the one
// brute-force list. The comparison covers order as well as membership.
TEST_P (FindSelects, TheRollsABruteForceLoopFinds)
{
    const auto& s = GetParam();
    const auto expected = bruteForce (s);

    const auto json = runToolLine (juce::String ("find --json ") + s.flags);
    ASSERT_EQ (json.exitCode, 0) << json.err;
    EXPECT_EQ (rollsOf (parseJson (json.out)), expected);

    // The text output lists the same rolls, then their count.
    const auto text = runToolLine (juce::String ("find ") + s.flags);
    ASSERT_EQ (text.exitCode, 0) << text.err;
    const auto lines = linesOf (text.out);
    // One line for each roll plus the closing count. This is an ASSERT because the loop below
    // indexes lines by position and must not run past the end.
    ASSERT_EQ ((size_t) lines.size(), expected.size() + 1) << text.out;

    // A text line starts with the roll number followed by spaces, so cutting at the first space
    // leaves just the number: "2894  FILTER ..." gives 2894.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[(int) i].upToFirstOccurrenceOf (" ", false, false).getIntValue(), expected[i]) << lines[(int) i];

    // Only the start is compared, so this accepts "1 roll" and "4 rolls" alike, and also a count
    // followed by an explanation, as in "0 rolls: ...".
    EXPECT_TRUE (lines[lines.size() - 1].startsWith (juce::String ((int) expected.size()) + " roll")) << lines[lines.size() - 1];
}

using R = tumbrix::Recipe;

// Each row gives a name, the flags, the range, wild, twin, the predicate and sometimes a limit.
// The name becomes part of the test's name, so it must be unique in the list and made of letters,
// digits or underscores. Float limits in the predicates are written as float literals because the
// recipe's fields are compared in single precision; "--wild 20%" and "--wild 0.2" both map to
// 0.2f. In the twin-off row PHASER is missing from the predicate although the flags name it, since
// a second-die block does not come on there.
INSTANTIATE_TEST_SUITE_P (
    Selections,
    FindSelects,
    ::testing::Values (
        Selection { "OnEchoSpaceOffGrit", "--on ECHO,SPACE --off GRIT", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.active[tumbrix::spaceBlock] && ! r.active[tumbrix::gritBlock]; } },
        // Each --on and --off adds its blocks to the others, in find as in audition.
        Selection { "OnGivenTwiceKeepsBoth", "--on ECHO --on SPACE", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.active[tumbrix::spaceBlock]; } },
        Selection { "OffGivenTwiceKeepsBoth", "--off SPACE --off GRIT --on ECHO", 1, 9999, 0.5f, true, [] (const R& r)
                    { return ! r.active[tumbrix::spaceBlock] && ! r.active[tumbrix::gritBlock] && r.active[tumbrix::echoBlock]; } },
        Selection { "ListsAndRepeatsAddUp", "--on ECHO,SPACE --on pulse --off grit --off tape,FLANGE", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.active[tumbrix::spaceBlock] && r.active[tumbrix::pulseBlock] && ! r.active[tumbrix::gritBlock] && ! r.active[tumbrix::tapeBlock] && ! r.active[tumbrix::flangeBlock]; } },
        Selection { "NamesInAnyCaseWithHyphen", "--on ring-mod,Auto_Pan --off tape", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::ringModBlock] && r.active[tumbrix::autoPanBlock] && ! r.active[tumbrix::tapeBlock]; } },
        Selection { "NameWithSpace", "--on \"RING MOD\" --to 500", 1, 500, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::ringModBlock]; } },
        Selection { "LessThan", "--where spaceSize<0.3", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::spaceBlock] && r.spaceSize < 0.3f; } },
        Selection { "AtMost", "--where flangeDelay<=3", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::flangeBlock] && r.flangeDelay <= 3.0f; } },
        Selection { "AtMostInteger", "--where echoDiv<=2", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.echoDiv <= 2; } },
        Selection { "AtLeastInteger", "--where pulseDiv>=2", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::pulseBlock] && r.pulseDiv >= 2; } },
        Selection { "EqualInteger", "--where filterType=2", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::filterBlock] && r.filterType == 2; } },
        Selection { "NotEqualInteger", "--where echoDiv!=1 --to 300", 1, 300, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.echoDiv != 1; } },
        Selection { "AtLeast", "--where echoFeedback>=0.5", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.echoFeedback >= 0.5f; } },
        Selection { "GreaterThan", "--where chorusDepth>0.6", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::chorusBlock] && r.chorusDepth > 0.6f; } },
        Selection { "YesNoField", "--where echoPingPong=true --on ECHO", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.echoPingPong && r.active[tumbrix::echoBlock]; } },
        Selection { "YesNoNotEqual", "--where echoPingPong!=true --to 200", 1, 200, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && ! r.echoPingPong; } },
        Selection { "ThreeConditionsAllHold", "--on ECHO --where echoFeedback>=0.4 --where filterType=0 --where gritCrush>1", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.active[tumbrix::filterBlock] && r.active[tumbrix::gritBlock] && r.echoFeedback >= 0.4f && r.filterType == 0 && r.gritCrush > 1; } },
        Selection { "WildScalesTheCompared", "--wild 0.2 --where echoFeedback>0.25", 1, 9999, 0.2f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.echoFeedback > 0.25f; } },
        // The window's form of the amount.
        Selection { "WildAsAPercentage", "--wild 20% --where echoFeedback>0.25", 1, 9999, 0.2f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.echoFeedback > 0.25f; } },
        Selection { "TwinOffSecondDieOffChangesNothing", "--twin off --off CHORUS,PHASER --where spaceMix>0.2", 1, 9999, 0.5f, false, [] (const R& r)
                    { return ! r.active[tumbrix::chorusBlock] && r.active[tumbrix::spaceBlock] && r.spaceMix > 0.2f; } },
        // A condition names its field in any letter case, with spaces around the comparison.
        Selection { "FieldInAnyCaseWithSpaces", "--where \"ECHOfeedback >= 0.5\"", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && r.echoFeedback >= 0.5f; } },
        // The coded fields take the chain view's words.
        Selection { "FilterTypeInWords", "--where \"filterType=band pass\"", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::filterBlock] && juce::String (tumbrix::describeBlock (r, tumbrix::filterBlock)).startsWith ("band pass "); } },
        Selection { "FilterTypeWordNotEqual", "--where filterType!=High-Pass --to 3000", 1, 3000, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::filterBlock] && ! juce::String (tumbrix::describeBlock (r, tumbrix::filterBlock)).startsWith ("high pass "); } },
        Selection { "EchoDivInWords", "--where echoDiv=1/8", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::echoBlock] && juce::String (tumbrix::echoDivs()[r.echoDiv].label) == "1/8"; } },
        Selection { "PulseDivInWords", "--where \"pulseDiv = 1/8 triplet\"", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::pulseBlock] && juce::String (tumbrix::pulseDivs()[r.pulseDiv].label) == "1/8 triplet"; } },
        Selection { "StutterDivInWords", "--where stutterDiv=1/32 --to 4000", 1, 4000, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::stutterBlock] && juce::String (tumbrix::stutterDivs()[r.stutterDiv].label) == "1/32"; } },
        Selection { "LastRolls", "--from 9990 --to 9999 --on FILTER", 9990, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::filterBlock]; } },
        Selection { "FirstRollOnly", "--from 1 --to 1", 1, 1, 0.5f, true, [] (const R&)
                    { return true; } },
        Selection { "LastRollOnly", "--from 9999 --to 9999", 9999, 9999, 0.5f, true, [] (const R&)
                    { return true; } },
        Selection { "LimitStopsEarly", "--on PULSE --limit 4", 1, 9999, 0.5f, true, [] (const R& r)
                    { return r.active[tumbrix::pulseBlock]; },
                    4 },
        // At least two of the first die's blocks are always on.
        Selection { "NoMatchIsAnEmptyAnswer", "--off FILTER,GRIT,CHORUS,ECHO,SPACE", 1, 9999, 0.5f, true, [] (const R&)
                    { return false; } }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

// The boundary case shows whether the typed number is brought to single precision before it is
// compared. Nine digits identify a float, but as a double the decimal text can still lie slightly
// to one side of it; "=" would then miss roll 8 and one of "<" or ">" would wrongly take it.
TEST (Find, EachOperatorTreatsTheExactSinglePrecisionValueAsItsBoundary)
{
    // Roll 8's echo feedback printed with nine digits reads back to the same float: the boundary itself.
    // A condition asks its block on, and roll 8 has ECHO on.
    ASSERT_TRUE (tumbrix::roll (8, 0.5f, true).active[tumbrix::echoBlock]);
    const float value = tumbrix::roll (8, 0.5f, true).echoFeedback;
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", (double) value);

    // The flag beside each operator says whether a value equal to the boundary passes, so it is
    // exactly the operators that include equality that must return roll 8.
    const std::pair<const char*, bool> operators[] = { { "<", false }, { "<=", true }, { "=", true }, { "!=", false }, { ">=", true }, { ">", false } };

    for (const auto& [symbol, includesBoundary] : operators)
    {
        // The range 1 to 50 merely has to contain roll 8. Other rolls may come and go with the
        // operator and are not looked at.
        const auto run = runTool ({ "find", "--json", "--from", "1", "--to", "50", "--where", "echoFeedback" + juce::String (symbol) + juce::String (text) });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto rolls = rollsOf (parseJson (run.out));
        const bool hasEight = std::find (rolls.begin(), rolls.end(), 8) != rolls.end();
        EXPECT_EQ (hasEight, includesBoundary) << "echoFeedback" << symbol << text;
    }
}

TEST (Find, PrintsTheLitBlocksInChainOrderWithTheChainViewsWords)
{
    // Both twin settings are run because twin is an input to the roll as well as to the
    // description, so recipe and cells have to be computed with the same setting the tool is
    // given.
    for (const bool twin : { true, false })
    {
        const auto run = runTool ({ "find", "--from", "2890", "--to", "2899", "--twin", twin ? "on" : "off" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto lines = linesOf (run.out);
        // Ten rolls, 2890 to 2899, and the count line. Without this ASSERT the fixed index 10
        // below could be out of range.
        ASSERT_EQ (lines.size(), 11);

        for (int r = 2890; r <= 2899; ++r)
        {
            const auto recipe = tumbrix::roll (r, 0.5f, twin);
            const auto cells = tumbrix::describeChain (recipe, twin);
            juce::StringArray parts;

            // chainOrder yields block indices in the order of the signal chain, while cells are
            // stored by block index. The loop therefore walks the chain order and looks up each
            // cell by its block, and blocks that are off are skipped.
            for (const int block : tumbrix::chainOrder)
                if (recipe.active[block])
                    parts.add (juce::String (tumbrix::blockName (block)) + " " + cells[(size_t) block].text);

            EXPECT_EQ (lines[r - 2890], juce::String (r) + "  " + parts.joinIntoString (" | "));
        }

        EXPECT_EQ (lines[10], "10 rolls");
    }
}

// The two lists in a row follow different orders. "chain" names just the active blocks in chain
// order, while "cells" has an entry for every block, on or off, in block index order, so a reader
// can index it directly.
TEST (Find, JsonHoldsTheChainAndTheCellsOfEachRoll)
{
    const auto run = runTool ({ "find", "--json", "--from", "2894", "--to", "2895" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto parsed = parseJson (run.out);
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ (parsed.size(), 2);

    for (const auto& item : *parsed.getArray())
    {
        const int r = item["roll"];
        const auto recipe = tumbrix::roll (r, 0.5f, true);
        const auto cells = tumbrix::describeChain (recipe, true);
        juce::StringArray chain;

        for (const int block : tumbrix::chainOrder)
            if (recipe.active[block])
                chain.add (tumbrix::blockName (block));

        // The names are copied out of the JSON values into a StringArray so that one comparison
        // checks count, order and spelling together.
        juce::StringArray printedChain;

        for (const auto& name : *item["chain"].getArray())
            printedChain.add (name.toString());

        EXPECT_EQ (printedChain, chain) << r;
        // Checked with ASSERT before the loop, which reads a cell for each block index.
        ASSERT_EQ (item["cells"].size(), tumbrix::numBlocks);

        for (int block = 0; block < tumbrix::numBlocks; ++block)
        {
            const auto& cell = item["cells"][block];
            EXPECT_EQ (cell["name"].toString(), tumbrix::blockName (block));
            EXPECT_EQ ((int) cell["place"], cells[(size_t) block].place);
            EXPECT_EQ (cell["text"].toString(), cells[(size_t) block].text);
        }
    }

    // An empty selection is a valid answer: the status stays 0 and the output is still a JSON
    // array, so a script that parses it needs no special case.
    const auto none = runTool ({ "find", "--json", "--off", "FILTER,GRIT,CHORUS,ECHO,SPACE" });
    EXPECT_EQ (none.exitCode, 0);
    EXPECT_EQ (none.out.trim(), "[]");
}

//==============================================================================
// The window's count of rolls that fit the keeps is find's count for the same blocks

struct KeptBlocks
{
    // One set of blocks is given to both sides: as flags to the tool and as keeps to the
    // processor. Unlike find, the test matches block names letter for letter, so they must be
    // written in capitals as blockName gives them.
    const char* name;
    const char* on; // find's --on and --off, or "" for none
    const char* off;
    bool twin;
};

class KeepCountMatchesFind : public ::testing::TestWithParam<KeptBlocks>
{
};

// Sets up a real processor with the same twin setting and the same kept blocks, asks it for
// rollsThatFit, and expects find's closing line to carry that number. The tool and the window
// cannot then drift apart in what they count.
TEST_P (KeepCountMatchesFind, ForTheSameBlocks)
{
    const auto& c = GetParam();
    TumbrixProcessor processor;
    auto* twin = processor.apvts.getParameter ("twin");
    // setValueNotifyingHost takes a normalised value from 0 to 1, so 1 and 0 are the two ends of
    // the parameter's range, here on and off.
    twin->setValueNotifyingHost (c.twin ? 1.0f : 0.0f);
    // Which blocks are on does not depend on wild: the window counts at another amount than find's.
    auto* wild = processor.apvts.getParameter ("wild");
    wild->setValueNotifyingHost (0.9f);

    juce::StringArray args { "find", "--twin", c.twin ? "on" : "off" };

    // Handles the --on and --off lists with the same code. Each pass adds a flag to the tool's
    // arguments and applies the matching Keep to the processor, so a list cannot reach one side
    // alone.
    for (const auto& [flag, names, keep] : { std::tuple { "--on", c.on, tumbrix::Keep::on }, std::tuple { "--off", c.off, tumbrix::Keep::off } })
    {
        // An empty list gives neither a flag nor a keep. Passing the flag with an empty value
        // would be a different command.
        if (juce::String (names).isEmpty())
            continue;

        args.addArray ({ flag, names });

        // Names are split at commas only, so "AUTO PAN,RING MOD" gives two names with their spaces
        // kept. A name that equals no blockName sets no keep at all, and the mistake would appear
        // as a difference between the counts.
        for (const auto& name : juce::StringArray::fromTokens (names, ",", ""))
            for (int block = 0; block < tumbrix::numBlocks; ++block)
                if (name == tumbrix::blockName (block))
                    processor.setKeep (block, keep);
    }

    const auto run = runTool (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto lastLine = linesOf (run.out)[linesOf (run.out).size() - 1];
    // The whole line is compared, with singular and plural. That works because there is no --limit
    // to cut the count and no --where condition to add an explanation after "0 rolls".
    EXPECT_EQ (lastLine, juce::String (processor.rollsThatFit()) + (processor.rollsThatFit() == 1 ? " roll" : " rolls"));
}

// The rows cover blocks of both dice, the second die alone, twin off, lists with one side empty,
// and a choice that no roll meets, where both sides must say 0.
INSTANTIATE_TEST_SUITE_P (Keeps,
                          KeepCountMatchesFind,
                          ::testing::Values (KeptBlocks { "EchoSpaceOnGritOff", "ECHO,SPACE", "GRIT", true },
                                             KeptBlocks { "BothDice", "FILTER,PHASER,TAPE", "PULSE,STUTTER", true },
                                             KeptBlocks { "SecondDieOnly", "FLANGE", "AUTO PAN,RING MOD", true },
                                             KeptBlocks { "OnlyOffWithTwinOff", "", "CHORUS,SPACE", false },
                                             KeptBlocks { "FirstDieWithTwinOff", "GRIT,PULSE", "ECHO", false },
                                             KeptBlocks { "NoRollFits", "", "FILTER,GRIT,CHORUS,ECHO,SPACE", true }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

//==============================================================================
// Audio files for render and audition

juce::AudioBuffer<float> testSignal (int numChannels, double seconds, double sampleRate)
{
    // Builds a sine for each channel, 180 Hz on the first and 270 Hz on the second, at amplitude
    // 0.3 with noise of up to 0.05 either way, so samples stay within about 0.35. The different
    // pitches make swapped or merged channels show up in the output.
    juce::AudioBuffer<float> signal (numChannels, (int) (seconds * sampleRate));
    // The fixed seed makes each call return the same samples for the same arguments. Tests that
    // compare files byte for byte need a repeatable input.
    juce::Random random (1234);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (channel, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (180.0 + 90.0 * channel) * i / sampleRate) + 0.1f * (random.nextFloat() - 0.5f));

    return signal;
}

// Takes the level over all channels together, as one figure, and sums in double so that long files
// lose little precision. The buffer must hold at least one sample: an empty one divides zero by
// zero and returns NaN.
double rmsOf (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (channel, i) * audio.getSample (channel, i);

    return std::sqrt (sum / ((double) audio.getNumChannels() * audio.getNumSamples()));
}

/** A fresh folder with a short stereo input in it. */
class Explorer : public ToolFolderTest
{
protected:
    // GoogleTest builds a new fixture for each test, so in.wav is written anew every time and no
    // test sees files left by another.
    Explorer() { writeAudio (file ("in.wav"), testSignal (2, 0.3, 44100.0), 44100.0); }

    // Renders one roll through the render command and returns the file's bytes as a reference for
    // audition. The file is deleted afterwards so that it does not appear in later folder
    // listings. The status is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    juce::MemoryBlock renderedBytes (int rollNumber, const juce::StringArray& soundFlags)
    {
        const auto out = file ("render-" + juce::String (rollNumber) + ".wav");
        juce::StringArray args { "render", path ("in.wav"), out.getFullPathName(), "--roll", juce::String (rollNumber) };
        args.addArray (soundFlags);
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        auto bytes = bytesOf (out);
        out.deleteFile();
        return bytes;
    }
};

//==============================================================================
// audition

TEST_F (Explorer, AuditionWritesWhatRenderWritesWhateverTheJobs)
{
    // The settings differ from the defaults on purpose: if audition dropped or misread one of them
    // on its way to the renderer, the bytes would no longer match.
    const juce::StringArray soundFlags { "--wild", "0.7", "--mix", "0.8", "--out", "-3", "--tail", "0.05", "--bpm", "100" };
    const std::vector<int> rolls { 1, 2, 3, 42, 2894 };
    std::map<int, juce::MemoryBlock> expected;

    // The references are rendered one at a time before audition runs, so they do not depend on how
    // it spreads work over its jobs.
    for (const int r : rolls)
        expected[r] = renderedBytes (r, soundFlags);

    for (const auto* jobs : { "1", "3", "8" })
    {
        const auto outDir = file (juce::String ("jobs") + jobs);
        // The list is deliberately untidy: a range, single rolls, and roll 2 a second time
        // although 1-3 already covers it. The output must still hold each roll once. Each job
        // count writes to a folder of its own, such as "jobs3", so one run cannot pass on
        // another's files.
        juce::StringArray args { "audition", path ("in.wav"), outDir.getFullPathName(), "--rolls", "1-3,42,2894,2", "--jobs", jobs };
        args.addArray (soundFlags);
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // With an explicit --rolls list there is nothing to announce, so stderr stays empty. Only
        // a selection by conditions prints how many rolls match.
        EXPECT_TRUE (run.err.isEmpty()) << run.err;

        for (const int r : rolls)
        {
            // The roll is padded to four digits, so 42 becomes in-roll0042.wav and names sort in
            // roll order up to 9999.
            const auto name = juce::String ("in-roll") + juce::String (r).paddedLeft ('0', 4) + ".wav";
            EXPECT_EQ (bytesOf (outDir.getChildFile (name)), expected[r]) << name << " with " << jobs << " jobs";
        }

        EXPECT_EQ (filesIn (outDir), juce::StringArray ({ "in-roll0001.wav", "in-roll0002.wav", "in-roll0003.wav", "in-roll0042.wav", "in-roll2894.wav", "index.csv", "index.json" }));

        const auto index = parseJson (outDir.getChildFile ("index.json").loadFileAsString());
        ASSERT_EQ (index.size(), (int) rolls.size());

        for (size_t i = 0; i < rolls.size(); ++i)
        {
            const auto& row = index[(int) i];
            EXPECT_EQ ((int) row["roll"], rolls[i]);
            EXPECT_TRUE (outDir.getChildFile (row["file"].toString()).existsAsFile()) << row["file"].toString();
            // Without --match-level no gain is applied, and the row says so with exactly 0 dB.
            EXPECT_EQ ((double) row["gainDb"], 0.0);
            ASSERT_NE (row["blockLevels"].getDynamicObject(), nullptr);
            EXPECT_EQ (row["blockLevels"].getDynamicObject()->getProperties().size(), tumbrix::numBlocks);

            const auto audio = readAudio (outDir.getChildFile (row["file"].toString()));
            // The levels in the row describe the finished file, so they are measured again from
            // the audio read back. The small tolerances allow for rounding in the sums and in the
            // printed number.
            EXPECT_NEAR ((double) row["rms"], rmsOf (audio.samples), 1e-6);
            EXPECT_NEAR ((double) row["peak"], audio.samples.getMagnitude (0, audio.samples.getNumSamples()), 1e-7);

            // Rolled with wild 0.7 to match the flags given to the tool.
            const auto recipe = tumbrix::roll (rolls[i], 0.7f, true);
            juce::StringArray chain;

            for (const int block : tumbrix::chainOrder)
                if (recipe.active[block])
                    chain.add (tumbrix::blockName (block));

            juce::StringArray listedChain;

            for (const auto& name : *row["chain"].getArray())
                listedChain.add (name.toString());

            EXPECT_EQ (listedChain, chain) << rolls[i];
        }

        const auto csv = linesOf (outDir.getChildFile ("index.csv").loadFileAsString());
        // A header and one row for each file, in ascending roll order. With rolls 1, 2, 3, 42 and
        // 2894, index 0 is the header and index 4 is therefore roll 42.
        ASSERT_EQ (csv.size(), (int) rolls.size() + 1);
        EXPECT_TRUE (csv[0].startsWith ("roll,file,wild,mix,out,twin,match,bpm,chain,peak,rms,gainDb,FILTER,GRIT")) << csv[0];
        EXPECT_TRUE (csv[4].startsWith ("42,in-roll0042.wav,")) << csv[4];
    }
}

// Each file is what render writes with the settings its row records; a second run into the folder
// keeps the first run's files listed, replaces the row of a file it writes again, and drops the row
// of a file deleted in between.
TEST_F (Explorer, TheIndexListsEveryFileInTheFolderWithWhatItWasMadeWith)
{
    // Two runs into one folder exercise the merge of the index. The first writes rolls 1 to 3 and
    // its roll 1 is then deleted; the second writes 3 and 5. Row 1 must go, row 2 must keep the
    // first run's settings, row 3 must take the second run's, and row 5 is new.
    const auto outDir = file ("out");
    const auto audition = [&] (const juce::StringArray& flags)
    {
        juce::StringArray args { "audition", path ("in.wav"), outDir.getFullPathName() };
        args.addArray (flags);
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.err;
    };

    audition ({ "--rolls", "1-3", "--wild", "0.3", "--bpm", "100", "--out", "-6" });
    outDir.getChildFile ("in-roll0001.wav").deleteFile();
    audition ({ "--rolls", "3,5", "--mix", "0.5", "--twin", "off", "--match", "on" });

    EXPECT_EQ (filesIn (outDir), juce::StringArray ({ "in-roll0002.wav", "in-roll0003.wav", "in-roll0005.wav", "index.csv", "index.json" }));
    const auto index = parseJson (outDir.getChildFile ("index.json").loadFileAsString());
    EXPECT_EQ (rollsOf (index), std::vector<int> ({ 2, 3, 5 }));

    const juce::StringArray settingKeys { "wild", "mix", "out", "twin", "match", "bpm" };
    // These are the settings as the JSON prints them, in the order of settingKeys. Wild 0.3
    // appears as 0.300000012 because it is kept in single precision and written with nine digits.
    // Settings a run did not name appear with their defaults, such as mix 1 here and bpm 120 in
    // the second run.
    const juce::StringArray firstRun { "0.300000012", "1", "-6", "true", "false", "100" };
    const juce::StringArray secondRun { "0.5", "0.5", "0", "false", "true", "120" };
    const auto csv = linesOf (outDir.getChildFile ("index.csv").loadFileAsString());
    ASSERT_EQ (csv.size(), 4);
    ASSERT_EQ (index.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& row = index[i];
        // Row 0 is roll 2, which only the first run wrote. Rows 1 and 2 are rolls 3 and 5, both
        // from the second run.
        const auto& expected = i == 0 ? firstRun : secondRun;
        SCOPED_TRACE (row["file"].toString());
        EXPECT_EQ (keysOf (row), juce::StringArray ({ "roll", "file", "wild", "mix", "out", "twin", "match", "bpm", "chain", "peak", "rms", "gainDb", "blockLevels" }));

        // Rendered anew from the row's own record, the file comes out the same to the byte.
        juce::StringArray flags;

        // Turns the row back into command-line flags. The keys are the flag names without their
        // dashes, and numbers pass through as printed, but JSON's true and false have to become on
        // and off: "match": true turns into --match on.
        for (int k = 0; k < settingKeys.size(); ++k)
        {
            const auto text = juce::JSON::toString (row[juce::Identifier (settingKeys[k])]);
            EXPECT_EQ (text, expected[k]) << settingKeys[k];
            flags.addArray ({ "--" + settingKeys[k], text == "true" ? "on" : (text == "false" ? "off" : text) });
        }

        // This is the real test of the record: if the row left out a setting that affects the
        // sound, or rounded one too far, the new render would differ from the file.
        EXPECT_EQ (renderedBytes ((int) row["roll"], flags), bytesOf (outDir.getChildFile (row["file"].toString())));
        // The CSV has the same values in the same columns, true and false included, straight after
        // the roll and the file name. Row i of the index is line i + 1, because of the header.
        EXPECT_TRUE (csv[i + 1].startsWith (juce::String ((int) row["roll"]) + "," + row["file"].toString() + "," + expected.joinIntoString (","))) << csv[i + 1];
    }

    // An index.json that audition did not write is refused before any file is rendered.
    outDir.deleteRecursively();
    outDir.createDirectory();
    // The text is valid JSON but an object and not a list of rows, so the refusal cannot rest on a
    // parse error. The listing afterwards shows that the user's file is the only thing in the
    // folder.
    outDir.getChildFile ("index.json").replaceWithText ("{\"mine\": true}");
    const auto run = runTool ({ "audition", path ("in.wav"), outDir.getFullPathName(), "--rolls", "1" });
    expectRefusal (run, "audition over a foreign index", "index.json");
    EXPECT_EQ (filesIn (outDir), juce::StringArray ({ "index.json" }));
}

// Gives audition the flags that find was given and expects the same rolls in its index, so find
// can serve as a preview of what audition will render.
TEST_F (Explorer, AuditionWithoutAListRendersTheRollsFindSelects)
{
    const auto found = runTool ({ "find", "--json", "--on", "ECHO", "--off", "SPACE", "--where", "echoMix>0.3", "--limit", "4" });
    ASSERT_EQ (found.exitCode, 0) << found.err;
    const auto rolls = rollsOf (parseJson (found.out));
    // Ensures that the selection really fills its limit. Two empty lists would agree without
    // showing anything.
    ASSERT_EQ (rolls.size(), 4u);

    const auto run = runTool ({ "audition", path ("in.wav"), path ("out"), "--on", "ECHO", "--off", "SPACE", "--where", "echoMix>0.3", "--limit", "4" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (rollsOf (parseJson (file ("out/index.json").loadFileAsString())), rolls);

    // Each --on, --off and --where counts in audition as in find.
    const auto listed = runTool ({ "find", "--json", "--on", "ECHO,PULSE", "--off", "SPACE,GRIT", "--where", "echoMix>0.3", "--where", "pulseDepth>0.5", "--limit", "3" });
    // The first command joins the block names in comma lists and the second spreads them over
    // repeated flags. If a later flag replaced an earlier one, audition would select by PULSE and
    // GRIT alone and the lists would differ.
    ASSERT_EQ (listed.exitCode, 0) << listed.err;
    const auto repeated = runTool ({ "audition", path ("in.wav"), path ("repeated"), "--on", "ECHO", "--off", "SPACE", "--on", "PULSE", "--off", "GRIT", "--where", "echoMix>0.3", "--where", "pulseDepth>0.5", "--limit", "3" });
    ASSERT_EQ (repeated.exitCode, 0) << repeated.err;
    EXPECT_EQ (rollsOf (parseJson (file ("repeated/index.json").loadFileAsString())), rollsOf (parseJson (listed.out)));

    // The default limit is 50.
    const auto many = runTool ({ "audition", path ("in.wav"), path ("many"), "--on", "FILTER", "--jobs", "8" });
    ASSERT_EQ (many.exitCode, 0) << many.err;
    EXPECT_EQ (parseJson (file ("many/index.json").loadFileAsString()).size(), 50);
}

// No roll matching is an answer, as in find: one line, nothing written, status 0.
TEST_F (Explorer, AuditionOfAnEmptySelectionSaysSoAndWritesNothing)
{
    // The folder listing must show in.wav and nothing else. filesIn lists folders too, so this
    // also proves that the output folder was not created for an empty selection.
    const auto run = runTool ({ "audition", path ("in.wav"), path ("out"), "--off", "FILTER,GRIT,CHORUS,ECHO,SPACE" });
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (linesOf (run.out), juce::StringArray ({ "0 rolls match the selection: nothing written" }));
    EXPECT_TRUE (run.err.isEmpty()) << run.err;
    EXPECT_EQ (filesIn (folder.getFile()), juce::StringArray ({ "in.wav" }));

    // A field out of reach is named, as find names it.
    const auto unreachable = runTool ({ "audition", path ("in.wav"), path ("out"), "--where", "echoFeedback>0.9" });
    EXPECT_EQ (unreachable.exitCode, 0) << unreachable.err;
    EXPECT_TRUE (unreachable.out.startsWith ("0 rolls match the selection: nothing written; echoFeedback ranges ")) << unreachable.out;
    EXPECT_TRUE (unreachable.err.isEmpty()) << unreachable.err;
    EXPECT_EQ (filesIn (folder.getFile()), juce::StringArray ({ "in.wav" }));
}

//==============================================================================
// audition says on stderr how many rolls match and how many it writes

struct AuditionCount
{
    // There are no fields for wild or twin: the test rolls at 0.5 with twin on, so rows must not
    // pass --wild or --twin. The range has to repeat any --from or --to among the flags.
    const char* name;
    const char* flags;
    int from = 1;
    int to = 9999;
    std::function<bool (const tumbrix::Recipe&)> wanted;
    int limit = 0; // --limit, when one is among the flags
};

void PrintTo (const AuditionCount& c, std::ostream* os) { *os << "audition " << c.flags; }

// Explorer already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class AuditionSays : public Explorer, public ::testing::WithParamInterface<AuditionCount>
{
};

// Counts all matching rolls first, without regard to the limit, because the message reports both
// numbers: how many match and how many are written. The index must then hold the first of them in
// ascending order.
TEST_P (AuditionSays, HowManyRollsMatchAndHowManyItWrites)
{
    const auto& c = GetParam();
    std::vector<int> matching;

    for (int r = c.from; r <= c.to; ++r)
        if (c.wanted (tumbrix::roll (r, 0.5f, true)))
            matching.push_back (r);

    ASSERT_FALSE (matching.empty());
    // The limit is the row's own, or 50 when it gives none, and never more than there are matches.
    // With "--limit 3" and many matches this is 3; for "--from 9 --to 9" one roll matches, so it
    // is 1.
    const size_t written = std::min (matching.size(), (size_t) (c.limit > 0 ? c.limit : 50));
    const auto commandLine = inFolder ("audition {dir}/in.wav {dir}/out --jobs 8 ") + c.flags;
    const auto run = runToolLine (commandLine);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // The trailing newline is trimmed first, so a newline found after that means a second line.
    const auto said = run.err.trimEnd();
    EXPECT_EQ (said.indexOfChar ('\n'), -1) << said;
    const auto count = juce::String ((int) matching.size());
    EXPECT_TRUE (said.startsWith ("audition: " + count + (matching.size() == 1 ? " roll matches; " : " rolls match; "))) << said;

    // When everything is written the message has no limit to speak of. When rolls are left out it
    // must name the limit that applied and how to raise it, whether that limit was given or is the
    // default of 50.
    if (written == matching.size())
    {
        EXPECT_TRUE (said.endsWith (matching.size() == 1 ? juce::String ("writing it") : "writing all " + count)) << said;
    }
    else
    {
        // The text is matched only up to the number after --limit, so the message may go on
        // differently for a default limit and a given one.
        EXPECT_TRUE (said.contains ("writing the first " + juce::String ((int) written) + " (--limit " + juce::String ((int) written))) << said;
        EXPECT_TRUE (said.contains ("a larger --limit")) << said;
    }

    const std::vector<int> first (matching.begin(), matching.begin() + (std::ptrdiff_t) written);
    EXPECT_EQ (rollsOf (parseJson (file ("out/index.json").loadFileAsString())), first);
    EXPECT_TRUE (run.out.startsWith (juce::String ((int) written) + (written == 1 ? " file" : " files"))) << run.out;
}

INSTANTIATE_TEST_SUITE_P (
    Selections,
    AuditionSays,
    ::testing::Values (
        AuditionCount { "TheFirstFiftyByDefault", "--on ECHO --on SPACE", 1, 9999, [] (const R& r)
                        { return r.active[tumbrix::echoBlock] && r.active[tumbrix::spaceBlock]; } },
        AuditionCount { "AsManyAsTheLimit", "--on ECHO --off SPACE --limit 3", 1, 9999, [] (const R& r)
                        { return r.active[tumbrix::echoBlock] && ! r.active[tumbrix::spaceBlock]; },
                        3 },
        AuditionCount { "AllOfAFew", "--on ECHO --to 40", 1, 40, [] (const R& r)
                        { return r.active[tumbrix::echoBlock]; } },
        AuditionCount { "One", "--from 9 --to 9", 9, 9, [] (const R&)
                        { return true; } }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

//==============================================================================
// An empty answer because of a field's range says what the range is

struct Unreachable
{
    // A condition no roll can meet, the field it names, and the means to work out that field's
    // real range. blocksFit must include the block the condition itself implies as well as those
    // in the flags, since the range is taken over exactly those rolls. value returns a double, so
    // whole-number fields such as gritCrush share the same path.
    const char* name;
    const char* flags;
    const char* field;
    std::function<double (const tumbrix::Recipe&)> value;
    std::function<bool (const tumbrix::Recipe&)> blocksFit; // the rolls the range is over
    float wild = 0.5f;
    bool twin = true;
    int from = 1;
    int to = 9999;
};

void PrintTo (const Unreachable& c, std::ostream* os) { *os << "find " << c.flags; }

class FindSaysTheRange : public ::testing::TestWithParam<Unreachable>
{
};

/** The lowest and highest value of a field over the rolls whose blocks fit, worked out by rolling each. */
std::pair<double, double> rangeByRolling (const Unreachable& c, float wild)
{
    // Starting from plus and minus infinity lets the first fitting roll set both ends. If no roll
    // fits, the infinities come back unchanged. Wild is a parameter, apart from the case's own,
    // because the test also asks for the range at 0 and at 1.
    double lowest = INFINITY, highest = -INFINITY;

    for (int r = c.from; r <= c.to; ++r)
    {
        const auto recipe = tumbrix::roll (r, wild, c.twin);

        if (c.blocksFit (recipe))
        {
            lowest = std::min (lowest, c.value (recipe));
            highest = std::max (highest, c.value (recipe));
        }
    }

    return { lowest, highest };
}

/** The two numbers in "... A to B ..." right after the text given. */
std::pair<double, double> numbersAfter (const juce::String& line, const juce::String& before)
{
    // For "x ranges 0.2 to 0.7 at wild 0.5" with "x ranges " as the marker, this returns 0.2 and
    // 0.7. The second number ends at the next space. The digit check catches a changed wording,
    // which getDoubleValue alone would quietly read as 0.
    const auto rest = line.fromFirstOccurrenceOf (before, false, false);
    const auto first = rest.upToFirstOccurrenceOf (" to ", false, false);
    const auto second = rest.fromFirstOccurrenceOf (" to ", false, false).upToFirstOccurrenceOf (" ", false, false);
    EXPECT_TRUE (rest.isNotEmpty() && first.containsOnly ("0123456789.-") && second.containsOnly ("0123456789.-")) << line;
    return { first.getDoubleValue(), second.getDoubleValue() };
}

// The message gives four significant digits.
void expectNearFourDigits (double printed, double exact, const juce::String& line)
{
    // Rounding to four digits is off by at most half a unit in the fourth, which is relatively
    // largest just above a power of ten: 0.0005 on 1.000, or 5e-4. The factor 6e-4 leaves a little
    // room, and the added 1e-9 keeps the tolerance above zero when the exact value is 0.
    EXPECT_NEAR (printed, exact, std::abs (exact) * 6e-4 + 1e-9) << line;
}

TEST_P (FindSaysTheRange, OverTheRollsWhoseBlocksFit)
{
    const auto& c = GetParam();
    const auto run = runToolLine (juce::String ("find ") + c.flags);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto lines = linesOf (run.out);
    // The empty answer and its reason share a single line.
    ASSERT_EQ (lines.size(), 1) << run.out;
    const auto& line = lines[0];

    ASSERT_TRUE (line.startsWith (juce::String ("0 rolls: ") + c.field + " ranges ")) << line;
    const auto [lowest, highest] = rangeByRolling (c, c.wild);
    const auto [printedLowest, printedHighest] = numbersAfter (line, juce::String (c.field) + " ranges ");
    expectNearFourDigits (printedLowest, lowest, line);
    expectNearFourDigits (printedHighest, highest, line);

    char wildText[32];
    // %g keeps six significant digits, so the float 0.2f, which is not quite 0.2, still prints as
    // "0.2", the way the user typed it.
    std::snprintf (wildText, sizeof (wildText), "%g", (double) c.wild);
    EXPECT_TRUE (line.contains (juce::String (" at wild ") + juce::String (wildText))) << line;

    // WILD is said to move the range exactly when rolling at wild 0 and 1 moves it.
    const auto atZero = rangeByRolling (c, 0.0f);
    const auto atOne = rangeByRolling (c, 1.0f);
    // The widest range also takes in the one at the case's own wild, so it can never be narrower
    // than the range printed first.
    const double widestLow = std::min ({ atZero.first, atOne.first, lowest });
    const double widestHigh = std::max ({ atZero.second, atOne.second, highest });
    // Exact comparison is intended here. A field that wild leaves alone rolls the very same values
    // at each setting, so the ends are identical and the message must not claim that WILD scales
    // it.
    const bool wildMovesIt = widestLow != lowest || widestHigh != highest;
    EXPECT_EQ (line.contains ("WILD scales it"), wildMovesIt) << line;

    if (wildMovesIt)
    {
        const auto [printedLow, printedHigh] = numbersAfter (line, "WILD scales it (");
        expectNearFourDigits (printedLow, widestLow, line);
        expectNearFourDigits (printedHigh, widestHigh, line);
    }
}

// The rows cover a field that wild scales, one it does not, a smaller range with an extra block
// asked for, twin off, and a whole-number field. In the third row FILTER comes from --on and GRIT
// from the condition on gritDrive, so its range is taken over rolls 1 to 3000 that have both on.
INSTANTIATE_TEST_SUITE_P (
    Conditions,
    FindSaysTheRange,
    ::testing::Values (
        Unreachable { "AboveWhatWildAllows", "--where \"echoFeedback>0.9\"", "echoFeedback", [] (const R& r)
                      { return r.echoFeedback; },
                      [] (const R& r)
                      { return r.active[tumbrix::echoBlock]; } },
        Unreachable { "AFieldWildLeavesAlone", "--where \"spaceSize>0.96\"", "spaceSize", [] (const R& r)
                      { return r.spaceSize; },
                      [] (const R& r)
                      { return r.active[tumbrix::spaceBlock]; } },
        Unreachable { "OverTheRangeAndBlocksAsked", "--wild 0.2 --on FILTER --to 3000 --where \"gritDrive>0.6\"", "gritDrive", [] (const R& r)
                      { return r.gritDrive; },
                      [] (const R& r)
                      { return r.active[tumbrix::filterBlock] && r.active[tumbrix::gritBlock]; },
                      0.2f,
                      true,
                      1,
                      3000 },
        Unreachable { "BelowWithTwinOff", "--twin off --where \"pulseShape<0.4\"", "pulseShape", [] (const R& r)
                      { return r.pulseShape; },
                      [] (const R& r)
                      { return r.active[tumbrix::pulseBlock]; },
                      0.5f,
                      false },
        Unreachable { "AWholeNumberField", "--off SPACE --where \"gritCrush>10\"", "gritCrush", [] (const R& r)
                      { return r.gritCrush; },
                      [] (const R& r)
                      { return r.active[tumbrix::gritBlock] && ! r.active[tumbrix::spaceBlock]; } }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

TEST (Find, AnEmptyAnswerNamesNoRangeWhenNoSingleFieldIsToBlame)
{
    // The blocks alone leave no roll: nothing to say of a field.
    const auto blocks = runToolLine ("find --off FILTER,GRIT,CHORUS,ECHO,SPACE --where \"echoMix>0.1\"");
    // ECHO is off while echoMix needs it on, a contradiction in the command itself, so it is
    // refused with status 2 and does not count as an empty answer.
    EXPECT_EQ (blocks.exitCode, 2) << "a condition on a block that is off is refused";
    const auto noBlocks = runToolLine ("find --off FILTER,GRIT,CHORUS,ECHO,SPACE");
    EXPECT_EQ (linesOf (noBlocks.out), juce::StringArray ({ "0 rolls" }));

    // Each condition holds for some roll, never both together.
    const auto apart = runToolLine ("find --where \"echoFeedback>0.5\" --where \"echoFeedback<0.2\"");
    ASSERT_EQ (apart.exitCode, 0) << apart.err;
    // Both conditions concern one field and each can be met alone, so quoting the field's range
    // would mislead. The message gives the number of conditions instead, along with the block they
    // imply and the wild setting.
    EXPECT_EQ (linesOf (apart.out), juce::StringArray ({ "0 rolls: each condition holds for some of the rolls with ECHO on at wild 0.5, but no roll meets all 2 together" }));

    // With --json the answer stays one array on stdout, and the range goes to stderr.
    const auto json = runToolLine ("find --json --where \"echoFeedback>0.9\"");
    ASSERT_EQ (json.exitCode, 0) << json.err;
    // Keeping the explanation off stdout lets a script parse the output as JSON even when nothing
    // matches.
    EXPECT_EQ (json.out.trim(), "[]");
    EXPECT_TRUE (json.err.startsWith ("note: 0 rolls: echoFeedback ranges ")) << json.err;
}

//==============================================================================
// A condition the shell cut short, or split, gets a hint about quoting

struct ShellCut
{
    // hinted tells whether the error must speak of quoting at all; mentioned is a piece of text
    // the error must contain in either case.
    const char* name;
    const char* commandLine; // {dir} is the test's folder; a quoted word may hold spaces
    bool hinted;
    const char* mentioned;
};

void PrintTo (const ShellCut& c, std::ostream* os) { *os << c.commandLine; }

class QuotingHint : public Explorer, public ::testing::WithParamInterface<ShellCut>
{
};

// Checks both directions: the hint must appear where a condition was broken up by the shell, and
// must be absent where it would send the user after the wrong problem.
TEST_P (QuotingHint, OnlyWhereAWordLooksCutFromACondition)
{
    const auto& c = GetParam();
    const auto commandLine = inFolder (c.commandLine);
    const auto run = runToolLine (commandLine);
    expectRefusal (run, commandLine, c.mentioned);
    EXPECT_EQ (run.err.contains ("quote"), c.hinted) << run.err;
}

// runToolLine splits the line into words without a shell, so a bare > or < reaches the tool as
// text. The rows write out what would be left after a shell had done its work: "--where
// echoFeedback" alone stands for a condition whose ">=0.5" was taken as a redirection.
INSTANTIATE_TEST_SUITE_P (
    Invocations,
    QuotingHint,
    ::testing::Values (
        // echoFeedback>=0.5 unquoted: the shell sends the output to a file "=0.5".
        ShellCut { "ComparisonTakenForARedirection", "find --where echoFeedback", true, "quote each condition whole" },
        ShellCut { "NothingAfterTheComparison", "find --where echoFeedback>", true, "--where \"echoFeedback>=0.5\"" },
        ShellCut { "ValueSplitOff", "find --where echoFeedback =0.5", true, "\"=0.5\"" },
        ShellCut { "SplitAtSpaces", "find --where echoFeedback >= 0.5", true, "\">=\"" },
        ShellCut { "AFieldWithoutWhere", "find echoFeedback", true, "echoFeedback" },
        ShellCut { "AuditionSplitAtSpaces", "audition {dir}/in.wav {dir}/out --where echoMix > 0.3", true, "\">\"" },
        ShellCut { "AuditionPiecesBeforeItsFiles", "audition --where echoMix = 0.3 {dir}/in.wav {dir}/out", true, "\"=\"" },
        ShellCut { "BlockNameSplitAtItsSpace", "find --on RING MOD", true, "--on \"RING MOD\"" },
        // Whole conditions that are wrong, and words that are no condition, get no hint.
        ShellCut { "UnknownField", "find --where echoFeedbak>0.5", false, "echoFeedbak" },
        ShellCut { "NotANumber", "find --where echoFeedback>=half", false, "half" },
        ShellCut { "AStrayWord", "audition {dir}/in.wav {dir}/out extra", false, "extra" }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

// As typed at a shell: the redirection makes its file, and the tool says what happened.
TEST_F (Explorer, AnUnquotedConditionAtAShellGetsTheHint)
{
    // The shell reads >=0.5 as "send stdout to the file =0.5", so the tool receives just
    // echoFeedback. The tool's own status is saved through echo $?, and since echo comes last,
    // std::system returns 0 even though the tool fails. The cd makes the stray file land in the
    // test's folder.
    const auto command = "cd '" + folder.getFile().getFullPathName() + "' && '" TUMBRIX_CLI_PATH "' find --where echoFeedback>=0.5 2> err.txt; echo $? > status.txt";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);

    EXPECT_TRUE (file ("=0.5").existsAsFile()) << "the shell made no file of the redirection";
    EXPECT_EQ (file ("status.txt").loadFileAsString().trim(), "2");
    const auto err = file ("err.txt").loadFileAsString();
    // The hint quotes the fragment the tool actually received, which shows the user where the
    // condition was cut.
    EXPECT_TRUE (err.contains ("--where \"echoFeedback\"") && err.contains ("quote each condition whole")) << err;
}

// With twin off the second die's blocks are off anyway, so --off for them is redundant and not an
// error. The output must equal that of the command without it, and a single line on stderr says
// that the flag had no effect.
TEST (Find, SecondDieOffWithTwinOffIsANote)
{
    const auto with = runTool ({ "find", "--twin", "off", "--on", "PULSE", "--off", "phaser,TAPE" });
    const auto without = runTool ({ "find", "--twin", "off", "--on", "PULSE" });
    ASSERT_EQ (with.exitCode, 0) << with.err;
    EXPECT_EQ (with.out, without.out);
    EXPECT_TRUE (with.err.startsWith ("note: ") && with.err.contains ("PHASER") && with.err.contains ("--twin off")) << with.err;
    EXPECT_EQ (with.err.trimEnd().indexOfChar ('\n'), -1) << with.err;
    EXPECT_TRUE (without.err.isEmpty());
}

TEST_F (Explorer, MatchLevelBringsEachFileToTheInputsRmsBelowTheLimit)
{
    // The target is measured from the file as read back, the same audio the tool gets.
    const double inputRms = rmsOf (readAudio (file ("in.wav")).samples);

    // Roll 2894 lights every block; the others span quiet and loud recipes.
    const auto plain = runTool ({ "audition", path ("in.wav"), path ("plain"), "--rolls", "1-12,2894" });
    const auto matched = runTool ({ "audition", path ("in.wav"), path ("matched"), "--rolls", "1-12,2894", "--match-level" });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (matched.exitCode, 0) << matched.err;

    const auto index = parseJson (file ("matched/index.json").loadFileAsString());
    // Rolls 1 to 12 and 2894 make 13 files.
    ASSERT_EQ (index.size(), 13);
    int limitedByPeak = 0;

    for (const auto& row : *index.getArray())
    {
        const auto name = row["file"].toString();
        const auto before = readAudio (file ("plain").getChildFile (name)).samples;
        const auto after = readAudio (file ("matched").getChildFile (name)).samples;
        // The gain is recovered from the levels of the two versions, independently of what the
        // index claims. A ratio of 2 corresponds to about 6.02 dB, which is what gainDb would have
        // to record. The plain file must not be silent, or the division has no meaning.
        const double gain = rmsOf (after) / rmsOf (before);
        const float peak = after.getMagnitude (0, after.getNumSamples());

        // The ceiling has no tolerance: a peak even slightly above 0.98 fails.
        EXPECT_LE (peak, 0.98f) << name;
        EXPECT_NEAR ((double) row["gainDb"], 20.0 * std::log10 (gain), 1e-4) << name;

        // A file whose level is more than one part in ten thousand away from the input's counts as
        // not matched. The only accepted reason is the peak limit, so such a file must be quieter
        // than the input and its peak must sit at 0.98: the gain went as far as it could.
        if (std::abs (rmsOf (after) / inputRms - 1.0) > 1e-4)
        {
            // Only a file held back by the limit may stay below the input's level, with its peak at the limit.
            EXPECT_LT (rmsOf (after), inputRms) << name;
            EXPECT_NEAR (peak, 0.98f, 1e-6f) << name;
            ++limitedByPeak;
        }
    }

    // Both paths are taken: some files reach the input's level, some are held at the limit.
    EXPECT_GT (limitedByPeak, 0);
    // Without these two checks the test could pass while just one of the outcomes ever occurred.
    EXPECT_LT (limitedByPeak, 13);
}

TEST_F (Explorer, AFailingRollStopsTheRunAndLeavesOnlyFinishedFiles)
{
    // A folder where roll 2's file should go makes that roll fail.
    const auto outDir = file ("out");
    // createDirectory also makes the missing parent, so the output folder exists before the run
    // and already has this obstacle in it.
    outDir.getChildFile ("in-roll0002.wav").createDirectory();
    const auto rollOne = renderedBytes (1, {});

    // One job makes the order certain: roll 1 is finished, roll 2 fails, and roll 3 is not
    // started. With several jobs roll 3 might be done before the failure is noticed.
    const auto run = runTool ({ "audition", path ("in.wav"), outDir.getFullPathName(), "--rolls", "1,2,3", "--jobs", "1" });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
    EXPECT_TRUE (run.err.contains ("roll 2")) << run.err;

    // The in-roll0002.wav in this listing is the folder made above, not audio. The index is still
    // written, and it lists only roll 1, the one file that was completed.
    EXPECT_EQ (filesIn (outDir), juce::StringArray ({ "in-roll0001.wav", "in-roll0002.wav", "index.csv", "index.json" }));
    EXPECT_EQ (bytesOf (outDir.getChildFile ("in-roll0001.wav")), rollOne);
    EXPECT_EQ (rollsOf (parseJson (outDir.getChildFile ("index.json").loadFileAsString())), std::vector<int> ({ 1 }));
}

TEST_F (Explorer, AnInterruptedRunLeavesNoPartialFile)
{
    // Long enough that the interrupt lands while renders are running: after the first file, the rest
    // take some twenty times as long, however busy the machine is.
    writeAudio (file ("long.wav"), testSignal (2, 20.0, 44100.0), 44100.0);
    const auto outDir = file ("out");
    // Starts the tool without waiting for it, so the test can watch the folder while the tool
    // works.
    ToolProcess tool ({ "audition", path ("long.wav"), outDir.getFullPathName(), "--rolls", "1-40", "--jobs", "2" });

    // Counts files under their final names only. Each ? stands for one character, the four digits
    // of the roll, so a file with a longer name is not taken for a finished one.
    const auto finishedFiles = [&]
    { return outDir.findChildFiles (juce::File::findFiles, false, "long-roll????.wav").size(); };
    // Two minutes, in milliseconds. If no file ever appears, the test fails at the ASSERT below
    // and does not wait for ever.
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;

    while (finishedFiles() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    ASSERT_GT (finishedFiles(), 0) << "no file was finished in time";
    tool.interrupt();
    // Waits for the process to end before the folder is read, so the listing and the index are
    // final.
    const auto run = tool.wait();

    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.err.contains ("interrupted")) << run.err;

    const auto index = parseJson (outDir.getChildFile ("index.json").loadFileAsString());
    const auto listed = rollsOf (index);
    // Fewer than the 40 rolls asked for proves that the interrupt came before the work was done.
    // Otherwise the checks below would describe an ordinary complete run.
    EXPECT_LT (listed.size(), 40u);

    juce::StringArray expectedFiles { "index.csv", "index.json" };

    for (const int r : listed)
        expectedFiles.add ("long-roll" + juce::String (r).paddedLeft ('0', 4) + ".wav");

    // Sorted to match the order of filesIn. The folder must hold exactly the listed files and the
    // two indexes, so both an unlisted file and a leftover temporary one would fail here.
    expectedFiles.sort (false);
    EXPECT_EQ (filesIn (outDir), expectedFiles);

    // Each listed file has the full 20 seconds, 882000 samples per channel. A file cut off by the
    // interrupt would be shorter.
    for (const int r : listed)
        EXPECT_EQ (readAudio (outDir.getChildFile ("long-roll" + juce::String (r).paddedLeft ('0', 4) + ".wav")).samples.getNumSamples(), 20 * 44100) << r;
}

//==============================================================================
// render's output format follows OUT's extension

TEST_F (Explorer, FlacAndAiffHoldTheWavOutputTo24Bits)
{
    ASSERT_EQ (runTool ({ "render", path ("in.wav"), path ("out.wav"), "--roll", "42" }).exitCode, 0);
    const auto reference = readAudio (file ("out.wav"));
    // The WAV holds 32-bit samples, finer than the 24 bits of the other formats, so it can serve
    // as the reference.
    ASSERT_EQ (reference.bitsPerSample, 32u);

    // The names cover the long and the short AIFF extension, and one in capitals, since the format
    // is chosen without regard to letter case.
    for (const auto* name : { "out.aiff", "out.AIF", "out.flac" })
    {
        const auto run = runTool ({ "render", path ("in.wav"), path (name), "--roll", "42" });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        // The file is opened by what it contains, so a WAV merely named .flac would be found out
        // by the format name below.
        std::unique_ptr<juce::AudioFormatReader> reader;
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            reader.reset (formats.createReaderFor (file (name)));
        }
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->getFormatName(), juce::String (name).endsWithIgnoreCase ("flac") ? "FLAC file" : "AIFF file") << name;
        EXPECT_EQ (reader->bitsPerSample, 24u) << name;
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ ((int) reader->numChannels, 2);
        EXPECT_EQ (reader->lengthInSamples, reference.samples.getNumSamples());
    }

    // Compares a file's samples with the WAV render of the same roll. It is called for out.aiff
    // and out.flac; for out.AIF the header checks above are enough.
    const auto compare = [&] (const char* name)
    {
        const auto audio = readAudio (file (name));
        // The largest difference over both channels. It may be at most one 24-bit step, 1/8388608
        // or about 1.19e-7 of full scale, with a thousandth of a step on top for rounding in
        // float.
        float worst = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < audio.samples.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (audio.samples.getSample (channel, i) - reference.samples.getSample (channel, i)));

        // One step of 24 bits is 2^-23.
        EXPECT_LE (worst, 1.001f / (float) (1 << 23)) << name;
        // Guards against a hollow pass: two silent files would also agree sample for sample.
        EXPECT_GT (rmsOf (audio.samples), 0.01) << name;
    };

    compare ("out.aiff");

#if defined(__SANITIZE_ADDRESS__)
    // The framework's FLAC reader left-shifts negative samples, which the sanitizer build aborts on;
    // the header checks above still ran. The samples are compared in the ordinary build.
    GTEST_SKIP() << "FLAC samples are read back only in the build without sanitizers";
#else
    compare ("out.flac");
#endif
}

//==============================================================================
// Errors: one line, exit 2, nothing written

class ExplorerRejects : public Explorer, public ::testing::WithParamInterface<BadInvocation>
{
};

// expectRefusal checks the run itself, and the folder listing then confirms that a refused command
// left no trace: no output folder, no partial file, no index.
TEST_P (ExplorerRejects, WithExitTwoAndOneLineNamingTheProblem)
{
    const auto commandLine = inFolder (GetParam().commandLine);
    expectRefusal (runToolLine (commandLine), commandLine, GetParam().mentioned);
    EXPECT_EQ (filesIn (folder.getFile()), juce::StringArray ({ "in.wav" })) << "something was written";
}

// The third entry in a row is text the error must contain. Block names come back in their standard
// spelling, so "--on tape --off Tape" is reported as TAPE. RINGMOD is refused although ring-mod is
// accepted elsewhere: a hyphen or underscore may replace the space, but it cannot be dropped.
// "in.wav/out" cannot be created because in.wav is a file and not a folder.
INSTANTIATE_TEST_SUITE_P (
    Invocations,
    ExplorerRejects,
    ::testing::Values (
        BadInvocation { "UnknownBlock", "find --on ECHO,WOBBLE", "WOBBLE" },
        BadInvocation { "UnknownBlockInOff", "find --off RINGMOD", "RINGMOD" },
        BadInvocation { "UnknownField", "find --where echoFeedbak>0.5", "echoFeedbak" },
        BadInvocation { "BadOperator", "find --where echoFeedback=>0.5", "=>" },
        BadInvocation { "NoOperator", "find --where echoFeedback", "echoFeedback" },
        BadInvocation { "ValueNotANumber", "find --where echoFeedback>=half", "half" },
        BadInvocation { "ValueNan", "find --where echoFeedback<nan", "nan" },
        BadInvocation { "YesNoWithANumber", "find --where echoPingPong=1", "echoPingPong" },
        BadInvocation { "YesNoOrdered", "find --where echoPingPong>false", ">" },
        BadInvocation { "NumberWithAYesNo", "find --where filterType=true", "true" },
        BadInvocation { "UnknownFieldListsTheFields", "find --where echoFeed>0.5", "echoFeedback, echoMix" },
        BadInvocation { "WordsAreNotOrdered", "find --where echoDiv>1/8", ">" },
        BadInvocation { "UnknownWordListsTheWords", "find --where filterType=notch", "low pass, band pass, high pass" },
        BadInvocation { "SameBlockOnAndOff", "find --on echo --off ECHO", "ECHO" },
        BadInvocation { "ConditionOnABlockThatIsOff", "find --off echo --where echoMix>0.1", "ECHO" },
        BadInvocation { "SecondDieOnWithTwinOff", "find --twin off --on FLANGE", "FLANGE" },
        BadInvocation { "SecondDieConditionWithTwinOff", "find --twin off --where phaserMix>0.5", "phaserMix" },
        BadInvocation { "AuditionSameBlockOnAndOff", "audition {dir}/in.wav {dir}/out --on tape --off Tape", "TAPE" },
        BadInvocation { "AuditionSecondDieOnWithTwinOff", "audition {dir}/in.wav {dir}/out --twin off --on stutter", "STUTTER" },
        BadInvocation { "FromAfterTo", "find --from 20 --to 10", "--from" },
        BadInvocation { "RollRangeBeyond", "find --to 10000", "--to" },
        BadInvocation { "WhereWithoutValue", "find --where", "--where" },
        BadInvocation { "AuditionBadList", "audition {dir}/in.wav {dir}/out --rolls 1-x", "1-x" },
        BadInvocation { "AuditionBackwardsRange", "audition {dir}/in.wav {dir}/out --rolls 20-10", "20-10" },
        BadInvocation { "AuditionRollBeyond", "audition {dir}/in.wav {dir}/out --rolls 10000", "10000" },
        BadInvocation { "AuditionListAndSelection", "audition {dir}/in.wav {dir}/out --rolls 1-3 --on ECHO", "--on" },
        BadInvocation { "AuditionJobsZero", "audition {dir}/in.wav {dir}/out --rolls 1 --jobs 0", "--jobs" },
        BadInvocation { "AuditionUnknownBlock", "audition {dir}/in.wav {dir}/out --on WOBBLE", "WOBBLE" },
        BadInvocation { "AuditionMissingInput", "audition {dir}/none.wav {dir}/out --rolls 1", "none.wav" },
        BadInvocation { "AuditionUnwritableFolder", "audition {dir}/in.wav {dir}/in.wav/out --rolls 1", "in.wav/out" },
        BadInvocation { "AuditionRollFlag", "audition {dir}/in.wav {dir}/out --roll 5", "--roll" },
        BadInvocation { "AuditionFromAFolder", "audition {dir} {dir}/out --rolls 1", "is a folder" },
        BadInvocation { "AuditionBpmThatPlaysAt120", "audition {dir}/in.wav {dir}/out --rolls 1 --bpm 20", "above 20" },
        BadInvocation { "RenderMp3", "render {dir}/in.wav {dir}/out.mp3", ".mp3" },
        BadInvocation { "RenderNoExtension", "render {dir}/in.wav {dir}/out", "no extension" },
        // The extension is refused before the input is even looked at.
        BadInvocation { "RenderOggFromMissingInput", "render {dir}/none.wav {dir}/out.ogg", ".ogg" }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

//==============================================================================
// --version and help

TEST (ToolConventions, VersionAndHelpForEachCommand)
{
    const auto version = runToolLine ("--version");
    EXPECT_EQ (version.exitCode, 0);
    // The project's one version, which the plug-ins report as well: a new version changes no test.
    EXPECT_EQ (version.out.trim(), juce::String ("tumbrix-cli ") + JucePlugin_VersionString);

    const auto help = runToolLine ("--help");
    // The short flag must print the same text as the long one.
    EXPECT_EQ (runToolLine ("-h").out, help.out);
    EXPECT_TRUE (help.out.contains ("find [--on NAMES]"));
    EXPECT_TRUE (help.out.contains ("audition IN OUTDIR"));

    // Each heading serves as a marker for its command's part of the help, so it has to be a phrase
    // that no other part contains. A changed usage line must be changed here as well.
    const std::pair<const char*, const char*> commands[] = { { "recipe", "recipe --roll N" }, { "render", "render IN OUT" }, { "state", "state save FILE" }, { "snapshot", "snapshot OUT.png" }, { "find", "find [--on NAMES]" }, { "audition", "audition IN OUTDIR" } };

    for (const auto& [command, heading] : commands)
    {
        for (const auto* flag : { "--help", "-h" })
        {
            const auto part = runTool ({ command, flag });
            EXPECT_EQ (part.exitCode, 0) << command;
            EXPECT_TRUE (part.out.contains (heading)) << command << " " << flag;

            // The help for one command must not carry another's part; printing the full help for
            // every command would fail here.
            for (const auto& [other, otherHeading] : commands)
            {
                // Wrapping other in a juce::String makes this a comparison of text. Two const
                // char* values would be compared by address.
                const bool shown = juce::String (other) != command && part.out.contains (otherHeading);
                EXPECT_FALSE (shown) << command << " help shows " << other;
            }
        }
    }
}

} // namespace
