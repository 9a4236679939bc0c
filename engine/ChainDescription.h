#pragma once

#include "Recipe.h"

#include <juce_core/juce_core.h>

#include <array>

namespace tumbrix
{

/** What the chain view shows for one block: its words, its place in the chain (0 when the cell is
    not lit), whether the cell is lit, and whether it belongs to a second die that is switched off.
*/
struct ChainCell
{
    juce::String text;
    int place = 0;
    bool lit = false;
    bool dieTwoOff = false;
};

/** The filter's type in the chain view's words: "low pass", "band pass" or "high pass". */
const char* filterTypeName (int type);

/** The words for one active block's settings, such as "low pass 850 Hz, sweeping". */
juce::String describeBlock (const Recipe& recipe, int block);

/** The twelve cells in block-number order, for a recipe and the twin switch. The chain view paints
    them and the command-line tool prints them.
*/
std::array<ChainCell, numBlocks> describeChain (const Recipe& recipe, bool twin);

} // namespace tumbrix
