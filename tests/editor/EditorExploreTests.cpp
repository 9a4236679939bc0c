// Exploring throws from the window, driven as a user drives it through a headless window's peer:
// FORWARD after BACK, the A/B compare, the favourites' star and list on a file of the test's own, and
// a throw copied as a line of text and pasted into another window.

#include "HeadlessWindow.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScratchFavourites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Takes the value in the parameter's own units, such as 1465 for a roll, and converts it to the 0
// to 1 range that setValueNotifyingHost expects. The id must name an existing parameter, because
// the pointer is used straight away. The window is not refreshed here, so tests that go on to look
// at its controls tick it themselves.
void setPlain (TumbrixProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The six values and the history, each value as its bits: what must come back, or stay. */
struct Everything
{
    // Kept as bits so that equality is exact: comparing floats would call 0.0 and -0.0 the same
    // and a NaN different from itself.
    std::vector<juce::uint32> bits;
    juce::Array<int> history;

    bool operator== (const Everything& other) const { return bits == other.bits && history == other.history; }
};

// Two snapshots compare element by element, so the fixed order of the ids is what lines the same
// parameter up in both. The forward part of the history is not taken in; a test that cares about
// it has to ask the processor separately.
Everything everythingOf (TumbrixProcessor& p)
{
    Everything e;

    for (const auto* id : { "roll", "wild", "mix", "out", "twin", "match" })
    {
        const float value = p.apvts.getRawParameterValue (id)->load();
        juce::uint32 b = 0;
        // memcpy reads the float's representation without breaking the aliasing rules, as a
        // pointer cast would.
        std::memcpy (&b, &value, sizeof (b));
        e.bits.push_back (b);
    }

    e.history = p.rollHistory;
    return e;
}

/** A processor with its own favourites file, and its window on a headless desktop. */
class ExploreWindow
{
public:
    // The file is set before open(), so the window finds the test's own favourites from its first
    // refresh on.
    ExploreWindow()
    {
        processor.favouritesFile = favourites.file();
        open();
    }

    ~ExploreWindow() { close(); }

    // Makes the window and hands it to the headless desktop. The processor remembers the editor it
    // made as its active one, which is why close() has to report its end.
    void open()
    {
        editor.reset (dynamic_cast<TumbrixEditor*> (processor.createEditorIfNeeded()));
        // Ticked by hand, because most of these tests run no message loop: without it the controls
        // might not yet show the processor's state.
        editor->timerCallback();
        desk = std::make_unique<HeadlessWindow> (*editor);
    }

    // The order matters. The desktop holds a reference to the editor and goes first; the processor
    // must then hear that its active editor is going, since JUCE expects that before the editor's
    // destructor runs.
    void close()
    {
        desk.reset();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Takes a point in the editor's coordinates and ticks the window afterwards, so that whatever
    // the click changed in the processor shows in the controls before the test looks.
    void clickAt (juce::Point<int> where)
    {
        desk->clickAt (where);
        editor->timerCallback();
    }

    // Aims at the middle of the component's place in the window rather than calling the component.
    // Whatever lies at that point takes the click, and a disabled button can be clicked to show
    // that it does nothing.
    void click (juce::Component& component) { clickAt (editor->getLocalArea (&component, component.getLocalBounds()).getCentre()); }

    /** A point of the favourites list, in the window's coordinates. */
    juce::Point<int> inList (juce::Rectangle<int> area) const
    {
        auto& list = editor->favouritesPanel.list;
        return editor->getLocalArea (&list, area).getCentre();
    }

    /** A row's middle, left of its two buttons. */
    juce::Point<int> rowOf (int index) const
    {
        auto& list = editor->favouritesPanel.list;
        return inList (list.nameArea (index));
    }

    // isParentOf looks through descendants at any depth but is false for the component itself,
    // hence the separate comparison with the editor. With nothing focused the answer is false.
    bool editorHasTheKeys() const
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && (focused == editor.get() || editor->isParentOf (focused));
    }

    ScratchFavourites favourites; // goes after the processor that reads it
    TumbrixProcessor processor;
    std::unique_ptr<TumbrixEditor> editor;
    std::unique_ptr<HeadlessWindow> desk;
};

//==============================================================================
TEST (ForwardInTheWindow, BackThreeTimesThenForwardThreeTimesReturnsToTheStartAndAThrowDropsWhatLayAhead)
{
    ExploreWindow w;
    auto& e = *w.editor;
    EXPECT_FALSE (e.forwardButton.isEnabled()) << "nowhere to go yet";
    EXPECT_TRUE (e.forwardButton.getTooltip().isNotEmpty());

    // rolls[0] is the roll playing at the start and rolls[i] the one playing after i throws, so
    // the three throws below make four entries.
    std::vector<int> rolls { w.processor.currentRoll() };

    for (int i = 0; i < 3; ++i)
    {
        w.click (e.rollButton);
        rolls.push_back (w.processor.currentRoll());
    }

    // rolls[3] is playing here, so the first BACK must land on rolls[2] and the third on rolls[0],
    // where the history is used up.
    for (int i = 2; i >= 0; --i)
    {
        w.click (e.backButton);
        ASSERT_EQ (w.processor.currentRoll(), rolls[(size_t) i]);
        EXPECT_TRUE (e.forwardButton.isEnabled());
    }

    EXPECT_FALSE (e.backButton.isEnabled());

    for (int i = 1; i <= 3; ++i)
    {
        w.click (e.forwardButton);
        ASSERT_EQ (w.processor.currentRoll(), rolls[(size_t) i]);
    }

    EXPECT_FALSE (e.forwardButton.isEnabled()) << "back at the start";
    // The history holds what lies behind the playing roll, not the roll itself: with rolls[3]
    // playing again it is the first three, in the order thrown.
    EXPECT_EQ (w.processor.rollHistory, juce::Array<int> ({ rolls[0], rolls[1], rolls[2] }));

    // Two steps back from rolls[3] leave rolls[1] playing with rolls[2] and rolls[3] ahead. The
    // throw puts rolls[1] on the history and must drop the two ahead.
    w.click (e.backButton);
    w.click (e.backButton);
    ASSERT_TRUE (e.forwardButton.isEnabled());
    w.click (e.rollButton);
    const int thrown = w.processor.currentRoll();
    EXPECT_FALSE (e.forwardButton.isEnabled()) << "a throw after BACK drops the forward part";

    // A click on the disabled button: the roll just thrown must go on playing.
    w.click (e.forwardButton);
    EXPECT_EQ (w.processor.currentRoll(), thrown);
    w.click (e.backButton);
    EXPECT_EQ (w.processor.currentRoll(), rolls[1]) << "BACK still walks back through what came before";
}

//==============================================================================
TEST (SlotsInTheWindow, TheSwitchShowsWhichPlaysAndAToBToAGivesBackEverything)
{
    ExploreWindow w;
    auto& e = *w.editor;
    EXPECT_EQ (e.slotSwitch.getPlaying(), 0);
    EXPECT_EQ (e.copySlotButton.getButtonText(), "COPY TO B");
    EXPECT_TRUE (e.slotSwitch.getTooltip().contains ("matched loudness")) << e.slotSwitch.getTooltip();

    // The long fraction for wild would lose bits if a slot kept its values as shortened text, and
    // the bitwise comparison would show it.
    for (const auto& [id, value] : { std::pair ("roll", 1465.0f), std::pair ("wild", 0.123456789f), std::pair ("mix", 0.37f), std::pair ("out", -6.3f), std::pair ("twin", 0.0f), std::pair ("match", 1.0f) })
        setPlain (w.processor, id, value);

    // Put in by hand so that the history is not empty; otherwise comparing it would prove little.
    w.processor.rollHistory.add (99);
    const auto a = everythingOf (w.processor);

    w.click (e.slotSwitch);
    EXPECT_EQ (e.slotSwitch.getPlaying(), 1);
    EXPECT_EQ (e.copySlotButton.getButtonText(), "COPY TO A");
    EXPECT_TRUE (e.slotSwitch.getTooltip().startsWith ("B is playing")) << e.slotSwitch.getTooltip();
    EXPECT_EQ (everythingOf (w.processor), a) << "B starts as A's copy";

    // B's own sound, set with the window's knobs and switches as a user sets them.
    e.wildKnob.setValue (0.9);
    e.mixKnob.setValue (1.0);
    w.click (e.twinButton);
    w.click (e.matchButton);
    // The throw changes the roll and also lengthens the history, which the check after switching
    // back relies on.
    w.click (e.rollButton);
    const auto b = everythingOf (w.processor);
    // If B were still the same as A, the checks that follow would pass even with a switch that did
    // nothing.
    ASSERT_FALSE (b == a);

    w.click (e.slotSwitch);
    EXPECT_EQ (e.slotSwitch.getPlaying(), 0);
    // Compared with A by the values alone, as the history is not part of a slot: the throw made
    // while B played stays on it, so the next line expects B's history under A's values.
    EXPECT_EQ (everythingOf (w.processor).bits, a.bits);
    EXPECT_EQ (w.processor.rollHistory, b.history) << "a switch is not a throw";

    w.click (e.slotSwitch);
    EXPECT_EQ (everythingOf (w.processor), b);

    // Copy B into A: switching then changes nothing.
    w.click (e.copySlotButton);
    // A now holds B's sound, so going to A moves the switch to 0 while the values and the history
    // stay as they were.
    w.click (e.slotSwitch);
    EXPECT_EQ (e.slotSwitch.getPlaying(), 0);
    EXPECT_EQ (everythingOf (w.processor), b);
}

//==============================================================================
TEST (FavouritesInTheWindow, TheStarMarksAndUnmarksTheThrowPlaying)
{
    ExploreWindow w;
    auto& star = w.editor->starButton;
    setPlain (w.processor, "roll", 1465.0f);
    setPlain (w.processor, "wild", 0.3f);
    setPlain (w.processor, "twin", 0.0f);
    // The parameters were set without a click, so the window needs this tick to compare the new
    // throw with the favourites.
    w.editor->timerCallback();
    EXPECT_FALSE (star.getToggleState());
    EXPECT_EQ (star.getTooltip(), TumbrixEditor::starOffTooltip);

    w.click (star);
    const auto stored = w.favourites.read();
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored[0].roll, 1465);
    // Compared exactly: wild has to come back from the file as the same float, or the star could
    // not recognise its own throw again.
    EXPECT_EQ (stored[0].wild, 0.3f);
    EXPECT_FALSE (stored[0].twin);
    EXPECT_EQ (stored[0].name, "");
    EXPECT_TRUE (star.getToggleState());
    EXPECT_EQ (star.getTooltip(), TumbrixEditor::starOnTooltip);
    EXPECT_FALSE (w.editor->favouritesPanel.isOpen()) << "the star leaves the list as it was";

    // Another throw is not a favourite; the favourite's own is again.
    setPlain (w.processor, "wild", 0.31f);
    w.editor->timerCallback();
    EXPECT_FALSE (star.getToggleState());
    // The same literal gives the same float as when the star was clicked, so the throw matches the
    // stored one again; 0.31 above did not.
    setPlain (w.processor, "wild", 0.3f);
    w.editor->timerCallback();
    EXPECT_TRUE (star.getToggleState());

    w.click (star);
    EXPECT_TRUE (w.favourites.read().empty());
    EXPECT_FALSE (star.getToggleState());
    EXPECT_FALSE (w.editorHasTheKeys());
}

