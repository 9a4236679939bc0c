#include "ChainView.h"

#include "ChainDescription.h"
#include "Neon.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace tumbrix
{

namespace
{
    // Each block's own colour, by block number.
    const juce::Colour kHue[numBlocks] = { neon::Pal::cyan, neon::Pal::pink, neon::Pal::violet, neon::Pal::amber, neon::Pal::blue, neon::Pal::green, neon::Pal::violet, neon::Pal::cyan, neon::Pal::pink, neon::Pal::green, neon::Pal::gold, neon::Pal::blue };

    static constexpr int columns = 6;
    static constexpr int cellGap = 8;
    static constexpr float cornerRadius = 8.0f;

    static constexpr float litOpacity = 0.95f;
    static constexpr float dieTwoOffOpacity = 0.3f;
    static constexpr float offOpacity = 0.5f;

    static constexpr juce::uint8 rimAlpha = 0x8C;
    static constexpr juce::uint8 litTextAlpha = 0xE6;
    static constexpr juce::uint8 dieTwoOffTextAlpha = 0x59;
    static constexpr juce::uint8 offTextAlpha = 0xA6;

    // The bar reads linearly in decibels: -50 dB or less is empty, 0 dB or more is full.
    static constexpr float floorDb = -60.0f;
    static constexpr float emptyDb = -50.0f;
    // Already measured from emptyDb and equal to floorDb - emptyDb, so silence and a very low
    // level both clamp to an empty bar.
    static constexpr float silentBar = -10.0f;

    static constexpr float barHeight = 3.5f;
    static constexpr float barRadius = 1.7f;

    // The keep control in the header, between the longest block name and the place in the chain.
    static constexpr int keepFromRight = 48;
    static constexpr int keepTop = 6;

    float barFraction (float level, bool lit)
    {
        if (! lit)
            return 0.0f;

        // The test keeps zero, negative and NaN levels away from the logarithm. A level of 0.1 is
        // -20 dB, 30 above emptyDb, and 30 / 50 fills 0.6 of the bar.
        const auto v = level > 0.0f ? juce::jmax (20.0f * std::log10 (level), floorDb) - emptyDb : silentBar;
        return juce::jlimit (0.0f, 1.0f, v / -emptyDb);
    }

    // Comparing bits makes a NaN equal to itself, so it can't force a repaint at each check; 0 and
    // -0 count as different.
    juce::uint32 bitsOf (float value)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    template <std::size_t... block>
    std::array<KeepControl, numBlocks> makeKeepControls (TumbrixProcessor& processor, std::index_sequence<block...>)
    {
        return { { KeepControl (processor, (int) block, kHue[block])... } };
    }
} // namespace

ChainView::ChainView (TumbrixProcessor& processor)
    : proc (processor)
    , keeps (makeKeepControls (processor, std::make_index_sequence<numBlocks>()))
{
    for (auto& keep : keeps)
    {
        addAndMakeVisible (keep);
        keep.onChange = [this]
        {
            if (onKeepsChanged)
                onKeepsChanged();
        };
    }

    // The pointer over a keep control is still over its cell.
    addMouseListener (this, true);
}

juce::Colour ChainView::blockColour (int block) { return kHue[juce::jlimit (0, numBlocks - 1, block)]; }

juce::Rectangle<int> ChainView::cellArea (int block) const
{
    const int cw = (getWidth() - 5 * cellGap) / columns;
    const int ch = (getHeight() - cellGap) / 2;
    return { (block % columns) * (cw + cellGap), (block / columns) * (ch + cellGap), cw, ch };
}

int ChainView::cellAt (juce::Point<int> where) const
{
    for (int i = 0; i < numBlocks; ++i)
        if (cellArea (i).contains (where))
            return i;

    return -1;
}

void ChainView::resized()
{
    for (int i = 0; i < numBlocks; ++i)
    {
        const auto cell = cellArea (i);
        keeps[(size_t) i].setBounds (cell.getRight() - keepFromRight, cell.getY() + keepTop, KeepControl::side, KeepControl::side);
    }
}

void ChainView::followPointer (const juce::MouseEvent& e)
{
    // The component the pointer is over now, rather than the live pointer position, which only a
    // window system knows.
    const int cell = isMouseOverOrDragging (true) ? cellAt (e.getEventRelativeTo (this).getPosition()) : -1;

    if (cell == hoveredCell)
        return;

    if (hoveredCell >= 0)
        keeps[(size_t) hoveredCell].setCellHovered (false);

    hoveredCell = cell;

    if (hoveredCell >= 0)
        keeps[(size_t) hoveredCell].setCellHovered (true);
}

void ChainView::mouseMove (const juce::MouseEvent& e) { followPointer (e); }

void ChainView::mouseEnter (const juce::MouseEvent& e) { followPointer (e); }

void ChainView::mouseExit (const juce::MouseEvent& e) { followPointer (e); }

bool ChainView::Settings::operator== (const Settings& other) const
{
    return roll == other.roll && bitsOf (wild) == bitsOf (other.wild) && twin == other.twin;
}

ChainView::Settings ChainView::currentSettings() const
{
    return { proc.currentRoll(), proc.currentWild(), proc.twinOn() };
}

// Tests against drawnSettings, not shownSettings, because the cells may have been redrawn since
// the last paint.
bool ChainView::staticLayerIsStale() const { return currentSettings() != drawnSettings; }

juce::Rectangle<float> ChainView::barArea (int block) const
{
    const auto cell = cellArea (block);
    return { (float) cell.getX() + 10.0f, (float) cell.getBottom() - 9.0f, (float) juce::jmax (0, cell.getWidth() - 20), barHeight };
}

float ChainView::barFill (int block, bool lit) const
{
    return barFraction (proc.blockLevels[(size_t) block].load(), lit);
}

void ChainView::paintStatic (juce::Graphics& g)
{
    const auto settings = currentSettings();
    const auto recipe = roll (settings.roll, settings.wild, settings.twin);
    const auto cells = describeChain (recipe, settings.twin);

    for (int i = 0; i < numBlocks; ++i)
    {
        const auto& cell = cells[(size_t) i];
        const auto hue = kHue[i];
        const bool a = cell.lit;
        const bool off2 = cell.dieTwoOff;
        const auto area = cellArea (i);
        const int x = area.getX();
        const int y = area.getY();
        const int cw = area.getWidth();
        const int ch = area.getHeight();
        const auto fx = (float) x;
        const auto fy = (float) y;

        neon::glassPanel (g, { fx, fy, (float) cw, (float) ch }, {}, cornerRadius, a ? litOpacity : (off2 ? dieTwoOffOpacity : offOpacity));

        if (a)
        {
            g.setColour (hue.withAlpha (rimAlpha));
            g.drawRoundedRectangle ({ fx + 0.5f, fy + 0.5f, (float) juce::jmax (0, cw - 1), (float) juce::jmax (0, ch - 1) }, cornerRadius, 1.4f);
        }

        g.setColour (a ? hue : neon::Pal::edge);
        g.fillEllipse (fx + 10.0f, fy + 10.0f, 9.0f, 9.0f);

        g.setFont (neon::font (12.5f, "Demi Bold").withExtraKerningFactor (0.1f));
        g.setColour (a ? neon::Pal::text : neon::Pal::dim);
        g.drawText (blockName (i), juce::Rectangle<int> (x + 26, y + 6, cw - 56, 18), juce::Justification::left, true);

        if (a)
        {
            g.setFont (neon::font (11.0f, "Demi Bold"));
            g.setColour (hue);
            g.drawText (juce::String (cell.place), juce::Rectangle<int> (x + cw - 30, y + 6, 22, 18), juce::Justification::right, true);
        }

        g.setFont (neon::font (11.0f, "Medium"));
        g.setColour (a ? neon::Pal::text.withAlpha (litTextAlpha) : neon::Pal::dim.withAlpha (off2 ? dieTwoOffTextAlpha : offTextAlpha));
        g.drawFittedText (cell.text, juce::Rectangle<int> (x + 10, y + 26, cw - 20, ch - 36), juce::Justification::topLeft, 2);

        g.setColour (neon::Pal::night0);
        g.fillRoundedRectangle (barArea (i), barRadius);

        drawnLit[(size_t) i] = a;
    }

    drawnSettings = settings;
}

void ChainView::paint (juce::Graphics& g)
{
    // With the flag set, drawnLit comes from an earlier paintStatic call, so that has to run
    // first.
    if (! staticLayerBehind)
        paintStatic (g);

    // The fill of each bar over its track; no cell reaches into another, so filling the bars after
    // all the cells draws what filling each after its own cell draws.
    for (int i = 0; i < numBlocks; ++i)
    {
        const auto fraction = barFill (i, drawnLit[(size_t) i]);
        const auto track = barArea (i);

        g.setColour (kHue[i]);
        g.fillRoundedRectangle (track.withWidth (juce::jmax (0.0f, fraction * track.getWidth())), barRadius);

        // Keeps the very fraction drawn, since reading the level again could give another value.
        shownFill[(size_t) i] = fraction;
    }

    shownSettings = drawnSettings;
    shownLit = drawnLit;
    shown = true;
}

void ChainView::repaintIfChanged()
{
    if (! shown || currentSettings() != shownSettings)
    {
        repaint();
        return;
    }

    // A row of bars as one strip across the whole view. The framework fills a shape that reaches past
    // the right edge of the area being painted a shade lighter in that area's last column; across the
    // whole width, that edge is the view's own, as it is when all of the view is painted.
    for (int row = 0; row < 2; ++row)
    {
        bool moved = false;

        for (int i = row * columns; i < (row + 1) * columns; ++i)
            moved = moved || bitsOf (barFill (i, shownLit[(size_t) i])) != bitsOf (shownFill[(size_t) i]);

        if (moved)
        {
            const auto bars = barArea (row * columns).getSmallestIntegerContainer();
            repaint (0, bars.getY(), getWidth(), bars.getHeight());
        }
    }

    for (auto& keep : keeps)
        keep.repaintIfChanged();
}

} // namespace tumbrix
