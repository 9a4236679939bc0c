#include "AudioFiles.h"

#include <cmath>

namespace tumbrix::cli
{
namespace
{
    /** A 32-bit float WAV file whose header every common reader takes as it stands: a
        WAVE_FORMAT_IEEE_FLOAT "fmt " chunk of 18 bytes, with the cbSize that a format other than PCM
        carries, and the "fact" chunk with the frame count that such a format must have. Ahead of them
        a "JUNK" chunk keeps the room of an RF64 "ds64" chunk, which takes its place if the data grows
        past what a RIFF size can say (EBU Tech 3306), so the header's length never changes. The
        samples are the float values' own bits, interleaved and little-endian, exactly as the
        framework's WAV writer stores them.
    */
    class FloatWavWriter : public juce::AudioFormatWriter
    {
    public:
        FloatWavWriter (juce::OutputStream* stream, double rate, unsigned int channels)
            : juce::AudioFormatWriter (stream, "WAV file", rate, channels, bitsPerFloat)
            , headerStart (stream->getPosition())
        {
            usesFloatingPointData = true;
            writeHeader();
        }

        ~FloatWavWriter() override { writeHeader(); }

        bool write (const int** samples, int numSamples) override
        {
            if (failed)
                return false;

            const auto count = (size_t) numSamples * numChannels;
            interleaved.realloc (juce::jmax ((size_t) 1, count));

            // A floating-point writer is handed the float samples' bits as ints.
            for (size_t frame = 0; frame < (size_t) numSamples; ++frame)
                for (size_t channel = 0; channel < numChannels; ++channel)
                    interleaved[frame * numChannels + channel] = juce::ByteOrder::swapIfBigEndian (samples[channel] != nullptr ? (juce::uint32) samples[channel][frame] : 0u);

            if (! output->write (interleaved.get(), count * sizeof (juce::uint32)))
            {
                // What was written before stays a readable file.
                failed = true;
                writeHeader();
                return false;
            }

            frames += (juce::uint64) numSamples;
            return true;
        }

        bool flush() override
        {
            const auto end = output->getPosition();
            writeHeader();
            return output->setPosition (end);
        }

    private:
        static constexpr unsigned int bitsPerFloat = 32;
        static constexpr juce::uint16 ieeeFloatFormat = 3; // WAVE_FORMAT_IEEE_FLOAT
        static constexpr int ds64Bytes = 28; // RIFF size, data size and frame count (64 bits each), no table
        static constexpr int fmtBytes = 18;
        static constexpr int factBytes = 4;
        static constexpr juce::uint64 headerBytes = 12 + (8 + ds64Bytes) + (8 + fmtBytes) + (8 + factBytes) + 8;
        static constexpr juce::uint64 largestRiffSize = 0xffffffff;

        void writeId (const char* id) { output->write (id, 4); }

        void writeHeader()
        {
            if (output->getPosition() != headerStart && ! output->setPosition (headerStart))
                return;

            const auto bytesPerFrame = (juce::uint64) numChannels * (bitsPerFloat / 8);
            const auto dataBytes = frames * bytesPerFrame;
            const auto riffBytes = headerBytes - 8 + dataBytes;
            const bool rf64 = riffBytes > largestRiffSize;
            const auto sizeOr64 = [rf64] (juce::uint64 size)
            { return rf64 ? (int) 0xffffffff : (int) (juce::uint32) size; };

            writeId (rf64 ? "RF64" : "RIFF");
            output->writeInt (sizeOr64 (riffBytes));
            writeId ("WAVE");

            if (rf64)
            {
                writeId ("ds64");
                output->writeInt (ds64Bytes);
                output->writeInt64 ((juce::int64) riffBytes);
                output->writeInt64 ((juce::int64) dataBytes);
                output->writeInt64 ((juce::int64) frames);
                output->writeInt (0);
            }
            else
            {
                writeId ("JUNK");
                output->writeInt (ds64Bytes);
                output->writeRepeatedByte (0, ds64Bytes);
            }

            writeId ("fmt ");
            output->writeInt (fmtBytes);
            output->writeShort ((short) ieeeFloatFormat);
            output->writeShort ((short) numChannels);
            output->writeInt ((int) sampleRate);
            output->writeInt ((int) ((double) bytesPerFrame * sampleRate)); // bytes a second
            output->writeShort ((short) bytesPerFrame); // block align
            output->writeShort ((short) bitsPerFloat);
            output->writeShort (0); // cbSize: no extension

            writeId ("fact");
            output->writeInt (factBytes);
            output->writeInt (sizeOr64 (frames));

            writeId ("data");
            output->writeInt (sizeOr64 (dataBytes));
        }

        const juce::int64 headerStart;
        juce::uint64 frames = 0;
        juce::HeapBlock<juce::uint32> interleaved;
        bool failed = false;
    };
} // namespace

juce::Result createFloatWavWriter (std::unique_ptr<juce::OutputStream> stream,
                                   double sampleRate,
                                   int numChannels,
                                   std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    if (stream == nullptr || numChannels < 1 || ! (sampleRate >= lowestInputRate && sampleRate <= highestInputRate))
        return juce::Result::fail ("cannot write a float WAV file at " + juce::String (sampleRate) + " Hz");

    writer = std::make_unique<FloatWavWriter> (stream.release(), sampleRate, (unsigned int) numChannels); // owns the stream
    return juce::Result::ok();
}

juce::Result outputFormatFor (const juce::File& file, OutputFormat& format)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav")
        format = OutputFormat::floatWav;
    else if (extension == ".flac")
        format = OutputFormat::flac24;
    else if (extension == ".aif" || extension == ".aiff")
        format = OutputFormat::aiff24;
    else
        return juce::Result::fail (file.getFileName() + ": unknown output format " + (extension.isEmpty() ? juce::String ("(no extension)") : "\"" + extension + "\"") + "; use .wav, .flac, .aif or .aiff");

    return juce::Result::ok();
}

juce::Result createOutputWriter (OutputFormat format,
                                 std::unique_ptr<juce::FileOutputStream> stream,
                                 double sampleRate,
                                 int numChannels,
                                 std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    if (format == OutputFormat::floatWav)
        return createFloatWavWriter (std::move (stream), sampleRate, numChannels, writer);

    constexpr int integerBits = 24;
    std::unique_ptr<juce::AudioFormat> audioFormat;

    if (format == OutputFormat::flac24)
        audioFormat = std::make_unique<juce::FlacAudioFormat>();
    else
        audioFormat = std::make_unique<juce::AiffAudioFormat>();

    writer.reset (audioFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, integerBits, juce::StringPairArray(), 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot write a 24-bit " + audioFormat->getFormatName() + " file at " + juce::String (sampleRate) + " Hz");

    stream.release(); // now owned by the writer
    return juce::Result::ok();
}

} // namespace tumbrix::cli