TEST (FavouritesInTheWindow, TheListPlaysRenamesAndRemovesOnTheFile)
{
    ExploreWindow w;
    // The middle favourite has no name, so renaming it below starts from an empty field, and the
    // three different rolls tell the rows apart.
    w.favourites.add ({ { "Dusty tape", 1465, 0.5f, true }, { {}, 2894, 0.8f, true }, { "Glass hall", 36, 0.125f, false } });
    // Roll 7 is none of the three favourites, so the star is unlit at first and the history entry
    // it leaves is easy to recognise.
    setPlain (w.processor, "roll", 7.0f);
    setPlain (w.processor, "mix", 0.3f);
    setPlain (w.processor, "out", -4.0f);
    setPlain (w.processor, "match", 1.0f);
    // Read back instead of compared with -4.0 later, since the trip through 0 to 1 need not return
    // exactly the number that was set.
    const float out = w.processor.apvts.getRawParameterValue ("out")->load();

    auto& panel = w.editor->favouritesPanel;
    auto& list = panel.list;
    w.click (w.editor->listButton);
    ASSERT_TRUE (panel.isOpen());
    EXPECT_TRUE (w.editor->listButton.getToggleState()) << "lit while the list is open";
    ASSERT_EQ (list.getItems().size(), 3u);
    EXPECT_EQ (list.getItems()[2].name, "Glass hall");

    // One click plays a favourite's roll, wild and twin; MIX, OUTPUT and LEVEL MATCH stay.
    w.clickAt (w.rowOf (2));
    // Row 2 is the third favourite. The whole throw is compared, so a roll played with the wrong
    // wild or twin would fail too.
    EXPECT_EQ (w.processor.currentThrow(), (tumbrix::Throw { 36, 0.125f, false }));
    EXPECT_EQ (w.processor.apvts.getRawParameterValue ("mix")->load(), 0.3f);
    EXPECT_EQ (w.processor.apvts.getRawParameterValue ("out")->load(), out);
    EXPECT_TRUE (w.processor.matchOn());
    EXPECT_EQ (w.processor.rollHistory, juce::Array<int> ({ 7 })) << "onto the history, as a throw";
    EXPECT_TRUE (w.editor->starButton.getToggleState());
    EXPECT_FALSE (w.editorHasTheKeys());

    w.click (w.editor->backButton);
    EXPECT_EQ (w.processor.currentRoll(), 7);
    // Played again after BACK, so that a favourite is playing when its row is removed at the end
    // of the test.
    w.clickAt (w.rowOf (2));

    // The pencil opens the name; only it takes the keys, and Return keeps the name.
    w.clickAt (w.inList (list.renameArea (1)));
    ASSERT_TRUE (list.isRenaming());
    EXPECT_TRUE (list.nameField.hasKeyboardFocus (false));
    w.desk->type ("Bright flange");
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (list.isRenaming());
    EXPECT_FALSE (w.editorHasTheKeys());
    // Checked in the file and then in the list, because a name that reached one and not the other
    // would be lost or stale.
    EXPECT_EQ (w.favourites.read()[1].name, "Bright flange");
    EXPECT_EQ (list.getItems()[1].name, "Bright flange");

    // Escape leaves the name as it was.
    w.clickAt (w.inList (list.renameArea (0)));
    w.desk->type ("Nothing");
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (w.favourites.read()[0].name, "Dusty tape");

    // A name the file refuses (another favourite's) is said in the panel, and nothing changes.
    w.clickAt (w.inList (list.renameArea (0)));
    // Differs from "Glass hall" in capitals alone, so this also holds the rule that names are
    // compared without regard to case.
    w.desk->type ("glass hall");
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (w.favourites.read()[0].name, "Dusty tape");
    EXPECT_TRUE (panel.messageIsTrouble);
    EXPECT_TRUE (panel.shownMessage.isNotEmpty());

    // The cross removes one, the playing one here: the star follows.
    w.clickAt (w.inList (list.removeArea (2)));
    const auto left = w.favourites.read();
    ASSERT_EQ (left.size(), 2u);
    // The two that are left keep their order, and the list is checked to have shrunk along with
    // the file.
    EXPECT_EQ (left[0].roll, 1465);
    EXPECT_EQ (left[1].roll, 2894);
    EXPECT_EQ (list.getItems().size(), 2u);
    EXPECT_FALSE (w.editor->starButton.getToggleState());
    EXPECT_EQ (w.processor.currentRoll(), 36) << "removing a favourite plays nothing";

    w.click (panel.closeButton);
    EXPECT_FALSE (panel.isOpen());
    EXPECT_FALSE (w.editor->listButton.getToggleState());
}

