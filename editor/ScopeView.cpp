#include "ScopeView.h"

#include "Neon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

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

    // No bin's magnitude can exceed the sum of the windowed samples, at most 2048 times the largest
    // sample: with every sample under this, each band reads below -100 dB, the floor, without a transform.
    constexpr float quietSample = 1.0e-6f;

    constexpr float plotFloorDb = -90.0f;
    constexpr float waveGain = 2.6f;
    constexpr float waveReach = 0.46f;

    const char* const title = "What it does to your sound";

    struct Mark
    {
        double hz;
        const char* label;
    };

    constexpr Mark marks[] = { { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" } };

    bool sameBits (float a, float b)
    {
        juce::uint32 x, y;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
    }

    /** Stores a value, telling whether it differs, to the bit, from the one it replaces. */
    bool replace (float& stored, float value)
    {
        const bool differs = ! sameBits (stored, value);
        stored = value;
        return differs;
    }

    void smooth (const float* levels, float* bands)
    {
        // Up at once, down by a fraction of the distance per tick.
        for (int b = 0; b < ScopeView::numBands; ++b)
            bands[b] = levels[b] > bands[b] ? levels[b] : keepPerTick * bands[b] + takePerTick * levels[b];
    }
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

    // The snapshots start silent: every band's level is the floor.
    std::fill (std::begin (dryLevels), std::end (dryLevels), floorDb);
    std::fill (std::begin (wetLevels), std::end (wetLevels), floorDb);

    dryTrace.lineWidth = 1.2f;
    wetTrace.lineWidth = 1.6f;
    resized();
}

ScopeView::~ScopeView() = default;

double ScopeView::axisTopHz (double sampleRate) { return juce::jmin (topFractionOfRate * sampleRate, highestTopHz); }

double ScopeView::bandEdgeHz (int edge, double sampleRate)
{
    const auto ratio = axisTopHz (sampleRate) / lowestHz;
    return lowestHz * std::pow (ratio, (double) edge / (double) numBands);
}

void ScopeView::updateBins (double sampleRate)
{
    if (sampleRate == binsRate)
        return;

    const auto binOf = [sampleRate] (double hz)
    { return (int) (hz / sampleRate * (double) fftSize); };

    for (int b = 0; b < numBands; ++b)
    {
        bandLo[b] = juce::jlimit (1, highestBin, binOf (bandEdgeHz (b, sampleRate)));
        bandHi[b] = juce::jlimit (bandLo[b], highestBin, binOf (bandEdgeHz (b + 1, sampleRate)));
    }

    binsRate = sampleRate;
}

void ScopeView::refresh()
{
    // The write position is the oldest sample of both rings.
    const auto oldest = proc.scopeWrite.load (std::memory_order_relaxed);
    bool dryMoved = false, wetMoved = false;

    for (int i = 0; i < ringSize; ++i)
    {
        const auto k = (size_t) ((oldest + ringSize + i) % ringSize);
        dryMoved |= replace (dryWave[(size_t) i], proc.scopeDry[k].load (std::memory_order_relaxed));
        wetMoved |= replace (wetWave[(size_t) i], proc.scopeWet[k].load (std::memory_order_relaxed));
    }

    // A snapshot the same as the last one has the same band levels: only the smoothing moves on.
    const bool rateMoved = proc.currentRate != binsRate;

    if (dryMoved || rateMoved)
        bandLevels (dryWave, dryLevels);

    if (wetMoved || rateMoved)
        bandLevels (wetWave, wetLevels);

    smooth (dryLevels, dryBands);
    smooth (wetLevels, wetBands);

    traceChanged |= updateTrace (dryTrace, dryWave, dryBands);
    traceChanged |= updateTrace (wetTrace, wetWave, wetBands);

    if (proc.currentRate != tracedRate)
    {
        tracedRate = proc.currentRate;
        traceChanged = true;
    }
}

void ScopeView::repaintIfChanged()
{
    if (! traceChanged)
        return;

    // Everything that moves lies inside the two boxes, with a margin to spare; the panel, its title
    // and the legend around them never change.
    traceChanged = false;
    repaint (waveBox().getUnion (spectrumBox()).getSmallestIntegerContainer().expanded (4));
}

void ScopeView::spectrum (const std::vector<float>& wave, float* bands)
{
    float levels[numBands];
    bandLevels (wave, levels);
    smooth (levels, bands);
}

void ScopeView::bandLevels (const std::vector<float>& wave, float* levels)
{
    updateBins (proc.currentRate);

    const auto newest = (int) juce::jmin ((size_t) fftSize, wave.size());
    bool quiet = true;

    for (auto s = wave.end() - newest; s != wave.end(); ++s)
        quiet = quiet && std::abs (*s) < quietSample;

    if (quiet)
    {
        std::fill (levels, levels + numBands, floorDb);
        return;
    }

    std::copy (wave.end() - newest, wave.end(), fftData.begin());
    std::fill (fftData.begin() + newest, fftData.end(), 0.0f);

    const auto windowed = juce::jmin (fftSize, window.size());

    for (int i = 0; i < windowed; ++i)
        fftData[(size_t) i] *= window[i];

    fft.performFrequencyOnlyForwardTransform (fftData.data(), false);

    for (int b = 0; b < numBands; ++b)
    {
        float peak = 0.0f;

        for (int j = bandLo[b]; j <= bandHi[b]; ++j)
            peak = juce::jmax (peak, fftData[(size_t) j]);

        const auto m = peak * magnitudeScale;
        levels[b] = m > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (m)) : floorDb;
    }
}

