#include "OutputStage.h"

#include <cmath>
#include <emmintrin.h>

// The stage works on four samples at a time in SSE2 registers. Each sample still goes through the
// same single-precision operations in the same order as in the plain per-sample loop,
//     out = (wet × fade × m + dry × (1 − m)) × g, 0 when not finite, then the soft limit,
// so its bits are that loop's: packed and scalar SSE2 arithmetic round alike. The fade, mix and gain
// follow getNextValue sample by sample while they move and are one value each while they do not.

namespace tumbrix
{

namespace
{
    static constexpr float limitKnee = 0.8f;
    static constexpr float limitRange = 0.18f;
    static constexpr float half = 0.5f;
    static constexpr double fadeSeconds = 0.012;
    static constexpr double smoothingSeconds = 0.03;
    static constexpr int lanes = 4;

    // The exponent bits of a float, all set for an infinity or a NaN, and every bit but the sign.
    static constexpr int exponentBits = 0x7f800000;
    static constexpr int magnitudeBits = 0x7fffffff;

    using Glide = OutputStage::Glide;

    float softLimit (float x) noexcept
    {
        const float magnitude = std::abs (x);

        if (magnitude <= limitKnee)
            return x;

        const float limited = limitKnee + limitRange * std::tanh ((magnitude - limitKnee) / limitRange);
        return x < 0.0f ? -limited : limited;
    }

    bool isAboveKnee (float x) noexcept { return std::abs (x) > limitKnee; }

    /** One output sample before the soft limit. */
    float mixSample (float wet, float dry, float fade, float m, float g) noexcept
    {
        const float out = (wet * fade * m + dry * (1.0f - m)) * g;

        // Whatever a block does, the host never receives an infinity or a NaN.
        return std::isfinite (out) ? out : 0.0f;
    }

    /** mixSample for four samples. */
    __m128 mixLanes (__m128 wet, __m128 dry, __m128 fade, __m128 m, __m128 g) noexcept
    {
        const __m128 effected = _mm_mul_ps (_mm_mul_ps (wet, fade), m);
        const __m128 direct = _mm_mul_ps (dry, _mm_sub_ps (_mm_set1_ps (1.0f), m));
        const __m128 out = _mm_mul_ps (_mm_add_ps (effected, direct), g);

        const __m128i exponent = _mm_set1_epi32 (exponentBits);
        const __m128i notFinite = _mm_cmpeq_epi32 (_mm_and_si128 (_mm_castps_si128 (out), exponent), exponent);
        return _mm_andnot_ps (_mm_castsi128_ps (notFinite), out);
    }

    /** Fade, mix and gain while one of them moves: a value per sample. */
    struct Moving
    {
        const float* fade;
        const float* mix;
        const float* gain;

        __m128 fadeLanes (int i) const noexcept { return _mm_load_ps (fade + i); }
        __m128 mixLanes (int i) const noexcept { return _mm_load_ps (mix + i); }
        __m128 gainLanes (int i) const noexcept { return _mm_load_ps (gain + i); }
        float fadeAt (int i) const noexcept { return fade[i]; }
        float mixAt (int i) const noexcept { return mix[i]; }
        float gainAt (int i) const noexcept { return gain[i]; }
    };

    /** Fade, mix and gain while none of them moves: one value each for the whole chunk. */
    struct Steady
    {
        float fade;
        float mix;
        float gain;

        __m128 fadeLanes (int) const noexcept { return _mm_set1_ps (fade); }
        __m128 mixLanes (int) const noexcept { return _mm_set1_ps (mix); }
        __m128 gainLanes (int) const noexcept { return _mm_set1_ps (gain); }
        float fadeAt (int) const noexcept { return fade; }
        float mixAt (int) const noexcept { return mix; }
        float gainAt (int) const noexcept { return gain; }
    };

    /** Where one chunk of the stage reads and writes. The host's right channel is null for a mono output. */
    struct StageBuffers
    {
        const float* wetL;
        const float* wetR;
        const float* dryL;
        const float* dryR;
        float* hostLeft;
        float* hostRight;
        float* dryMean;
        float* wetMean;
    };

    void writeSample (const StageBuffers& io, int i, float l, float r) noexcept
    {
        const float mean = (l + r) * half;

        if (io.hostRight == nullptr)
        {
            io.hostLeft[i] = mean;
        }
        else
        {
            io.hostLeft[i] = l;
            io.hostRight[i] = r;
        }

        io.wetMean[i] = mean;
    }

    /** Mixes, writes and soft-limits n samples (1 to 32), filling the two means for the scope. */
    template <typename Settings>
    void mixChunk (const StageBuffers& io, const Settings& settings, int n) noexcept
    {
        // The output before the soft limit, for the samples that turn out to need it.
        alignas (16) float outL[maxChunk];
        alignas (16) float outR[maxChunk];

        const __m128 halves = _mm_set1_ps (half);
        const __m128 knee = _mm_set1_ps (limitKnee);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (magnitudeBits));
        const int packed = n - n % lanes;
        __m128 aboveKnee = _mm_setzero_ps();

