#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** tumbrix-cli state save FILE [parameter flags] | tumbrix-cli state show FILE */
juce::Result runStateCommand (const juce::StringArray& words);

} // namespace tumbrix::cli
