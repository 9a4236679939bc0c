/*
 * Checks the neon panels, fonts, colours and controls, largely by painting them into small
 * in-memory images and comparing pixels with colours worked out by hand. A test hands its drawing
 * code to one shared canvas helper, then probes chosen pixels or counts them, with a tolerance
 * where blending rounds. Table-driven tests pair a case struct with a fixture and a printer for
 * failure messages. Tests that draw through the look-and-feel build on one base fixture that owns
 * it. The font tests depend on the machine: where Avenir Next is missing they expect the Manrope
 * faces instead.
 */
#include "Neon.h"
#include "NeonLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// A backdrop no neon drawing uses, so untouched pixels are easy to tell apart.
const juce::Colour backdrop { 0xFF00FF00 };

// The callback runs at once, while the Graphics is alive, so callers can capture locals by
// reference. The returned image shares its pixels with the one drawn on, because juce::Image is a
// reference-counted handle.
juce::Image paint (int width, int height, juce::Colour background, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // An opaque fill first means that what is drawn later blends into opaque pixels, and reading
    // them back loses nothing to premultiplied alpha.
    g.fillAll (background);
    draw (g);
    return image;
}

// The largest difference in red, green or blue, from 0 to 255. Alpha is ignored, so compare opaque
// pixels only. The 8-bit channels are promoted to int before subtracting, so a negative difference
// is handled by abs.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

/** Source over an opaque destination, as a hand computation. */
juce::Colour over (juce::Colour destination, juce::Colour source)
{
    // Each channel is d * (1 - a) + s * a, rounded. Red 24 at alpha 0.45 over white gives 255 *
    // 0.55 + 24 * 0.45 = 151. The alpha is read back from an 8-bit colour, so 0.45 is really 115 /
    // 255.
    const auto a = source.getFloatAlpha();
    const auto mix = [a] (juce::uint8 d, juce::uint8 s)
    { return (juce::uint8) juce::roundToInt ((float) d * (1.0f - a) + (float) s * a); };
    // The three-channel constructor makes an opaque colour, which is right only because the
    // destination is taken to be opaque.
    return juce::Colour (mix (destination.getRed(), source.getRed()),
                         mix (destination.getGreen(), source.getGreen()),
                         mix (destination.getBlue(), source.getBlue()));
}

// Picks the branch in the font tests: with the family installed they expect the font itself,
// without it the Manrope face that replaces it.
bool avenirNextInstalled()
{
    return juce::Font::findAllTypefaceNames().contains ("Avenir Next");
}

// The style becomes part of the file name, so it must be spelled as there: "SemiBold" gives
// Manrope-SemiBold.ttf. The folder is fixed, and a test that loads from it fails if the file is
// absent.
juce::File manropeFile (const char* style)
{
    return juce::File ("/usr/share/fonts/truetype/manrope").getChildFile (juce::String ("Manrope-") + style + ".ttf");
}

/** A colour's pixel count in an image, within a small distance. */
int countNear (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;

    // With tolerance 0 this counts exact matches in red, green and blue, which is how the knob
    // tests tell an untouched image from a drawn one.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += channelDistance (image.getPixelAt (x, y), colour) <= tolerance ? 1 : 0;

    return count;
}
} // namespace

