/*
 * Checks that a TumbrixProcessor writes its parameters into a host state block and gets them back,
 * also when the block is old, partial, out of range or broken. A test gives a processor known
 * values through its parameter tree, gets a block from save(), wrap() or envelope(), hands it over
 * with load() and compares the raw parameter values, the bytes of a second save or the rendered
 * sound. Where a load should change something, the processor starts from other values, so a load
 * that did nothing would show. The last fixture plays audio first, because a running chain takes
 * new settings through a fade and not at once.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// The block lengths in the last test depend on this rate: a 12 ms fade at 48000 Hz is about 576
// samples.
constexpr double sampleRate = 48000.0;

// One complete set of parameter values in plain units, not in the 0 to 1 form. The lists below
// fill it by position, so the order of the fields matters, and a list of five values leaves match
// off.
struct Values
{
    int roll;
    float wild, mix, out;
    bool twin;
    bool match = false;
};

// Sets one parameter as a host would. The id must exist, because the pointer is used without a
// check.
void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    // The framework's setter takes a value from 0 to 1, so the plain value is converted through
    // the parameter's own range first.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Writes all six parameters, so nothing is left over from an earlier state of the processor.
void setValues (TumbrixProcessor& p, const Values& v)
{
    setPlain (p, "roll", (float) v.roll);
    setPlain (p, "wild", v.wild);
    setPlain (p, "mix", v.mix);
    setPlain (p, "out", v.out);
    setPlain (p, "twin", v.twin ? 1.0f : 0.0f);
    setPlain (p, "match", v.match ? 1.0f : 0.0f);
}

// Compares the processor's raw values with a set. The roll and the two switches must match
// exactly, while wild, mix and out are allowed the rounding that the way through the 0 to 1 form
// can bring.
void expectValues (const TumbrixProcessor& p, const Values& v)
{
    EXPECT_EQ (p.rollValue->load(), (float) v.roll);
    EXPECT_FLOAT_EQ (p.wildValue->load(), v.wild);
    EXPECT_FLOAT_EQ (p.mixValue->load(), v.mix);
    EXPECT_NEAR (p.outValue->load(), v.out, 1.0e-5f);
    EXPECT_EQ (p.twinValue->load(), v.twin ? 1.0f : 0.0f);
    EXPECT_EQ (p.matchValue->load(), v.match ? 1.0f : 0.0f);
}

// Returns the block a host would store for this processor.
juce::MemoryBlock save (TumbrixProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Hands a block back as a host does. The size is cast because the framework's call takes an int,
// which is also what lets a broken state pass a negative size further down.
void load (TumbrixProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** Hand-written XML in the framework's envelope, as a host would hand it back. */
juce::MemoryBlock wrap (const char* xmlText)
{
    // Malformed text gives a null pointer here, and the result is then an empty block. A caller
    // that needs a real state has to check the size.
    const auto xml = juce::parseXML (juce::String (xmlText));
    juce::MemoryBlock block;

    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

    return block;
}

/** The envelope around any text, parseable or not. */
juce::MemoryBlock envelope (const char* text)
{
    juce::MemoryBlock block;
    // With false the stream starts at the beginning of the block and does not append to it.
    juce::MemoryOutputStream out (block, false);
    // The word the framework expects in front of its binary XML. With it in place, a refusal of
    // the block comes from the text and not from the header.
    out.writeInt (0x21324356);
    // The length counts the closing zero byte written below, so a text of 4 characters is
    // announced as 5.
    out.writeInt ((int) std::strlen (text) + 1);
    out.write (text, std::strlen (text));
    out.writeByte (0);
    // Trims the block to the bytes written. The stream is still alive at the return, and without
    // this the block could carry spare capacity at its end.
    out.flush();
    return block;
}

