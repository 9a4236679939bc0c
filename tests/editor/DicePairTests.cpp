/*
 * Checks a two-dice component by painting it into an off-screen image and comparing pixels with
 * expected colours, and by calling its pose function and mouse handlers directly. The shared
 * fixture owns a processor and the component; a test writes the roll and the twin switch into the
 * processor, paints, and samples points given as fractions of a die's side. Poses during a tumble
 * are checked as plain numbers, with one painted frame to show that the drawing uses them. The
 * sizes, colours and pip table at the top are the tests' own statement of the expected drawing, so
 * a deliberate change of the component's layout has to be made here as well.
 */
#include "DicePair.h"
#include "Neon.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace
{
// The editor's standard size for the dice, and the two rest squares it gives: s = 68 at (46, 7) and (136, 7).
constexpr int diceWidth = 250;
constexpr int diceHeight = 98;
constexpr float side = 68.0f;
constexpr float dieLeft[2] = { 46.0f, 136.0f };
constexpr float dieTop = 7.0f;
// 0.17 * 68 = 11.56 units, or about 46 pixels in a painting zoomed four times.
constexpr float pipDiameter = 0.17f * side;

// Each lit die has its own pip colour, and darkPip is expected on a die that is switched off. Pips
// are compared with these exactly, so a shade one step away fails.
const juce::Colour dieOnePip { 0xFFC1822E };
const juce::Colour dieTwoPip { 0xFF4C8AD6 };
const juce::Colour darkPip { 0xFF222A35 };

// Holds a position in fractions of a die's side, and in expectFace also a unit direction.
struct Point
{
    float x, y;
};

// Pip centres of each face, as fractions of the die's side.
const std::vector<std::vector<Point>> pipTable = {
    { { 0.5f, 0.5f } },
    { { 0.28f, 0.28f }, { 0.72f, 0.72f } },
    { { 0.28f, 0.72f }, { 0.5f, 0.5f }, { 0.72f, 0.28f } },
    { { 0.28f, 0.28f }, { 0.72f, 0.28f }, { 0.28f, 0.72f }, { 0.72f, 0.72f } },
    { { 0.28f, 0.28f }, { 0.72f, 0.28f }, { 0.5f, 0.5f }, { 0.28f, 0.72f }, { 0.72f, 0.72f } },
    { { 0.28f, 0.25f }, { 0.72f, 0.25f }, { 0.28f, 0.5f }, { 0.72f, 0.5f }, { 0.28f, 0.75f }, { 0.72f, 0.75f } },
};

/** Every pip position any face uses: each is checked as present or absent. */
std::vector<Point> allPipPositions()
{
    // The six faces share many places, and dropping the duplicates leaves 11: the centre, four
    // corners and the six places of face 6, whose rows at 0.25 and 0.75 differ from the corners at
    // 0.28 and 0.72.
    std::vector<Point> all;

    for (const auto& face : pipTable)
        for (const auto& p : face)
        {
            bool known = false;

            // Exact float equality is enough here because equal places are written with the same
            // literals in pipTable.
            for (const auto& q : all)
                known = known || (q.x == p.x && q.y == p.y);

            if (! known)
                all.push_back (p);
        }

    return all;
}

/** The body's diagonal gradient at a point of a die at rest, in fractions of its side. */
juce::Colour bodyColourAt (Point p, bool lit)
{
    // The gradient runs from the top left corner (t = 0) to the bottom right (t = 1), so the
    // centre and both other corners get t = 0.5, an even mix of the two colours.
    const auto t = (p.x + p.y) * 0.5f;
    return lit ? juce::Colour (0xFFF7F8FA).interpolatedWith (juce::Colour (0xFFC9D0DA), t)
               : juce::Colour (0xFF5B6677).interpolatedWith (juce::Colour (0xFF3C4553), t);
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    // The channels are unsigned bytes but are promoted to int before the subtraction, so a
    // negative difference does not wrap. Alpha counts too, so a transparent pixel never passes for
    // an opaque body colour.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

class DicePairTest : public ::testing::Test
{
protected:
    // paint is called without a window or a parent, so the component gets its size here.
    DicePairTest() { dice.setSize (diceWidth, diceHeight); }

    void setRoll (int roll, bool twin)
    {
        // Both values are stored as plain numbers, not scaled to 0..1: roll 40 goes in as 40.0f.
        proc.rollValue->store ((float) roll);
        proc.twinValue->store (twin ? 1.0f : 0.0f);
    }

    // Painted four times larger, so that a pip's place and size can be read to a quarter pixel.
    static constexpr int zoom = 4;

    juce::Image paintDice (int scale = zoom)
    {
        // The image starts out fully transparent, and the transform lets the component draw in its
        // own units while the pixels come out scale times finer.
        juce::Image image (juce::Image::ARGB, diceWidth * scale, diceHeight * scale, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        dice.paint (g);
        return image;
    }

    /** The pixel of a zoomed painting at a point of a die's rest square, in fractions of its side. */
    static juce::Colour pixelAt (const juce::Image& image, int die, Point p)
    {
        // The centre of die one is at (46 + 0.5 * 68) * 4 = 320 across and (7 + 0.5 * 68) * 4 =
        // 164 down. The factor is the fixed zoom, so the image must come from paintDice with its
        // default scale.
        return image.getPixelAt ((int) ((dieLeft[die] + p.x * side) * zoom), (int) ((dieTop + p.y * side) * zoom));
    }

    /** Checks from the pixels that a die at rest shows a face: each pip of the face in the pip colour out to
        0.44 d from its centre and body colour from 0.56 d, body colour wherever another face has a pip.
    */
    static void expectFace (const juce::Image& image, int die, int face, juce::Colour pipColour, bool lit)
    {
        // face counts from 1 and must lie in 1 to 6; the index is not checked.
        const auto& pips = pipTable[(size_t) face - 1];
        const auto fraction = pipDiameter / side;

        for (const auto& p : allPipPositions())
        {
            bool present = false;
            // A place without a pip is tested only if it is more than 1.2 diameters (13.9 units)
            // from every pip of the face. On face 2, (0.28, 0.25) is just 2 units from the pip at
            // (0.28, 0.28) and would show pip colour, so it is skipped; (0.28, 0.5) is 15 units
            // away and must show the body.
            bool clear = true;

            for (const auto& q : pips)
            {
                present = present || (q.x == p.x && q.y == p.y);
                clear = clear && std::hypot ((p.x - q.x) * side, (p.y - q.y) * side) > 1.2f * pipDiameter;
            }

            const auto where = "die " + std::to_string (die + 1) + " at (" + std::to_string (p.x) + ", " + std::to_string (p.y) + ")";

            if (present)
            {
                EXPECT_EQ (pixelAt (image, die, p).getARGB(), pipColour.getARGB()) << where;

                // Along the axes, clear of the gloss at the pip's upper left.
                for (const auto& dir : { Point { 1.0f, 0.0f }, Point { -1.0f, 0.0f }, Point { 0.0f, 1.0f }, Point { 0.0f, -1.0f } })
                {
                    // The pip's edge lies at 0.5 d, so 0.44 d and 0.56 d leave 0.06 d, about 2.8
                    // zoomed pixels, on either side for the blended edge. A pip that is too large,
                    // too small or off centre by more than that fails in at least one direction.
                    const Point inside { p.x + dir.x * 0.44f * fraction, p.y + dir.y * 0.44f * fraction };
                    const Point outside { p.x + dir.x * 0.56f * fraction, p.y + dir.y * 0.56f * fraction };
                    const auto in = pixelAt (image, die, inside);
                    const auto out = pixelAt (image, die, outside);
                    EXPECT_EQ (in.getARGB(), pipColour.getARGB()) << where << " inner edge " << dir.x << ", " << dir.y;
                    EXPECT_TRUE (near (out, bodyColourAt (outside, lit), 3)) << where << " outer edge " << dir.x << ", " << dir.y << ": " << out.toDisplayString (true);
                }
            }
            else if (clear)
            {
                const auto pixel = pixelAt (image, die, p);
                EXPECT_TRUE (near (pixel, bodyColourAt (p, lit), 3)) << where << ": " << pixel.toDisplayString (true);
            }
        }
    }

    // proc must be declared before dice, which is constructed from it and is destroyed first.
    TumbrixProcessor proc;
    tumbrix::DicePair dice { proc };
};

struct FaceCase
{
    int roll;
    int dieOne;
    int dieTwo;
};

void PrintTo (const FaceCase& c, std::ostream* os) { *os << "roll " << c.roll << " -> " << c.dieOne << ", " << c.dieTwo; }

// DicePairTest is already a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class DiceFaces : public DicePairTest, public ::testing::WithParamInterface<FaceCase>
{
};

TEST_P (DiceFaces, RestingDiceShowTheFacesOfTheRoll)
{
    const auto c = GetParam();
    setRoll (c.roll, true);
    const auto image = paintDice();

    expectFace (image, 0, c.dieOne, dieOnePip, true);
    expectFace (image, 1, c.dieTwo, dieTwoPip, true);
}

// The cases fit die one = roll % 6 + 1 and die two = roll / 6 % 6 + 1 in whole numbers. For 9999
// that is 3 + 1 = 4 and 1666 % 6 + 1 = 5; 35 gives the last pair, 6 and 6, and 36 starts again at
// 1 and 1.
INSTANTIATE_TEST_SUITE_P (Rolls,
                          DiceFaces,
                          ::testing::Values (FaceCase { 1, 2, 1 },
                                             FaceCase { 5, 6, 1 },
                                             FaceCase { 6, 1, 2 },
                                             FaceCase { 7, 2, 2 },
                                             FaceCase { 35, 6, 6 },
                                             FaceCase { 36, 1, 1 },
                                             FaceCase { 40, 5, 1 },
                                             FaceCase { 9999, 4, 5 }),
                          [] (const auto& testCase)
                          { return "Roll" + std::to_string (testCase.param.roll); });

TEST_F (DicePairTest, DieTwoSwitchedOffStillShowsItsFaceUnlitWithDarkPips)
{
    setRoll (40, false);
    const auto image = paintDice();

    expectFace (image, 0, 5, dieOnePip, true);
    expectFace (image, 1, 1, darkPip, false);
}

/** The caption strip as the documented boxes draw it, for comparison with the component's pixels. */
juce::Image referenceCaptions (bool twinOn)
{
    juce::Image image (juce::Image::ARGB, diceWidth, diceHeight, true);
    juce::Graphics g (image);
    g.setColour (neon::Pal::dim);
    g.setFont (neon::font (10.0f, "Demi Bold").withExtraKerningFactor (0.14f));
    g.drawText ("DIE 1", juce::Rectangle<int> (0, 84, 125, 14), juce::Justification::centred, true);
    g.drawText (twinOn ? "DIE 2" : "DIE 2 OFF", juce::Rectangle<int> (125, 84, 125, 14), juce::Justification::centred, true);
    return image;
}

class DiceCaptions : public DicePairTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (DiceCaptions, CaptionStripNamesBothDice)
{
    const auto twinOn = GetParam();
    setRoll (7, twinOn);
    // Painted at scale 1, like the reference, because text rasterised at another size would not
    // match pixel for pixel.
    const auto image = paintDice (1);
    const auto reference = referenceCaptions (twinOn);
    const auto other = referenceCaptions (! twinOn);

    // Three counts are needed: inked shows that the reference has text, since two blank strips
    // would also agree; differing demands an exact match; differingFromOther shows that the strip
    // really depends on the twin switch.
    int inked = 0, differing = 0, differingFromOther = 0;

    for (int y = 84; y < diceHeight; ++y)
        for (int x = 0; x < diceWidth; ++x)
        {
            const auto expected = reference.getPixelAt (x, y);
            inked += expected.getAlpha() > 0 ? 1 : 0;
            differing += image.getPixelAt (x, y) != expected ? 1 : 0;
            differingFromOther += image.getPixelAt (x, y) != other.getPixelAt (x, y) ? 1 : 0;
        }

    EXPECT_GT (inked, 50) << "the reference captions drew no text";
    EXPECT_EQ (differing, 0);
    EXPECT_GT (differingFromOther, 0);
}

INSTANTIATE_TEST_SUITE_P (Twin, DiceCaptions, ::testing::Bool(), [] (const auto& testCase)
                          { return testCase.param ? std::string ("On") : std::string ("Off"); });

struct TumbleCase
{
    const char* name;
    double elapsedMs;
    tumbrix::DicePair::Pose dieOne, dieTwo;
};

void PrintTo (const TumbleCase& c, std::ostream* os) { *os << c.elapsedMs << " ms"; }

class DiceTumble : public ::testing::TestWithParam<TumbleCase>
{
};

TEST_P (DiceTumble, PosesFollowTheElapsedTime)
{
    const auto c = GetParam();
    // Roll 40 rests on 5 and 1, so a tumbling face can be told from a resting one.
    const auto poses = tumbrix::DicePair::posesAt (c.elapsedMs, 40);
    const tumbrix::DicePair::Pose expected[2] = { c.dieOne, c.dieTwo };

    for (int die = 0; die < 2; ++die)
    {
        SCOPED_TRACE ("die " + std::to_string (die + 1));
        EXPECT_EQ (poses[(size_t) die].face, expected[die].face);
        EXPECT_NEAR (poses[(size_t) die].angle, expected[die].angle, 1.0e-4);
        // At 899 ms k is (1 / 900)^2, about 0.0000012, so what is left of the angle and lift is
        // far below this tolerance and the table can give 0. The face has not settled yet: die one
        // still shows 6, and turns to its resting 5 at 900 ms.
        EXPECT_NEAR (poses[(size_t) die].lift, expected[die].lift, 1.0e-4);
    }
}

// Angles and lifts worked by hand from t = e / 900, k = (1 - t)^2.
INSTANTIATE_TEST_SUITE_P (Times,
                          DiceTumble,
                          ::testing::Values (TumbleCase { "Start", 0.0, { 1, 0.0f, 0.0f }, { 1, -2.1878246f, 13.883307f } },
                                             TumbleCase { "DieTwoStepsFirst", 38.0, { 1, 1.7373210f, 5.7525974f }, { 2, -2.3804171f, 10.645414f } },
                                             TumbleCase { "JustBeforeDieOneSteps", 74.0, { 1, 2.5433839f, 9.2698113f }, { 2, -1.7266880f, 6.0340410f } },
                                             TumbleCase { "DieOneSteps", 75.0, { 2, 2.5517142f, 9.3355611f }, { 2, -1.6998738f, 5.8954607f } },
                                             TumbleCase { "Halfway", 450.0, { 1, 0.7504000f, 2.4693911f }, { 1, -0.5190166f, 2.7778375f } },
                                             TumbleCase { "LastFrame", 899.0, { 6, 0.0f, 0.0f }, { 1, 0.0f, 0.0f } },
                                             TumbleCase { "AtRest", 900.0, { 5, 0.0f, 0.0f }, { 1, 0.0f, 0.0f } },
                                             TumbleCase { "LongAfter", 10000.0, { 5, 0.0f, 0.0f }, { 1, 0.0f, 0.0f } }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

TEST_F (DicePairTest, PaintFollowsTheTumble)
{
    // Roll 7 rests on 2 and 2: no centre pip. Half-way through a tumble die 1 shows 1 (for 75 ms), lifted
    // by at most 3.5 px, and a turn leaves the centre pip where it is; the pixel sits between both heights.
    setRoll (7, true);
    // The raised pip's centre is 0 to 3.5 units above its resting place, so a point 1.75 above is
    // never more than 1.75 from it, well inside the radius of 5.78.
    const Point centreRaised { 0.5f, 0.5f - 1.75f / side };

    // Taken before any roll has started, this shows that the same pixel is body colour at rest, so
    // the later match can only come from the tumble.
    EXPECT_TRUE (near (pixelAt (paintDice(), 0, centreRaised), bodyColourAt (centreRaised, true), 3));

    // On a stopped clock: a painting that took longer than the face's 75 ms would see another face.
    dice.clock = []
    { return 50000.0; };
    // The clock has to be replaced first, as the start is worked out from it: 50000 - 450 = 49550,
    // which paint sees as 450 ms elapsed.
    dice.rollStart = dice.clock() - 450.0;
    EXPECT_EQ (pixelAt (paintDice(), 0, centreRaised).getARGB(), dieOnePip.getARGB());
}

// Builds a single click without dragging, with the press and the event at the same time and place.
// The point (20, 20) is left of die one, which starts at x = 46, so the tests also show that a
// press beside the dice counts. The event keeps a pointer to target, which must outlive it.
juce::MouseEvent pressWith (juce::Component& target, juce::ModifierKeys::Flags button)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at { 20.0f, 20.0f };
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             at,
                             juce::ModifierKeys (button),
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &target,
                             &target,
                             now,
                             at,
                             now,
                             1,
                             false);
}

class DiceClicks : public DicePairTest, public ::testing::WithParamInterface<juce::ModifierKeys::Flags>
{
};

TEST_P (DiceClicks, EveryPressAsksForOneThrow)
{
    int throws = 0;
    // The callback refers to a local counter while dice outlives the test body, so it must not be
    // called after that.
    dice.onRoll = [&throws]
    { ++throws; };
    const auto event = pressWith (dice, GetParam());

    dice.mouseDown (event);
    dice.mouseUp (event);
    EXPECT_EQ (throws, 1);

    // A double click reaches a component as a mouseDoubleClick besides its presses. Only the two
    // mouseDown calls may count, taking the total from 1 to 3; a throw from the double click as
    // well would give 4.
    dice.mouseDown (event);
    dice.mouseDoubleClick (event);
    dice.mouseDown (event);
    EXPECT_EQ (throws, 3);
}

INSTANTIATE_TEST_SUITE_P (Buttons,
                          DiceClicks,
                          ::testing::Values (juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier),
                          [] (const auto& testCase)
                          {
                              return testCase.param == juce::ModifierKeys::leftButtonModifier    ? std::string ("Left")
                                     : testCase.param == juce::ModifierKeys::rightButtonModifier ? std::string ("Right")
                                                                                                 : std::string ("Middle");
                          });

TEST_F (DicePairTest, PressWithoutCallbackDoesNothing)
{
    // gtest builds a new fixture for each test, so onRoll is still unassigned here whatever the
    // click tests did.
    EXPECT_NO_THROW (dice.mouseDown (pressWith (dice, juce::ModifierKeys::leftButtonModifier)));
}

} // namespace