        // Written first as if nothing were above the knee: with no call inside, the loop keeps its
        // constants in registers.
        for (int i = 0; i < packed; i += lanes)
        {
            const __m128 f = settings.fadeLanes (i);
            const __m128 m = settings.mixLanes (i);
            const __m128 g = settings.gainLanes (i);
            const __m128 dl = _mm_loadu_ps (io.dryL + i);
            const __m128 dr = _mm_loadu_ps (io.dryR + i);
            const __m128 l = mixLanes (_mm_loadu_ps (io.wetL + i), dl, f, m, g);
            const __m128 r = mixLanes (_mm_loadu_ps (io.wetR + i), dr, f, m, g);
            const __m128 mean = _mm_mul_ps (_mm_add_ps (l, r), halves);

            aboveKnee = _mm_or_ps (aboveKnee, _mm_cmpgt_ps (_mm_and_ps (l, magnitude), knee));
            aboveKnee = _mm_or_ps (aboveKnee, _mm_cmpgt_ps (_mm_and_ps (r, magnitude), knee));
            _mm_store_ps (outL + i, l);
            _mm_store_ps (outR + i, r);

            if (io.hostRight == nullptr)
            {
                _mm_storeu_ps (io.hostLeft + i, mean);
            }
            else
            {
                _mm_storeu_ps (io.hostLeft + i, l);
                _mm_storeu_ps (io.hostRight + i, r);
            }

            _mm_store_ps (io.wetMean + i, mean);
            _mm_store_ps (io.dryMean + i, _mm_mul_ps (_mm_add_ps (dl, dr), halves));
        }

        bool limit = _mm_movemask_ps (aboveKnee) != 0;

        for (int i = packed; i < n; ++i)
        {
            outL[i] = mixSample (io.wetL[i], io.dryL[i], settings.fadeAt (i), settings.mixAt (i), settings.gainAt (i));
            outR[i] = mixSample (io.wetR[i], io.dryR[i], settings.fadeAt (i), settings.mixAt (i), settings.gainAt (i));
            writeSample (io, i, outL[i], outR[i]);
            io.dryMean[i] = (io.dryL[i] + io.dryR[i]) * half;
            limit = limit || isAboveKnee (outL[i]) || isAboveKnee (outR[i]);
        }

        // Then the samples above the knee are limited and written again, one library tanh each.
        if (limit)
            for (int i = 0; i < n; ++i)
                if (isAboveKnee (outL[i]) || isAboveKnee (outR[i]))
                    writeSample (io, i, softLimit (outL[i]), softLimit (outR[i]));
    }

    /** The next n values of a glide, as n calls of getNextValue give them. */
    void nextValues (Glide& glide, float* values, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            values[i] = glide.getNextValue();
    }

    /** The recipe-change fade over n samples: one step down while a change is pending, one step up
    otherwise, between 0 and 1. Returns the last value.
*/
    float nextFades (float fade, bool falling, float step, float* values, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            fade = falling ? juce::jmax (fade - step, 0.0f) : juce::jmin (fade + step, 1.0f);
            values[i] = fade;
        }

        return fade;
    }
    /** The chunk's dry and output means into the scope's rings, in at most two runs split where the
    position wraps. */
    void writeScope (ScopeRings& scope, const float* dryMean, const float* wetMean, int n) noexcept
    {
        int pos = scope.write.load (std::memory_order_relaxed);

        // Only this stage moves the position; one set from elsewhere that is off the ring starts again at 0.
        if (pos < 0 || pos >= ScopeRings::size)
            pos = 0;

        for (int k = 0; k < n;)
        {
            const int run = juce::jmin (n - k, ScopeRings::size - pos);

#pragma GCC unroll 4
            for (int j = 0; j < run; ++j)
            {
                scope.dry[(size_t) (pos + j)].store (dryMean[k + j], std::memory_order_relaxed);
                scope.wet[(size_t) (pos + j)].store (wetMean[k + j], std::memory_order_relaxed);
            }

            k += run;
            pos = pos + run == ScopeRings::size ? 0 : pos + run;
        }

        scope.write.store (pos, std::memory_order_relaxed);
    }
} // namespace

void OutputStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    mixGlide.reset (sampleRate, smoothingSeconds);
    gainGlide.reset (sampleRate, smoothingSeconds);
}

void OutputStage::startAt (float mix, float outDecibels) noexcept
{
    mixGlide.setCurrentAndTargetValue (mix);
    gainGlide.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outDecibels));
}

void OutputStage::process (const float* const* wet,
                           const float* const* dry,
                           float* const* host,
                           int numChannels,
                           int n,
                           float mix,
                           float outDecibels,
                           Fade& fade,
                           ScopeRings& scope) noexcept
{
    mixGlide.setTargetValue (mix);
    gainGlide.setTargetValue (juce::Decibels::decibelsToGain (outDecibels));

    const auto step = (float) (1.0 / (sampleRate * fadeSeconds));

    alignas (16) float dryMean[maxChunk];
    alignas (16) float wetMean[maxChunk];

    const StageBuffers io { wet[0], wet[1], dry[0], dry[1], host[0], numChannels == 1 ? nullptr : host[1], dryMean, wetMean };

    // At its end the fade stays there, 0 − step clamping to 0 and 1 + step to 1; a glide that has
    // arrived gives its target.
    const float fadeEnd = fade.falling ? 0.0f : 1.0f;

    if (fade.value == fadeEnd && step > 0.0f && ! mixGlide.isSmoothing() && ! gainGlide.isSmoothing())
    {
        fade.value = fadeEnd;
        mixChunk (io, Steady { fadeEnd, mixGlide.getTargetValue(), gainGlide.getTargetValue() }, n);
    }
    else
    {
        alignas (16) float fades[maxChunk];
        alignas (16) float mixes[maxChunk];
        alignas (16) float gains[maxChunk];

        fade.value = nextFades (fade.value, fade.falling, step, fades, n);
        nextValues (mixGlide, mixes, n);
        nextValues (gainGlide, gains, n);
        mixChunk (io, Moving { fades, mixes, gains }, n);
    }

    writeScope (scope, dryMean, wetMean, n);
}

} // namespace tumbrix
