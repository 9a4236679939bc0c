#pragma once

#include "KeepControl.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace tumbrix
{

/** The middle panel: one cell per block saying in words what the current roll does, lit in the
    block's colour with its place in the chain, and a bar of the block's output level. It rolls the
    recipe again from the live parameter values whenever the roll, "wild" or "twin" has changed.
    Each cell's header holds the block's keep control.
*/
class ChainView : public juce::Component
{
public:
    explicit ChainView (TumbrixProcessor& processor);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** A block's colour, by block number. */
    static juce::Colour blockColour (int block);

    /** The cell of a block, in the view's coordinates. */
    juce::Rectangle<int> cellArea (int block) const;

    /** The block whose cell holds a point of the view, or -1 for none (the gaps between cells). */
    int cellAt (juce::Point<int> where) const;

    /** All of the view but the fill of the level bars, for the current roll, wild and twin: what
        changes only when those do.
    */
    void paintStatic (juce::Graphics& g);

    /** Whether the roll, wild or twin differ from those the last paintStatic drew. */
    bool staticLayerIsStale() const;

    /** Repaints all of the view when the roll, wild or twin changed since it was last painted, or
        else just the level bars whose fill moved and the keep controls whose keep changed; nothing
        when nothing changed.
    */
    void repaintIfChanged();

    /** Called after a click on a keep control changed a keep. */
    std::function<void()> onKeepsChanged;

    /** Set by an owner that paints paintStatic behind the view (from an image it keeps): paint then
        draws only the fill of the level bars.
    */
    bool staticLayerBehind = false;

    TumbrixProcessor& proc;

    /** The keep controls, by block number. */
    std::array<KeepControl, numBlocks> keeps;

private:
    /** The parameter values a painting of the cells depends on. */
    struct Settings
    {
        int roll = -1;
        float wild = 0.0f;
        bool twin = false;

        bool operator== (const Settings& other) const;
        bool operator!= (const Settings& other) const { return ! (*this == other); }
    };

    Settings currentSettings() const;
    void followPointer (const juce::MouseEvent& e);
    juce::Rectangle<float> barArea (int block) const;
    float barFill (int block, bool lit) const;

    Settings drawnSettings; // those of the last paintStatic
    std::array<bool, numBlocks> drawnLit {}; // which cells it lit
    Settings shownSettings; // those of the last paint
    std::array<bool, numBlocks> shownLit {};
    std::array<float, numBlocks> shownFill {};
    bool shown = false;
    int hoveredCell = -1; // the cell under the pointer, or -1

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainView)
};

} // namespace tumbrix
