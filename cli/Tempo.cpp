/*
 * Reads --bpm above the processor's fallback floor, up to 999.
 */
#include "Tempo.h"

namespace tumbrix::cli
{

std::optional<double> readTempo (FlagReader& flags)
{
    return flags.numberAbove ("--bpm", highestProcessorFallbackBpm, highestBpm);
}

} // namespace tumbrix::cli
