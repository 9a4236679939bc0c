/*
 * Shows the input's tempo and lets it be dragged, scrolled or typed. All three end in play, which
 * limits the value, hands it to the input and repaints; typed text must first get through
 * typedTempo. The tempo itself stays in the input, and the field keeps only the value it had when
 * the mouse went down.
 */
#include "TempoField.h"

#include "Neon.h"

#include <cmath>

namespace tumbrix
{

namespace
{
    constexpr float textHeight = 13.0f;
    constexpr float cornerSize = 5.0f;
    constexpr int longestText = 9; // "300.0 bpm"
} // namespace

TempoField::TempoField (StandaloneInput& standaloneInput)
    : input (standaloneInput)
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
    setTooltip ("The tempo the synced effects follow, 30 to 300 bpm: drag it up or down, or double-click to type it.");

    field.setFont (neon::font (textHeight, "Medium"));
    field.setJustification (juce::Justification::centred);
    field.setIndents (2, 0);
    // Limits the length only, so that "bpm" can be typed too; typedTempo judges the characters.
    field.setInputRestrictions (longestText);
    field.setColour (juce::TextEditor::backgroundColourId, neon::Pal::night0);
    field.setColour (juce::TextEditor::textColourId, neon::Pal::text);
    field.setColour (juce::TextEditor::outlineColourId, neon::Pal::edge);
    field.setColour (juce::TextEditor::focusedOutlineColourId, neon::Pal::orange);
    field.onTyped = [this] (const juce::String& text)
    {
        // 0 stands for text that was refused, which leaves the tempo as it was.
        if (const auto bpm = typedTempo (text); bpm > 0.0)
            play (bpm);
    };
    field.onOpenedOrClosed = [this]
    { repaint(); };
    addChildComponent (field);
}

juce::String TempoField::tempoText (double bpm)
{
    // Rounded to tenths before the test for a whole number, so 119.96 counts as 120 and shows no
    // decimal, while 92.54 shows as 92.5.
    const auto tenths = std::round (bpm * 10.0);
    const bool whole = std::fmod (tenths, 10.0) == 0.0;
    return juce::String (tenths / 10.0, whole ? 0 : 1) + " BPM";
}

double TempoField::typedTempo (const juce::String& text)
{
    auto number = text.trim();

    if (number.endsWithIgnoreCase ("bpm"))
        number = number.dropLastCharacters (3).trimEnd();

    // Digits with at most one decimal: no signs, exponents or spaces inside.
    const int point = number.indexOfChar ('.');
    const auto wholePart = point < 0 ? number : number.substring (0, point);
    const auto decimals = point < 0 ? juce::String() : number.substring (point + 1);

    // "92.5" splits into "92" and "5" and passes; "120.", ".5", "1.25" and "1.2.3" are refused.
    if (wholePart.isEmpty() || wholePart.length() > 3 || ! wholePart.containsOnly ("0123456789") || decimals.length() > 1 || ! decimals.containsOnly ("0123456789") || (point >= 0 && decimals.isEmpty()))
        return 0.0;

    const double bpm = number.getDoubleValue();
    // A tempo out of range is refused here, not moved to the nearest limit as a drag is.
    return StandaloneSettings::isTempo (bpm) ? bpm : 0.0;
}

void TempoField::play (double bpm)
{
    input.setTempo (juce::jlimit (StandaloneSettings::lowestTempo, StandaloneSettings::highestTempo, bpm));
    repaint();
}

void TempoField::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (neon::Pal::night0.withAlpha ((juce::uint8) 0xCC));
    g.fillRoundedRectangle (box, cornerSize);
    g.setColour (isMouseOverOrDragging() ? neon::Pal::dim : neon::Pal::edge);
    g.drawRoundedRectangle (box, cornerSize, 1.0f);

    // The open editor shows the text itself, so only the box is drawn behind it.
    if (field.isOpen())
        return;

    g.setFont (neon::font (textHeight, "Medium"));
    g.setColour (neon::Pal::text);
    g.drawText (tempoText (input.tempo()), getLocalBounds(), juce::Justification::centred);
}

void TempoField::resized() { field.setBounds (getLocalBounds().reduced (1)); }

void TempoField::mouseDown (const juce::MouseEvent&) { tempoAtPress = input.tempo(); }

void TempoField::mouseDrag (const juce::MouseEvent& e)
{
    // Screen y grows downwards, hence the minus: dragging up raises the tempo.
    const auto steps = (double) -e.getDistanceFromDragStartY() / (double) dragPixelsPerBpm;
    // Counted from the press rather than the last event, so nothing accumulates and dragging back
    // restores the value. Only whole steps are added: 2.7 steps up from 92.5 gives 94.5.
    play (tempoAtPress + std::trunc (steps));
}

void TempoField::mouseDoubleClick (const juce::MouseEvent&)
{
    field.open (tempoText (input.tempo()).upToFirstOccurrenceOf (" ", false, false));
}

void TempoField::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each event moves the tempo by 1 bpm however large its delta; a purely sideways scroll has
    // deltaY 0 and must not count as down.
    if (wheel.deltaY != 0.0f)
        play (input.tempo() + (wheel.deltaY > 0.0f ? 1.0 : -1.0));
}

} // namespace tumbrix
