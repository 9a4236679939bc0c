#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's visual language: the palette, the one typeface in four styles, and the glass panel. */
namespace neon
{

namespace Pal
{
    static const juce::Colour night0 { 0xFF10151C };
    static const juce::Colour night1 { 0xFF1D242E };
    static const juce::Colour glass { 0xFF18202A };
    static const juce::Colour glassHi { 0xFF2C3644 };
    static const juce::Colour edge { 0xFF46536A };
    static const juce::Colour text { 0xFFE9EEF4 };
    static const juce::Colour dim { 0xFF9BA7B6 };
    static const juce::Colour pink { 0xFFE36AA6 };
    static const juce::Colour cyan { 0xFF3FB7C9 };
    static const juce::Colour amber { 0xFFF2A33A };
    static const juce::Colour violet { 0xFF8D86E6 };
    static const juce::Colour green { 0xFF93DC7E };
    static const juce::Colour gold { 0xFFD8C25A };
    static const juce::Colour bgTop { 0xFF3C4859 };
    static const juce::Colour blue { 0xFF4C8AD6 };
    static const juce::Colour orange { 0xFFF2A33A };
} // namespace Pal

/** A font of the editor's typeface, "Avenir Next", at a height in font units, in one of the styles
    "Ultra Light", "Regular", "Medium" or "Demi Bold".

    Where "Avenir Next" is not installed (typically Linux), the four styles are drawn with the free
    Manrope faces compiled into the program (ExtraLight, Regular, Medium, SemiBold): the font then
    carries that typeface and reports Manrope's family and style names. A null, empty or unknown
    style is left to the framework's own font matching.
*/
juce::Font font (float height, const char* style);

/** The embedded Manrope face standing in for the given "Avenir Next" style, or null where
    "Avenir Next" is installed or the style is not one of the four.
*/
juce::Typeface::Ptr substituteTypeface (const juce::String& style);

/** Paints a rounded translucent panel with a hairline rim and, unless the title is empty, a small
    upper-case title at its top left.
*/
void glassPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, float cornerRadius, float opacity);

} // namespace neon
