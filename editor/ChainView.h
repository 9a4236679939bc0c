#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace tumbrix
{

/** The middle panel: one cell per block saying in words what the current roll does, lit in the
    block's colour with its place in the chain, and a bar of the block's output level. It rolls the
    recipe again from the live parameter values whenever the roll, "wild" or "twin" has changed.
*/
class ChainView : public juce::Component
{
public:
    explicit ChainView (TumbrixProcessor& processor);

    void paint (juce::Graphics& g) override;

    /** All of the view but the fill of the level bars, for the current roll, wild and twin: what
        changes only when those do.
    */
    void paintStatic (juce::Graphics& g);

    /** Whether the roll, wild or twin differ from those the last paintStatic drew. */
    bool staticLayerIsStale() const;

    /** Repaints all of the view when the roll, wild or twin changed since it was last painted, or
        else just the level bars whose fill moved; nothing when nothing changed.
    */
    void repaintIfChanged();

    /** Set by an owner that paints paintStatic behind the view (from an image it keeps): paint then
        draws only the fill of the level bars.
    */
    bool staticLayerBehind = false;

    TumbrixProcessor& proc;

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
    juce::Rectangle<float> barArea (int block) const;
    float barFill (int block, bool lit) const;

    Settings drawnSettings; // those of the last paintStatic
    std::array<bool, numBlocks> drawnLit {}; // which cells it lit
    Settings shownSettings; // those of the last paint
    std::array<bool, numBlocks> shownLit {};
    std::array<float, numBlocks> shownFill {};
    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainView)
};

} // namespace tumbrix
