#include "AudioFiles.h"

namespace tumbrix::cli
{

juce::Result openAudioInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
        return juce::Result::fail ("input file " + path + " does not exist");

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return juce::Result::fail ("cannot read input file " + path);

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    reader.reset (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        return juce::Result::fail (path + " is not a WAV, AIFF or FLAC file");

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return juce::Result::fail (path + " has " + juce::String (reader->numChannels) + " channels; only mono and stereo files can be rendered");

    if (! (reader->sampleRate > 0.0))
        return juce::Result::fail (path + " has no valid sample rate");

    return juce::Result::ok();
}

juce::Result createFloatWavWriter (std::unique_ptr<juce::FileOutputStream> stream,
                                   double sampleRate,
                                   int numChannels,
                                   std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    constexpr int floatBits = 32;
    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, floatBits, juce::StringPairArray(), 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot write a float WAV file at " + juce::String (sampleRate) + " Hz");

    stream.release(); // now owned by the writer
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
