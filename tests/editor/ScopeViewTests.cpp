#include "AllocationCounter.h"
#include "Neon.h"
#include "PluginProcessor.h"
#include "ScopeView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace
{
using tumbrix::ScopeView;

constexpr int ringSize = TumbrixProcessor::scopeSize;
constexpr int numBands = ScopeView::numBands;

// 20 log10 (1024 / 512): a full-scale sine centred on a bin.
const float fullScaleSineDb = (float) (20.0 * std::log10 (2.0));

/** A snapshot whose newest 2048 samples hold a sine of an amplitude centred on an FFT bin. */
std::vector<float> sineOnBin (int bin, float amplitude)
{
    std::vector<float> wave ((size_t) ringSize, 0.0f);

    for (int n = 0; n < 2048; ++n)
        wave[(size_t) (ringSize - 2048 + n)] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * bin * n / 2048.0);

    return wave;
}

std::vector<float> silentBands() { return std::vector<float> ((size_t) numBands, -100.0f); }

class ScopeViewTest : public ::testing::Test
{
protected:
    TumbrixProcessor proc;
    ScopeView scope { proc };
};

TEST_F (ScopeViewTest, WindowIsASymmetricHannWithMeanOne)
{
    std::vector<double> reference (2048);
    juce::dsp::WindowingFunction<double>::fillWindowingTables (reference.data(), reference.size(), juce::dsp::WindowingFunction<double>::hann, true);

    ASSERT_EQ (scope.window.size(), 2048);
    double sum = 0.0;

    for (int i = 0; i < 2048; ++i)
    {
        sum += scope.window[i];
        EXPECT_NEAR (scope.window[i], reference[(size_t) i], 1.0e-5) << i;
        EXPECT_NEAR (scope.window[i], scope.window[2047 - i], 1.0e-5) << i;
    }

    EXPECT_NEAR (sum / 2048.0, 1.0, 1.0e-5);
}

TEST_F (ScopeViewTest, BeforeAnyAudioEverythingSitsOnTheFloor)
{
    for (int b = 0; b < numBands; ++b)
        ASSERT_EQ (scope.dryBands[b], -100.0f);

    scope.refresh();

    for (int i = 0; i < ringSize; ++i)
    {
        ASSERT_EQ (scope.dryWave[(size_t) i], 0.0f);
        ASSERT_EQ (scope.wetWave[(size_t) i], 0.0f);
    }

    for (int b = 0; b < numBands; ++b)
    {
        EXPECT_NEAR (scope.dryBands[b], -100.0f, 1.0e-4) << b;
        EXPECT_NEAR (scope.wetBands[b], -100.0f, 1.0e-4) << b;
    }
}

TEST_F (ScopeViewTest, FullScaleSineOnABinReadsSixDecibelsInItsBand)
{
    // Bin 100 at 44.1 kHz is 2153 Hz: band 73 spans bins 97 to 103, its neighbours end or start three bins away.
    auto bands = silentBands();
    scope.spectrum (sineOnBin (100, 1.0f), bands.data());

    EXPECT_NEAR (bands[73], fullScaleSineDb, 0.05f);
    EXPECT_LT (bands[72], -60.0f);
    EXPECT_LT (bands[74], -60.0f);

    for (int b = 0; b < numBands; ++b)
        EXPECT_LE (bands[(size_t) b], bands[73]) << b;

    // Half the amplitude is 6 dB less.
    auto halfBands = silentBands();
    scope.spectrum (sineOnBin (100, 0.5f), halfBands.data());
    EXPECT_NEAR (halfBands[73], fullScaleSineDb - 6.0206f, 0.05f);
}

