#include "LevelMeters.h"

#include <cmath>
#include <emmintrin.h>

namespace tumbrix
{

namespace
{
    // The meters rise at once and fall by this share of the distance each chunk.
    static constexpr float meterFall = 0.04f;
    static constexpr float meterKeep = 0.96f;
} // namespace

LevelMeters::LevelMeters() noexcept
{
    clear();
}

void LevelMeters::clear() noexcept
{
    for (auto& level : levels)
        level.store (0.0f);
}

void LevelMeters::startChunk (const bool* active) noexcept
{
    for (int b = 0; b < numBlocks; ++b)
    {
        measured[b] = false;

        if (! active[b])
            levels[(size_t) b].store (0.0f);
    }
}

void LevelMeters::measure (int block, const Chunk& chunk) noexcept
{
    const float* const left = chunk.left;
    const float* const right = chunk.right;
    const int n = chunk.n;
    float* const e = energy[block];

    // Four samples at a time; summed in store.
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_loadu_ps (left + i);
        const __m128 r = _mm_loadu_ps (right + i);
        _mm_store_ps (e + i, _mm_add_ps (_mm_mul_ps (l, l), _mm_mul_ps (r, r)));
    }

    for (; i < n; ++i)
        e[i] = left[i] * left[i] + right[i] * right[i];

    measured[block] = true;
}

void LevelMeters::store (int n) noexcept
{
    // Each block's energies summed in order from the first sample, one block in each lane: the same
    // sums as one block at a time, but four independent chains of additions run side by side.
    static_assert (numBlocks % 4 == 0);

    for (int first = 0; first < numBlocks; first += 4)
    {
        if (! (measured[first] || measured[first + 1] || measured[first + 2] || measured[first + 3]))
            continue;

        const float* const e0 = energy[first];
        const float* const e1 = energy[first + 1];
        const float* const e2 = energy[first + 2];
        const float* const e3 = energy[first + 3];
        __m128 sum = _mm_setzero_ps();
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            // Rows of four samples of each block turned into columns of four blocks for each sample.
            __m128 s0 = _mm_load_ps (e0 + i), s1 = _mm_load_ps (e1 + i), s2 = _mm_load_ps (e2 + i), s3 = _mm_load_ps (e3 + i);
            _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
            sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, s0), s1), s2), s3);
        }

        for (; i < n; ++i)
            sum = _mm_add_ps (sum, _mm_setr_ps (e0[i], e1[i], e2[i], e3[i]));

        alignas (16) float sums[4];
        _mm_store_ps (sums, sum);

        for (int lane = 0; lane < 4; ++lane)
            if (measured[first + lane])
                storeLevel (first + lane, sums[lane], n);
    }
}

void LevelMeters::storeLevel (int block, float sum, int n) noexcept
{
    const float rms = std::sqrt (sum / (float) (2 * n));
    auto& level = levels[(size_t) block];
    const float old = level.load (std::memory_order_relaxed);
    level.store (old < rms ? rms : meterKeep * old + meterFall * rms, std::memory_order_relaxed);
}

} // namespace tumbrix
