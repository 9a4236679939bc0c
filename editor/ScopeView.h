#pragma once

#include "PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tumbrix
{

/** The bottom panel: the waveforms of the last 4096 samples of input and output, and their spectra
    in 110 logarithmic bands. `refresh` takes a snapshot of the processor's scope rings; every buffer
    is made at construction, so refreshing and painting allocate nothing.
*/
class ScopeView : public juce::Component
{
public:
    explicit ScopeView (TumbrixProcessor& processor);
    ~ScopeView() override;

    /** Copies the rings, oldest sample first, and updates both spectra. */
    void refresh();

    /** The newest 2048 samples of a snapshot into the 110 smoothed bands, in dB. */
    void spectrum (const std::vector<float>& wave, float* bands);

    void paint (juce::Graphics& g) override;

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
    static void drawEnvelope (juce::Graphics& g, const std::vector<float>& wave, juce::Rectangle<float> box, juce::Colour colour, float lineWidth);
    void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> box) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeView)
};

} // namespace tumbrix
