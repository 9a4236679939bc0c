/*
 * Turns the command line into one command call and the command's juce::Result into an exit code.
 * main passes the words after the program name to run, which answers an empty command line,
 * --version and help itself and hands the rest to runCommand. A failed Result comes back to run,
 * which prints its message on stderr.
 */
#include "Arguments.h"
#include "AuditionCommand.h"
#include "FavouritesCommand.h"
#include "FindCommand.h"
#include "RecipeCommand.h"
#include "RenderCommand.h"
#include "SnapshotCommand.h"
#include "StateCommands.h"
#include "Usage.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Covers both a missing command and a failed one; help, --version and success give 0.
constexpr int failureExitCode = 2;

// The match is exact and case-sensitive, so "Find" ends in the failure at the bottom.
juce::Result runCommand (const juce::String& command, const juce::StringArray& rest)
{
    if (command == "recipe")
        return tumbrix::cli::runRecipeCommand (rest);

    if (command == "render")
        return tumbrix::cli::runRenderCommand (rest);

    if (command == "state")
        return tumbrix::cli::runStateCommand (rest);

    if (command == "snapshot")
        return tumbrix::cli::runSnapshotCommand (rest);

    if (command == "find")
        return tumbrix::cli::runFindCommand (rest);

    if (command == "audition")
        return tumbrix::cli::runAuditionCommand (rest);

    if (command == "favourites")
        return tumbrix::cli::runFavouritesCommand (rest);

    return juce::Result::fail ("unknown command \"" + command + "\" (see tumbrix-cli --help)");
}

int run (const juce::StringArray& words)
{
    if (words.isEmpty())
    {
        std::cerr << tumbrix::cli::usageText();
        return failureExitCode;
    }

    // Counts only as the first word; in "find --version" it goes on to the command.
    if (words[0] == "--version")
    {
        std::cout << "tumbrix-cli " << TUMBRIX_VERSION << std::endl;
        return 0;
    }

    // Tested before any command starts, so "render --help" renders nothing.
    if (words.contains ("--help") || words.contains ("-h"))
    {
        // After a command, only that command's part; anywhere else, all of it.
        const auto commandPart = tumbrix::cli::commandUsageText (words[0]);
        std::cout << (commandPart.isNotEmpty() ? commandPart : tumbrix::cli::usageText());
        return 0;
    }

    const auto result = runCommand (words[0], tumbrix::cli::withoutFirst (words));

    if (result.wasOk())
        return 0;

    // One line, whatever the operating system's message holds.
    std::cerr << "tumbrix-cli: " << result.getErrorMessage().replaceCharacters ("\r\n", "  ").trim() << std::endl;
    return failureExitCode;
}
} // namespace

int main (int argc, char* argv[])
{
    // The processor's parameters need the message manager.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray words;

    for (int i = 1; i < argc; ++i)
        words.add (juce::String::fromUTF8 (argv[i]));

    // juceRuntime outlives this call, so the message manager exists for as long as a command runs.
    return run (words);
}
