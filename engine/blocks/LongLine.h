#pragma once

namespace tumbrix::blocks
{

/** ECHO's delay line and STUTTER's recording hold three seconds and a guard of a few samples: the
    longest delay or slice stays this far inside them.
*/
namespace longLine
{
    static constexpr double seconds = 3.0;
    static constexpr int guard = 4;

    inline int lengthAt (double sampleRate) noexcept { return (int) (seconds * sampleRate) + guard; }
} // namespace longLine

} // namespace tumbrix::blocks
