#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tumbrix
{

/** A small button drawn as a line icon in the palette: the favourite's star on the roll readout (an
    outline, filled orange while its toggle state is on), the favourites list's bullets, and the
    list panel's menu dots and close cross. The outline brightens under the pointer; a disabled one
    is drawn in the edge grey. The icons are also drawn by the favourites list's rows.
*/
class IconButton : public juce::Button
{
public:
    enum class Icon
    {
        star,
        list,
        menu,
        close,
        pencil
    };

    IconButton (const juce::String& name, Icon icon);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Draws an icon centred in an area: its lines in a colour, and filled with it when asked. */
    static void drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour colour, bool filled);

    const Icon icon;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

} // namespace tumbrix
