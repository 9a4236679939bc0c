/*
 * Gives JUCE's stock widgets the editor's look, by replacing the drawing, font and layout hooks of
 * LookAndFeel_V4. The constructor sets the default typeface and fills the colour ids from the
 * palette; the drawing methods then read some colours through findColour, which a single component
 * can override, and take others straight from Pal, which it cannot. Fonts come from neon::font,
 * while text in the default font reaches getTypefaceForFont, which supplies the embedded faces
 * where the family is not installed. Tooltips are measured and painted in two separate calls that
 * must agree, so both build their text with tooltipLayout.
 */
#include "NeonLookAndFeel.h"

#include <cmath>

namespace neon
{

namespace
{
    constexpr auto familyName = "Avenir Next";

    // Names the single-value linear styles that drawLinearSlider paints itself. The two-value and
    // three-value styles need more than one thumb and are left to the base class.
    bool isPlainLinear (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearVertical || style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical;
    }

    juce::Rectangle<float> circle (float centreX, float centreY, float radius)
    {
        return { centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius };
    }

    // Angles follow JUCE's rotary convention: 0 points straight up and they grow clockwise, hence
    // sine for x and a subtracted cosine for y. With a distance of 10, an angle of pi / 2 gives
    // the point 10 to the right of the centre.
    juce::Point<float> onAngle (float centreX, float centreY, float distance, float angle)
    {
        return { centreX + distance * std::sin (angle), centreY - distance * std::cos (angle) };
    }

