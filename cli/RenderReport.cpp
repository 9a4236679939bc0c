/*
 * Turns the figures a render leaves in RenderStats into JSON. The duration and the real-time
 * factor are derived from the frame count and the sample rate, so the rate must not be zero.
 */
#include "RenderReport.h"

#include "Json.h"

namespace tumbrix::cli
{

namespace
{
    juce::String blockLevelsJson (const RenderStats& stats)
    {
        JsonObject levels;

        for (int block = 0; block < numBlocks; ++block)
            levels.addNumber (blockName (block), stats.blockLevels[(size_t) block]);

        return levels.toSingleLineText();
    }
} // namespace

juce::String renderReportJson (const RenderStats& stats)
{
    // For the duration, 96000 frames at 48000 Hz give 2 seconds.
    return JsonObject()
        .addInteger ("frames", stats.frames)
        .addNumber ("seconds", (double) stats.frames / stats.sampleRate)
        .addNumber ("sampleRate", stats.sampleRate)
        .addInteger ("channels", stats.numChannels)
        .addNumber ("peak", stats.peak)
        .addNumber ("rms", stats.rms)
        .addNumber ("realTime", stats.realTimeFactor(), 4)
        .addJson ("blockLevels", blockLevelsJson (stats))
        .addNumber ("levelMatchDb", stats.levelMatchDecibels)
        .toMultiLineText();
}

} // namespace tumbrix::cli
