/*
 * Chooses the fonts the editor draws with and paints its panel background. font first asks
 * substituteTypeface, which looks in a lazily made singleton holding embedded faces; a null answer
 * means the named family goes to the framework instead. The singleton checks the installed fonts
 * once, when it is made, so a font installed later is not noticed while it lives. glassPanel takes
 * its title font by the same route.
 */
#include "Neon.h"

#include "BinaryData.h"

namespace neon
{

namespace
{
    constexpr auto familyName = "Avenir Next";
    constexpr auto startHeight = 14.0f;

    constexpr auto maxPanelRadius = 8.0f;
    constexpr auto panelFillFactor = 0.86f;
    constexpr auto minPanelFillAlpha = 0.45f;
    constexpr auto maxPanelFillAlpha = 0.9f;
    // Typed as uint8 so that withAlpha reads it on the 0 to 255 scale rather than as a fraction.
    constexpr juce::uint8 panelRimAlpha = 0x17;
    constexpr auto titleHeight = 11.0f;
    constexpr auto titleKerning = 0.14f;
    constexpr int titleInsetX = 14, titleInsetY = 7, titleWidthCut = 26, titleBoxHeight = 18;

    /** The embedded Manrope faces standing in for the four styles of "Avenir Next" where that family is
    not installed (typically Linux). Made once; released with the framework's other singletons.
*/
    class Substitutes : private juce::DeletedAtShutdown
    {
    public:
        Substitutes()
        {
            // Leaving here keeps all four pointers null, and that null is what tells callers to
            // use the installed family.
            if (juce::Font::findAllTypefaceNames().contains (familyName))
                return;

            ultraLight = load (BinaryData::ManropeExtraLight_ttf, BinaryData::ManropeExtraLight_ttfSize);
            regular = load (BinaryData::ManropeRegular_ttf, BinaryData::ManropeRegular_ttfSize);
            medium = load (BinaryData::ManropeMedium_ttf, BinaryData::ManropeMedium_ttfSize);
            demiBold = load (BinaryData::ManropeSemiBold_ttf, BinaryData::ManropeSemiBold_ttfSize);
        }

        // Clears the static instance pointer, which would otherwise dangle after the shutdown code
        // deletes the object.
        ~Substitutes() override { clearSingletonInstance(); }

        juce::Typeface::Ptr forStyle (const juce::String& style) const
        {
            // The match is exact and case-sensitive: "demi bold" falls through to null.
            if (style == "Ultra Light")
                return ultraLight;
            if (style == "Regular")
                return regular;
            if (style == "Medium")
                return medium;
            if (style == "Demi Bold")
                return demiBold;
            return nullptr;
        }

        // The false allows the instance to be made again if it is asked for after deletion.
        JUCE_DECLARE_SINGLETON (Substitutes, false)

    private:
        static juce::Typeface::Ptr load (const char* data, int size)
        {
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        }

        juce::Typeface::Ptr ultraLight, regular, medium, demiBold;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Substitutes)
    };

    JUCE_IMPLEMENT_SINGLETON (Substitutes)
} // namespace

juce::Typeface::Ptr substituteTypeface (const juce::String& style)
{
    return Substitutes::getInstance()->forStyle (style);
}

juce::Font font (float height, const char* style)
{
    // A null style becomes an empty string, which matches no substitute and so reaches the
    // framework's matching below.
    const juce::String styleName (style != nullptr ? juce::String (juce::CharPointer_UTF8 (style)) : juce::String());

    if (auto substitute = substituteTypeface (styleName))
        return juce::Font (substitute).withHeight (height);

    // startHeight only satisfies the constructor; withHeight replaces it at once.
    return juce::Font (familyName, styleName, startHeight).withHeight (height);
}

void glassPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, float cornerRadius, float opacity)
{
    const auto radius = juce::jmin (cornerRadius, maxPanelRadius);
    // Opacity is scaled and then limited: 1.0 gives 0.86, while 0.3 gives 0.258 and is raised to
    // 0.45, so even a faint panel keeps a visible fill.
    const auto fillAlpha = juce::jlimit (minPanelFillAlpha, maxPanelFillAlpha, opacity * panelFillFactor);

    g.setColour (Pal::glass.withAlpha (fillAlpha));
    g.fillRoundedRectangle (area, radius);

    g.setColour (juce::Colours::white.withAlpha (panelRimAlpha));
    g.drawRoundedRectangle (area.reduced (0.5f), radius, 1.0f);

    if (title.isEmpty())
        return;

    // A panel at (10, 20) and 200 wide puts the title at (24, 27) with a width of 174, leaving 12
    // pixels free on the right.
    const juce::Rectangle<int> titleBox ((int) area.getX() + titleInsetX,
                                         (int) area.getY() + titleInsetY,
                                         (int) area.getWidth() - titleWidthCut,
                                         titleBoxHeight);
    g.setFont (font (titleHeight, "Demi Bold").withExtraKerningFactor (titleKerning));
    g.setColour (Pal::dim);
    g.drawText (title.toUpperCase(), titleBox, juce::Justification::centredLeft, true);
}

} // namespace neon
