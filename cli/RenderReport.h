#pragma once

#include "Rendering.h"

namespace tumbrix::cli
{

/** The report of one render as a JSON object: frames, seconds, sampleRate, channels, peak, rms,
    realTime (audio seconds per second spent in processBlock) and blockLevels, an object with the
    final level of each of the twelve blocks by name, in block order.
*/
juce::String renderReportJson (const RenderStats& stats);

} // namespace tumbrix::cli
