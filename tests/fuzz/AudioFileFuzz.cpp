#include "AudioFiles.h"
#include "PluginProcessor.h"
#include "Rendering.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

/** Feeds arbitrary bytes, as a file, through what `tumbrix-cli render` does with its input: the
    header checks that open it, then the first blocks of a render through a fresh processor. A file
    that passes the checks must be one the engine plays (one or two channels at a tested rate) and
    its first blocks must come out finite. A header that makes the reader loop for ever, or the
    engine size its lines for an absurd rate, shows as the fuzzer's time-out or memory limit.
*/
namespace
{
constexpr int blockSize = 512;
constexpr juce::int64 framesToRender = 4 * blockSize;

struct Harness
{
    Harness()
    {
        // The framework's singletons that a render makes exist from here on, before the exit handler
        // below is registered, so that they are destroyed after it.
        TumbrixProcessor warmUp;
        warmUp.prepareToPlay (48000.0, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        block.clear();
        warmUp.processBlock (block, midi);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // One file per process: several workers fuzz at once.
    juce::File input = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                           .getChildFile ("audio-fuzz-" + juce::String ((int) getpid()) + ".input");
};

Harness* current = nullptr;

/** Made on the first input; torn down at exit, before the framework's leak counters are checked. */
Harness& harness()
{
    if (current == nullptr)
    {
        current = new Harness();
        std::atexit ([]
                     {
                         current->input.deleteFile();
                         delete current;
                         current = nullptr; });
    }

    return *current;
}

[[noreturn]] void fail (const char* what, double value)
{
    std::fprintf (stderr, "audio fuzz: %s (%.9g)\n", what, value);
    std::abort();
}

/** Takes the rendered blocks as render's float writer would, and checks every sample. */
class CheckingWriter : public juce::AudioFormatWriter
{
public:
    CheckingWriter (double rate, int channels)
        : juce::AudioFormatWriter (nullptr, "checking", rate, (unsigned int) channels, 32)
    {
        usesFloatingPointData = true;
    }

    bool write (const int** samples, int numSamples) override
    {
        for (unsigned int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                if (const float x = reinterpret_cast<const float*> (samples[c])[i]; ! std::isfinite (x))
                    fail ("a rendered sample is not finite", (double) x);

        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();

    if (! h.input.replaceWithData (data, size))
        fail ("the input file could not be written", (double) size);

    std::unique_ptr<juce::AudioFormatReader> reader;

    if (tumbrix::cli::openAudioInput (h.input, reader).failed())
        return 0;

    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;

    if (channels != 1 && channels != 2)
        fail ("a file with another channel count was accepted", channels);

    if (! (rate >= tumbrix::cli::lowestInputRate && rate <= tumbrix::cli::highestInputRate))
        fail ("a file at an untested rate was accepted", rate);

    TumbrixProcessor processor;

    if (tumbrix::cli::prepareProcessor (processor, channels, rate, blockSize).failed())
        fail ("the processor refused an accepted file's channels", channels);

    // The first blocks only: the whole of a long file would take the fuzzer's time for nothing new.
    juce::AudioSubsectionReader start (reader.get(), 0, juce::jmin (reader->lengthInSamples, framesToRender), false);
    CheckingWriter writer (rate, channels);
    tumbrix::cli::RenderSettings settings;
    settings.blockSize = blockSize;
    tumbrix::cli::RenderStats stats;
    tumbrix::cli::renderAudio (
        processor, start, writer, settings, [] (juce::int64, juce::int64) {}, stats);
    return 0;
}
