#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** tumbrix-cli snapshot OUT.png [parameter flags] [--input FILE] [--seconds S] [--bpm B]: plays audio
    through a fresh processor, then paints its editor, headless, into a PNG.
*/
juce::Result runSnapshotCommand (const juce::StringArray& words);

} // namespace tumbrix::cli
