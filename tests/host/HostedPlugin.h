#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace tumbrix::host
{

/** One of the two plug-in formats the bundles are built for, as the framework's hosting sees it. */
struct FormatCase
{
    const char* name; // "VST3" or "LV2": the format's name in the framework
    juce::String identifier; // what the format looks the plug-in up by: the bundle or the URI
};

inline void PrintTo (const FormatCase& format, std::ostream* os) { *os << format.name; }

FormatCase vst3Case();
FormatCase lv2Case();

/** The one format manager of the program, with the VST3 and LV2 formats; made on first use,
    which must come after HOME points at the temporary home with its .lv2 folder.
*/
juce::AudioPluginFormatManager& formats();
void releaseFormats();

constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 4096;

/** Loads the plug-in in the given format, stereo in and out, prepared for the rate and maxBlock. */
std::unique_ptr<juce::AudioPluginInstance> load (const FormatCase& format);

/** The six parameters by identifier ("roll", "wild", "mix", "out", "twin", "match"), found by their names. */
std::map<juce::String, juce::AudioProcessorParameter*> parametersOf (juce::AudioPluginInstance& plugin);

/** Plain values to set, and their normalised forms from the documented ranges. */
struct Values
{
    int roll;
    float wild, mix, out;
    bool twin;
    bool match = false;

    std::map<juce::String, float> normalised() const;
    juce::StringArray cliFlags() const;
};

void setValues (juce::AudioPluginInstance& plugin, const Values& values);

/** The normalised value at which a hosted Roll parameter shows the given roll (1 to 9999), as a host
    that sets a roll by its number would find it. The framework's LV2 hosting reads the Turtle's
    whole-number Roll as an integer and writes its plain value cut to an integer, and (roll - 1) / 9998
    is now and then a hair below the whole roll there, which that host shows, and plays, as the roll
    below; the value is moved up until the host shows the roll.
*/
float normalisedRoll (const juce::AudioProcessorParameter& roll, int value);

/** normalisedRoll for every roll from 1 to 9999, at index roll - 1. */
std::vector<float> normalisedRolls (const juce::AudioProcessorParameter& roll);

/** Plays the whole input through the plug-in in blocks whose sizes nextBlock gives, in order. */
juce::AudioBuffer<float> play (juce::AudioPluginInstance& plugin,
                               const juce::AudioBuffer<float>& input,
                               const std::function<int (int index)>& nextBlock);

juce::AudioBuffer<float> playInBlocks (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int blockSize);

/** Deterministic test audio: a gated tone on the left, a steady one on the right, a little noise. */
juce::AudioBuffer<float> testSignal (int numSamples);

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio);
juce::AudioBuffer<float> readWav (const juce::File& file);

/** Runs `tumbrix-cli render` on the input with these values and block size; empty on failure. */
juce::AudioBuffer<float> cliRender (const juce::AudioBuffer<float>& input, const Values& values, int blockSize, juce::String& error);

/** Index of the first sample (over all channels) at or after from where a and b differ in their
    bits, or -1 when they are the same in size and bits from there on.
*/
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0);

/** The program's scratch folder inside the temporary home. */
juce::File scratch();

} // namespace tumbrix::host
