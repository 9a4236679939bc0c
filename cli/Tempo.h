#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** The host tempos, in beats per minute, that the processor plays as given at a sample rate: every
    tempo-synced length of every recipe follows the tempo. Below the lowest (30 bpm at the usual
    rates) ECHO's longest note, a dotted quarter, no longer fits its three-second line and is held
    at the line's end. Above the highest (some 940 bpm from 4 kHz up, less below: 234 at 1 kHz)
    STUTTER's shortest slice, a 32nd note, is shorter than four of its fades and is held at that
    length. (At 20 bpm or below the processor ignores the host's tempo and plays 120.)
*/
struct TempoRange
{
    double lowest = 0.0;
    double highest = 0.0;
};

TempoRange playableTempos (double sampleRate);

/** Fails, naming the range, when the tempo is not played as given at the sample rate. */
juce::Result checkTempo (double bpm, double sampleRate);

/** The highest tempo --bpm reads before the rate is known: above every rate's highest. */
constexpr double highestTempoAtAnyRate = 1000.0;

} // namespace tumbrix::cli
