#include "StereoReverb.h"

#include <emmintrin.h>

#include <algorithm>
#include <utility>

namespace tumbrix
{
namespace
{
    static constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr short allPassTunings[] = { 556, 441, 341, 225 };
    static constexpr int stereoSpread = 23;
    static constexpr int tuningRate = 44100;
    static constexpr double smoothSeconds = 0.01;
    static constexpr int numLanes = 4;
    static constexpr int chunkCapacity = 32;
    // Samples readable past a chunk's window, so that a chunk's last four-sample step loads whole registers.
    static constexpr int windowPadding = numLanes - 1;
    static constexpr int numAllPassesPerSide = 4;

    // The framework's denormal guard, which changes values and so must stay: add and take away 0.1.
    inline __m128 guardLanes (__m128 x) noexcept
    {
        const __m128 tenth = _mm_set1_ps (0.1f);
        return _mm_sub_ps (_mm_add_ps (x, tenth), tenth);
    }

    /** The per-sample values of one chunk the combs share, with room for a register's load past the chunk. */
    struct CombValues
    {
        alignas (16) float damp[chunkCapacity];
        alignas (16) float keep[chunkCapacity];
        alignas (16) float feedback[chunkCapacity];
        alignas (16) float input[chunkCapacity];
        // Damping and feedback hold still over the chunk: then only their first values are used.
        bool steady = false;
    };

    /** Four consecutive samples of one value, or one value in every lane where it holds still. */
    struct StepValues
    {
        __m128 damp, keep, feedback, input;
    };

    template <int s>
    inline __m128 lane (__m128 x) noexcept
    {
        return _mm_shuffle_ps (x, x, _MM_SHUFFLE (s, s, s, s));
    }

    constexpr int numCombGroups = 4;
    constexpr int numCombLines = numCombGroups * numLanes;

    /** Sample s of a four-sample step: lines holds one sample of four combs to a register. */
    template <bool steady, int s>
    inline void runCombSample (__m128* lines, __m128* state, const StepValues& values) noexcept
    {
        const __m128 damp = steady ? values.damp : lane<s> (values.damp);
        const __m128 keep = steady ? values.keep : lane<s> (values.keep);
        const __m128 feedbackLevel = steady ? values.feedback : lane<s> (values.feedback);
        const __m128 input = lane<s> (values.input);

        for (int g = 0; g < numCombGroups; ++g)
        {
            __m128& sample = lines[g * numLanes + s];
            state[g] = guardLanes (_mm_add_ps (_mm_mul_ps (sample, keep), _mm_mul_ps (state[g], damp)));
            sample = guardLanes (_mm_add_ps (input, _mm_mul_ps (state[g], feedbackLevel)));
        }
    }

    template <bool steady, int... s>
    inline void runCombSamples (__m128* lines, __m128* state, const StepValues& values, std::integer_sequence<int, s...>) noexcept
    {
        (runCombSample<steady, s> (lines, state, values), ...);
    }

    /** Four samples of the sixteen combs (left 0-7, then right 0-7), of which the first count are
        the chunk's: the reads are transposed so that each register holds one sample of four combs,
        in which the steps of CombFilter::process run in order, and the writes are transposed back.
        Lanes past count are written back as they were read. The outputs are summed per sample from
        0 in comb order, as processStereo accumulates them.
    */
    template <bool steady, int count>
    inline void runCombStep (float* const* windows, int i, __m128* state, const CombValues& values, float* sumLeft, float* sumRight) noexcept
    {
        __m128 lines[numCombLines];

        for (int c = 0; c < numCombLines; ++c)
            lines[c] = _mm_loadu_ps (windows[c] + i);

        __m128 outLeft = _mm_setzero_ps(), outRight = _mm_setzero_ps();

        for (int c = 0; c < numCombLines / 2; ++c)
        {
            outLeft = _mm_add_ps (outLeft, lines[c]);
            outRight = _mm_add_ps (outRight, lines[numCombLines / 2 + c]);
        }

        _mm_store_ps (sumLeft + i, outLeft);
        _mm_store_ps (sumRight + i, outRight);

        for (int g = 0; g < numCombGroups; ++g)
            _MM_TRANSPOSE4_PS (lines[g * numLanes], lines[g * numLanes + 1], lines[g * numLanes + 2], lines[g * numLanes + 3]);

        const StepValues stepValues { steady ? _mm_set1_ps (values.damp[0]) : _mm_load_ps (values.damp + i),
                                      steady ? _mm_set1_ps (values.keep[0]) : _mm_load_ps (values.keep + i),
                                      steady ? _mm_set1_ps (values.feedback[0]) : _mm_load_ps (values.feedback + i),
                                      _mm_load_ps (values.input + i) };
        runCombSamples<steady> (lines, state, stepValues, std::make_integer_sequence<int, count>());

        for (int g = 0; g < numCombGroups; ++g)
            _MM_TRANSPOSE4_PS (lines[g * numLanes], lines[g * numLanes + 1], lines[g * numLanes + 2], lines[g * numLanes + 3]);

        for (int c = 0; c < numCombLines; ++c)
            _mm_storeu_ps (windows[c] + i, lines[c]);
    }

