#pragma once

#include "Chunk.h"
#include "Recipe.h"
#include "StereoPhaser.h"

namespace tumbrix::blocks
{

/** PHASER: six all-pass stages swept by an LFO around a centre frequency, with feedback and mix. */
class Phaser
{
public:
    static constexpr int number = phaserBlock;

    void prepare (double sampleRate);
    void clearTails() noexcept;
    void set (const Recipe& recipe) noexcept;

    /** Given the flanger that plays next, also works out its delay times beside the stages' chain. */
    void process (Chunk& chunk, StereoChorus* delaysAlongside) noexcept;

    bool isOn() const noexcept { return on; }

private:
    bool on = false;
    StereoPhaser phaser;
};

} // namespace tumbrix::blocks
