#pragma once

#include "Chunk.h"
#include "ScopeRings.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tumbrix
{

/** The end of the chain: mixes the dry and the effected signal, applies the output gain and a soft
    limit, writes the host's channels and the scope's rings. The mix and the gain each glide to a new
    value over 30 ms; the effected signal carries the recipe change's fade.
*/
class OutputStage
{
public:
    using Glide = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** For a sample rate: the glides take 30 ms. */
    void prepare (double sampleRate);

    /** The mix (0 to 1) and the output level (dB) stand at these values, with no glide under way. */
    void startAt (float mix, float outDecibels) noexcept;

    /** The recipe change's factor on the effected signal: it steps towards 0 while a change is
        pending and back towards 1 otherwise, reaching either end in 12 ms.
    */
    struct Fade
    {
        float value = 1.0f;
        bool falling = false;
    };

    /** Mixes n samples (1 to maxChunk) of wet and dry (two channels each) into the host's channels
        (one or two) with the mix and output level as targets, and moves the fade on.
    */
    void process (const float* const* wet,
                  const float* const* dry,
                  float* const* host,
                  int numChannels,
                  int n,
                  float mix,
                  float outDecibels,
                  Fade& fade,
                  ScopeRings& scope) noexcept;

    // The dry/wet mix (0 to 1) and the output gain (a factor, not decibels).
    Glide mixGlide;
    Glide gainGlide;

private:
    double sampleRate = 44100.0;
};

} // namespace tumbrix
