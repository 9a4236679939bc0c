#pragma once

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <vector>

namespace tumbrix::cli
{

/** The roll a render switches to before the block that starts at a frame, as a host sets the
    parameter between two blocks.
*/
struct RollChange
{
    juce::int64 frame = 0;
    int roll = 1;
};

/** What is rendered after the input: a fixed length of silence, or silence until the output has
    stayed quiet (below quietLevelDb in every channel) for quietSeconds, at most longestSeconds.
    The quiet run may start inside the input, so an output that is already quiet at its end gets no
    tail. Where it ends is a matter of the output's samples alone: at every host block that leaves the
    processor's 32-sample chunks where they are, the samples are the same, and so is the length.
*/
struct TailLength
{
    static constexpr double quietLevelDb = -90.0;
    static constexpr double quietSeconds = 0.5;
    static constexpr double longestSeconds = 30.0;

    bool untilQuiet = false;
    double seconds = 0.0; // the fixed length, when not untilQuiet

    /** The fixed length, or the most that rendering until quiet may add, in frames at that rate. */
    juce::int64 longestFrames (double sampleRate) const;
};

struct RenderSettings
{
    double bpm = 120.0;
    int blockSize = 512;
    juce::int64 tailFrames = 0; // the fixed tail; with tailUntilQuiet, the most that may be rendered
    bool tailUntilQuiet = false; // ends the tail once the output has been quiet for TailLength::quietSeconds
    const std::atomic<bool>* stop = nullptr; // when set and true, the render gives up before the next block
    std::vector<RollChange> rollChanges; // in order of frame, each at a block boundary
};

/** What a render measured: the output's level, the processor's final block meters and the
    time spent inside processBlock.
*/
struct RenderStats
{
    juce::int64 frames = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    float peak = 0.0f;
    double rms = 0.0;
    double processingSeconds = 0.0;
    std::array<float, numBlocks> blockLevels {};
    float levelMatchDecibels = 0.0f; // LEVEL MATCH's gain at the end, table and trim together (0 when off)

    double realTimeFactor() const;
};

/** Sets the processor's buses to the channel count (mono or stereo on both sides) and prepares
    it for the sample rate and block size.
*/
juce::Result prepareProcessor (TumbrixProcessor& processor, int numChannels, double sampleRate, int blockSize);

using ProgressCallback = std::function<void (juce::int64 done, juce::int64 total)>;

/** Feeds the whole input, then the tail of silence, through processBlock in consecutive blocks
    under a play head at the settings' tempo, and writes every processed frame up to the end of the
    tail (with tailUntilQuiet, the frame where the output has been quiet long enough).
*/
juce::Result renderAudio (TumbrixProcessor& processor,
                          juce::AudioFormatReader& input,
                          juce::AudioFormatWriter& output,
                          const RenderSettings& settings,
                          const ProgressCallback& progress,
                          RenderStats& stats);

} // namespace tumbrix::cli
