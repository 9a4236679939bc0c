/*
 * Checks the words, numbering and painted pixels of the twelve-cell view of the effect chain.
 * Hand-set recipes go through describeChain with one block lit, and the text of that cell is
 * compared with a literal string. A fixed roll then checks the numbering and the unlit texts, with
 * the second die on and off. The paint tests set parameters or levels on a real processor, draw
 * the view into a software image and read pixels back. Both halves share the expected places for
 * roll 7, so a change to rolling or numbering has to be carried into those tables.
 */
#include "ChainDescription.h"
#include "ChainView.h"
#include "PluginProcessor.h"
#include "Recipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using tumbrix::Recipe;

//==============================================================================
// The words of one lit cell, from hand-made recipes.

struct DescriptionCase
{
    const char* name;
    // Index into both Recipe::active and the cells from describeChain. It is the block's fixed
    // number, not its place in the chain.
    int block;
    // Sets just the fields the case is about; the others keep the defaults of a fresh Recipe. The
    // band pass case, for one, expects no "sweeping" and so leans on the default sweep.
    std::function<void (Recipe&)> set;
    const char* expected;
};

void PrintTo (const DescriptionCase& c, std::ostream* os) { *os << c.name; }

// The rows below sit on the edges where the wording changes. 999.6 Hz reads "1000 Hz" because the
// unit is chosen before rounding, while 1000.0 reads "1.0 kHz". A size of 0.71 is a hall, exactly
// 0.7 a room and 0.5 a small room; a crush of 1 is not mentioned and 2 is.
class ChainDescriptionText : public ::testing::TestWithParam<DescriptionCase>
{
};

