#include "IconButton.h"

#include "Neon.h"

#include <cmath>

namespace tumbrix
{

namespace
{
    constexpr float lineWidth = 1.4f;
    constexpr float starInner = 0.42f; // the inner points' radius, of the outer's
    constexpr float listDot = 1.8f, listGap = 4.5f;
    constexpr float menuDot = 2.2f;
    constexpr float pencilWidth = 3.6f;
    constexpr float pointedBrighter = 0.3f;

    juce::PathStrokeType roundStroke() { return { lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded }; }
} // namespace

IconButton::IconButton (const juce::String& name, Icon iconToDraw)
    : juce::Button (name)
    , icon (iconToDraw)
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

void IconButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool on = getToggleState();
    auto colour = on ? neon::Pal::orange : neon::Pal::dim;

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
            // Five points, the top one upright, its centre lowered a little so that it sits level.
            star.addStar ({ c.x, c.y + 0.06f * side }, 5, starInner * 0.5f * side, 0.5f * side, 0.0f);

            if (filled)
                g.fillPath (star);

            g.strokePath (star, { lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded });
            break;
        }

        case Icon::list:
        {
            juce::Path lines;

            for (int row = -1; row <= 1; ++row)
            {
                const auto y = c.y + (float) row * listGap;
                g.fillEllipse (box.getX() + 1.0f, y - 0.5f * listDot, listDot, listDot);
                lines.startNewSubPath (box.getX() + 1.0f + listDot + 3.0f, y);
                lines.lineTo (box.getRight() - 1.0f, y);
            }

            g.strokePath (lines, roundStroke());
            break;
        }

        case Icon::menu:
            for (int dot = -1; dot <= 1; ++dot)
                g.fillEllipse (c.x + (float) dot * 2.4f * menuDot - 0.5f * menuDot, c.y - 0.5f * menuDot, menuDot, menuDot);

            break;

        case Icon::close:
        {
            const auto r = box.reduced (0.22f * side);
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
            // Upright, then leant to the right: a body with a pointed tip below.
            const auto length = 0.95f * side;
            const auto top = c.y - 0.5f * length;
            const auto tipStart = c.y + 0.5f * length - 0.28f * length;
            juce::Path pencil;
            pencil.startNewSubPath (c.x - 0.5f * pencilWidth, top);
            pencil.lineTo (c.x + 0.5f * pencilWidth, top);
            pencil.lineTo (c.x + 0.5f * pencilWidth, tipStart);
            pencil.lineTo (c.x, c.y + 0.5f * length);
            pencil.lineTo (c.x - 0.5f * pencilWidth, tipStart);
            pencil.closeSubPath();
            pencil.startNewSubPath (c.x - 0.5f * pencilWidth, top + 0.2f * length);
            pencil.lineTo (c.x + 0.5f * pencilWidth, top + 0.2f * length);
            pencil.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f, c.x, c.y));
            g.strokePath (pencil, { 1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded });
            break;
        }
    }
}

} // namespace tumbrix