    template <bool steady>
    void runCombSteps (float* const* windows, __m128* state, const CombValues& values, float* sumLeft, float* sumRight, int n) noexcept
    {
        int i = 0;

        for (; i + numLanes <= n; i += numLanes)
            runCombStep<steady, numLanes> (windows, i, state, values, sumLeft, sumRight);

        switch (n - i)
        {
            case 1:
                runCombStep<steady, 1> (windows, i, state, values, sumLeft, sumRight);
                break;
            case 2:
                runCombStep<steady, 2> (windows, i, state, values, sumLeft, sumRight);
                break;
            case 3:
                runCombStep<steady, 3> (windows, i, state, values, sumLeft, sumRight);
                break;
            default:
                break;
        }
    }

    /** The combs over one chunk; each window holds numLanes - 1 readable samples past the chunk. */
    void runCombs (float* const* windows, float* last, const CombValues& values, float* sumLeft, float* sumRight, int n) noexcept
    {
        __m128 state[numCombGroups];

        for (int g = 0; g < numCombGroups; ++g)
            state[g] = _mm_load_ps (last + g * numLanes);

        if (values.steady)
            runCombSteps<true> (windows, state, values, sumLeft, sumRight, n);
        else
            runCombSteps<false> (windows, state, values, sumLeft, sumRight, n);

        for (int g = 0; g < numCombGroups; ++g)
            _mm_store_ps (last + g * numLanes, state[g]);
    }

    /** Four samples of the four all-passes of both channels (left 0-3, then right 0-3) in series, as
        AllPassFilter::process runs them per sample: the four samples at once, since no read in the
        chunk sees the chunk's own writes. Where only the first count are the chunk's, the window
        keeps what it held past them.
    */
    template <bool partial>
    inline void runAllPassStep (float* const* windows, int i, __m128* signal, int count) noexcept
    {
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 inChunk = partial ? _mm_castsi128_ps (_mm_cmplt_epi32 (_mm_setr_epi32 (0, 1, 2, 3), _mm_set1_epi32 (count))) : _mm_setzero_ps();

        for (int j = 0; j < numAllPassesPerSide; ++j)
        {
            for (int side = 0; side < 2; ++side)
            {
                float* const window = windows[side * numAllPassesPerSide + j] + i;
                const __m128 input = signal[side];
                const __m128 bufferedValue = _mm_loadu_ps (window);
                __m128 written = guardLanes (_mm_add_ps (input, _mm_mul_ps (bufferedValue, half)));

                if (partial)
                    written = _mm_or_ps (_mm_and_ps (inChunk, written), _mm_andnot_ps (inChunk, bufferedValue));

                _mm_storeu_ps (window, written);
                signal[side] = _mm_sub_ps (bufferedValue, input);
            }
        }
    }

    /** The all-passes over one chunk, taking the comb sums and leaving the reverb's outputs. */
    void runAllPasses (float* const* windows, float* signalLeft, float* signalRight, int n) noexcept
    {
        for (int i = 0; i < n; i += numLanes)
        {
            __m128 signal[2] = { _mm_load_ps (signalLeft + i), _mm_load_ps (signalRight + i) };

            if (n - i < numLanes)
                runAllPassStep<true> (windows, i, signal, n - i);
            else
                runAllPassStep<false> (windows, i, signal, numLanes);

            _mm_store_ps (signalLeft + i, signal[0]);
            _mm_store_ps (signalRight + i, signal[1]);
        }
    }

