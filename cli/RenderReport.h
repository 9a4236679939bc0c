#pragma once

#include "Rendering.h"

namespace tumbrix::cli
{

/** The report of one render as a JSON object: frames, seconds, sampleRate, channels, peak, rms,
    realTime (audio seconds per second spent in processBlock) and blockLevels, an object with the
    final level of each of the twelve blocks by name, in block order, and levelMatchDb, LEVEL MATCH's
    gain on the effected signal at the end of the render, the table's and the trim's together, in dB
    (0 with it off).
*/
juce::String renderReportJson (const RenderStats& stats);

} // namespace tumbrix::cli
