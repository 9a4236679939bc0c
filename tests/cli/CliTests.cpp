/*
 * Runs the command-line tool as a separate process and checks its exit status, its two output
 * streams and the files it leaves. A typical test writes inputs into its own temporary folder,
 * builds the argument list, waits for the run to end and then reads the resulting JSON, audio,
 * state or image back. Expected results come from fixed literals, from a second run with other
 * flags, or from the engine itself, which is linked into the tests and called directly. The
 * fixtures build on one another: the folder comes first, sine inputs are added to it, and render,
 * state and snapshot helpers sit on top. Tests share nothing but read-only tables, so they can run
 * in any order.
 */
#include "ChainDescription.h"
#include "CliTestSupport.h"
#include "LevelMatchTable.h"
#include "LevelMatchTrim.h"
#include "PluginProcessor.h"
#include "Recipe.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <climits>
#include <cmath>
#include <functional>
#include <tuple>
#include <unistd.h>

namespace
{
//==============================================================================
// Audio files.

juce::AudioBuffer<float> testSignal (int numChannels, int numFrames, double sampleRate)
{
    // The buffer starts with whatever its memory held, so the loops below have to write every
    // sample of every channel.
    juce::AudioBuffer<float> signal (numChannels, numFrames);

    // Channels differ in pitch, 220 Hz for channel 0, 330 Hz for channel 1 and 440 Hz for channel
    // 2, so swapped or merged channels would change the result. The level is half of full scale,
    // which leaves room before the output limit that the render tests check.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numFrames; ++i)
            signal.setSample (channel, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * channel) * i / sampleRate));

    return signal;
}

// Wraps XML text in the binary envelope that JUCE plug-ins use for their state, so a test can
// store parameter sets that the tool would not write itself. The text must be well-formed:
// parseXML gives a null pointer otherwise, and it is dereferenced at once.
juce::MemoryBlock stateFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), state);
    return state;
}

/** A fresh folder for one test's files, with the sine inputs the tests render. */
class CliTest : public ToolFolderTest
{
protected:
    // Writes a sine file into the test's folder and returns its path, ready to go on a command
    // line. An existing file of that name is replaced. A failed write is recorded by the
    // assertions in writeAudio, which end that function but not this one, so the path comes back
    // either way.
    juce::File writeInput (const juce::String& name, int numChannels, double seconds, double sampleRate = 44100.0, Format format = Format::wav) const
    {
        const auto target = file (name);
        // The frame count is cut to a whole number: 0.05 s at 44100 Hz gives 2205 frames. Tests
        // that predict the output length repeat this same calculation, so a change in rounding
        // here has to be made there too.
        auto signal = testSignal (numChannels, (int) (seconds * sampleRate), sampleRate);

        // The framework's FLAC reader left-shifts negative samples, which the sanitizer build rejects.
        if (format == Format::flac)
            for (int channel = 0; channel < numChannels; ++channel)
                juce::FloatVectorOperations::add (signal.getWritePointer (channel), 0.5f, signal.getNumSamples());

        // For FLAC the samples now lie between 0 and 1 instead of -0.5 and 0.5. The other formats
        // are written with the sine centred on zero.
        writeAudio (target, signal, sampleRate, format);
        return target;
    }
};

//==============================================================================
// recipe

constexpr float rollSevenWild = 0.5f;

// Ties a JSON member name to the way the same value is read from the engine's recipe, so one loop
// can compare all the numeric settings.
struct RecipeField
{
    // Spelled exactly as the tool prints it. It serves both as the lookup key and as the expected
    // entry in the member order.
    const char* name;
    // Returns the setting as a double whatever its type in the recipe; the ping-pong switch
    // becomes 1.0 or 0.0.
    std::function<double (const tumbrix::Recipe&)> value;
    // True demands a JSON integer. False demands nothing about the type, because a fractional
    // setting may happen to be whole, as filterBeats is with 16 for roll 7, and the ping-pong
    // switch is printed as a boolean.
    bool isInteger;
};

// The order of this table matters: one test appends the names in sequence and compares them with
// the order of the printed members. A new setting therefore has to be inserted at the position
// where the tool prints it, not simply added at the end.
const std::vector<RecipeField>& recipeFields()
{
    using R = tumbrix::Recipe;
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid for each caller.
    static const std::vector<RecipeField> fields {
        { "filterType", [] (const R& r)
          { return r.filterType; },
          true },
        { "filterFreq", [] (const R& r)
          { return r.filterFreq; },
          false },
        { "filterRes", [] (const R& r)
          { return r.filterRes; },
          false },
        { "filterSweep", [] (const R& r)
          { return r.filterSweep; },
          false },
        { "filterBeats", [] (const R& r)
          { return r.filterBeats; },
          false },
        { "gritDrive", [] (const R& r)
          { return r.gritDrive; },
          false },
        { "gritCrush", [] (const R& r)
          { return r.gritCrush; },
          true },
        { "chorusRate", [] (const R& r)
          { return r.chorusRate; },
          false },
        { "chorusDepth", [] (const R& r)
          { return r.chorusDepth; },
          false },
        { "chorusMix", [] (const R& r)
          { return r.chorusMix; },
          false },
        { "echoDiv", [] (const R& r)
          { return r.echoDiv; },
          true },
        { "echoFeedback", [] (const R& r)
          { return r.echoFeedback; },
          false },
        { "echoMix", [] (const R& r)
          { return r.echoMix; },
          false },
        { "echoPingPong", [] (const R& r)
          { return r.echoPingPong ? 1.0 : 0.0; },
          false },
        { "spaceSize", [] (const R& r)
          { return r.spaceSize; },
          false },
        { "spaceDamp", [] (const R& r)
          { return r.spaceDamp; },
          false },
        { "spaceMix", [] (const R& r)
          { return r.spaceMix; },
          false },
        { "pulseDiv", [] (const R& r)
          { return r.pulseDiv; },
          true },
        { "pulseDepth", [] (const R& r)
          { return r.pulseDepth; },
          false },
        { "pulseShape", [] (const R& r)
          { return r.pulseShape; },
          false },
        { "phaserRate", [] (const R& r)
          { return r.phaserRate; },
          false },
        { "phaserDepth", [] (const R& r)
          { return r.phaserDepth; },
          false },
        { "phaserFreq", [] (const R& r)
          { return r.phaserFreq; },
          false },
        { "phaserFeedback", [] (const R& r)
          { return r.phaserFeedback; },
          false },
        { "phaserMix", [] (const R& r)
          { return r.phaserMix; },
          false },
        { "flangeRate", [] (const R& r)
          { return r.flangeRate; },
          false },
        { "flangeDepth", [] (const R& r)
          { return r.flangeDepth; },
          false },
        { "flangeDelay", [] (const R& r)
          { return r.flangeDelay; },
          false },
        { "flangeFeedback", [] (const R& r)
          { return r.flangeFeedback; },
          false },
        { "flangeMix", [] (const R& r)
          { return r.flangeMix; },
          false },
        { "ringFreq", [] (const R& r)
          { return r.ringFreq; },
          false },
        { "ringMix", [] (const R& r)
          { return r.ringMix; },
          false },
        { "panBeats", [] (const R& r)
          { return r.panBeats; },
          false },
        { "panDepth", [] (const R& r)
          { return r.panDepth; },
          false },
        { "tapeWobble", [] (const R& r)
          { return r.tapeWobble; },
          false },
        { "tapeWarmth", [] (const R& r)
          { return r.tapeWarmth; },
          false },
        { "tapeTone", [] (const R& r)
          { return r.tapeTone; },
          false },
        { "stutterDiv", [] (const R& r)
          { return r.stutterDiv; },
          true },
        { "stutterBeats", [] (const R& r)
          { return r.stutterBeats; },
          true },
    };
    return fields;
}

// Runs the recipe command with the given flags and returns the parsed output. It uses EXPECT
// because GoogleTest's ASSERT macros need a function that returns void. After a failure the caller
// carries on with whatever was parsed, possibly an empty value, and may report follow-up failures.
juce::var recipeOf (const juce::String& flags)
{
    const auto run = runToolLine ("recipe " + flags);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.isEmpty()) << run.err;
    return parseJson (run.out);
}

// JSON numbers are read as doubles. Narrowing to float recovers the engine's own value if the tool
// printed enough digits, which is why callers can compare with exact equality instead of a
// tolerance.
float floatOf (const juce::var& value) { return (float) (double) value; }

// Turns the array of on/off flags into block names, in block order rather than chain order. A
// wrong array size is reported as a failure and gives an empty list.
juce::StringArray activeNames (const juce::var& recipe)
{
    juce::StringArray names;
    // The pointer leads into the array held by the recipe argument, so it is valid only as long as
    // that value is.
    const auto* active = recipe["active"].getArray();

    if (active == nullptr || active->size() != tumbrix::numBlocks)
    {
        ADD_FAILURE() << "\"active\" is not an array of " << tumbrix::numBlocks;
        return names;
    }

    // An entry that is not a JSON boolean is left out even if it would convert to true, so a wrong
    // type shows up as a missing name in the caller's comparison.
    for (int block = 0; block < tumbrix::numBlocks; ++block)
        if ((*active)[block].isBool() && (bool) (*active)[block])
            names.add (tumbrix::blockName (block));

    return names;
}

// The expected values are literals, not results of the engine's roll function. A change in the
// generator itself therefore shows up here, whereas tests that compare the tool with the linked
// engine would move along with it.
TEST (CliRecipe, RollSevenMatchesThePublishedValues)
{
    const auto r = recipeOf ("--roll 7");

    // No --wild or --twin is given, so this also fixes the defaults that the tool prints: 0.5 and
    // on.
    EXPECT_EQ ((int) r["roll"], 7);
    EXPECT_EQ (floatOf (r["wild"]), 0.5f);
    EXPECT_TRUE ((bool) r["twin"]);
    // These names are in block order. The chain order of the same eight blocks is checked
    // separately through --describe and begins with GRIT, not FILTER.
    EXPECT_EQ (activeNames (r), juce::StringArray ({ "FILTER", "GRIT", "SPACE", "PULSE", "FLANGE", "AUTO PAN", "TAPE", "STUTTER" }));

    // Settings are printed for blocks that are off as well: ECHO is not in the list above, yet
    // echoDiv must be present and hold 1.
    const std::pair<const char*, int> integers[] = { { "filterType", 0 }, { "gritCrush", 5 }, { "echoDiv", 1 }, { "pulseDiv", 1 }, { "stutterDiv", 2 }, { "stutterBeats", 8 } };

    for (const auto& [name, expected] : integers)
    {
        // The type is checked before the cast, because the cast alone would turn a printed 5.0
        // into 5 and hide the difference.
        EXPECT_TRUE (r[name].isInt()) << name;
        EXPECT_EQ ((int) r[name], expected) << name;
    }

    EXPECT_TRUE ((bool) r["echoPingPong"]);

    // Kept as decimal text and parsed by strtof, which rounds straight to the nearest float. The
    // printed number is narrowed to float too, so the two can be compared exactly.
    const std::pair<const char*, const char*> floats[] = { { "filterRes", "2.1705868" }, { "filterSweep", "0.8390053" }, { "filterBeats", "16" }, { "gritDrive", "0.71666676" }, { "spaceSize", "0.7795943" }, { "spaceMix", "0.36226362" }, { "pulseShape", "3.1442885" }, { "flangeDelay", "3.3852286" }, { "panBeats", "4" } };

    for (const auto& [name, expected] : floats)
        EXPECT_EQ (floatOf (r[name]), std::strtof (expected, nullptr)) << name;

    // The exponential's last bit may differ between libraries, so these are published to six digits.
    const std::pair<const char*, double> exponentials[] = { { "filterFreq", 1569.83 }, { "phaserFreq", 2149.52 }, { "ringFreq", 156.795 }, { "tapeTone", 4866.93 } };

    // The tolerance is relative, five millionths of the value: about 0.0078 for 1569.83 and about
    // 0.0008 for 156.795.
    for (const auto& [name, expected] : exponentials)
        EXPECT_NEAR ((double) r[name], expected, 0.5e-5 * expected) << name;
}