//==============================================================================
namespace
{
// One opacity passed to the panel and the fill alpha that must come out of it.
struct PanelAlphaCase
{
    const char* name;
    float opacity;
    // The listed values fit 0.86 times the opacity, held between 0.45 and 0.9: 0.5 gives 0.43 and
    // is raised to 0.45, 0.8 gives 0.688 as it is, and 1.2 gives 1.032 and is cut to 0.9.
    float fillAlpha;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct.
// Without it, a failure would print the case as raw bytes.
void PrintTo (const PanelAlphaCase& c, std::ostream* os) { *os << c.name; }

class GlassPanelAlpha : public ::testing::TestWithParam<PanelAlphaCase>
{
};
} // namespace

TEST_P (GlassPanelAlpha, CentreShowsTheLimitedFillOverTheBackground)
{
    const auto& c = GetParam();
    const auto white = juce::Colours::white;
    // The title is empty and the probe at (60, 40) is the middle of the panel, far from rim and
    // corners, so only the fill shows there.
    const auto image = paint (120, 80, white, [&] (juce::Graphics& g)
                              { neon::glassPanel (g, { 10.0f, 10.0f, 100.0f, 60.0f }, {}, 6.0f, c.opacity); });

    // The tolerance of 1 below allows for rounding the alpha to 8 bits and for the renderer's own
    // blending.
    const auto expected = over (white, juce::Colour (0xFF18202A).withAlpha (c.fillAlpha));
    EXPECT_LE (channelDistance (image.getPixelAt (60, 40), expected), 1)
        << "got " << image.getPixelAt (60, 40).toDisplayString (false) << ", expected " << expected.toDisplayString (false);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Neon,
                          GlassPanelAlpha,
                          ::testing::Values (PanelAlphaCase { "Faint", 0.3f, 0.45f },
                                             PanelAlphaCase { "Half", 0.5f, 0.45f },
                                             PanelAlphaCase { "Unlimited", 0.8f, 0.688f },
                                             PanelAlphaCase { "ActiveCell", 0.95f, 0.817f },
                                             PanelAlphaCase { "Overfull", 1.2f, 0.9f }),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

TEST (GlassPanel, CornerRadiusAboveEightIsDrawnAsEight)
{
    // Along the diagonal the corner arc of radius r sits 0.293 r in from the corner: 2.3 px for 8,
    // 3.5 px for 12. So pixel (2, 2) is partly covered at radius 8 and empty at radius 12, and
    // pixel (1, 1) is empty at both.
    const auto white = juce::Colours::white;
    const juce::Rectangle<float> area { 0.0f, 0.0f, 60.0f, 40.0f };
    const auto glassFill = juce::Colour (0xFF18202A).withAlpha (0.9f);

    // A control drawn by the framework with a true radius of 12. If pixel (2, 2) were not white
    // here, the checks below could not tell a limited radius from an unlimited one.
    const auto framework12 = paint (60, 40, white, [&] (juce::Graphics& g)
                                    {
        g.setColour (glassFill);
        g.fillRoundedRectangle (area, 12.0f); });
    ASSERT_EQ (framework12.getPixelAt (2, 2), white) << "the probe pixel must tell the two radii apart";

    // 12 is just above the limit, while 40 is more than half the panel's height, so the limit must
    // also hold for a radius that could not fit.
    for (const auto requested : { 12.0f, 40.0f })
    {
        const auto image = paint (60, 40, white, [&] (juce::Graphics& g)
                                  { neon::glassPanel (g, area, {}, requested, 1.0f); });
        // Under the fill alone, at alpha 0.9, a fully covered pixel differs from white by about
        // 208 in red (231 * 0.9), so more than 40 asks for roughly a fifth of the pixel to be
        // covered.
        EXPECT_GT (channelDistance (image.getPixelAt (2, 2), white), 40) << "radius " << requested;
        EXPECT_EQ (image.getPixelAt (1, 1), white) << "radius " << requested;
    }
}

TEST (GlassPanel, EmptyTitleLeavesTheTitleBoxPlainFill)
{
    const juce::Rectangle<float> area { 0.0f, 0.0f, 200.0f, 80.0f };
    // Columns 14 to 187 and rows 7 to 24, clear of the panel's edges so that its rim is not
    // counted as ink.
    const juce::Rectangle<int> titleBox { 14, 7, 174, 18 };

    const auto countInk = [&] (const juce::String& title)
    {
        const auto image = paint (200, 80, backdrop, [&] (juce::Graphics& g)
                                  { neon::glassPanel (g, area, title, 8.0f, 1.0f); });
        // Sampled well below the title box, which ends at row 25. The exact comparison relies on
        // the panel's fill being the same colour in both places.
        const auto fill = image.getPixelAt (100, 60);
        int ink = 0;

        for (int y = titleBox.getY(); y < titleBox.getBottom(); ++y)
            for (int x = titleBox.getX(); x < titleBox.getRight(); ++x)
                ink += image.getPixelAt (x, y) != fill ? 1 : 0;

        return ink;
    };

    EXPECT_EQ (countInk ({}), 0);
    // Shows that the box really is where a title lands. Without it, the zero above would also pass
    // if titles were drawn elsewhere.
    EXPECT_GT (countInk ("Scope"), 20);
}

TEST (GlassPanel, TitleIsDrawnUpperCase)
{
    const auto draw = [] (const juce::String& title)
    {
        return paint (200, 60, backdrop, [&] (juce::Graphics& g)
                      { neon::glassPanel (g, { 0.0f, 0.0f, 200.0f, 60.0f }, title, 8.0f, 1.0f); });
    };

    const auto upper = draw ("SPECTRUM");
    const auto lower = draw ("spectrum");
    // A control of the same length that differs only in its last two letters, so the comparison is
    // shown to notice a small change in the text.
    const auto other = draw ("SPECTRAL");
    int differsFromUpper = 0, differsFromOther = 0;

    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
        {
            differsFromUpper += lower.getPixelAt (x, y) != upper.getPixelAt (x, y) ? 1 : 0;
            differsFromOther += other.getPixelAt (x, y) != upper.getPixelAt (x, y) ? 1 : 0;
        }

    // No tolerance is needed: the same glyphs at the same place come out of the renderer with the
    // same pixels.
    EXPECT_EQ (differsFromUpper, 0);
    EXPECT_GT (differsFromOther, 0) << "a different title must show in the pixels";
}

//==============================================================================
TEST (NeonFont, NullOrEmptyStyleGivesAnEmptyStyleName)
{
    EXPECT_TRUE (neon::font (13.0f, nullptr).getTypefaceStyle().isEmpty());
    EXPECT_TRUE (neon::font (13.0f, "").getTypefaceStyle().isEmpty());
    // This holds whether or not the family is installed, since it reads the name the font was
    // asked for and not the face that is finally loaded.
    EXPECT_EQ (neon::font (13.0f, nullptr).getTypefaceName(), "Avenir Next");
}

namespace
{
// A style as callers ask for it, with the replacement face it must map to.
struct FontCase
{
    const char* style;
    // Used twice: as the style name the loaded face must report, and as the suffix of the file to
    // load for comparison.
    const char* manropeStyle;
    float height;
};

void PrintTo (const FontCase& c, std::ostream* os) { *os << c.style; }

class NeonFontStyle : public ::testing::TestWithParam<FontCase>
{
};
} // namespace

// The height must be right on any machine. After that the test splits: with Avenir Next installed,
// name and style must pass through unchanged; otherwise the resolved typeface is checked, then
// measured against the same face loaded from disk.
TEST_P (NeonFontStyle, HasTheAskedHeightAndTheStandInFace)
{
    const auto& c = GetParam();
    const auto f = neon::font (c.height, c.style);
    EXPECT_FLOAT_EQ (f.getHeight(), c.height);

    if (avenirNextInstalled())
    {
        EXPECT_EQ (f.getTypefaceName(), "Avenir Next");
        EXPECT_EQ (f.getTypefaceStyle(), c.style);
        return;
    }

    // getTypefacePtr gives the face actually in use, while getTypefaceName would only repeat the
    // requested name.
    EXPECT_EQ (f.getTypefacePtr()->getName(), "Manrope");
    EXPECT_EQ (f.getTypefacePtr()->getStyle(), c.manropeStyle);

    // The same face loaded by the test from the installed file measures the same.
    juce::MemoryBlock data;
    // Stops the test here, because a typeface made from an empty block would make the width
    // comparison meaningless.
    ASSERT_TRUE (manropeFile (c.manropeStyle).loadFileAsData (data));
    const juce::Font reference (juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize()));
    const juce::String sample ("Roll 4821: WILD 63%");
    // The reference font starts at a default height, so it is set to the case's height before
    // measuring; text width grows with height.
    EXPECT_FLOAT_EQ (f.getStringWidthFloat (sample), reference.withHeight (c.height).getStringWidthFloat (sample));
}

// Spaces are not allowed in test names, so "Ultra Light" becomes "UltraLight".
INSTANTIATE_TEST_SUITE_P (Neon,
                          NeonFontStyle,
                          ::testing::Values (FontCase { "Ultra Light", "ExtraLight", 28.0f },
                                             FontCase { "Regular", "Regular", 13.0f },
                                             FontCase { "Medium", "Medium", 11.0f },
                                             FontCase { "Demi Bold", "SemiBold", 11.5f }),
                          [] (const auto& param)
                          { return juce::String (param.param.style).removeCharacters (" ").toStdString(); });

TEST (NeonFont, WeightsReallyDiffer)
{
    if (avenirNextInstalled())
        GTEST_SKIP() << "the stand-in faces are not used here";

    const juce::String sample ("TWIN DICE");
    const auto light = neon::font (20.0f, "Ultra Light");
    const auto bold = neon::font (20.0f, "Demi Bold");
    EXPECT_GT (bold.getStringWidthFloat (sample), light.getStringWidthFloat (sample) + 1.0f);

    // Adds up the brightness of white text on black. Partly covered edge pixels count in
    // proportion, so the sum follows the area of the strokes.
    const auto ink = [&] (const juce::Font& f)
    {
        const auto image = paint (200, 30, juce::Colours::black, [&] (juce::Graphics& g)
                                  {
            g.setColour (juce::Colours::white);
            g.setFont (f);
            g.drawText (sample, 0, 0, 200, 30, juce::Justification::centredLeft); });
        double sum = 0.0;

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                sum += image.getPixelAt (x, y).getBrightness();

        return sum;
    };

    // Widths come from metrics alone; the ink shows that the heavier glyphs are also the ones
    // drawn.
    EXPECT_GT (ink (bold), 1.3 * ink (light));
}

//==============================================================================
/** One look-and-feel for every test that draws through it, as in the editor. */
namespace
{
// GoogleTest builds a new fixture for each test, so a colour changed on one test's look does not
// reach the next.
class NeonLook : public ::testing::Test
{
protected:
    // As a base class member it is built before, and destroyed after, the members of derived
    // fixtures such as the knob's slider, which point to it.
    neon::LookAndFeel lnf;
};
} // namespace

TEST_F (NeonLook, SliderTextBoxAndButtonsUseTheStandInFaces)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    // Set before the children are searched: a slider rebuilds its text box when its look changes,
    // so a label found earlier would be a dangling pointer.
    slider.setLookAndFeel (&lnf);

