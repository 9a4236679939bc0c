/*  exactTanh is a C++ copy of tanhf and expm1f from glibc 2.36 (sysdeps/ieee754/flt-32/s_tanhf.c and
    s_expm1f.c, themselves the float versions of Sun's fdlibm), with the same float operations in the
    same order and no fused multiply-adds, so that it returns the library's bits on every machine and
    the saturation's sound no longer depends on the C library's version. exactTanhPair is the same
    arithmetic for the lanes of an SSE2 register. Those files carry this notice:

    ====================================================
    Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.

    Developed at SunPro, a Sun Microsystems, Inc. business.
    Permission to use, copy, modify, and distribute this
    software is freely granted, provided that this notice
    is preserved.
    ====================================================
*/

#include "ExactTanh.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tumbrix
{

namespace
{
    std::uint32_t bitsOf (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    float floatOf (std::uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    // Adds k to the exponent of y, as the library's SET_FLOAT_WORD (y, i + (k << 23)) does.
    float scaleByPowerOfTwo (float y, std::int32_t k) noexcept
    {
        return floatOf (bitsOf (y) + (static_cast<std::uint32_t> (k) << 23));
    }

    constexpr float one = 1.0f;
    constexpr float two = 2.0f;
    constexpr float huge = 1.0e+30f;
    constexpr float tiny = 1.0e-30f;

    constexpr float expOverflowThreshold = 8.8721679688e+01f; // 0x42b17180
    constexpr float ln2Hi = 6.9313812256e-01f; // 0x3f317180
    constexpr float ln2Lo = 9.0580006145e-06f; // 0x3717f7d1
    constexpr float invLn2 = 1.4426950216e+00f; // 0x3fb8aa3b
    // The scaled coefficients of expm1's rational approximation.
    constexpr float q1 = -3.3333335072e-02f; // 0xbd088889
    constexpr float q2 = 1.5873016091e-03f; // 0x3ad00d01
    constexpr float q3 = -7.9365076090e-05f; // 0xb8a670cd
    constexpr float q4 = 4.0082177293e-06f; // 0x36867e54
    constexpr float q5 = -2.0109921195e-07f; // 0xb457edbb

    // Bit patterns of |x| where the branches change.
    constexpr std::int32_t infinityBits = 0x7f800000;
    constexpr std::int32_t tanhSaturatesBits = 0x41b00000; // 22
    constexpr std::int32_t tanhOneBits = 0x3f800000; // 1
    constexpr std::int32_t tanhTinyBits = 0x24000000; // 2^-55
    constexpr std::int32_t expHugeBits = 0x4195b844; // 27 ln2
    constexpr std::int32_t expOverflowBits = 0x42b17218; // 88.72...
    constexpr std::int32_t expHalfLn2Bits = 0x3eb17218; // 0.5 ln2
    constexpr std::int32_t expOneAndHalfLn2Bits = 0x3f851592; // 1.5 ln2
    constexpr std::int32_t expTinyBits = 0x33000000; // 2^-25

    float libraryExpm1 (float x) noexcept
    {
        float y, hi, lo, c = 0.0f, t, e, hxs, hfx, r1;
        std::int32_t k;

        const std::uint32_t xBits = bitsOf (x);
        const bool negative = (xBits & 0x80000000u) != 0;
        const auto hx = static_cast<std::int32_t> (xBits & 0x7fffffffu);

        // Huge and non-finite arguments.
        if (hx >= expHugeBits)
        {
            if (hx >= expOverflowBits)
            {
                if (hx > infinityBits)
                    return x + x;
                if (hx == infinityBits)
                    return negative ? -1.0f : x;
                if (x > expOverflowThreshold)
                    return huge * huge;
            }
            if (negative)
                return tiny - one;
        }

        // Argument reduction: x = hi - lo = k ln2 + r, with c the error of hi - lo.
        if (hx > expHalfLn2Bits)
        {
            if (hx < expOneAndHalfLn2Bits)
            {
                if (! negative)
                {
                    hi = x - ln2Hi;
                    lo = ln2Lo;
                    k = 1;
                }
                else
                {
                    hi = x + ln2Hi;
                    lo = -ln2Lo;
                    k = -1;
                }
            }
            else
            {
                k = static_cast<std::int32_t> (invLn2 * x + (negative ? -0.5f : 0.5f));
                t = static_cast<float> (k);
                hi = x - t * ln2Hi;
                lo = t * ln2Lo;
            }
            x = hi - lo;
            c = (hi - x) - lo;
        }
        else if (hx < expTinyBits)
        {
            t = huge + x;
            return x - (t - (huge + x));
        }
        else
        {
            k = 0;
        }

        hfx = 0.5f * x;
        hxs = x * hfx;
        r1 = one + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
        t = 3.0f - r1 * hfx;
        e = hxs * ((r1 - t) / (6.0f - x * t));
        if (k == 0)
            return x - (x * e - hxs);

        e = (x * (e - c) - c);
        e -= hxs;
        if (k == -1)
            return 0.5f * (x - e) - 0.5f;
        if (k == 1)
        {
            if (x < -0.25f)
                return -2.0f * (e - (x + 0.5f));
            return one + 2.0f * (x - e);
        }
        if (k <= -2 || k > 56)
        {
            y = one - (e - x);
            y = scaleByPowerOfTwo (y, k);
            return y - one;
        }
        if (k < 23)
        {
            t = floatOf (static_cast<std::uint32_t> (0x3f800000 - (0x1000000 >> k))); // 1 - 2^-k
            y = t - (e - x);
        }
        else
        {
            t = floatOf (static_cast<std::uint32_t> ((0x7f - k) << 23)); // 2^-k
            y = x - (e + t);
            y += one;
        }
        return scaleByPowerOfTwo (y, k);
    }
} // namespace

float exactTanh (float x) noexcept
{
    float t, z;
    const std::uint32_t xBits = bitsOf (x);
    const bool negative = (xBits & 0x80000000u) != 0;
    const auto ix = static_cast<std::int32_t> (xBits & 0x7fffffffu);

    if (ix >= infinityBits)
        return negative ? one / x - one : one / x + one;

    if (ix < tanhSaturatesBits)
    {
        if (ix == 0)
            return x;
        if (ix < tanhTinyBits)
            return x * (one + x);
        if (ix >= tanhOneBits)
        {
            t = libraryExpm1 (two * std::fabs (x));
            z = one - two / (t + two);
        }
        else
        {
            t = libraryExpm1 (-two * std::fabs (x));
            z = -t / (t + two);
        }
    }
    else
    {
        z = one - tiny;
    }
    return negative ? -z : z;
}

namespace
{
    constexpr __m128 floats (float value) noexcept { return __m128 { value, value, value, value }; }

    constexpr __m128i ints (std::uint32_t value) noexcept
    {
        const auto twice = static_cast<long long> ((static_cast<std::uint64_t> (value) << 32) | value);
        return __m128i { twice, twice };
    }

    // The vector path's constants, one vector each.
    struct LaneConstants
    {
        __m128 one = floats (tumbrix::one), two = floats (tumbrix::two), half = floats (0.5f), three = floats (3.0f), six = floats (6.0f);
        __m128 invLn2 = floats (tumbrix::invLn2), ln2Hi = floats (tumbrix::ln2Hi), ln2Lo = floats (tumbrix::ln2Lo);
        __m128 q1 = floats (tumbrix::q1), q2 = floats (tumbrix::q2), q3 = floats (tumbrix::q3), q4 = floats (tumbrix::q4), q5 = floats (tumbrix::q5);
        __m128i signBit = ints (0x80000000u), minusOne = ints (0xffffffffu), onesExponent = ints (0x7f << 23);
        __m128i expTinyX = ints (expTinyBits - (1 << 23) - 1), tanhSaturates = ints (tanhSaturatesBits - 1), tanhOne = ints (tanhOneBits - 1);
        __m128i halfLn2 = ints (expHalfLn2Bits), oneAndHalfLn2 = ints (expOneAndHalfLn2Bits);
        __m128i k22 = ints (22), k56 = ints (56);
    };

    constexpr LaneConstants laneConstants {};

    // GCC rebuilds each uniform vector constant from a scalar with a shuffle; read through a pointer
    // it cannot see into, they stay plain memory operands.
    const LaneConstants* hiddenLaneConstants() noexcept
    {
        const LaneConstants* constants = &laneConstants;
        asm(""
            : "+r"(constants));
        return constants;
    }

    __m128 asFloats (__m128i bits) noexcept { return _mm_castsi128_ps (bits); }
    __m128i asInts (__m128 x) noexcept { return _mm_castps_si128 (x); }

    // Per lane: mask ? a : b.
    __m128 choose (__m128i mask, __m128 a, __m128 b) noexcept
    {
        const __m128 m = asFloats (mask);
        return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b));
    }

    // exactTanh of each lane whose bit is set in laneMask, one at a time; the other lanes are 0.
    __m128 exactTanhOfEachLane (__m128 x, int laneMask) noexcept
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, x);

        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = (laneMask & (1 << lane)) != 0 ? exactTanh (lanes[lane]) : 0.0f;

        return _mm_load_ps (lanes);
    }

    /** A value for each of count registers: floats or integers. */
    template <int count>
    struct Registers
    {
        __m128 v[(std::size_t) count];
        const __m128& operator[] (std::size_t k) const noexcept { return v[k]; }
    };

    template <int count>
    struct IntRegisters
    {
        __m128i v[(std::size_t) count];
        const __m128i& operator[] (std::size_t k) const noexcept { return v[k]; }
    };

    template <int count>
    Registers<count> registersOf (__m128) noexcept;
    template <int count>
    IntRegisters<count> registersOf (__m128i) noexcept;

    /** One step of the arithmetic for each of count registers: step (k) for k = 0 to count - 1. Written
        out register by register, the steps of independent registers interleave, so that their long
        chains of dependent operations overlap.
    */
    template <int count, typename Step>
    [[gnu::always_inline]] inline auto eachRegister (Step step) noexcept
    {
        decltype (registersOf<count> (step (0))) result;

        for (std::size_t k = 0; k < (std::size_t) count; ++k)
            result.v[k] = step (k);

        return result;
    }

    // exactTanh of the lanes whose bits are set in laneMask, in each of count registers; the other
    // lanes of the result are unspecified.
    template <int laneMask, int count>
    Registers<count> exactTanhOfLanes (const Registers<count>& x) noexcept
    {
        const LaneConstants* const c = hiddenLaneConstants();
        using K = std::size_t;

        const auto xBits = eachRegister<count> ([&] (K k)
                                                { return asInts (x[k]); });
        const auto ix = eachRegister<count> ([&] (K k)
                                             { return _mm_andnot_si128 (c->signBit, xBits[k]); });

        // Zeros, tiny values, |x| >= 22 and NaNs leave the library's tanh or expm1 early: for them the
        // scalar copy, which is quick there. Everything else runs one branch-free path below.
        int outsideLanes = 0;

        for (K k = 0; k < (K) count; ++k)
        {
            const __m128i outside = _mm_or_si128 (_mm_cmpgt_epi32 (c->expTinyX, ix[k]), _mm_cmpgt_epi32 (ix[k], c->tanhSaturates));
            outsideLanes |= _mm_movemask_ps (asFloats (outside));
        }

        if ((outsideLanes & laneMask) != 0)
            return eachRegister<count> ([&] (K k)
                                        { return exactTanhOfEachLane (x[k], laneMask); });

        // expm1 (u) with u = 2|x| from 1 on and u = -2|x| below; only u >= 2 is positive, so the k = +1
        // reduction is never taken.
        const auto xSign = eachRegister<count> ([&] (K k)
                                                { return _mm_and_si128 (c->signBit, xBits[k]); });
        const auto upper = eachRegister<count> ([&] (K k)
                                                { return _mm_cmpgt_epi32 (ix[k], c->tanhOne); });
        const auto negativeU = eachRegister<count> ([&] (K k)
                                                    { return _mm_andnot_si128 (upper[k], c->signBit); });
        const auto doubled = eachRegister<count> ([&] (K k)
                                                  { return _mm_mul_ps (c->two, asFloats (ix[k])); });
        const auto u = eachRegister<count> ([&] (K k)
                                            { return asFloats (_mm_or_si128 (asInts (doubled[k]), negativeU[k])); });
        const auto hu = eachRegister<count> ([&] (K k)
                                             { return asInts (doubled[k]); });

        const auto reduced = eachRegister<count> ([&] (K k)
                                                  { return _mm_cmpgt_epi32 (hu[k], c->halfLn2); });
        const auto nearLn2 = eachRegister<count> ([&] (K k)
                                                  { return _mm_and_si128 (reduced[k], _mm_cmplt_epi32 (hu[k], c->oneAndHalfLn2)); });
        const auto signedHalf = eachRegister<count> ([&] (K k)
                                                     { return asFloats (_mm_or_si128 (asInts (c->half), negativeU[k])); });
        const auto roundedK = eachRegister<count> ([&] (K k)
                                                   { return _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (c->invLn2, u[k]), signedHalf[k])); });
        const auto kInt = eachRegister<count> ([&] (K k)
                                               { return _mm_or_si128 (nearLn2[k], _mm_and_si128 (reduced[k], roundedK[k])); }); // all ones is -1

        // With k = 0 this leaves r = u and cr = 0 exactly; with k = -1 it is hi = u + ln2Hi, lo = -ln2Lo.
        const auto kf = eachRegister<count> ([&] (K k)
                                             { return _mm_cvtepi32_ps (kInt[k]); });
        const auto hi = eachRegister<count> ([&] (K k)
                                             { return _mm_sub_ps (u[k], _mm_mul_ps (kf[k], c->ln2Hi)); });
        const auto lo = eachRegister<count> ([&] (K k)
                                             { return _mm_mul_ps (kf[k], c->ln2Lo); });
        const auto r = eachRegister<count> ([&] (K k)
                                            { return _mm_sub_ps (hi[k], lo[k]); });
        const auto cr = eachRegister<count> ([&] (K k)
                                             { return _mm_sub_ps (_mm_sub_ps (hi[k], r[k]), lo[k]); });

        const auto hfx = eachRegister<count> ([&] (K k)
                                              { return _mm_mul_ps (c->half, r[k]); });
        const auto hxs = eachRegister<count> ([&] (K k)
                                              { return _mm_mul_ps (r[k], hfx[k]); });
        auto poly = eachRegister<count> ([&] (K k)
                                         { return _mm_add_ps (c->q4, _mm_mul_ps (hxs[k], c->q5)); });
        poly = eachRegister<count> ([&] (K k)
                                    { return _mm_add_ps (c->q3, _mm_mul_ps (hxs[k], poly[k])); });
        poly = eachRegister<count> ([&] (K k)
                                    { return _mm_add_ps (c->q2, _mm_mul_ps (hxs[k], poly[k])); });
        poly = eachRegister<count> ([&] (K k)
                                    { return _mm_add_ps (c->q1, _mm_mul_ps (hxs[k], poly[k])); });
        const auto r1 = eachRegister<count> ([&] (K k)
                                             { return _mm_add_ps (c->one, _mm_mul_ps (hxs[k], poly[k])); });
        const auto t = eachRegister<count> ([&] (K k)
                                            { return _mm_sub_ps (c->three, _mm_mul_ps (r1[k], hfx[k])); });
        const auto e = eachRegister<count> ([&] (K k)
                                            { return _mm_mul_ps (hxs[k], _mm_div_ps (_mm_sub_ps (r1[k], t[k]), _mm_sub_ps (c->six, _mm_mul_ps (r[k], t[k])))); });

        // With cr = 0, ec is the library's x * e - hxs of k = 0, so r - ec is its result for k = 0.
        const auto ec = eachRegister<count> ([&] (K k)
                                             { return _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (r[k], _mm_sub_ps (e[k], cr[k])), cr[k]), hxs[k]); });
        const auto withK0 = eachRegister<count> ([&] (K k)
                                                 { return _mm_sub_ps (r[k], ec[k]); });
        const auto withKMinus1 = eachRegister<count> ([&] (K k)
                                                      { return _mm_sub_ps (_mm_mul_ps (c->half, withK0[k]), c->half); });

        // k <= -2 or k > 56: 1 - (ec - r), scaled, minus 1; 2 <= k < 23: (1 - 2^-k) - (ec - r), scaled;
        // 23 <= k <= 56: (r - (ec + 2^-k)) + 1, scaled.
        const auto wide = eachRegister<count> ([&] (K k)
                                               { return _mm_or_si128 (_mm_cmplt_epi32 (kInt[k], c->minusOne), _mm_cmpgt_epi32 (kInt[k], c->k56)); });
        const auto middle = eachRegister<count> ([&] (K k)
                                                 { return _mm_andnot_si128 (wide[k], _mm_cmpgt_epi32 (kInt[k], c->k22)); });
        const auto kExponent = eachRegister<count> ([&] (K k)
                                                    { return _mm_slli_epi32 (kInt[k], 23); });
        const auto inversePower = eachRegister<count> ([&] (K k)
                                                       { return asFloats (_mm_sub_epi32 (c->onesExponent, kExponent[k])); }); // 2^-k
        const auto lead = eachRegister<count> ([&] (K k)
                                               { return _mm_sub_ps (c->one, _mm_andnot_ps (asFloats (wide[k]), inversePower[k])); });
        const auto yLowOrWide = eachRegister<count> ([&] (K k)
                                                     { return _mm_sub_ps (lead[k], _mm_sub_ps (ec[k], r[k])); });
        const auto yMiddle = eachRegister<count> ([&] (K k)
                                                  { return _mm_add_ps (_mm_sub_ps (r[k], _mm_add_ps (ec[k], inversePower[k])), c->one); });
        const auto scaled = eachRegister<count> ([&] (K k)
                                                 { return asFloats (_mm_add_epi32 (asInts (choose (middle[k], yMiddle[k], yLowOrWide[k])), kExponent[k])); });
        const auto withK = eachRegister<count> ([&] (K k)
                                                { return _mm_sub_ps (scaled[k], _mm_and_ps (asFloats (wide[k]), c->one)); });

        const auto kIsMinus1 = eachRegister<count> ([&] (K k)
                                                    { return _mm_cmpeq_epi32 (kInt[k], c->minusOne); });
        const auto expm1u = eachRegister<count> ([&] (K k)
                                                 { return choose (reduced[k], choose (kIsMinus1[k], withKMinus1[k], withK[k]), withK0[k]); });

        // tanh: 1 - 2 / (t + 2) from 1 on, -t / (t + 2) below, then x's sign. Below, 0 - t / (t + 2) is
        // the same float, as t is never 0 here.
        const auto ratio = eachRegister<count> ([&] (K k)
                                                { return _mm_div_ps (choose (upper[k], c->two, expm1u[k]), _mm_add_ps (expm1u[k], c->two)); });
        const auto z = eachRegister<count> ([&] (K k)
                                            { return _mm_sub_ps (_mm_and_ps (asFloats (upper[k]), c->one), ratio[k]); });
        return eachRegister<count> ([&] (K k)
                                    { return asFloats (_mm_xor_si128 (asInts (z[k]), xSign[k])); });
    }
} // namespace

