#pragma once

#include "PluginProcessor.h"
#include "TypingField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tumbrix
{

/** The roll number of the readout, as something to type into. The window paints the number; this
    lies over it, shows nothing and takes no keys until a double-click opens a text field on it
    with the roll selected (a TypingField). Return, Tab or a click elsewhere closes the field and
    asks for the typed roll when it is a whole number from 1 to 9999, or for the throw of a line
    pasted in (tumbrix::throwText); anything else typed is refused and the roll stays as it was.
    Escape closes it with nothing changed. After it has closed, whichever way, nothing of the window
    has the keys. Text longer than a roll is shown small, so that a pasted line can be read.
*/
class RollEntry : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit RollEntry (TumbrixProcessor& processor);
    ~RollEntry() override;

    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    /** Opens the field on the current roll, all of it selected, with the keys. */
    void startEditing();

    /** Closes the field, if open, without asking for a roll. */
    void stopEditing();

    bool isEditing() const { return field.isVisible(); }

    /** The roll that typed text asks for: a whole number from 1 to 9999, digits only (spaces around
        it aside), or 0 for anything else.
    */
    static int typedRoll (const juce::String& text);

    /** Called with the roll typed when the field closes on one from 1 to 9999, but by Escape. */
    std::function<void (int)> onRollTyped;

    /** Called with the throw of a line pasted in when the field closes on it, but by Escape. */
    std::function<void (const Throw&)> onThrowPasted;

    /** Called when the field opens or closes. */
    std::function<void()> onEditingChanged;

    /** The field's inset from each side of the number's area. */
    static constexpr int fieldInsetX = 28;
    static constexpr int fieldInsetY = 4;

    TumbrixProcessor& proc;
    TypingField field;

private:
    void showTextSmall (bool small);

    bool textShownSmall = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RollEntry)
};

} // namespace tumbrix