/** A few hundred samples of noise through a freshly prepared processor. */
std::vector<float> render (TumbrixProcessor& p)
{
    // Preparing here gives each render the same starting point, so two processors can be compared
    // by their output alone.
    p.prepareToPlay (sampleRate, 64);

    // The fixed seed feeds the same noise to each processor, so a difference in the output comes
    // from the processor and not from the input.
    juce::Random noise (99);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    std::vector<float> out;

    // Five blocks of 64 samples on two channels make 5 x 64 x 2 = 640 values in the result.
    for (int b = 0; b < 5; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                block.setSample (ch, i, noise.nextFloat() - 0.5f);

        // The block is processed in place: the noise goes in and the output is read from the same
        // buffer.
        p.processBlock (block, midi);

        // Each block adds 64 values of the left channel, then 64 of the right. The result is not
        // interleaved, which does not matter as it is just compared with another result of the
        // same layout.
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + 64);
    }

    return out;
}

// The values a new processor is expected to hold. If a default changes in the plug-in, this line
// has to follow.
const Values defaults { 7, 0.5f, 1.0f, 0.0f, true };
// Roll, wild, mix and out all differ from their defaults, so a restore test can tell a value that
// was kept from one that was reset.
const Values earlier { 4321, 0.25f, 0.4f, -3.0f, true };
// The same set with twin off, the opposite of its default, for cases that must switch it on.
const Values earlierTwinOff { 4321, 0.25f, 0.4f, -3.0f, false };

//==============================================================================
TEST (StateRoundTrip, FreshStateLoadsBackWithTheSameSound)
{
    // The processor that loads starts with five values away from the defaults, so each of them has
    // to come from the state.
    TumbrixProcessor fresh, loaded, other;
    setValues (loaded, earlierTwinOff);
    setValues (other, earlierTwinOff);

    const auto state = save (fresh);
    load (loaded, state);

    expectValues (loaded, defaults);
    // Saving again must give the same bytes, which also covers anything in the state that
    // expectValues does not look at.
    EXPECT_EQ (save (loaded), state);

    const auto sound = render (fresh);
    EXPECT_EQ (render (loaded), sound);
    // A different roll sounds different, so the equality above is not an accident of the probe.
    EXPECT_NE (render (other), sound);
}

TEST (StateRoundTrip, EveryValueSurvives)
{
    TumbrixProcessor source, loaded;
    // These five values differ from the defaults that the loading processor starts with. The match
    // switch stays at its default here and is covered by the restore cases.
    const Values chosen { 1234, 0.3f, 0.6f, -6.5f, false };
    setValues (source, chosen);

    load (loaded, save (source));

    expectValues (loaded, chosen);
    EXPECT_EQ (render (loaded), render (source));
}

TEST (StateRoundTrip, SavesOneParamChildPerParameter)
{
    TumbrixProcessor p;
    // Here match is on too, so all six children carry a value other than the default.
    setValues (p, { 1234, 0.3f, 0.6f, -6.5f, false, true });

    const auto state = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "Tumbrix");
    // The exact count catches a child too many, which the lookups by id below would not notice.
    EXPECT_EQ (xml->getNumChildElements(), 6);

    const std::vector<std::pair<const char*, double>> expected { { "roll", 1234.0 }, { "wild", 0.3 }, { "mix", 0.6 }, { "out", -6.5 }, { "twin", 0.0 }, { "match", 1.0 } };

    for (const auto& [id, value] : expected)
    {
        const auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_EQ (child->getTagName(), "PARAM") << id;
        // A child without a value attribute reads as -100, which is none of the expected values.
        // The tolerance is for the float behind the double: 0.3f is stored as about 0.30000001.
        EXPECT_NEAR (child->getDoubleAttribute ("value", -100.0), value, 1.0e-6) << id;
    }
}

//==============================================================================
struct RestoreCase
{
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces or hyphens.
    const char* name;
    const char* xml;
    // Set before the load. A field that the XML does not mention shows in the result whether it
    // was kept, reset or switched off.
    Values before;
    Values after;
};

// GoogleTest finds this by argument type when it describes a case. Without it the output would
// hold the raw bytes of the struct.
void PrintTo (const RestoreCase& c, std::ostream* os) { *os << c.name; }