// The recipe command accepts a wild above 1 and prints it back unchanged, while render refuses
// 1.01. The literals show that the settings still depend on wild: filterRes is about 2.73 here
// against 2.17 at 0.5, and gritCrush is 6 instead of 5.
TEST (CliRecipe, WildAboveOneGivesTheWildOneRecipe)
{
    const auto r = recipeOf ("--roll 7 --wild 1.7");

    EXPECT_EQ (floatOf (r["wild"]), 1.7f);
    EXPECT_EQ (floatOf (r["filterRes"]), 2.7283955f);
    EXPECT_EQ (floatOf (r["gritDrive"]), 0.98850584f);
    EXPECT_EQ ((int) r["gritCrush"], 6);
    EXPECT_EQ (floatOf (r["spaceMix"]), 0.49967393f);
    EXPECT_EQ (floatOf (r["chorusRate"]), 0.57819587f);
}

TEST (CliRecipe, MembersFollowTheRecipeDeclarationOrder)
{
    // Four members describe the request and the active blocks, then the settings follow in table
    // order. keysOf keeps the order of the text, so a member that is merely moved fails the test,
    // as does one that is added or lost.
    juce::StringArray expected { "roll", "wild", "twin", "active" };

    for (const auto& field : recipeFields())
        expected.add (field.name);

    // Without --describe the chain and cells members must be absent, not empty. With it they come
    // last, in this order.
    EXPECT_EQ (keysOf (recipeOf ("--roll 7")), expected);
    expected.add ("chain");
    expected.add ("cells");
    EXPECT_EQ (keysOf (recipeOf ("--roll 7 --describe")), expected);
}

TEST (CliRecipe, DefaultsAreWildHalfAndTwinOn)
{
    // Compares the printed text rather than parsed values, so number formatting and member order
    // have to agree as well.
    EXPECT_EQ (runToolLine ("recipe --roll 7").out, runToolLine ("recipe --roll 7 --wild 0.5 --twin on").out);
}

TEST (CliRecipe, MatchOnAddsTheLevelMatchGain)
{
    // The three cases vary roll, wild and twin together, so a gain looked up with one of the
    // inputs ignored is likely to show. wild and twin stay as text because they go onto the
    // command line unchanged.
    for (const auto& [roll, wild, twin] : { std::tuple { 2894, "0.5", "on" }, std::tuple { 7, "0.3", "off" }, std::tuple { 9999, "1", "on" } })
    {
        const auto on = runTool ({ "recipe", "--roll", juce::String (roll), "--wild", wild, "--twin", twin, "--match", "on" });
        ASSERT_EQ (on.exitCode, 0) << on.err;
        const auto json = parseJson (on.out);
        // Index 3 places the gain right after roll, wild and twin and before the active flags.
        EXPECT_EQ (keysOf (json)[3], "levelMatchDb");
        // The gain comes from the same function that the engine uses, called with wild parsed from
        // the same text, so the result must match to the last bit of a float.
        EXPECT_EQ (floatOf (json["levelMatchDb"]), tumbrix::levelMatch::gainDecibels (roll, juce::String (wild).getFloatValue(), juce::String (twin) == "on"));

        const auto off = runTool ({ "recipe", "--roll", juce::String (roll), "--wild", wild, "--twin", twin, "--match", "off" });
        // With matching off the member is left out altogether, so a reader can tell "not asked
        // for" from a gain of 0 dB.
        EXPECT_FALSE (parseJson (off.out).hasProperty ("levelMatchDb"));
    }
}

TEST (CliRecipe, DescribeListsTheBlocksThatAreOnInChainOrder)
{
    // Returns the chain member as plain names. If the member is missing the list stays empty, and
    // the comparison below fails.
    const auto chainOf = [] (const juce::String& flags)
    {
        juce::StringArray names;

        // The named variable keeps the parsed JSON alive while the loop walks the array. Calling
        // getArray on the temporary result directly would leave the pointer dangling as soon as
        // the condition had been evaluated.
        const auto recipe = recipeOf (flags);

        if (const auto* chain = recipe["chain"].getArray())
            for (const auto& name : *chain)
                names.add (name.toString());

        return names;
    };

    // The same roll is described with the second set of blocks on and off. Turning twin off
    // removes FLANGE, TAPE, AUTO PAN and STUTTER, and the remaining four keep their order relative
    // to one another.
    EXPECT_EQ (chainOf ("--roll 7 --describe"), juce::StringArray ({ "GRIT", "FILTER", "FLANGE", "TAPE", "PULSE", "AUTO PAN", "STUTTER", "SPACE" }));
    EXPECT_EQ (chainOf ("--roll 7 --twin off --describe"), juce::StringArray ({ "GRIT", "FILTER", "PULSE", "SPACE" }));
}

// The tool prints the very cells the chain view paints, so here the shared function is the reference.
TEST (CliRecipe, DescribePrintsTheChainViewsCellsInBlockOrder)
{
    // Written out instead of taken from blockName, so a renamed or reordered block in the engine
    // fails here rather than changing both sides of the comparison.
    const juce::StringArray names { "FILTER", "GRIT", "CHORUS", "ECHO", "SPACE", "PULSE", "PHASER", "FLANGE", "RING MOD", "AUTO PAN", "TAPE", "STUTTER" };

    for (const auto& [rollNumber, twin] : { std::pair { 7, true }, std::pair { 7, false }, std::pair { 1, true }, std::pair { 13, true }, std::pair { 9999, false } })
    {
        // Adds the case to every failure message in this pass of the loop; without it a mismatched
        // cell would not say which roll it belongs to.
        SCOPED_TRACE ("roll " + juce::String (rollNumber) + (twin ? " twin on" : " twin off"));
        const auto recipe = recipeOf ("--roll " + juce::String (rollNumber) + " --twin " + (twin ? "on" : "off") + " --describe");
        // The command line above gives no --wild, so the 0.5 here has to equal the tool's default.
        // If that default changes, this argument must change with it.
        const auto expected = tumbrix::describeChain (tumbrix::roll (rollNumber, 0.5f, twin), twin);
        const auto* cells = recipe["cells"].getArray();

        ASSERT_NE (cells, nullptr);
        // There is one cell per block whether it is on or off, unlike the chain list, which names
        // just the active ones. These are ASSERTs because the loop below indexes the array.
        ASSERT_EQ (cells->size(), tumbrix::numBlocks);

        for (int block = 0; block < tumbrix::numBlocks; ++block)
        {
            const auto& cell = (*cells)[block];
            EXPECT_EQ (keysOf (cell), juce::StringArray ({ "name", "place", "text" }));
            EXPECT_EQ (cell["name"].toString(), names[block]);
            EXPECT_TRUE (cell["place"].isInt());
            EXPECT_EQ ((int) cell["place"], expected[(size_t) block].place) << names[block];
            EXPECT_EQ (cell["text"].toString(), expected[(size_t) block].text) << names[block];
        }
    }
}

// One set of command-line inputs for the recipe command, from which the test also computes the
// reference recipe.
struct RollInputs
{
    int roll;
    // Kept as text so that the tool and the test start from the same characters. Formatting a
    // float for the command line could already lose digits.
    const char* wildText;
    bool twin;
};

// GoogleTest finds this function through the type's namespace and uses it to print the parameter
// in failure messages.
void PrintTo (const RollInputs& c, std::ostream* os) { *os << "roll " << c.roll << " wild " << c.wildText << " twin " << c.twin; }

// Derives from GoogleTest's own class and not from the folder fixture, because the recipe command
// is checked here through its output alone and needs no files.
class CliRecipeReadsBack : public ::testing::TestWithParam<RollInputs>
{
};

// Checks that printing and parsing lose nothing: every member of the JSON, read back, must equal
// the value the linked engine computes for the same inputs.
TEST_P (CliRecipeReadsBack, EveryValueIsExactlyWhatTheRollGives)
{
    const auto [rollNumber, wildText, twin] = GetParam();
    // Parsed straight to float. Going through double first would round twice, which can end on a
    // neighbouring float for some decimal texts.
    const float wild = std::strtof (wildText, nullptr);
    const auto r = recipeOf ("--roll " + juce::String (rollNumber) + " --wild " + wildText + " --twin " + (twin ? "on" : "off"));
    const auto expected = tumbrix::roll (rollNumber, wild, twin);

    EXPECT_EQ ((int) r["roll"], rollNumber);
    EXPECT_EQ (floatOf (r["wild"]), wild);
    EXPECT_EQ ((bool) r["twin"], twin);

    const auto* active = r["active"].getArray();
    ASSERT_NE (active, nullptr);
    ASSERT_EQ (active->size(), tumbrix::numBlocks);

    // Type and value are checked separately, since a printed 1 would convert to true and pass the
    // comparison alone.
    for (int block = 0; block < tumbrix::numBlocks; ++block)
    {
        EXPECT_TRUE ((*active)[block].isBool());
        EXPECT_EQ ((bool) (*active)[block], expected.active[block]) << tumbrix::blockName (block);
    }

    for (const auto& field : recipeFields())
    {
        const auto& value = r[field.name];

        // The demand goes one way: integer settings must be printed as integers, but a fractional
        // setting that happens to be whole may be printed either way.
        EXPECT_TRUE (! field.isInteger || value.isInt()) << field.name << " is not a JSON integer";

        // Booleans become 1 or 0 to match the table's double, and numbers are narrowed to float.
        // The expected value is narrowed the same way on the next line, so both sides have gone
        // through the same rounding.
        const double readBack = value.isBool() ? ((bool) value ? 1.0 : 0.0) : (double) floatOf (value);
        EXPECT_EQ (readBack, (double) (float) field.value (expected)) << field.name;
    }
}

// The rolls include both ends of the 32-bit range, zero and a negative, and wild goes below 0 and
// above 1, since the recipe command has none of the limits that render applies. GoogleTest names
// allow no minus sign, so it is spelled out, and the index keeps names distinct. The value is
// widened before abs because the magnitude of INT_MIN, 2147483648, does not fit in an int.
INSTANTIATE_TEST_SUITE_P (Rolls,
                          CliRecipeReadsBack,
                          ::testing::Values (RollInputs { 7, "0.5", true },
                                             RollInputs { 0, "0.5", true },
                                             RollInputs { -5, "0.25", false },
                                             RollInputs { 123456789, "1.7", true },
                                             RollInputs { 9999, "-0.3", true },
                                             RollInputs { INT_MIN, "0.123456789", true },
                                             RollInputs { INT_MAX, "1e-3", false }),
                          [] (const auto& testCase)
                          { return "Case" + std::to_string (testCase.index) + (testCase.param.roll < 0 ? "_roll_minus" : "_roll_") + std::to_string (std::abs ((long long) testCase.param.roll)); });

//==============================================================================
// Bad invocations

