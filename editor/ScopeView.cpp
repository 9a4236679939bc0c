#include "ScopeView.h"

#include "Neon.h"

#include <algorithm>
#include <cmath>

namespace tumbrix
{

namespace
{
    constexpr int ringSize = TumbrixProcessor::scopeSize;
    constexpr int highestBin = ScopeView::fftSize / 2 - 1;

    constexpr double lowestHz = 30.0;
    constexpr double topFractionOfRate = 0.48;
    constexpr double highestTopHz = 18000.0;

    // A full-scale sine centred on a bin has magnitude fftSize / 2 under a window of mean 1.
    constexpr float magnitudeScale = 1.0f / 512.0f;
    constexpr float floorDb = -100.0f;
    constexpr float keepPerTick = 0.82f;
    constexpr float takePerTick = 0.18f;

    constexpr float plotFloorDb = -90.0f;
    constexpr float waveGain = 2.6f;
    constexpr float waveReach = 0.46f;

    const char* const title = "What it does to your sound";
} // namespace

ScopeView::ScopeView (TumbrixProcessor& processor)
    : proc (processor)
    , fft (fftOrder)
    , dryWave ((size_t) ringSize, 0.0f)
    , wetWave ((size_t) ringSize, 0.0f)
    , fftData ((size_t) (2 * fftSize), 0.0f)
{
    window.resize (fftSize);

    float sum = 0.0f;

    for (int i = 0; i < fftSize; ++i)
    {
        const auto w = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (fftSize - 1));
        window.set (i, w);
        sum += w;
    }

    const auto norm = (float) fftSize / sum;

    for (int i = 0; i < fftSize; ++i)
        window.set (i, window[i] * norm);

    std::fill (std::begin (dryBands), std::end (dryBands), floorDb);
    std::fill (std::begin (wetBands), std::end (wetBands), floorDb);
}

ScopeView::~ScopeView() = default;

double ScopeView::axisTopHz (double sampleRate) { return juce::jmin (topFractionOfRate * sampleRate, highestTopHz); }

double ScopeView::bandEdgeHz (int edge, double sampleRate)
{
    const auto ratio = axisTopHz (sampleRate) / lowestHz;
    return lowestHz * std::pow (ratio, (double) edge / (double) numBands);
}

void ScopeView::refresh()
{
    // The write position is the oldest sample of both rings.
    const auto oldest = proc.scopeWrite.load (std::memory_order_relaxed);

    for (int i = 0; i < ringSize; ++i)
    {
        const auto k = (size_t) ((oldest + ringSize + i) % ringSize);
        dryWave[(size_t) i] = proc.scopeDry[k].load (std::memory_order_relaxed);
        wetWave[(size_t) i] = proc.scopeWet[k].load (std::memory_order_relaxed);
    }

    spectrum (dryWave, dryBands);
    spectrum (wetWave, wetBands);
}

void ScopeView::spectrum (const std::vector<float>& wave, float* bands)
{
    const auto newest = (int) juce::jmin ((size_t) fftSize, wave.size());
    std::copy (wave.end() - newest, wave.end(), fftData.begin());
    std::fill (fftData.begin() + newest, fftData.end(), 0.0f);

    const auto windowed = juce::jmin (fftSize, window.size());

    for (int i = 0; i < windowed; ++i)
        fftData[(size_t) i] *= window[i];

    fft.performFrequencyOnlyForwardTransform (fftData.data(), false);

    const auto sampleRate = proc.currentRate;
    const auto binOf = [sampleRate] (double hz)
    { return (int) (hz / sampleRate * (double) fftSize); };

    for (int b = 0; b < numBands; ++b)
    {
        const auto lo = juce::jlimit (1, highestBin, binOf (bandEdgeHz (b, sampleRate)));
        const auto hi = juce::jlimit (lo, highestBin, binOf (bandEdgeHz (b + 1, sampleRate)));

        float peak = 0.0f;

        for (int j = lo; j <= hi; ++j)
            peak = juce::jmax (peak, fftData[(size_t) j]);

        const auto m = peak * magnitudeScale;
        const auto db = m > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (m)) : floorDb;

        // Up at once, down by a fraction of the distance per tick.
        bands[b] = db > bands[b] ? db : keepPerTick * bands[b] + takePerTick * db;
    }
}