class StateRestore : public ::testing::TestWithParam<RestoreCase>
{
};

TEST_P (StateRestore, LoadsTheValuesItCan)
{
    const auto& c = GetParam();
    TumbrixProcessor p;
    setValues (p, c.before);

    const auto state = wrap (c.xml);
    // The header alone is 8 bytes. A typing error in a case's XML gives an empty block and stops
    // here; otherwise a case that expects no change would pass for the wrong reason.
    ASSERT_GT (state.getSize(), 8u);
    load (p, state);

    expectValues (p, c.after);
}

// The cases fix these rules: an absent child keeps the current value, except that twin and match
// go off; a child without a value takes the default; the root's case does not matter, but an id's
// does; a foreign root changes nothing. Numbers are then brought into range and onto steps: a roll
// of 20000 becomes 9999, 12.6 becomes 13, and an out of 1.04 becomes 1.0. Text that is no number
// reads as 0, which gives a roll of 1 because that is the lowest roll.
INSTANTIATE_TEST_SUITE_P (
    State,
    StateRestore,
    ::testing::Values (
        RestoreCase { "FirstVersionStateTurnsTwinOff",
                      R"(<Tumbrix><PARAM id="roll" value="1234"/><PARAM id="wild" value="0.3"/><PARAM id="mix" value="0.6"/><PARAM id="out" value="-6"/></Tumbrix>)",
                      earlier,
                      { 1234, 0.3f, 0.6f, -6.0f, false } },
        RestoreCase { "TwinOneTurnsTwinOn",
                      R"(<Tumbrix><PARAM id="roll" value="1234"/><PARAM id="twin" value="1"/></Tumbrix>)",
                      earlierTwinOff,
                      { 1234, 0.25f, 0.4f, -3.0f, true } },
        RestoreCase { "TwinZeroTurnsTwinOff",
                      R"(<Tumbrix><PARAM id="twin" value="0"/></Tumbrix>)",
                      earlier,
                      earlierTwinOff },
        RestoreCase { "TwinWithoutValueTakesItsDefault",
                      R"(<Tumbrix><PARAM id="roll" value="99"/><PARAM id="twin"/></Tumbrix>)",
                      earlierTwinOff,
                      { 99, 0.25f, 0.4f, -3.0f, true } },
        RestoreCase { "ChildWithoutValueTakesItsDefault",
                      R"(<Tumbrix><PARAM id="roll"/><PARAM id="out"/><PARAM id="twin" value="1"/></Tumbrix>)",
                      earlier,
                      { 7, 0.25f, 0.4f, 0.0f, true } },
        RestoreCase { "MissingMixKeepsItsValue",
                      R"(<Tumbrix><PARAM id="roll" value="55"/><PARAM id="wild" value="0.9"/><PARAM id="out" value="2"/><PARAM id="twin" value="1"/></Tumbrix>)",
                      earlier,
                      { 55, 0.9f, 0.4f, 2.0f, true } },
        RestoreCase { "UpperCaseRootAccepted",
                      R"(<TUMBRIX><PARAM id="roll" value="321"/><PARAM id="twin" value="1"/></TUMBRIX>)",
                      earlier,
                      { 321, 0.25f, 0.4f, -3.0f, true } },
        RestoreCase { "LowerCaseRootAccepted",
                      R"(<tumbrix><PARAM id="roll" value="321"/><PARAM id="twin" value="1"/></tumbrix>)",
                      earlier,
                      { 321, 0.25f, 0.4f, -3.0f, true } },
        RestoreCase { "OtherRootIgnored",
                      R"(<OtherPlugin><PARAM id="roll" value="321"/><PARAM id="mix" value="0"/></OtherPlugin>)",
                      earlier,
                      earlier },
        RestoreCase { "ChildTagPlaysNoPart",
                      R"(<Tumbrix><Dial id="roll" value="77"/><Switch id="twin" value="1"/></Tumbrix>)",
                      earlierTwinOff,
                      { 77, 0.25f, 0.4f, -3.0f, true } },
        RestoreCase { "TwinIdIsCaseSensitive",
                      R"(<Tumbrix><PARAM id="Twin" value="1"/></Tumbrix>)",
                      earlier,
                      earlierTwinOff },
        RestoreCase { "NotANumberReadsAsZeroInRange",
                      R"(<Tumbrix><PARAM id="roll" value="dice"/><PARAM id="wild" value="wild"/><PARAM id="mix" value="x"/><PARAM id="out" value="loud"/><PARAM id="twin" value="1"/></Tumbrix>)",
                      earlier,
                      { 1, 0.0f, 0.0f, 0.0f, true } },
        RestoreCase { "ValuesBroughtIntoRange",
                      R"(<Tumbrix><PARAM id="roll" value="20000"/><PARAM id="wild" value="2"/><PARAM id="mix" value="-1"/><PARAM id="out" value="-50"/><PARAM id="twin" value="1"/></Tumbrix>)",
                      earlier,
                      { 9999, 1.0f, 0.0f, -24.0f, true } },
        RestoreCase { "ValuesSnappedToSteps",
                      R"(<Tumbrix><PARAM id="roll" value="0"/><PARAM id="out" value="1.04"/><PARAM id="twin" value="1"/></Tumbrix>)",
                      earlier,
                      { 1, 0.25f, 0.4f, 1.0f, true } },
        RestoreCase { "MatchOneTurnsMatchOn",
                      R"(<Tumbrix><PARAM id="roll" value="4321"/><PARAM id="twin" value="1"/><PARAM id="match" value="1"/></Tumbrix>)",
                      earlier,
                      { 4321, 0.25f, 0.4f, -3.0f, true, true } },
        // Unlike the other values, a missing LEVEL MATCH is off: such a state was saved before it existed.
        RestoreCase { "StateFromBeforeLevelMatchTurnsItOff",
                      R"(<Tumbrix><PARAM id="roll" value="1234"/><PARAM id="wild" value="0.3"/><PARAM id="mix" value="0.6"/><PARAM id="out" value="-6"/><PARAM id="twin" value="1"/></Tumbrix>)",
                      { 77, 0.25f, 0.4f, -3.0f, true, true },
                      { 1234, 0.3f, 0.6f, -6.0f, true, false } },
        RestoreCase { "RollRoundsToWholeNumber",
                      R"(<Tumbrix><PARAM id="roll" value="12.6"/><PARAM id="twin" value="1"/></Tumbrix>)",
                      earlier,
                      { 13, 0.25f, 0.4f, -3.0f, true } }),
    [] (const auto& caseInfo)
    { return std::string (caseInfo.param.name); });

