#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace tumbrix
{

/** The scope's two rings: the mean of left and right of the dry input and of the output, sample by
    sample, and the position the next sample goes to. The audio thread writes them; the editor reads
    them without a lock.
*/
struct ScopeRings
{
    static constexpr int size = 4096;

    ScopeRings() noexcept
    {
        for (int i = 0; i < size; ++i)
        {
            dry[(std::size_t) i].store (0.0f);
            wet[(std::size_t) i].store (0.0f);
        }
    }

    std::array<std::atomic<float>, size> dry;
    std::array<std::atomic<float>, size> wet;
    std::atomic<int> write { 0 };
};

} // namespace tumbrix
