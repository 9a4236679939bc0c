#include "Grit.h"

#include "ExactTanh.h"
#include "LevelMeters.h"

#include <cmath>

namespace tumbrix::blocks
{

namespace
{
    // The drive runs from 1 to 1 + driveSpan, and the curve is scaled so that halfScale stays halfScale.
    static constexpr float driveSpan = 9.0f;
    static constexpr float halfScale = 0.5f;

    /** The saturation, tanh (x * drive) * norm in each lane. */
    struct Saturation
    {
        /** Saturates count frames stored left, right, left, right ... in place, where the storage
            holds a whole number of registers. */
        void applyToFrames (float* frames, int count) const noexcept
        {
            for (int j = 0; j < count; j += 2)
                _mm_storeu_ps (frames + 2 * j, _mm_mul_ps (_mm_loadu_ps (frames + 2 * j), drive));

            exactTanhOfFrames (frames, count);

            for (int j = 0; j < count; j += 2)
                _mm_storeu_ps (frames + 2 * j, _mm_mul_ps (_mm_loadu_ps (frames + 2 * j), norm));
        }

        Frame drive, norm;
    };
} // namespace

void Grit::prepare (double) noexcept
{
    clearTails();
}

void Grit::clearTails() noexcept
{
    holdL = holdR = 0.0f;
    holdCount = 0;
}

void Grit::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    drive = recipe.gritDrive;
    crush = recipe.gritCrush;
}

void Grit::process (Chunk& chunk) noexcept
{
    if (! on)
        return;

    const float d = drive * driveSpan + 1.0f;
    const float norm = (1.0f / std::tanh (d * halfScale)) * halfScale;

    if (crush >= 2)
        crushAndSaturate (chunk, d, norm);
    else
        saturate (chunk, d, norm);

    chunk.meters.measure (number, chunk);
}

void Grit::crushAndSaturate (Chunk& chunk, float d, float norm) noexcept
{
    const Saturation saturation { _mm_set1_ps (d), _mm_set1_ps (norm) };
    float* const left = chunk.left;
    float* const right = chunk.right;
    const int n = chunk.n;

    // A held sample repeats, and so does its drive: one saturation per taken sample. The frames to
    // saturate, the one held from the last chunk first, then those taken in this one.
    alignas (16) float frames[2 * (maxChunk + 2)] = {};
    int frameAt[maxChunk];
    int count = 0;

    if (holdCount > 0)
    {
        frames[0] = holdL;
        frames[1] = holdR;
        count = 1;
    }

    for (int i = 0; i < n; ++i)
    {
        if (holdCount <= 0)
        {
            holdL = frames[2 * count] = left[i];
            holdR = frames[2 * count + 1] = right[i];
            holdCount = crush - 1;
            ++count;
        }
        else
        {
            --holdCount;
        }

        frameAt[i] = count - 1;
    }

    saturation.applyToFrames (frames, count);

    for (int i = 0; i < n; ++i)
    {
        left[i] = frames[2 * frameAt[i]];
        right[i] = frames[2 * frameAt[i] + 1];
    }
}

void Grit::saturate (Chunk& chunk, float d, float norm) noexcept
{
    const Saturation saturation { _mm_set1_ps (d), _mm_set1_ps (norm) };
    float* const left = chunk.left;
    float* const right = chunk.right;
    const int n = chunk.n;

    // The chunk's frames side by side, left, right, left, right ..., saturated together.
    alignas (16) float frames[2 * maxChunk] = {};
    int i = 0;

    for (; i + 3 < n; i += 4)
    {
        const __m128 l = _mm_loadu_ps (left + i);
        const __m128 r = _mm_loadu_ps (right + i);
        _mm_store_ps (frames + 2 * i, _mm_unpacklo_ps (l, r));
        _mm_store_ps (frames + 2 * i + 4, _mm_unpackhi_ps (l, r));
    }

    for (; i < n; ++i)
    {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }

    saturation.applyToFrames (frames, n);

    for (i = 0; i + 3 < n; i += 4)
    {
        const __m128 a = _mm_load_ps (frames + 2 * i);
        const __m128 b = _mm_load_ps (frames + 2 * i + 4);
        _mm_storeu_ps (left + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; i < n; ++i)
    {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

} // namespace tumbrix::blocks