    /** Copies a few samples without a library call: most chunks copy none. */
    // Four entries of the 16-byte aligned position and size arrays, as one register.
    inline __m128i* lanesAt (int* p) noexcept { return static_cast<__m128i*> (static_cast<void*> (p)); }

    inline void copySamples (float* destination, const float* source, int count) noexcept
    {
        int k = 0;

        for (; k + numLanes <= count; k += numLanes)
            _mm_storeu_ps (destination + k, _mm_loadu_ps (source + k));

        for (; k < count; ++k)
            destination[k] = source[k];
    }

    /** A smoothed value's next n values: the same getNextValue calls, skipped when it holds still. */
    void fillValues (juce::SmoothedValue<float>& value, float* out, int n) noexcept
    {
        if (! value.isSmoothing())
        {
            // getNextValue returns the target then.
            std::fill_n (out, n, value.getTargetValue());
            return;
        }

        for (int i = 0; i < n; ++i)
            out[i] = value.getNextValue();
    }

} // namespace

void StereoReverb::openWindows (float** windows, int n) noexcept
{
    float* const samples = storage.data();
    const __m128i chunk = _mm_set1_epi32 (n);
    int wrapping = 0;

    for (int k = 0; k < numLines; k += numLanes)
    {
        const __m128i past = _mm_sub_epi32 (_mm_add_epi32 (_mm_load_si128 (lanesAt (positions + k)), chunk), _mm_load_si128 (lanesAt (lineSizes + k)));
        wrapping |= _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (past, _mm_setzero_si128()))) << k;
    }

    for (int k = 0; wrapping != 0; ++k, wrapping >>= 1)
        if ((wrapping & 1) != 0)
            copySamples (samples + lineStarts[k] + lineSizes[k], samples + lineStarts[k], positions[k] + n - lineSizes[k]);

    for (int k = 0; k < numLines; ++k)
        windows[k] = samples + lineStarts[k] + positions[k];
}

void StereoReverb::advanceLines (int n) noexcept
{
    const __m128i chunk = _mm_set1_epi32 (n);
    int wrapped = 0;

    for (int k = 0; k < numLines; k += numLanes)
    {
        auto* const at = lanesAt (positions + k);
        const __m128i size = _mm_load_si128 (lanesAt (lineSizes + k));
        const __m128i moved = _mm_add_epi32 (_mm_load_si128 (at), chunk);
        const __m128i atEnd = _mm_andnot_si128 (_mm_cmplt_epi32 (moved, size), _mm_set1_epi32 (-1));
        _mm_store_si128 (at, _mm_sub_epi32 (moved, _mm_and_si128 (atEnd, size)));
        wrapped |= _mm_movemask_ps (_mm_castsi128_ps (atEnd)) << k;
    }

    float* const samples = storage.data();

    for (int k = 0; wrapped != 0; ++k, wrapped >>= 1)
        if ((wrapped & 1) != 0)
            copySamples (samples + lineStarts[k], samples + lineStarts[k] + lineSizes[k], positions[k]);
}

StereoReverb::StereoReverb()
{
    static_assert (maxBlock == chunkCapacity && numAllPasses == numAllPassesPerSide && numLines % numLanes == 0);
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void StereoReverb::setParameters (const Parameters& newParams) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParams.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

    gain = newParams.freezeMode >= 0.5f ? 0.0f : 0.015f;
    parameters = newParams;
    updateDamping();
}

void StereoReverb::updateDamping() noexcept
{
    const float roomScaleFactor = 0.28f;
    const float roomOffset = 0.7f;
    const float dampScaleFactor = 0.4f;

    if (parameters.freezeMode >= 0.5f)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * dampScaleFactor);
        feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
    }
}