    juce::Label* box = nullptr;

    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;

    // The box is dereferenced from here on, so a missing label has to end the test.
    ASSERT_NE (box, nullptr);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 11.0f);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xFF9BA7B6));
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);

    juce::TextButton button ("ROLL");
    // 23 and 24 are the two sides of the step from small to large: 11.5 below it, 13 from 24 up.
    const auto small = lnf.getTextButtonFont (button, 23);
    const auto large = lnf.getTextButtonFont (button, 24);
    EXPECT_FLOAT_EQ (small.getHeight(), 11.5f);
    EXPECT_FLOAT_EQ (large.getHeight(), 13.0f);
    // Kerning is a fraction of the font's height, so 0.06 at height 13 adds about 0.8 px between
    // letters.
    EXPECT_FLOAT_EQ (large.getExtraKerningFactor(), 0.06f);

    if (! avenirNextInstalled())
    {
        EXPECT_EQ (box->getFont().getTypefacePtr()->getName(), "Manrope");
        EXPECT_EQ (box->getFont().getTypefacePtr()->getStyle(), "Medium");
        EXPECT_EQ (large.getTypefacePtr()->getStyle(), "SemiBold");

        // Fonts that reach the look by name only are mapped by style too.
        EXPECT_EQ (lnf.getTypefaceForFont (juce::Font ("Avenir Next", "Ultra Light", 12.0f))->getStyle(), "ExtraLight");
    }

    // JUCE expects no component to refer to a look when that look is destroyed, so tests here
    // detach what they attached.
    slider.setLookAndFeel (nullptr);
}

