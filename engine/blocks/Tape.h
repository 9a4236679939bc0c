#pragma once

#include "Chunk.h"
#include "Recipe.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tumbrix::blocks
{

/** TAPE: an 8 ms delay swung by a slow wow and a fast flutter, then a saturation and a one-pole
    tone filter.
*/
class Tape
{
public:
    static constexpr int number = tapeBlock;

    /** Takes the line, 30 ms and a guard. */
    void prepare (double sampleRate);
    void clearTails() noexcept;
    void set (const Recipe& recipe) noexcept;
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }
    const juce::AudioBuffer<float>& delayLine() const noexcept { return line; }
    /** The next write position in the line, in samples. */
    int writePosition() const noexcept { return write; }
    /** The tone filter's state of a channel (0: left, 1: right). */
    float toneFilterState (int channel) const noexcept { return toneState[channel]; }

    /** Where the wow and the flutter stand, in cycles (0 to 1). */
    double wowPhase() const noexcept { return wow; }
    double flutterPhase() const noexcept { return flutter; }
    void setWobblePhases (double wowCycles, double flutterCycles) noexcept
    {
        wow = wowCycles;
        flutter = flutterCycles;
    }

private:
    bool readsBehindChunk (int n) const noexcept;
    void writeChunk (const Chunk& chunk) noexcept;

    bool on = false;
    // The wobble's depth (0 to 1, scaling the wow's and flutter's swing), the saturation's warmth
    // (0 to 1) and the tone filter's cutoff in Hz.
    float wobble = 0.5f;
    float warmth = 0.4f;
    float toneHz = 8000.0f;

    // The delay line, two channels, and the next write position in it.
    juce::AudioBuffer<float> line;
    int write = 0;
    // The wow (0.7 Hz) and flutter (7.3 Hz) phases, in cycles; they stand still while the block is off.
    double wow = 0.0, flutter = 0.0;
    // The tone filter's state, left and right.
    float toneState[2] = { 0.0f, 0.0f };
    double sampleRate = 44100.0;
};

} // namespace tumbrix::blocks
