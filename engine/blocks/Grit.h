#pragma once

#include "Chunk.h"
#include "Recipe.h"

namespace tumbrix::blocks
{

/** GRIT: a sample-and-hold crusher that takes every crush-th sample and holds it, then a tanh
    saturation whose curve is scaled so that half scale stays half scale.
*/
class Grit
{
public:
    static constexpr int number = gritBlock;

    void prepare (double sampleRate) noexcept;
    void clearTails() noexcept;
    void set (const Recipe& recipe) noexcept;
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }
    /** The held left sample, as taken, before the saturation. */
    float heldLeft() const noexcept { return holdL; }
    /** The held right sample, as taken, before the saturation. */
    float heldRight() const noexcept { return holdR; }
    /** How many samples remain before the next is taken. */
    int samplesBeforeNextTake() const noexcept { return holdCount; }

private:
    void crushAndSaturate (Chunk& chunk, float drive, float norm) noexcept;
    void saturate (Chunk& chunk, float drive, float norm) noexcept;

    bool on = false;
    // The drive amount (0 to 1) and the crush step (1: every sample is taken).
    float drive = 0.0f;
    int crush = 1;

    // The held left and right samples, and how many samples remain before the next is taken.
    float holdL = 0.0f, holdR = 0.0f;
    int holdCount = 0;
};

} // namespace tumbrix::blocks