TEST_F (NeonLook, DefaultFontsKeepTheirGlyphsOnceTheFamilyIsRenamed)
{
    // The constructor names "Avenir Next" as the process-wide sans-serif; where it is missing,
    // text in the default font must still have glyphs.
    const juce::Font plain (13.0f);
    // A face without the glyphs would measure close to nothing. Fourteen characters at height 13
    // pass 40 px with an average of only about 3 px each.
    EXPECT_GT (plain.getStringWidthFloat ("Audio Settings"), 40.0f);

    if (! avenirNextInstalled())
    {
        EXPECT_EQ (plain.getTypefacePtr()->getName(), "Manrope");
    }
}

//==============================================================================
// The design's numbers, written out here rather than read from the constants under test.

namespace
{
// A palette constant beside the value it must have; the number is typed in, so changing the
// constant alone makes its row fail.
struct PaletteCase
{
    const char* name;
    juce::Colour colour;
    juce::uint32 argb;
};

void PrintTo (const PaletteCase& c, std::ostream* os) { *os << c.name; }

class NeonPalette : public ::testing::TestWithParam<PaletteCase>
{
};
} // namespace

TEST_P (NeonPalette, HoldsTheDesignsValue)
{
    // Compares all 32 bits, alpha included.
    EXPECT_EQ (GetParam().colour.getARGB(), GetParam().argb);
}

