#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tumbrix
{

/** The sample rates a file may have: those the processor is tested at, 1 to 384 kHz (the render
    check plays 1 kHz, where TAPE's line is too short to be written a chunk ahead). A header that
    claims another rate is damaged or meant for something else; the engine would size its lines for it.
*/
constexpr double lowestInputRate = 1000.0;
constexpr double highestInputRate = 384000.0;

/** Opens a mono or stereo WAV, AIFF or FLAC file, recognised by its content, not its name, whose
    header the readers can really serve: a rate in the range above, a sample format the reader
    decodes (8, 16, 24 or 32-bit integers or 32-bit floats in WAV and AIFF, 4 to 32 bits in FLAC),
    and all the audio it claims. Anything else fails before a sample is read.
*/
juce::Result openAudioInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader);

} // namespace tumbrix