TEST_P (ChainDescriptionText, ReadsAsExpected)
{
    const auto& c = GetParam();
    Recipe r;
    r.active[c.block] = true;
    c.set (r);

    // The second argument says that the second die is on. Without it the cases for blocks 6 to 11
    // would read "die 2 is off" instead of their own words.
    const auto cells = tumbrix::describeChain (r, true);
    EXPECT_TRUE (cells[(size_t) c.block].lit);
    EXPECT_EQ (cells[(size_t) c.block].text, juce::String (c.expected));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (EveryForm,
                          ChainDescriptionText,
                          ::testing::Values (
    DescriptionCase { "FilterLowPassSweeping", 0, [] (Recipe& r) { r.filterType = 0; r.filterFreq = 850.0f; r.filterSweep = 0.5f; }, "low pass 850 Hz, sweeping" },
    DescriptionCase { "FilterJustUnderAThousandStaysInHz", 0, [] (Recipe& r) { r.filterType = 1; r.filterFreq = 999.6f; }, "band pass 1000 Hz" },
    DescriptionCase { "FilterAtAThousandIsKhz", 0, [] (Recipe& r) { r.filterType = 2; r.filterFreq = 1000.0f; }, "high pass 1.0 kHz" },
    DescriptionCase { "FilterHighPassKhz", 0, [] (Recipe& r) { r.filterType = 2; r.filterFreq = 2400.0f; }, "high pass 2.4 kHz" },
    DescriptionCase { "GritDrive", 1, [] (Recipe& r) { r.gritDrive = 0.57f; r.gritCrush = 1; }, "drive 57%" },
    DescriptionCase { "GritCrushedAtTwo", 1, [] (Recipe& r) { r.gritDrive = 0.57f; r.gritCrush = 2; }, "drive 57%, crushed" },
    // The framework's rounding takes a half to the even neighbour.
    DescriptionCase { "GritHalfPercentRoundsToEven", 1, [] (Recipe& r) { r.gritDrive = 0.125f; }, "drive 12%" },
    DescriptionCase { "Chorus", 2, [] (Recipe& r) { r.chorusRate = 1.26f; r.chorusDepth = 0.45f; }, "1.3 Hz, depth 45%" },
    DescriptionCase { "EchoSixteenth", 3, [] (Recipe& r) { r.echoDiv = 0; }, "1/16" },
    DescriptionCase { "EchoEighth", 3, [] (Recipe& r) { r.echoDiv = 1; }, "1/8" },
    DescriptionCase { "EchoDottedEighthPingPong", 3, [] (Recipe& r) { r.echoDiv = 2; r.echoPingPong = true; }, "1/8 dotted, ping pong" },
    DescriptionCase { "EchoQuarter", 3, [] (Recipe& r) { r.echoDiv = 3; }, "1/4" },
    DescriptionCase { "EchoQuarterTriplet", 3, [] (Recipe& r) { r.echoDiv = 4; }, "1/4 triplet" },
    DescriptionCase { "EchoDottedQuarter", 3, [] (Recipe& r) { r.echoDiv = 5; }, "1/4 dotted" },
    DescriptionCase { "SpaceHallAboveSevenTenths", 4, [] (Recipe& r) { r.spaceSize = 0.71f; r.spaceMix = 0.28f; }, "hall 28%" },
    DescriptionCase { "SpaceRoomAtSevenTenths", 4, [] (Recipe& r) { r.spaceSize = 0.7f; r.spaceMix = 0.28f; }, "room 28%" },
    DescriptionCase { "SpaceSmallRoomAtHalf", 4, [] (Recipe& r) { r.spaceSize = 0.5f; r.spaceMix = 0.28f; }, "small room 28%" },
    DescriptionCase { "PulseQuarter", 5, [] (Recipe& r) { r.pulseDiv = 0; r.pulseDepth = 0.6f; }, "1/4, 60%" },
    DescriptionCase { "PulseEighth", 5, [] (Recipe& r) { r.pulseDiv = 1; r.pulseDepth = 0.6f; }, "1/8, 60%" },
    DescriptionCase { "PulseEighthTriplet", 5, [] (Recipe& r) { r.pulseDiv = 2; r.pulseDepth = 0.6f; }, "1/8 triplet, 60%" },
    DescriptionCase { "PulseSixteenth", 5, [] (Recipe& r) { r.pulseDiv = 3; r.pulseDepth = 0.6f; }, "1/16, 60%" },
    DescriptionCase { "Phaser", 6, [] (Recipe& r) { r.phaserRate = 0.4f; r.phaserFreq = 1100.0f; }, "sweep 0.4 Hz around 1.1 kHz" },
    DescriptionCase { "Flange", 7, [] (Recipe& r) { r.flangeRate = 0.35f; r.flangeFeedback = 0.4f; }, "0.35 Hz, feedback 40%" },
    DescriptionCase { "RingMod", 8, [] (Recipe& r) { r.ringFreq = 440.0f; r.ringMix = 0.35f; }, "tone 440 Hz, 35%" },
    DescriptionCase { "RingModHalfHertzRoundsToEven", 8, [] (Recipe& r) { r.ringFreq = 440.5f; r.ringMix = 0.35f; }, "tone 440 Hz, 35%" },
    DescriptionCase { "AutoPanOneBeat", 9, [] (Recipe& r) { r.panBeats = 1.0f; r.panDepth = 0.6f; }, "swirl every 1 beat, 60%" },
    DescriptionCase { "AutoPanTwoBeats", 9, [] (Recipe& r) { r.panBeats = 2.0f; r.panDepth = 0.4f; }, "swirl every 2 beats, 40%" },
    DescriptionCase { "AutoPanFourBeats", 9, [] (Recipe& r) { r.panBeats = 4.0f; r.panDepth = 0.6f; }, "swirl every 4 beats, 60%" },
    DescriptionCase { "Tape", 10, [] (Recipe& r) { r.tapeWobble = 0.3f; r.tapeWarmth = 0.45f; }, "wobble 30%, warmth 45%" },
    DescriptionCase { "StutterThirtySecond", 11, [] (Recipe& r) { r.stutterDiv = 0; r.stutterBeats = 2; }, "repeat 1/32 every 2 beats" },
    DescriptionCase { "StutterSixteenth", 11, [] (Recipe& r) { r.stutterDiv = 1; r.stutterBeats = 4; }, "repeat 1/16 every 4 beats" },
    DescriptionCase { "StutterEighth", 11, [] (Recipe& r) { r.stutterDiv = 2; r.stutterBeats = 8; }, "repeat 1/8 every 8 beats" }),
    [] (const auto& p) { return std::string (p.param.name); });
// clang-format on

//==============================================================================
// The twelve cells of a rolled recipe.

// Roll 7 at wild 0.5 lights FILTER, GRIT, SPACE, PULSE, FLANGE, AUTO PAN, TAPE and STUTTER. Counted
// along GRIT, FILTER, CHORUS, PHASER, FLANGE, RING MOD, TAPE, PULSE, AUTO PAN, STUTTER, ECHO, SPACE:
constexpr int rollSevenPlaces[tumbrix::numBlocks] = { 2, 1, 0, 0, 8, 5, 0, 3, 0, 6, 4, 7 };
// With the second die off, blocks 6 to 11 drop out and the rest close up in the same order. PULSE
// moves from 5 to 3 because FLANGE and TAPE came before it, and SPACE from 8 to 4 because all four
// lost blocks did.
constexpr int rollSevenTwinOffPlaces[tumbrix::numBlocks] = { 2, 1, 0, 0, 4, 3, 0, 0, 0, 0, 0, 0 };

TEST (ChainDescription, RollSevenIsNumberedInChainOrderWithItsWords)
{
    // The roll number and wildness fix the recipe, so the literal values below hold as long as the
    // rolling itself is unchanged.
    const auto cells = tumbrix::describeChain (tumbrix::roll (7, 0.5f, true), true);

    for (int block = 0; block < tumbrix::numBlocks; ++block)
    {
        const auto& cell = cells[(size_t) block];
        // Cells are indexed by block number while place counts along the chain, so cell 0 expects
        // place 2. A place of 0 stands for an unlit block, which the next check relies on.
        EXPECT_EQ (cell.place, rollSevenPlaces[block]) << tumbrix::blockName (block);
        EXPECT_EQ (cell.lit, rollSevenPlaces[block] > 0) << tumbrix::blockName (block);
        // Holds for unlit cells in the bottom row too: with the second die on they are merely
        // "off".
        EXPECT_FALSE (cell.dieTwoOff) << tumbrix::blockName (block);

        if (! cell.lit)
        {
            EXPECT_EQ (cell.text, "off") << tumbrix::blockName (block);
        }
    }

    // filterFreq 1569.83, gritDrive 0.71666676 with crush 5, spaceSize 0.78 and spaceMix 0.36226362.
    EXPECT_EQ (cells[0].text, "low pass 1.6 kHz, sweeping");
    // 0.71666676 rounds to 72%, and a crush of 5 is past the point where "crushed" is added.
    EXPECT_EQ (cells[1].text, "drive 72%, crushed");
    // Cell 4 is SPACE, although it comes last in the chain at place 8. Its size of 0.78 is above
    // 0.7, so it is a hall.
    EXPECT_EQ (cells[4].text, "hall 36%");
    EXPECT_EQ (cells[11].text, "repeat 1/8 every 8 beats");
}

TEST (ChainDescription, TwinOffSaysDieTwoIsOffInTheWholeBottomRow)
{
    // The flag is passed twice, once to shape the recipe and once to choose the wording, and the
    // two have to agree.
    const auto cells = tumbrix::describeChain (tumbrix::roll (7, 0.5f, false), false);

    for (int block = 0; block < tumbrix::numBlocks; ++block)
    {
        const auto& cell = cells[(size_t) block];
        EXPECT_EQ (cell.place, rollSevenTwinOffPlaces[block]) << tumbrix::blockName (block);
        // Blocks 6 to 11 carry the flag whether or not roll 7 would have lit them, so the whole
        // row is marked the same way.
        EXPECT_EQ (cell.dieTwoOff, block >= 6) << tumbrix::blockName (block);

        if (block >= 6)
        {
            EXPECT_FALSE (cell.lit) << tumbrix::blockName (block);
            EXPECT_EQ (cell.text, "die 2 is off") << tumbrix::blockName (block);
        }
    }

    // CHORUS and ECHO are unlit in the top row, where the reason is the roll and not the second
    // die, so they keep the plain "off".
    EXPECT_EQ (cells[2].text, "off");
    EXPECT_EQ (cells[3].text, "off");
    // The same words as with the second die on: switching it off leaves FILTER's own settings
    // alone.
    EXPECT_EQ (cells[0].text, "low pass 1.6 kHz, sweeping");
}

//==============================================================================
// Painted pixels at the editor's size: cells of 145 x 70 at x = 0, 153, ... and y = 0 or 78.

constexpr int viewWidth = 912;
// Two rows of 70 with a gap of 8 between them. Across, the last cell ends at 765 + 145 = 910, two
// pixels short of the width.
constexpr int viewHeight = 148;
constexpr int cellW = 145;
constexpr int cellH = 70;
constexpr int cellX[6] = { 0, 153, 306, 459, 612, 765 };
constexpr int cellY[2] = { 0, 78 };

// The level bar's track spans x + 10 to x + cw - 10 and rows y + 61 to y + 64.5.
constexpr int barRow = 62;
// The tests sample the bar on row 62, which the track covers fully; its last row, 64, is only half
// covered and would give a blended colour.
constexpr int barStart = 10;
// 145 less a margin of 10 on either side leaves 125 pixels, columns 10 to 134 of the cell.
constexpr int barLength = cellW - 20;

// Pixels are compared for exact equality with these colours, so any change to the view's palette
// has to be repeated here.
const juce::Colour night0 { 0xFF10151C };
const juce::Colour edge { 0xFF46536A };
const juce::Colour hue[tumbrix::numBlocks] = { juce::Colour (0xFF3FB7C9), juce::Colour (0xFFE36AA6), juce::Colour (0xFF8D86E6), juce::Colour (0xFFF2A33A), juce::Colour (0xFF4C8AD6), juce::Colour (0xFF93DC7E), juce::Colour (0xFF8D86E6), juce::Colour (0xFF3FB7C9), juce::Colour (0xFFE36AA6), juce::Colour (0xFF93DC7E), juce::Colour (0xFFD8C25A), juce::Colour (0xFF4C8AD6) };

// Six cells to a row: block 8 is column 2 of row 1, so its corner is at x 306, y 78.
int originX (int block) { return cellX[block % 6]; }
int originY (int block) { return cellY[block / 6]; }

class ChainViewPaint : public ::testing::Test
{
protected:
    ChainViewPaint()
    {
        view.setSize (viewWidth, viewHeight);

        // Starts with silent meters, so the bars are empty in tests that set no level and the bare
        // track colour can be looked for.
        for (auto& level : proc.blockLevels)
            level.store (0.0f);
    }

    // Takes the value in the parameter's own units, such as 7 for the roll, and converts it to the
    // 0 to 1 range that setValueNotifyingHost expects. The id must exist: getParameter returns
    // null for an unknown one and the result is used unchecked.
    void setParameter (const char* id, float value)
    {
        auto* parameter = proc.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::Image paint()
    {
        // The image starts cleared to transparent, so an alpha of 0 later means that nothing was
        // drawn there. The software type keeps the pixels in memory whatever renderer the platform
        // would use.
        juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Calls paint() directly, so no window is needed; what is drawn is the view's own
        // painting, without child components.
        view.paint (g);
        return image;
    }

    // Pixels of the bar's middle row that are wholly the block's colour.
    static int filledBarPixels (const juce::Image& image, int block)
    {
        // Counts exact matches, so a blended pixel at the end of the fill is left out. The level
        // test allows two pixels either way for that.
        int count = 0;

        for (int px = 0; px < barLength; ++px)
            if (image.getPixelAt (originX (block) + barStart + px, originY (block) + barRow) == hue[block])
                ++count;

        return count;
    }

    // Declared before the view, which is built from it. Members are destroyed in reverse order, so
    // the view goes first and does not outlive its processor.
    TumbrixProcessor proc;
    tumbrix::ChainView view { proc };
};

TEST_F (ChainViewPaint, CellsSitOnTheGridWithGapsBetween)
{
    const auto image = paint();

    for (int block = 0; block < tumbrix::numBlocks; ++block)
    {
        const int x = originX (block), y = originY (block);
        SCOPED_TRACE (tumbrix::blockName (block));

        // The level bar's track marks where the cell is.
        EXPECT_EQ (image.getPixelAt (x + barStart + 1, y + barRow), night0);
        // One pixel inside the right end, column 133 of the cell; together with the checks just
        // outside on each side this pins the track's position.
        EXPECT_EQ (image.getPixelAt (x + cellW - barStart - 2, y + barRow), night0);
        EXPECT_NE (image.getPixelAt (x + barStart - 2, y + barRow), night0);
        EXPECT_NE (image.getPixelAt (x + cellW - barStart + 1, y + barRow), night0);
        // Row 60 is just above the track and row 65 just below it, so a bar that moved or grew by
        // a few pixels would fail here.
        EXPECT_NE (image.getPixelAt (x + barStart + 1, y + barRow - 2), night0);
        EXPECT_NE (image.getPixelAt (x + barStart + 1, y + barRow + 3), night0);

        // Inside the panel, and nothing in the gap to its right or below the top row.
        EXPECT_GT (image.getPixelAt (x + cellW - 5, y + 40).getAlpha(), 0);

        // The last column has no neighbour to its right, so there is no gap to test.
        if (block % 6 < 5)
        {
            // Column 149 is in the middle of the gap, which runs from 145 to 152.
            EXPECT_EQ (image.getPixelAt (x + cellW + 4, y + 40).getAlpha(), 0);
        }
    }

    // Row 74 lies between the rows of cells, which end at 69 and start again at 78. A step of 7
    // samples the whole width, including the corners where four cells meet.
    for (int px = 0; px < viewWidth; px += 7)
        EXPECT_EQ (image.getPixelAt (px, cellH + 4).getAlpha(), 0) << "x " << px;
}

TEST_F (ChainViewPaint, RollSevenLightsItsBlocksAndTwinOffDimsTheBottomRow)
{
    for (const bool twin : { true, false })
    {
        // The settings go in as parameters and the expected result is the same table the text
        // tests use, which ties the painted state to the described one.
        setParameter ("roll", 7.0f);
        setParameter ("wild", 0.5f);
        setParameter ("twin", twin ? 1.0f : 0.0f);
        const auto image = paint();
        const auto* places = twin ? rollSevenPlaces : rollSevenTwinOffPlaces;

        for (int block = 0; block < tumbrix::numBlocks; ++block)
        {
            const int x = originX (block), y = originY (block);
            const bool lit = places[block] > 0;
            SCOPED_TRACE (juce::String (tumbrix::blockName (block)) + (twin ? " twin on" : " twin off"));

            // This point in the cell's top left corner takes the block's own colour when lit and
            // the shared edge colour when not.
            EXPECT_EQ (image.getPixelAt (x + 14, y + 14), lit ? hue[block] : edge);

            // Panel fill alpha: 0.95 x 0.86 lit, the panel's floor of 0.45 otherwise.
            EXPECT_NEAR (image.getPixelAt (x + cellW - 5, y + 40).getAlpha(), lit ? 208 : 115, 3);
        }
    }
}

struct LevelCase
{
    const char* name;
    // A linear gain, not decibels: 1.0 is 0 dB and 0.056234132 is -25 dB.
    float level;
    int expectedPixels;
};

void PrintTo (const LevelCase& c, std::ostream* os) { *os << c.name; }

// The fixture is shared with unparameterised tests, so the parameter comes in through
// WithParamInterface rather than TestWithParam.
class ChainViewLevelBar : public ChainViewPaint, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P (ChainViewLevelBar, FillsLinearlyInDecibelsForALitBlockOnly)
{
    // Roll 7: FILTER is lit, CHORUS is not.
    proc.blockLevels[0].store (GetParam().level);
    // The unlit block gets the same level, to show that its bar stays empty because it is unlit
    // and not because it is silent.
    proc.blockLevels[2].store (GetParam().level);
    const auto image = paint();

    // The bar maps -50 to 0 dB onto 125 pixels. At -25 dB that is (50 - 25) / 50 * 125 = 62.5,
    // expected as 62 after integer division and covered by the tolerance.
    EXPECT_NEAR (filledBarPixels (image, 0), GetParam().expectedPixels, 2);
    EXPECT_EQ (filledBarPixels (image, 2), 0);
    // The track must still be painted; without this check a missing bar would pass as an empty
    // one.
    EXPECT_EQ (image.getPixelAt (originX (2) + barStart + 1, originY (2) + barRow), night0);
}

// The rows cover both ends and beyond. A level of 0 has no finite decibel value and must give an
// empty bar, and 4.0, about +12 dB, must stop at the full 125 pixels.
INSTANTIATE_TEST_SUITE_P (Levels,
                          ChainViewLevelBar,
                          ::testing::Values (LevelCase { "Silent", 0.0f, 0 },
                                             LevelCase { "MinusFiftyDbIsEmpty", 0.0031622776f, 0 },
                                             LevelCase { "MinusTwentyFiveDbIsHalf", 0.056234132f, barLength / 2 },
                                             LevelCase { "ZeroDbIsFull", 1.0f, barLength },
                                             LevelCase { "AboveZeroDbStaysFull", 4.0f, barLength }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

} // namespace
