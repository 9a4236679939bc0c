#include "TypingField.h"

namespace tumbrix
{

TypingField::TypingField()
{
    // Opening selects the text; the keys coming back with the window leave the caret where it was.
    setSelectAllWhenFocused (false);
    setVisible (false);
}

void TypingField::open (const juce::String& text)
{
    if (isOpen())
        return;

    setText (text, juce::dontSendNotification);
    setVisible (true);
    grabKeyboardFocus();
    selectAll();

    if (onOpenedOrClosed)
        onOpenedOrClosed();
}

void TypingField::close (bool handOn)
{
    if (! isOpen() || closing)
        return;

    const auto typed = getText();
    closing = true;

    // The keys go to nothing before the field hides: hidden with them, it would hand them to its
    // parents, and through them to the first button around that takes keys.
    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();

    setVisible (false);
    closing = false;

    if (onOpenedOrClosed)
        onOpenedOrClosed();

    if (handOn && onTyped)
        onTyped (typed);
}

bool TypingField::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        close (true);
        return true;
    }

    return juce::TextEditor::keyPressed (key);
}

void TypingField::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);

    // With the window inactive, the keys come back to the field when the window does.
    if (auto* peer = getPeer(); peer != nullptr && ! peer->isFocused())
        return;

    close (true);
}

void TypingField::returnPressed() { close (true); }

void TypingField::escapePressed() { close (false); }

} // namespace tumbrix
