// The window and the keyboard, driven as a user drives it: clicks and key presses through a headless
// window's peer. In a host the keys belong to the host (space plays, Return may record), so a click on
// a control must leave them there; only a text field that is clicked, or the roll number or the tempo
// being typed, takes them. In the standalone application the window sits under a bar with a button
// that takes keys, as the framework's wrapper does ("Settings..."): a field that closes must not hand
// the keys to it.

#include "HeadlessWindow.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScratchFavourites.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <typeinfo>

namespace
{
/** What the standalone wrapper puts around the window: a bar above it with a button that takes the
    keys, which the framework's focus traversal hands them to when a field gives them up carelessly.
*/
class WrapperAround : public juce::Component
{
public:
    // The editor is moved down by this much as well as the bar being this high, so a point in the
    // editor is not the same point in the wrapper; OpenWindow::onScreen makes up the difference.
    static constexpr int barHeight = 30;

    explicit WrapperAround (juce::Component& editor)
    {
        // The count is how a test learns that a key press reached the button, since a click on it
        // changes nothing else.
        settings.onClick = [this]
        { ++settingsClicks; };
        addAndMakeVisible (settings);
        addAndMakeVisible (editor);
        settings.setBounds (0, 0, 100, barHeight);
        editor.setTopLeftPosition (0, barHeight);
        // The frame takes its size from the editor once, here, so the editor must already have its
        // own size when it is passed in. It is held as a child only; OpenWindow goes on owning it.
        setSize (editor.getWidth(), editor.getHeight() + barHeight);
    }

    juce::TextButton settings { "Settings..." };
    int settingsClicks = 0;
};

// Each kind adds to the one before it: signupOnly loads the sign-up record and clears runsInHost,
// and standalone does that too, then starts the own input and puts the wrapper around the editor.
enum class Kind
{
    inAHost,
    signupOnly, // the standalone application's sign-up panel
    standalone // and its own input, in the wrapper's frame
};

/** A processor and its window on a headless desktop; the standalone application's sign-up panel (with
    a record file that does not exist yet) and its own input only when asked for.
*/
class OpenWindow
{
    // First made, last gone: the processor writes the standalone's settings when it goes.
    juce::TemporaryFile record { ".signup" };
    // A TemporaryFile deletes its file when it is destroyed, so what the processor writes in its
    // destructor is cleaned up only because this member outlives it.
    juce::TemporaryFile settingsFile { ".standalone" };

public:
    explicit OpenWindow (Kind kind = Kind::inAHost)
    {
        // Set before the editor is created, so that a click on the star or the list works on the
        // scratch file from the start. The sign-up record and the own input below are in place
        // before the editor for the same reason: it is built on a processor that is already set
        // up.
        processor.favouritesFile = favourites.file();

        if (kind != Kind::inAHost)
        {
            processor.signup.load (record.getFile());
            processor.runsInHost = false;
        }

        if (kind == Kind::standalone)
            processor.playOwnInput (settingsFile.getFile());

        processor.rollHistory.add (4242); // so that BACK is enabled
        // The processor remembers the editor it creates but does not own it; the unique_ptr does.
        // That is why the destructor has to tell the processor before the editor goes.
        editor.reset (dynamic_cast<TumbrixEditor*> (processor.createEditorIfNeeded()));
        // The timer's tick is called by hand so that a test need not wait for it. This first one
        // brings the buttons into line with the processor, BACK with the history entry added
        // above.
        editor->timerCallback();

        if (kind == Kind::standalone)
            wrapper = std::make_unique<WrapperAround> (*editor);

        // The cast gives both arms of the conditional one type, juce::Component&. With a wrapper,
        // the wrapper is the top component of the desktop window and the editor only its child.
        desk = std::make_unique<HeadlessWindow> (wrapper != nullptr ? static_cast<juce::Component&> (*wrapper) : *editor);
    }

    // True means signupOnly, not standalone: there is an e-mail field, but no wrapper and no own
    // input. An enum class does not convert from bool, so the two constructors cannot be confused.
    explicit OpenWindow (bool signupPanel)
        : OpenWindow (signupPanel ? Kind::signupOnly : Kind::inAHost)
    {
    }

