/*
 * Drives a hosted plug-in and the command-line renderer with the same audio so that their outputs
 * can be compared bit by bit. An instance comes from the shared format manager, takes its values
 * through the normalised parameters and is fed block by block, while cliRender passes the same
 * plain values as flags and exchanges audio through WAV files in the scratch folder. The plug-in
 * side expects load, then prepareToPlay by the caller, then play. The format manager is state that
 * lasts between calls until releaseFormats drops it.
 */
#include "HostedPlugin.h"

#include <cmath>
#include <cstring>

namespace tumbrix::host
{

FormatCase vst3Case() { return { "VST3", TUMBRIX_VST3_BUNDLE }; }
FormatCase lv2Case() { return { "LV2", TUMBRIX_LV2_URI }; }

namespace
{
    std::unique_ptr<juce::AudioPluginFormatManager> manager;

    // Keys are the names the hosted parameters show, so renaming one in the plug-in makes
    // parametersOf leave it out.
    const std::map<juce::String, juce::String>& identifierByName()
    {
        static const std::map<juce::String, juce::String> names {
            { "Roll", "roll" }, { "Wild", "wild" }, { "Mix", "mix" }, { "Output", "out" }, { "Twin dice", "twin" }, { "Level match", "match" }
        };
        return names;
    }
} // namespace

juce::AudioPluginFormatManager& formats()
{
    if (manager == nullptr)
    {
        manager = std::make_unique<juce::AudioPluginFormatManager>();
        // The manager takes ownership of the added formats, so they are deleted with it.
        manager->addFormat (new juce::VST3PluginFormat());
        manager->addFormat (new juce::LV2PluginFormat());
    }

    return *manager;
}

// Must run while the framework is still initialised; main calls it before its initialiser leaves
// scope. A later formats() would build a new manager.
void releaseFormats() { manager.reset(); }

juce::File scratch()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("host-check");
    folder.createDirectory();
    return folder;
}

// Returns null when no format has the given name, nothing is found under the identifier, creation
// fails or the stereo layout is refused; the error text is dropped.
std::unique_ptr<juce::AudioPluginInstance> load (const FormatCase& format)
{
    for (auto* candidate : formats().getFormats())
    {
        if (candidate->getName() != format.name)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        candidate->findAllTypesForFile (found, format.identifier);

        if (found.isEmpty())
            return nullptr;

        juce::String error;
        auto plugin = formats().createPluginInstance (*found[0], sampleRate, maxBlock, error);

        if (plugin == nullptr)
            return nullptr;

        auto layout = plugin->getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

        if (! plugin->setBusesLayout (layout))
            return nullptr;

        return plugin;
    }

    return nullptr;
}

std::map<juce::String, juce::AudioProcessorParameter*> parametersOf (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, juce::AudioProcessorParameter*> result;

    for (auto* parameter : plugin.getParameters())
    {
        // A name outside the table, such as a format's own bypass switch, is skipped, so callers
        // check the size of the result.
        const auto known = identifierByName().find (parameter->getName (100));

        if (known != identifierByName().end())
            result[known->second] = parameter;
    }

    return result;
}

// Roll 1 to 9999 and out -24 to 12 dB map linearly onto 0 to 1: roll 7 gives 6 / 9998, out -6
// gives 18 / 36 = 0.5. Nothing is clamped here.
std::map<juce::String, float> Values::normalised() const
{
    return { { "roll", (float) (roll - 1) / 9998.0f },
             { "wild", wild },
             { "mix", mix },
             { "out", (out + 24.0f) / 36.0f },
             { "twin", twin ? 1.0f : 0.0f },
             { "match", match ? 1.0f : 0.0f } };
}

juce::StringArray Values::cliFlags() const
{
    return { "--roll", juce::String (roll), "--wild", juce::String (wild), "--mix", juce::String (mix), "--out", juce::String (out), "--twin", twin ? "on" : "off", "--match", match ? "on" : "off" };
}

void setValues (juce::AudioPluginInstance& plugin, const Values& values)
{
    auto parameters = parametersOf (plugin);

    // Indexing the map with an absent identifier inserts a null pointer, which the check skips, so
    // a missing parameter is passed over silently.
    for (const auto& [id, value] : values.normalised())
        if (auto* parameter = parameters[id])
            parameter->setValueNotifyingHost (id == "roll" ? normalisedRoll (*parameter, values.roll) : value);
}