    juce::PathStrokeType roundStroke (float width)
    {
        return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    // Button face
    constexpr auto disabledSaturation = 0.4f, disabledAlpha = 0.6f;
    constexpr auto downDarker = 0.15f, highlightBrighter = 0.12f;
    constexpr auto faceTopBrighter = 0.06f, faceBottomDarker = 0.12f;
    constexpr auto maxFaceRadius = 12.0f;
    // Alphas held as juce::uint8 select the 0 to 255 overload of withAlpha rather than the 0 to 1
    // float one; 0x4C is about 30 % and 0x1A about 10 %.
    constexpr juce::uint8 rimAlphaOn = 0x4C, rimAlphaOff = 0x1A;

    // On/off switch
    constexpr auto maxSwitchHeight = 15.0f, switchAspect = 1.8f, switchKnobInset = 5.0f, switchLabelGap = 8.0f;
    constexpr auto maxSwitchLabelHeight = 13.0f, switchLabelHeightRatio = 0.62f;

    // Linear slider
    constexpr auto linearTrackWidth = 5.0f, linearThumbDiameter = 12.0f;

    // Rotary knob
    constexpr auto knobInset = 3, minKnobRadius = 6;
    // The track's width is a share of the knob's radius but at least 2.5 pixels, a floor that
    // applies below a radius of about 20.8. bodyInsetTracks counts in track widths, so the gap
    // between arc and body grows with the knob.
    constexpr auto trackWidthRatio = 0.12f, minTrackWidth = 2.5f, bodyInsetTracks = 1.6f, minBodyRadius = 2.0f;
    constexpr auto shadowDrop = 1.5f, glowExtraWidth = 4.0f, minArcSweep = 0.002f;
    // pointerFrom and pointerTo are fractions of the pointer's length measured from the knob's
    // centre, so the line starts away from the centre and stops short of the rim.
    constexpr auto pointerWidth = 2.0f, pointerFrom = 0.35f, pointerTo = 0.85f;
    constexpr juce::uint32 bodyTop = 0xFF36414F, bodyBottom = 0xFF161C24, arcTrack = 0xFF0F141A;
    constexpr juce::uint8 shadowAlpha = 0x59, bodyRimAlphaHot = 0x38, bodyRimAlpha = 0x1F, glowAlpha = 0x40;

    // Combo box and tooltip
    constexpr auto comboRadius = 5.0f, comboRimBrighter = 0.15f, tooltipRadius = 5.0f;
    constexpr auto scrollThumbRadius = 3.0f, scrollThumbBrighter = 0.3f;
    constexpr auto tooltipFontHeight = 13.0f, tooltipMaxTextWidth = 240.0f, tooltipPadX = 8.0f, tooltipPadY = 5.0f;
    constexpr auto tooltipOffsetRight = 24, tooltipOffsetLeft = 12, tooltipOffsetY = 6;

    /** A tooltip's text as the box shows it: wrapped at words into lines of balanced length, each at
        most tooltipMaxTextWidth wide, and shrunk to the lines' own width and height. The box is sized
        and drawn from this one layout, so its text always fits.
    */
    juce::TextLayout tooltipLayout (const juce::String& text)
    {
        // The width limit applies to the text alone; callers add the padding, so a box can be up
        // to 256 pixels wide.
        juce::AttributedString s;
        s.setJustification (juce::Justification::topLeft);
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, font (tooltipFontHeight, "Medium"), Pal::text);

        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (s, tooltipMaxTextWidth);
        return layout;
    }
} // namespace

LookAndFeel::LookAndFeel()
{
    // This changes JUCE's shared default look as well as this object, so it also reaches
    // components that never had this look assigned.
    auto& global = juce::LookAndFeel::getDefaultLookAndFeel();
    global.setDefaultSansSerifTypefaceName (familyName);
    setDefaultSansSerifTypefaceName (familyName);

    // A missing family would leave every default-font text in the process without glyphs.
    if (auto regular = substituteTypeface ("Regular"))
        global.setDefaultSansSerifTypeface (regular);

    // Must come before the table below: setting the scheme makes LookAndFeel_V4 assign its widget
    // colours again, which would overwrite entries set earlier. The values are positional, from
    // window background to menu text.
    setColourScheme ({ Pal::night1,
                       Pal::glass,
                       Pal::night0,
                       Pal::edge,
                       Pal::text,
                       Pal::blue.withAlpha ((juce::uint8) 0x99),
                       juce::Colours::white,
                       Pal::blue,
                       Pal::text });

    const auto clear = juce::Colours::transparentBlack;
    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, Pal::night1 },
        { juce::Slider::rotarySliderFillColourId, Pal::orange },
        { juce::Slider::rotarySliderOutlineColourId, Pal::night0 },
        { juce::Slider::thumbColourId, Pal::text },
        { juce::Slider::trackColourId, Pal::orange },
        { juce::Slider::backgroundColourId, Pal::night0 },
        { juce::Slider::textBoxTextColourId, Pal::dim },
        { juce::Slider::textBoxOutlineColourId, clear },
        { juce::Slider::textBoxBackgroundColourId, clear },
        { juce::ComboBox::backgroundColourId, Pal::night0 },
        { juce::ComboBox::outlineColourId, Pal::edge },
        { juce::ComboBox::textColourId, Pal::text },
        { juce::ComboBox::arrowColourId, Pal::dim },
        { juce::PopupMenu::backgroundColourId, Pal::glass },
        { juce::PopupMenu::textColourId, Pal::text },
        { juce::PopupMenu::highlightedBackgroundColourId, Pal::blue },
        { juce::PopupMenu::highlightedTextColourId, juce::Colours::white },
        { juce::PopupMenu::headerTextColourId, Pal::orange },
        { juce::TextButton::buttonColourId, Pal::glassHi },
        { juce::TextButton::buttonOnColourId, Pal::blue },
        { juce::TextButton::textColourOffId, Pal::text },
        { juce::TextButton::textColourOnId, juce::Colours::white },
        { juce::ToggleButton::textColourId, Pal::dim },
        { juce::ToggleButton::tickColourId, Pal::blue },
        { juce::ToggleButton::tickDisabledColourId, Pal::edge },
        { juce::TooltipWindow::backgroundColourId, Pal::glass },
        { juce::TooltipWindow::textColourId, Pal::text },
        { juce::TooltipWindow::outlineColourId, Pal::edge },
        { juce::BubbleComponent::backgroundColourId, Pal::night0 },
        { juce::BubbleComponent::outlineColourId, Pal::orange },
        { juce::Label::textColourId, Pal::text },
        { juce::TextEditor::backgroundColourId, Pal::night0 },
        { juce::TextEditor::outlineColourId, Pal::edge.withAlpha ((juce::uint8) 0xB2) },
        { juce::TextEditor::focusedOutlineColourId, Pal::blue },
        { juce::TextEditor::textColourId, Pal::text },
        { juce::TextEditor::highlightColourId, Pal::blue.withAlpha ((juce::uint8) 0x73) },
        { juce::CaretComponent::caretColourId, Pal::orange },
        { juce::ScrollBar::thumbColourId, Pal::edge },
        { juce::HyperlinkButton::textColourId, Pal::dim },
        { juce::ProgressBar::foregroundColourId, Pal::blue },
        { juce::ProgressBar::backgroundColourId, Pal::night0 },
        { juce::ListBox::backgroundColourId, Pal::night0 },
        { juce::ListBox::outlineColourId, Pal::edge },
    };

    // Later entries win over the scheme's colours for the same ids. A component's own setColour
    // still takes precedence over both.
    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

