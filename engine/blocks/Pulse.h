#pragma once

#include "Chunk.h"
#include "Recipe.h"

namespace tumbrix::blocks
{

/** PULSE: a tremolo locked to the tempo. At each note division the gain dips by the depth, then
    recovers along a curve of the rolled shape.
*/
class Pulse
{
public:
    static constexpr int number = pulseBlock;

    void prepare (double sampleRate) noexcept;
    void clearTails() noexcept {}
    void set (const Recipe& recipe) noexcept;

    /** Applies the gains when on, and moves the clock on either way. */
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }
    double divisionPhase() const noexcept { return phase; }
    /** Sets where the clock stands within the note division, in cycles (0 to 1). */
    void setDivisionPhase (double cycles) noexcept { phase = cycles; }

private:
    bool on = false;
    // The note division (index into pulseDivs()), the recovery's shape and the dip's depth (0 to 1).
    int division = 1;
    float shape = 1.0f;
    float depth = 0.5f;

    // The phase within the current note division, in cycles.
    double phase = 0.0;
};

} // namespace tumbrix::blocks