// amber and orange are separate constants with the same value, so a change to one of them needs
// only its own row edited.
INSTANTIATE_TEST_SUITE_P (Neon,
                          NeonPalette,
                          ::testing::Values (PaletteCase { "night0", neon::Pal::night0, 0xFF10151C },
                                             PaletteCase { "night1", neon::Pal::night1, 0xFF1D242E },
                                             PaletteCase { "glass", neon::Pal::glass, 0xFF18202A },
                                             PaletteCase { "glassHi", neon::Pal::glassHi, 0xFF2C3644 },
                                             PaletteCase { "edge", neon::Pal::edge, 0xFF46536A },
                                             PaletteCase { "text", neon::Pal::text, 0xFFE9EEF4 },
                                             PaletteCase { "dim", neon::Pal::dim, 0xFF9BA7B6 },
                                             PaletteCase { "pink", neon::Pal::pink, 0xFFE36AA6 },
                                             PaletteCase { "cyan", neon::Pal::cyan, 0xFF3FB7C9 },
                                             PaletteCase { "amber", neon::Pal::amber, 0xFFF2A33A },
                                             PaletteCase { "violet", neon::Pal::violet, 0xFF8D86E6 },
                                             PaletteCase { "green", neon::Pal::green, 0xFF93DC7E },
                                             PaletteCase { "gold", neon::Pal::gold, 0xFFD8C25A },
                                             PaletteCase { "bgTop", neon::Pal::bgTop, 0xFF3C4859 },
                                             PaletteCase { "blue", neon::Pal::blue, 0xFF4C8AD6 },
                                             PaletteCase { "orange", neon::Pal::orange, 0xFFF2A33A }),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

namespace
{
// A colour id of the framework and the exact ARGB the look must hold for it.
struct ColourCase
{
    const char* name;
    int id; // the framework's colour id, as a number
    juce::uint32 argb;
};

void PrintTo (const ColourCase& c, std::ostream* os) { *os << c.name; }

// NeonLook already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class NeonColourTable : public NeonLook, public ::testing::WithParamInterface<ColourCase>
{
};
} // namespace

TEST_P (NeonColourTable, HoldsTheDesignsColour)
{
    // Checked first because JUCE answers a lookup of an unset id with a fallback colour, and the
    // comparison would then hide the real cause.
    ASSERT_TRUE (lnf.isColourSpecified (GetParam().id));
    EXPECT_EQ (lnf.findColour (GetParam().id).getARGB(), GetParam().argb);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Neon,
                          NeonColourTable,
                          ::testing::Values (
    ColourCase { "WindowBackground", 0x1005700, 0xFF1D242E },
    ColourCase { "KnobFill", 0x1001311, 0xFFF2A33A },
    ColourCase { "KnobOutline", 0x1001312, 0xFF10151C },
    ColourCase { "SliderThumb", 0x1001300, 0xFFE9EEF4 },
    ColourCase { "SliderTrack", 0x1001310, 0xFFF2A33A },
    ColourCase { "SliderBackground", 0x1001200, 0xFF10151C },
    ColourCase { "SliderTextBoxText", 0x1001400, 0xFF9BA7B6 },
    ColourCase { "SliderTextBoxOutline", 0x1001700, 0x00000000 },
    ColourCase { "SliderTextBoxBackground", 0x1001500, 0x00000000 },
    ColourCase { "ComboBackground", 0x1000B00, 0xFF10151C },
    ColourCase { "ComboOutline", 0x1000C00, 0xFF46536A },
    ColourCase { "ComboText", 0x1000A00, 0xFFE9EEF4 },
    ColourCase { "ComboArrow", 0x1000E00, 0xFF9BA7B6 },
    ColourCase { "MenuBackground", 0x1000700, 0xFF18202A },
    ColourCase { "MenuText", 0x1000600, 0xFFE9EEF4 },
    ColourCase { "MenuHighlightedBackground", 0x1000900, 0xFF4C8AD6 },
    ColourCase { "MenuHighlightedText", 0x1000800, 0xFFFFFFFF },
    ColourCase { "MenuHeaderText", 0x1000601, 0xFFF2A33A },
    ColourCase { "ButtonFace", 0x1000100, 0xFF2C3644 },
    ColourCase { "ButtonOn", 0x1000101, 0xFF4C8AD6 },
    ColourCase { "ButtonTextOff", 0x1000102, 0xFFE9EEF4 },
    ColourCase { "ButtonTextOn", 0x1000103, 0xFFFFFFFF },
    ColourCase { "ToggleText", 0x1006501, 0xFF9BA7B6 },
    ColourCase { "ToggleTick", 0x1006502, 0xFF4C8AD6 },
    ColourCase { "ToggleTickDisabled", 0x1006503, 0xFF46536A },
    ColourCase { "TooltipBackground", 0x1001B00, 0xFF18202A },
    ColourCase { "TooltipText", 0x1001C00, 0xFFE9EEF4 },
    ColourCase { "TooltipOutline", 0x1001C10, 0xFF46536A },
    ColourCase { "BubbleBackground", 0x1000AF0, 0xFF10151C },
    ColourCase { "BubbleOutline", 0x1000AF1, 0xFFF2A33A },
    ColourCase { "LabelText", 0x1000281, 0xFFE9EEF4 },
    ColourCase { "EditorBackground", 0x1000200, 0xFF10151C },
    ColourCase { "EditorOutline", 0x1000205, 0xB246536A },
    ColourCase { "EditorFocusedOutline", 0x1000206, 0xFF4C8AD6 },
    ColourCase { "EditorText", 0x1000201, 0xFFE9EEF4 },
    ColourCase { "EditorHighlight", 0x1000202, 0x734C8AD6 },
    ColourCase { "Caret", 0x1000204, 0xFFF2A33A },
    ColourCase { "ScrollbarThumb", 0x1000400, 0xFF46536A },
    ColourCase { "HyperlinkText", 0x1001F00, 0xFF9BA7B6 },
    ColourCase { "ProgressForeground", 0x1001A00, 0xFF4C8AD6 },
    ColourCase { "ProgressBackground", 0x1001900, 0xFF10151C },
    ColourCase { "ListBackground", 0x1002800, 0xFF10151C },
    ColourCase { "ListOutline", 0x1002810, 0xFF46536A }),
    [] (const auto& param) { return std::string (param.param.name); });
// clang-format on

TEST_F (NeonLook, ColourSchemeHoldsThePalette)
{
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    // Kept apart from the id table because the two can differ: the scheme's menu background is
    // 0xFF10151C, while the MenuBackground id holds 0xFF18202A. defaultFill is the highlight blue
    // at alpha 0x99, or 60 %.
    const std::pair<UI, juce::uint32> scheme[] = {
        { UI::windowBackground, 0xFF1D242E },
        { UI::widgetBackground, 0xFF18202A },
        { UI::menuBackground, 0xFF10151C },
        { UI::outline, 0xFF46536A },
        { UI::defaultText, 0xFFE9EEF4 },
        { UI::defaultFill, 0x994C8AD6 },
        { UI::highlightedText, 0xFFFFFFFF },
        { UI::highlightedFill, 0xFF4C8AD6 },
        { UI::menuText, 0xFFE9EEF4 },
    };

    for (const auto& [colour, argb] : scheme)
        EXPECT_EQ (lnf.getCurrentColourScheme().getUIColour (colour).getARGB(), argb) << (int) colour;
}

//==============================================================================
/** A rotary knob drawn straight through the look, with its geometry worked out by hand. */
namespace
{
// Calls the drawing method directly with a position, so the slider's own value and layout play no
// part. The slider supplies only state such as its range and whether it is enabled.
class NeonKnob : public NeonLook
{
protected:
    // Angles run clockwise from twelve o'clock, so this is -135 degrees and the sweep to the end
    // angle is 270 degrees.
    static constexpr float startAngle = -0.75f * juce::MathConstants<float>::pi;
    static constexpr float endAngle = 0.75f * juce::MathConstants<float>::pi;

    void SetUp() override
    {
        slider.setLookAndFeel (&lnf);
        // A range that does not cross zero, so the value arc grows from the start. The arc test
        // replaces it for its bipolar cases.
        slider.setRange (0.0, 1.0);
    }

    void TearDown() override { slider.setLookAndFeel (nullptr); }

    juce::Image draw (int size, float position)
    {
        return paint (size, size, backdrop, [&] (juce::Graphics& g)
                      { lnf.drawRotarySlider (g, 0, 0, size, size, position, startAngle, endAngle, slider); });
    }

    /** The pixel at a distance and angle (clockwise from twelve o'clock) from the centre. */
    static juce::Colour at (const juce::Image& image, float distance, float angle)
    {
        // Sine moves right and cosine moves up, and y is subtracted because rows count downwards.
        // On a 100-pixel image, distance 44.18 at angle 0 gives (50, 5.82), which is pixel (50,
        // 5). The image must be square, since its width gives both centre coordinates.
        const auto centre = (float) image.getWidth() * 0.5f;
        return image.getPixelAt ((int) std::floor (centre + distance * std::sin (angle)), (int) std::floor (centre - distance * std::cos (angle)));
    }

    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    // A 100-pixel knob: R = 47, track width 5.64, arc radius 44.18, body radius 35.16, pointer P = 35.16.
    static constexpr int bigSize = 100;
    // From R = 47 the figures fit a track width of 0.12 R = 5.64, an arc radius of R less half
    // that width = 44.18, and a body radius of R less 2.1 widths = 35.16. The small knobs below
    // have a width of 2.5, where 0.12 R would be less.
    static constexpr float arcRadius = 44.18f, pointerMiddle = 0.6f * 35.16f;
    const juce::Colour orange { 0xFFF2A33A }, track { 0xFF0F141A }, text { 0xFFE9EEF4 }, edge { 0xFF46536A };
};
} // namespace

// The image is 17 wide but 40 high, so the shorter side has to decide the size. With 18 the radius
// reaches 6 and something must appear.
TEST_F (NeonKnob, TooSmallAfterTheInsetDrawsNothing)
{
    // 17 px: 11 px after the 3 px inset, so R = 5.5.
    const auto tiny = paint (17, 40, backdrop, [&] (juce::Graphics& g)
                             { lnf.drawRotarySlider (g, 0, 0, 17, 40, 0.5f, startAngle, endAngle, slider); });
    EXPECT_EQ (countNear (tiny, backdrop, 0), 17 * 40);

    // 18 px: R = 6, the smallest knob drawn.
    EXPECT_LT (countNear (draw (18, 0.5f), backdrop, 0), 18 * 18);
}

TEST_F (NeonKnob, KnobWithoutRoomForABodyStillDrawsTrackArcAndPointer)
{
    // 20 px: R = 7, track width 2.5, arc radius 5.75 (band 4.5 to 7), body radius 1.75.
    const auto image = draw (20, 0.5f);
    const auto half = juce::MathConstants<float>::halfPi;

    // The middle of this pixel is about 0.7 px from the knob's centre, and that of (10, 11) about
    // 1.6 px, so a body of radius 1.75 would mark both.
    EXPECT_EQ (image.getPixelAt (9, 10), backdrop) << "no body, shadow or rim below the centre";
    EXPECT_EQ (image.getPixelAt (10, 11), backdrop);
    EXPECT_LE (channelDistance (at (image, 5.75f, half), track), 12);
    // At position 0.5 the arc is lit from the start up to the top, so the left side is orange and
    // the right side still shows the track.
    EXPECT_LE (channelDistance (at (image, 5.75f, -half), orange), 12);
    // The pointer is centred on x = 10, the border between two pixel columns, so this pixel may be
    // only partly covered; hence the wide tolerance.
    EXPECT_LE (channelDistance (image.getPixelAt (9, 7), text), 40) << "pointer straight up from 1.2 to 3 px";

    // 22 px: R = 8, body radius 2.75: now the body covers the centre.
    EXPECT_NE (draw (22, 0.5f).getPixelAt (10, 11), backdrop);
}

namespace
{
// A range and position, with the expected state of four points on the ring.
struct ArcCase
{
    const char* name;
    double minimum, maximum;
    float position;
    // True where the value arc's colour is expected, false where the bare track is. The points are
    // just after the start, then at nine, twelve and three o'clock.
    bool startLit, westLit, northLit, eastLit;
};

void PrintTo (const ArcCase& c, std::ostream* os) { *os << c.name; }

class NeonKnobArc : public NeonKnob, public ::testing::WithParamInterface<ArcCase>
{
};
} // namespace

TEST_P (NeonKnobArc, ValueArcRunsFromTheStartOrTheMiddle)
{
    const auto& c = GetParam();
    // The range decides where the arc begins: 0 to 1 starts at the lower left, -1 to 1 starts from
    // the middle at twelve o'clock.
    slider.setRange (c.minimum, c.maximum);
    const auto image = draw (bigSize, c.position);
    const auto half = juce::MathConstants<float>::halfPi;

    const auto expectLit = [&] (float angle, bool lit, const char* where)
    {
        EXPECT_LE (channelDistance (at (image, arcRadius, angle), lit ? orange : track), 6) << where;
    };
    // 0.02 radians is about 0.9 px along the arc, enough to step off its very end, where coverage
    // is partial.
    expectLit (startAngle + 0.02f, c.startLit, "start");
    expectLit (-half, c.westLit, "west");
    expectLit (0.0f, c.northLit, "north");
    expectLit (half, c.eastLit, "east");

    // Position 0.5 gives angle 0, straight up; 1.0 gives 0.75 pi. The pointer follows the position
    // in the same way for both kinds of range.
    const auto pointerAngle = startAngle + c.position * (endAngle - startAngle);
    EXPECT_LE (channelDistance (at (image, pointerMiddle, pointerAngle), text), 6) << "pointer";
}

// AtStart and BipolarAtMiddle have an arc of zero length, which must not leave even a dot. In
// Halfway and BipolarDown the lit part meets twelve o'clock, and the north probe is the pixel just
// right of that line, so the arc's end has to cover it too.
INSTANTIATE_TEST_SUITE_P (Neon,
                          NeonKnobArc,
                          ::testing::Values (ArcCase { "AtStart", 0.0, 1.0, 0.0f, false, false, false, false },
                                             ArcCase { "Halfway", 0.0, 1.0, 0.5f, true, true, true, false },
                                             ArcCase { "Full", 0.0, 1.0, 1.0f, true, true, true, true },
                                             ArcCase { "BipolarAtMiddle", -1.0, 1.0, 0.5f, false, false, false, false },
                                             ArcCase { "BipolarUp", -1.0, 1.0, 1.0f, false, false, true, true },
                                             ArcCase { "BipolarDown", -1.0, 1.0, 0.0f, true, true, true, false }),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

TEST_F (NeonKnob, DisabledDrawsArcAndPointerInEdge)
{
    juce::Component parent;
    parent.addAndMakeVisible (slider);
    // The slider's own flag stays on. It counts as disabled because JUCE also asks the parents, so
    // this covers a knob inside a disabled panel.
    parent.setEnabled (false);

    const auto image = draw (bigSize, 0.5f);
    const auto half = juce::MathConstants<float>::halfPi;
    EXPECT_LE (channelDistance (at (image, arcRadius, -half), edge), 6);
    EXPECT_LE (channelDistance (at (image, pointerMiddle, 0.0f), edge), 6);
    // The slider belongs to the fixture and outlives this local parent, so it is taken out before
    // the parent is destroyed.
    parent.removeChildComponent (&slider);
}

//==============================================================================
namespace
{
// The inputs that choose a button's base colour, and the base and rim that must result.
struct FaceCase
{
    const char* name;
    // Passed straight to the drawing method; a fully transparent value stands for no colour of its
    // own and must give 0xFF2C3644.
    juce::uint32 background;
    bool toggled;
    juce::uint32 ownOnColour; // 0: the look's own
    juce::uint32 expectedBase;
    // Alpha of the white line over the face: 0x1A is about 10 % for a button that is off, 0x4C
    // about 30 % for one that is on.
    juce::uint8 rimAlpha;
};

void PrintTo (const FaceCase& c, std::ostream* os) { *os << c.name; }

class NeonButtonFace : public NeonLook, public ::testing::WithParamInterface<FaceCase>
{
};
} // namespace

TEST_P (NeonButtonFace, FillsTheGradientOfTheBaseColourAndItsRim)
{
    const auto& c = GetParam();
    juce::TextButton button;
    button.setLookAndFeel (&lnf);
    button.setSize (120, 30);
    button.setToggleState (c.toggled, juce::dontSendNotification);

    if (c.ownOnColour != 0)
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (c.ownOnColour));

    // The two false flags mean neither hovered nor pressed, so the base colour is expected without
    // further shading.
    const auto image = paint (120, 30, juce::Colours::black, [&] (juce::Graphics& g)
                              { lnf.drawButtonBackground (g, button, juce::Colour (c.background), false, false); });

    // The gradient runs from the base brighter by 0.06 at y = 1 to darker by 0.12 at y = 29.
    const juce::Colour base (c.expectedBase);
    const auto top = base.brighter (0.06f), bottom = base.darker (0.12f);
    // Samples the gradient at the pixel's middle: row 1 is 0.5 / 28 = 0.02 of the way down, row 15
    // is 14.5 / 28 = 0.52.
    const auto row = [&] (int y)
    { return top.interpolatedWith (bottom, ((float) y + 0.5f - 1.0f) / 28.0f); };

    EXPECT_LE (channelDistance (image.getPixelAt (60, 15), row (15)), 3) << "face";
    // The rim is translucent, so the expected colour is white laid over the gradient at that same
    // row and not over the bare base colour.
    EXPECT_LE (channelDistance (image.getPixelAt (60, 1), over (row (1), juce::Colours::white.withAlpha (c.rimAlpha))), 4) << "rim";
    button.setLookAndFeel (nullptr);
}

// The last case passes a background as well as an on-colour: when toggled, the button's own
// on-colour must win over the background.
INSTANTIATE_TEST_SUITE_P (Neon,
                          NeonButtonFace,
                          ::testing::Values (FaceCase { "TransparentIsGlassHi", 0x00000000, false, 0, 0xFF2C3644, 0x1A },
                                             FaceCase { "OwnBackground", 0xFF8D86E6, false, 0, 0xFF8D86E6, 0x1A },
                                             FaceCase { "ToggledIsBlue", 0x00000000, true, 0, 0xFF4C8AD6, 0x4C },
                                             FaceCase { "ToggledOwnOnColour", 0xFF8D86E6, true, 0xFF93DC7E, 0xFF93DC7E, 0x4C }),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

TEST_F (NeonLook, SwitchKnobSitsAtTheEndOfItsState)
{
    // 24 high: d = 15, track (1, 4.5, 27, 15), knob of diameter 10 centred at x 8.5 (off) or 20.5 (on).
    juce::ToggleButton toggle ("TWIN DICE");
    toggle.setLookAndFeel (&lnf);
    toggle.setSize (140, 24);

    for (const auto on : { false, true })
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        const auto image = paint (140, 24, backdrop, [&] (juce::Graphics& g)
                                  { lnf.drawToggleButton (g, toggle, false, false); });
        // Columns 8 and 20 have their middles at 8.5 and 20.5, the two knob centres: 1 + 7.5 from
        // the track's left end and 28 - 7.5 from its right.
        const auto knob = image.getPixelAt (on ? 20 : 8, 12);
        // The end without the knob must show the track in the colour of the state, so a knob drawn
        // at both ends would fail.
        const auto otherEnd = image.getPixelAt (on ? 8 : 20, 12);

        EXPECT_LE (channelDistance (knob, on ? juce::Colours::white : juce::Colour (0xFF9BA7B6)), 4) << "on " << on;
        EXPECT_LE (channelDistance (otherEnd, on ? juce::Colour (0xFF4C8AD6) : juce::Colour (0xFF10151C)), 4) << "on " << on;
    }

    toggle.setLookAndFeel (nullptr);
}

TEST_F (NeonLook, OtherLinearStylesDrawAsTheFrameworkLook)
{
    juce::LookAndFeel_V4 v4;
    juce::Slider slider (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setSize (200, 30);

    // The same colours for both, so only the drawing itself is compared.
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xFF10151C));
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xFFF2A33A));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xFFE9EEF4));

    // Draws the same slider through a given look. Detaching before returning leaves the slider
    // free for the next look, with no pointer to the last one.
    const auto through = [&] (juce::LookAndFeel& look)
    {
        slider.setLookAndFeel (&look);
        auto image = paint (200, 30, backdrop, [&] (juce::Graphics& g)
                            { look.drawLinearSlider (g, 0, 0, 200, 30, 100.0f, 40.0f, 160.0f, juce::Slider::TwoValueHorizontal, slider); });
        slider.setLookAndFeel (nullptr);
        return image;
    };

    const auto ours = through (lnf);
    const auto theirs = through (v4);
    int differing = 0;

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
            differing += ours.getPixelAt (x, y) != theirs.getPixelAt (x, y) ? 1 : 0;

    // Exact equality is fair here, as both images use the same renderer, colours and positions. A
    // single differing pixel means the look draws this style in its own way.
    EXPECT_EQ (differing, 0);
}
