#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace tumbrix
{

/** The two dice at the top left of the editor. At rest they show the faces of the processor's
    current roll; for 900 ms after `rollStart` they tumble. A click asks for a new throw, unless the
    dice are disabled, when they are drawn faded.
*/
class DicePair : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit DicePair (TumbrixProcessor& processor);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void enablementChanged() override;

    /** Draws one die in its square, turned by an angle in radians; face 1 to 6 (other faces draw no pips). */
    static void drawDie (juce::Graphics& g, juce::Rectangle<float> area, int face, float angle, juce::Colour pipColour, bool lit);

    static constexpr double tumbleMs = 900.0;

    /** How one die stands: its face (1 to 6), its turn in radians and how far it is lifted, in pixels. */
    struct Pose
    {
        int face = 1;
        float angle = 0.0f;
        float lift = 0.0f;
    };

    /** Both dice `elapsedMs` after a tumble began: tumbling below tumbleMs, else at rest on the roll's faces. */
    static std::array<Pose, 2> posesAt (double elapsedMs, int roll);

    /** Repaints the dice if they would now be drawn otherwise than they were last painted: a face, a
        turn or a lift moved (so on every tick of a tumble), or die 2 was switched on or off.
    */
    void repaintIfChanged();

    std::function<void()> onRoll;
    TumbrixProcessor& proc;

    /** When the current tumble began, in ms on `clock`. */
    double rollStart = -10000.0;

    /** The clock the tumble is timed on, in ms: the framework's high-resolution millisecond counter.
        A test may stop it, to paint one moment of a tumble.
    */
    double (*clock)() = &juce::Time::getMillisecondCounterHiRes;

private:
    bool twinOn() const;

    std::array<Pose, 2> shownPoses;
    bool shownLit = false;
    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DicePair)
};

} // namespace tumbrix
