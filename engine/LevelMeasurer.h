#pragma once

#include "Chain.h"
#include "LevelMatchTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace tumbrix::levelMatch
{

/** Measures the level-match gain of a recipe on the reference, the way the table is made. It takes
    memory of its own (a chain and six seconds of reference), so it is for the table's tool and its
    check, never for the audio thread.
*/
class Measurer
{
public:
    Measurer();

    /** The gain in dB, limited to +-limitDecibels, that brings the chain's output on the reference
        (mix 1, match off) to the reference's RMS.
    */
    float measureDecibels (int roll, float wild, bool twin);

    /** The measurement as a table entry: a whole number of hundredths of a dB. */
    int measureEntry (int roll, float wild, bool twin);

    /** The reference: stereo pink noise at -18 dBFS RMS over its whole length. */
    const juce::AudioBuffer<float>& reference() const noexcept { return noise; }

private:
    juce::AudioBuffer<float> noise;
    juce::AudioBuffer<float> work;
    std::unique_ptr<Chain> chain;
};

/** The reference signal, seeded: the same samples on every machine. */
juce::AudioBuffer<float> makeReference();

} // namespace tumbrix::levelMatch