//==============================================================================
/** A host must never be left holding a parameter that is not a number: it would silence the chain. */
class NonFiniteValue : public ::testing::TestWithParam<std::tuple<const char*, const char*>>
{
};

TEST_P (NonFiniteValue, EndsFiniteAndInRange)
{
    const auto [id, text] = GetParam();
    TumbrixProcessor p;
    setValues (p, earlier);

    // The twin child is added so that the state counts as complete for that switch and just the
    // tested value is odd.
    const auto xml = juce::String ("<Tumbrix><PARAM id=\"") + id + "\" value=\"" + text + "\"/><PARAM id=\"twin\" value=\"1\"/></Tumbrix>";
    load (p, wrap (xml.toRawUTF8()));

    auto* param = p.apvts.getParameter (id);
    // The limits are taken from the parameter itself, so the test holds when a range changes.
    const auto& range = param->getNormalisableRange();
    const float value = p.apvts.getRawParameterValue (id)->load();

    EXPECT_TRUE (std::isfinite (value)) << value;
    EXPECT_GE (value, range.start);
    EXPECT_LE (value, range.end);
    // The value in 0 to 1 form is checked as well, since that is what a host reads from the
    // parameter.
    EXPECT_TRUE (std::isfinite (param->getValue()));
}

// Four ids times three texts give 12 tests.
INSTANTIATE_TEST_SUITE_P (State,
                          NonFiniteValue,
                          ::testing::Combine (::testing::Values ("roll", "wild", "mix", "out"),
                                              ::testing::Values ("nan", "inf", "-inf")),
                          [] (const auto& caseInfo)
                          {
                              // A test name must not contain a hyphen, so roll with "-inf" becomes
                              // roll_minusinf.
                              const std::string text = std::get<1> (caseInfo.param);
                              return std::string (std::get<0> (caseInfo.param)) + "_" + (text == "-inf" ? "minusinf" : text);
                          });

