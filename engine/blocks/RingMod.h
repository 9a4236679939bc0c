#pragma once

#include "Chunk.h"
#include "Recipe.h"

namespace tumbrix::blocks
{

/** RING MOD: the signal times a sine carrier, blended with the signal by the mix: the gain swings
    between 1 - 2 mix and 1.
*/
class RingMod
{
public:
    static constexpr int number = ringModBlock;

    void prepare (double sampleRate) noexcept;
    void clearTails() noexcept {}
    void set (const Recipe& recipe) noexcept;
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }
    double carrierPhase() const noexcept { return phase; }
    /** Sets where the carrier stands, in cycles (0 to 1). */
    void setCarrierPhase (double cycles) noexcept { phase = cycles; }

private:
    bool on = false;
    // The carrier's frequency in Hz and the blend (0 to 1).
    float frequency = 300.0f;
    float mix = 0.4f;

    // The carrier's phase, in cycles; it stands still while the block is off.
    double phase = 0.0;
    double sampleRate = 44100.0;
};

} // namespace tumbrix::blocks
