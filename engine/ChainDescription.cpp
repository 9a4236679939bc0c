/*
 * Turns a recipe into short texts and chain positions, one cell per block. describeChain makes two
 * passes: the first follows chainOrder to number the active blocks, the second follows block
 * numbers to set the flags and choose each text. Only a block that is active and not on a
 * switched-off second die reaches describeBlock, which builds its words from the small formatters.
 * No state is kept between calls.
 */
#include "ChainDescription.h"

namespace tumbrix
{

namespace
{
    juce::String percent (float value)
    {
        return juce::String (juce::roundToInt (value * 100.0f)) + "%";
    }

    // The unit is chosen on the exact value, so 999.6 Hz reads "1000 Hz" rather than "1.0 kHz".
    juce::String frequency (float hz)
    {
        if (hz >= 1000.0f)
            return juce::String (hz / 1000.0f, 1) + " kHz";

        return juce::String (juce::roundToInt (hz)) + " Hz";
    }

    juce::String decimals (float value, int places)
    {
        return juce::String (value, places);
    }

    // Both limits are exclusive, so a size of exactly 0.7f reads "room ". The trailing space is
    // needed because the caller appends the percentage directly: 0.8 with a mix of 0.25 gives
    // "hall 25%".
    const char* roomWords (float size)
    {
        if (size > 0.7f)
            return "hall ";

        if (size > 0.5f)
            return "room ";

        return "small room ";
    }
} // namespace

const char* filterTypeName (int type)
{
    switch (type)
    {
        case 0:
            return "low pass";
        case 1:
            return "band pass";
        default:
            return "high pass";
    }
}

juce::String describeBlock (const Recipe& r, int block)
{
    switch (block)
    {
        case filterBlock:
            // The space is a juce::String because two plain C strings cannot be joined with +.
            return filterTypeName (r.filterType) + juce::String (" ") + frequency (r.filterFreq) + (r.filterSweep > 0.0f ? ", sweeping" : "");
        case gritBlock:
            return "drive " + percent (r.gritDrive) + (r.gritCrush >= 2 ? ", crushed" : "");
        case chorusBlock:
            return decimals (r.chorusRate, 1) + " Hz, depth " + percent (r.chorusDepth);
        case echoBlock:
            // The division is used as an index unchecked, so the recipe must hold one within the
            // table; the pulse and stutter cases rely on the same.
            return juce::String (echoDivs()[r.echoDiv].label) + (r.echoPingPong ? ", ping pong" : "");
        case spaceBlock:
            return roomWords (r.spaceSize) + percent (r.spaceMix);
        case pulseBlock:
            return juce::String (pulseDivs()[r.pulseDiv].label) + ", " + percent (r.pulseDepth);
        case phaserBlock:
            return "sweep " + decimals (r.phaserRate, 1) + " Hz around " + frequency (r.phaserFreq);
        case flangeBlock:
            return decimals (r.flangeRate, 2) + " Hz, feedback " + percent (r.flangeFeedback);
        case ringModBlock:
            return "tone " + frequency (r.ringFreq) + ", " + percent (r.ringMix);
        case autoPanBlock:
            return "swirl every " + juce::String (r.panBeats) + (r.panBeats > 1.0f ? " beats, " : " beat, ") + percent (r.panDepth);
        case tapeBlock:
            return "wobble " + percent (r.tapeWobble) + ", warmth " + percent (r.tapeWarmth);
        case stutterBlock:
            return "repeat " + juce::String (stutterDivs()[r.stutterDiv].label) + " every " + juce::String (r.stutterBeats) + " beats";
        default:
            return {};
    }
}

std::array<ChainCell, numBlocks> describeChain (const Recipe& recipe, bool twin)
{
    std::array<ChainCell, numBlocks> cells;

    // Places count along the order the chain plays the blocks, not along the block numbers.
    int place = 0;

    // Counting up before storing makes the first active block 1 and leaves 0 for inactive ones.
    for (const int block : chainOrder)
        if (recipe.active[block])
            cells[(size_t) block].place = ++place;

    for (int block = 0; block < numBlocks; ++block)
    {
        auto& cell = cells[(size_t) block];
        cell.lit = recipe.active[block];
        // This relies on the numbering: every second-die block must be numbered from phaserBlock
        // up.
        cell.dieTwoOff = block >= phaserBlock && ! twin;

        // Tested before lit, so the switched-off die is named even for a block the recipe has
        // active; its place and lit flag stay set.
        if (cell.dieTwoOff)
            cell.text = "die 2 is off";
        else if (! cell.lit)
            cell.text = "off";
        else
            cell.text = describeBlock (recipe, block);
    }

    return cells;
}

} // namespace tumbrix
