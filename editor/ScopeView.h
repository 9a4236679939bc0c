#pragma once

#include "PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tumbrix
{

/** The bottom panel: the waveforms of the last 4096 samples of input and output, and their spectra
    in 110 logarithmic bands. `refresh` takes a snapshot of the processor's scope rings and works out
    what paint draws; every buffer is made at construction (and when the view is resized), so
    refreshing and painting allocate nothing.
*/
class ScopeView : public juce::Component
{
public:
    explicit ScopeView (TumbrixProcessor& processor);
    ~ScopeView() override;

    /** Copies the rings, oldest sample first, updates both spectra and works out the envelopes and
        the plotted spectra that paint draws.
    */
    void refresh();

    /** Repaints the two boxes if what they show changed at the last refresh: the envelopes, the
        plotted height of a band or the frequency axis. So once the input is silent and both spectra
        have fallen to the floor of the plot, nothing is repainted.
    */
    void repaintIfChanged();

    /** The newest 2048 samples of a snapshot into the 110 smoothed bands, in dB. */
    void spectrum (const std::vector<float>& wave, float* bands);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** What never changes at a size: the panel with its title, the legend, the two boxes and the
        waveform's centre line.
    */
    void paintStatic (juce::Graphics& g);

    /** Set by an owner that paints paintStatic behind the view (from an image it keeps): paint then
        draws only the envelopes, the spectra and the frequency marks over it.
    */
    bool staticLayerBehind = false;

    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBands = 110;

    /** The top of the spectrum's frequency axis in Hz: 0.48 of the sample rate, at most 18 kHz. */
    static double axisTopHz (double sampleRate);

    /** The lower edge in Hz of band `edge` (0 to numBands; edge numBands is the axis top), spaced
        logarithmically from 30 Hz.
    */
    static double bandEdgeHz (int edge, double sampleRate);

    TumbrixProcessor& proc;
    juce::dsp::FFT fft;
    /** fftSize Hann coefficients scaled to a mean of 1. */
    juce::Array<float> window;
    /** The latest snapshots of the input and output rings, scopeSize samples, oldest first. */
    std::vector<float> dryWave;
    std::vector<float> wetWave;
    /** The transform's work space, 2 * fftSize floats; bin magnitudes after a transform. */
    std::vector<float> fftData;
    /** Smoothed level per band, in dB, from -100 up. */
    float dryBands[numBands];
    float wetBands[numBands];

private:
    /** One snapshot as paint draws it, in the view's coordinates. Each envelope line joins one point
        per column of the waveform box (the column's largest and smallest sample); it is drawn as one
        vertical span per pixel column between two points, covering the line there and half its width
        above and below, its ends on the renderer's grid of 1/256 of a pixel. The plotted spectrum is
        one y per band. What paint draws depends on the spans and the band y's alone, so a change too
        small to move any of them is no change to the picture.
    */
    struct Trace
    {
        float lineWidth = 1.0f;
        std::vector<float> top, bottom; // the points of the two lines
        std::vector<float> upperFrom, upperTo, lowerFrom, lowerTo; // the spans between them
        float plot[numBands];
    };

    /** Each band's level in dB from the snapshot's newest 2048 samples, before smoothing. */
    void bandLevels (const std::vector<float>& wave, float* levels);
    void updateBins (double sampleRate);
    bool updateTrace (Trace& trace, const std::vector<float>& wave, const float* bands) const;
    int envelopeColumns() const;
    juce::Rectangle<float> waveBox() const;
    juce::Rectangle<float> spectrumBox() const;

    void drawEnvelope (juce::Graphics& g, const Trace& trace, juce::Rectangle<float> box, juce::Colour colour) const;
    void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> box);

    /** The first and last FFT bin of each band, for the rate they were worked out for. */
    int bandLo[numBands], bandHi[numBands];
    double binsRate = 0.0;

    /** The unsmoothed band levels of the last snapshots, kept for when a snapshot does not change. */
    float dryLevels[numBands], wetLevels[numBands];

    Trace dryTrace, wetTrace;
    double tracedRate = 0.0;
    bool traceChanged = true;

    /** Where the frequency marks sit along the axis, as fractions of it, for the rate they are for. */
    float markAt[3];
    double markRate = 0.0;

    juce::Path spectrumArea, inputLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeView)
};

} // namespace tumbrix
