#pragma once

#include "Chunk.h"
#include "Recipe.h"

namespace tumbrix::blocks
{

/** AUTO PAN: equal-power panning swept by a sine locked to the tempo, a cycle every panBeats beats,
    swinging up to a quarter turn either side of the centre.
*/
class AutoPan
{
public:
    static constexpr int number = autoPanBlock;

    void prepare (double sampleRate) noexcept;
    void clearTails() noexcept {}
    void set (const Recipe& recipe) noexcept;

    /** Applies the gains when on, and moves the sweep on either way. */
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }
    /** Where the sweep stands, in cycles (0 to 1). */
    double sweepPhase() const noexcept { return phase; }
    void setSweepPhase (double cycles) noexcept { phase = cycles; }

private:
    bool on = false;
    // The sweep's cycle in beats, and its depth (0 to 1).
    float beats = 2.0f;
    float depth = 0.7f;

    // The pan sweep's phase, in cycles.
    double phase = 0.0;
};

} // namespace tumbrix::blocks
