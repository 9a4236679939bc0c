// The window and the keyboard, driven as a user drives it: clicks and key presses through a headless
// window's peer. In a host the keys belong to the host (space plays, Return may record), so a click on
// a control must leave them there; only a text field that is clicked, or the roll number being typed,
// takes them.

#include "HeadlessWindow.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace
{
/** A processor and its window on a headless desktop; the standalone application's sign-up panel only
    when asked for, with a record file that does not exist yet.
*/
class OpenWindow
{
public:
    explicit OpenWindow (bool signupPanel = false)
    {
        if (signupPanel)
        {
            processor.signup.load (record.getFile());
            processor.runsInHost = false;
        }

        processor.rollHistory.add (4242); // so that BACK is enabled
        editor.reset (dynamic_cast<TumbrixEditor*> (processor.createEditorIfNeeded()));
        editor->timerCallback();
        desk = std::make_unique<HeadlessWindow> (*editor);
    }

    ~OpenWindow()
    {
        desk.reset();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    /** A click at the middle of a component of the window. */
    void click (juce::Component& component)
    {
        desk->clickAt (editor->getLocalArea (&component, component.getLocalBounds()).getCentre());
        editor->timerCallback();
    }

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

        bool operator== (const Snapshot& o) const
        {
            return roll == o.roll && history == o.history && wild == o.wild && mix == o.mix && out == o.out && twin == o.twin && match == o.match;
        }
    };

    Snapshot snapshot() const
    {
        const auto raw = [this] (const char* id)
        { return processor.apvts.getRawParameterValue (id)->load(); };
        return { processor.currentRoll(), processor.rollHistory.size(), raw ("wild"), raw ("mix"), raw ("out"), raw ("twin"), raw ("match") };
    }

    TumbrixProcessor processor;
    std::unique_ptr<TumbrixEditor> editor;
    std::unique_ptr<HeadlessWindow> desk;

private:
    juce::TemporaryFile record { ".signup" };
};

void PrintTo (const OpenWindow::Snapshot& s, std::ostream* os)
{
    *os << "roll " << s.roll << ", history " << s.history << ", wild " << s.wild << ", mix " << s.mix << ", out " << s.out << ", twin " << s.twin
        << ", match " << s.match;
}

//==============================================================================
struct ClickedControl
{
    const char* name;
    std::function<juce::Component&(TumbrixEditor&)> control;
};

void PrintTo (const ClickedControl& c, std::ostream* os) { *os << c.name; }

class KeysAfterAClick : public ::testing::TestWithParam<ClickedControl>
{
};

TEST_P (KeysAfterAClick, ReturnAndSpaceChangeNothingAndTheWindowKeepsNoKeys)
{
    OpenWindow w (true);
    w.click (GetParam().control (*w.editor));

    // What the click itself did (a throw, a switch flipped) stands; the keys must add nothing to it.
    const auto afterClick = w.snapshot();
    EXPECT_FALSE (w.editorHasTheKeys()) << "the focus went to " << juce::Component::getCurrentlyFocusedComponent()->getName();

    for (const auto& key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ') })
    {
        w.desk->pressKey (key);
        w.editor->timerCallback();
        EXPECT_EQ (w.snapshot(), afterClick) << key.getTextDescription();
    }

    EXPECT_EQ (w.editor->gate->addressBox.getText(), "") << "the keys went into the e-mail field";
}

INSTANTIATE_TEST_SUITE_P (Window,
                          KeysAfterAClick,
                          ::testing::Values (ClickedControl { "Roll", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.rollButton; } },
                                             ClickedControl { "Back", [] (TumbrixEditor& e) -> juce::Component&
                                                              { return e.backButton; } },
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
        w.click (box);
        w.click (*elsewhere);
        EXPECT_FALSE (w.editorHasTheKeys());
        w.desk->type ("mple");
        EXPECT_EQ (box.getText(), "sam@quorvel.exa");
    }
}

} // namespace