class CliRejects : public CliTest, public ::testing::WithParamInterface<BadInvocation>
{
protected:
    // Every case gets its own folder and the full set of files, whichever of them its command line
    // uses. A missing file would still make the tool fail, but for another reason than the one the
    // case is about.
    void SetUp() override
    {
        writeInput ("in.wav", 2, 0.05);
        writeAudio (file ("three.wav"), testSignal (3, 512, 44100.0), 44100.0);
        // Begins with the four letters of a WAV file and then breaks off into text, so looking at
        // the first bytes alone is not enough to refuse it.
        file ("text.wav").replaceWithText ("RIFF? no, just text\n");
        // Plain text without JUCE's binary envelope: the state cannot even be unwrapped.
        file ("broken.state").replaceWithText ("not a state at all");
        // The opposite case: the envelope is intact and the XML parses, with a roll parameter
        // inside, but the root tag is not the plug-in's.
        const auto foreign = stateFromXml ("<Other><PARAM id=\"roll\" value=\"5\"/></Other>");
        file ("foreign.state").replaceWithData (foreign.getData(), foreign.getSize());
    }
};

// The exit status and the message are checked by expectRefusal. The last line adds that a refused
// command has not created an output file, even where the arguments up to the bad one were fine.
TEST_P (CliRejects, WithExitTwoAndOneLineNamingTheProblem)
{
    const auto commandLine = inFolder (GetParam().commandLine);
    expectRefusal (runToolLine (commandLine), commandLine, GetParam().mentioned);
    EXPECT_FALSE (file ("out.wav").exists());
}

// in.wav holds 2205 frames, so a change at 4096 lies beyond its end, and 100 is no multiple of the
// block of 512. 1e39 exceeds the largest float, about 3.4e38, and 2147483648 is one more than a
// 32-bit int holds. Paths such as in.wav/out.wav cannot be created because in.wav is a file, not a
// folder. SetUp writes neither state.wav nor in.png, so their refusals have to come from comparing
// paths, not from reading contents. The names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P (Invocations,
                          CliRejects,
                          ::testing::Values (BadInvocation { "UnknownCommand", "remix", "remix" },
                                             BadInvocation { "RollChangeInsideABlock", "render {dir}/in.wav {dir}/out.wav --block 512 --roll-changes 100:5", "--roll-changes" },
                                             BadInvocation { "RollChangesOutOfOrder", "render {dir}/in.wav {dir}/out.wav --roll-changes 1024:5,512:6", "--roll-changes" },
                                             BadInvocation { "RollChangeToRollZero", "render {dir}/in.wav {dir}/out.wav --roll-changes 512:0", "--roll-changes" },
                                             BadInvocation { "RollChangeWithoutRoll", "render {dir}/in.wav {dir}/out.wav --roll-changes 512", "--roll-changes" },
                                             BadInvocation { "RollChangeBeyondTheEnd", "render {dir}/in.wav {dir}/out.wav --roll-changes 4096:5", "--roll-changes" },
                                             BadInvocation { "UnknownFlag", "recipe --roll 7 --loud", "--loud" },
                                             BadInvocation { "MissingValue", "recipe --roll", "--roll" },
                                             BadInvocation { "ValueThatIsAFlag", "recipe --roll --describe", "--roll" },
                                             BadInvocation { "RecipeWithoutRoll", "recipe --wild 0.5", "--roll" },
                                             BadInvocation { "WildNotANumber", "recipe --roll 7 --wild abc", "abc" },
                                             BadInvocation { "WildNan", "recipe --roll 7 --wild nan", "nan" },
                                             BadInvocation { "WildBeyondSinglePrecision", "recipe --roll 7 --wild 1e39", "1e39" },
                                             BadInvocation { "RollNotWhole", "recipe --roll 1.5", "1.5" },
                                             BadInvocation { "RollBeyond32Bits", "recipe --roll 2147483648", "2147483648" },
                                             BadInvocation { "TwinNeitherOnNorOff", "recipe --roll 7 --twin yes", "yes" },
                                             BadInvocation { "MatchNeitherOnNorOff", "recipe --roll 7 --match 1", "--match" },
                                             BadInvocation { "RenderMatchNeitherOnNorOff", "render {dir}/in.wav {dir}/out.wav --match yes", "yes" },
                                             BadInvocation { "RenderRollZero", "render {dir}/in.wav {dir}/out.wav --roll 0", "--roll" },
                                             BadInvocation { "RenderRollTooHigh", "render {dir}/in.wav {dir}/out.wav --roll 10000", "--roll" },
                                             BadInvocation { "RenderWildAboveOne", "render {dir}/in.wav {dir}/out.wav --wild 1.01", "--wild" },
                                             BadInvocation { "RenderMixNegative", "render {dir}/in.wav {dir}/out.wav --mix -0.1", "--mix" },
                                             BadInvocation { "RenderOutTooLoud", "render {dir}/in.wav {dir}/out.wav --out 12.5", "--out" },
                                             BadInvocation { "RenderBpmZero", "render {dir}/in.wav {dir}/out.wav --bpm 0", "--bpm" },
                                             BadInvocation { "RenderBpmTooFast", "render {dir}/in.wav {dir}/out.wav --bpm 999.5", "--bpm" },
                                             // Taken once, but played at 120: the processor's answer to a host tempo of 20 or below.
                                             BadInvocation { "RenderBpmThatPlaysAt120", "render {dir}/in.wav {dir}/out.wav --bpm 10", "above 20" },
                                             BadInvocation { "RenderBpmAtTheFallback", "render {dir}/in.wav {dir}/out.wav --bpm 20", "above 20" },
                                             BadInvocation { "SnapshotBpmThatPlaysAt120", "snapshot {dir}/out.png --bpm 20", "above 20" },
                                             BadInvocation { "RenderIntoItsInput", "render {dir}/in.wav {dir}/in.wav", "same file as IN" },
                                             BadInvocation { "RenderReportOverItsInput", "render {dir}/in.wav {dir}/out.wav --report {dir}/in.wav", "same file as IN" },
                                             BadInvocation { "RenderReportOverOut", "render {dir}/in.wav {dir}/out.wav --report {dir}/out.wav", "same file as OUT" },
                                             BadInvocation { "RenderOverItsState", "render {dir}/in.wav {dir}/state.wav --state {dir}/state.wav", "same file as the --state file" },
                                             BadInvocation { "RenderFromAFolder", "render {dir} {dir}/out.wav", "is a folder" },
                                             BadInvocation { "RenderWithAFolderAsState", "render {dir}/in.wav {dir}/out.wav --state {dir}", "is a folder" },
                                             BadInvocation { "SnapshotAsJpeg", "snapshot {dir}/out.jpg", ".jpg" },
                                             BadInvocation { "SnapshotWithoutExtension", "snapshot {dir}/out", "no extension" },
                                             BadInvocation { "SnapshotOverItsInput", "snapshot {dir}/in.png --input {dir}/in.png", "same file as --input" },
                                             BadInvocation { "RenderBlockZero", "render {dir}/in.wav {dir}/out.wav --block 0", "--block" },
                                             BadInvocation { "RenderBlockTooLarge", "render {dir}/in.wav {dir}/out.wav --block 65537", "--block" },
                                             BadInvocation { "RenderTailTooLong", "render {dir}/in.wav {dir}/out.wav --tail 600.5", "--tail" },
                                             BadInvocation { "RenderWithoutOut", "render {dir}/in.wav", "OUT" },
                                             BadInvocation { "RenderExtraArgument", "render {dir}/in.wav {dir}/out.wav extra", "extra" },
                                             BadInvocation { "MissingInFile", "render {dir}/missing.wav {dir}/out.wav", "missing.wav" },
                                             BadInvocation { "NonAudioIn", "render {dir}/text.wav {dir}/out.wav", "text.wav" },
                                             BadInvocation { "ThreeChannelIn", "render {dir}/three.wav {dir}/out.wav", "channels" },
                                             BadInvocation { "UnwritableOutFolder", "render {dir}/in.wav {dir}/in.wav/out.wav", "in.wav/out.wav" },
                                             BadInvocation { "UnwritableReport", "render {dir}/in.wav {dir}/out.wav --report {dir}/in.wav/report.json", "report.json" },
                                             BadInvocation { "BrokenStateForRender", "render {dir}/in.wav {dir}/out.wav --state {dir}/broken.state", "broken.state" },
                                             BadInvocation { "ForeignStateForRender", "render {dir}/in.wav {dir}/out.wav --state {dir}/foreign.state", "foreign.state" },
                                             BadInvocation { "MissingStateForRender", "render {dir}/in.wav {dir}/out.wav --state {dir}/none.state", "none.state" },
                                             BadInvocation { "BrokenStateForShow", "state show {dir}/broken.state", "broken.state" },
                                             BadInvocation { "StateWithoutAction", "state", "save or show" },
                                             BadInvocation { "StateUnknownAction", "state load {dir}/broken.state", "load" },
                                             BadInvocation { "StateSaveWildOutOfRange", "state save {dir}/new.state --wild 2", "--wild" },
                                             BadInvocation { "StateSaveUnwritable", "state save {dir}/in.wav/new.state", "new.state" },
                                             BadInvocation { "SnapshotWithoutOut", "snapshot", "OUT.png" },
                                             BadInvocation { "SnapshotSecondsZero", "snapshot {dir}/out.png --seconds 0", "--seconds" },
                                             BadInvocation { "SnapshotSecondsTooLong", "snapshot {dir}/out.png --seconds 61", "--seconds" },
                                             BadInvocation { "SnapshotRollTooHigh", "snapshot {dir}/out.png --roll 10000", "--roll" },
                                             BadInvocation { "SnapshotBpmZero", "snapshot {dir}/out.png --bpm 0", "--bpm" },
                                             BadInvocation { "SnapshotUnknownFlag", "snapshot {dir}/out.png --block 512", "--block" },
                                             BadInvocation { "SnapshotMissingInput", "snapshot {dir}/out.png --input {dir}/missing.wav", "missing.wav" },
                                             BadInvocation { "SnapshotNonAudioInput", "snapshot {dir}/out.png --input {dir}/text.wav", "text.wav" },
                                             BadInvocation { "SnapshotUnwritable", "snapshot {dir}/in.wav/out.png", "out.png" }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

TEST (CliUsage, NoArgumentsPrintsUsageAndFailsHelpSucceeds)
{
    // No arguments counts as a mistake: the usage text goes to stderr with status 2. Asking for
    // help is a normal request, so that text goes to stdout with status 0.
    const auto bare = runTool (juce::StringArray());
    EXPECT_EQ (bare.exitCode, 2);
    EXPECT_TRUE (bare.err.contains ("Usage"));

    const auto help = runToolLine ("--help");
    EXPECT_EQ (help.exitCode, 0);

    // Each command and flag is looked for in the help text, with the word itself as the failure
    // message. A new flag has to be added to this list to be covered.
    for (const auto* word : { "recipe", "render", "state save", "state show", "--roll", "--wild", "--mix", "--out", "--twin", "--describe", "--bpm", "--block", "--tail", "--state", "--report", "--roll-changes", "--help", "snapshot", "--input", "--seconds" })
        EXPECT_TRUE (help.out.contains (word)) << word;
}

//==============================================================================
// render

struct RenderCase
{
    // Doubles as the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    Format format;
    int numChannels;
    double sampleRate;
    // The text for --tail. The next field is the number of frames it must add at this case's rate:
    // "0.1" at 44100 Hz gives 4410, and at 1000 Hz gives 100.
    const char* tailSeconds;
    int tailFrames;
};

void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.name; }

class CliRenders : public CliTest, public ::testing::WithParamInterface<RenderCase>
{
};

