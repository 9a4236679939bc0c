#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tumbrix
{

/** The two dice at the top left of the editor. At rest they show the faces of the processor's
    current roll; for 900 ms after `rollStart` they tumble. A click asks for a new throw.
*/
class DicePair : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit DicePair (TumbrixProcessor& processor);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** Draws one die in its square, turned by an angle in radians; face 1 to 6 (other faces draw no pips). */
    static void drawDie (juce::Graphics& g, juce::Rectangle<float> area, int face, float angle, juce::Colour pipColour, bool lit);

    static constexpr double tumbleMs = 900.0;

    std::function<void()> onRoll;
    TumbrixProcessor& proc;

    /** When the current tumble began, in ms on juce::Time::getMillisecondCounterHiRes(). */
    double rollStart = -10000.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DicePair)
};

} // namespace tumbrix