TEST_F (ScopeViewTest, QuietSinesReadTheirLevelDownToTheFloor)
{
    // Amplitude a centred on a bin reads 20 log10 (2 a) dB in its band, until that falls below -100 dB.
    for (const auto amplitude : { 1.0e-3f, 1.0e-4f, 2.0e-5f, 6.0e-6f })
    {
        auto bands = silentBands();
        scope.spectrum (sineOnBin (100, amplitude), bands.data());
        EXPECT_NEAR (bands[73], 20.0f * std::log10 (2.0f * amplitude), 0.05f) << amplitude;
    }

    // Every sample under 1e-6: no band can reach the floor, and every one reads it.
    auto bands = silentBands();
    scope.spectrum (sineOnBin (100, 0.9e-6f), bands.data());

    for (int b = 0; b < numBands; ++b)
        EXPECT_EQ (bands[(size_t) b], -100.0f) << b;
}

TEST_F (ScopeViewTest, BandsRiseAtOnceAndFallEighteenPercentPerTick)
{
    std::vector<float> bands ((size_t) numBands, 0.0f);
    const std::vector<float> silence ((size_t) ringSize, 0.0f);

    scope.spectrum (silence, bands.data());
    EXPECT_NEAR (bands[50], -18.0f, 1.0e-4);

    scope.spectrum (silence, bands.data());
    EXPECT_NEAR (bands[50], -32.76f, 1.0e-4);

    scope.spectrum (sineOnBin (100, 1.0f), bands.data());
    EXPECT_NEAR (bands[73], fullScaleSineDb, 0.05f);
}

struct RateCase
{
    double sampleRate;
    double topHz;
    int topBin; // trunc (top / rate * 2048), the last bin of the highest band
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

class ScopeAxis : public ScopeViewTest, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P (ScopeAxis, TopBandEndsAtTheAxisTop)
{
    const auto c = GetParam();
    proc.prepareToPlay (c.sampleRate, 512);

    EXPECT_NEAR (ScopeView::bandEdgeHz (0, c.sampleRate), 30.0, 1.0e-9);
    EXPECT_NEAR (ScopeView::bandEdgeHz (numBands, c.sampleRate), c.topHz, 1.0e-6);
    EXPECT_NEAR (ScopeView::axisTopHz (c.sampleRate), c.topHz, 1.0e-6);

    auto onTop = silentBands();
    scope.spectrum (sineOnBin (c.topBin, 1.0f), onTop.data());
    EXPECT_NEAR (onTop[numBands - 1], fullScaleSineDb, 0.05f);

    auto above = silentBands();
    scope.spectrum (sineOnBin (c.topBin + 4, 1.0f), above.data());
    EXPECT_LT (above[numBands - 1], -60.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          ScopeAxis,
                          ::testing::Values (RateCase { 44100.0, 18000.0, 835 }, RateCase { 48000.0, 18000.0, 768 }, RateCase { 32000.0, 15360.0, 983 }),
                          [] (const auto& testCase)
                          { return "Rate" + std::to_string ((int) testCase.param.sampleRate); });

class ScopeSnapshot : public ScopeViewTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (ScopeSnapshot, StartsAtTheWritePositionOldestFirst)
{
    const auto writePos = GetParam();

    for (int k = 0; k < ringSize; ++k)
    {
        proc.scopeDry[(size_t) k].store ((float) k / ringSize);
        proc.scopeWet[(size_t) k].store (-(float) k / ringSize);
    }

    proc.scopeWrite.store (writePos);
    scope.refresh();

