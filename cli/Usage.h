#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** Every command and flag, for --help. */
juce::String usageText();

} // namespace tumbrix::cli
