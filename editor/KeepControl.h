#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tumbrix
{

/** The small pin in a chain-view cell's header that says what the throws keep of its block. A click
    cycles it: free, kept on (a pin in the block's colour), kept off (the pin struck through), free
    again. Free shows nothing until the pointer is over the cell. A second-die keep while TWIN DICE
    is off is drawn greyed and a click leaves it as it is: the throws ignore it until the second die
    is back on. The roll playing
    does not change; only the next throw honours the keep.
*/
class KeepControl : public juce::Component, public juce::TooltipClient
{
public:
    KeepControl (TumbrixProcessor& processor, int block, juce::Colour blockColour);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** What the next click does, in words. */
    juce::String getTooltip() override;

    /** The keep a click turns a keep into: free, on, off, free again. */
    static Keep nextKeep (Keep keep);

    /** The tooltip of a block's control for its keep: what the next click does, or, while the throws
        ignore it, what it holds and that a click changes nothing. */
    static juce::String tooltipFor (int block, Keep keep, bool ignored);

    /** Whether the throws ignore this block's keep for now: a second-die block with TWIN DICE off. */
    bool isIgnored() const;

    /** Told by the chain view whether the pointer is over the control's cell. */
    void setCellHovered (bool hovered);

    /** Repaints when the keep or whether it is ignored differs from what was last painted. */
    void repaintIfChanged();

    /** Called after a click changed the keep. */
    std::function<void()> onChange;

    static constexpr int side = 18; // the control's width and height, in pixels

private:
    TumbrixProcessor& proc;
    const int block;
    const juce::Colour colour;
    bool cellHovered = false;

    Keep shownKeep = Keep::free; // as last painted
    bool shownIgnored = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeepControl)
};

} // namespace tumbrix
