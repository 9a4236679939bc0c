#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tumbrix
{

/** The middle panel: one cell per block saying in words what the current roll does, lit in the
    block's colour with its place in the chain, and a bar of the block's output level. It rolls the
    recipe again from the live parameter values on every paint and keeps nothing between paints.
*/
class ChainView : public juce::Component
{
public:
    explicit ChainView (TumbrixProcessor& processor);

    void paint (juce::Graphics& g) override;

    TumbrixProcessor& proc;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainView)
};

} // namespace tumbrix
