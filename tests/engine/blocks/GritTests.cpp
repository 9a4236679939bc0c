// GRIT alone, against its arithmetic worked out here sample by sample.

#include "BlockRig.h"

#include <algorithm>
#include <cmath>

using blocktest::onlyBlock;
using blocktest::Stereo;
using GritRig = blocktest::BlockRig<tumbrix::blocks::Grit>;

namespace
{
// Checks the block's two stages, a sample hold and a tanh curve, by repeating their arithmetic on
// the input and comparing the floats, mostly for exact equality. This factor scales the curve so
// that an input of 0.5 comes out as 0.5 at whatever drive: tanh (0.5 * drive) times 0.5 / tanh
// (0.5 * drive). Both the hold test and the drive test use it, so a change here moves both
// expectations.
float gritNorm (float drive) { return (1.0f / std::tanh (drive * 0.5f)) * 0.5f; }
} // namespace

TEST (Grit, TakesEverySampleOfTheCrushStepAndHoldsIt)
{
    // 32-sample chunks and 7-sample chunks both cut through the five-sample holds.
    for (const int chunkSize : { 32, 7 })
    {
        SCOPED_TRACE (chunkSize);
        GritRig rig;
        auto recipe = onlyBlock (tumbrix::gritBlock);
        recipe.gritCrush = 5;
        recipe.gritDrive = 0.3f;
        rig.start (recipe);

        Stereo input (100);

        for (size_t i = 0; i < input.size(); ++i)
        {
            // A ramp gives every sample its own value, so holding the wrong one shows; the right
            // channel differs in sign and slope to expose swapped channels.
            input.left[i] = 0.002f * (float) (i + 1);
            input.right[i] = -0.003f * (float) (i + 1);
        }

        const auto output = rig.run (input, chunkSize);
        const float drive = 0.3f * 9.0f + 1.0f;
        const float norm = gritNorm (drive);

        for (size_t i = 0; i < input.size(); ++i)
        {
            // Index of the sample that began this hold: 7 gives 5, and 34 gives 30, which lies in
            // the previous 32-sample chunk.
            const size_t taken = i - i % 5;
            EXPECT_EQ (output.left[i], std::tanh (input.left[taken] * drive) * norm) << i;
            EXPECT_EQ (output.right[i], std::tanh (input.right[taken] * drive) * norm) << i;

            if (i % 5 != 0)
            {
                EXPECT_EQ (output.left[i], output.left[i - 1]) << i;
            }
            else if (i > 0)
            {
                EXPECT_NE (output.left[i], output.left[i - 1]) << i;
            }
        }
    }
}

namespace
{
class GritDrive : public ::testing::TestWithParam<float>
{
};
} // namespace

TEST_P (GritDrive, HalfScaleStaysHalfScale)
{
    const float gritDrive = GetParam();
    GritRig rig;
    auto recipe = onlyBlock (tumbrix::gritBlock);
    recipe.gritDrive = gritDrive;
    // A step of 1 takes every sample afresh, which leaves the curve alone to be tested.
    recipe.gritCrush = 1;
    rig.start (recipe);

    Stereo input (64);
    std::fill (input.left.begin(), input.left.end(), 0.5f);
    std::fill (input.right.begin(), input.right.end(), 0.25f);
    const auto output = rig.run (input);

    const float drive = gritDrive * 9.0f + 1.0f;

    for (size_t i = 0; i < input.size(); ++i)
    {
        // Scaling back to 0.5 may be off in the last bits, hence the tolerance; the right channel
        // repeats the same operations and must match exactly.
        EXPECT_NEAR (output.left[i], 0.5f, 1.0e-6f) << i;
        EXPECT_EQ (output.right[i], std::tanh (0.25f * drive) * gritNorm (drive)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Blocks, GritDrive, ::testing::Values (0.0f, 0.2f, 0.55f, 1.0f), [] (const auto& test)
                          { return "Drive" + std::to_string (juce::roundToInt (test.param * 100.0f)); });

TEST (Grit, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::Grit> ([] (auto& r)
                                                       { r.gritCrush = 3; });
}
