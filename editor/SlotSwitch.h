#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tumbrix
{

/** The A/B compare's switch: a pill with the letters A and B, the playing slot's half lit in orange.
    A click anywhere on it asks for the other slot (onClick); what plays is the processor's, which
    the window shows here with setPlaying.
*/
class SlotSwitch : public juce::Button
{
public:
    SlotSwitch();

    /** Which slot the switch shows as playing: 0 for A, 1 for B. */
    void setPlaying (int slot);
    int getPlaying() const noexcept { return playing; }

    /** A slot's letter. */
    static juce::String letter (int slot) { return slot == 0 ? "A" : "B"; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    int playing = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotSwitch)
};

} // namespace tumbrix
