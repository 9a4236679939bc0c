#pragma once

#include "Chunk.h"
#include "Recipe.h"
#include "StereoFilter.h"

namespace tumbrix::blocks
{

/** FILTER: a state-variable low, band or high pass whose cutoff sweeps around its frequency, a cycle
    every filterBeats beats, kept between a floor and a share of the sample rate.
*/
class Filter
{
public:
    static constexpr int number = filterBlock;

    void prepare (double sampleRate) noexcept;
    void clearTails() noexcept;
    void set (const Recipe& recipe) noexcept;

    /** Filters the chunk, and moves the sweep on whether the filter is heard or not. Given the chorus
        that plays next, it works out that chorus's delay times beside its own dependent chain.
    */
    void process (Chunk& chunk, StereoChorus* delaysAlongside) noexcept;

    bool isOn() const noexcept { return on; }
    const StereoFilter& filter() const noexcept { return svf; }
    /** Where the sweep stands, in cycles (0 to 1). */
    double sweepPhase() const noexcept { return phase; }
    void setSweepPhase (double cycles) noexcept { phase = cycles; }

private:
    bool on = false;
    // The centre cutoff in Hz, the sweep's depth in octaves either side, and its cycle in beats.
    float frequency = 1000.0f;
    float sweep = 0.0f;
    float beats = 4.0f;

    StereoFilter svf;
    // The sweep's phase, in cycles.
    double phase = 0.0;
    double sampleRate = 44100.0;
};

} // namespace tumbrix::blocks
