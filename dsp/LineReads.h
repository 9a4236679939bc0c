#pragma once

#include "StereoFrame.h"

#include <cmath>

namespace tumbrix
{

/** Linear interpolation in two circular lines of the same length, such as a stereo line's left and
    right, at one fractional read position p in [0, length): the first line's value in lane 0 of the
    frame, the second's in lane 1.
*/
inline Frame readLines (const float* first, const float* second, int length, float p) noexcept
{
    // p lies in [0, length]; it reaches length only when a tiny negative position rounds up.
    const int whole = (int) p;
    const int i0 = whole >= length ? whole - length : whole;
    const int i1 = i0 + 1 < length ? i0 + 1 : 0;
    const Frame f = _mm_set1_ps (p - std::floor (p));
    const Frame at0 = frameOf (first[i0], second[i0]);
    const Frame at1 = frameOf (first[i1], second[i1]);
    return _mm_add_ps (at0, _mm_mul_ps (_mm_sub_ps (at1, at0), f));
}

/** readLines at four consecutive read positions p[0] to p[3], each lane's arithmetic readLines's:
    the index and fraction work four positions at a time.
*/
inline TwoQuads readLinesFour (const float* first, const float* second, int length, const float* p) noexcept
{
    const __m128 positions = _mm_loadu_ps (p);
    const __m128i whole = _mm_cvttps_epi32 (positions);
    const __m128i lengths = _mm_set1_epi32 (length);
    const __m128i i0 = _mm_sub_epi32 (whole, _mm_and_si128 (_mm_cmpgt_epi32 (whole, _mm_set1_epi32 (length - 1)), lengths));
    const __m128i next = _mm_add_epi32 (i0, _mm_set1_epi32 (1));
    const __m128i i1 = _mm_andnot_si128 (_mm_cmpeq_epi32 (next, lengths), next);

    // std::floor: the truncation, one less where that lies above a negative position.
    __m128 below = _mm_cvtepi32_ps (whole);
    below = _mm_sub_ps (below, _mm_and_ps (_mm_cmpgt_ps (below, positions), _mm_set1_ps (1.0f)));
    const __m128 f = _mm_sub_ps (positions, below);

    alignas (16) int at0[4], at1[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at0), i0);
    _mm_store_si128 (reinterpret_cast<__m128i*> (at1), i1);

    auto framesAt = [first, second] (const int* index, int a)
    { return _mm_setr_ps (first[index[a]], second[index[a]], first[index[a + 1]], second[index[a + 1]]); };

    auto interpolate = [&] (int a, __m128 fractions)
    {
        const __m128 x0 = framesAt (at0, a);
        return _mm_add_ps (x0, _mm_mul_ps (_mm_sub_ps (framesAt (at1, a), x0), fractions));
    };

    return { interpolate (0, _mm_unpacklo_ps (f, f)), interpolate (2, _mm_unpackhi_ps (f, f)) };
}

} // namespace tumbrix
