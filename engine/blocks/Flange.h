#pragma once

#include "Chunk.h"
#include "Recipe.h"
#include "StereoChorus.h"

namespace tumbrix::blocks
{

/** FLANGE: a second chorus with a short centre delay and feedback, all of it rolled. */
class Flange
{
public:
    static constexpr int number = flangeBlock;

    void prepare (double sampleRate);
    void clearTails() noexcept;
    void set (const Recipe& recipe) noexcept;
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }

    /** The flanger, for PHASER to work its delay times out beside its own loop; null when it is off. */
    StereoChorus* delaysToWorkOut() noexcept { return on ? &flanger : nullptr; }

private:
    bool on = false;
    StereoChorus flanger;
};

} // namespace tumbrix::blocks
