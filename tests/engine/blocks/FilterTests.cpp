// FILTER alone: its sweep's clock, the cutoff it takes from the sweep, and the framework's
// state-variable filter it must play.

#include "BlockRig.h"

#include <algorithm>
#include <cmath>

using blocktest::onlyBlock;
using FilterRig = blocktest::BlockRig<tumbrix::blocks::Filter>;

// Runs short signals through the block on a test rig and checks the state it reports or the audio
// it returns. One test follows the sweep phase over two seconds of silence, one sets the phase by
// hand and reads back the cutoff of the block's inner filter, and one compares the output with a
// JUCE filter built here. The phase moves on with each chunk, so the cutoff test runs a single
// chunk and the comparison sets the sweep to zero.
TEST (Filter, SweepCompletesOneCycleInFilterBeatsBeats)
{
    FilterRig rig (48000.0, 120.0);
    auto recipe = onlyBlock (tumbrix::filterBlock);
    recipe.filterBeats = 4.0f;
    recipe.filterSweep = 1.0f;
    rig.start (recipe);

    rig.runSilence (1);
    // One 32-sample chunk at two beats a second, as a fraction of the four-beat cycle.
    EXPECT_DOUBLE_EQ (rig.block.sweepPhase(), 32.0 / 48000.0 * 2.0 / 4.0);

    // One second is half of the four-beat cycle at 120 bpm, two seconds the whole of it.
    rig.runSilence (1499);
    EXPECT_NEAR (rig.block.sweepPhase(), 0.5, 1.0e-9);

    rig.runSilence (1500);
    // Rounding may leave the phase just below 1 or wrapped to just above 0, so the distance to the
    // nearer end is checked.
    EXPECT_NEAR (std::min (rig.block.sweepPhase(), 1.0 - rig.block.sweepPhase()), 0.0, 1.0e-9);
}

namespace
{
struct CutoffCase
{
    const char* name;
    double rate;
    float freq;
    float sweep;
    double phase;
    float expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it a failure prints the raw bytes.
inline void PrintTo (const CutoffCase& c, std::ostream* os) { *os << c.name; }

class FilterCutoff : public ::testing::TestWithParam<CutoffCase>
{
};
} // namespace

TEST_P (FilterCutoff, FollowsTheSweepWithinLimits)
{
    const auto& c = GetParam();
    FilterRig rig (c.rate, 120.0);
    auto recipe = onlyBlock (tumbrix::filterBlock);
    recipe.filterFreq = c.freq;
    recipe.filterSweep = c.sweep;
    rig.start (recipe);

    // The cutoff is taken from the phase at the start of the chunk.
    rig.block.setSweepPhase (c.phase);
    // 32 samples are one chunk; a second one would take its cutoff from a phase that has already
    // moved on.
    rig.run (blocktest::constantSignal (32, 0.1f));

    EXPECT_FLOAT_EQ (rig.block.filter().getCutoffFrequency(), c.expected);
}

// Phase 0.25 is the top of the sweep and 0.75 the bottom, with the sweep counted in octaves. The
// limits are 0.45 of the rate and 60 Hz: 5000 Hz up two octaves is 20000, cut to 19845 at 44100,
// and 100 Hz down two octaves is 25, raised to 60.
INSTANTIATE_TEST_SUITE_P (Blocks,
                          FilterCutoff,
                          ::testing::Values (CutoffCase { "TopLimitAt44100", 44100.0, 5000.0f, 2.0f, 0.25, 19845.0f },
                                             CutoffCase { "TopLimitAt48000", 48000.0, 15000.0f, 1.0f, 0.25, 21600.0f },
                                             CutoffCase { "BottomLimit", 48000.0, 100.0f, 2.0f, 0.75, 60.0f },
                                             CutoffCase { "OneOctaveUp", 48000.0, 1000.0f, 1.0f, 0.25, 2000.0f },
                                             CutoffCase { "OneOctaveDown", 48000.0, 1000.0f, 1.0f, 0.75, 500.0f },
                                             CutoffCase { "TwoOctavesDown", 44100.0, 1600.0f, 2.0f, 0.75, 400.0f },
                                             CutoffCase { "AtTheCentre", 44100.0, 1234.5f, 2.0f, 0.5, 1234.5f },
                                             CutoffCase { "NoSweep", 48000.0, 777.0f, 0.0f, 0.25, 777.0f }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

namespace
{
class FilterType : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (FilterType, PlaysTheStateVariableFilterOfThatType)
{
    const int filterType = GetParam();
    static constexpr double rate = 44100.0;
    FilterRig rig (rate, 120.0);
    auto recipe = onlyBlock (tumbrix::filterBlock);
    recipe.filterType = filterType;
    recipe.filterFreq = 900.0f;
    recipe.filterRes = 2.5f;
    recipe.filterSweep = 0.0f;
    rig.start (recipe);

    const auto input = blocktest::sineSignal (2048, rate);
    const auto output = rig.run (input);

    // Anything but 0 and 1 is high pass.
    using Type = juce::dsp::StateVariableTPTFilterType;
    juce::dsp::StateVariableTPTFilter<float> reference;
    // The filter's coefficients depend on the sample rate, so it is prepared before the cutoff is
    // set.
    reference.prepare ({ rate, 32, 2 });
    reference.setType (filterType == 0 ? Type::lowpass : (filterType == 1 ? Type::bandpass : Type::highpass));
    reference.setResonance (2.5f);
    reference.setCutoffFrequency (900.0f);

    for (size_t i = 0; i < input.size(); ++i)
    {
        // The reference keeps separate state for each channel number, so left and right must not
        // share one.
        ASSERT_EQ (output.left[i], reference.processSample (0, input.left[i])) << i;
        ASSERT_EQ (output.right[i], reference.processSample (1, input.right[i])) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Blocks, FilterType, ::testing::Values (0, 1, 2, 5), [] (const auto& test)
                          { return "Type" + std::to_string (test.param); });

TEST (Filter, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::Filter>();
}