// The output format is fixed at 32-bit float WAV whatever the input format was, while rate and
// channel count must follow the input. Only the length changes, by the tail.
TEST_P (CliRenders, AFloatWavWithTheInputsShapePlusTail)
{
    const auto& c = GetParam();
    // The extension .audio belongs to none of the three formats, so the tool has to recognise WAV,
    // AIFF and FLAC by their contents.
    const auto input = writeInput ("in.audio", c.numChannels, 0.2, c.sampleRate, c.format);
    // The same calculation, with the same truncation, as in writeInput. MonoWavWithTail therefore
    // expects 8820 + 4410 = 13230 frames.
    const int inputFrames = (int) (0.2 * c.sampleRate);

    const auto run = runTool ({ "render", input.getFullPathName(), path ("out.wav"), "--tail", c.tailSeconds });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.isEmpty()) << run.err;

    const auto out = readAudio (file ("out.wav"));
    EXPECT_TRUE (out.isFloat);
    EXPECT_EQ (out.bitsPerSample, 32u);
    EXPECT_EQ (out.sampleRate, c.sampleRate);
    EXPECT_EQ (out.samples.getNumChannels(), c.numChannels);
    EXPECT_EQ (out.samples.getNumSamples(), inputFrames + c.tailFrames);

    // Gathers the energy of the whole output, so that a correctly shaped but silent file does not
    // pass. The shortest input, 200 mono frames of a sine at half scale, holds about 200 × 0.125 =
    // 25, well over the threshold of 1.
    double sumOfSquares = 0.0;

    for (int channel = 0; channel < out.samples.getNumChannels(); ++channel)
        for (int i = 0; i < out.samples.getNumSamples(); ++i)
        {
            const float x = out.samples.getSample (channel, i);
            // An ASSERT ends the test at the first bad sample; an EXPECT could print a failure for
            // each of many thousand. isfinite is tested first and catches NaN and infinity by name
            // rather than through the comparison.
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 0.98f) << "channel " << channel << " frame " << i << ": " << x;
            sumOfSquares += (double) x * x;
        }

    EXPECT_GT (sumOfSquares, 1.0);
    // Exactly two files may exist, the input and the result. A third would be a temporary file
    // that the tool did not remove or rename.
    EXPECT_EQ (file ("out.wav").getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 2) << "a temporary file was left behind";
}

// 1000 Hz and 384000 Hz must work, while the damaged-input cases below use 999 and 384001 and must
// be refused; together they pin both limits to the exact value.
INSTANTIATE_TEST_SUITE_P (Inputs,
                          CliRenders,
                          ::testing::Values (RenderCase { "StereoWav", Format::wav, 2, 44100.0, "0", 0 },
                                             RenderCase { "MonoWavWithTail", Format::wav, 1, 44100.0, "0.1", 4410 },
                                             RenderCase { "StereoAiff48k", Format::aiff, 2, 48000.0, "0.05", 2400 },
                                             RenderCase { "MonoFlac", Format::flac, 1, 44100.0, "0.01", 441 },
                                             // The ends of the range of rates a file may have.
                                             RenderCase { "MonoWavAtTheLowestRate", Format::wav, 1, 1000.0, "0.1", 100 },
                                             RenderCase { "StereoWavAtTheHighestRate", Format::wav, 2, 384000.0, "0", 0 }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

class CliRender : public CliTest
{
protected:
    // Renders in.wav, which the test must have written beforehand, and returns the whole output
    // file including its header. An existing output of that name is replaced, so tests can reuse
    // names. A failed run is recorded, but the bytes are still read, and they may then be empty or
    // left from an earlier render.
    juce::MemoryBlock renderedBytes (const juce::String& outName, const juce::StringArray& flags)
    {
        juce::StringArray args { "render", path ("in.wav"), path (outName) };
        args.addArray (flags);
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return bytesOf (file (outName));
    }
};

TEST_F (CliRender, SameInputGivesIdenticalBytesWhateverTheBlockSize)
{
    // Roll 7 sweeps its filter, which a chunk boundary in a different place would reveal.
    writeInput ("in.wav", 2, 0.25);
    // 0.25 s plus a tail of 0.05 s makes 11025 + 2205 = 13230 frames, which is no multiple of 32,
    // 512 or 4096, so the sizes also differ in how the end of the file is cut up.
    const auto reference = renderedBytes ("a.wav", { "--block", "512", "--tail", "0.05" });

    // A plain WAV header takes 44 bytes, so anything longer holds samples. Without this check, two
    // missing or empty outputs would compare as equal.
    ASSERT_GT (reference.getSize(), 44u);
    // The first comparison repeats the run unchanged and so tests that rendering is repeatable.
    // Only then do the next two say something about block size alone.
    EXPECT_EQ (renderedBytes ("b.wav", { "--block", "512", "--tail", "0.05" }), reference);
    EXPECT_EQ (renderedBytes ("c.wav", { "--block", "32", "--tail", "0.05" }), reference);
    EXPECT_EQ (renderedBytes ("d.wav", { "--block", "4096", "--tail", "0.05" }), reference);
}

struct ChainCase
{
    // Used as the test's name. The other two fields are passed to the tool as they stand.
    const char* name;
    const char* roll;
    const char* twin;
};

void PrintTo (const ChainCase& c, std::ostream* os) { *os << c.name; }

// Reuses renderedBytes from the render fixture and adds the choice of roll and twin as the
// parameter.
class CliRendersRolls : public CliRender,
                        public ::testing::WithParamInterface<ChainCase>
{
};

// Puts whole chains under strain and checks three things: the result is repeatable, it does not
// depend on the block size, and it stays finite and within the output limit.
TEST_P (CliRendersRolls, FinitelyWithinTheLimitAndTheSameAtEveryBlockSize)
{
    const auto& c = GetParam();
    writeInput ("in.wav", 2, 0.5);
    // wild at 1 and output at +12 dB are the top of what render accepts, and the tail lets echoes
    // and reverberation ring on after the input ends.
    const juce::StringArray flags { "--roll", c.roll, "--twin", c.twin, "--wild", "1", "--out", "12", "--bpm", "180", "--tail", "0.25" };

    // The flags are copied for each block size, so the two lists differ in that one argument and
    // nothing else.
    auto at512 = flags;
    at512.addArray ({ "--block", "512" });
    auto at32 = flags;
    at32.addArray ({ "--block", "32" });

    const auto reference = renderedBytes ("a.wav", at512);
    // Renders the same command twice before comparing block sizes, so a random or uninitialised
    // value is not mistaken for a dependence on the block size.
    EXPECT_EQ (renderedBytes ("b.wav", at512), reference);
    EXPECT_EQ (renderedBytes ("c.wav", at32), reference);

    const auto out = readAudio (file ("a.wav"));
    float peak = 0.0f;

    for (int channel = 0; channel < out.samples.getNumChannels(); ++channel)
        for (int i = 0; i < out.samples.getNumSamples(); ++i)
        {
            const float x = out.samples.getSample (channel, i);
            ASSERT_TRUE (std::isfinite (x)) << "channel " << channel << " frame " << i;
            peak = juce::jmax (peak, std::abs (x));
        }

    EXPECT_LE (peak, 0.98f);
    // A gain of 12 dB is a factor of about 3.98, which would take a plain sine of 0.5 to about 2.
    // A low peak would mean that the output gain never arrived, and then the upper limit above
    // would have proved nothing.
    EXPECT_GT (peak, 0.8f) << "+12 dB should drive the limiter";
}

// 2894 switches on all twelve blocks; 440 and 3345 eleven.
INSTANTIATE_TEST_SUITE_P (Chain,
                          CliRendersRolls,
                          ::testing::Values (ChainCase { "Roll1", "1", "on" },
                                             ChainCase { "Roll7", "7", "on" },
                                             ChainCase { "Roll440", "440", "on" },
                                             ChainCase { "Roll2894", "2894", "on" },
                                             ChainCase { "Roll2894TwinOff", "2894", "off" },
                                             ChainCase { "Roll9999", "9999", "on" }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

TEST_F (CliRender, ParameterFlagsReachTheProcessor)
{
    writeInput ("in.wav", 2, 0.1);
    // The render with no flags is the reference, so each value below has to differ from the tool's
    // default; otherwise the bytes would match and the test would fail for the wrong reason.
    const auto reference = renderedBytes ("a.wav", {});

    // One flag per run, so a flag that is parsed but not passed on cannot hide behind another that
    // works.
    const juce::StringArray flagSets[] = { { "--roll", "42" }, { "--wild", "0.9" }, { "--mix", "0.5" }, { "--out", "-3" }, { "--twin", "off" }, { "--match", "on" } };

    for (const auto& flags : flagSets)
        EXPECT_NE (renderedBytes ("b.wav", flags), reference) << flags.joinIntoString (" ");
}

// Two renders that differ only in --match are divided sample by sample, which leaves the gain that
// matching applied. The start must show the table's gain and the end a gain that has moved on.
TEST_F (CliRender, MatchStartsFromTheRollsGainAndTheTrimTakesOver)
{
    // 24 dB down, the output stays below the soft limit's knee, so it is the effected signal scaled:
    // by the roll's gain from the table until the trim has heard its first 32 samples, then by the
    // gain the trim glides to, which follows the audio: two seconds give it time to move.
    writeInput ("in.wav", 2, 2.0);
    renderedBytes ("off.wav", { "--roll", "2894", "--out", "-24" });
    renderedBytes ("on.wav", { "--roll", "2894", "--out", "-24", "--match", "on" });
    const auto off = readAudio (file ("off.wav")).samples;
    const auto on = readAudio (file ("on.wav")).samples;
    // The wild of 0.5 and twin on are not given on the command lines above, so they have to equal
    // the tool's defaults.
    const float gain = tumbrix::levelMatch::gain (2894, 0.5f, true);
    // Makes sure that this roll's gain is far enough from 1. With a gain near 1 the comparison
    // below would hold even if matching did nothing.
    ASSERT_GT (std::abs (gain - 1.0f), 0.2f);

    // The tolerance has a fixed part for samples near zero and a part that grows with the sample,
    // to cover the rounding of an extra float multiplication.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < tumbrix::LevelMatchTrim::segmentFrames; ++i)
            ASSERT_NEAR (on.getSample (channel, i), off.getSample (channel, i) * gain, 1.0e-6f + 1.0e-5f * std::abs (on.getSample (channel, i))) << "channel " << channel << " frame " << i;

    // The last frame is where the trim has had the longest time to move. The ratio of the two
    // renders there is the full gain, table value and trim together.
    const int last = on.getNumSamples() - 1;
    const float trimmed = on.getSample (0, last) / off.getSample (0, last);
    EXPECT_GT (std::abs (juce::Decibels::gainToDecibels (trimmed / gain)), 0.1f) << "the trim has moved the gain";
    // The limit applies to the total gain, not to the trim alone. The extra 0.01 dB allows for
    // rounding in the two files and in the division.
    EXPECT_LE (std::abs (juce::Decibels::gainToDecibels (trimmed)), tumbrix::levelMatch::limitDecibels + 0.01f);
}

// A host changes the roll between two blocks; so does --roll-changes. The reference is a processor
// played here block by block, with the roll set before the blocks that start at the frames given.
TEST_F (CliRender, RollChangesSetTheRollBeforeTheBlocksThatStartThere)
{
    // Must equal the --block value passed to the tool. The change frames are multiples of it, 2560
    // = 10 × 256 and 12800 = 50 × 256, and both lie within the 22050 frames of the input.
    constexpr int blockSize = 256;
    const auto input = readAudio (writeInput ("in.wav", 2, 0.5)).samples;
    // The space after the comma is deliberate input: the list goes to the tool as a single
    // argument, so the tool has to accept the blank between entries.
    renderedBytes ("changes.wav", { "--roll", "42", "--block", "256", "--roll-changes", "2560:2894, 12800:9999" });
    const auto rendered = readAudio (file ("changes.wav")).samples;
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());

    // Plays the part of a host that reports a steady 120 beats per minute. The command line sets
    // no --bpm, so this has to agree with the tempo that the tool uses by default.
    struct TempoPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            return info;
        }
    } playHead;

    TumbrixProcessor processor;
    auto* roll = processor.apvts.getParameter ("roll");
    // JUCE parameters are set in the host's normalised range of 0 to 1, so the roll number has to
    // be converted first. Passing 42 directly would be out of range.
    roll->setValueNotifyingHost (roll->convertTo0to1 (42.0f));
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (44100.0, blockSize);
    // A copy of the input that is processed in place: after the loop it holds the expected output.
    juce::AudioBuffer<float> expected (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < expected.getNumSamples(); start += blockSize)
    {
        // The parameter is set before the block that starts at this frame is processed, which is
        // the order that the tool must follow. Setting it after processBlock would shift each
        // change by one block.
        if (start == 2560 || start == 12800)
            roll->setValueNotifyingHost (roll->convertTo0to1 (start == 2560 ? 2894.0f : 9999.0f));

        // This buffer refers to the samples of expected instead of copying them, so processBlock
        // writes straight into the result. The last block is shorter: 22050 frames are 86 blocks
        // of 256 and a rest of 34.
        juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, expected.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    // Detaches the play head once the last block has been played, so the processor keeps no
    // pointer to the local object.
    processor.setPlayHead (nullptr);
    // Confirms that the reference itself ended on the last roll. If its parameter changes had been
    // ignored, the comparison below would be against the wrong signal.
    EXPECT_EQ (processor.chain.appliedSettings().roll, 9999);

    // Exact equality is possible because both sides run the same engine on the same blocks. No
    // tolerance is needed, and one could hide a change that came a little late.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (channel, i), expected.getSample (channel, i)) << "channel " << channel << " frame " << i;

    // Without the changes the render is roll 42's throughout, and a change at frame 0 is --roll.
    EXPECT_NE (renderedBytes ("plain.wav", { "--roll", "42", "--block", "256" }), bytesOf (file ("changes.wav")));
    // A change at frame 0 takes effect before the first block, so nothing of roll 42 may be heard,
    // and the file has to match a plain render of roll 2894 byte for byte.
    EXPECT_EQ (renderedBytes ("at-zero.wav", { "--roll", "42", "--roll-changes", "0:2894" }), renderedBytes ("flag.wav", { "--roll", "2894" }));
}

// The existing output is plain text, which a render could not produce, so any write to it is
// noticed at once.
TEST_F (CliRender, FailedRenderLeavesAnExistingOutUntouched)
{
    writeInput ("in.wav", 2, 0.05);
    file ("text.wav").replaceWithText ("not audio");
    file ("out.wav").replaceWithText ("the previous render");

    // The first command fails while reading its input. The second has a good input and fails
    // because the report's path leads through a file as if it were a folder, so OUT must not have
    // been replaced by then.
    const juce::StringArray failures[] = {
        { "render", path ("text.wav"), path ("out.wav") },
        { "render", path ("in.wav"), path ("out.wav"), "--report", path ("text.wav") + "/report.json" },
    };

    for (const auto& args : failures)
    {
        EXPECT_EQ (runTool (args).exitCode, 2) << args.joinIntoString (" ");
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "the previous render");
        // The three files are in.wav, text.wav and out.wav.
        EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 3) << "a temporary file was left behind";
    }

    // Shows that the same destination can be replaced by a good render, so the failures above were
    // not caused by out.wav itself. Its 2205 frames are the input's length, as no tail was asked
    // for.
    EXPECT_EQ (runTool ({ "render", path ("in.wav"), path ("out.wav") }).exitCode, 0);
    EXPECT_EQ (readAudio (file ("out.wav")).samples.getNumSamples(), 2205);
}

