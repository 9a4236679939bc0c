#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tumbrix
{

/** SPACE: the same parameters, smoothing and output, to the bit, as juce::Reverb's processStereo
    (JUCE 7.0.5). Works a chunk at a time, one line after another: no chunk is longer than the
    shortest line, so no read in a chunk sees that chunk's own writes. The sixteen combs of both
    channels run four to an SSE2 register (their damping filters are the only serial chain), the
    comb sums and the all-passes run four samples to a register, and every operation keeps the
    framework's operands and order, its add-then-subtract denormal guards included.
*/
class StereoReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    StereoReverb();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters (const Parameters& newParams) noexcept;

    /** Sizes the lines for the rate and empties them: may allocate, so called off the audio thread. */
    void setSampleRate (double sampleRate);
    void reset() noexcept;

    /** Processes n samples of both channels in place, any n. */
    void processStereo (float* left, float* right, int n) noexcept;

private:
    /** Finds each line's window for the next n samples: its positions, contiguous, and three more
        that may be read and written back unchanged. Where a window runs past its line's end, that
        part is a copy of the line's start.
    */
    void openWindows (float** windows, int n) noexcept;
    /** Moves every line on by n, first copying back what a wrapped window wrote past the end. */
    void advanceLines (int n) noexcept;

    void updateDamping() noexcept;
    /** One chunk of at most maxBlock samples and no longer than the shortest line. */
    void processBlock (float* left, float* right, int n) noexcept;

    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;
    static constexpr int maxBlock = 32;

    Parameters parameters;
    float gain = 0.0f;
    // The lines, combs left 0-7 and right 0-7, then all-passes left 0-3 and right 0-3: their
    // lengths and read/write positions, in samples, and where each starts in the storage, which
    // holds every line's samples followed by room for a wrapped window.
    static constexpr int numLines = 2 * (numCombs + numAllPasses);
    alignas (16) int lineSizes[numLines] = {};
    alignas (16) int positions[numLines] = {};
    int lineStarts[numLines] = {};
    std::vector<float> storage;
    // The combs' damping filter states, left 0-7 then right 0-7, four to a register.
    alignas (16) float combLast[2 * numCombs] = {};
    // The longest chunk that runs at once, samples: maxBlock, or the shortest line where shorter.
    int chunkLimit = 1;

    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};

} // namespace tumbrix
