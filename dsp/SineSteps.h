#pragma once

#include <juce_core/juce_core.h>

#include <emmintrin.h>

#include <cmath>

namespace tumbrix
{

static constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** The fractional part of a non-negative phase, as std::fmod gives it: x - trunc (x) is exact below 2^63. */
inline double frac (double x) noexcept { return x - (double) (long long) x; }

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

} // namespace tumbrix
