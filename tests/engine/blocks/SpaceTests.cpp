// SPACE alone, against the framework's reverb set up from the recipe.

#include "BlockRig.h"

using blocktest::Stereo;
using SpaceRig = blocktest::BlockRig<tumbrix::blocks::Space>;

namespace
{
/** SPACE's reverb settings: half the recipe's amount wet, and the dry level lowered by half of that. */
juce::Reverb::Parameters spaceParameters (const tumbrix::Recipe& r)
{
    juce::Reverb::Parameters p;
    p.roomSize = r.spaceSize;
    p.damping = r.spaceDamp;
    p.wetLevel = 0.5f * r.spaceMix;
    // A mix of 0.6 gives 0.3 wet and 0.35 dry. JUCE's reverb doubles the dry level, so a mix of 0
    // passes the dry signal at full level.
    p.dryLevel = 0.5f * (1.0f - 0.5f * r.spaceMix);
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    return p;
}

Stereo frameworkReverb (const tumbrix::Recipe& r, const Stereo& input, double rate)
{
    juce::Reverb reverb;
    // The rate sizes the reverb's delay buffers and restarts its smoothing, so it is set before
    // the parameters.
    reverb.setSampleRate (rate);
    reverb.setParameters (spaceParameters (r));
    return blocktest::inChunks (input, [&] (float* left, float* right, int n)
                                { reverb.processStereo (left, right, n); });
}
} // namespace

TEST (Space, PlaysAFrameworkObjectSetUpFromTheRecipe)
{
    blocktest::checkAgainstFramework<tumbrix::blocks::Space> (frameworkReverb);
}

TEST (Space, ReverbHoldsTheRecipesSettings)
{
    for (const int roll : { 7, 2894, 9999 })
    {
        SCOPED_TRACE (roll);
        const auto recipe = tumbrix::roll (roll, 0.8f, true);
        SpaceRig rig;
        // No audio is run after this, so starting the rig must by itself hand the recipe's
        // settings to the reverb.
        rig.start (recipe);

        const auto want = spaceParameters (recipe);
        const auto& got = rig.block.reverb().getParameters();
        EXPECT_EQ (got.roomSize, want.roomSize);
        EXPECT_EQ (got.damping, want.damping);
        EXPECT_EQ (got.wetLevel, want.wetLevel);
        EXPECT_EQ (got.dryLevel, want.dryLevel);
        // Width and freeze are compared with plain numbers, so these two checks do not lean on the
        // helper above.
        EXPECT_EQ (got.width, 1.0f);
        EXPECT_EQ (got.freezeMode, 0.0f);
    }
}

TEST (Space, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::Space> ([] (auto& r)
                                                        { r.spaceMix = 0.6f; });
}
