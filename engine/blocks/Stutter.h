#pragma once

#include "Chunk.h"
#include "Recipe.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tumbrix::blocks
{

/** STUTTER: in the last beat of every cycle of stutterBeats beats, the slice just heard, a note
    division long, is frozen and played in a loop with short fades, blended in and out over a few
    milliseconds. The recording and the beat count run whether the block is on or not, so a stutter
    switched on by a roll has material at once and keeps the cycle's grid.
*/
class Stutter
{
public:
    static constexpr int number = stutterBlock;

    /** Takes the recording and the slice, three seconds and a guard each. */
    void prepare (double sampleRate);
    void clearTails() noexcept;
    void set (const Recipe& recipe) noexcept;
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }
    const juce::AudioBuffer<float>& recording() const noexcept { return capture; }
    const juce::AudioBuffer<float>& frozenSlice() const noexcept { return slice; }
    /** The next write position in the recording, in samples. */
    int recordingWritePosition() const noexcept { return captureWrite; }
    /** The length of the slice last frozen, in samples. */
    int sliceSamples() const noexcept { return sliceLength; }
    /** Whether the current cycle's stutter window has begun. */
    bool windowHasBegun() const noexcept { return windowBegun; }

    /** Where the beat counter stands, in beats since preparation (wrapped at 4096). */
    double beat() const noexcept { return beatPosition; }
    void setBeat (double beats) noexcept { beatPosition = beats; }

private:
    void record (const Chunk& chunk) noexcept;
    void freezeSlice() noexcept;

    bool on = false;
    // The slice's note division (index into stutterDivs()) and the cycle, in beats.
    int division = 1;
    int cycleBeats = 4;

    // The running recording and the frozen slice, two channels each.
    juce::AudioBuffer<float> capture;
    juce::AudioBuffer<float> slice;
    // The next write position in the recording, the slice's length and the playback counter in it,
    // in samples; whether this cycle's window has begun; the blend towards the slice (0 to 1).
    int captureWrite = 0;
    int sliceLength = 0;
    int slicePos = 0;
    bool windowBegun = false;
    float blend = 0.0f;
    // The beat counter since preparation, in beats, wrapped at 4096.
    double beatPosition = 0.0;
    double sampleRate = 44100.0;
};

} // namespace tumbrix::blocks
