#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tumbrix
{

/** The three values that make a whole sound: a roll from 1 to 9999, the "wild" parameter's value
    from 0 to 1 exactly, and whether the second die is on.
*/
struct Throw
{
    int roll = 7;
    float wild = 0.5f;
    bool twin = true;

    bool operator== (const Throw& other) const noexcept { return roll == other.roll && wild == other.wild && twin == other.twin; }
    bool operator!= (const Throw& other) const noexcept { return ! operator== (other); }
};

/** A throw as one line of text, to be pasted into a forum or a chat and back into the roll field:
    "Tumbrix 2.1 roll 1465, wild 50 %, twin on". The version is the major and minor of the one that
    wrote it. Wild is in percent with the fewest decimals that read back to the same single-precision
    value, so a line plays the throw it was copied from, bit for bit.

    Reading is forgiving of what chats do to text and strict about the numbers: the words in any
    letter case, any run of spaces, tabs or no-break spaces between the parts (and none needed before
    a comma or the percent sign), surrounding white space and line breaks ignored. It refuses anything else: a part
    missing, out of order or repeated, a roll outside 1 to 9999, a wild outside 0 to 100 %, a sign or
    an exponent, text after the line, and a line of another major version (recipes are the same
    across the minor versions of one major version, so a 2.0 line plays in 2.1 as it did in 2.0).
*/
namespace throwText
{
    /** The version a line names: the major and minor of this build's, such as "2.1". */
    juce::String version();

    /** The line for a throw; its wild must be a number from 0 to 1. */
    juce::String format (const Throw& t);

    /** The throw a line names, or nothing when the line is not one. */
    std::optional<Throw> parse (const juce::String& line);
} // namespace throwText

} // namespace tumbrix
