#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** A one-line progress bar on stderr, redrawn only when the shown percentage changes. */
class ProgressBar
{
public:
    /** Only a terminal shows it, and only for a render long enough to wait for. */
    static bool isWanted (double audioSeconds);

    void show (juce::int64 done, juce::int64 total);
    void finish();

private:
    int shownPercent = -1;
};

} // namespace tumbrix::cli