void ScopeView::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    neon::glassPanel (g, getLocalBounds().toFloat(), title, 9.0f, 0.72f);

    g.setFont (neon::font (11.0f, "Demi Bold").withExtraKerningFactor (0.1f));
    g.setColour (neon::Pal::cyan);
    g.fillEllipse ((float) (width - 150), 12.0f, 8.0f, 8.0f);
    g.drawText ("YOUR SOUND", juce::Rectangle<int> (width - 138, 7, 70, 18), juce::Justification::centredLeft, true);
    g.setColour (neon::Pal::orange);
    g.fillEllipse ((float) (width - 66), 12.0f, 8.0f, 8.0f);
    g.drawText ("AFTER", juce::Rectangle<int> (width - 54, 7, 50, 18), juce::Justification::centredLeft, true);

    juce::Rectangle<float> content (12.0f, 0.0f, juce::jmax (0.0f, (float) width - 24.0f), (float) height);
    content.removeFromTop (30.0f);
    content.removeFromBottom (10.0f);
    const auto waveBox = content.removeFromLeft (content.getWidth() * 0.44f);
    content.removeFromLeft (12.0f);
    const auto spectrumBox = content;

    g.setColour (neon::Pal::night0.withAlpha ((juce::uint8) 0xCC));
    g.fillRoundedRectangle (waveBox, 6.0f);
    g.fillRoundedRectangle (spectrumBox, 6.0f);

    g.setColour (neon::Pal::edge.withAlpha ((juce::uint8) 0x99));
    g.drawHorizontalLine ((int) (waveBox.getY() + waveBox.getHeight() / 2.0f), waveBox.getX(), waveBox.getRight());

    drawEnvelope (g, dryWave, waveBox, neon::Pal::cyan.withAlpha (0.9f), 1.2f);
    drawEnvelope (g, wetWave, waveBox, neon::Pal::orange.withAlpha (0.95f), 1.6f);

    drawSpectrum (g, spectrumBox);
}

void ScopeView::drawEnvelope (juce::Graphics& g, const std::vector<float>& wave, juce::Rectangle<float> box, juce::Colour colour, float lineWidth)
{
    const auto size = (int) wave.size();
    const auto columns = (int) box.getWidth() < 3 ? 2 : (int) box.getWidth();
    const auto cy = box.getY() + box.getHeight() / 2.0f;
    const auto amp = waveReach * box.getHeight();
    const auto shown = [] (float s)
    { return juce::jlimit (-1.0f, 1.0f, waveGain * s); };

    juce::Path upper, lower;

    for (int i = 0; i < columns; ++i)
    {
        const auto a = size * i / columns;
        const auto b = juce::jmax (size * (i + 1) / columns, a + 1);

        auto mx = -1.0f;
        auto mn = 1.0f;

        for (int j = a; j < b && j < size; ++j)
        {
            mx = juce::jmax (mx, wave[(size_t) j]);
            mn = juce::jmin (mn, wave[(size_t) j]);
        }

        const auto px = box.getX() + (float) i;
        const auto top = cy - shown (mx) * amp;
        const auto bottom = cy - shown (mn) * amp;

        if (i == 0)
        {
            upper.startNewSubPath (px, top);
            lower.startNewSubPath (px, bottom);
        }
        else
        {
            upper.lineTo (px, top);
            lower.lineTo (px, bottom);
        }
    }

    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (colour);
    g.strokePath (upper, stroke);
    g.strokePath (lower, stroke);
}

void ScopeView::drawSpectrum (juce::Graphics& g, juce::Rectangle<float> box) const
{
    const auto x = box.getX();
    const auto y = box.getY();
    const auto w = box.getWidth();
    const auto h = box.getHeight();
    const auto pw = w - 8.0f;
    const auto ph = h - 10.0f;
    const auto x0 = x + 4.0f;
    const auto yb = y + h - 4.0f;

    const auto pointOf = [&] (int b, float db)
    {
        const auto v = juce::jlimit (0.0f, 1.0f, (db - plotFloorDb) / -plotFloorDb);
        return juce::Point<float> (x0 + (float) b * pw / (float) (numBands - 1), yb - v * ph);
    };

    juce::Path area;
    area.startNewSubPath (x0, yb);

    for (int b = 0; b < numBands; ++b)
        area.lineTo (pointOf (b, wetBands[b]));

    area.lineTo (x + w - 4.0f, yb);
    area.closeSubPath();

    const auto orange = neon::Pal::orange;
    g.setGradientFill (juce::ColourGradient (orange.withAlpha ((juce::uint8) 0x8C), x, y, orange.withAlpha ((juce::uint8) 0x0D), x, y + h, false));
    g.fillPath (area);
    g.setColour (orange);
    g.strokePath (area, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    juce::Path input;

    for (int b = 0; b < numBands; ++b)
    {
        if (b == 0)
            input.startNewSubPath (pointOf (b, dryBands[b]));
        else
            input.lineTo (pointOf (b, dryBands[b]));
    }

    g.setColour (neon::Pal::cyan.withAlpha ((juce::uint8) 0xF2));
    g.strokePath (input, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    struct Mark
    {
        double hz;
        const char* label;
    };

    static constexpr Mark marks[] = { { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" } };

    const auto span = std::log (axisTopHz (proc.currentRate) / lowestHz);
    g.setFont (neon::font (10.0f, "Medium"));

    for (const auto& mark : marks)
    {
        const auto c = (int) (x0 + (float) (std::log (mark.hz / lowestHz) / span) * pw);

        if (y + h - 16.0f > y + 4.0f)
        {
            g.setColour (neon::Pal::edge.withAlpha ((juce::uint8) 0x80));
            g.drawVerticalLine (c, y + 4.0f, y + h - 16.0f);
        }

        g.setColour (neon::Pal::dim);
        g.drawText (mark.label, juce::Rectangle<int> (c - 20, (int) (y + h) - 16, 40, 12), juce::Justification::centred, true);
    }
}

} // namespace tumbrix