//==============================================================================
struct BrokenCase
{
    const char* name;
    // Receives a valid saved block and returns the bytes to load. Some cases damage a copy of it,
    // others ignore it and build their own.
    std::function<juce::MemoryBlock (const juce::MemoryBlock& valid)> make;
    // Passes a null pointer in place of the bytes that make() returned.
    bool nullData = false;
    // When set, this is announced as the size in place of the block's real one, so pointer and
    // size can disagree.
    std::optional<int> size {};
};

void PrintTo (const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenState : public ::testing::TestWithParam<BrokenCase>
{
};

TEST_P (BrokenState, ChangesNothing)
{
    const auto& c = GetParam();
    TumbrixProcessor source, p;
    // Each of these five values differs from the ones in p, so even a partly applied state would
    // be noticed.
    setValues (source, { 1234, 0.3f, 0.6f, -6.5f, true });
    setValues (p, earlierTwinOff);
    // The saved bytes from before the load show a change in the stored tree that the parameter
    // values alone might not.
    const auto before = save (p);

    const auto bytes = c.make (save (source));
    p.setStateInformation (c.nullData ? nullptr : bytes.getData(), c.size.value_or ((int) bytes.getSize()));

    expectValues (p, earlierTwinOff);
    EXPECT_EQ (save (p), before);
}

// Copies the start of a valid block. The count must not exceed the block's size; the cases use 8
// and 5.
juce::MemoryBlock firstBytes (const juce::MemoryBlock& valid, size_t count)
{
    return juce::MemoryBlock (valid.getData(), count);
}

// The first cases are about size: no bytes, the bare 8-byte header, a cut through the header, and
// a whole block announced as 8 or as -1 bytes. The later ones have a plausible size but a wrong
// first word, a zero length, no header, broken XML or noise.
INSTANTIATE_TEST_SUITE_P (
    State,
    BrokenState,
    ::testing::Values (
        BrokenCase { "Empty", [] (const juce::MemoryBlock&)
                     { return juce::MemoryBlock(); } },
        BrokenCase { "NullPointer", [] (const juce::MemoryBlock&)
                     { return juce::MemoryBlock(); },
                     true,
                     0 },
        BrokenCase { "HeaderOnly", [] (const juce::MemoryBlock& valid)
                     { return firstBytes (valid, 8); } },
        BrokenCase { "FiveBytes", [] (const juce::MemoryBlock& valid)
                     { return firstBytes (valid, 5); } },
        BrokenCase { "ValidBytesWithSizeEight", [] (const juce::MemoryBlock& valid)
                     { return valid; },
                     false,
                     8 },
        BrokenCase { "NegativeSize", [] (const juce::MemoryBlock& valid)
                     { return valid; },
                     false,
                     -1 },
        BrokenCase { "WrongMagicNumber",
                     [] (const juce::MemoryBlock& valid)
                     {
                         auto bytes = valid;
                         // Flips the lowest bit of the first byte, so the leading word no longer
                         // matches while length and text stay valid.
                         bytes[0] = (char) (bytes[0] ^ 0x01);
                         return bytes;
                     } },
        BrokenCase { "ZeroLengthField",
                     [] (const juce::MemoryBlock& valid)
                     {
                         auto bytes = valid;
                         // Bytes 4 to 7 hold the text length. The text itself is still there, so
                         // the load must go by the length field.
                         std::memset (static_cast<char*> (bytes.getData()) + 4, 0, 4);
                         return bytes;
                     } },
        BrokenCase { "BareXmlWithoutEnvelope",
                     [] (const juce::MemoryBlock&)
                     {
                         const juce::String text (R"(<Tumbrix><PARAM id="roll" value="5"/></Tumbrix>)");
                         return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
                     } },
        BrokenCase { "UnparsableXml", [] (const juce::MemoryBlock&)
                     { return envelope (R"(<Tumbrix><PARAM id="roll" value=)"); } },
        BrokenCase { "GarbageBytes",
                     [] (const juce::MemoryBlock&)
                     {
                         juce::MemoryBlock bytes (256);
                         // The fixed seed makes the same 256 bytes in each run, so a failure can
                         // be repeated.
                         juce::Random random (5);

                         for (size_t i = 0; i < bytes.getSize(); ++i)
                             bytes[i] = (char) random.nextInt (256);

                         return bytes;
                     } }),
    [] (const auto& caseInfo)
    { return std::string (caseInfo.param.name); });

//==============================================================================
TEST (StateTree, FirstVersionStateSavesTwinOffFromThenOn)
{
    TumbrixProcessor p, next;
    load (p, wrap (R"(<Tumbrix><PARAM id="roll" value="1234"/><PARAM id="wild" value="0.3"/><PARAM id="mix" value="0.6"/><PARAM id="out" value="-6"/></Tumbrix>)"));

    const auto state = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    const auto* twin = xml->getChildByAttribute ("id", "twin");
    ASSERT_NE (twin, nullptr);
    EXPECT_EQ (twin->getTagName(), "PARAM");
    // The fallback of -1 keeps a missing attribute apart from a saved 0.
    EXPECT_EQ (twin->getDoubleAttribute ("value", -1.0), 0.0);

    // Saved again, the state carries its own twin entry and loads the same way everywhere.
    load (next, state);
    // This processor started with twin on, so the off comes from the saved entry and not from what
    // it held before.
    expectValues (next, { 1234, 0.3f, 0.6f, -6.0f, false });
}

TEST (StateTree, MissingParameterIsSavedAgainWithTheValueItKept)
{
    TumbrixProcessor p;
    setValues (p, earlier);
    load (p, wrap (R"(<Tumbrix><PARAM id="roll" value="55"/><PARAM id="twin" value="1"/></Tumbrix>)"));

    const auto state = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    const auto* mix = xml->getChildByAttribute ("id", "mix");
    ASSERT_NE (mix, nullptr);
    EXPECT_EQ (mix->getTagName(), "PARAM");
    // The 0.4 was set before the load and is not in the XML, so the save has to add a child that
    // the loaded state lacked.
    EXPECT_NEAR (mix->getDoubleAttribute ("value", -1.0), 0.4, 1.0e-6);
}

TEST (StateTree, UnknownChildrenStayAndAreSavedAgain)
{
    TumbrixProcessor p;
    load (p, wrap (R"(<Tumbrix><PARAM id="legacy" value="3"/><PARAM id="future" value="nan"/><PARAM id="roll" value="88"/><PARAM id="twin" value="1"/><Note text="kept"/></Tumbrix>)"));

    // Wild, mix and out are not in the state, so they keep the defaults of a new processor.
    expectValues (p, { 88, 0.5f, 1.0f, 0.0f, true });

    const auto state = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    const auto* legacy = xml->getChildByAttribute ("id", "legacy");
    ASSERT_NE (legacy, nullptr);
    EXPECT_EQ (legacy->getDoubleAttribute ("value"), 3.0);

    // Only the parameters' own values are repaired; another child's text comes back as it went in.
    const auto* future = xml->getChildByAttribute ("id", "future");
    ASSERT_NE (future, nullptr);
    EXPECT_EQ (future->getStringAttribute ("value"), "nan");

    const auto* note = xml->getChildByName ("Note");
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getStringAttribute ("text"), "kept");

    // The foreign children must not push out the plug-in's own, including those the loaded state
    // did not have.
    for (const auto* id : { "roll", "wild", "mix", "out", "twin" })
        EXPECT_NE (xml->getChildByAttribute ("id", id), nullptr) << id;
}

