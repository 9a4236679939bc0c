/*
 * Draws two dice and the short tumble that ends on the processor's roll. The pose of both is
 * worked out afresh from the time since `rollStart` and the roll number, so no step of the
 * animation depends on the one before. A tumble begins when `rollStart` is set to the clock's
 * present reading; `repaintIfChanged` must then be called repeatedly to move the dice. Painting
 * records what it drew, and `repaintIfChanged` compares against that record, so resting dice cost
 * no repaints.
 */
#include "DicePair.h"

#include "Neon.h"

#include <cmath>

namespace tumbrix
{

namespace
{
    constexpr float dieGap = 22.0f;
    constexpr float sideMargin = 40.0f;
    constexpr float heightMargin = 30.0f;
    constexpr float centreRaise = 8.0f;
    constexpr int captionHeight = 14;

    constexpr double faceStepMs = 75.0;
    constexpr double dieTwoOffsetMs = 37.0;
    constexpr float maxLift = 14.0f;

    constexpr float cornerFraction = 0.2f;
    constexpr float disabledOpacity = 0.4f;
    constexpr float pipFraction = 0.17f;

    const juce::Colour shadowColour = juce::Colours::black.withAlpha ((juce::uint8) 0x59);
    const juce::Colour rimColour = juce::Colours::white.withAlpha ((juce::uint8) 0x8C);
    const juce::Colour highlightColour = juce::Colours::white.withAlpha ((juce::uint8) 0x59);
    const juce::Colour litTop { 0xFFF7F8FA };
    const juce::Colour litBottom { 0xFFC9D0DA };
    const juce::Colour unlitTop { 0xFF5B6677 };
    const juce::Colour unlitBottom { 0xFF3C4553 };
    const juce::Colour unlitPip { 0xFF222A35 };

    // Each channel scaled to 80 % and truncated, so the palette's orange gives exactly 0xFFC1822E.
    juce::Colour dieOnePipColour()
    {
        const auto base = neon::Pal::orange;
        const auto scaled = [] (juce::uint8 c)
        { return (juce::uint8) (c * 0.8f); };
        return juce::Colour (scaled (base.getRed()), scaled (base.getGreen()), scaled (base.getBlue()), base.getAlpha());
    }

    // The cast drops the fraction, so a face holds for 75 ms and the sequence wraps after six: 160
    // ms is step 2, face 3; 450 ms is step 6, face 1 again.
    int faceOfStep (double ms) { return (int) (ms / faceStepMs) % 6 + 1; }
} // namespace

DicePair::DicePair (TumbrixProcessor& processor)
    : proc (processor)
{
}

bool DicePair::twinOn() const { return proc.twinOn(); }

std::array<DicePair::Pose, 2> DicePair::posesAt (double elapsedMs, int roll)
{
    std::array<Pose, 2> poses;

    if (elapsedMs < tumbleMs)
    {
        const auto t = (float) (elapsedMs / tumbleMs);
        // Squared, so swing and lift die away and reach 0 just as the tumble ends; the dice settle
        // with no jump in angle or height. At 450 ms t is 0.5 and k is 0.25.
        const auto k = (1.0f - t) * (1.0f - t);

        poses[0].face = faceOfStep (elapsedMs);
        poses[0].angle = 3.2f * k * std::sin (15.0f * t);
        poses[0].lift = maxLift * k * std::abs (std::sin (11.0f * t));

        // Die 2 reads the sequence about half a step ahead, so the faces change in turn: at 40 ms
        // die 1 shows face 1, and die 2, read at 77 ms, face 2.
        poses[1].face = faceOfStep (elapsedMs + dieTwoOffsetMs);
        poses[1].angle = -2.6f * k * std::sin (15.0f * t + 1.0f);
        poses[1].lift = maxLift * k * std::abs (std::sin (11.0f * t + 1.7f));
    }
    else
    {
        // The roll is a two-digit base-6 number with die 1 in the low digit: roll 8 gives faces 8
        // % 6 + 1 = 3 and 8 / 6 + 1 = 2. Angle and lift keep the struct's 0.
        poses[0].face = roll % 6 + 1;
        poses[1].face = (roll / 6) % 6 + 1;
    }

    return poses;
}

void DicePair::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    // The tighter of width and height decides. At 200 by 120 they allow 80 and 90, so the side is
    // 80, with die 1 from x = 9 to 89 and die 2 from 111 to 191.
    const auto side = juce::jmin ((width - sideMargin) * 0.5f, height - heightMargin);
    const auto cx = width * 0.5f;
    const auto cy = height * 0.5f - centreRaise;

    const juce::Rectangle<float> restOne { cx - dieGap * 0.5f - side, cy - side / 2.0f, side, side };
    const juce::Rectangle<float> restTwo { cx + dieGap * 0.5f, cy - side / 2.0f, side, side };

    const auto elapsed = clock() - rollStart;
    const auto roll = proc.currentRoll();
    const auto poses = posesAt (elapsed, roll);
    const auto secondLit = twinOn();