Frame exactTanhPair (Frame x) noexcept { return exactTanhOfLanes<0x3, 1> ({ { x } })[0]; }

__m128 exactTanhQuad (__m128 x) noexcept { return exactTanhOfLanes<0xf, 1> ({ { x } })[0]; }

void exactTanhOfFrames (float* frames, int numFrames) noexcept
{
    // Eight frames, four registers, at a time: their chains interleave, so that the processor keeps
    // busy where one register's chain would leave it waiting.
    int f = 0;

    for (; f + 7 < numFrames; f += 8)
    {
        float* const at = frames + 2 * f;
        const auto y = exactTanhOfLanes<0xf, 4> ({ { _mm_loadu_ps (at), _mm_loadu_ps (at + 4), _mm_loadu_ps (at + 8), _mm_loadu_ps (at + 12) } });

        for (std::size_t k = 0; k < 4; ++k)
            _mm_storeu_ps (at + 4 * k, y[k]);
    }

    for (; f + 3 < numFrames; f += 4)
    {
        float* const at = frames + 2 * f;
        const auto y = exactTanhOfLanes<0xf, 2> ({ { _mm_loadu_ps (at), _mm_loadu_ps (at + 4) } });
        _mm_storeu_ps (at, y[0]);
        _mm_storeu_ps (at + 4, y[1]);
    }

    for (; f + 1 < numFrames; f += 2)
        _mm_storeu_ps (frames + 2 * f, exactTanhQuad (_mm_loadu_ps (frames + 2 * f)));

    if (f < numFrames)
    {
        auto* const last = reinterpret_cast<__m64*> (frames + 2 * f);
        _mm_storel_pi (last, exactTanhPair (_mm_loadl_pi (_mm_setzero_ps(), last)));
    }
}

} // namespace tumbrix
