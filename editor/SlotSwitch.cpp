/*
 * Draws a two-way switch as a pill from one stored number, the slot shown as playing. A click does
 * not change that number: the owner handles onClick and hands the result back through setPlaying,
 * which moves the lit half.
 */
#include "SlotSwitch.h"

#include "Neon.h"

namespace tumbrix
{

namespace
{
    constexpr float letterHeight = 12.0f;
    constexpr float rimWidth = 1.0f;
    constexpr float litInset = 2.0f; // the lit half inside the rim
    constexpr float downDarker = 0.15f, highlightBrighter = 0.12f;
} // namespace

SlotSwitch::SlotSwitch()
    : juce::Button ("A/B")
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

void SlotSwitch::setPlaying (int slot)
{
    // Setting the slot already shown costs no repaint, so this can be called repeatedly.
    if (slot == playing)
        return;

    playing = slot;
    repaint();
}

void SlotSwitch::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Half a pixel in, so the one-pixel rim lies inside the bounds.
    const auto body = getLocalBounds().toFloat().reduced (0.5f);
    const auto radius = 0.5f * body.getHeight();

    g.setColour (neon::Pal::night0);
    g.fillRoundedRectangle (body, radius);
    g.setColour (shouldDrawButtonAsHighlighted ? neon::Pal::dim : neon::Pal::edge);
    g.drawRoundedRectangle (body, radius, rimWidth);

    auto lit = neon::Pal::orange;

    if (shouldDrawButtonAsDown)
        lit = lit.darker (downDarker);
    else if (shouldDrawButtonAsHighlighted)
        lit = lit.brighter (highlightBrighter);

    const auto inner = body.reduced (litInset);
    const auto half = inner.getWidth() * 0.5f;
    const auto litHalf = playing == 0 ? inner.withWidth (half) : inner.withTrimmedLeft (half);
    g.setColour (lit);
    // Rounded by its own height to run parallel to the rim: a body 26 high has radius 13, the
    // inner 22 high has 11.
    g.fillRoundedRectangle (litHalf, 0.5f * litHalf.getHeight());

    g.setFont (neon::font (letterHeight, "Demi Bold"));

    for (int slot = 0; slot < 2; ++slot)
    {
        const auto box = slot == 0 ? body.withWidth (body.getWidth() * 0.5f) : body.withTrimmedLeft (body.getWidth() * 0.5f);
        g.setColour (slot == playing ? neon::Pal::night0 : neon::Pal::dim);
        g.drawText (letter (slot), box, juce::Justification::centred);
    }
}

} // namespace tumbrix