    ~OpenWindow()
    {
        // From the outside in: the desktop window shows the wrapper or the editor, and the wrapper
        // has the editor as a child, so each goes before what it refers to. Leaving it to the
        // members' own destructors would keep this order but skip the call to editorBeingDeleted,
        // and the processor would be left with a pointer to a deleted editor.
        desk.reset();
        wrapper.reset();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    /** A point of the editor, where the window's peer sees it. */
    juce::Point<int> onScreen (juce::Point<int> inEditor) const { return inEditor + editor->getPosition(); }

    /** A click at the middle of a component of the window. */
    void click (juce::Component& component)
    {
        // getLocalArea also works for a component nested deeper, such as the address box inside
        // the sign-up panel. In the wrapper the editor sits at (0, 30), so a centre at (50, 20) in
        // the editor is clicked at (50, 50).
        desk->clickAt (onScreen (editor->getLocalArea (&component, component.getLocalBounds()).getCentre()));
        editor->timerCallback();
    }

    // Two real clicks rather than a call to a double-click handler, so a field opens along the
    // same path as under a user's mouse.
    void doubleClick (juce::Component& component)
    {
        click (component);
        click (component);
    }

    // True for the editor itself or a component at any depth inside it. False covers two cases,
    // that nothing has the focus and that something outside the editor has it, such as the
    // wrapper's button; a test that must tell them apart looks at the focused component itself.
    bool editorHasTheKeys() const
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && (focused == editor.get() || editor->isParentOf (focused));
    }

    /** Everything a key press could change, as one value. */
    struct Snapshot
    {
        int roll;
        int history;
        float wild, mix, out, twin, match;

        // The floats are compared exactly on purpose: a key that does nothing leaves each value
        // untouched, so there is no rounding to allow for.
        bool operator== (const Snapshot& o) const
        {
            return roll == o.roll && history == o.history && wild == o.wild && mix == o.mix && out == o.out && twin == o.twin && match == o.match;
        }
    };

    Snapshot snapshot() const
    {
        // This reads the parameter's plain value, not the 0 to 1 one. An unknown id gives a null
        // pointer, so the names here must match the processor's parameters.
        const auto raw = [this] (const char* id)
        { return processor.apvts.getRawParameterValue (id)->load(); };
        // The values fill Snapshot by position, so they must stay in the order of its fields; two
        // floats swapped would still compile. A value added here needs a place in operator== and
        // in PrintTo too.
        return { processor.currentRoll(), processor.rollHistory.size(), raw ("wild"), raw ("mix"), raw ("out"), raw ("twin"), raw ("match") };
    }