// Roll 9999 starts at exactly 1, where nextafter stays put, so the result never passes 1. Sixteen
// float steps come to about a hundredth of one roll at most, too little to reach the next roll; if
// the text still reads low after them, the last value is returned as it is.
float normalisedRoll (const juce::AudioProcessorParameter& roll, int value)
{
    float normalised = (float) (value - 1) / 9998.0f;

    // A few steps of the float's last bit cover the host's rounding.
    for (int step = 0; step < 16 && roll.getText (normalised, 100).getIntValue() < value; ++step)
        normalised = std::nextafter (normalised, 1.0f);

    return normalised;
}

std::vector<float> normalisedRolls (const juce::AudioProcessorParameter& roll)
{
    std::vector<float> result;
    result.reserve (9999);

    for (int value = 1; value <= 9999; ++value)
        result.push_back (normalisedRoll (roll, value));

    return result;
}

// nextBlock must give sizes from 1 to maxBlock: zero would never advance start. The last block is
// cut to what remains, so 48000 samples in blocks of 512 make 93 full blocks and one of 384.
juce::AudioBuffer<float> play (juce::AudioPluginInstance& plugin,
                               const juce::AudioBuffer<float>& input,
                               const std::function<int (int index)>& nextBlock)
{
    const int channels = input.getNumChannels();
    juce::AudioBuffer<float> output (channels, input.getNumSamples());
    juce::AudioBuffer<float> block (channels, maxBlock);
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < input.getNumSamples(); ++index)
    {
        const int n = juce::jmin (nextBlock (index), input.getNumSamples() - start);
        // Keeps the memory allocated for maxBlock and changes only the visible length, so the
        // plug-in sees exactly n samples.
        block.setSize (channels, n, false, false, true);

        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input, c, start, n);

        midi.clear();
        plugin.processBlock (block, midi);

        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, start, block, c, 0, n);

        start += n;
    }

    return output;
}

juce::AudioBuffer<float> playInBlocks (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int blockSize)
{
    return play (plugin, input, [blockSize] (int)
                 { return blockSize; });
}

juce::AudioBuffer<float> testSignal (int numSamples)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    // The fixed seed, with one draw per sample, makes each call repeat the same audio; a shorter
    // signal is the beginning of a longer one.
    juce::Random noise (20261220);

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        // The left tone alternates between full and a tenth of its level every 6000 samples, 125
        // ms at 48 kHz.
        const float gate = (i / 6000) % 2 == 0 ? 1.0f : 0.1f;
        audio.setSample (0, i, 0.4f * gate * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) + 0.05f * (noise.nextFloat() - 0.5f));
        audio.setSample (1, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * t));
    }

    return audio;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    // An output stream on an existing file would append to it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // 32 bits makes the WAV writer store floats, so samples reach the renderer unrounded. The
    // writer owns the stream and completes the file when it is destroyed on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));

    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Both file names are fixed, so calls must not overlap. error is written only on failure, so pass
// it in empty.
juce::AudioBuffer<float> cliRender (const juce::AudioBuffer<float>& input, const Values& values, int blockSize, juce::String& error)
{
    const auto in = scratch().getChildFile ("render-in.wav");
    const auto out = scratch().getChildFile ("render-out.wav");
    writeFloatWav (in, input);
    // Keeps a render left by an earlier call from being read as this one's result.
    out.deleteFile();

    juce::StringArray command { TUMBRIX_CLI_PATH, "render", in.getFullPathName(), out.getFullPathName() };
    command.addArray (values.cliFlags());
    command.addArray ({ "--block", juce::String (blockSize) });

    juce::ChildProcess cli;

    if (! cli.start (command))
    {
        error = "tumbrix-cli did not start";
        return {};
    }

    // Reads until the process closes its output, so a full pipe cannot stall it; the 60-second
    // limit below starts only after that.
    const auto messages = cli.readAllProcessOutput();

    if (! cli.waitForProcessToFinish (60000) || cli.getExitCode() != 0)
    {
        error = "tumbrix-cli render failed: " + messages;
        return {};
    }

    return readWav (out);
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    // A size mismatch counts as a difference at from, so the empty buffer of a failed render does
    // not match real audio.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return from;

    for (int i = from; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c, i), b.getReadPointer (c, i), sizeof (float)) != 0)
                return i;

    return -1;
}

} // namespace tumbrix::host