TEST (StateTree, LoadingLeavesTheRollHistoryAlone)
{
    TumbrixProcessor p;

    for (int i = 0; i < 3; ++i)
        p.rollDice();

    // A copy, so the comparisons after each load are with the history as it was.
    const auto history = p.rollHistory;
    ASSERT_EQ (history.size(), 3);

    load (p, wrap (R"(<Tumbrix><PARAM id="roll" value="4444"/><PARAM id="twin" value="1"/></Tumbrix>)"));
    EXPECT_EQ (p.rollValue->load(), 4444.0f);
    EXPECT_EQ (p.rollHistory, history);

    // Without a twin child the load also has to switch twin off, and this way must leave the
    // history alone as well.
    load (p, wrap (R"(<Tumbrix><PARAM id="roll" value="5555"/></Tumbrix>)"));
    EXPECT_EQ (p.rollValue->load(), 5555.0f);
    EXPECT_EQ (p.rollHistory, history);
}

TEST (StateTree, FirstVersionStateSwitchesTwinOffWithoutAGesture)
{
    struct GestureLog : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // Parameter indexes start at 0, so 4 is the fifth parameter, twin, which follows roll,
            // wild, mix and out.
            if (index == 4)
                twinValues.push_back (value);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }

        std::vector<float> twinValues;
        int gestures = 0;
    };

    // Declared before the processor, so it is destroyed after it and is still there for any late
    // notification.
    GestureLog log;
    TumbrixProcessor p;
    p.addListener (&log);

    load (p, wrap (R"(<Tumbrix><PARAM id="roll" value="1234"/></Tumbrix>)"));

    EXPECT_EQ (log.gestures, 0);
    // The comparison with a one-element list demands exactly one notification; a second one with
    // the same value would fail too.
    EXPECT_EQ (log.twinValues, std::vector<float> { 0.0f });
    p.removeListener (&log);
}

