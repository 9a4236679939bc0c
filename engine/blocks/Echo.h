#pragma once

#include "Chunk.h"
#include "Recipe.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tumbrix::blocks
{

/** ECHO: a stereo delay of a note division at the host's tempo, with feedback, straight or ping-pong
    (the sum of both sides goes in on the left and each echo crosses to the other side). A new tempo
    or division glides the delay to its new length instead of jumping.
*/
class Echo
{
public:
    static constexpr int number = echoBlock;

    /** Takes the line, three seconds and a guard. */
    void prepare (double sampleRate);
    void clearTails() noexcept;
    void set (const Recipe& recipe) noexcept;
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }
    const juce::AudioBuffer<float>& delayLine() const noexcept { return line; }
    /** The delay in samples as it glides; 0 until the first chunk after the tails were cleared. */
    float currentDelay() const noexcept { return delay; }
    /** The next write position in the line, in samples. */
    int writePosition() const noexcept { return write; }

private:
    void readPositions (int n, float target, float* positions) noexcept;
    void runReadsFirst (Chunk& chunk, int startWrite, const float* positions) noexcept;
    void runInOrder (Chunk& chunk, int startWrite, const float* positions) noexcept;

    bool on = false;
    // The note division (index into echoDivs()), the feedback and the wet level (0 to 1).
    int division = 1;
    float feedback = 0.3f;
    float mix = 0.3f;
    bool pingPong = false;

    // The delay line, two channels, and the next write position in it.
    juce::AudioBuffer<float> line;
    int write = 0;
    // The gliding delay, in samples (0 or less: not set, so the next chunk starts at its target).
    float delay = 0.0f;
    double sampleRate = 44100.0;
};

} // namespace tumbrix::blocks
