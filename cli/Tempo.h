#pragma once

#include "Arguments.h"
#include "PluginProcessor.h"

namespace tumbrix::cli
{

/** The host tempos --bpm takes: those the processor plays as given. At 20 beats a minute or below
    it plays 120 instead (as for a host that gives no tempo), so those are refused; every tempo above
    is played, up to the tool's own ceiling. Past some tempos a block holds a length at its limit,
    as it would in any host: below 30 bpm ECHO's dotted quarter stays at its three-second line, and
    above 939.63 bpm at 44.1 kHz (937.5 from 48 kHz, less below 4 kHz: 234.37 at 1 kHz) STUTTER's
    32nd-note slice stays at four of its fades.
*/
constexpr double highestProcessorFallbackBpm = TumbrixProcessor::hostBpmFloor;
constexpr double highestBpm = 999.0;

/** --bpm, within the tempos above; nothing when it is not given. */
std::optional<double> readTempo (FlagReader& flags);

} // namespace tumbrix::cli