//==============================================================================
/** A processor that has been playing, to see what a load does to the running chain. */
class StateWhilePlaying : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The chain has to be prepared and to have run for a while, or a load would meet a chain
        // with nothing to fade.
        p.prepareToPlay (sampleRate, 64);
        play (256);
    }

    // Sends one block of fresh noise of the given length through the processor. The output is
    // dropped, as the tests look at the chain's state.
    void play (int samples)
    {
        juce::AudioBuffer<float> block (2, samples);
        juce::MidiBuffer midi;
        juce::Random noise (21);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                block.setSample (ch, i, noise.nextFloat() - 0.5f);

        p.processBlock (block, midi);
    }

    TumbrixProcessor p;
};

TEST_F (StateWhilePlaying, SameValuesLeaveTheChainAsItIs)
{
    load (p, save (p));
    // A block of 32 samples is much shorter than the fade, so a change that had been started would
    // still be pending afterwards.
    play (32);

    EXPECT_FALSE (p.chain.changePending());
    EXPECT_EQ (p.chain.wetFade(), 1.0f);
    EXPECT_EQ (p.chain.appliedSettings().roll, 7);
}

TEST_F (StateWhilePlaying, NewValuesReachTheChainThroughTheFadedChange)
{
    load (p, wrap (R"(<Tumbrix><PARAM id="roll" value="1234"/><PARAM id="wild" value="0.8"/><PARAM id="twin" value="0"/></Tumbrix>)"));
    // The first block lets the processor notice the new values. After 32 samples the fade-out is
    // still running, so the change must show as pending.
    play (32);
    EXPECT_TRUE (p.chain.changePending());

    // The 12 ms fade-out at 48 kHz takes 577 samples; 1024 is enough for the swap.
    play (1024);

    EXPECT_FALSE (p.chain.changePending());
    EXPECT_EQ (p.chain.appliedSettings().roll, 1234);
    EXPECT_FLOAT_EQ (p.chain.appliedSettings().wild, 0.8f);
    EXPECT_FALSE (p.chain.appliedSettings().twin);
}
} // namespace
