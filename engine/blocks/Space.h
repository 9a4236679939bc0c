#pragma once

#include "Chunk.h"
#include "Recipe.h"
#include "StereoReverb.h"

namespace tumbrix::blocks
{

/** SPACE: a stereo reverb of the rolled size and damping; half the rolled amount is wet, and the dry
    level gives up half of that.
*/
class Space
{
public:
    static constexpr int number = spaceBlock;

    void prepare (double sampleRate);
    void clearTails() noexcept;
    void set (const Recipe& recipe) noexcept;
    void process (Chunk& chunk) noexcept;

    bool isOn() const noexcept { return on; }
    const StereoReverb& reverb() const noexcept { return space; }

private:
    bool on = false;
    StereoReverb space;
};

} // namespace tumbrix::blocks
