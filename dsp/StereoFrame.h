#pragma once

#include <emmintrin.h>

namespace tumbrix
{

/** One stereo frame in the two low lanes of an SSE2 register: left in lane 0, right in lane 1, so
    that both channels go through the same operations at once.
*/
using Frame = __m128;

/** Four stereo frames in two registers: frames 0 and 1 in the first (left, right, left, right),
    frames 2 and 3 in the second.
*/
struct TwoQuads
{
    __m128 first, second;
};

inline Frame loadFrame (const float* left, const float* right, int i) noexcept
{
    return _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
}

inline void storeFrame (Frame x, float* left, float* right, int i) noexcept
{
    _mm_store_ss (left + i, x);
    _mm_store_ss (right + i, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
}

inline float leftOf (Frame x) noexcept { return _mm_cvtss_f32 (x); }
inline float rightOf (Frame x) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1))); }
inline Frame frameOf (float left, float right) noexcept { return _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)); }

} // namespace tumbrix
