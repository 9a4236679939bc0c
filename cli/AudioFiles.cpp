#include "AudioFiles.h"

#include <cmath>

namespace tumbrix::cli
{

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