// Matches fonts that ask for the family by name or through JUCE's default sans-serif placeholder;
// other families go straight to the base class. The exact style is tried first. A style without a
// face of its own then falls back by weight: "Bold Italic" becomes "Demi Bold" and "Italic"
// becomes "Regular". Where the family is installed both lookups give null, and the base class
// finds the real typeface.
juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& f)
{
    const auto name = f.getTypefaceName();

    // The constructor names "Avenir Next" as this look's default sans-serif.
    if (name == familyName || name == juce::Font::getDefaultSansSerifFontName())
    {
        const auto style = f.getTypefaceStyle();
        auto substitute = substituteTypeface (style);

        if (substitute == nullptr)
            substitute = substituteTypeface (style.containsIgnoreCase ("Bold") ? "Demi Bold" : "Regular");

        if (substitute != nullptr)
            return substitute;
    }

    return juce::LookAndFeel_V4::getTypefaceForFont (f);
}

//==============================================================================
void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver, bool)
{
    // The thumb is inset by 2 pixels on each side across the bar, so a bar 10 pixels wide shows a
    // thumb of 6. A bar of 4 pixels or less, or a thumb of no length, leaves an empty rectangle
    // and draws nothing. No track is painted behind it.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x + 2, thumbStartPosition, width - 4, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y + 2, thumbSize, height - 4);

    if (thumb.isEmpty())
        return;

    g.setColour (isMouseOver ? Pal::edge.brighter (scrollThumbBrighter) : Pal::edge);
    g.fillRoundedRectangle (thumb.toFloat(), scrollThumbRadius);
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto on = button.getToggleState();
    // A button that is on takes its colour from buttonOnColourId and ignores the colour passed in.
    // When it is off, a fully transparent background is replaced by the standard face, so the
    // button never loses its body.
    auto base = on ? button.findColour (juce::TextButton::buttonOnColourId)
                   : (backgroundColour.getAlpha() == 0 ? Pal::glassHi : backgroundColour);

    if (! button.isEnabled())
        base = base.withMultipliedSaturation (disabledSaturation).withMultipliedAlpha (disabledAlpha);
    else if (shouldDrawButtonAsDown)
        base = base.darker (downDarker);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (highlightBrighter);

    const auto face = button.getLocalBounds().toFloat().reduced (1.0f);
    // The radius is capped at half the face's height, which gives short buttons round ends: 20
    // pixels high leaves a face of 18 and a radius of 9. From a height of 26 the radius stays at
    // 12.
    const auto radius = juce::jmin (maxFaceRadius, face.getHeight() * 0.5f);

    g.setGradientFill (juce::ColourGradient::vertical (base.brighter (faceTopBrighter), 1.0f, base.darker (faceBottomDarker), (float) button.getHeight() - 1.0f));
    g.fillRoundedRectangle (face, radius);

    g.setColour (juce::Colours::white.withAlpha (on ? rimAlphaOn : rimAlphaOff));
    // Half a pixel further in, the one-pixel rim lies wholly on the face instead of straddling its
    // edge.
    g.drawRoundedRectangle (face.reduced (0.5f), radius, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return font (buttonHeight < 24 ? 11.5f : 13.0f, "Demi Bold").withExtraKerningFactor (0.06f);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto on = button.getToggleState();

    // The switch is sized from the button's height. At 24 pixels d is 15, the track 27 wide and
    // the knob 10 across, with its centre at 8.5 when off and 20.5 when on. The knob disappears at
    // a height of 9 or less and the whole switch at 4 or less; the label is still drawn.
    const auto d = juce::jmin (h - 4.0f, maxSwitchHeight);
    const auto switchWidth = switchAspect * d;

    if (d > 0.0f)
    {
        const juce::Rectangle<float> track (1.0f, (h - d) * 0.5f, switchWidth, d);

        g.setColour (on ? button.findColour (juce::ToggleButton::tickColourId) : Pal::night0);
        g.fillRoundedRectangle (track, d * 0.5f);
        g.setColour (shouldDrawButtonAsHighlighted ? Pal::dim : Pal::edge);
        g.drawRoundedRectangle (track, d * 0.5f, 1.0f);

        const auto knobDiameter = d - switchKnobInset;

        if (knobDiameter > 0.0f)
        {
            const auto knobX = on ? 1.0f + switchWidth - d * 0.5f : 1.0f + d * 0.5f;
            g.setColour (on ? juce::Colours::white : Pal::dim);
            g.fillEllipse (circle (knobX, track.getCentreY(), knobDiameter * 0.5f));
        }
    }

    auto labelColour = button.findColour (juce::ToggleButton::textColourId);

    // The disabled state shows in the label only; the switch keeps its colours, so its position
    // can still be read.
    if (! button.isEnabled())
        labelColour = labelColour.withMultipliedAlpha (0.5f);

    const auto labelX = switchWidth + switchLabelGap;
    g.setColour (labelColour);
    g.setFont (font (juce::jmin (switchLabelHeightRatio * h, maxSwitchLabelHeight), "Medium"));
    g.drawFittedText (button.getButtonText(),
                      { juce::roundToInt (labelX), 0, juce::roundToInt (juce::jmax (0.0f, w - labelX)), juce::roundToInt (h) },
                      juce::Justification::centredLeft,
                      2);
}

//==============================================================================
void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Pal::glass);
    g.setColour (Pal::edge);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return font (14.0f, "Medium");
}

