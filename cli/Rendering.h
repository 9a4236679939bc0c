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

struct RenderSettings
{
    double bpm = 120.0;
    int blockSize = 512;
    juce::int64 tailFrames = 0;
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
    under a play head at the settings' tempo, and writes every processed block.
*/
juce::Result renderAudio (TumbrixProcessor& processor,
                          juce::AudioFormatReader& input,
                          juce::AudioFormatWriter& output,
                          const RenderSettings& settings,
                          const ProgressCallback& progress,
                          RenderStats& stats);

} // namespace tumbrix::cli