    for (int i = 0; i < ringSize; ++i)
    {
        const auto k = (writePos + i) % ringSize;
        ASSERT_EQ (scope.dryWave[(size_t) i], (float) k / ringSize) << i;
        ASSERT_EQ (scope.wetWave[(size_t) i], -(float) k / ringSize) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (WritePositions, ScopeSnapshot, ::testing::Values (0, 1000, 4095), [] (const auto& testCase)
                          { return "At" + std::to_string (testCase.param); });

TEST_F (ScopeViewTest, RefreshAllocatesNothing)
{
    for (int k = 0; k < ringSize; ++k)
        proc.scopeWet[(size_t) k].store (std::sin ((float) k * 0.1f));

    AllocationCounter counter;
    scope.refresh();
    scope.refresh();
    EXPECT_EQ (counter.count(), 0u);
}

// The standard size: waveform box (12, 30, 390.72, 210), spectrum box (414.72, 30, 485.28, 210).
class ScopePaint : public ScopeViewTest
{
protected:
    juce::Image paintAt (int width, int height)
    {
        scope.setSize (width, height);
        // On the editor's opaque background, so a translucent stroke blends linearly.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (neon::Pal::night1);
        scope.paint (g);
        return image;
    }

    void fillWet (float amplitude)
    {
        // A period of 8 samples: every column of the envelope holds a full cycle.
        for (int k = 0; k < ringSize; ++k)
            proc.scopeWet[(size_t) k].store (amplitude * std::sin (juce::MathConstants<float>::twoPi * (float) k / 8.0f));
    }

    static void expectBlend (juce::Colour actual, juce::Colour under, juce::Colour over, float alpha, const char* where)
    {
        const auto expected = under.interpolatedWith (over, alpha);
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 4) << where;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 4) << where;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 4) << where;
    }
};

TEST_F (ScopePaint, LoudOutputTouchesTheEnvelopeLimits)
{
    // cy = 135, amp = 0.46 * 210 = 96.6: the limits lie at rows 38.4 and 231.6.
    scope.refresh();
    const auto quiet = paintAt (912, 250);
    fillWet (0.4f);
    scope.refresh();
    const auto loud = paintAt (912, 250);

    const auto dark = quiet.getPixelAt (200, 38);
    expectBlend (loud.getPixelAt (200, 38), dark, neon::Pal::orange, 0.95f, "upper limit");
    expectBlend (loud.getPixelAt (200, 231), dark, neon::Pal::orange, 0.95f, "lower limit");
    EXPECT_EQ (loud.getPixelAt (200, 100), quiet.getPixelAt (200, 100));

    // Silence draws the output on the centre line, over the input and the line itself.
    const auto centre = quiet.getPixelAt (200, 135);
    EXPECT_GT (centre.getRed(), 150) << centre.toDisplayString (true);
    EXPECT_EQ (quiet.getPixelAt (200, 131), dark);
}

TEST_F (ScopePaint, NarrowViewStillDrawsTwoColumns)
{
    // At 20 wide the waveform box has no width at x = 12; its two columns reach x = 13.
    fillWet (0.4f);
    scope.refresh();
    // Flat spectra keep the (degenerate) plot on its baseline, clear of the envelope's limit.
    std::fill (std::begin (scope.wetBands), std::end (scope.wetBands), -100.0f);
    std::fill (std::begin (scope.dryBands), std::end (scope.dryBands), -100.0f);
    const auto image = paintAt (20, 250);
    const auto pixel = image.getPixelAt (12, 38);
    EXPECT_GT (pixel.getRed(), 200) << pixel.toDisplayString (true);
    EXPECT_LT (pixel.getBlue(), 100) << pixel.toDisplayString (true);
}

TEST_F (ScopePaint, SpectrumLevelsMapFromMinusNinetyToZeroDecibels)
{
    // Plot: x0 = 418.72, pw = 477.28, baseline 236, height 200; -45.225 dB lies on y = 136.5, the
    // middle of row 136.
    std::fill (std::begin (scope.wetBands), std::end (scope.wetBands), -100.0f);
    std::fill (std::begin (scope.dryBands), std::end (scope.dryBands), -100.0f);
    const auto floor = paintAt (912, 250);

    std::fill (std::begin (scope.wetBands), std::end (scope.wetBands), -45.225f);
    const auto half = paintAt (912, 250);

    const int column = 600;
    const auto gradientAlpha = [] (int row)
    { return 0.55f - 0.5f * ((float) row + 0.5f - 30.0f) / 210.0f; };

    EXPECT_EQ (half.getPixelAt (column, 130), floor.getPixelAt (column, 130));
    expectBlend (half.getPixelAt (column, 142), floor.getPixelAt (column, 142), neon::Pal::orange, gradientAlpha (142), "inside the area");
    expectBlend (half.getPixelAt (column, 136), floor.getPixelAt (column, 136), neon::Pal::orange, 1.0f, "the area's edge");
}

} // namespace
