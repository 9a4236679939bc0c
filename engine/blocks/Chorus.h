#pragma once

#include "Chunk.h"
#include "Recipe.h"
#include "StereoChorus.h"

namespace tumbrix::blocks
{

/** CHORUS: a modulated delay around a fixed 8 ms, without feedback, at the rolled rate, depth and mix. */
class Chorus
{
public:
    static constexpr int number = chorusBlock;

    void prepare (double sampleRate);
    void clearTails() noexcept;
    void set (const Recipe& recipe) noexcept;
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }

    /** The chorus, for FILTER to work its delay times out beside its own loop; null when it is off. */
    StereoChorus* delaysToWorkOut() noexcept { return on ? &chorus : nullptr; }

private:
    bool on = false;
    StereoChorus chorus;
};

} // namespace tumbrix::blocks