//==============================================================================
void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;
    // Insetting by half a pixel centres the one-pixel outline within the component's edge pixels;
    // jmax guards against a box of no size.
    const juce::Rectangle<float> body (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (body, comboRadius);
    // Passing true counts the box's children too: the text label covers much of the box and would
    // otherwise end the highlight.
    g.setColour (box.isMouseOver (true) ? Pal::dim : Pal::edge.brighter (comboRimBrighter));
    g.drawRoundedRectangle (body, comboRadius, 1.0f);

    juce::Path arrow;
    // The arrow takes the strip from 16 to 8 pixels before the right edge. positionComboBoxText
    // ends the label 18 pixels before that edge, so moving one means checking the other.
    arrow.startNewSubPath (w - 16.0f, h * 0.5f - 2.0f);
    arrow.lineTo (w - 12.0f, h * 0.5f + 2.5f);
    arrow.lineTo (w - 8.0f, h * 0.5f - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.strokePath (arrow, roundStroke (1.5f));
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return font (box.getHeight() < 22 ? 12.0f : 13.5f, "Medium");
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Starts at 6 and ends at the width minus 18, which leaves 2 pixels between the text and the
    // arrow from drawComboBox.
    label.setBounds (6, 0, box.getWidth() - 24, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (! isPlainLinear (style))
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto fill = slider.isEnabled() ? slider.findColour (juce::Slider::trackColourId) : Pal::edge;
    const auto radius = linearTrackWidth * 0.5f;
    const auto vertical = style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical;

    juce::Rectangle<float> track, filled;
    juce::Point<float> thumb;

    if (vertical)
    {
        const auto cx = (float) x + (float) width * 0.5f;
        track = { cx - radius, (float) y, linearTrackWidth, (float) height };
        // sliderPos is a pixel coordinate, not a proportion, and y grows downwards, so the fill
        // runs from the thumb to the bottom. With y 0, height 100 and sliderPos 30 it is 70 high.
        filled = { cx - radius, sliderPos, linearTrackWidth, (float) (y + height) - sliderPos };
        thumb = { cx, sliderPos };
    }
    else
    {
        const auto cy = (float) y + (float) height * 0.5f;
        track = { (float) x, cy - radius, (float) width, linearTrackWidth };
        // Here the fill runs from the left end to the thumb: x 10 and sliderPos 60 give 50 pixels.
        // jmax avoids a negative width if the position lies left of the track.
        filled = { (float) x, cy - radius, juce::jmax (0.0f, sliderPos - (float) x), linearTrackWidth };
        thumb = { sliderPos, cy };
    }

    g.setColour (Pal::night0);
    g.fillRoundedRectangle (track, radius);
    g.setColour (fill);
    g.fillRoundedRectangle (filled, radius);
    g.setColour (Pal::text);
    g.fillEllipse (circle (thumb.x, thumb.y, linearThumbDiameter * 0.5f));
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The 3 pixel inset leaves room for the glow, which reaches 2 pixels beyond the track's outer
    // edge. A knob area under 18 pixels across gives a radius below 6, and nothing is drawn.
    const auto area = juce::Rectangle<int> (x, y, width, height).reduced (knobInset).toFloat();
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();
    const auto r = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;

    if (r < (float) minKnobRadius)
        return;

    const auto trackWidth = juce::jmax (trackWidthRatio * r, minTrackWidth);
    // A stroke is centred on its path, so half its width is taken off to keep the outer edge at r.
    // For a 50 pixel knob r is 22, the track 2.64 wide, arcRadius 20.68 and bodyRadius about 16.5.
    const auto arcRadius = r - trackWidth * 0.5f;
    const auto bodyRadius = arcRadius - bodyInsetTracks * trackWidth;
    const auto hot = slider.isMouseOverOrDragging();
    const auto enabled = slider.isEnabled();

    // Small knobs have no room for a body and show just the track, arc and pointer; with the track
    // at its minimum width, the body appears once r exceeds 7.25.
    if (bodyRadius > minBodyRadius)
    {
        g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
        g.fillEllipse (circle (cx, cy + shadowDrop, bodyRadius));

        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (bodyTop), cy - bodyRadius, juce::Colour (bodyBottom), cy + bodyRadius));
        g.fillEllipse (circle (cx, cy, bodyRadius));

        g.setColour (juce::Colours::white.withAlpha (hot ? bodyRimAlphaHot : bodyRimAlpha));
        g.drawEllipse (circle (cx, cy, juce::jmax (0.0f, bodyRadius - 0.5f)), 1.0f);
    }

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (arcTrack));
    g.strokePath (track, roundStroke (trackWidth));

    const auto valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // When the range spans zero the arc grows from the middle of the sweep to either side, as
    // suits a range such as -12 to 12; otherwise it grows from the start. With angles from -2.4 to
    // 2.4 and a position of 0.75, the value lies at 1.2: a bipolar arc covers 0 to 1.2, a plain
    // one -2.4 to 1.2.
    const auto bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const auto fromAngle = bipolar ? (rotaryStartAngle + rotaryEndAngle) * 0.5f : rotaryStartAngle;

    // A nearly empty arc is skipped, since its rounded ends alone would leave a dot as wide as the
    // track.
    if (std::abs (valueAngle - fromAngle) > minArcSweep)
    {
        const auto colour = enabled ? slider.findColour (juce::Slider::rotarySliderFillColourId) : Pal::edge;
        juce::Path arc;
        arc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, juce::jmin (fromAngle, valueAngle), juce::jmax (fromAngle, valueAngle), true);

        // The wider translucent stroke goes down first, so that the solid arc covers its middle
        // and only the halo shows.
        if (hot)
        {
            g.setColour (colour.withAlpha (glowAlpha));
            g.strokePath (arc, roundStroke (trackWidth + glowExtraWidth));
        }

        g.setColour (colour);
        g.strokePath (arc, roundStroke (trackWidth));
    }

    // On small knobs the body's radius shrinks much faster than r, so half of r serves as the
    // least length and the pointer stays visible.
    const auto pointerLength = juce::jmax (r * 0.5f, bodyRadius);
    g.setColour (enabled ? Pal::text : Pal::edge);
    g.drawLine ({ onAngle (cx, cy, pointerFrom * pointerLength, valueAngle), onAngle (cx, cy, pointerTo * pointerLength, valueAngle) }, pointerWidth);
}

juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class creates the label and the slider that asked for it takes ownership. The
    // settings below replace the font and colours the base class chose, including those it read
    // from the slider's text-box colour ids.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (font (11.0f, "Medium"));
    label->setColour (juce::Label::textColourId, Pal::dim);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    return label;
}

juce::Font LookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return font (13.0f, "Demi Bold");
}

//==============================================================================
juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText);
    // Rounded up so that the padding is never cut: text 100.3 wide needs 116.3 and gets 117.
    const auto w = (int) std::ceil (layout.getWidth() + 2.0f * tooltipPadX);
    const auto h = (int) std::ceil (layout.getHeight() + 2.0f * tooltipPadY);

    // Beside the pointer, on the side of the window with more room.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + tooltipOffsetLeft) : screenPos.x + tooltipOffsetRight;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + tooltipOffsetY) : screenPos.y + tooltipOffsetY;
    // Moves the box back inside the parent area after the side is chosen, and shrinks it if it is
    // larger than that area.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (Pal::glass);
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, tooltipRadius);
    g.setColour (Pal::edge);
    g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f) }, tooltipRadius, 1.0f);

    // Lays the text out again with the same function getTooltipBounds used, so the line breaks
    // match the box. A different font, width limit or padding in just one of the two would clip or
    // misplace the text.
    const auto layout = tooltipLayout (text);
    layout.draw (g, { tooltipPadX, tooltipPadY, layout.getWidth(), layout.getHeight() });
}

} // namespace neon
