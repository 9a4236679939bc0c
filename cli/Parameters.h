#pragma once

#include "Arguments.h"
#include "PluginProcessor.h"

namespace tumbrix::cli
{

/** The parameters as given by flags; a flag not given leaves its parameter alone. */
struct ParameterFlags
{
    std::optional<int> roll;
    std::optional<float> wild;
    std::optional<float> mix;
    std::optional<float> out;
    std::optional<bool> twin;
    std::optional<bool> match;
};

/** The plain values the processor's parameters hold. */
struct ParameterValues
{
    int roll = 0;
    float wild = 0.0f;
    float mix = 0.0f;
    float out = 0.0f;
    bool twin = false;
    bool match = false;
};

/** --roll, --wild, --mix, --out, --twin and --match, the flags that set the processor's parameters. */
juce::StringArray parameterFlagNames();

/** Reads the parameter flags within the parameters' own ranges. */
ParameterFlags readParameterFlags (FlagReader& flags);

/** Sets each given value on its parameter, as a host would, through its normalised value. */
void applyParameterFlags (TumbrixProcessor& processor, const ParameterFlags& flags);

ParameterValues currentParameterValues (TumbrixProcessor& processor);

juce::String parameterValuesJson (const ParameterValues& values);

/** Reads a saved state and accepts it only if the processor would: the envelope holds XML whose
    root tag is "Tumbrix" in any letter case.
*/
juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& state);

void loadState (TumbrixProcessor& processor, const juce::MemoryBlock& state);

} // namespace tumbrix::cli
