/*
 * Runs left and right through one state-variable filter with two integrators per channel and
 * writes back its low-pass, band-pass or high-pass output. Changes of cutoff, resonance or sample
 * rate refresh the coefficients at once, without smoothing, while the integrator states carry over
 * from chunk to chunk. Given a chorus, process also fills in its delay times, for that chorus's
 * own process call on the same chunk.
 */
#include "StereoFilter.h"

#include <emmintrin.h>

namespace tumbrix
{

void StereoFilter::setCutoffFrequency (float newFrequencyHz) noexcept
{
    cutoffFrequency = newFrequencyHz;
    update();
}

void StereoFilter::setResonance (float newResonance) noexcept
{
    resonance = newResonance;
    update();
}

void StereoFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
    update();
}

void StereoFilter::reset() noexcept
{
    s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
}

void StereoFilter::update() noexcept
{
    // The same expressions, in the same precisions, as StateVariableTPTFilter::update.
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
    // Resonance must be above zero and the cutoff below half the sample rate, where the tangent
    // has its pole. A cutoff at a quarter of the rate gives g = 1; with resonance 0.707, r2 is
    // 1.414 and h 0.293.
    r2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
}

void StereoFilter::process (float* left, float* right, int n, StereoChorus* delaysAlongside) noexcept
{
    // Lane 0 is left, lane 1 right; per lane the operations are the framework's processSample, in order.
    const __m128 vg = _mm_set1_ps (g);
    const __m128 vgr2 = _mm_set1_ps (g + r2);
    const __m128 vh = _mm_set1_ps (h);
    __m128 ls1 = _mm_setr_ps (s1[0], s1[1], 0.0f, 0.0f);
    __m128 ls2 = _mm_setr_ps (s2[0], s2[1], 0.0f, 0.0f);

    auto run = [&] (auto pick)
    {
        for (int i = 0; i < n; ++i)
        {
            // n must also fit the block size the chorus was prepared with, as computeDelay writes
            // into arrays of that length.
            if (delaysAlongside != nullptr)
                delaysAlongside->computeDelay (i);

            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
            // Multiplying by h solves the loop in which the high-pass depends on this same
            // sample's other outputs. From cleared states, g = 1, h = 0.293 and x = 1 give 0.293
            // at all three outputs and leave 0.586 in both states.
            const __m128 yHP = _mm_mul_ps (vh, _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (ls1, vgr2)), ls2));
            const __m128 yBP = _mm_add_ps (_mm_mul_ps (yHP, vg), ls1);
            ls1 = _mm_add_ps (_mm_mul_ps (yHP, vg), yBP);
            const __m128 yLP = _mm_add_ps (_mm_mul_ps (yBP, vg), ls2);
            ls2 = _mm_add_ps (_mm_mul_ps (yBP, vg), yLP);
            const __m128 y = pick (yLP, yBP, yHP);
            _mm_store_ss (left + i, y);
            _mm_store_ss (right + i, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    };

    if (filterType == Type::bandpass)
        run ([] (__m128, __m128 bp, __m128)
             { return bp; });
    else if (filterType == Type::highpass)
        run ([] (__m128, __m128, __m128 hp)
             { return hp; });
    else
        run ([] (__m128 lp, __m128, __m128)
             { return lp; });

    alignas (16) float store[4];
    _mm_store_ps (store, ls1);
    s1[0] = store[0];
    s1[1] = store[1];
    _mm_store_ps (store, ls2);
    s2[0] = store[0];
    s2[1] = store[1];
}

} // namespace tumbrix