// The same file reached by its path, a symbolic link or a hard link: the source stays as it was.
TEST_F (CliRender, NeverWritesOverItsInput)
{
    const auto input = writeInput ("in.wav", 2, 0.05);
    const auto original = bytesOf (input);
    // The second argument tells JUCE not to overwrite an existing file at the link's place.
    ASSERT_TRUE (input.createSymbolicLink (file ("link.wav"), false));
    // A hard link is a second name for the same data and has a path of its own, so comparing
    // paths, even resolved ones, cannot reveal it. The tool has to compare the files' identity.
    ASSERT_EQ (::link (path ("in.wav").toRawUTF8(), path ("hard.wav").toRawUTF8()), 0);

    // Covers the input as OUT under each of its names, the link used as IN, and the report as the
    // file that would do the overwriting.
    const juce::StringArray attempts[] = {
        { "render", path ("in.wav"), path ("in.wav") },
        { "render", path ("in.wav"), path ("link.wav") },
        { "render", path ("link.wav"), path ("in.wav") },
        { "render", path ("in.wav"), path ("hard.wav") },
        { "render", path ("in.wav"), path ("out.wav"), "--report", path ("link.wav") },
    };

    for (const auto& args : attempts)
    {
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.err.contains ("is the same file as IN")) << run.err;
        EXPECT_EQ (bytesOf (input), original) << args.joinIntoString (" ");
        // Replacing a file by renaming a new one over it would turn the link into an ordinary file
        // while the original's bytes stayed intact, so the byte comparison alone would miss that.
        EXPECT_TRUE (file ("link.wav").isSymbolicLink());
    }

    // Also shows that the last attempt, whose OUT was a harmless new name, created no out.wav.
    EXPECT_EQ (filesIn (folder.getFile()), juce::StringArray ({ "hard.wav", "in.wav", "link.wav" }));
}

TEST_F (CliRender, StateSetsTheParametersAndFlagsOverrideIt)
{
    const auto input = writeInput ("in.wav", 2, 0.1);
    const auto dry = readAudio (input).samples;
    // With mix at 0 the output is the input times the output gain, so the expected signal can be
    // calculated without the effects: -6 dB is a factor of about 0.501.
    ASSERT_EQ (runTool ({ "state", "save", path ("dry.state"), "--mix", "0", "--out", "-6" }).exitCode, 0);

    // The ASSERTs end only this lambda and not the test, so the second render is still checked if
    // the first comparison fails.
    const auto expectDryTimes = [&] (float gain, const juce::AudioBuffer<float>& out)
    {
        ASSERT_EQ (out.getNumSamples(), dry.getNumSamples());
        ASSERT_EQ (out.getNumChannels(), dry.getNumChannels());

        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (channel, i), dry.getSample (channel, i) * gain, 1.0e-6f) << "channel " << channel << " frame " << i;
    };

    renderedBytes ("state.wav", { "--state", path ("dry.state") });
    expectDryTimes (juce::Decibels::decibelsToGain (-6.0f), readAudio (file ("state.wav")).samples);

    // Only --out is given again. That the result equals the dry input at full level shows both
    // that the flag wins over the state and that mix 0 is still taken from the state.
    renderedBytes ("override.wav", { "--state", path ("dry.state"), "--out", "0" });
    expectDryTimes (1.0f, readAudio (file ("override.wav")).samples);
}

TEST_F (CliRender, ReportNamesEveryBlockAndMeasuresTheOutput)
{
    writeInput ("in.wav", 1, 0.1);
    const auto run = runTool ({ "render", path ("in.wav"), path ("out.wav"), "--tail", "0.02", "--report", path ("report.json") });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto report = parseJson (file ("report.json").loadFileAsString());
    EXPECT_EQ (keysOf (report), juce::StringArray ({ "frames", "seconds", "sampleRate", "channels", "peak", "rms", "realTime", "blockLevels", "levelMatchDb" }));
    EXPECT_EQ ((double) report["levelMatchDb"], 0.0) << "LEVEL MATCH is off";
    // 0.1 s at 44100 Hz is 4410 frames, and the tail of 0.02 s adds 882: the report counts the
    // output's frames, not the input's.
    EXPECT_EQ ((int) report["frames"], 4410 + 882);
    EXPECT_EQ ((double) report["sampleRate"], 44100.0);
    EXPECT_EQ ((int) report["channels"], 1);
    EXPECT_GT ((double) report["realTime"], 0.0);

    // The report is checked against figures worked out again from the written file.
    const auto out = readAudio (file ("out.wav")).samples;
    float peak = 0.0f;
    double sumOfSquares = 0.0;

    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        peak = juce::jmax (peak, std::abs (out.getSample (0, i)));
        sumOfSquares += (double) out.getSample (0, i) * out.getSample (0, i);
    }

    // The peak is a single sample, so it has to match exactly. The RMS comes from a long sum whose
    // rounding depends on how it is added up, hence the small tolerance on the next line.
    EXPECT_EQ (floatOf (report["peak"]), peak);
    EXPECT_NEAR ((double) report["rms"], std::sqrt (sumOfSquares / out.getNumSamples()), 1.0e-7);

    // Every block by its own name, in block order, each with a number.
    const juce::StringArray names { "FILTER", "GRIT", "CHORUS", "ECHO", "SPACE", "PULSE", "PHASER", "FLANGE", "RING MOD", "AUTO PAN", "TAPE", "STUTTER" };
    const auto levels = report["blockLevels"];
    ASSERT_EQ (keysOf (levels), names);

    // A level may be printed as a whole number or a fraction, so both types are accepted; what is
    // ruled out is a missing member or one that is not a number.
    for (const auto& name : names)
        EXPECT_TRUE (levels[juce::Identifier (name)].isDouble() || levels[juce::Identifier (name)].isInt()) << name;

    // Roll 7 plays SPACE and leaves CHORUS off.
    EXPECT_GT ((double) levels["SPACE"], 0.0);
    EXPECT_EQ ((double) levels["CHORUS"], 0.0);
}

TEST_F (CliRender, ReportGivesTheLevelMatchGainThatTheLastSampleCarries)
{
    // At mix 1 and a low output level, with the limiter out of play, the last sample with LEVEL
    // MATCH on is the one with it off times the gain standing at the end.
    writeInput ("in.wav", 2, 1.0);
    // Both runs share these flags. Anything else that differed between them would end up in the
    // measured gain.
    const juce::StringArray common { "--roll", "2894", "--out", "-24" };
    auto onFlags = common;
    onFlags.addArray ({ "--match", "on", "--report", path ("report.json") });
    auto offArgs = juce::StringArray { "render", path ("in.wav"), path ("off.wav") };
    offArgs.addArray (common);
    auto onArgs = juce::StringArray { "render", path ("in.wav"), path ("on.wav") };
    onArgs.addArray (onFlags);
    ASSERT_EQ (runTool (offArgs).exitCode, 0);
    ASSERT_EQ (runTool (onArgs).exitCode, 0);

    const auto off = readAudio (file ("off.wav")).samples;
    const auto on = readAudio (file ("on.wav")).samples;
    const int last = off.getNumSamples() - 1;
    // The sample is used as a divisor below, so the test stops here if the signal happens to cross
    // zero at the last frame.
    ASSERT_NE (off.getSample (0, last), 0.0f);

    // The division is done in double, and the ratio is then expressed in decibels to match the
    // unit of the report.
    const double gainDb = juce::Decibels::gainToDecibels ((double) on.getSample (0, last) / off.getSample (0, last));
    const double reported = parseJson (file ("report.json").loadFileAsString())["levelMatchDb"];
    EXPECT_NEAR (reported, gainDb, 0.01);
    // The roll's table gain alone would be the wrong answer here. Asking for at least 0.1 dB
    // between the two makes sure that the report gives the gain at the end and not the starting
    // value.
    EXPECT_GT (std::abs (reported - tumbrix::levelMatch::gainDecibels (2894, 0.5f, true)), 0.1) << "the trim has moved the gain away from the table's";
}

