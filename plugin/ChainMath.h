#pragma once

#include "StereoFrame.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

/** Small pieces of arithmetic the blocks of both dice share. */
namespace tumbrix::chain
{

static constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** Samples each long line (ECHO's, STUTTER's) holds beyond its three seconds; the longest delay
    or slice stays this far inside it. */
static constexpr int longLineGuard = 4;

/** The fractional part of a non-negative phase, as std::fmod gives it: x - trunc (x) is exact below 2^63. */
inline double frac (double x) noexcept { return x - (double) (long long) x; }

/** Phase advance of a tempo-locked clock over one chunk of n samples, in cycles. */
inline double cyclesPerChunk (int n, double sampleRate, double bpm, double beatsPerCycle) noexcept
{
    return ((n / sampleRate) * bpm / 60.0) / beatsPerCycle;
}

/** (float) std::sin of a steadily advancing angle, to the bit, with one library sine and cosine per
    chunk instead of a sine per sample. Over the at most 32 samples of a chunk the rotating phasor
    stays within about 1e-14 of the library's sine; only where a value within the tolerance of it
    could round to another float (about 1 sample in 5000) is the library sine of the caller's own
    angle expression used.
*/
class SineSteps
{
public:
    SineSteps (double firstAngle, double anglePerSample) noexcept
        : s (std::sin (firstAngle))
        , c (std::cos (firstAngle))
        , stepS (std::sin (anglePerSample))
        , stepC (std::cos (anglePerSample))
    {
    }

    template <typename AngleFunction>
    float next (AngleFunction exactAngle) noexcept
    {
        const double value = s;
        const double rotated = s * stepC + c * stepS;
        c = c * stepC - s * stepS;
        s = rotated;

        // Every value within the tolerance rounds to the same float, and so does the library's sine.
        const auto low = (float) (value - tolerance);
        return low == (float) (value + tolerance) ? low : (float) std::sin (exactAngle());
    }

private:
    static constexpr double tolerance = 1.0e-12;
    double s, c;
    const double stepS, stepC;
};

/** Two SineSteps side by side, in the two lanes of one SSE2 register: the same double operations
    per lane, so the same floats, for about the cost of one.
*/
class SineStepsPair
{
public:
    SineStepsPair (double firstAngle0, double firstAngle1, double anglePerSample0, double anglePerSample1) noexcept
        : s (_mm_setr_pd (std::sin (firstAngle0), std::sin (firstAngle1)))
        , c (_mm_setr_pd (std::cos (firstAngle0), std::cos (firstAngle1)))
        , stepS (_mm_setr_pd (std::sin (anglePerSample0), std::sin (anglePerSample1)))
        , stepC (_mm_setr_pd (std::cos (anglePerSample0), std::cos (anglePerSample1)))
    {
    }

    /** Both lanes' next values, in lanes 0 and 1; exactAngle (lane) is the angle of that lane's value,
        for the rare value the tolerance does not settle.
    */
    template <typename AngleFunction>
    __m128 next (AngleFunction exactAngle) noexcept
    {
        const __m128d value = s;
        const __m128d rotated = _mm_add_pd (_mm_mul_pd (s, stepC), _mm_mul_pd (c, stepS));
        c = _mm_sub_pd (_mm_mul_pd (c, stepC), _mm_mul_pd (s, stepS));
        s = rotated;

        const __m128d tolerance = _mm_set1_pd (toleranceValue);
        const __m128 low = _mm_cvtpd_ps (_mm_sub_pd (value, tolerance));
        const __m128 high = _mm_cvtpd_ps (_mm_add_pd (value, tolerance));

        if ((_mm_movemask_ps (_mm_cmpeq_ps (low, high)) & 3) == 3)
            return low;

        alignas (16) float lanes[4];
        alignas (16) float highLanes[4];
        _mm_store_ps (lanes, low);
        _mm_store_ps (highLanes, high);

        for (int lane = 0; lane < 2; ++lane)
            if (! (lanes[lane] == highLanes[lane]))
                lanes[lane] = (float) std::sin (exactAngle (lane));

        return _mm_load_ps (lanes);
    }

private:
    static constexpr double toleranceValue = 1.0e-12;
    __m128d s, c;
    const __m128d stepS, stepC;
};

/** The first n samples of both channels, for the framework's processors. */
inline juce::dsp::AudioBlock<float> chunkOf (juce::AudioBuffer<float>& buffer, int n)
{
    return juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) n);
}

/** Linear interpolation in two circular lines of the same length, such as a stereo line's left and
    right, at one fractional read position p in [0, length): the first line's value in lane 0 of the
    frame, the second's in lane 1.
*/
inline tumbrix::Frame readLines (const float* first, const float* second, int length, float p) noexcept
{
    // p lies in [0, length]; it reaches length only when a tiny negative position rounds up.
    const int whole = (int) p;
    const int i0 = whole >= length ? whole - length : whole;
    const int i1 = i0 + 1 < length ? i0 + 1 : 0;
    const tumbrix::Frame f = _mm_set1_ps (p - std::floor (p));
    const tumbrix::Frame at0 = tumbrix::frameOf (first[i0], second[i0]);
    const tumbrix::Frame at1 = tumbrix::frameOf (first[i1], second[i1]);
    return _mm_add_ps (at0, _mm_mul_ps (_mm_sub_ps (at1, at0), f));
}

/** readLines at four consecutive read positions p[0] to p[3], each lane's arithmetic readLines's:
    the index and fraction work four positions at a time.
*/
inline tumbrix::TwoQuads readLinesFour (const float* first, const float* second, int length, const float* p) noexcept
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

} // namespace tumbrix::chain
