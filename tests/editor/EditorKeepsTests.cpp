// Keeping blocks from the window: the pins in the chain view, clicked as a user clicks them, the
// line below the readout that counts the rolls that fit, and ROLL and the dice when none does. The
// counts are checked against the recipes themselves, rolled here for every roll.

#include "HeadlessWindow.h"
#include "Neon.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

using tumbrix::Keep;

namespace
{
// Converts from the parameter's own units to the 0 to 1 range the host side uses. A test that
// reads the window next has to tick it first.
void setPlain (TumbrixProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

using Keeps = std::vector<std::pair<int, Keep>>;

/** How many rolls from 1 to 9999 honour the keeps, from each roll's own recipe: what the window's
    count is checked against. The second die's keeps count only with twin on.
*/
int rollsHonouring (const Keeps& keeps, bool twin, float wild)
{
    // Tries the rolls one by one, and wild and twin must match the processor's, as the recipe is
    // made from all three. An empty list of keeps fits every roll and gives 9999.
    int count = 0;

    for (int roll = 1; roll <= 9999; ++roll)
    {
        const auto recipe = tumbrix::roll (roll, wild, twin);
        bool fits = true;

        // Blocks from phaserBlock upwards belong to the second die and are skipped with twin off.
        // The list should hold just on and off: a free entry would fall into the second branch and
        // be counted as off.
        for (const auto& [block, keep] : keeps)
            if (twin || block < tumbrix::phaserBlock)
                fits = fits && (keep == Keep::on ? recipe.active[block] : ! recipe.active[block]);

        count += fits ? 1 : 0;
    }

    return count;
}

/** The count line's words for a count, written out here: groups of three digits with a space. */
juce::String expectedLine (int count)
{
    // Separate from the window's own wording, so that a slip in either shows up as a difference.
    // It does not know the "only this roll" form, which a test has to spell out itself.
    if (count == 0)
        return "no roll keeps all of these";

    auto number = juce::String (count);

    // The remainder is padded to three digits: 1234 becomes "1 234", and 1005 becomes "1 005"
    // rather than "1 5". One space is enough, since counts stop at 9999.
    if (count >= 1000)
        number = juce::String (count / 1000) + " " + juce::String (count % 1000).paddedLeft ('0', 3);

    return number + (count == 1 ? " roll keeps your choice" : " rolls keep your choice");
}

/** A processor and its window on a headless desktop, where the pins are clicked. */
class KeepWindow
{
public:
    // The first tick brings the controls in line with the processor before any test looks at them.
    // The desktop comes last because it is built on the finished editor.
    KeepWindow()
    {
        editor.reset (dynamic_cast<TumbrixEditor*> (processor.createEditorIfNeeded()));
        editor->timerCallback();
        desk = std::make_unique<HeadlessWindow> (*editor);
    }

    // The reverse of the constructor: the desktop refers to the editor, and the processor has to
    // be told before its active editor is deleted.
    ~KeepWindow()
    {
        desk.reset();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // The pin is part of the chain view, so the reference is good only until the window closes.
    tumbrix::KeepControl& pin (int block) { return editor->chain.keeps[(size_t) block]; }

    // Unlike click() below, this does not tick the window. The tests read tooltips and the count
    // line right after it, so a click on a pin has to update them by itself.
    void clickPin (int block)
    {
        auto& control = pin (block);
        desk->clickAt (editor->getLocalArea (&control, control.getLocalBounds()).getCentre());
    }

    /** The keep reached by clicking a free pin: once for on, twice for off. */
    void keepByClicks (int block, Keep keep)
    {
        // Counts on the pin being free, since the cycle runs free, on, off: a pin already on would
        // turn off with the one click meant for on. Keep::free is no sensible target, as it would
        // take two clicks and end at off.
        for (int clicks = keep == Keep::on ? 1 : 2; clicks > 0; --clicks)
            clickPin (block);
    }

    void click (juce::Component& component)
    {
        desk->clickAt (editor->getLocalArea (&component, component.getLocalBounds()).getCentre());
        editor->timerCallback();
    }

    TumbrixProcessor processor;
    std::unique_ptr<TumbrixEditor> editor;
    std::unique_ptr<HeadlessWindow> desk;
};

//==============================================================================
TEST (KeepPins, AClickCyclesFreeOnOffFreeAndTheTooltipSaysWhatTheNextDoes)
{
    KeepWindow w;
    const int roll = w.processor.currentRoll();
    auto& pin = w.pin (tumbrix::echoBlock);

    // Entry i is what must hold after i clicks. The fourth repeats the first, which shows that
    // three clicks close the cycle.
    const std::pair<Keep, const char*> steps[] = {
        { Keep::free, "Keep ECHO on: every throw will have it." },
        { Keep::on, "Keep ECHO off: no throw will have it." },
        { Keep::off, "Let the dice choose ECHO again." },
        { Keep::free, "Keep ECHO on: every throw will have it." },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        if (i > 0)
            w.clickPin (tumbrix::echoBlock);

        EXPECT_EQ (w.processor.keep (tumbrix::echoBlock), steps[i].first) << "after " << i << " clicks";
        EXPECT_EQ (pin.getTooltip(), steps[i].second) << "after " << i << " clicks";
    }

    EXPECT_EQ (w.processor.currentRoll(), roll) << "a keep changes only the throws to come";
    EXPECT_TRUE (w.processor.rollHistory.isEmpty());

    // Goes over all the blocks, ECHO included, so a click that also moved a neighbour's keep would
    // be caught.
    for (int block = 0; block < tumbrix::numBlocks; ++block)
        EXPECT_EQ (w.processor.keep (block), Keep::free) << tumbrix::blockName (block);
}

TEST (KeepPins, EachSitsInItsOwnCellsHeaderClearOfTheNameAndThePlace)
{
    KeepWindow w;
    auto& chain = w.editor->chain;

    for (int block = 0; block < tumbrix::numBlocks; ++block)
    {
        const auto cell = chain.cellArea (block);
        const auto pin = w.pin (block).getBounds();
        // Measured with font, size and spacing given here, so these must stay the same as those
        // the chain view draws its names with, or the check says nothing about the real overlap.
        const auto name = neon::font (12.5f, "Demi Bold").withExtraKerningFactor (0.1f).getStringWidthFloat (tumbrix::blockName (block));

        EXPECT_TRUE (cell.contains (pin)) << tumbrix::blockName (block);
        EXPECT_LE (pin.getBottom(), cell.getY() + 26) << "above the cell's words";
        // The name is taken to begin 26 pixels into the cell: in a cell at x = 100 with a name 40
        // wide, the pin has to start beyond 166. On the other side 22 pixels stay free for the
        // place.
        EXPECT_GT ((float) pin.getX(), (float) cell.getX() + 26.0f + name) << "right of the name";
        EXPECT_LE (pin.getRight(), cell.getRight() - 22) << "left of a two-digit place";
    }
}

//==============================================================================
struct CountCase
{
    const char* name;
    bool twin;
    Keeps keeps;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure; without it the
// struct would appear as raw bytes.
void PrintTo (const CountCase& c, std::ostream* os) { *os << c.name; }

class CountLine : public ::testing::TestWithParam<CountCase>
{
};

TEST_P (CountLine, CountsTheRollsWhoseRecipesHonourTheKeepsSetByClicks)
{
    const auto& c = GetParam();
    KeepWindow w;
    // Set before the pins are clicked, because with twin off the second die's pins do not respond.
    setPlain (w.processor, "twin", c.twin ? 1.0f : 0.0f);
    setPlain (w.processor, "wild", 0.7f);
    w.editor->timerCallback();
    EXPECT_EQ (w.editor->currentKeepLine(), "") << "hidden while nothing is kept";

    // In the case TwinOffIgnoresTheSecondDie, the click on FLANGE falls on a greyed pin and leaves
    // it free. CHORUS, of the first die, is still kept, so the line shows a count and does not go
    // blank.
    for (const auto& [block, keep] : c.keeps)
        w.keepByClicks (block, keep);

    const int expected = rollsHonouring (c.keeps, c.twin, 0.7f);
    EXPECT_EQ (w.processor.rollsThatFit(), expected);
    EXPECT_EQ (w.editor->currentKeepLine(), expectedLine (expected));
    // Holds for cases where some other roll than the playing one fits. If the playing roll were
    // the sole match, the buttons would be refused with a count of 1, so a new case must avoid
    // that.
    EXPECT_EQ (w.editor->rollButton.isEnabled(), expected > 0);
    EXPECT_EQ (w.editor->dice.isEnabled(), expected > 0);
}

// The lambda turns the case names into test names, so they must be unique and made of letters,
// digits and underscores. The last case keeps off all five blocks listed for the first die, which
// leaves no roll and covers the refused buttons.
INSTANTIATE_TEST_SUITE_P (Keeps,
                          CountLine,
                          ::testing::Values (CountCase { "EchoOn", true, { { tumbrix::echoBlock, Keep::on } } },
                                             CountCase { "EchoSpaceOnGritOff", true, { { tumbrix::echoBlock, Keep::on }, { tumbrix::spaceBlock, Keep::on }, { tumbrix::gritBlock, Keep::off } } },
                                             CountCase { "BothDice", true, { { tumbrix::filterBlock, Keep::off }, { tumbrix::phaserBlock, Keep::on }, { tumbrix::stutterBlock, Keep::off }, { tumbrix::tapeBlock, Keep::on } } },
                                             CountCase { "TwinOffFirstDie", false, { { tumbrix::filterBlock, Keep::on }, { tumbrix::pulseBlock, Keep::off } } },
                                             CountCase { "TwinOffIgnoresTheSecondDie", false, { { tumbrix::chorusBlock, Keep::on }, { tumbrix::flangeBlock, Keep::on }, { tumbrix::ringModBlock, Keep::off } } },
                                             CountCase { "FiveFirstDieBlocksOff", true, { { tumbrix::filterBlock, Keep::off }, { tumbrix::gritBlock, Keep::off }, { tumbrix::chorusBlock, Keep::off }, { tumbrix::echoBlock, Keep::off }, { tumbrix::spaceBlock, Keep::off } } }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

TEST (CountLineText, GroupsThousandsWithASpace)
{
    // 999 and 1000 lie on either side of the first grouping, and 1000 and 10005 show that zeros
    // inside a group are kept.
    for (const auto& [count, text] : { std::pair (0, "0"), std::pair (7, "7"), std::pair (999, "999"), std::pair (1000, "1 000"), std::pair (1234, "1 234"), std::pair (9999, "9 999"), std::pair (10005, "10 005") })
        EXPECT_EQ (TumbrixEditor::countText (count), text);

    EXPECT_EQ (TumbrixEditor::keepLine (1), "1 roll keeps your choice");
    EXPECT_EQ (TumbrixEditor::keepLine (4213), "4 213 rolls keep your choice");
    // The second argument chooses the wording for a count of one that is the roll already playing.
    EXPECT_EQ (TumbrixEditor::keepLine (1, true), "only this roll keeps your choice");
}

//==============================================================================
TEST (NoRollFits, RollAndTheDiceAreRefusedUntilAKeepIsFreed)
{
    KeepWindow w;
    // Gives BACK somewhere to go, so that it can be seen to stay enabled while ROLL and the dice
    // are refused.
    w.processor.rollHistory.add (1234);
    w.editor->timerCallback();
    const int roll = w.processor.currentRoll();

    // At least two of the first die's blocks are always on.
    for (const auto block : { tumbrix::filterBlock, tumbrix::gritBlock, tumbrix::chorusBlock, tumbrix::echoBlock, tumbrix::spaceBlock })
        w.keepByClicks (block, Keep::off);

    EXPECT_EQ (w.editor->currentKeepLine(), "no roll keeps all of these");
    EXPECT_FALSE (w.editor->rollButton.isEnabled());
    EXPECT_FALSE (w.editor->dice.isEnabled());
    EXPECT_TRUE (w.editor->rollButton.getTooltip().startsWith ("No roll keeps all of these.")) << w.editor->rollButton.getTooltip();
    EXPECT_EQ (w.editor->dice.getTooltip(), w.editor->rollButton.getTooltip());
    EXPECT_TRUE (w.editor->backButton.isEnabled()) << "BACK still walks the history";

    // Both are clicked although disabled. The roll must stay and the history must keep its single
    // entry.
    w.click (w.editor->rollButton);
    w.click (w.editor->dice);
    EXPECT_EQ (w.processor.currentRoll(), roll);
    EXPECT_EQ (w.processor.rollHistory.size(), 1) << "nothing was thrown";

    // SPACE kept off becomes free: one click.
    w.clickPin (tumbrix::spaceBlock);
    // Twin on and wild at 0.5 are what a new processor starts with, as this test sets neither. If
    // those defaults change, the count here no longer matches the window's.
    const int fitting = rollsHonouring ({ { tumbrix::filterBlock, Keep::off }, { tumbrix::gritBlock, Keep::off }, { tumbrix::chorusBlock, Keep::off }, { tumbrix::echoBlock, Keep::off } }, true, 0.5f);
    // With more than one roll fitting, there is another to throw even if the playing one fits,
    // which the enabled buttons and the changed roll at the end depend on.
    ASSERT_GT (fitting, 1);
    EXPECT_EQ (w.editor->currentKeepLine(), expectedLine (fitting));
    EXPECT_TRUE (w.editor->rollButton.isEnabled());
    EXPECT_TRUE (w.editor->dice.isEnabled());
    EXPECT_EQ (w.editor->rollButton.getTooltip(), TumbrixEditor::rollTooltip);
    EXPECT_EQ (w.editor->dice.getTooltip(), TumbrixEditor::diceTooltip);

    w.click (w.editor->dice);
    EXPECT_NE (w.processor.currentRoll(), roll) << "the dice throw again";
}

TEST (NoRollFits, WhenOnlyThePlayingRollFitsTheThrowIsRefusedAndTheTooltipSaysSo)
{
    // A roll whose twelve blocks, on and off, no other roll shares: keeping all twelve as it has
    // them leaves it the only fitting roll.
    int unique = 0;
    // One counter for each way twelve blocks can be on or off: 2 to the power of 12 is 4096.
    std::array<int, 4096> rollsOfPattern {};
    // Indexed by the roll itself, so it has 10000 places and place 0 stays unused.
    std::vector<int> patternOf (10000, 0);

    for (int roll = 1; roll <= 9999; ++roll)
    {
        const auto recipe = tumbrix::roll (roll, 0.5f, true);

        // Bit n stands for block n: a roll with blocks 0 and 3 active gets 1 + 8 = 9.
        for (int block = 0; block < tumbrix::numBlocks; ++block)
            patternOf[(size_t) roll] |= recipe.active[block] ? 1 << block : 0;

        ++rollsOfPattern[(size_t) patternOf[(size_t) roll]];
    }

    // Stops at the first roll whose pattern was counted once. Rolls start at 1, so 0 can mean that
    // none has been found.
    for (int roll = 1; roll <= 9999 && unique == 0; ++roll)
        unique = rollsOfPattern[(size_t) patternOf[(size_t) roll]] == 1 ? roll : 0;

    // Without such a roll the rest of the test has no meaning, so it ends here.
    ASSERT_NE (unique, 0);

    KeepWindow w;
    setPlain (w.processor, "roll", (float) unique);
    w.editor->timerCallback();

    // Reads the bits back: for pattern 9, block 3 gives 9 >> 3 = 1 and is kept on, while block 1
    // gives 9 >> 1 = 4, whose lowest bit is 0, and is kept off.
    for (int block = 0; block < tumbrix::numBlocks; ++block)
        w.keepByClicks (block, (patternOf[(size_t) unique] >> block) & 1 ? Keep::on : Keep::off);

    EXPECT_EQ (w.editor->currentKeepLine(), "only this roll keeps your choice");
    EXPECT_LE (neon::font (11.0f, "Demi Bold").getStringWidthFloat (w.editor->currentKeepLine()), (float) w.editor->readoutArea.getWidth()) << "the line shows whole";
    // One roll does fit, but it is the one playing, so a throw could change nothing and is refused
    // just as if none fitted.
    EXPECT_FALSE (w.editor->rollButton.isEnabled());
    EXPECT_FALSE (w.editor->dice.isEnabled());
    EXPECT_TRUE (w.editor->rollButton.getTooltip().startsWith ("No other roll keeps your choice.")) << w.editor->rollButton.getTooltip();

    // Another roll, from outside: the playing roll no longer fits, but the only one that does can be thrown.
    setPlain (w.processor, "roll", (float) (unique == 1 ? 2 : 1));
    w.editor->timerCallback();
    EXPECT_TRUE (w.editor->rollButton.isEnabled());
    w.click (w.editor->rollButton);
    // The outcome is certain despite the dice, because a single roll honours the twelve keeps.
    EXPECT_EQ (w.processor.currentRoll(), unique);
}

//==============================================================================
TEST (KeepPins, SecondDieKeepsAreGreyedAndIgnoredWhileTwinIsOffAndCountAgainAfter)
{
    KeepWindow w;
    // Done while twin is still on; once it is off, the pin would no longer take the click.
    w.keepByClicks (tumbrix::phaserBlock, Keep::on);
    EXPECT_EQ (w.editor->currentKeepLine(), expectedLine (rollsHonouring ({ { tumbrix::phaserBlock, Keep::on } }, true, 0.5f)));
    EXPECT_FALSE (w.pin (tumbrix::phaserBlock).isIgnored());

    setPlain (w.processor, "twin", 0.0f);
    w.editor->timerCallback();
    // Ignored keeps count as no keeps at all, so the line is hidden instead of saying that all
    // 9999 rolls fit.
    EXPECT_EQ (w.editor->currentKeepLine(), "") << "with the second die off, nothing that counts is kept";
    EXPECT_TRUE (w.pin (tumbrix::phaserBlock).isIgnored());
    EXPECT_FALSE (w.pin (tumbrix::filterBlock).isIgnored());
    EXPECT_EQ (w.pin (tumbrix::phaserBlock).getTooltip(), "PHASER is kept on. While TWIN DICE is off, the throws ignore this and a click changes nothing.");

    // Greyed pins, kept or free, do not change when clicked.
    w.clickPin (tumbrix::phaserBlock);
    w.clickPin (tumbrix::flangeBlock);
    EXPECT_EQ (w.processor.keep (tumbrix::phaserBlock), Keep::on);
    EXPECT_EQ (w.processor.keep (tumbrix::flangeBlock), Keep::free);
    EXPECT_EQ (w.pin (tumbrix::flangeBlock).getTooltip(), "The dice choose FLANGE. While TWIN DICE is off, the throws ignore this and a click changes nothing.");

    // Greyed: the pin is drawn, in the palette's edge grey, not in the block's violet (with the
    // pointer away from it, which would brighten it).
    w.desk->moveMouseTo ({ 5, 5 });
    // A software image lets the pixels be read back directly, and it is exactly the size of one
    // pin.
    juce::Image pinImage (juce::Image::ARGB, tumbrix::KeepControl::side, tumbrix::KeepControl::side, true, juce::SoftwareImageType());
    {
        // The inner scope ends the Graphics before the pixels are read, so the drawing is finished
        // by then.
        juce::Graphics g (pinImage);
        w.pin (tumbrix::phaserBlock).paintEntireComponent (g, true);
    }

    int grey = 0, violet = 0;

    for (int y = 0; y < pinImage.getHeight(); ++y)
        for (int x = 0; x < pinImage.getWidth(); ++x)
        {
            const auto p = pinImage.getPixelAt (x, y);
            // Exact matches only: pixels blended at the edges of the shape count as neither
            // colour, so the test asks for more than ten greys but not for a particular number.
            grey += p == neon::Pal::edge ? 1 : 0;
            violet += p == tumbrix::ChainView::blockColour (tumbrix::phaserBlock) ? 1 : 0;
        }

    EXPECT_GT (grey, 10);
    EXPECT_EQ (violet, 0);

    setPlain (w.processor, "twin", 1.0f);
    w.editor->timerCallback();
    // Turning twin off must not clear the keep, so the count is the same as before without another
    // click.
    EXPECT_EQ (w.processor.keep (tumbrix::phaserBlock), Keep::on) << "held for when the second die is back";
    EXPECT_EQ (w.editor->currentKeepLine(), expectedLine (rollsHonouring ({ { tumbrix::phaserBlock, Keep::on } }, true, 0.5f)));
}

TEST (KeepPins, SurviveClosingAndOpeningTheWindow)
{
    auto w = std::make_unique<KeepWindow>();
    w->keepByClicks (tumbrix::tapeBlock, Keep::off);
    auto& processor = w->processor;

    // Closes the window by the same steps as the destructor but leaves the processor alive, as a
    // host does when the user shuts the plugin's window. Editor and desktop are filled again
    // below, so the destructor still finds both.
    w->desk.reset();
    processor.editorBeingDeleted (w->editor.get());
    // A new editor is made here because the processor was told that the old one was going;
    // otherwise it would hand back the pointer it still held.
    w->editor.reset (dynamic_cast<TumbrixEditor*> (processor.createEditorIfNeeded()));
    w->editor->timerCallback();
    w->desk = std::make_unique<HeadlessWindow> (*w->editor);

    // The new window has had no click, so this tooltip and the count can come only from the keep
    // held in the processor.
    EXPECT_EQ (w->pin (tumbrix::tapeBlock).getTooltip(), "Let the dice choose TAPE again.");
    EXPECT_EQ (w->editor->currentKeepLine(), expectedLine (rollsHonouring ({ { tumbrix::tapeBlock, Keep::off } }, true, 0.5f)));
}

} // namespace
