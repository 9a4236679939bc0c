#include "KeepControl.h"

#include "Neon.h"

namespace tumbrix
{

namespace
{
    // The pin, upright in the control's square and then leant to the right about its centre: a cap,
    // a waist flaring to a base plate, and the needle.
    constexpr float centre = 0.5f * (float) KeepControl::side;
    constexpr float capWidth = 7.0f, capTop = 1.6f, capHeight = 2.4f;
    constexpr float waistTop = 3.8f, waistHalfWidth = 1.9f, flareHalfWidth = 2.9f, flareBottom = 9.0f;
    constexpr float plateWidth = 9.6f, plateTop = 8.8f, plateHeight = 2.1f;
    constexpr float needleTop = 10.6f, needleBottom = 16.4f, needleWidth = 1.3f;
    constexpr float lean = 0.7f; // radians, clockwise
    constexpr float outlineWidth = 1.1f;

    juce::Path pinShape()
    {
        juce::Path pin;
        pin.addRoundedRectangle (centre - 0.5f * capWidth, capTop, capWidth, capHeight, 1.0f);

        juce::Path waist;
        waist.startNewSubPath (centre - waistHalfWidth, waistTop);
        waist.lineTo (centre + waistHalfWidth, waistTop);
        waist.lineTo (centre + flareHalfWidth, flareBottom);
        waist.lineTo (centre - flareHalfWidth, flareBottom);
        waist.closeSubPath();
        pin.addPath (waist);

        pin.addRoundedRectangle (centre - 0.5f * plateWidth, plateTop, plateWidth, plateHeight, 1.0f);
        pin.addRoundedRectangle (centre - 0.5f * needleWidth, needleTop, needleWidth, needleBottom - needleTop, 0.5f * needleWidth);
        pin.applyTransform (juce::AffineTransform::rotation (lean, centre, centre));
        return pin;
    }

    // The strike, from the top left to the bottom right across the leaning pin, cut into it by a
    // wider line of the cell's own colour so that it reads on the pin.
    constexpr float strikeInset = 2.6f, strikeWidth = 1.6f, strikeGapWidth = 4.0f;

    constexpr juce::uint8 hoverAlpha = 0x8C; // a free pin while the pointer is over the cell
    constexpr juce::uint8 strikeGapAlpha = 0xF2;
    constexpr float pointedBrighter = 0.25f; // the pointer on the control itself

    juce::Line<float> strikeLine()
    {
        const auto far = (float) KeepControl::side - strikeInset;
        return { strikeInset, strikeInset, far, far };
    }
} // namespace

KeepControl::KeepControl (TumbrixProcessor& processor, int blockNumber, juce::Colour blockColour)
    : proc (processor)
    , block (blockNumber)
    , colour (blockColour)
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

Keep KeepControl::nextKeep (Keep keep)
{
    switch (keep)
    {
        case Keep::free:
            return Keep::on;
        case Keep::on:
            return Keep::off;
        case Keep::off:
            break;
    }

    return Keep::free;
}

juce::String KeepControl::tooltipFor (int blockNumber, Keep keep, bool ignored)
{
    const juce::String name (blockName (blockNumber));

    // A greyed pin does not change, so its tip says what it holds rather than what a click does.
    if (ignored)
    {
        const juce::String held = keep == Keep::on    ? name + " is kept on."
                                  : keep == Keep::off ? name + " is kept off."
                                                      : "The dice choose " + name + ".";
        return held + " While TWIN DICE is off, the throws ignore this and a click changes nothing.";
    }

    juce::String tip;

    switch (nextKeep (keep))
    {
        case Keep::on:
            tip = "Keep " + name + " on: every throw will have it.";
            break;
        case Keep::off:
            tip = "Keep " + name + " off: no throw will have it.";
            break;
        case Keep::free:
            tip = "Let the dice choose " + name + " again.";
            break;
    }

    return tip;
}

bool KeepControl::isIgnored() const { return block >= phaserBlock && ! proc.twinOn(); }

juce::String KeepControl::getTooltip() { return tooltipFor (block, proc.keep (block), isIgnored()); }

void KeepControl::setCellHovered (bool hovered)
{
    if (hovered == cellHovered)
        return;

    cellHovered = hovered;

    // Only a free pin looks different with the pointer over its cell.
    if (proc.keep (block) == Keep::free)
        repaint();
}

void KeepControl::repaintIfChanged()
{
    if (proc.keep (block) != shownKeep || isIgnored() != shownIgnored)
        repaint();
}

void KeepControl::mouseEnter (const juce::MouseEvent&) { repaint(); }

void KeepControl::mouseExit (const juce::MouseEvent&) { repaint(); }

void KeepControl::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasClicked() || ! e.mods.isLeftButtonDown() || ! getLocalBounds().contains (e.getPosition()))
        return;

    // A greyed keep is held for when the second die is back; changing it now would be unseen.
    if (isIgnored())
        return;

    proc.setKeep (block, nextKeep (proc.keep (block)));
    repaint();

    if (onChange)
        onChange();
}

void KeepControl::paint (juce::Graphics& g)
{
    const auto keep = proc.keep (block);
    const auto ignored = isIgnored();
    const auto pointed = isMouseOverOrDragging();

    shownKeep = keep;
    shownIgnored = ignored;

    if (keep == Keep::free)
    {
        if (! cellHovered && ! pointed)
            return;

        // An outline of the pin, to show where a click keeps the block.
        g.setColour (pointed ? neon::Pal::text : neon::Pal::dim.withAlpha (hoverAlpha));
        g.strokePath (pinShape(), juce::PathStrokeType (outlineWidth));
        return;
    }

    auto ink = ignored ? neon::Pal::edge : colour;

    if (pointed)
        ink = ink.brighter (pointedBrighter);

    g.setColour (ink);
    g.fillPath (pinShape());

    if (keep == Keep::off)
    {
        const auto strike = strikeLine();

        {
            juce::Graphics::ScopedSaveState onThePin (g);
            g.reduceClipRegion (pinShape());
            g.setColour (neon::Pal::glass.withAlpha (strikeGapAlpha));
            g.drawLine (strike, strikeGapWidth);
        }

        g.setColour (ink);
        g.drawLine (strike, strikeWidth);
    }
}

} // namespace tumbrix
