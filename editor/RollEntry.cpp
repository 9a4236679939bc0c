/*
 * Turns text typed or pasted over the roll number into a request to the owner; the processor is
 * read here only for the number to start from. A double-click opens the field on the current roll,
 * and text it hands back is tried first as a roll, then as a pasted throw. Text that is neither
 * calls nothing, so the roll stays as it was. The font follows the text's length while it is
 * edited.
 */
#include "RollEntry.h"

#include "Neon.h"

namespace tumbrix
{

namespace
{
    constexpr float numberHeight = 44.0f; // as the readout draws the roll
    constexpr float lineHeight = 13.0f; // text longer than a roll, such as a pasted line
    constexpr int longestRollText = 6; // room for a wrong number too, which Return then refuses
    constexpr int longestText = 400; // a pasted line, whose wild may have many decimals
    constexpr int largestRoll = 9999;
    constexpr juce::uint8 fieldFillAlpha = 0xCC;
} // namespace

RollEntry::RollEntry (TumbrixProcessor& processor)
    : proc (processor)
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
    setTooltip ("Double-click to type a roll from 1 to 9999, or paste a throw copied as text; Return, Tab or a click elsewhere plays it, Escape leaves it as it was.");

    field.setFont (neon::font (numberHeight, "Ultra Light"));
    field.setJustification (juce::Justification::centred);
    field.setIndents (0, 0);
    field.setInputRestrictions (longestText);
    field.setColour (juce::TextEditor::backgroundColourId, neon::Pal::night0.withAlpha (fieldFillAlpha));
    field.setColour (juce::TextEditor::textColourId, neon::Pal::text);
    field.setColour (juce::TextEditor::outlineColourId, neon::Pal::edge);
    field.setColour (juce::TextEditor::focusedOutlineColourId, neon::Pal::orange);
    field.onTyped = [this] (const juce::String& text)
    {
        if (const int roll = typedRoll (text); roll != 0)
        {
            if (onRollTyped)
                onRollTyped (roll);
        }
        else if (const auto pasted = throwText::parse (text); pasted.has_value() && onThrowPasted)
        {
            onThrowPasted (*pasted);
        }
    };
    // Six characters still show large and a seventh turns the text small; deleting back to six
    // makes it large again.
    field.onTextChange = [this]
    { showTextSmall (field.getTotalNumChars() > longestRollText); };
    field.onOpenedOrClosed = [this]
    {
        if (onEditingChanged)
            onEditingChanged();
    };
    addChildComponent (field);
}

RollEntry::~RollEntry() = default;

void RollEntry::resized() { field.setBounds (getLocalBounds().reduced (fieldInsetX, fieldInsetY)); }

void RollEntry::mouseDoubleClick (const juce::MouseEvent&) { startEditing(); }

int RollEntry::typedRoll (const juce::String& text)
{
    const auto digits = text.trim();

    // Four digits at most, so that no overlong number reaches the conversion.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.trimCharactersAtStart ("0").length() > 4)
        return 0;

    // Leading zeros don't count towards the four digits: "0042" gives 42 and "12345" is refused
    // above. "0000" gets this far, reads as 0 and fails the range check.
    const int roll = digits.getIntValue();
    return roll >= 1 && roll <= largestRoll ? roll : 0;
}

void RollEntry::startEditing()
{
    // A pasted line may have left the small font on when the field last closed.
    showTextSmall (false);
    field.open (juce::String (proc.currentRoll()));
}

void RollEntry::stopEditing() { field.close (false); }

void RollEntry::showTextSmall (bool small)
{
    // Runs on every edit, so the font is applied only when the size really changes. The flag
    // starts false to match the large font set in the constructor.
    if (small == textShownSmall)
        return;

    textShownSmall = small;
    field.applyFontToAllText (small ? neon::font (lineHeight, "Medium") : neon::font (numberHeight, "Ultra Light"), true);
}

} // namespace tumbrix