    ScratchFavourites favourites; // goes after the processor that reads it
    TumbrixProcessor processor;
    std::unique_ptr<TumbrixEditor> editor;
    std::unique_ptr<WrapperAround> wrapper;
    std::unique_ptr<HeadlessWindow> desk;
};

// GoogleTest finds PrintTo through the argument's namespace, so it has to stay in the same one as
// the type. Without it a failed comparison would print the struct's raw bytes.
void PrintTo (const OpenWindow::Snapshot& s, std::ostream* os)
{
    *os << "roll " << s.roll << ", history " << s.history << ", wild " << s.wild << ", mix " << s.mix << ", out " << s.out << ", twin " << s.twin
        << ", match " << s.match;
}

//==============================================================================
struct ClickedControl
{
    // This becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and it must be unique within the suite.
    const char* name;
    // A function, because no window exists yet when the table of cases is built. It runs just
    // before the click, so it can also bring the window into the state the control needs.
    std::function<juce::Component&(TumbrixEditor&)> control;
};

void PrintTo (const ClickedControl& c, std::ostream* os) { *os << c.name; }

class KeysAfterAClick : public ::testing::TestWithParam<ClickedControl>
{
};

TEST_P (KeysAfterAClick, ReturnAndSpaceChangeNothingAndTheWindowKeepsNoKeys)
{
    // With the sign-up panel, so that there is an e-mail field which could wrongly pick up the
    // keys.
    OpenWindow w (true);
    w.click (GetParam().control (*w.editor));

    // What the click itself did (a throw, a switch flipped) stands; the keys must add nothing to it.
    const auto afterClick = w.snapshot();
    // The message is evaluated only when the check fails, and then some component has the focus,
    // so the pointer in it is not null.
    EXPECT_FALSE (w.editorHasTheKeys()) << "the focus went to " << juce::Component::getCurrentlyFocusedComponent()->getName();

    for (const auto& key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ') })
    {
        // With no component focused, the framework offers a key to the window's top component, so
        // these presses still reach the editor's key handling.
        w.desk->pressKey (key);
        w.editor->timerCallback();
        EXPECT_EQ (w.snapshot(), afterClick) << key.getTextDescription();
    }

    // Snapshot holds no text, so a space that landed in the field has to be looked for separately.
    EXPECT_EQ (w.editor->gate->addressBox.getText(), "") << "the keys went into the e-mail field";
}

INSTANTIATE_TEST_SUITE_P (Window,
                          KeysAfterAClick,
                          ::testing::Values (ClickedControl { "Roll", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.rollButton; } },
                                             ClickedControl { "Back", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.backButton; } },
                                             ClickedControl { "Forward", [] (TumbrixEditor& e) -> juce::Component&
                                                              {
                                                                  // The forward list starts empty, which leaves
                                                                  // FORWARD disabled. The entry and the tick enable it
                                                                  // before the click; the number itself does not
                                                                  // matter.
                                                                  e.proc.rollForward.add (17);
                                                                  e.timerCallback();
                                                                  return e.forwardButton;
                                                              } },
                                             ClickedControl { "SlotSwitch", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.slotSwitch; } },
                                             ClickedControl { "CopyToOtherSlot", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.copySlotButton; } },
                                             ClickedControl { "FavouriteStar", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.starButton; } },
                                             ClickedControl { "FavouritesButton", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.listButton; } },
                                             ClickedControl { "FavouritesList", [] (TumbrixEditor& e) -> juce::Component&
                                                              {
                                                                  // The list can be clicked only while its panel is
                                                                  // open; otherwise the click would land on whatever
                                                                  // lies at that point instead.
                                                                  e.favouritesPanel.open();
                                                                  return e.favouritesPanel.list;
                                                              } },
                                             ClickedControl { "FavouritesClose", [] (TumbrixEditor& e) -> juce::Component&
                                                              {
                                                                  e.favouritesPanel.open();
                                                                  return e.favouritesPanel.closeButton;
                                                              } },
                                             ClickedControl { "Dice", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.dice; } },
                                             ClickedControl { "TwinDice", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.twinButton; } },
                                             ClickedControl { "LevelMatch", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.matchButton; } },
                                             ClickedControl { "Wild", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.wildKnob; } },
                                             ClickedControl { "Mix", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.mixKnob; } },
                                             ClickedControl { "Output", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.outKnob; } },
                                             ClickedControl { "ChainView", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.chain; } },
                                             ClickedControl { "Scope", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.scope; } },
                                             ClickedControl { "SendButton", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.gate->sendButton; } },
                                             ClickedControl { "Background", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e; } }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
TEST (EmailFieldKeys, TakesAnAddressWhenClickedAndNotBeforeNorAfterAClickElsewhere)
{
    OpenWindow w (true);
    auto& box = w.editor->gate->addressBox;

    // The window gaining the focus, then a click on the background: typing goes nowhere.
    w.desk->getPeer()->handleFocusGain();
    w.desk->type ("abc");
    EXPECT_EQ (box.getText(), "") << "the window gained the focus";
    w.click (*w.editor);
    w.desk->type ("abc");
    EXPECT_EQ (box.getText(), "") << "a click on the background";

    w.click (box);
    EXPECT_TRUE (box.hasKeyboardFocus (true));
    w.desk->type ("sam@quorvel.exa");
    EXPECT_EQ (box.getText(), "sam@quorvel.exa");

    // A click on the background or a control takes the keys back from the field.
    for (auto* elsewhere : { static_cast<juce::Component*> (w.editor.get()), static_cast<juce::Component*> (&w.editor->twinButton) })
    {
        // Each pass clicks the field first, since the pass before ended with the keys taken away
        // from it. Without this the second pass would prove nothing.
        w.click (box);
        w.click (*elsewhere);
        EXPECT_FALSE (w.editorHasTheKeys());
        // The address typed above is still in the field, so any of these letters getting through
        // would show as a changed text.
        w.desk->type ("mple");
        EXPECT_EQ (box.getText(), "sam@quorvel.exa");
    }
}