int ScopeView::envelopeColumns() const
{
    const auto width = (int) waveBox().getWidth();
    return width < 3 ? 2 : width;
}

bool ScopeView::updateTrace (Trace& trace, const std::vector<float>& wave, const float* bands) const
{
    const auto size = (int) wave.size();
    const auto columns = (int) trace.top.size();
    const auto shown = [] (float s)
    { return juce::jlimit (-1.0f, 1.0f, waveGain * s); };

    const auto waves = waveBox();
    const auto cy = waves.getY() + waves.getHeight() / 2.0f;
    const auto amp = waveReach * waves.getHeight();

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

        trace.top[(size_t) i] = cy - shown (mx) * amp;
        trace.bottom[(size_t) i] = cy - shown (mn) * amp;
    }

    // The renderer places a filled rectangle's edges on a grid of 1/256 of a pixel.
    const auto onGrid = [] (float y)
    { return (float) juce::roundToInt (y * 256.0f) / 256.0f; };
    const auto halfWidth = trace.lineWidth * 0.5f;

    bool changed = false;

    for (int i = 0; i + 1 < columns; ++i)
    {
        const auto span = (size_t) i;
        const auto upper = std::minmax (trace.top[span], trace.top[span + 1]);
        const auto lower = std::minmax (trace.bottom[span], trace.bottom[span + 1]);

        changed |= replace (trace.upperFrom[span], onGrid (upper.first - halfWidth));
        changed |= replace (trace.upperTo[span], onGrid (upper.second + halfWidth));
        changed |= replace (trace.lowerFrom[span], onGrid (lower.first - halfWidth));
        changed |= replace (trace.lowerTo[span], onGrid (lower.second + halfWidth));
    }

    // -90 dB and below on the baseline, 0 dB and above at the top.
    const auto spectra = spectrumBox();
    const auto ph = spectra.getHeight() - 10.0f;
    const auto yb = spectra.getY() + spectra.getHeight() - 4.0f;

    for (int b = 0; b < numBands; ++b)
        changed |= replace (trace.plot[b], yb - juce::jlimit (0.0f, 1.0f, (bands[b] - plotFloorDb) / -plotFloorDb) * ph);

    return changed;
}

void ScopeView::resized()
{
    const auto columns = (size_t) envelopeColumns();

    for (auto* trace : { &dryTrace, &wetTrace })
    {
        trace->top.assign (columns, 0.0f);
        trace->bottom.assign (columns, 0.0f);

        for (auto* spans : { &trace->upperFrom, &trace->upperTo, &trace->lowerFrom, &trace->lowerTo })
            spans->assign (columns - 1, 0.0f);
    }

    updateTrace (dryTrace, dryWave, dryBands);
    updateTrace (wetTrace, wetWave, wetBands);
    traceChanged = true;
}