// A dash in place of the report's path sends the JSON to stdout. stderr has to stay empty on
// success.
TEST_F (CliRender, ReportToStdoutIsTheOnlyOutput)
{
    writeInput ("in.wav", 2, 0.05);
    const auto run = runTool ({ "render", path ("in.wav"), path ("out.wav"), "--report", "-" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ ((int) parseJson (run.out)["frames"], 2205);
    EXPECT_TRUE (run.err.isEmpty());
}

//==============================================================================
// The tempos at which the help says ECHO and STUTTER start to hold a length, checked against the
// engine: ECHO's longest note and STUTTER's shortest slice at each figure follow the tempo, and one
// hundredth of a beat per minute beyond it they do not. render takes tempos beyond them too.

struct Played
{
    float echoDelay; // samples
    int stutterSlice; // samples
};

/** A processor at the rate, with ECHO on the longest division and STUTTER on the shortest, after
    two and a half beats at the tempo: a stutter window has opened.
*/
Played playAt (double rate, double bpm)
{
    // Reports a tempo that the caller chooses. Other position fields stay unset, so the processor
    // gets nothing but the tempo from the host.
    struct FixedTempo : juce::AudioPlayHead
    {
        double bpm = 120.0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            return info;
        }
    } playHead;

    // Set before the first block, so the processor never sees the default of 120 from the struct.
    playHead.bpm = bpm;
    TumbrixProcessor processor;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // A new buffer is not cleared by its constructor. Silence is enough as input, because the test
    // reads lengths from the blocks and not sound.
    block.clear();
    processor.processBlock (block, midi);

    int longestEcho = 0, shortestStutter = 0;

    // Finds the longest division by its beats instead of assuming a position in the table. On a
    // tie the earlier entry stays, because only a strictly longer one replaces it. The stutter
    // search below works the same way for the shortest.
    for (int i = 0; i < tumbrix::numEchoDivs; ++i)
        longestEcho = tumbrix::echoDivs()[i].beats > tumbrix::echoDivs()[longestEcho].beats ? i : longestEcho;

    for (int i = 0; i < tumbrix::numStutterDivs; ++i)
        shortestStutter = tumbrix::stutterDivs()[i].beats < tumbrix::stutterDivs()[shortestStutter].beats ? i : shortestStutter;

    // Starts from the recipe that the chain holds after one block and changes only the settings
    // for ECHO and STUTTER, so the other blocks stay as they were rolled.
    auto recipe = processor.chain.recipe();
    recipe.active[tumbrix::echoBlock] = true;
    recipe.echoDiv = longestEcho;
    recipe.active[tumbrix::stutterBlock] = true;
    recipe.stutterDiv = shortestStutter;
    recipe.stutterBeats = 2;
    processor.chain.apply (recipe);

    // Two and a half beats are 2.5 × 60 / bpm seconds. At 30 beats per minute and 44100 Hz that is
    // 220500 samples, or 431 blocks of 512, so the loop always plays at least the full time.
    for (double played = 0.0; played < 2.5 * 60.0 / bpm * rate; played += 512.0)
    {
        // processBlock works in place, so without this the output of one block would be fed back
        // as the input of the next.
        block.clear();
        processor.processBlock (block, midi);
    }

    processor.setPlayHead (nullptr);
    return { processor.chain.get<tumbrix::blocks::Echo>().currentDelay(), processor.chain.get<tumbrix::blocks::Stutter>().sliceSamples() };
}

// One sample rate with the two tempos that bound the range in which both blocks follow the host.
struct HoldingTempos
{
    double rate;
    double lowest; // below it ECHO holds its dotted quarter
    double highest; // above it STUTTER holds its 32nd
};

void PrintTo (const HoldingTempos& c, std::ostream* os) { *os << c.rate << " Hz"; }

class CliTempo : public CliTest, public ::testing::WithParamInterface<HoldingTempos>
{
};

TEST_P (CliTempo, EchoAndStutterFollowTheTempoUpToTheFiguresTheHelpGives)
{
    const auto [rate, lowest, highest] = GetParam();
    // A dotted quarter lasts 1.5 beats and a 32nd an eighth of a beat. These are written out here,
    // while playAt takes its lengths from the engine's tables, so a change of the tables is
    // noticed.
    const double longestEchoBeats = 1.5, shortestSliceBeats = 0.125;
    // The delay that the tempo asks for, in samples: at 44100 Hz and 30 beats per minute it is
    // 44100 × 3 = 132300. The comparison is exact, so the order of the operations and the final
    // cast to float matter. rate is captured by an initialiser because a structured binding cannot
    // be captured directly before C++20.
    const auto echoAsGiven = [rate = rate, longestEchoBeats] (double bpm)
    { return (float) (rate * (longestEchoBeats * 60.0 / bpm)); };
    // Slices are whole samples, cut off and not rounded: at 48000 Hz, 937.5 beats per minute gives
    // 384, while 937.51 gives 383.996 and so 383.
    const auto sliceAsGiven = [rate = rate, shortestSliceBeats] (double bpm)
    { return (int) (shortestSliceBeats * 60.0 / bpm * rate); };

    // Each figure is tested from both sides. At the figure the length must be what the tempo asks
    // for, and 0.01 beyond it must no longer be, so a figure that is too cautious fails as well as
    // one that is too bold.
    EXPECT_EQ (playAt (rate, lowest).echoDelay, echoAsGiven (lowest)) << lowest << " bpm";
    EXPECT_NE (playAt (rate, lowest - 0.01).echoDelay, echoAsGiven (lowest - 0.01)) << "ECHO holds its length from a lower tempo";
    EXPECT_EQ (playAt (rate, highest).stutterSlice, sliceAsGiven (highest)) << highest << " bpm";
    EXPECT_NE (playAt (rate, highest + 0.01).stutterSlice, sliceAsGiven (highest + 0.01)) << "STUTTER holds its length from a higher tempo";

    // Beyond both the tempo is still the host's, and render plays it.
    writeInput ("in.wav", 1, 0.05, rate);

    // 20.01 lies just above the 20 that render refuses, and 999 just below the refused 999.5. Two
    // decimals are printed because the figures themselves have two.
    for (const double bpm : { 20.01, lowest - 0.01, highest + 0.01, 999.0 })
        EXPECT_EQ (runTool ({ "render", path ("in.wav"), path ("out.wav"), "--bpm", juce::String (bpm, 2) }).exitCode, 0) << bpm;
}

// The upper tempo depends on the rate because the slice is a whole number of samples: it is 32
// samples at 1000 Hz, 352 at 44100 Hz and 384 at 48000 Hz. The lower tempo is 30 at each rate.
INSTANTIATE_TEST_SUITE_P (Rates,
                          CliTempo,
                          ::testing::Values (HoldingTempos { 1000.0, 30.0, 234.37 },
                                             HoldingTempos { 44100.0, 30.0, 939.63 },
                                             HoldingTempos { 48000.0, 30.0, 937.5 },
                                             HoldingTempos { 384000.0, 30.0, 937.5 }),
                          [] (const auto& testCase)
                          { return std::to_string ((int) testCase.param.rate) + "Hz"; });

//==============================================================================
// state

class CliState : public CliTest
{
protected:
    // Has the tool print a state file and returns the parsed values. A refusal is recorded as a
    // failure, and the caller then goes on with whatever the output gave.
    juce::var show (const juce::File& stateFile)
    {
        const auto run = runTool ({ "state", "show", stateFile.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return parseJson (run.out);
    }

    // Stores raw state bytes and returns the file, so the call can be nested directly inside show.
    juce::File writeState (const juce::String& name, const juce::MemoryBlock& state)
    {
        const auto target = file (name);
        target.replaceWithData (state.getData(), state.getSize());
        return target;
    }
};

TEST_F (CliState, SaveThenShowRoundTripsTheValues)
{
    // The values all differ from the defaults that a fresh processor shows, so a parameter that
    // was not saved cannot pass by chance.
    const auto run = runTool ({ "state", "save", path ("a.state"), "--roll", "1234", "--wild", "0.25", "--mix", "0.75", "--out", "-6.5", "--twin", "off", "--match", "on" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // A successful save prints nothing to stdout.
    EXPECT_TRUE (run.out.isEmpty());

    const auto values = show (file ("a.state"));
    EXPECT_EQ (keysOf (values), juce::StringArray ({ "roll", "wild", "mix", "out", "twin", "match" }));
    EXPECT_EQ ((int) values["roll"], 1234);
    // 0.25, 0.75 and -6.5 have exact binary forms, which keeps decimal rounding out of these
    // comparisons.
    EXPECT_EQ (floatOf (values["wild"]), 0.25f);
    EXPECT_EQ (floatOf (values["mix"]), 0.75f);
    EXPECT_EQ (floatOf (values["out"]), -6.5f);
    EXPECT_FALSE ((bool) values["twin"]);
    EXPECT_TRUE ((bool) values["match"]);
}

TEST_F (CliState, SaveWritesWhatTheProcessorWrites)
{
    ASSERT_EQ (runTool ({ "state", "save", path ("fresh.state") }).exitCode, 0);

    // A processor that has just been built, with no parameter touched, is the reference: save
    // without flags must write the same bytes that a host would store for a new instance.
    TumbrixProcessor processor;
    juce::MemoryBlock expected;
    processor.getStateInformation (expected);
    EXPECT_EQ (bytesOf (file ("fresh.state")), expected);

    // Replacing an existing state goes through a temporary file that does not stay behind.
    ASSERT_EQ (runTool ({ "state", "save", path ("fresh.state"), "--roll", "99" }).exitCode, 0);
    EXPECT_EQ ((int) show (file ("fresh.state"))["roll"], 99);
    // One file is left although the state was saved twice.
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 1);
}

// State XML written by hand together with the six values that must come out of it.
struct HandMadeState
{
    const char* name;
    const char* xml;
    int roll;
    float wild, mix, out;
    bool twin;
    // Has a default so that cases whose XML says nothing about matching can leave it out; they
    // then expect it to be off.
    bool match = false;
};

void PrintTo (const HandMadeState& c, std::ostream* os) { *os << c.xml; }

class CliStateShows : public CliState, public ::testing::WithParamInterface<HandMadeState>
{
};

// The XML is wrapped in the envelope, written to a file and read by the tool in a new process, so
// no earlier state can supply a value that the XML leaves out.
TEST_P (CliStateShows, WhatAFreshProcessorEndsUpWith)
{
    const auto& c = GetParam();
    const auto values = show (writeState ("hand.state", stateFromXml (c.xml)));

    EXPECT_EQ ((int) values["roll"], c.roll);
    EXPECT_EQ (floatOf (values["wild"]), c.wild);
    EXPECT_EQ (floatOf (values["mix"]), c.mix);
    EXPECT_EQ (floatOf (values["out"]), c.out);
    EXPECT_EQ ((bool) values["twin"], c.twin);
    EXPECT_EQ ((bool) values["match"], c.match);
}

// The cases show how gaps are filled. Missing wild, mix and out become 0.5, 1 and 0, and a roll of
// "abc" becomes 1. twin has two different answers: no entry at all means off, but an entry without
// a value means on. The root tag is accepted in other letter case.
INSTANTIATE_TEST_SUITE_P (States,
                          CliStateShows,
                          ::testing::Values (HandMadeState { "FirstVersionWithoutTwin",
                                                             "<Tumbrix><PARAM id=\"roll\" value=\"42\"/><PARAM id=\"wild\" value=\"0.3\"/><PARAM id=\"mix\" value=\"0.6\"/><PARAM id=\"out\" value=\"-3\"/></Tumbrix>",
                                                             42,
                                                             0.3f,
                                                             0.6f,
                                                             -3.0f,
                                                             false },
                                             HandMadeState { "RootInOtherLetterCaseWithTwinOn",
                                                             "<TUMBRIX><PARAM id=\"roll\" value=\"9999\"/><PARAM id=\"twin\" value=\"1\"/></TUMBRIX>",
                                                             9999,
                                                             0.5f,
                                                             1.0f,
                                                             0.0f,
                                                             true },
                                             HandMadeState { "TwinWithoutValueIsOn",
                                                             "<Tumbrix><PARAM id=\"twin\"/><PARAM id=\"roll\" value=\"abc\"/></Tumbrix>",
                                                             1,
                                                             0.5f,
                                                             1.0f,
                                                             0.0f,
                                                             true },
                                             HandMadeState { "LevelMatchOn",
                                                             "<Tumbrix><PARAM id=\"roll\" value=\"12\"/><PARAM id=\"twin\" value=\"1\"/><PARAM id=\"match\" value=\"1\"/></Tumbrix>",
                                                             12,
                                                             0.5f,
                                                             1.0f,
                                                             0.0f,
                                                             true,
                                                             true }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
// Damaged input files: every reader refuses them with exit 2 and one line, and the output stays.

void putLittle (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    // Lowest byte first, as WAV wants it: 44100 is 0xac44 and becomes 44 ac 00 00 in four bytes. A
    // count below four drops the high bytes.
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

void putBig (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    // Highest byte first, as AIFF wants it: 44100 in four bytes becomes 00 00 ac 44.
    for (int i = bytes - 1; i >= 0; --i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

/** A WAV written byte by byte, so that each header field can say what the test wants: 16-bit PCM
    unless told otherwise, with frames of 16-bit samples whatever the header says.
*/
juce::MemoryBlock handMadeWav (int channels, juce::uint32 rate, juce::uint32 claimedDataBytes, int realFrames, juce::uint32 bits = 16, juce::uint32 formatTag = 1)
{
    // At least one channel is assumed for the amount of data, so a header that claims zero
    // channels is still followed by samples: 1000 frames give 2000 bytes.
    const auto realBytes = (juce::uint32) (realFrames * juce::jmax (1, channels) * 2);
    // Rounds the sample up to whole bytes: 12 bits take 2 bytes and 24 bits take 3, so stereo
    // frames are 4 and 6 bytes. With zero channels the result is 0, and the header says so.
    const auto bytesPerFrame = (juce::uint32) channels * ((bits + 7) / 8);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("RIFF", 4);
    // The outer size is always the true one: 4 bytes for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's header make 36. Only the fields under test may be false.
    putLittle (out, 36 + realBytes, 4);
    out.write ("WAVEfmt ", 8);
    putLittle (out, 16, 4);
    putLittle (out, formatTag, 2);
    putLittle (out, (juce::uint32) channels, 2);
    putLittle (out, rate, 4);
    putLittle (out, rate * bytesPerFrame, 4);
    putLittle (out, bytesPerFrame, 2);
    putLittle (out, bits, 2);
    out.write ("data", 4);
    // This may differ from the bytes that follow, which is how a test makes a header lie about its
    // length.
    putLittle (out, claimedDataBytes, 4);

    // A filler that changes from byte to byte, so the data is neither silent nor constant.
    for (juce::uint32 i = 0; i < realBytes; ++i)
        out.writeByte ((char) (i * 37));

    return block;
}

/** An AIFF, byte by byte, with frames of 16-bit samples whatever bits the header claims (16 unless
    told otherwise); rate 0 writes the 80-bit rate field as zero.
*/
juce::MemoryBlock handMadeAiff (int channels, bool rateZero, juce::uint32 claimedFrames, juce::uint32 claimedSoundBytes, int realFrames, juce::uint32 bits = 16)
{
    // As in the WAV builder, zero channels still produce data as if for one.
    const auto realBytes = (juce::uint32) (realFrames * juce::jmax (1, channels) * 2);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("FORM", 4);
    // 4 bytes for "AIFF", 26 for the COMM chunk with its header, and 16 for the SSND header with
    // its two extra fields, then the samples. This size is true even when the inner ones lie.
    putBig (out, 4 + 26 + 16 + realBytes, 4);
    out.write ("AIFFCOMM", 8);
    // The COMM body: 2 bytes for channels, 4 for frames, 2 for bits and 10 for the rate make 18.
    putBig (out, 18, 4);
    putBig (out, (juce::uint32) channels, 2);
    putBig (out, claimedFrames, 4);
    putBig (out, bits, 2);
    // 44100 as an 80-bit extended number: exponent 0x400e, mantissa 0xac44 followed by zeros.
    putBig (out, rateZero ? 0u : 0x400eu, 2);
    putBig (out, rateZero ? 0u : 0xac440000u, 4);
    // The lower half of the 64-bit mantissa, zero for either rate; with the two fields above it
    // completes the ten bytes.
    putBig (out, 0, 4);
    out.write ("SSND", 4);
    // The chunk's size includes the offset and block-size fields, written as two zeros below,
    // which is why 8 is added to the claimed sound bytes.
    putBig (out, claimedSoundBytes + 8, 4);
    putBig (out, 0, 4);
    putBig (out, 0, 4);

    for (juce::uint32 i = 0; i < realBytes; ++i)
        out.writeByte ((char) (i * 37));

    return block;
}

// Names one way to spoil a file; writeDamaged builds each of them. A new kind of state damage must
// also be added to isState, or the test would pass the file to the commands that read audio.
enum class Damage
{
    wavDataSizeLies,
    wavZeroChannels,
    wavSevenChannels,
    wavRateZero,
    wavRateOfAGigahertz,
    wavRateBelowTheRange,
    wavRateAboveTheRange,
    wavTwelveBits,
    wavFloatOf24Bits,
    wavCutInTheHeader,
    wavCueListClaimingAGigabyte,
    aiffSizesLie,
    aiffZeroChannels,
    aiffRateZero,
    aiffFramesLargerThanTheReadersBuffer,
    aiffTwelveBits,
    flacCutInHalf,
    flacRateZero,
    flacGarbageAfterTheMarker,
    stateCut,
    stateGarbage,
    stateEmpty,
    stateThatFreezesTheXmlReader
};

struct DamagedFile
{
    const char* name;
    Damage damage;
    // The tool's message has to contain this name. It must not be in.wav or out.wav, because the
    // test writes those two after the damaged file and would overwrite it.
    const char* fileName;
};

void PrintTo (const DamagedFile& c, std::ostream* os) { *os << c.name; }

class CliDamagedInput : public CliTest, public ::testing::WithParamInterface<DamagedFile>
{
protected:
    // Builds the bytes in memory first and writes them in one go at the end. Most cases start from
    // a sound file and falsify one thing, so a refusal can be traced to that one fault.
    void writeDamaged (const juce::File& target, Damage damage) const
    {
        juce::MemoryBlock bytes;

        switch (damage)
        {
            case Damage::wavDataSizeLies:
                // The header promises about 2 GB, but 1000 stereo frames, 4000 bytes, follow. A
                // reader that trusted the claim would go far past the end of the file or reserve
                // memory for it.
                bytes = handMadeWav (2, 44100, 0x7ffffff0u, 1000);
                break;
            case Damage::wavZeroChannels:
                bytes = handMadeWav (0, 44100, 4000, 1000);
                break;
            case Damage::wavSevenChannels:
                // The sizes are consistent here, 7 channels × 2 bytes × 1000 frames, so the
                // channel count alone is the reason to refuse.
                bytes = handMadeWav (7, 44100, 7 * 2 * 1000, 1000);
                break;
            case Damage::wavRateZero:
                bytes = handMadeWav (2, 0, 4000, 1000);
                break;
            case Damage::wavRateOfAGigahertz:
                // The rate field, bytes 24 to 27, as a damaged copy had it.
                bytes = handMadeWav (2, 44100, 4000, 1000);
                // The four bytes, lowest first, make 0x4800ac44, or 1208003652 Hz. The lower two
                // are still those of 44100, so a single wrong byte is enough for this rate.
                bytes[24] = (char) 0x44;
                bytes[25] = (char) 0xac;
                bytes[26] = 0;
                bytes[27] = 0x48;
                break;
            case Damage::wavRateBelowTheRange:
                bytes = handMadeWav (2, 999, 4000, 1000);
                break;
            case Damage::wavRateAboveTheRange:
                bytes = handMadeWav (2, 384001, 4000, 1000);
                break;
            case Damage::wavTwelveBits:
                bytes = handMadeWav (2, 44100, 2400, 1000, 12);
                break;
            case Damage::wavFloatOf24Bits:
                // Format tag 3 means floating point, which is not defined for 24 bits. The lengths
                // still agree: 1500 frames of 16-bit stereo are 6000 bytes, the same as 1000
                // frames of the claimed 6 bytes.
                bytes = handMadeWav (2, 44100, 6000, 1500, 24, 3);
                break;
            case Damage::wavCueListClaimingAGigabyte:
            {
                // A "cue " chunk after "fmt " whose size claims 1.6 GB, as a damaged copy had it.
                bytes = handMadeWav (2, 44100, 4000, 1000);
                juce::MemoryBlock withCue;
                juce::MemoryOutputStream out (withCue, false);
                // The first 36 bytes are the RIFF header and the whole format chunk. The false
                // chunk goes in here, ahead of "data", so a reader meets it before it reaches the
                // samples.
                out.write (bytes.getData(), 36);
                out.write ("cue ", 4);
                putLittle (out, 0x61640010u, 4);
                // Only these four bytes of content really follow the cue chunk's header; after
                // them the data chunk begins.
                putLittle (out, 0, 4);
                out.write (static_cast<const char*> (bytes.getData()) + 36, bytes.getSize() - 36);
                bytes = withCue;
                break;
            }
            case Damage::wavCutInTheHeader:
                bytes = handMadeWav (2, 44100, 4000, 1000);
                // Byte 30 lies inside the format chunk, in the middle of the byte-rate field. The
                // channel count and sample rate before it are complete, but nothing says how wide
                // a sample is.
                bytes.setSize (30);
                break;
            case Damage::aiffSizesLie:
                // Frame count and sound size both claim far more than the 4000 bytes present, so
                // checking one against the other is not enough; they have to be held against the
                // file.
                bytes = handMadeAiff (2, false, 0x3ffffff0u, 0x7ffffff0u, 1000);
                break;
            case Damage::aiffZeroChannels:
                bytes = handMadeAiff (0, false, 1000, 4000, 1000);
                break;
            case Damage::aiffRateZero:
                bytes = handMadeAiff (2, true, 1000, 4000, 1000);
                break;
            case Damage::aiffFramesLargerThanTheReadersBuffer:
                // 23 568 bits per sample: one stereo frame of 5 892 bytes, more than the reader reads at a time.
                bytes = handMadeAiff (2, false, 1600, 6400, 1600, 23568);
                break;
            case Damage::aiffTwelveBits:
                // The claimed 3000 bytes are 1000 stereo frames of 12 bits packed tightly, so here
                // the bit depth is the field that is out of line.
                bytes = handMadeAiff (2, false, 1000, 3000, 1000, 12);
                break;
            case Damage::flacCutInHalf:
            case Damage::flacRateZero:
            case Damage::flacGarbageAfterTheMarker:
            {
                // A FLAC stream cannot easily be built by hand, so a real one is encoded and then
                // spoiled. The intact file is deleted so that only the damaged copy remains in the
                // folder.
                const auto real = writeInput ("real.flac", 2, 0.5, 44100.0, Format::flac);
                bytes = bytesOf (real);
                real.deleteFile();

                if (damage == Damage::flacCutInHalf)
                    bytes.setSize (bytes.getSize() / 2);

                // STREAMINFO's 20-bit sample rate starts at byte 18: "fLaC", the block header, 10 bytes of sizes.
                if (damage == Damage::flacRateZero)
                {
                    bytes[18] = 0;
                    bytes[19] = 0;
                    // The rate takes up the upper half of this byte only. The lower half belongs
                    // to the channel count and sample width, which must survive for the rate to be
                    // the sole fault.
                    bytes[20] = (char) (bytes[20] & 0x0f);
                }

                // The first four bytes stay, so the file is still recognised as FLAC and the
                // decoder has to cope with what follows.
                if (damage == Damage::flacGarbageAfterTheMarker)
                    for (size_t i = 4; i < bytes.getSize(); ++i)
                        bytes[i] = (char) (i * 131 + 7);

                break;
            }
            case Damage::stateCut:
            {
                // A genuine state is cut, so its beginning is correct and the length it states no
                // longer fits what is there.
                TumbrixProcessor processor;
                processor.getStateInformation (bytes);
                bytes.setSize (bytes.getSize() / 2);
                break;
            }
            case Damage::stateGarbage:
                for (int i = 0; i < 300; ++i)
                    bytes.append (&i, 1);
                break;
            case Damage::stateEmpty:
                break;
            case Damage::stateThatFreezesTheXmlReader:
            {
                // The framework's envelope around text on which its XML reader never returns.
                const char text[] = "<Tumbrix><?a?>x</Tumbrix>";
                // Written by hand: a marker word, the text's length and then the text with its
                // terminating null, 26 bytes in all. If the tool did pass this to the XML reader,
                // the run would hang until ToolProcess killed it, and its status would be 137
                // instead of 2.
                juce::MemoryOutputStream out (bytes, false);
                out.writeInt (0x21324356);
                out.writeInt ((int) sizeof (text));
                out.write (text, sizeof (text));
                break;
            }
        }

        target.replaceWithData (bytes.getData(), bytes.getSize());
    }

    // Decides which commands get the file: states go to render --state and state show, everything
    // else to the commands that read audio.
    static bool isState (Damage damage)
    {
        return damage == Damage::stateCut || damage == Damage::stateGarbage || damage == Damage::stateEmpty || damage == Damage::stateThatFreezesTheXmlReader;
    }
};

// Runs each command that could read the damaged file and demands the same refusal from all of
// them, without a trace in the folder.
TEST_P (CliDamagedInput, ExitsTwoWithOneLineAndLeavesTheOutputAlone)
{
    const auto& c = GetParam();
    const auto damaged = file (c.fileName);
    writeDamaged (damaged, c.damage);
    writeInput ("in.wav", 2, 0.05);
    file ("out.wav").replaceWithText ("the previous render");
    // Counted after the damaged file, in.wav and out.wav are in place, so each command must leave
    // exactly this number behind.
    const int filesBefore = folder.getFile().getNumberOfChildFiles (juce::File::findFiles);

    std::vector<juce::StringArray> invocations;

    if (isState (c.damage))
    {
        // The audio input is good here, so the state file is the only reason for render to fail.
        invocations.push_back ({ "render", path ("in.wav"), path ("out.wav"), "--state", damaged.getFullPathName() });
        invocations.push_back ({ "state", "show", damaged.getFullPathName() });
    }
    else
    {
        // Every command that reads audio refuses it before any work.
        invocations.push_back ({ "render", damaged.getFullPathName(), path ("out.wav") });
        // The destination is a folder that does not exist yet. The last check in the loop makes
        // sure that a refused run has not created it.
        invocations.push_back ({ "audition", damaged.getFullPathName(), path ("auditions"), "--rolls", "3,4" });
        invocations.push_back ({ "snapshot", path ("out.png"), "--input", damaged.getFullPathName() });
    }

    for (const auto& args : invocations)
    {
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
        // Finding the file's name in the one line printed shows that the tool itself refused the
        // file; a crash would not produce that message.
        EXPECT_TRUE (run.err.contains (c.fileName)) << run.err;
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "the previous render");
        EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), filesBefore) << "a temporary file was left behind";
        EXPECT_FALSE (file ("auditions").exists()) << args.joinIntoString (" ");
    }
}

// A new kind of damage needs three things: an entry in the enum, a case in writeDamaged and a line
// here. The file names also show the tool what format to expect, as a user's file would.
INSTANTIATE_TEST_SUITE_P (Files,
                          CliDamagedInput,
                          ::testing::Values (DamagedFile { "WavDataSizeLies", Damage::wavDataSizeLies, "lying.wav" },
                                             DamagedFile { "WavZeroChannels", Damage::wavZeroChannels, "none.wav" },
                                             DamagedFile { "WavSevenChannels", Damage::wavSevenChannels, "seven.wav" },
                                             DamagedFile { "WavRateZero", Damage::wavRateZero, "still.wav" },
                                             DamagedFile { "WavRateOfAGigahertz", Damage::wavRateOfAGigahertz, "gigahertz.wav" },
                                             DamagedFile { "WavRateBelowTheRange", Damage::wavRateBelowTheRange, "slow.wav" },
                                             DamagedFile { "WavRateAboveTheRange", Damage::wavRateAboveTheRange, "fast.wav" },
                                             DamagedFile { "WavTwelveBits", Damage::wavTwelveBits, "twelve.wav" },
                                             DamagedFile { "WavFloatOf24Bits", Damage::wavFloatOf24Bits, "float24.wav" },
                                             DamagedFile { "WavCutInTheHeader", Damage::wavCutInTheHeader, "cut.wav" },
                                             DamagedFile { "WavCueListClaimingAGigabyte", Damage::wavCueListClaimingAGigabyte, "cues.wav" },
                                             DamagedFile { "AiffSizesLie", Damage::aiffSizesLie, "lying.aiff" },
                                             DamagedFile { "AiffZeroChannels", Damage::aiffZeroChannels, "none.aiff" },
                                             DamagedFile { "AiffRateZero", Damage::aiffRateZero, "still.aiff" },
                                             DamagedFile { "AiffFramesLargerThanTheReadersBuffer", Damage::aiffFramesLargerThanTheReadersBuffer, "wide.aiff" },
                                             DamagedFile { "AiffTwelveBits", Damage::aiffTwelveBits, "twelve.aiff" },
                                             DamagedFile { "FlacCutInHalf", Damage::flacCutInHalf, "cut.flac" },
                                             DamagedFile { "FlacRateZero", Damage::flacRateZero, "still.flac" },
                                             DamagedFile { "FlacGarbageAfterTheMarker", Damage::flacGarbageAfterTheMarker, "noise.flac" },
                                             DamagedFile { "StateCutInHalf", Damage::stateCut, "cut.state" },
                                             DamagedFile { "StateGarbage", Damage::stateGarbage, "noise.state" },
                                             DamagedFile { "StateEmpty", Damage::stateEmpty, "empty.state" },
                                             DamagedFile { "StateThatFreezesTheXmlReader", Damage::stateThatFreezesTheXmlReader, "frozen.state" }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
// snapshot

juce::Image readPng (const juce::File& file)
{
    // Returns an invalid image if the file cannot be opened or is not a PNG, so callers check
    // isValid or find no matching pixels.
    juce::FileInputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.canUnderstand (stream))
        return {};

    // canUnderstand has already read the signature from the stream, so decoding has to start again
    // from the beginning.
    stream.setPosition (0);
    return png.decodeImage (stream);
}

/** Pixels of the scope's waveform box, well above its centre line, in a saturated colour: the
    waveforms' cyan or orange. Silence draws only the centre line there, so none of them.
*/
int colouredWaveformPixels (const juce::Image& window)
{
    // The scope sits at (14, 412) and its waveform box at (12, 30, 390, 210) inside it.
    constexpr int left = 14 + 12, top = 412 + 30, width = 390, centre = top + 105;
    // The scan covers x from 30 to 411 and y from 448 to 530. It keeps clear of the box's edges
    // and stops 16 pixels above the centre line at 547.
    int count = 0;

    for (int y = top + 6; y < centre - 16; ++y)
        for (int x = left + 4; x < left + width - 4; ++x)
        {
            const auto pixel = window.getPixelAt (x, y);
            // In a grey pixel red and blue are about equal, whatever its brightness. Cyan has far
            // more blue than red and orange far more red than blue, so the absolute difference
            // finds both, and 60 leaves room for faint tints and blended edges.
            count += std::abs ((int) pixel.getRed() - (int) pixel.getBlue()) > 60 ? 1 : 0;
        }

    return count;
}

class CliSnapshot : public CliTest
{
protected:
    // Runs the snapshot command with out.png as its fixed target and returns the decoded picture.
    // A successful run must be silent on both streams. Each call replaces the picture of the one
    // before.
    juce::Image snapshot (const juce::StringArray& flags)
    {
        juce::StringArray args { "snapshot", path ("out.png") };
        args.addArray (flags);
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        EXPECT_TRUE (run.err.isEmpty()) << run.err;
        return readPng (file ("out.png"));
    }
};

TEST_F (CliSnapshot, PaintsTheWindowIntoA940By700Png)
{
    // The window's size must not depend on the flags, so a few that change its contents are given.
    const auto image = snapshot ({ "--seconds", "0.5", "--roll", "42", "--twin", "off" });

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 940);
    EXPECT_EQ (image.getHeight(), 700);
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 1) << "a temporary file was left behind";
}

TEST_F (CliSnapshot, TheScopeShowsTheAudioThatWasPlayed)
{
    // A new buffer holds whatever its memory held before: silence has to be written.
    juce::AudioBuffer<float> zeros (2, 22050);
    zeros.clear();
    const auto silence = file ("silence.wav");
    writeAudio (silence, zeros, 44100.0);
    const auto sine = writeInput ("sine.wav", 2, 0.5);

    // Confirms that the silent input was written. Otherwise the first snapshot would fail for a
    // missing file rather than say anything about the scope.
    ASSERT_TRUE (silence.existsAsFile());

    // Silence must give no coloured pixel at all, while a sine at half scale has to give more than
    // 200. Together they show that the picture comes from the file played and not from a fixed
    // drawing.
    EXPECT_EQ (colouredWaveformPixels (snapshot ({ "--input", silence.getFullPathName(), "--seconds", "0.5" })), 0);
    EXPECT_GT (colouredWaveformPixels (snapshot ({ "--input", sine.getFullPathName(), "--seconds", "0.5" })), 200);
    EXPECT_GT (colouredWaveformPixels (snapshot ({ "--seconds", "0.5" })), 200) << "the built-in signal";
}

// The old picture is replaced by plain text, so even a partial write would change what is read
// back.
TEST_F (CliSnapshot, FailedSnapshotLeavesAnExistingPngUntouched)
{
    file ("out.png").replaceWithText ("the previous snapshot");
    file ("text.wav").replaceWithText ("not audio");

    // Three points of failure: a file that is not audio, a file that does not exist, and an
    // argument that is out of range.
    const juce::StringArray failures[] = {
        { "snapshot", path ("out.png"), "--input", path ("text.wav") },
        { "snapshot", path ("out.png"), "--input", path ("missing.wav") },
        { "snapshot", path ("out.png"), "--seconds", "0" },
    };

    for (const auto& args : failures)
    {
        EXPECT_EQ (runTool (args).exitCode, 2) << args.joinIntoString (" ");
        EXPECT_EQ (file ("out.png").loadFileAsString(), "the previous snapshot");
        // out.png and text.wav are the two files that were there from the start.
        EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 2) << "a temporary file was left behind";
    }
}

} // namespace