//==============================================================================
// The roll number, typed into.

struct TypedRoll
{
    const char* name;
    // The first key replaces the roll the field opens on. With roll 7 showing, typing "1" gives 1,
    // not 71, and a backspace empties the field.
    const char* typed;
    // Zero can stand for "none" because it is not itself a roll: they run from 1 to 9999.
    int plays; // the roll it plays, or 0 for none: the roll and the history stay as they were
};

void PrintTo (const TypedRoll& t, std::ostream* os) { *os << t.name; }

class TypingARoll : public ::testing::TestWithParam<TypedRoll>
{
};

TEST_P (TypingARoll, ReturnPlaysOnlyAWholeRollFromOneTo9999)
{
    OpenWindow w (true);
    auto& entry = w.editor->rollEntry;
    const int before = w.processor.currentRoll();
    const auto history = w.processor.rollHistory.size();

    const auto number = w.onScreen (w.editor->getLocalArea (&entry, entry.getLocalBounds()).getCentre());
    // The desktop window is clicked directly, not through OpenWindow::click, so that the state
    // between the two clicks can be checked. Both use the one point worked out above, as a
    // double-click needs.
    w.desk->clickAt (number);
    EXPECT_FALSE (entry.isEditing()) << "one click only";
    w.desk->clickAt (number);
    ASSERT_TRUE (entry.isEditing()) << "a double-click opens the field";
    EXPECT_TRUE (entry.field.hasKeyboardFocus (false));

    w.desk->type (GetParam().typed);
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    w.editor->timerCallback();

    EXPECT_FALSE (entry.isEditing());
    EXPECT_FALSE (w.editorHasTheKeys()) << "the keys go back to the host";

    if (GetParam().plays == 0)
    {
        EXPECT_EQ (w.processor.currentRoll(), before);
        EXPECT_EQ (w.processor.rollHistory.size(), history);
    }
    else
    {
        EXPECT_EQ (w.processor.currentRoll(), GetParam().plays);
        // Typing 1234 over roll 7 leaves 4242, 7 on the history, the first entry being the one
        // OpenWindow adds. BACK then has to return to 7, not to 4242.
        EXPECT_EQ (w.processor.rollHistory.getLast(), before) << "the roll before is on the history";
        w.click (w.editor->backButton);
        EXPECT_EQ (w.processor.currentRoll(), before) << "BACK returns to it";
    }

    // Typing after the field has closed reaches nothing of the window.
    const auto after = w.snapshot();
    // Had the field kept the keys, this digit and Return would play roll 5.
    w.desk->type ("5");
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (w.snapshot(), after);
    EXPECT_EQ (w.editor->gate->addressBox.getText(), "");
}