juce::Rectangle<float> ScopeView::waveBox() const
{
    auto content = juce::Rectangle<float> (12.0f, 0.0f, juce::jmax (0.0f, (float) getWidth() - 24.0f), (float) getHeight());
    content.removeFromTop (30.0f);
    content.removeFromBottom (10.0f);
    return content.removeFromLeft (content.getWidth() * 0.44f);
}

juce::Rectangle<float> ScopeView::spectrumBox() const
{
    auto content = juce::Rectangle<float> (12.0f, 0.0f, juce::jmax (0.0f, (float) getWidth() - 24.0f), (float) getHeight());
    content.removeFromTop (30.0f);
    content.removeFromBottom (10.0f);
    content.removeFromLeft (content.getWidth() * 0.44f);
    content.removeFromLeft (12.0f);
    return content;
}

void ScopeView::paintStatic (juce::Graphics& g)
{
    const auto width = getWidth();

    neon::glassPanel (g, getLocalBounds().toFloat(), title, 9.0f, 0.72f);

    g.setFont (neon::font (11.0f, "Demi Bold").withExtraKerningFactor (0.1f));
    g.setColour (neon::Pal::cyan);
    g.fillEllipse ((float) (width - 150), 12.0f, 8.0f, 8.0f);
    g.drawText ("YOUR SOUND", juce::Rectangle<int> (width - 138, 7, 70, 18), juce::Justification::centredLeft, true);
    g.setColour (neon::Pal::orange);
    g.fillEllipse ((float) (width - 66), 12.0f, 8.0f, 8.0f);
    g.drawText ("AFTER", juce::Rectangle<int> (width - 54, 7, 50, 18), juce::Justification::centredLeft, true);

    const auto waves = waveBox();

    g.setColour (neon::Pal::night0.withAlpha ((juce::uint8) 0xCC));
    g.fillRoundedRectangle (waves, 6.0f);
    g.fillRoundedRectangle (spectrumBox(), 6.0f);

    g.setColour (neon::Pal::edge.withAlpha ((juce::uint8) 0x99));
    g.drawHorizontalLine ((int) (waves.getY() + waves.getHeight() / 2.0f), waves.getX(), waves.getRight());
}

void ScopeView::paint (juce::Graphics& g)
{
    // What refresh worked out, again from the snapshots and bands as they are now.
    updateTrace (dryTrace, dryWave, dryBands);
    updateTrace (wetTrace, wetWave, wetBands);

    if (! staticLayerBehind)
        paintStatic (g);

    // Everything that moves stays inside its box: painting each box clipped to a little more than
    // it draws the same pixels, with fewer clip rectangles for the renderer to go through per shape.
    const auto waves = waveBox();
    const auto spectra = spectrumBox();

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (waves.getSmallestIntegerContainer().expanded (4));
        drawEnvelope (g, dryTrace, waves, neon::Pal::cyan.withAlpha (0.9f));
        drawEnvelope (g, wetTrace, waves, neon::Pal::orange.withAlpha (0.95f));
    }

    juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (spectra.getSmallestIntegerContainer().expanded (4));
    drawSpectrum (g, spectra);
}

