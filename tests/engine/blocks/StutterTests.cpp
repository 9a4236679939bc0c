// STUTTER alone, against its slices worked out here sample by sample, and its beat grid.

#include "BlockRig.h"

#include <algorithm>
#include <cmath>

using blocktest::firstDifference;
using blocktest::onlyBlock;
using blocktest::Stereo;
using StutterRig = blocktest::BlockRig<tumbrix::blocks::Stutter>;

namespace
{
// Checks the block against a model that repeats its looping, fading and beat counting for a known
// input. In the last beat of each cycle the model loops the slice just recorded, fading it in over
// the live signal and out again afterwards. The first test compares the whole output with the
// model and then checks landmarks directly on the input; the second checks that the beat counter
// keeps running through a change of recipe.
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** Two sines whose periods do not divide a sixteenth note, so a looped slice never matches the live signal. */
Stereo stutterSignal (size_t numSamples, double rate)
{
    Stereo s (numSamples);

    for (size_t i = 0; i < numSamples; ++i)
    {
        s.left[i] = 0.3f * (float) std::sin (twoPi * 523.3 * (double) i / rate);
        s.right[i] = 0.2f * (float) std::sin (twoPi * 97.1 * (double) i / rate);
    }

    return s;
}

/** STUTTER worked out sample by sample, for a recording that starts empty at sample 0 and never wraps. */
Stereo stutterReference (const Stereo& input, double rate, double bpm, int cycleBeats, int div, double startBeat)
{
    // Starting from a copy lets samples outside the window and its fade pass through untouched.
    Stereo out = input;
    // Two milliseconds, 96 samples at 48000, but no fewer than 8.
    const int fade = std::max ((int) (0.002 * rate), 8);
    const float rampStep = 1.0f / (float) fade;
    const double beatInc = (bpm / 60.0) / rate;
    const auto cycle = (double) cycleBeats;

    double beat = startBeat;
    bool active = false;
    float level = 0.0f;
    long sliceStart = 0;
    int sliceLength = 0;
    int slicePos = 0;

    auto recorded = [&input] (long j, bool left)
    { return j < 0 ? 0.0f : (left ? input.left : input.right)[(size_t) j]; };

    for (size_t i = 0; i < input.size(); ++i)
    {
        // With a cycle of two beats this holds from beat 1 up to 2, then again from 3 up to 4.
        if (std::fmod (beat, cycle) >= cycle - 1.0)
        {
            if (! active)
            {
                sliceLength = (int) (tumbrix::stutterDivs()[div].beats * 60.0 / bpm * rate);
                // Keeps the fades at the two ends of a slice from meeting, however short the
                // division is.
                sliceLength = std::max (sliceLength, 4 * fade);
                // The slice ends with the current sample: 6000 samples taken at 24000 run from
                // 18001 to 24000, so the loop never reads ahead of the recording.
                sliceStart = (long) i + 1 - sliceLength;
                slicePos = 0;
                active = true;
            }

            level = std::min (level + rampStep, 1.0f);
        }
        else
        {
            // Lets the next window take a fresh slice, while the old one plays on until its level
            // reaches zero.
            active = false;
            level -= rampStep;

            if (level <= 0.0f)
            {
                level = 0.0f;
                // The continue skips the step at the end of the loop, so the beat must advance
                // here too. It also keeps the modulo below from running before a slice length is
                // set.
                beat += beatInc;
                continue;
            }
        }

        const int k = slicePos % sliceLength;
        // Rises from 0 to 1 over the fade and falls back to 0 on the slice's last sample, so
        // repeats join at silence. With a fade of 96, k = 48 gives 0.5.
        const float win = std::min ((float) std::min (k, sliceLength - 1 - k) / (float) fade, 1.0f);
        out.left[i] = (1.0f - level) * input.left[i] + (recorded (sliceStart + k, true) * win) * level;
        out.right[i] = (1.0f - level) * input.right[i] + (recorded (sliceStart + k, false) * win) * level;
        ++slicePos;
        beat += beatInc;
    }

    return out;
}

// Index of the first sample where the left channels differ, or the size if there is none.
size_t firstChange (const Stereo& a, const Stereo& b, size_t from)
{
    for (size_t i = from; i < a.size(); ++i)
        if (a.left[i] != b.left[i])
            return i;

    return a.size();
}
} // namespace

