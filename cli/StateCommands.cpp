/*
 * Converts between parameter flags, saved state files and readable JSON, using a new processor
 * each time as the authority on the format. Saving applies the flags to the processor and stores
 * the state it reports; showing loads a file into one and prints the values it then holds. The
 * first word picks the direction, and the remaining words go to that action.
 */
#include "StateCommands.h"

#include "Parameters.h"
#include "ReplacingFile.h"

#include <iostream>

namespace tumbrix::cli
{

namespace
{
    juce::Result saveState (const juce::StringArray& words)
    {
        ParsedArguments parsed;
        auto result = parseArguments (words, parameterFlagNames(), {}, parsed);

        if (result.wasOk())
            result = expectPositionals (parsed, { "FILE" }, "state save");

        if (result.failed())
            return result;

        FlagReader flags (parsed);
        const auto parameters = readParameterFlags (flags);

        // Reading the flags reports errors only here, so this check must come before parameters is
        // used.
        if (flags.result().failed())
            return flags.result();

        TumbrixProcessor processor;
        applyParameterFlags (processor, parameters);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return replaceFileWith (fileArgument (parsed.positionals[0]), state.getData(), state.getSize());
    }

    juce::Result showState (const juce::StringArray& words)
    {
        ParsedArguments parsed;
        auto result = parseArguments (words, {}, {}, parsed);

        if (result.wasOk())
            result = expectPositionals (parsed, { "FILE" }, "state show");

        juce::MemoryBlock state;

        // Runs only if parsing succeeded, as positionals[0] is certain to exist only then.
        if (result.wasOk())
            result = readStateFile (fileArgument (parsed.positionals[0]), state);

        if (result.failed())
            return result;

        // What a processor ends up with after loading, so a state without "twin" shows it off.
        TumbrixProcessor processor;
        loadState (processor, state);
        std::cout << parameterValuesJson (currentParameterValues (processor));
        return juce::Result::ok();
    }
} // namespace

juce::Result runStateCommand (const juce::StringArray& words)
{
    // JUCE returns an empty string for an index out of range, so having no words at all ends in
    // the "missing action" message.
    const auto action = words[0];
    const auto rest = withoutFirst (words);

    if (action == "save")
        return saveState (rest);

    if (action == "show")
        return showState (rest);

    if (action.isEmpty())
        return juce::Result::fail ("state: missing action (save or show)");

    return juce::Result::fail ("state: unknown action \"" + action + "\" (save or show)");
}

} // namespace tumbrix::cli
