/*
 * Draws a button whose whole face is one line icon, with colour showing its state. paintButton
 * turns the enabled, pressed, pointed and toggle states into a colour, then passes it with the
 * button's bounds to drawIcon. drawIcon is static and reads no button state, so other components
 * can draw the same icons from just an area and a colour. Each icon is built around the centre of
 * a square fitted into that area; some measures scale with the square's side and others are fixed
 * in pixels.
 */
#include "IconButton.h"

#include "Neon.h"

#include <cmath>

namespace tumbrix
{

namespace
{
    // In pixels, and in fractions of the icon's side where it says so.
    constexpr float lineWidth = 1.4f;
    constexpr float starInner = 0.42f; // the inner points' radius, of the outer's
    constexpr float starDrop = 0.06f; // the star's centre below the middle, so that it sits level
    constexpr float listDot = 1.8f, listGap = 4.5f, listInset = 1.0f, listDotGap = 3.0f;
    // The pitch counts in dots: 2.4 times 2.2 puts the centres 5.28 pixels apart, whatever the
    // size of the icon.
    constexpr float menuDot = 2.2f, menuDotPitch = 2.4f; // in dots
    constexpr float crossInset = 0.22f;
    constexpr float pencilWidth = 3.6f, pencilLength = 0.95f, pencilTip = 0.28f, pencilBand = 0.2f, pencilLineWidth = 1.2f;
    constexpr float pointedBrighter = 0.3f;

    juce::PathStrokeType roundStroke() { return { lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded }; }
} // namespace

IconButton::IconButton (const juce::String& name, Icon iconToDraw)
    : juce::Button (name)
    , icon (iconToDraw)
{
    // A click leaves the keyboard focus where it was, for instance in a text field being edited.
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

void IconButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool on = getToggleState();
    auto colour = on ? neon::Pal::orange : neon::Pal::dim;

    // The order matters: disabled wins over pressed, and pressed over pointed, so a held button
    // darkens although the pointer is still on it. The toggle state goes to drawIcon separately,
    // so a disabled star that is on stays filled, in grey.
    if (! isEnabled())
        colour = neon::Pal::edge;
    else if (shouldDrawButtonAsDown)
        colour = colour.darker (pointedBrighter);
    else if (shouldDrawButtonAsHighlighted)
        colour = on ? colour.brighter (pointedBrighter) : neon::Pal::text;

    drawIcon (g, icon, getLocalBounds().toFloat(), colour, on);
}

void IconButton::drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour colour, bool filled)
{
    // Leaves one line width free on each side for the strokes: an 18 pixel area gives a side of
    // 15.2. At 2.8 pixels or less nothing is left and nothing is drawn.
    const auto side = juce::jmin (area.getWidth(), area.getHeight()) - 2.0f * lineWidth;

    if (side <= 0.0f)
        return;

    const auto box = area.withSizeKeepingCentre (side, side);
    const auto c = box.getCentre();
    g.setColour (colour);

    switch (icon)
    {
        case Icon::star:
        {
            juce::Path star;
            star.addStar ({ c.x, c.y + starDrop * side }, 5, starInner * 0.5f * side, 0.5f * side, 0.0f);

            if (filled)
                g.fillPath (star);

            g.strokePath (star, { lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded });
            break;
        }

        case Icon::list:
        {
            juce::Path lines;

            // The rows lie at -4.5, 0 and 4.5 pixels from the centre; their spacing does not
            // shrink with the area.
            for (int row = -1; row <= 1; ++row)
            {
                const auto y = c.y + (float) row * listGap;
                g.fillEllipse (box.getX() + listInset, y - 0.5f * listDot, listDot, listDot);
                lines.startNewSubPath (box.getX() + listInset + listDot + listDotGap, y);
                lines.lineTo (box.getRight() - listInset, y);
            }

            g.strokePath (lines, roundStroke());
            break;
        }

        case Icon::menu:
            for (int dot = -1; dot <= 1; ++dot)
                g.fillEllipse (c.x + (float) dot * menuDotPitch * menuDot - 0.5f * menuDot, c.y - 0.5f * menuDot, menuDot, menuDot);

            break;

        case Icon::close:
        {
            const auto r = box.reduced (crossInset * side);
            juce::Path cross;
            cross.startNewSubPath (r.getTopLeft());
            cross.lineTo (r.getBottomRight());
            cross.startNewSubPath (r.getTopRight());
            cross.lineTo (r.getBottomLeft());
            g.strokePath (cross, roundStroke());
            break;
        }

        case Icon::pencil:
        {
            // Upright, then leant to the right: a body with a band near its top and a pointed tip.
            const auto length = pencilLength * side;
            const auto top = c.y - 0.5f * length;
            const auto tipStart = c.y + 0.5f * length - pencilTip * length;
            const auto band = top + pencilBand * length;
            juce::Path pencil;
            pencil.startNewSubPath (c.x - 0.5f * pencilWidth, top);
            pencil.lineTo (c.x + 0.5f * pencilWidth, top);
            pencil.lineTo (c.x + 0.5f * pencilWidth, tipStart);
            pencil.lineTo (c.x, c.y + 0.5f * length);
            pencil.lineTo (c.x - 0.5f * pencilWidth, tipStart);
            pencil.closeSubPath();
            // The band is an open line of its own, added before the rotation so that it leans with
            // the body.
            pencil.startNewSubPath (c.x - 0.5f * pencilWidth, band);
            pencil.lineTo (c.x + 0.5f * pencilWidth, band);
            // An eighth of a turn clockwise about the centre, which takes the flat end to the
            // upper right and the tip to the lower left.
            pencil.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f, c.x, c.y));
            g.strokePath (pencil, { pencilLineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded });
            break;
        }
    }
}

} // namespace tumbrix