void StereoReverb::setSampleRate (double sampleRate)
{
    const int intSampleRate = (int) sampleRate;
    // Below about 200 Hz the framework's shortest line has no sample and it divides by zero; one sample here.
    auto lengthFor = [intSampleRate] (int tuning)
    { return std::max (1, (intSampleRate * tuning) / tuningRate); };

    int newSizes[numLines];

    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < numCombs; ++i)
            newSizes[side * numCombs + i] = lengthFor (combTunings[i] + side * stereoSpread);

        for (int i = 0; i < numAllPasses; ++i)
            newSizes[2 * numCombs + side * numAllPasses + i] = lengthFor (allPassTunings[i] + side * stereoSpread);
    }

    // As the framework's lines: one whose length changes starts again at 0, every one is emptied.
    int total = 0;
    chunkLimit = maxBlock;

    for (int k = 0; k < numLines; ++k)
    {
        if (newSizes[k] != lineSizes[k])
            positions[k] = 0;

        lineSizes[k] = newSizes[k];
        lineStarts[k] = total;
        total += lineSizes[k] + chunkCapacity + windowPadding;
        chunkLimit = std::min (chunkLimit, lineSizes[k]);
    }

    storage.assign ((size_t) total, 0.0f);
    std::fill (std::begin (combLast), std::end (combLast), 0.0f);

    damping.reset (sampleRate, smoothSeconds);
    feedback.reset (sampleRate, smoothSeconds);
    dryGain.reset (sampleRate, smoothSeconds);
    wetGain1.reset (sampleRate, smoothSeconds);
    wetGain2.reset (sampleRate, smoothSeconds);
}

void StereoReverb::reset() noexcept
{
    // Like the framework's reset, this empties the lines but leaves their positions where they are.
    std::fill (storage.begin(), storage.end(), 0.0f);
    std::fill (std::begin (combLast), std::end (combLast), 0.0f);
}

void StereoReverb::processStereo (float* left, float* right, int n) noexcept
{
    // Splitting a run into chunks changes nothing: the framework works sample by sample.
    const int chunk = chunkLimit;

    for (int start = 0; start < n; start += chunk)
        processBlock (left + start, right + start, std::min (chunk, n - start));
}

void StereoReverb::processBlock (float* left, float* right, int n) noexcept
{
    CombValues values;

    if (n % numLanes != 0)
    {
        // The last register's lanes past the chunk are loaded but never used.
        const int lastStep = n - n % numLanes;

        for (float* v : { values.damp, values.keep, values.feedback, values.input })
            _mm_store_ps (v + lastStep, _mm_setzero_ps());
    }

    values.steady = ! damping.isSmoothing() && ! feedback.isSmoothing();
    fillValues (damping, values.damp, values.steady ? 1 : n);
    fillValues (feedback, values.feedback, values.steady ? 1 : n);

    for (int i = 0; i < (values.steady ? 1 : n); ++i)
        values.keep[i] = 1.0f - values.damp[i];

    const __m128 gains = _mm_set1_ps (gain);
    int i = 0;

    for (; i + numLanes <= n; i += numLanes)
        _mm_store_ps (values.input + i, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (left + i), _mm_loadu_ps (right + i)), gains));

    for (int j = i; j < n; ++j)
        values.input[j] = (left[j] + right[j]) * gain;

    alignas (16) float dry[chunkCapacity], wet1[chunkCapacity], wet2[chunkCapacity];
    fillValues (dryGain, dry, n);
    fillValues (wetGain1, wet1, n);
    fillValues (wetGain2, wet2, n);

    float* windows[numLines];
    openWindows (windows, n);

    alignas (16) float outLeft[chunkCapacity], outRight[chunkCapacity];
    runCombs (windows, combLast, values, outLeft, outRight, n);
    runAllPasses (windows + 2 * numCombs, outLeft, outRight, n);
    advanceLines (n);

    for (i = 0; i + numLanes <= n; i += numLanes)
    {
        const __m128 oL = _mm_load_ps (outLeft + i), oR = _mm_load_ps (outRight + i);
        const __m128 w1 = _mm_load_ps (wet1 + i), w2 = _mm_load_ps (wet2 + i), d = _mm_load_ps (dry + i);
        _mm_storeu_ps (left + i, _mm_add_ps (_mm_add_ps (_mm_mul_ps (oL, w1), _mm_mul_ps (oR, w2)), _mm_mul_ps (_mm_loadu_ps (left + i), d)));
        // Read after left is written, as the framework does: one buffer may serve both channels.
        _mm_storeu_ps (right + i, _mm_add_ps (_mm_add_ps (_mm_mul_ps (oR, w1), _mm_mul_ps (oL, w2)), _mm_mul_ps (_mm_loadu_ps (right + i), d)));
    }

    for (; i < n; ++i)
    {
        const float l = left[i];
        left[i] = outLeft[i] * wet1[i] + outRight[i] * wet2[i] + l * dry[i];
        right[i] = outRight[i] * wet1[i] + outLeft[i] * wet2[i] + right[i] * dry[i];
    }
}

} // namespace tumbrix
