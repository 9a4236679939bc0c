#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** tumbrix-cli render IN OUT [parameter flags] [--bpm B] [--block N] [--tail SECONDS]
    [--state FILE] [--report FILE|-]
*/
juce::Result runRenderCommand (const juce::StringArray& words);

} // namespace tumbrix::cli
