/*
 * Tests the plug-in's window against a real processor, from layout and text to painting and memory
 * use. A typical test changes parameters through the processor or fires a control's callback,
 * calls timerCallback itself so the editor takes in the new state, then reads the editor's fields
 * or pixels. The EditorTest fixture opens a fresh processor and window for each test and closes
 * them in the order a host would. Text and title functions that need no window are called as
 * statics, and the lifetime test builds its own processor so that it can run audio on a second
 * thread.
 */
#include "AllocationCounter.h"
#include "LevelMatchTable.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace
{
// Takes the value in the parameter's own units, such as 1234 for the roll or -6 for the output in
// dB, and converts it to the 0 to 1 scale that setValueNotifyingHost expects. The id must exist,
// since the pointer is used unchecked.
void setPlain (TumbrixProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Reads the value back in the parameter's own units, the counterpart of setPlain. The id must
// exist here too.
float plain (TumbrixProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// The roll is stored as a float that has been through the 0 to 1 scale, so it is rounded rather
// than truncated: 1233.9999 must read as 1234.
int roll (TumbrixProcessor& processor)
{
    return juce::roundToInt (plain (processor, "roll"));
}

// Paints the component and its children at one pixel per unit, so component coordinates serve as
// pixel coordinates in the tests. The software image type keeps the pixels in ordinary memory,
// where getPixelAt can read them without a native surface.
juce::Image paintIntoImage (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

/** A processor and the editor a host gets from it, closed before the processor goes. */
class EditorTest : public ::testing::Test
{
protected:
    // Also called in mid-test, after close, to get a second window on the same processor.
    // createEditorIfNeeded hands back an editor that is still active, so calling this without
    // close first would give no new window. The ASSERT leaves only this function; when it fails
    // during SetUp, the framework skips the test body.
    void open()
    {
        editor.reset (dynamic_cast<TumbrixEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    // As a host does: the processor lets go of its editor before the editor goes.
    void close()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void SetUp() override { open(); }
    void TearDown() override { close(); }

    // Milliseconds on the same clock that tumbledSince compares with the dice's rollStart.
    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    // True if the latest tumble began between start and this moment. Dice at rest hold -10000 in
    // rollStart, and an earlier tumble holds a time before start, so neither passes.
    bool tumbledSince (double start) const { return editor->dice.rollStart >= start && editor->dice.rollStart <= now(); }

    // Declared before the editor, so it is destroyed after it: members go in reverse order, and
    // the window works on this processor.
    TumbrixProcessor processor;
    std::unique_ptr<TumbrixEditor> editor;
};

//==============================================================================
// Layout at the standard size.

/** A knob's text box, in the editor's coordinates: 78 x 18, centred below the knob. */
juce::Rectangle<int> textBoxOf (const juce::Slider& knob)
{
    // A slider's text box is a child Label whose bounds are relative to the slider, so the knob's
    // position is added. For the knob at (456, 110), 114 wide, the box starts (114 - 78) / 2 = 18
    // in and 92 down, which gives (474, 202).
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getBounds() + knob.getPosition();

    // With no label found, the empty rectangle differs from each expected one, so the layout test
    // fails instead of crashing.
    return {};
}

// One row of the layout table. The bounds are given as a function and not as a value because the
// rows are built before a fixture has opened an editor to measure.
struct Placed
{
    const char* name;
    std::function<juce::Rectangle<int> (const TumbrixEditor&)> bounds;
    juce::Rectangle<int> expected;
};

// Found by the test framework through the argument's namespace, so it has to stay beside the type.
// Without it, a failure would print the struct's raw bytes.
void PrintTo (const Placed& p, std::ostream* os) { *os << p.name; }

// EditorTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class EditorLayout : public EditorTest, public ::testing::WithParamInterface<Placed>
{
};

TEST_P (EditorLayout, PlacesEachElementWhereTheWindowsTableSays)
{
    // Only the size counts here, so the window's own position is dropped before comparing.
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 940, 700));
    EXPECT_EQ (GetParam().bounds (*editor), GetParam().expected);
}

// Rectangles are x, y, width, height in the editor's coordinates, and neighbours depend on each
// other: the knobs abut (456 + 114 = 570, 570 + 114 = 684), the chain and scope leave 14 at both
// sides (14 + 912 = 926 of 940), and the link ends at the bottom edge (672 + 28 = 700). The names
// become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P (Standard,
                          EditorLayout,
                          ::testing::Values (Placed { "Header", [] (const TumbrixEditor& e)
                                                      { return e.headerArea; },
                                                      { 0, 0, 940, 70 } },
                                             Placed { "Link", [] (const TumbrixEditor& e)
                                                      { return e.link.getBounds(); },
                                                      { 0, 672, 940, 28 } },
                                             Placed { "Dice", [] (const TumbrixEditor& e)
                                                      { return e.dice.getBounds(); },
                                                      { 14, 80, 250, 98 } },
                                             Placed { "Roll", [] (const TumbrixEditor& e)
                                                      { return e.rollButton.getBounds(); },
                                                      { 14, 180, 250, 32 } },
                                             Placed { "Back", [] (const TumbrixEditor& e)
                                                      { return e.backButton.getBounds(); },
                                                      { 74, 215, 130, 24 } },
                                             Placed { "Readout", [] (const TumbrixEditor& e)
                                                      { return e.readoutArea; },
                                                      { 274, 80, 170, 160 } },
                                             Placed { "KnobPanel", [] (const TumbrixEditor& e)
                                                      { return e.knobArea; },
                                                      { 448, 80, 478, 160 } },
                                             Placed { "Wild", [] (const TumbrixEditor& e)
                                                      { return e.wildKnob.getBounds(); },
                                                      { 456, 110, 114, 110 } },
                                             Placed { "Mix", [] (const TumbrixEditor& e)
                                                      { return e.mixKnob.getBounds(); },
                                                      { 570, 110, 114, 110 } },
                                             Placed { "Output", [] (const TumbrixEditor& e)
                                                      { return e.outKnob.getBounds(); },
                                                      { 684, 110, 116, 110 } },
                                             Placed { "WildTextBox", [] (const TumbrixEditor& e)
                                                      { return textBoxOf (e.wildKnob); },
                                                      { 474, 202, 78, 18 } },
                                             Placed { "MixTextBox", [] (const TumbrixEditor& e)
                                                      { return textBoxOf (e.mixKnob); },
                                                      { 588, 202, 78, 18 } },
                                             Placed { "OutputTextBox", [] (const TumbrixEditor& e)
                                                      { return textBoxOf (e.outKnob); },
                                                      { 703, 202, 78, 18 } },
                                             Placed { "TwinDice", [] (const TumbrixEditor& e)
                                                      { return e.twinButton.getBounds(); },
                                                      { 803, 133, 112, 28 } },
                                             Placed { "LevelMatch", [] (const TumbrixEditor& e)
                                                      { return e.matchButton.getBounds(); },
                                                      { 803, 169, 112, 28 } },
                                             Placed { "Chain", [] (const TumbrixEditor& e)
                                                      { return e.chain.getBounds(); },
                                                      { 14, 252, 912, 148 } },
                                             Placed { "Scope", [] (const TumbrixEditor& e)
                                                      { return e.scope.getBounds(); },
                                                      { 14, 412, 912, 250 } },
                                             // The controls for exploring, in what the elements above leave free.
                                             Placed { "Forward", [] (const TumbrixEditor& e)
                                                      { return e.forwardButton.getBounds(); },
                                                      { 208, 215, 56, 24 } },
                                             Placed { "SlotSwitch", [] (const TumbrixEditor& e)
                                                      { return e.slotSwitch.getBounds(); },
                                                      { 771, 85, 58, 20 } },
                                             Placed { "CopyToOtherSlot", [] (const TumbrixEditor& e)
                                                      { return e.copySlotButton.getBounds(); },
                                                      { 835, 85, 80, 20 } },
                                             Placed { "FavouriteStar", [] (const TumbrixEditor& e)
                                                      { return e.starButton.getBounds(); },
                                                      { 418, 148, 20, 20 } },
                                             Placed { "FavouritesButton", [] (const TumbrixEditor& e)
                                                      { return e.listButton.getBounds(); },
                                                      { 280, 148, 20, 20 } },
                                             Placed { "FavouritesPanelWithItsShadow", [] (const TumbrixEditor& e)
                                                      { return e.favouritesPanel.getBounds(); },
                                                      { 262, 234, 424, 358 } }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
// The readout's line.

struct ReadoutCase
{
    int roll;
    bool twin;
    const char* line;
};

// Shows the roll and the switch in failure messages in place of raw bytes.
void PrintTo (const ReadoutCase& c, std::ostream* os) { *os << c.roll << (c.twin ? " twin on" : " twin off"); }

class EditorReadout : public EditorTest, public ::testing::WithParamInterface<ReadoutCase>
{
};

// Goes through the parameters, so it covers the editor's reading of the roll and the switch as
// well as the wording. No tick is needed: currentReadoutLine is asked directly.
TEST_P (EditorReadout, NamesDieOneAndDieTwoOnlyWhileTwinIsOn)
{
    setPlain (processor, "roll", (float) GetParam().roll);
    setPlain (processor, "twin", GetParam().twin ? 1.0f : 0.0f);

    EXPECT_EQ (editor->currentReadoutLine(), GetParam().line);
}

// The expected faces follow roll % 6 + 1 for die 1 and (roll / 6) % 6 + 1 for die 2. For 9999 that
// is 3 + 1 = 4 and 1666 % 6 + 1 = 5. Rolls 35 and 36 stand on either side of the point where both
// dice wrap from 6 back to 1.
INSTANTIATE_TEST_SUITE_P (Rolls,
                          EditorReadout,
                          ::testing::Values (ReadoutCase { 7, true, "the dice show 2 and 2" },
                                             ReadoutCase { 7, false, "the dice show 2" },
                                             ReadoutCase { 1, true, "the dice show 2 and 1" },
                                             ReadoutCase { 6, true, "the dice show 1 and 2" },
                                             ReadoutCase { 35, true, "the dice show 6 and 6" },
                                             ReadoutCase { 36, true, "the dice show 1 and 1" },
                                             ReadoutCase { 40, false, "the dice show 5" },
                                             ReadoutCase { 9999, true, "the dice show 4 and 5" }),
                          [] (const auto& testCase)
                          { return "Roll" + std::to_string (testCase.param.roll) + (testCase.param.twin ? "TwinOn" : "TwinOff"); });

// Reads the line with matching off, then on, and expects the second to be the first plus the level
// text, so the dice wording is not spelt out again. No audio is processed here, and the expected
// figure comes from the table; the glide test further down covers the gain while audio runs.
TEST_F (EditorTest, WithLevelMatchOnTheReadoutAddsTheRollsGain)
{
    for (const auto& [roll, wild, twin] : { std::tuple { 2894, 0.5f, true }, std::tuple { 7, 0.25f, false }, std::tuple { 9999, 0.6f, true } })
    {
        setPlain (processor, "roll", (float) roll);
        setPlain (processor, "wild", wild);
        setPlain (processor, "twin", twin ? 1.0f : 0.0f);
        // Has to be reset on each pass, because the pass before left matching on and the plain
        // line is read next.
        setPlain (processor, "match", 0.0f);
        const auto without = editor->currentReadoutLine();
        setPlain (processor, "match", 1.0f);

        // The table's value, in dB to one decimal, with a true minus sign.
        const auto decibels = tumbrix::levelMatch::gainDecibels (roll, wild, twin);
        // The magnitude is formatted without its sign, since the String would put an ASCII hyphen
        // where the readout has a true minus.
        const auto shown = juce::String (std::abs (std::round (decibels * 10.0f) / 10.0f), 1);
        // The sign is chosen after rounding: -0.04 times 10 rounds to zero, so it gets no sign and
        // reads 0.0, not a negative zero.
        const auto sign = std::round (decibels * 10.0f) == 0.0f ? juce::String() : juce::String (decibels < 0.0f ? juce::CharPointer_UTF8 ("\xe2\x88\x92") : juce::CharPointer_UTF8 ("+"));
        EXPECT_EQ (editor->currentReadoutLine(), without + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 level ")) + sign + shown + " dB") << roll;
    }
}

// A gain and the whole line it should give for roll 2894, whose dice are 2894 % 6 + 1 = 3 and 482
// % 6 + 1 = 3.
struct LevelText
{
    float decibels;
    const char* text;
};

TEST (EditorReadoutLevel, OneDecimalWithATrueMinusSign)
{
    // The literals are split after the minus sign because a hex escape swallows each hex digit
    // that follows: joined up, the 6 of 6.2 would become part of the last escape. The cases cover
    // rounding down (-6.24), rounding up (5.85 to 5.9), a whole number that keeps its decimal, and
    // a tiny negative that must lose its sign.
    for (const auto& c : { LevelText { -6.2f, "the dice show 3 and 3 \xc2\xb7 level \xe2\x88\x92"
                                              "6.2 dB" },
                           LevelText { -6.24f, "the dice show 3 and 3 \xc2\xb7 level \xe2\x88\x92"
                                               "6.2 dB" },
                           LevelText { 5.85f, "the dice show 3 and 3 \xc2\xb7 level +5.9 dB" },
                           LevelText { 12.0f, "the dice show 3 and 3 \xc2\xb7 level +12.0 dB" },
                           LevelText { -0.04f, "the dice show 3 and 3 \xc2\xb7 level 0.0 dB" },
                           LevelText { 0.0f, "the dice show 3 and 3 \xc2\xb7 level 0.0 dB" } })
        EXPECT_EQ (TumbrixEditor::readoutLine (2894, true, true, c.decibels), juce::String (juce::CharPointer_UTF8 (c.text))) << c.decibels;

    // With matching off, the gain passed in is ignored and no level text is added.
    EXPECT_EQ (TumbrixEditor::readoutLine (2894, true, false, -6.2f), "the dice show 3 and 3");
}

TEST_F (EditorTest, WithLevelMatchOnTheReadoutShowsTheGainAsItGlides)
{
    // A low tone through a high pass (roll 267): the trim glides a long way up, at most 12 dB a
    // second. Ticked about every 32 ms, as the window's timer does, the readout shows the gain the
    // chain publishes, to a tenth of a dB, stepping through the glide rather than leaping.
    setPlain (processor, "roll", 267.0f);
    setPlain (processor, "match", 1.0f);
    // Three blocks of 512 samples at 48000 Hz last 1536 / 48000 = 0.032 s, the tick length used
    // for the limits below.
    constexpr int blockSize = 512, blocksPerTick = 3;
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> shown;
    // Runs on across blocks, so the sine keeps its phase; restarting it at each block would add
    // clicks that alter the measured loudness.
    int sample = 0;

    // Turns the readout's text back into a number. The minus sign is a multi-byte character that
    // getFloatValue does not read, so it is tested for separately and then stripped along with
    // anything else that is not a digit or a point.
    const auto shownDecibels = [this]
    {
        const auto line = editor->currentReadoutLine();
        const auto number = line.fromLastOccurrenceOf (juce::CharPointer_UTF8 ("level "), false, false).upToFirstOccurrenceOf (" dB", false, false);
        return (number.startsWith (juce::CharPointer_UTF8 ("\xe2\x88\x92")) ? -1.0f : 1.0f) * number.retainCharacters ("0123456789.").getFloatValue();
    };

    // 3 * 48000 / 512 gives 281 blocks, close to three seconds. Ticking on blocks 0, 3, 6 and so
    // on yields 94 readings.
    for (int b = 0; b < 3 * 48000 / blockSize; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.3f * std::sin (juce::MathConstants<float>::twoPi * 110.0f * (float) sample / 48000.0f));

        processor.processBlock (block, midi);

        if (b % blocksPerTick != 0)
            continue;

        editor->timerCallback();
        // Audio and ticks share one thread here, so the gain cannot move between the tick and this
        // load, and the two figures may be compared directly.
        const float published = juce::Decibels::gainToDecibels (processor.chain.totalMatchGain.load());
        shown.push_back (shownDecibels());
        // Rounding to a tenth is off by at most 0.05 dB; the extra 0.0001 absorbs float error. It
        // is an ASSERT because the later checks make no sense once the readings are wrong.
        ASSERT_NEAR (shown.back(), published, 0.05f + 1.0e-4f) << "tick " << shown.size();
    }

    const float tickSeconds = (float) (blocksPerTick * blockSize) / 48000.0f;
    int steps = 0;

    for (size_t k = 1; k < shown.size(); ++k)
    {
        // The glide may cover 12 * 0.032 = 0.384 dB in a tick, and each of the two readings may be
        // rounded by 0.05, hence the added 0.1. A jump above about 0.484 dB therefore means that
        // the display leapt.
        EXPECT_LE (std::abs (shown[k] - shown[k - 1]), 12.0f * tickSeconds + 0.1f + 1.0e-4f) << "tick " << k;
        steps += shown[k] != shown[k - 1] ? 1 : 0;
    }

    // Without a long rise, a readout that never moved would meet the step limit above.
    EXPECT_GT (shown.back() - shown.front(), 10.0f) << "a long glide";
    // Follows from the two limits together: more than 10 dB in steps of at most 0.484 dB takes at
    // least 21 changes.
    EXPECT_GT (steps, 20) << "shown on its way";
}

//==============================================================================
// The title.

TEST (EditorTitle, SplitsTheUpperCasedNameAtItsFirstSpace)
{
    // With no space in the name, the whole of it goes to the bold part and the light part stays
    // empty.
    const auto plainName = TumbrixEditor::splitTitle ("Tumbrix");
    EXPECT_EQ (plainName.light, "");
    EXPECT_EQ (plainName.bold, "TUMBRIX");

    // The outer spaces are trimmed before the split, or the first space would be the leading one.
    // Later spaces stay in the bold part.
    const auto spaced = TumbrixEditor::splitTitle ("  big dice box ");
    EXPECT_EQ (spaced.light, "BIG");
    EXPECT_EQ (spaced.bold, "DICE BOX");
}

// The title's width measured here with the framework's fonts, as the header lays it out.
float measuredWidth (const juce::String& light, const juce::String& bold, float size)
{
    // The extra spacing is a proportion of the font's height, so it scales with the size tried, as
    // the gap below does.
    const auto font = [size] (const char* style)
    { return neon::font (size, style).withExtraKerningFactor (0.16f); };
    // The gap of 0.35 times the size belongs to the light part, so a title without one has no gap.
    // At size 20 it is 7 units.
    const float lightPart = light.isEmpty() ? 0.0f : font ("Ultra Light").getStringWidthFloat (light) + 0.35f * size;
    return lightPart + font ("Demi Bold").getStringWidthFloat (bold);
}

// One room to fit a title into. The room is described by a size at which the title would just fit,
// so the cases do not depend on the exact widths of the installed fonts.
struct TitleCase
{
    const char* name;
    const char* light;
    const char* bold;
    float startSize;
    float fitsAt; // the room given is the title's width at this size, plus slack
    // Added to that width, and negative for a room slightly too narrow. When fitsAt is 0, this
    // alone is the room.
    float slack;
    float expected;
};

// Prints the case's name in failure messages in place of raw bytes.
void PrintTo (const TitleCase& c, std::ostream* os) { *os << c.name; }

class EditorTitleFits : public ::testing::TestWithParam<TitleCase>
{
};

TEST_P (EditorTitleFits, ShrinksByWholeUnitsNeverBelowFourteen)
{
    const auto& c = GetParam();
    // For fitsAt 20 and slack -0.01, the room is a hair less than the title needs at 20, so the
    // search has to go on to 19.
    const float room = c.fitsAt > 0.0f ? measuredWidth (c.light, c.bold, c.fitsAt) + c.slack : c.slack;

    EXPECT_FLOAT_EQ (TumbrixEditor::fitTitleSize ({ c.light, c.bold }, c.startSize, room), c.expected);
}

// A start of 27 steps 26, 25 and so on, which is why exact fits land on whole sizes. A start of
// 25.6 keeps its fraction and can stop at 20.6. With no room it comes down to 14.6, and the next
// step would be 13.6, so the limit of 14 itself is expected. The 0.01 of slack keeps rounding in
// the width sums from deciding a case.
INSTANTIATE_TEST_SUITE_P (Rooms,
                          EditorTitleFits,
                          ::testing::Values (TitleCase { "AmpleRoomKeepsTheStart", "", "TUMBRIX", 27.0f, 27.0f, 50.0f, 27.0f },
                                             TitleCase { "ExactFitAtTwenty", "", "TUMBRIX", 27.0f, 20.0f, 0.01f, 20.0f },
                                             TitleCase { "JustTooNarrowForTwenty", "", "TUMBRIX", 27.0f, 20.0f, -0.01f, 19.0f },
                                             TitleCase { "LightPartAndGapCount", "BIG", "DICE BOX", 27.0f, 22.0f, 0.01f, 22.0f },
                                             TitleCase { "LightPartJustTooWide", "BIG", "DICE BOX", 27.0f, 22.0f, -0.01f, 21.0f },
                                             TitleCase { "NoRoomStopsAtFourteen", "", "TUMBRIX", 27.0f, 0.0f, 0.0f, 14.0f },
                                             TitleCase { "FractionalStartStopsAtFourteen", "", "TUMBRIX", 25.6f, 0.0f, 0.0f, 14.0f },
                                             TitleCase { "FractionalStartSteps", "", "TUMBRIX", 25.6f, 20.6f, 0.01f, 20.6f }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
// Actions and the timer.

TEST_F (EditorTest, OpeningShowsTheRollAtRestAndBackOnlyWithAHistory)
{
    // A new processor starts at roll 7 with an empty history. -10000 is the dice's start time at
    // rest, so the first tick must not take the starting roll for a change.
    editor->timerCallback();
    EXPECT_EQ (editor->dice.rollStart, -10000.0);
    EXPECT_EQ (editor->lastRoll, 7);
    EXPECT_FALSE (editor->backButton.isEnabled());

    // The window is closed first, so the throw happens with no editor to see it. The new editor
    // has to pick up both the roll and the history when it is opened.
    close();
    processor.rollDice();
    const int thrown = roll (processor);
    open();
    editor->timerCallback();

    EXPECT_EQ (editor->dice.rollStart, -10000.0) << "a roll changed before the window opened does not tumble";
    EXPECT_EQ (editor->lastRoll, thrown);
    EXPECT_TRUE (editor->backButton.isEnabled());
}

TEST_F (EditorTest, RollAndDiceClickThrowTumbleAndEnableBack)
{
    // Settles the starting state, so that a tumble seen later comes from the action under test.
    editor->timerCallback();

    // Both are callbacks of the same type and are called directly, which leaves out mouse events
    // and the message loop. Each must do the full throw by itself: the loop makes no timerCallback
    // of its own.
    for (auto* action : { &editor->rollButton.onClick, &editor->dice.onRoll })
    {
        const int before = roll (processor);
        const double start = now();
        (*action)();

        EXPECT_NE (roll (processor), before);
        // The history receives the roll being left, not the new one; BACK relies on this.
        EXPECT_EQ (processor.rollHistory.getLast(), before);
        EXPECT_TRUE (tumbledSince (start));
        EXPECT_EQ (editor->lastRoll, roll (processor)) << "the tick runs at once";
        EXPECT_TRUE (editor->backButton.isEnabled());
    }
}

// After two throws the history holds first and second, while the third roll is current. Each BACK
// takes the last entry off and makes it the roll, so the button goes off exactly when first is
// restored.
TEST_F (EditorTest, BackWalksTheHistoryBackThenIsDisabled)
{
    editor->timerCallback();
    const int first = roll (processor);
    editor->rollButton.onClick();
    const int second = roll (processor);
    editor->rollButton.onClick();

    editor->backButton.onClick();
    EXPECT_EQ (roll (processor), second);
    EXPECT_TRUE (editor->backButton.isEnabled());

    editor->backButton.onClick();
    EXPECT_EQ (roll (processor), first);
    EXPECT_FALSE (editor->backButton.isEnabled());
    EXPECT_TRUE (processor.rollHistory.isEmpty());

    // The button is disabled by now, but calling onClick directly passes that by and reaches the
    // handler with nothing to go back to.
    const double start = now();
    editor->backButton.onClick();
    EXPECT_EQ (roll (processor), first) << "BACK with an empty history changes nothing";
    EXPECT_TRUE (tumbledSince (start)) << "but still restarts the tumble";
}

// Covers automation or a preset: the parameter moves without rollDice, so the editor learns of it
// only by comparing rolls in its tick.
TEST_F (EditorTest, ARollChangedByTheHostTumblesAtTheNextTick)
{
    editor->timerCallback();
    setPlain (processor, "roll", 1234.0f);
    EXPECT_EQ (editor->dice.rollStart, -10000.0) << "nothing moves before the tick";

    // Taken after the parameter change and just before the tick, so the tumble is tied to the tick
    // and not to the change.
    const double start = now();
    editor->timerCallback();
    EXPECT_TRUE (tumbledSince (start));
    EXPECT_EQ (editor->lastRoll, 1234);
    EXPECT_TRUE (processor.rollHistory.isEmpty()) << "only throws add to the history";
}

TEST_F (EditorTest, MovingOnlyWildIsSeenButDoesNotTumble)
{
    editor->timerCallback();
    // Wild shapes the same roll, so the tick should record the new value and leave the dice still.
    setPlain (processor, "wild", 0.9f);
    editor->timerCallback();

    EXPECT_EQ (editor->dice.rollStart, -10000.0);
    EXPECT_FLOAT_EQ (editor->lastWild, 0.9f);
}

TEST_F (EditorTest, KnobsAndSwitchMoveTheParametersAndFollowTheHost)
{
    // sendNotificationSync runs the listeners before setValue returns, so the parameters can be
    // read straight afterwards with no message loop.
    editor->wildKnob.setValue (0.25, juce::sendNotificationSync);
    editor->mixKnob.setValue (0.4, juce::sendNotificationSync);
    editor->outKnob.setValue (-6.0, juce::sendNotificationSync);
    editor->twinButton.setToggleState (false, juce::sendNotificationSync);
    editor->matchButton.setToggleState (true, juce::sendNotificationSync);

    EXPECT_EQ (plain (processor, "match"), 1.0f);
    EXPECT_FLOAT_EQ (plain (processor, "wild"), 0.25f);
    EXPECT_FLOAT_EQ (plain (processor, "mix"), 0.4f);
    EXPECT_FLOAT_EQ (plain (processor, "out"), -6.0f);
    EXPECT_EQ (plain (processor, "twin"), 0.0f);

    // Now the other way, with values that differ from those set above so that a control that
    // failed to follow would show. The controls update at once when the change is made on the
    // message thread.
    setPlain (processor, "wild", 0.8f);
    setPlain (processor, "mix", 0.1f);
    setPlain (processor, "out", 6.5f);
    setPlain (processor, "twin", 1.0f);
    setPlain (processor, "match", 0.0f);

    EXPECT_FALSE (editor->matchButton.getToggleState());
    // The control holds a double and the parameter a float that went through the 0 to 1 scale, so
    // a small tolerance is needed.
    EXPECT_NEAR (editor->wildKnob.getValue(), 0.8, 1e-6);
    EXPECT_NEAR (editor->mixKnob.getValue(), 0.1, 1e-6);
    EXPECT_NEAR (editor->outKnob.getValue(), 6.5, 1e-5);
    EXPECT_TRUE (editor->twinButton.getToggleState());
    // Taken from the parameter's formatting, and not from the slider's default of a bare number.
    EXPECT_EQ (editor->outKnob.getTextFromValue (editor->outKnob.getValue()), "6.5 dB") << "the parameter's own text";
    EXPECT_EQ (editor->wildKnob.getTextFromValue (editor->wildKnob.getValue()), "80%");
}

TEST_F (EditorTest, TooltipsAndLinkTexts)
{
    EXPECT_EQ (editor->rollButton.getTooltip(), "Throw the dice: a new set of effects.");
    EXPECT_EQ (editor->backButton.getTooltip(), "Go back to the roll before.");
    EXPECT_EQ (editor->dice.getTooltip(), "Click the dice to roll. Die 1 is the classic six effects, die 2 adds six more.");
    EXPECT_EQ (editor->twinButton.getTooltip(), "Switch the second die on or off. Off gives the sound of version 1.");
    EXPECT_EQ (editor->matchButton.getTooltip(), "Bring every throw to the same loudness, so you judge the effect and not the volume.");
    EXPECT_EQ (editor->matchButton.getButtonText(), "LEVEL MATCH");
    EXPECT_EQ (editor->wildKnob.getTooltip(), "How far each effect goes. It keeps the same roll.");
    EXPECT_EQ (editor->mixKnob.getTooltip(), "Dry to effected.");
    EXPECT_EQ (editor->outKnob.getTooltip(), "Output level.");

    EXPECT_EQ (editor->link.getButtonText(), "Like it? See the other Quorvel plug-ins at quorvel.example");
    // Passing true includes the query part, which would otherwise be left out of the comparison.
    EXPECT_EQ (editor->link.getURL().toString (true), "https://quorvel.example/?ref=tumbrix");
}

/** Every tooltip of the window's components, with the component's middle in the window. */
void collectTooltips (juce::Component& window, juce::Component& component, std::vector<std::pair<juce::String, juce::Point<int>>>& tips)
{
    // Not each component offers a tooltip, hence the cast. Empty tips are skipped, and the centre
    // is converted to the window's coordinates, since nested components have their own.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        if (auto tip = client->getTooltip(); tip.isNotEmpty())
            tips.emplace_back (tip, window.getLocalArea (&component, component.getLocalBounds()).getCentre());

    // Goes down through the whole tree, including components that are hidden at the moment.
    for (auto* child : component.getChildren())
        collectTooltips (window, *child, tips);
}

TEST_F (EditorTest, EveryTooltipOfTheWindowShowsWhole)
{
    // The states that give the longest tips: keeps of each kind, the second die's ignored, and no roll fitting.
    const std::function<void()> states[] = {
        [] {},
        [this]
        {
            // The states run in order on the same processor and are not undone, so each adds to
            // those before. The last one sets the echo block to off after this one set it to on,
            // and it runs with the second die already off.
            processor.setKeep (tumbrix::echoBlock, tumbrix::Keep::on);
            processor.setKeep (tumbrix::ringModBlock, tumbrix::Keep::off);
        },
        [this]
        { setPlain (processor, "twin", 0.0f); },
        [this]
        {
            for (const auto block : { tumbrix::filterBlock, tumbrix::gritBlock, tumbrix::chorusBlock, tumbrix::echoBlock, tumbrix::spaceBlock })
                processor.setKeep (block, tumbrix::Keep::off);
        },
    };

    int shown = 0;

    for (const auto& state : states)
    {
        state();
        // The tick lets the editor take in the new state before the tips are gathered.
        editor->timerCallback();

        std::vector<std::pair<juce::String, juce::Point<int>>> tips;
        collectTooltips (*editor, *editor, tips);

        for (const auto& [tip, where] : tips)
        {
            // Shows the tip directly, without a mouse resting on the component. The tooltip window
            // sizes its box for this text, and that box is what the checks measure.
            editor->tooltips.displayTip (where, tip);
            const auto box = editor->tooltips.getBounds();
            EXPECT_TRUE (editor->getLocalBounds().contains (box)) << tip;

            // The tip painted in the middle of a canvas three times its size: whatever the box cuts
            // off would show around it.
            const int w = box.getWidth(), h = box.getHeight();
            juce::Image canvas (juce::Image::ARGB, 3 * w, 3 * h, true, juce::SoftwareImageType());
            {
                juce::Graphics g (canvas);
                // Moves the drawing so that the box covers the middle ninth of the canvas, from
                // (w, h) up to but not including (2w, 2h). Text that overflows on any side then
                // lands on transparent pixels.
                g.setOrigin ({ w, h });
                editor->lnf.drawTooltip (g, tip, w, h);
            }

            int outside = 0, text = 0;

            for (int y = 0; y < canvas.getHeight(); ++y)
                for (int x = 0; x < canvas.getWidth(); ++x)
                {
                    const auto p = canvas.getPixelAt (x, y);
                    const bool inBox = x >= w && x < 2 * w && y >= h && y < 2 * h;
                    // The canvas starts fully transparent, so a pixel outside the box with any
                    // alpha was painted by the tip.
                    outside += ! inBox && p.getAlpha() > 0 ? 1 : 0;
                    text += inBox && p.getBrightness() > 0.6f ? 1 : 0;
                }

            EXPECT_EQ (outside, 0) << "cut off: " << tip;
            // Catches a tip that fits only because its text was dropped. A tip of 16 characters
            // must leave more than 64 bright pixels.
            EXPECT_GT (text, 4 * tip.length()) << "little text drawn: " << tip;
            ++shown;
        }

        editor->tooltips.hideTip();
    }

    // Guards against a vacuous pass: with no tips found, the loops above would check nothing. Four
    // states of 24 tips make 96.
    EXPECT_GE (shown, 4 * 24) << "every state has at least the buttons', switches', knobs', dice's, number's and twelve pins' tips";
}

//==============================================================================
// Painting.

TEST_F (EditorTest, PaintsHeaderLogoAndReadoutWhereTheyBelong)
{
    const auto image = paintIntoImage (*editor);

    // The header band's gradient at its middle row, right of every text, and its hairline.
    const auto middle = image.getPixelAt (930, 35);
    // Row 35 of 70 is halfway, so the expected colour is the mean of the two ends: red (0x2A +
    // 0x22) / 2 = 0x26. The tolerance of 2 allows for the gradient's rounding.
    const auto band = juce::Colour (0xFF2A3441).interpolatedWith (juce::Colour (0xFF222A35), 35.0f / 70.0f);
    EXPECT_NEAR (middle.getRed(), band.getRed(), 2);
    EXPECT_NEAR (middle.getGreen(), band.getGreen(), 2);
    EXPECT_NEAR (middle.getBlue(), band.getBlue(), 2);
    // Row 69 is the header's last, where the hairline lies. It is compared with row 67, in the
    // band just above, so the check does not depend on an exact line colour.
    EXPECT_GT (image.getPixelAt (930, 69).getBrightness(), image.getPixelAt (930, 67).getBrightness() + 0.05f);

    // The logo square (18, 9, 52, 52): the lit die's face near its lower left is light.
    EXPECT_GT (image.getPixelAt (37, 40).getBrightness(), 0.75f);
    EXPECT_LT (image.getPixelAt (14, 35).getBrightness(), 0.3f) << "nothing left of the logo";

    // The roll number's box, (274, 128, 170, 60), holds light text; the gap beside it none.
    int lit = 0;

    for (int y = 128; y < 188; ++y)
        for (int x = 274; x < 444; ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

    EXPECT_GT (lit, 20);
    // x = 268 falls between the dice, which end at 264, and the readout, which starts at 274. The
    // cache has the window's size, so the same coordinates apply to both images.
    EXPECT_EQ (image.getPixelAt (268, 160), editor->bgCache.getPixelAt (268, 160)) << "only the background beside it";
}

TEST_F (EditorTest, BackgroundIsRenderedOnceAndReused)
{
    // The background is rendered at the first paint and not in the constructor, so this must be
    // checked before anything paints.
    EXPECT_FALSE (editor->bgCache.isValid());
    paintIntoImage (*editor);
    ASSERT_TRUE (editor->bgCache.isValid());
    EXPECT_EQ (editor->bgCache.getBounds(), juce::Rectangle<int> (0, 0, 940, 700));
    EXPECT_EQ (editor->bgCacheAccent, neon::Pal::orange.getARGB());

    // Comparing the pixel storage itself shows that the image was reused. Comparing colours would
    // not, as a second rendering would look the same.
    const auto* rendered = editor->bgCache.getPixelData();
    paintIntoImage (*editor);
    EXPECT_EQ (editor->bgCache.getPixelData(), rendered);

    // Top to bottom the vertical gradient runs from bgTop towards night1 (glows add only a little).
    const auto top = editor->bgCache.getPixelAt (900, 1);
    const auto bottom = editor->bgCache.getPixelAt (5, 698);
    EXPECT_NEAR (top.getRed(), neon::Pal::bgTop.getRed(), 6);
    EXPECT_NEAR (bottom.getBlue(), neon::Pal::night1.getBlue(), 6);
}

//==============================================================================
// Hosts open and close windows, sometimes while audio runs.

TEST (EditorLifetime, OpeningAndClosingFiftyTimesWhileAudioRunsLeaksAndAllocatesNothingOnTheAudioThread)
{
    constexpr int blockSize = 256;
    TumbrixProcessor processor;
    // A host gives the base class its rate and block size before preparing; prepareToPlay on its
    // own does not set them.
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> source (2, blockSize);
    // The fixed seed gives the same noise on each run.
    juce::Random random (7);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (channel, i, random.nextFloat() - 0.5f);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> audioAllocations { 0 };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           // Created after the buffers, so their own allocations are not counted.
                           // It has to count this thread alone: the main thread allocates windows
                           // at the same time, and the total is still expected to be zero.
                           const AllocationCounter counter;

                           while (running.load())
                           {
                               // processBlock writes its output over its input, so the noise is
                               // copied in afresh for each block and the output is not fed back.
                               for (int channel = 0; channel < 2; ++channel)
                                   buffer.copyFrom (channel, 0, source, channel, 0, blockSize);

                               processor.processBlock (buffer, midi);
                               blocks.fetch_add (1);
                           }

                           // Stored as the thread's last step and read after the join, so the
                           // count covers the complete run.
                           audioAllocations.store (counter.count()); });

    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* window = dynamic_cast<TumbrixEditor*> (editor.get());
        ASSERT_NE (window, nullptr);

        window->timerCallback();

        // Throws when i is 0, 5, up to 45, ten times in all, which is the history size expected at
        // the end.
        if (i % 5 == 0)
            window->rollButton.onClick();

        if (i % 10 == 0)
            paintIntoImage (*window);

        // Tells the processor while the window still exists; the unique_ptr destroys it at the end
        // of the pass. The next pass then gets a new window and not this one.
        processor.editorBeingDeleted (window);
    }

    // The audio thread has had time to pick up every new roll.
    while (blocks.load() < 200)
        std::this_thread::yield();

    running.store (false);
    // The join has to come before the checks, because the audio thread stores its count only after
    // leaving its loop.
    audio.join();

    EXPECT_EQ (audioAllocations.load(), 0u);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_EQ (processor.rollHistory.size(), 10);
}

TEST_F (EditorTest, ATickAllocatesNothingAfterConstruction)
{
    // Gives the processor one block with a sine on the left and silence on the right, so the ticks
    // below run after real audio has passed through.
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();

    for (int i = 0; i < 512; ++i)
        buffer.setSample (0, i, std::sin ((float) i * 0.05f));

    processor.processBlock (buffer, midi);
    // This first tick is left out of the count, so one-off allocations at the first run do not
    // matter; the later ticks must manage without any.
    editor->timerCallback();

    // Counts only the tick and the scope's refresh. Parameter changes are made before the call, so
    // what they allocate while notifying listeners is not included.
    const auto ticks = [this]
    {
        const AllocationCounter counter;
        editor->timerCallback();
        editor->scope.refresh();
        return counter.count();
    };

    EXPECT_EQ (ticks(), 0u) << "a quiet tick";

    // Differs from the starting roll of 7, so the next tick takes the path that starts a tumble.
    setPlain (processor, "roll", 4321.0f);
    EXPECT_EQ (ticks(), 0u) << "a tick that starts a tumble";

    setPlain (processor, "wild", 0.2f);
    EXPECT_EQ (ticks(), 0u) << "a tick that repaints the readout";
}

} // namespace
