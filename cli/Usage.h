#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** Every command and flag, for --help. */
juce::String usageText();

/** One command's part of the help, or nothing for a word that is not a command. */
juce::String commandUsageText (const juce::String& command);

} // namespace tumbrix::cli
