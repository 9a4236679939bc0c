// PHASER alone, against the framework's phaser set up from the recipe.

#include "BlockRig.h"

using blocktest::Stereo;

namespace
{
// Builds the JUCE phaser that the block must match and feeds it the input in chunks, two channels
// at a time. The shared check receives this function and calls it with the recipe, input and rate.
// The settings follow prepare because JUCE smooths some of them.
Stereo frameworkPhaser (const tumbrix::Recipe& r, const Stereo& input, double rate)
{
    juce::dsp::Phaser<float> phaser;
    phaser.prepare ({ rate, 32, 2 });
    phaser.setRate (r.phaserRate);
    phaser.setDepth (r.phaserDepth);
    phaser.setCentreFrequency (r.phaserFreq);
    phaser.setFeedback (r.phaserFeedback);
    phaser.setMix (r.phaserMix);
    return blocktest::inChunks (input, [&] (float* left, float* right, int n)
                                { blocktest::processChunk (phaser, left, right, n); });
}
} // namespace

TEST (Phaser, PlaysAFrameworkObjectSetUpFromTheRecipe)
{
    blocktest::checkAgainstFramework<tumbrix::blocks::Phaser> (frameworkPhaser);
}

TEST (Phaser, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::Phaser>();
}