TEST (Stutter, LoopsASixteenthInTheLastBeatOfTheCycle)
{
    static constexpr double rate = 48000.0;
    static constexpr double bpm = 120.0;
    static constexpr size_t beat = 24000;
    static constexpr size_t slice = 6000;
    static constexpr size_t fade = 96;
    StutterRig rig (rate, bpm);
    auto recipe = onlyBlock (tumbrix::stutterBlock);
    recipe.stutterBeats = 2;
    recipe.stutterDiv = 1;
    rig.start (recipe);

    // One whole cycle, and 640 samples more to show the fade out.
    const auto input = stutterSignal (2 * beat + 640, rate);
    const auto output = rig.run (input);
    const auto expected = stutterReference (input, rate, bpm, 2, 1, 0.0);

    EXPECT_EQ (firstDifference (output, expected), -1);

    EXPECT_EQ (rig.block.sliceSamples(), (int) slice);

    // The window is the second beat of the two-beat cycle.
    const size_t begin = firstChange (output, input, 0);
    ASSERT_NEAR ((double) begin, (double) beat, 1.0);
    const size_t sliceStart = begin + 1 - slice;

    // By here the level has reached 1 and the live signal is gone, so the output is the windowed
    // slice alone.
    for (size_t i = begin + fade + 1; i < begin + slice; ++i)
    {
        const size_t k = i - begin;
        const float win = std::min ((float) std::min (k, slice - 1 - k) / (float) fade, 1.0f);
        ASSERT_EQ (output.left[i], input.left[sliceStart + k] * win) << i;
    }

    // Four slices of 6000 fill the beat. The first is left out because it is still fading in over
    // the live signal.
    for (size_t repeat = 1; repeat < 4; ++repeat)
    {
        const size_t loopStart = begin + repeat * slice;
        EXPECT_EQ (output.left[loopStart], 0.0f) << repeat;
        EXPECT_FLOAT_EQ (output.left[loopStart + fade / 2], 0.5f * input.left[sliceStart + fade / 2]) << repeat;
        EXPECT_EQ (output.left[loopStart + fade], input.left[sliceStart + fade]) << repeat;
        EXPECT_EQ (output.left[loopStart - 1], 0.0f) << repeat;
    }

    // After the beat the slice blends out over the same fade and the signal is left alone.
    const size_t end = begin + beat;
    EXPECT_NE (output.left[end + fade / 2], input.left[end + fade / 2]);

    for (size_t i = end + fade + 1; i < input.size(); ++i)
        ASSERT_EQ (output.left[i], input.left[i]) << i;
}

TEST (Stutter, SwitchedOnMidCycleWaitsForTheRunningCycle)
{
    static constexpr double rate = 48000.0;
    static constexpr size_t beat = 24000;
    StutterRig rig (rate, 120.0);
    rig.start (tumbrix::Recipe {});

    // The last 320 samples reach past 36000, where the window would open if the counter had
    // restarted at the switch.
    const auto input = stutterSignal (beat + beat / 2 + 320, rate);
    Stereo first (beat / 2), second (input.size() - beat / 2);
    std::copy (input.left.begin(), input.left.begin() + (long) first.size(), first.left.begin());
    std::copy (input.right.begin(), input.right.begin() + (long) first.size(), first.right.begin());
    std::copy (input.left.begin() + (long) first.size(), input.left.end(), second.left.begin());
    std::copy (input.right.begin() + (long) first.size(), input.right.end(), second.right.begin());

    rig.run (first);
    // 12000 samples are half a beat at 120 bpm, so the counter has run under the default recipe.
    ASSERT_NEAR (rig.block.beat(), 0.5, 1.0e-9);

    // As a roll change would: the memories go, the beat counter stays.
    auto stutter = onlyBlock (tumbrix::stutterBlock);
    stutter.stutterBeats = 2;
    stutter.stutterDiv = 1;
    rig.block.clearTails();
    rig.set (stutter);

    const auto output = rig.run (second);
    // Adds the first part's length to turn the index into one on the whole input.
    const size_t begin = firstChange (output, second, 0) + first.size();
    EXPECT_NEAR ((double) begin, (double) beat, 1.0);
    EXPECT_TRUE (rig.block.windowHasBegun());
}

TEST (Stutter, ChangesTheSignalAndMetersIt)
{
    // 3000 samples before the last beat of a two-beat cycle at 240 bpm.
    blocktest::checkBlockAlone<tumbrix::blocks::Stutter> ([] (auto& r)
                                                          { r.stutterBeats = 2; },
                                                          [] (auto& stutter)
                                                          { stutter.setBeat (0.75); });
}
