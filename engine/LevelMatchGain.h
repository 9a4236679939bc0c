#pragma once

#include "LevelMatchTrim.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tumbrix
{

/** The level-match gain as it reaches the sound: a factor on the effected signal, the table's gain
    times the trim that follows the music (LevelMatchTrim). The table's part glides to a new value
    over 30 ms, as the mix does, or jumps where the recipe change's fade hides the step; switching
    LEVEL MATCH on or off glides the trim in or out over the same 30 ms. Switched off and standing at
    exactly 1, it leaves the signal untouched.
*/
class LevelMatchGain
{
public:
    void prepare (double sampleRate) noexcept;

    /** Glides the table's part to the new factor: a wild change, the switch turned. */
    void glideTo (float factor) noexcept { glide.setTargetValue (factor); }

    /** Stands at the new factor at once: the first chunk, a recipe swapped while faded out. */
    void jumpTo (float factor) noexcept { glide.setCurrentAndTargetValue (factor); }

    /** Glides the trim in (on) or out over 30 ms, or stands at once where nothing is heard yet. */
    void glideTrimTo (bool on) noexcept { trimShare.setTargetValue (on ? 1.0f : 0.0f); }
    void jumpTrimTo (bool on) noexcept { trimShare.setCurrentAndTargetValue (on ? 1.0f : 0.0f); }

    /** Multiplies n samples (at most maxChunk) of both channels in place, with the trim's factor for
        each sample. */
    void process (float* left, float* right, const float* trims, int n) noexcept;

    float currentFactor() const noexcept { return glide.getCurrentValue(); }
    float targetFactor() const noexcept { return glide.getTargetValue(); }
    bool isGliding() const noexcept { return glide.isSmoothing() || trimShare.isSmoothing(); }

private:
    using Glide = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Glide glide { 1.0f };
    // How much of the trim is heard: 0 with LEVEL MATCH off, 1 with it on.
    Glide trimShare { 0.0f };
};

} // namespace tumbrix
