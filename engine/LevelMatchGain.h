#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tumbrix
{

/** The level-match gain as it reaches the sound: a factor on the effected signal that glides to a
    new value over 30 ms, as the mix does, or jumps where the recipe change's fade hides the step.
    At a steady factor of exactly 1 it leaves the signal untouched.
*/
class LevelMatchGain
{
public:
    void prepare (double sampleRate) noexcept;

    /** Glides to the new factor: a wild change, the switch turned. */
    void glideTo (float factor) noexcept { glide.setTargetValue (factor); }

    /** Stands at the new factor at once: the first chunk, a recipe swapped while faded out. */
    void jumpTo (float factor) noexcept { glide.setCurrentAndTargetValue (factor); }

    /** Multiplies n samples (at most maxChunk) of both channels in place. */
    void process (float* left, float* right, int n) noexcept;

    float currentFactor() const noexcept { return glide.getCurrentValue(); }
    float targetFactor() const noexcept { return glide.getTargetValue(); }
    bool isGliding() const noexcept { return glide.isSmoothing(); }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> glide { 1.0f };
};

} // namespace tumbrix
