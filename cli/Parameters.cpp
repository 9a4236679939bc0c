/*
 * Carries the six parameter values between command-line flags, the processor, JSON text and saved
 * state files. A flag that was not given stays an empty optional and is skipped when applied, so
 * flags applied after loadState change only the parameters they name. Values travel in plain
 * units, and only setPlainValue converts to the host's 0 to 1 scale.
 */
#include "Parameters.h"

#include "Json.h"

#include <limits>

namespace tumbrix::cli
{

namespace
{
    // The id must be one the processor has registered, because getParameter returns null for any
    // other. On a linear range of -24 to 12, a plain -6 would be sent as 0.5.
    void setPlainValue (TumbrixProcessor& processor, const char* id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float plainValue (TumbrixProcessor& processor, const char* id)
    {
        return processor.apvts.getRawParameterValue (id)->load();
    }

    // The same test setStateInformation makes before it loads anything.
    bool isTumbrixState (const juce::MemoryBlock& state)
    {
        // The size is capped before the cast because a larger one would not fit in an int:
        // 3221225472 bytes would typically turn into -1073741824.
        return TumbrixProcessor::readStateXml (state.getData(), (int) juce::jmin (state.getSize(), (size_t) std::numeric_limits<int>::max())) != nullptr;
    }
} // namespace

juce::StringArray parameterFlagNames()
{
    return { "--roll", "--wild", "--mix", "--out", "--twin", "--match" };
}

ParameterFlags readParameterFlags (FlagReader& flags)
{
    ParameterFlags parameters;
    // The limits here are literals in plain units, so a change to a parameter's range must be
    // repeated here.
    parameters.roll = flags.integer ("--roll", 1, 9999);
    parameters.wild = flags.fractionOrPercent ("--wild", 0.0f, 1.0f);
    parameters.mix = flags.fractionOrPercent ("--mix", 0.0f, 1.0f);
    parameters.out = flags.singlePrecision ("--out", -24.0f, 12.0f);
    parameters.twin = flags.onOff ("--twin");
    parameters.match = flags.onOff ("--match");
    return parameters;
}

void applyParameterFlags (TumbrixProcessor& processor, const ParameterFlags& flags)
{
    if (flags.roll)
        setPlainValue (processor, "roll", (float) *flags.roll);

    if (flags.wild)
        setPlainValue (processor, "wild", *flags.wild);

    if (flags.mix)
        setPlainValue (processor, "mix", *flags.mix);

    if (flags.out)
        setPlainValue (processor, "out", *flags.out);

    // The condition asks whether the flag was given, not what it says, so "--twin off" still
    // writes 0.
    if (flags.twin)
        setPlainValue (processor, "twin", *flags.twin ? 1.0f : 0.0f);

    if (flags.match)
        setPlainValue (processor, "match", *flags.match ? 1.0f : 0.0f);
}

ParameterValues currentParameterValues (TumbrixProcessor& processor)
{
    ParameterValues values;
    // The processor holds the roll as a float; rounding keeps a value such as 41.9999 at 42, where
    // a cast would give 41.
    values.roll = juce::roundToInt (plainValue (processor, "roll"));
    values.wild = plainValue (processor, "wild");
    values.mix = plainValue (processor, "mix");
    values.out = plainValue (processor, "out");
    values.twin = plainValue (processor, "twin") > 0.5f;
    values.match = plainValue (processor, "match") > 0.5f;
    return values;
}

juce::String parameterValuesJson (const ParameterValues& values)
{
    return JsonObject()
        .addInteger ("roll", values.roll)
        .addNumber ("wild", values.wild)
        .addNumber ("mix", values.mix)
        .addNumber ("out", values.out)
        .addBool ("twin", values.twin)
        .addBool ("match", values.match)
        .toMultiLineText();
}

juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& state)
{
    // Tested first because existsAsFile is also false for a folder, which would then be reported
    // as missing.
    if (file.isDirectory())
        return juce::Result::fail ("state file " + file.getFullPathName() + " is a folder, not a state");

    if (! file.existsAsFile())
        return juce::Result::fail ("state file " + file.getFullPathName() + " does not exist");

    if (! file.loadFileAsData (state))
        return juce::Result::fail ("cannot read state file " + file.getFullPathName());

    // The bytes remain in state when this test fails, so callers must go by the Result.
    if (! isTumbrixState (state))
        return juce::Result::fail (file.getFullPathName() + " is not a Tumbrix state");

    return juce::Result::ok();
}

void loadState (TumbrixProcessor& processor, const juce::MemoryBlock& state)
{
    // setStateInformation returns nothing, so a refused state would go unnoticed here;
    // readStateFile is where it gets reported.
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

} // namespace tumbrix::cli
