#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tumbrix
{

/** A one-line field of the window that a number is typed into, and which then closes. It opens with
    its text all selected and the keys; Return, Tab (either way) and the keys going elsewhere in the
    window (a click anywhere else) close it and hand the text on, as a text field commits on
    leaving; Escape closes it and hands nothing on. Closing gives the keys to nothing at all, so that
    no button of the window, or of the window around it, takes the next Return, space or Tab. The
    keys leaving with the whole window (another window activated) leave it open, and it has them
    again when the window has.
*/
class TypingField : public juce::TextEditor
{
public:
    TypingField();

    /** Shows the field on a text, all of it selected, with the keys. */
    void open (const juce::String& text);

    /** Closes the field, if open, and hands its text on if asked. */
    void close (bool handOn);

    bool isOpen() const { return isVisible(); }

    /** Called with the text when the field closes and hands it on. */
    std::function<void (const juce::String&)> onTyped;

    /** Called when the field opens or closes. */
    std::function<void()> onOpenedOrClosed;

    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;

protected:
    void returnPressed() override;
    void escapePressed() override;

private:
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypingField)
};

} // namespace tumbrix
