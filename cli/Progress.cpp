/*
 * Draws a 40-character bar on one stderr line, using a carriage return to overwrite the previous
 * drawing.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace tumbrix::cli
{

bool ProgressBar::isWanted (double audioSeconds)
{
    constexpr double longRenderSeconds = 10.0;
    return audioSeconds > longRenderSeconds && isatty (STDERR_FILENO) != 0;
}

void ProgressBar::show (juce::int64 done, juce::int64 total)
{
    constexpr int width = 40;
    // Division rounds down, so 100 appears only once done reaches total; an empty total counts as
    // complete.
    const int percent = total > 0 ? (int) (done * 100 / total) : 100;

    if (percent == shownPercent)
        return;

    shownPercent = percent;
    // At 37 percent, 37 * 40 / 100 gives 14 filled cells and 26 dashes.
    const int filled = percent * width / 100;
    std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(), juce::String::repeatedString ("-", width - filled).toRawUTF8(), percent);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    // Still -1 if nothing was drawn, and then no stray newline is printed.
    if (shownPercent >= 0)
        std::fprintf (stderr, "\n");
}

} // namespace tumbrix::cli