void ScopeView::drawEnvelope (juce::Graphics& g, const Trace& trace, juce::Rectangle<float> box, juce::Colour colour) const
{
    // Each span fills its pixel column in the line's colour. A line wider than a pixel reaches a
    // little into the columns beside it: where a neighbour's span runs above or below this column's,
    // that share of the width covers this column too, once per neighbour reaching there. Every pixel
    // gets one coverage, as from one stroke of the line; the ends stop at the first and last points.
    const auto share = juce::jmax (0.0f, (trace.lineWidth - 1.0f) * 0.5f);

    for (const auto& [from, to] : { std::pair (&trace.upperFrom, &trace.upperTo), std::pair (&trace.lowerFrom, &trace.lowerTo) })
    {
        const auto spans = from->size();

        g.setColour (colour);

        for (size_t i = 0; i < spans; ++i)
            g.fillRect (juce::Rectangle<float> (box.getX() + (float) i, (*from)[i], 1.0f, (*to)[i] - (*from)[i]));

        if (share <= 0.0f)
            continue;

        for (int reaching = 1; reaching <= 2; ++reaching)
        {
            g.setColour (colour.withMultipliedAlpha ((float) reaching * share));

            for (size_t i = 0; i < spans; ++i)
            {
                const auto x = box.getX() + (float) i;
                const auto top = (*from)[i];
                const auto bottom = (*to)[i];

                // The tops of the neighbours above this span, the higher first, and their bottoms below it.
                float above[2], below[2];
                int up = 0, down = 0;

                for (const auto n : { i - 1, i + 1 })
                {
                    if (n >= spans) // also i - 1 at i = 0
                        continue;

                    if ((*from)[n] < top)
                        above[up++] = (*from)[n];

                    if ((*to)[n] > bottom)
                        below[down++] = (*to)[n];
                }

                if (up == 2 && above[0] > above[1])
                    std::swap (above[0], above[1]);

                if (down == 2 && below[0] > below[1])
                    std::swap (below[0], below[1]);

                // One neighbour reaches from the highest top to the lower one (or to this span); both from there.
                if (reaching == 1 && up > 0)
                    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, above[0], x + 1.0f, up == 2 ? above[1] : top));
                if (reaching == 2 && up == 2)
                    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, above[1], x + 1.0f, top));
                if (reaching == 1 && down > 0)
                    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, down == 2 ? below[0] : bottom, x + 1.0f, below[down - 1]));
                if (reaching == 2 && down == 2)
                    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, bottom, x + 1.0f, below[0]));
            }
        }
    }
}

void ScopeView::drawSpectrum (juce::Graphics& g, juce::Rectangle<float> box)
{
    const auto x = box.getX();
    const auto y = box.getY();
    const auto w = box.getWidth();
    const auto h = box.getHeight();
    const auto pw = w - 8.0f;
    const auto x0 = x + 4.0f;
    const auto yb = y + h - 4.0f;

    const auto pointOf = [&] (int b, float plotted)
    { return juce::Point<float> (x0 + (float) b * pw / (float) (numBands - 1), plotted); };

    spectrumArea.clear();
    spectrumArea.startNewSubPath (x0, yb);

    for (int b = 0; b < numBands; ++b)
        spectrumArea.lineTo (pointOf (b, wetTrace.plot[b]));

    spectrumArea.lineTo (x + w - 4.0f, yb);
    spectrumArea.closeSubPath();

    const auto orange = neon::Pal::orange;
    g.setGradientFill (juce::ColourGradient (orange.withAlpha ((juce::uint8) 0x8C), x, y, orange.withAlpha ((juce::uint8) 0x0D), x, y + h, false));
    g.fillPath (spectrumArea);
    g.setColour (orange);
    g.strokePath (spectrumArea, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    inputLine.clear();

    for (int b = 0; b < numBands; ++b)
    {
        if (b == 0)
            inputLine.startNewSubPath (pointOf (b, dryTrace.plot[b]));
        else
            inputLine.lineTo (pointOf (b, dryTrace.plot[b]));
    }

    g.setColour (neon::Pal::cyan.withAlpha ((juce::uint8) 0xF2));
    g.strokePath (inputLine, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (proc.currentRate != markRate)
    {
        const auto span = std::log (axisTopHz (proc.currentRate) / lowestHz);

        for (size_t m = 0; m < std::size (marks); ++m)
            markAt[m] = (float) (std::log (marks[m].hz / lowestHz) / span);

        markRate = proc.currentRate;
    }

    g.setFont (neon::font (10.0f, "Medium"));

    for (size_t m = 0; m < std::size (marks); ++m)
    {
        const auto& mark = marks[m];
        const auto c = (int) (x0 + markAt[m] * pw);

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
