// CHORUS alone, against the framework's chorus set up from the recipe.

#include "BlockRig.h"

using blocktest::Stereo;

namespace
{
/** A chorus with a fixed 8 ms centre delay and no feedback. */
Stereo frameworkChorus (const tumbrix::Recipe& r, const Stereo& input, double rate)
{
    juce::dsp::Chorus<float> chorus;
    chorus.prepare ({ rate, 32, 2 });
    chorus.setRate (r.chorusRate);
    chorus.setDepth (r.chorusDepth);
    chorus.setCentreDelay (8.0f);
    chorus.setFeedback (0.0f);
    chorus.setMix (r.chorusMix);
    return blocktest::inChunks (input, [&] (float* left, float* right, int n)
                                { blocktest::processChunk (chorus, left, right, n); });
}
} // namespace

TEST (Chorus, PlaysAFrameworkObjectSetUpFromTheRecipe)
{
    blocktest::checkAgainstFramework<tumbrix::blocks::Chorus> (frameworkChorus);
}

TEST (Chorus, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::Chorus> ([] (auto& r)
                                                         { r.chorusDepth = 0.7f; });
}
