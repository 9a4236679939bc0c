#pragma once

#include "AudioInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tumbrix::cli
{

// The command-line tool opens its input files as the standalone application opens a dropped one.
using tumbrix::highestInputRate;
using tumbrix::lowestInputRate;
using tumbrix::openAudioInput;

/** A 32-bit float WAV writer that takes ownership of the stream when it succeeds. Its header is
    complete for every common reader (an 18-byte WAVE_FORMAT_IEEE_FLOAT format and a fact chunk),
    and is written again when the writer is destroyed, so the stream must be able to seek back.
*/
juce::Result createFloatWavWriter (std::unique_ptr<juce::OutputStream> stream,
                                   double sampleRate,
                                   int numChannels,
                                   std::unique_ptr<juce::AudioFormatWriter>& writer);

/** The formats an output file can have, chosen by its extension. */
enum class OutputFormat
{
    floatWav, // .wav: 32-bit float
    flac24, // .flac: 24-bit
    aiff24 // .aif or .aiff: 24-bit
};

/** The format the file's extension (in any letter case) asks for, or a failure naming the extension. */
juce::Result outputFormatFor (const juce::File& file, OutputFormat& format);

/** A writer of that format that takes ownership of the stream when it succeeds. */
juce::Result createOutputWriter (OutputFormat format,
                                 std::unique_ptr<juce::FileOutputStream> stream,
                                 double sampleRate,
                                 int numChannels,
                                 std::unique_ptr<juce::AudioFormatWriter>& writer);

} // namespace tumbrix::cli
