#include "AudioInput.h"

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstring>

namespace tumbrix
{
namespace
{
    /** How many sample frames libFLAC can really decode from a file, or -1 when it cannot open it. */
    juce::int64 decodableFlacFrames (const juce::File& file)
    {
        struct Count
        {
            juce::int64 frames = 0;
            bool failed = false;
        } count;

        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return -1;

        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
        {
            static_cast<Count*> (data)->frames += (juce::int64) frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };

        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
        { static_cast<Count*> (data)->failed = true; };

        const bool opened = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &count) == FLAC__STREAM_DECODER_INIT_STATUS_OK;

        if (opened)
            count.failed = ! FLAC__stream_decoder_process_until_end_of_stream (decoder) || count.failed;

        FLAC__stream_decoder_finish (decoder);
        FLAC__stream_decoder_delete (decoder);
        return opened && ! count.failed ? count.frames : -1;
    }

    /** Whether every chunk of a WAV or AIFF file fits in the file. The framework's readers take a
        metadata chunk's claimed size at its word: a cue list claiming a gigabyte in a file of a few
        kilobytes has the WAV reader allocate it and turn it, cue by cue, into text, for minutes.
        Other files are left to their readers.
    */
    juce::Result chunksFitInTheFile (const juce::File& file)
    {
        juce::FileInputStream in (file);
        const auto size = file.getSize();

        if (! in.openedOk() || size < 12)
            return juce::Result::ok();

        char header[12];
        in.read (header, 12);
        const auto is = [] (const char* bytes, const char* word)
        { return std::memcmp (bytes, word, 4) == 0; };
        const bool rf64 = is (header, "RF64");
        const bool riff = (is (header, "RIFF") || rf64) && is (header + 8, "WAVE");
        const bool aiff = is (header, "FORM") && (is (header + 8, "AIFF") || is (header + 8, "AIFC"));

        if (! riff && ! aiff)
            return juce::Result::ok();

        for (juce::int64 position = 12; position + 8 <= size;)
        {
            char id[4];
            in.setPosition (position);
            in.read (id, 4);
            const auto claimed = (juce::int64) (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());

            // An RF64 file's data chunk gives its size in the ds64 chunk and runs to the end.
            if (rf64 && is (id, "data") && claimed == 0xffffffff)
                break;

            if (claimed > size - (position + 8))
            {
                juce::String name;

                for (const char c : id)
                    name << (c >= ' ' && c < 0x7f ? juce::String::charToString (c) : juce::String ("?"));

                return juce::Result::fail (file.getFullPathName() + " is damaged: its \"" + name.trimEnd() + "\" chunk claims " + juce::String (claimed) + " bytes, more than the file holds");
            }

            position += 8 + claimed + (claimed & 1);
        }

        return juce::Result::ok();
    }

    /** Whether the reader decodes samples of this size and kind. The WAV and AIFF readers copy only
        8, 16, 24 and 32-bit frames (floats only at 32 bits) and leave others unread; the AIFF reader
        never returns from a file whose frames are larger than its buffer. The FLAC reader takes
        every size the FLAC library decodes.
    */
    bool readerDecodes (const juce::AudioFormatReader& reader)
    {
        const auto bits = reader.bitsPerSample;

        if (reader.getFormatName() == "FLAC file")
            return bits >= 4 && bits <= 32 && ! reader.usesFloatingPointData;

        if (reader.usesFloatingPointData)
            return bits == 32;

        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }

    juce::String hertz (double rate)
    {
        return std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) std::llround (rate)) : juce::String (rate);
    }

    juce::String sampleFormatName (const juce::AudioFormatReader& reader)
    {
        return juce::String (reader.bitsPerSample) + "-bit " + (reader.usesFloatingPointData ? "float" : "integer");
    }

    /** Whether the file holds all the audio its header claims. A header that lies (or a file cut short)
        would otherwise be rendered as its real audio followed by silence up to the claimed length,
        which can be hours.
    */
    bool holdsWhatItClaims (const juce::File& file, const juce::AudioFormatReader& reader)
    {
        if (reader.getFormatName() == "FLAC file")
            return decodableFlacFrames (file) >= reader.lengthInSamples;

        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
        return reader.lengthInSamples <= file.getSize() / juce::jmax ((juce::int64) 1, bytesPerFrame);
    }
} // namespace

juce::Result openAudioInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto path = file.getFullPathName();

    if (file.isDirectory())
        return juce::Result::fail ("input " + path + " is a folder, not an audio file");

    if (! file.existsAsFile())
        return juce::Result::fail ("input file " + path + " does not exist");

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return juce::Result::fail ("cannot read input file " + path);

    if (const auto chunks = chunksFitInTheFile (file); chunks.failed())
        return chunks;

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    reader.reset (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        return juce::Result::fail (path + " is not a WAV, AIFF or FLAC file");

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return juce::Result::fail (path + " has " + juce::String (reader->numChannels) + " channels; only mono and stereo files can be played");

    if (! (reader->sampleRate >= lowestInputRate && reader->sampleRate <= highestInputRate))
        return juce::Result::fail (path + " claims a sample rate of " + hertz (reader->sampleRate) + " Hz; only " + hertz (lowestInputRate) + " to " + hertz (highestInputRate) + " Hz can be played");

    if (! readerDecodes (*reader))
        return juce::Result::fail (path + " claims " + sampleFormatName (*reader) + " samples, which its reader cannot decode");

    if (! holdsWhatItClaims (file, *reader))
        return juce::Result::fail (path + " is damaged or cut short: it holds less audio than its header claims");

    return juce::Result::ok();
}

} // namespace tumbrix
