/*
 * Adds a stereo reverb in place: the two inputs are summed to mono, fed to eight parallel damped
 * combs per channel, and each channel's sum then passes through four all-passes in series.
 * setParameters sets smoothed targets, setSampleRate sizes the delay lines, and processStereo
 * advances both. Each line keeps its own position, so the tail carries over from one call to the
 * next.
 */
#include "StereoReverb.h"

#include <emmintrin.h>

namespace tumbrix
{
namespace
{
    // Line lengths in samples at tuningRate; setSampleRate scales them. The right channel's lines
    // are stereoSpread longer, so the two tails differ.
    static constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr short allPassTunings[] = { 556, 441, 341, 225 };
    static constexpr int stereoSpread = 23;
    static constexpr int tuningRate = 44100;
    static constexpr double smoothSeconds = 0.01;

    // The framework's denormal guard, which changes values and so must stay: add and take away 0.1.
    inline float guard (float x) noexcept
    {
        // Near 0.1 a float cannot hold a tiny addition, so 1e-20 comes back as 0. Floating-point
        // options that let the compiler cancel the two steps would undo this.
        x += 0.1f;
        x -= 0.1f;
        return x;
    }
} // namespace

void StereoReverb::Line::setSize (int newSize)
{
    if (newSize != size)
    {
        // The old position could lie beyond the end of a shorter buffer. With an unchanged size
        // the position stays and only the contents are cleared.
        index = 0;
        buffer.assign ((size_t) newSize, 0.0f);
        size = newSize;
    }

    clear();
}

void StereoReverb::Line::clear() noexcept
{
    last = 0.0f;
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

StereoReverb::StereoReverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void StereoReverb::setParameters (const Parameters& newParams) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParams.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
    // The two wet gains add up to wet at any width. wetLevel 0.5 and width 0.5 give wet 1.5 and
    // gains of 1.125 and 0.375; width 1 leaves no crossfeed, and width 0 makes both wet sides
    // equal.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

    gain = newParams.freezeMode >= 0.5f ? 0.0f : 0.015f;
    // Stored before updateDamping, which reads the new values from here.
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
        // Freeze: with full feedback and no damping the combs keep circulating what they hold,
        // while setParameters shuts off new input. Otherwise a roomSize from 0 to 1 gives a
        // feedback of 0.7 to 0.98, so the tail dies away.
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

    for (int i = 0; i < numCombs; ++i)
    {
        // The division rounds down: at 48000 Hz the first comb gets 48000 * 1116 / 44100 = 1214
        // samples. setSize also clears the line, so calling this ends any sounding tail.
        comb[0][i].setSize ((intSampleRate * combTunings[i]) / tuningRate);
        comb[1][i].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / tuningRate);
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPass[0][i].setSize ((intSampleRate * allPassTunings[i]) / tuningRate);
        allPass[1][i].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / tuningRate);
    }

    // Each smoother also jumps to its current target here, so nothing glides after a rate change.
    damping.reset (sampleRate, smoothSeconds);
    feedback.reset (sampleRate, smoothSeconds);
    dryGain.reset (sampleRate, smoothSeconds);
    wetGain1.reset (sampleRate, smoothSeconds);
    wetGain2.reset (sampleRate, smoothSeconds);
}

void StereoReverb::reset() noexcept
{
    // Like the framework's reset, this empties the lines but leaves their positions where they are.
    for (auto& channel : comb)
        for (auto& c : channel)
            c.clear();

    for (auto& channel : allPass)
        for (auto& a : channel)
            a.clear();
}

float StereoReverb::Line::passOne (float input) noexcept
{
    // AllPassFilter::process.
    const float bufferedValue = buffer[(size_t) index];
    // An input of 1 into an empty line returns -1 and stores 1; size samples later, with silent
    // input, the line returns 1 and stores 0.5.
    buffer[(size_t) index] = guard (input + (bufferedValue * 0.5f));

    if (++index == size)
        index = 0;

    return bufferedValue - input;
}

void StereoReverb::processStereo (float* left, float* right, int n) noexcept
{
    // The sixteen combs (left 0-7, then right 0-7) in the lanes of four registers; per lane the
    // operations are CombFilter::process's, in order.
    constexpr int numLanes = 4;
    constexpr int numGroups = 2 * numCombs / numLanes;
    // Treats the two rows of comb as one run of sixteen, so combs[numCombs] is the right channel's
    // first comb.
    Line* const combs = &comb[0][0];
    const __m128 tenth = _mm_set1_ps (0.1f);
    __m128 last[numGroups];

    for (int g = 0; g < numGroups; ++g)
        last[g] = _mm_setr_ps (combs[g * numLanes].last, combs[g * numLanes + 1].last, combs[g * numLanes + 2].last, combs[g * numLanes + 3].last);

    auto guardLanes = [tenth] (__m128 x)
    { return _mm_sub_ps (_mm_add_ps (x, tenth), tenth); };

    for (int i = 0; i < n; ++i)
    {
        const float input = (left[i] + right[i]) * gain;
        const float damp = damping.getNextValue();
        const float feedbackLevel = feedback.getNextValue();
        const __m128 vInput = _mm_set1_ps (input);
        const __m128 vDamp = _mm_set1_ps (damp);
        const __m128 vKeep = _mm_set1_ps (1.0f - damp);
        const __m128 vFeedback = _mm_set1_ps (feedbackLevel);

        alignas (16) float outputs[2 * numCombs];
        alignas (16) float written[2 * numCombs];

        for (int g = 0; g < numGroups; ++g)
        {
            Line* const c = combs + g * numLanes;
            const __m128 output = _mm_setr_ps (c[0].buffer[(size_t) c[0].index],
                                               c[1].buffer[(size_t) c[1].index],
                                               c[2].buffer[(size_t) c[2].index],
                                               c[3].buffer[(size_t) c[3].index]);
            // A one-pole low-pass on the delayed sample: more damp keeps more of the previous
            // value. The line is fed from this new filtered value, while the unfiltered output
            // goes to the sum.
            last[g] = guardLanes (_mm_add_ps (_mm_mul_ps (output, vKeep), _mm_mul_ps (last[g], vDamp)));
            _mm_store_ps (written + g * numLanes, guardLanes (_mm_add_ps (vInput, _mm_mul_ps (last[g], vFeedback))));
            _mm_store_ps (outputs + g * numLanes, output);
        }

        for (int k = 0; k < 2 * numCombs; ++k)
        {
            Line& c = combs[k];
            // Done one by one, as each line has its own length and wraps at a different time.
            c.buffer[(size_t) c.index] = written[k];

            if (++c.index == c.size)
                c.index = 0;
        }

        // Summed from 0 in comb order, as the framework does.
        float outL = 0.0f, outR = 0.0f;

        for (int j = 0; j < numCombs; ++j)
        {
            outL += outputs[j];
            outR += outputs[numCombs + j];
        }

        for (int j = 0; j < numAllPasses; ++j)
        {
            outL = allPass[0][j].passOne (outL);
            outR = allPass[1][j].passOne (outR);
        }

        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        // wet2 carries the opposite channel's tail. left[i] still holds the dry input until this
        // assignment.
        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }

    alignas (16) float lanes[numLanes];

    for (int g = 0; g < numGroups; ++g)
    {
        // Filter states lived in registers during the loop; they go back to the lines so that the
        // next call, or clear(), finds them there.
        _mm_store_ps (lanes, last[g]);

        for (int l = 0; l < numLanes; ++l)
            combs[g * numLanes + l].last = lanes[l];
    }
}

} // namespace tumbrix