TEST (FavouritesInTheWindow, AChangeByAnotherInstanceShowsWithinASecondWhileTheListIsOpen)
{
    ExploreWindow w;
    w.click (w.editor->listButton);
    ASSERT_TRUE (w.editor->favouritesPanel.list.getItems().empty());

    // Another instance marks what this one plays.
    const auto playing = w.processor.currentThrow();
    // Written to the file behind the window's back. As it is the playing throw, both the list and
    // the star have to change when the window notices.
    w.favourites.add ({ { {}, playing.roll, playing.wild, playing.twin } });

    // A limit for a slow machine; the loop below ends as soon as the list has an item.
    const auto until = juce::Time::getMillisecondCounter() + 5000;

    // Here the message loop really runs, in slices of 50 ms, so that the window has to notice the
    // change by its own timer instead of a tick from the test.
    while (w.editor->favouritesPanel.list.getItems().empty() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (w.editor->favouritesPanel.list.getItems().size(), 1u);
    EXPECT_TRUE (w.editor->starButton.getToggleState());
}

TEST (FavouritesInTheWindow, ADamagedFileIsKeptAsideAndSaidAndTheNextStarStartsANewOne)
{
    ExploreWindow w;
    // The text is well-formed JSON, so the refusal must come from its content: roll 0 lies outside
    // the rolls, which run from 1 to 9999.
    const juce::String damaged ("{\"version\": 1, \"favourites\": [{\"roll\": 0, \"wild\": 0.5, \"twin\": true}]}");
    w.favourites.file().replaceWithText (damaged);

    auto& panel = w.editor->favouritesPanel;
    w.click (w.editor->listButton);
    EXPECT_TRUE (panel.messageIsTrouble);
    EXPECT_TRUE (panel.shownMessage.startsWith ("The favourites file could not be read")) << panel.shownMessage;
    EXPECT_FALSE (panel.shownMessage.containsAnyOf ("\r\n")) << "one line";
    EXPECT_TRUE (panel.list.getItems().empty());

    // The end of the kept file's name varies, hence the pattern. Exactly one match is expected,
    // and its text must be the damaged text unchanged, so that nothing of the user's is lost.
    const auto kept = w.favourites.folder.findChildFiles (juce::File::findFiles, false, "Tumbrix.favourites.damaged-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), damaged);
    EXPECT_TRUE (panel.shownMessage.contains (kept[0].getFileName())) << "where it went";

    // With the damaged file moved aside, the star writes a new one holding just this throw, and
    // the trouble message must go.
    w.click (w.editor->starButton);
    EXPECT_EQ (w.favourites.read().size(), 1u);
    EXPECT_FALSE (panel.messageIsTrouble) << "the new file reads";
}

TEST (FavouritesInTheWindow, TheMenuCopiesTheThrowAsTextAndExportsHostPresets)
{
    ExploreWindow w;
    w.favourites.add ({ { "Dusty tape", 1465, 0.5f, true }, { {}, 2894, 0.8f, false } });
    auto& panel = w.editor->favouritesPanel;
    juce::String clipboard;
    // Takes the place of the real clipboard, so the test neither reads nor overwrites what the
    // user has copied.
    panel.toClipboard = [&clipboard] (const juce::String& text)
    { clipboard = text; };
    // Both export folders are moved into the test's scratch folder, so no preset ends up among the
    // host presets installed on the machine.
    panel.lv2Folder = w.favourites.folder.getChildFile ("lv2");
    panel.vst3Folder = w.favourites.folder.getChildFile ("vst3");
    w.click (w.editor->listButton);

    // The item is chosen by its id, which goes past the popup menu itself and tests what the
    // choice does.
    panel.menuItemChosen (tumbrix::FavouritesPanel::copyItem);
    EXPECT_EQ (clipboard, tumbrix::throwText::format (w.processor.currentThrow()));
    EXPECT_TRUE (panel.shownMessage.endsWith (clipboard)) << panel.shownMessage;

    panel.menuItemChosen (tumbrix::FavouritesPanel::exportItem);
    EXPECT_FALSE (panel.messageIsTrouble) << panel.shownMessage;
    EXPECT_TRUE (panel.shownMessage.isNotEmpty());
    EXPECT_FALSE (panel.shownMessage.containsAnyOf ("\r\n"));
    // One file for each of the two favourites: the unnamed one must get a usable file name as
    // well.
    EXPECT_EQ (panel.vst3Folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset").size(), 2);
    EXPECT_TRUE (panel.lv2Folder.getChildFile (tumbrix::lv2BundleName).getChildFile ("manifest.ttl").existsAsFile());
}

//==============================================================================
/** Double-clicks the roll number and pastes a line into the field, as a paste from the clipboard
    puts it at the caret, then presses Return.
*/
void pasteIntoRollField (ExploreWindow& w, const juce::String& line)
{
    auto& entry = w.editor->rollEntry;
    // Worked out once, so that both clicks land on the same spot and count as a double-click.
    const auto number = w.editor->getLocalArea (&entry, entry.getLocalBounds()).getCentre();
    w.desk->clickAt (number);
    w.desk->clickAt (number);
    ASSERT_TRUE (entry.isEditing());
    entry.field.insertTextAtCaret (line);
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    // Return may have set a new throw; the tick lets the window catch up before the focus and the
    // processor are checked.
    w.editor->timerCallback();
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FALSE (w.editorHasTheKeys());
}

TEST (ThrowTextInTheWindow, ALineCopiedFromOneWindowPlaysTheSameThrowInAnother)
{
    // Both windows are open at once, each with its own processor and favourites file, so the line
    // of text is the one thing that passes between them.
    ExploreWindow from;
    setPlain (from.processor, "roll", 2894.0f);
    // A long fraction on purpose: the line must carry wild precisely enough for the two throws to
    // compare equal.
    setPlain (from.processor, "wild", 0.123456789f);
    setPlain (from.processor, "twin", 0.0f);
    juce::String clipboard;
    from.editor->favouritesPanel.toClipboard = [&clipboard] (const juce::String& text)
    { clipboard = text; };
    from.editor->favouritesPanel.menuItemChosen (tumbrix::FavouritesPanel::copyItem);
    ASSERT_TRUE (clipboard.startsWith ("Tumbrix ")) << clipboard;

    ExploreWindow to;
    // MIX is not part of a throw, so the receiving window must keep its own.
    setPlain (to.processor, "mix", 0.4f);
    const int before = to.processor.currentRoll();
    pasteIntoRollField (to, clipboard);

    EXPECT_EQ (to.processor.currentThrow(), from.processor.currentThrow()) << clipboard;
    EXPECT_EQ (to.processor.apvts.getRawParameterValue ("mix")->load(), 0.4f);
    // The paste counts as one throw: the roll that played before is put on the history, and a
    // single BACK returns to it.
    EXPECT_EQ (to.processor.rollHistory, juce::Array<int> ({ before }));
    to.click (to.editor->backButton);
    EXPECT_EQ (to.processor.currentRoll(), before);
}

TEST (ThrowTextInTheWindow, AMangledLineIsRefusedAndNothingChanges)
{
    ExploreWindow w;
    w.processor.rollHistory.add (11);
    // Gives the history something ahead as well, because a refused line wrongly treated as a throw
    // would drop it.
    w.processor.rollForward.add (22);
    const auto before = everythingOf (w.processor);

    // In turn: a twin that is neither on nor off, no twin at all, version 9.1 where the others say
    // 2.1, and a bare roll without the leading words.
    for (const auto* line : { "Tumbrix 2.1 roll 1465, wild 50 %, twin maybe", "Tumbrix 2.1 roll 1465, wild 50 %", "Tumbrix 9.1 roll 1465, wild 50 %, twin on", "roll 1465" })
    {
        pasteIntoRollField (w, line);
        EXPECT_EQ (everythingOf (w.processor), before) << line;
        // Asked separately, as the snapshot covers the history behind the playing roll but not
        // what lies ahead.
        EXPECT_TRUE (w.processor.canGoForward()) << line;
    }
}

} // namespace