    shownPoses = poses;
    shownLit = secondLit;
    shown = true;

    // One layer fades each die as a whole, so its body does not show through the pips. The
    // captions are drawn after the layer ends and keep full strength.
    if (! isEnabled())
        g.beginTransparencyLayer (disabledOpacity);

    drawDie (g, restOne.translated (0.0f, -poses[0].lift), poses[0].face, poses[0].angle, dieOnePipColour(), true);
    drawDie (g, restTwo.translated (0.0f, -poses[1].lift), poses[1].face, poses[1].angle, neon::Pal::blue, secondLit);

    if (! isEnabled())
        g.endTransparencyLayer();

    g.setColour (neon::Pal::dim);
    g.setFont (neon::font (10.0f, "Demi Bold").withExtraKerningFactor (0.14f));

    const auto w = getWidth();
    const auto h = getHeight();
    const auto strip = juce::jmin (h, captionHeight);
    g.drawText ("DIE 1", juce::Rectangle<int> (0, h - strip, w / 2, strip), juce::Justification::centred, true);
    g.drawText (secondLit ? "DIE 2" : "DIE 2 OFF", juce::Rectangle<int> (w - w / 2, h - strip, w / 2, strip), juce::Justification::centred, true);
}

void DicePair::repaintIfChanged()
{
    const auto poses = posesAt (clock() - rollStart, proc.currentRoll());
    bool same = shown && shownLit == twinOn();

    // Exact float comparison is enough: at rest angle and lift are constants, and during a tumble
    // a difference is a reason to paint.
    for (size_t d = 0; d < poses.size(); ++d)
        same = same && poses[d].face == shownPoses[d].face && poses[d].angle == shownPoses[d].angle && poses[d].lift == shownPoses[d].lift;

    if (! same)
        repaint();
}

void DicePair::mouseDown (const juce::MouseEvent&)
{
    // The framework passes clicks to a disabled component too.
    if (isEnabled() && onRoll)
        onRoll();
}

// `repaintIfChanged` does not compare the enabled state, so the fade has to be asked for here.
void DicePair::enablementChanged() { repaint(); }

void DicePair::drawDie (juce::Graphics& g, juce::Rectangle<float> area, int face, float angle, juce::Colour pipColour, bool lit)
{
    // Pip centres as fractions of the die's width and height, one row per face.
    static const float px[6][6] = {
        { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        { 0.28f, 0.72f, 0.0f, 0.0f, 0.0f, 0.0f },
        { 0.28f, 0.5f, 0.72f, 0.0f, 0.0f, 0.0f },
        { 0.28f, 0.72f, 0.28f, 0.72f, 0.0f, 0.0f },
        { 0.28f, 0.72f, 0.5f, 0.28f, 0.72f, 0.0f },
        { 0.28f, 0.72f, 0.28f, 0.72f, 0.28f, 0.72f },
    };
    static const float py[6][6] = {
        { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        { 0.28f, 0.72f, 0.0f, 0.0f, 0.0f, 0.0f },
        { 0.72f, 0.5f, 0.28f, 0.0f, 0.0f, 0.0f },
        { 0.28f, 0.28f, 0.72f, 0.72f, 0.0f, 0.0f },
        { 0.28f, 0.28f, 0.5f, 0.72f, 0.72f, 0.0f },
        { 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f },
    };

    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    const auto corner = cornerFraction * w;

    juce::Graphics::ScopedSaveState saved (g);
    // Shadow, body and pips all turn about the die's centre. The saved state takes the turn off
    // again on each way out, including the early return for a face without pips.
    g.addTransform (juce::AffineTransform::rotation (angle, x + w / 2.0f, y + h / 2.0f));

    g.setColour (shadowColour);
    g.fillRoundedRectangle (juce::Rectangle<float> (x + 2.5f, y + 4.0f, w, h), corner);

    g.setGradientFill (juce::ColourGradient (lit ? litTop : unlitTop, x, y, lit ? litBottom : unlitBottom, x + w, y + h, false));
    g.fillRoundedRectangle (area, corner);

    g.setColour (rimColour);
    g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.2f);

    if (face < 1 || face > 6)
        return;

    const auto d = pipFraction * w;

    for (int i = 0; i < face; ++i)
    {
        const auto pipX = x + px[face - 1][i] * w;
        const auto pipY = y + py[face - 1][i] * h;

        g.setColour (lit ? pipColour : unlitPip);
        g.fillEllipse (pipX - d / 2.0f, pipY - d / 2.0f, d, d);

        // A small gloss up and to the left of the pip's centre.
        const auto glossW = 0.3f * d;
        const auto glossH = 0.22f * d;
        g.setColour (highlightColour);
        g.fillEllipse (pipX - 0.28f * d - glossW / 2.0f, pipY - 0.36f * d - glossH / 2.0f, glossW, glossH);
    }
}

} // namespace tumbrix
