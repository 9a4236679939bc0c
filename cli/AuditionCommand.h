#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tumbrix::cli
{

/** Parses a roll list such as "1-20,42,2894": rolls 1 to 9999, each kept once, in the order given. */
juce::Result parseRollList (const juce::String& text, std::vector<int>& rolls);

/** The file name of one roll's rendering of an input with this stem, such as "loop-roll0042.wav". */
juce::String auditionFileName (const juce::String& stem, int rollNumber);

/** Renders one input through many rolls on worker threads and writes an index of what was made. */
juce::Result runAuditionCommand (const juce::StringArray& words);

} // namespace tumbrix::cli