// The cases marked 0 near the end of the table pin down strict reading. A lenient number parser
// would take "12a" as 12, "4.5" as 4 and "1e3" as 1000, all of them valid rolls, and each would be
// played by mistake.
INSTANTIATE_TEST_SUITE_P (Typed,
                          TypingARoll,
                          ::testing::Values (TypedRoll { "OneTwoThreeFour", "1234", 1234 },
                                             TypedRoll { "One", "1", 1 },
                                             TypedRoll { "TheLastRoll", "9999", 9999 },
                                             TypedRoll { "LeadingZeros", "0042", 42 },
                                             TypedRoll { "Zero", "0", 0 },
                                             TypedRoll { "TenThousand", "10000", 0 },
                                             TypedRoll { "Negative", "-5", 0 },
                                             TypedRoll { "Letters", "abc", 0 },
                                             TypedRoll { "DigitsAndLetters", "12a", 0 },
                                             TypedRoll { "Decimal", "4.5", 0 },
                                             TypedRoll { "Exponent", "1e3", 0 },
                                             TypedRoll { "ASpaceInside", "12 34", 0 },
                                             TypedRoll { "NothingTypedAfterEmptying", "\b", 0 },
                                             TypedRoll { "NothingTyped", "", 0 }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

TEST (TypingARollLeft, EscapeLeavesTheRollAsItWasAndAClickElsewherePlaysWhatWasTyped)
{
    OpenWindow w;
    auto& entry = w.editor->rollEntry;
    const auto before = w.snapshot();
    EXPECT_TRUE (entry.getTooltip().startsWith ("Double-click to type a roll from 1 to 9999")) << entry.getTooltip();

    // Opened by a direct call, since the double-click has its own test; what matters here is how
    // the field is left.
    entry.startEditing();
    EXPECT_EQ (entry.field.getText(), juce::String (before.roll)) << "the field opens on the roll";
    w.desk->type ("1234");
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (entry.isEditing());
    // The equal snapshot covers the history's size as well, so Escape must not push the unchanged
    // roll onto it.
    EXPECT_EQ (w.snapshot(), before);

    // Leaving the field, as a text field is left, plays what was typed.
    entry.startEditing();
    w.desk->type ("1234");
    w.click (*w.editor);
    EXPECT_FALSE (entry.isEditing()) << "a click on the background closes the field";
    EXPECT_EQ (w.processor.currentRoll(), 1234);
    EXPECT_EQ (w.processor.rollHistory.getLast(), before.roll);
    EXPECT_FALSE (w.editorHasTheKeys());

    // And so does Tab; something that is no roll, left, changes nothing.
    entry.startEditing();
    // A valid roll different from the 1234 now playing, so that Tab playing it can be told from
    // Tab merely closing the field.
    w.desk->type ("77");
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_FALSE (entry.isEditing());
    EXPECT_EQ (w.processor.currentRoll(), 77);
    const auto after = w.snapshot();
    entry.startEditing();
    w.desk->type ("x");
    w.click (*w.editor);
    EXPECT_EQ (w.snapshot(), after);
}

TEST (TypingARollLeft, AnotherWindowActivatedLeavesTheFieldOpenAndItHasTheKeysBackAfter)
{
    OpenWindow w;
    auto& entry = w.editor->rollEntry;
    entry.startEditing();
    w.desk->type ("12");
    // The field loses the focus here as it does on a click elsewhere, yet must not treat it as
    // being left. The 12 typed so far is a valid roll, so playing it would show in the check
    // below.
    w.desk->deactivate();
    EXPECT_TRUE (entry.isEditing());
    EXPECT_EQ (w.processor.currentRoll(), 7) << "nothing was played";

    w.desk->activate();
    EXPECT_TRUE (entry.field.hasKeyboardFocus (false));
    // Joined to the 12 from before, this must give 1234. If coming back had selected the text, 34
    // would replace it and roll 34 would play; if the text had been lost, the result would be the
    // same.
    w.desk->type ("34");
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (w.processor.currentRoll(), 1234);
}

//==============================================================================
// In the standalone application's frame: after a field closes, whichever way, Return, space and Tab
// change nothing and open nothing, neither of the window nor of the wrapper around it.

struct ClosedField
{
    const char* name;
    // This and close take the window as an argument because the table is built before any window
    // exists.
    std::function<void (OpenWindow&)> openAndType; // opens a field and types into it
    std::function<void (OpenWindow&)> close;
};

void PrintTo (const ClosedField& c, std::ostream* os) { *os << c.name; }

class KeysAfterAFieldCloses : public ::testing::TestWithParam<ClosedField>
{
};

TEST_P (KeysAfterAFieldCloses, ReturnSpaceAndTabChangeNothingAndOpenNothing)
{
    OpenWindow w (Kind::standalone);
    GetParam().openAndType (w);
    // Without this, a field that failed to open would leave the focus empty and the checks below
    // would pass without testing anything.
    ASSERT_TRUE (w.editorHasTheKeys()) << "a field is open";
    GetParam().close (w);
    w.editor->timerCallback();

    // Taken after closing, not before opening, because some ways of closing rightly play the roll
    // or set the value typed. The tempo and the test sound are read separately, as Snapshot does
    // not hold them.
    const auto afterClosing = w.snapshot();
    const auto tempo = w.processor.ownInput->tempo();
    const auto testSound = w.processor.ownInput->testSoundOn();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Stricter than editorHasTheKeys(), which would also be false with the wrapper's button
    // focused. The type's name is printed as well, since a component's own name may be empty.
    EXPECT_EQ (focused, nullptr) << "the keys went to " << focused->getName() << " (" << typeid (*focused).name() << ")";

    // Return comes again after Tab because Tab may move the focus to a button, and only a key
    // pressed after that would click it.
    for (const auto& key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '), juce::KeyPress (juce::KeyPress::tabKey), juce::KeyPress (juce::KeyPress::returnKey) })
    {
        w.desk->pressKey (key);
        w.editor->timerCallback();
        EXPECT_EQ (w.snapshot(), afterClosing) << key.getTextDescription();
    }

    EXPECT_EQ (w.wrapper->settingsClicks, 0) << "a key clicked the wrapper's button";
    EXPECT_EQ (w.editor->gate->addressBox.getText(), "") << "the keys went into the e-mail field";
    EXPECT_EQ (w.processor.ownInput->tempo(), tempo);
    EXPECT_EQ (w.processor.ownInput->testSoundOn(), testSound);
    EXPECT_FALSE (w.editor->rollEntry.isEditing());
    EXPECT_FALSE (w.editor->standaloneControls->tempo.isEditing());
}

namespace
{
    void typeARoll (OpenWindow& w)
    {
        w.doubleClick (w.editor->rollEntry);
        w.desk->type ("1234");
    }

    void typeATempo (OpenWindow& w)
    {
        w.doubleClick (w.editor->standaloneControls->tempo);
        w.desk->type ("96");
    }

    void typeAnOutputLevel (OpenWindow& w)
    {
        // The slider gives no direct access to its text box, so the label is looked for among its
        // children. If none were found, nothing would open and the test would stop at its check
        // that the editor has the keys.
        for (auto* child : w.editor->outKnob.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                box->showEditor();

        w.desk->type ("-3");
    }

    void pressing (OpenWindow& w, int key, juce::ModifierKeys mods = {})
    {
        // The last argument is the typed character, 0 here: these are keys that act without
        // entering text.
        w.desk->pressKey (juce::KeyPress (key, mods, 0));
    }

    std::function<void (OpenWindow&)> byKey (int key, juce::ModifierKeys mods = {})
    {
        // Captured by value, because the function is kept in the table and called long after byKey
        // has returned.
        return [key, mods] (OpenWindow& w)
        { pressing (w, key, mods); };
    }

    void clickingTheBackground (OpenWindow& w) { w.click (*w.editor); }
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Standalone,
    KeysAfterAFieldCloses,
    ::testing::Values (ClosedField { "RollByReturn", typeARoll, byKey (juce::KeyPress::returnKey) },
                       ClosedField { "RollByEscape", typeARoll, byKey (juce::KeyPress::escapeKey) },
                       ClosedField { "RollByTab", typeARoll, byKey (juce::KeyPress::tabKey) },
                       ClosedField { "RollByShiftTab", typeARoll, byKey (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier) },
                       ClosedField { "RollByAClickElsewhere", typeARoll, clickingTheBackground },
                       ClosedField { "TempoByReturn", typeATempo, byKey (juce::KeyPress::returnKey) },
                       ClosedField { "TempoByEscape", typeATempo, byKey (juce::KeyPress::escapeKey) },
                       ClosedField { "TempoByTab", typeATempo, byKey (juce::KeyPress::tabKey) },
                       ClosedField { "TempoByAClickElsewhere", typeATempo, clickingTheBackground },
                       ClosedField { "OutputLevelByReturn", typeAnOutputLevel, byKey (juce::KeyPress::returnKey) },
                       ClosedField { "OutputLevelByEscape", typeAnOutputLevel, byKey (juce::KeyPress::escapeKey) },
                       ClosedField { "OutputLevelByTab", typeAnOutputLevel, byKey (juce::KeyPress::tabKey) },
                       ClosedField { "EmailByTab", [] (OpenWindow& w)
                                     {
                                         w.click (w.editor->gate->addressBox);
                                         w.desk->type ("sam"); },
                                     [] (OpenWindow& w)
                                     {
                                         pressing (w, juce::KeyPress::tabKey);
                                         // Cleared before the test presses its keys, so that its
                                         // final check for an empty field still catches anything
                                         // those keys add.
                                         w.editor->gate->addressBox.clear(); // what was typed there is the e-mail field's own
                                     } }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

} // namespace
