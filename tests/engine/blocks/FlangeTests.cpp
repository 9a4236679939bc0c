// FLANGE alone, against the framework's chorus set up from the recipe as a flanger.

#include "BlockRig.h"

using blocktest::Stereo;

namespace
{
/** A second chorus with a short centre delay and feedback makes the flanger. */
Stereo frameworkFlanger (const tumbrix::Recipe& r, const Stereo& input, double rate)
{
    juce::dsp::Chorus<float> flanger;
    flanger.prepare ({ rate, 32, 2 });
    flanger.setRate (r.flangeRate);
    flanger.setDepth (r.flangeDepth);
    flanger.setCentreDelay (r.flangeDelay);
    flanger.setFeedback (r.flangeFeedback);
    flanger.setMix (r.flangeMix);
    return blocktest::inChunks (input, [&] (float* left, float* right, int n)
                                { blocktest::processChunk (flanger, left, right, n); });
}
} // namespace

TEST (Flange, PlaysAFrameworkObjectSetUpFromTheRecipe)
{
    blocktest::checkAgainstFramework<tumbrix::blocks::Flange> (frameworkFlanger);
}

TEST (Flange, ChangesTheSignalAndMetersIt)
{
    blocktest::checkBlockAlone<tumbrix::blocks::Flange>();
}
