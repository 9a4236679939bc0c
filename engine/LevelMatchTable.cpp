#include "LevelMatchTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tumbrix::levelMatch
{

/** The measured table, in LevelMatchTableData.cpp: for each roll from 1, twin off then on, the five
    wild steps, in hundredths of a dB.
*/
extern const short tableData[numRolls * 2 * numWildSteps];

int tableEntry (int roll, bool twin, int wildStep) noexcept
{
    const int r = juce::jlimit (1, numRolls, roll);
    const int step = juce::jlimit (0, numWildSteps - 1, wildStep);
    return tableData[((r - 1) * 2 + (twin ? 1 : 0)) * numWildSteps + step];
}

float gainDecibels (int roll, float wild, bool twin) noexcept
{
    // Not a number reads as no wild at all.
    const float w = wild >= 0.0f ? juce::jmin (wild, 1.0f) : 0.0f;
    const float position = w * (float) (numWildSteps - 1);
    const int below = juce::jmin ((int) position, numWildSteps - 2);
    const float along = position - (float) below;
    const auto low = (float) tableEntry (roll, twin, below);
    const auto high = (float) tableEntry (roll, twin, below + 1);
    return (low + (high - low) * along) * decibelsPerEntryStep;
}

float gain (int roll, float wild, bool twin) noexcept
{
    return juce::Decibels::decibelsToGain (gainDecibels (roll, wild, twin), -1000.0f);
}

} // namespace tumbrix::levelMatch
