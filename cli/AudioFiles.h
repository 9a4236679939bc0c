#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tumbrix::cli
{

/** Opens a mono or stereo WAV, AIFF or FLAC file, recognised by its content, not its name. */
juce::Result openAudioInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader);

/** A 32-bit float WAV writer that takes ownership of the stream when it succeeds. */
juce::Result createFloatWavWriter (std::unique_ptr<juce::FileOutputStream> stream,
                                   double sampleRate,
                                   int numChannels,
                                   std::unique_ptr<juce::AudioFormatWriter>& writer);

} // namespace tumbrix::cli
