#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace tumbrix::cli
{

/** The words that follow a command, sorted into positional arguments and flags. */
struct ParsedArguments
{
    juce::StringArray positionals;
    std::map<juce::String, juce::String> values;
    std::map<juce::String, juce::StringArray> repeatedValues; // every value of a repeatable flag, in order
    juce::StringArray switches;
};

/** Sorts the words: each word starting with "--" must be one of valueFlags, which take the next
    word as their value, one of repeatableFlags, which do too and keep every value given, or one of
    switchFlags, which stand alone. Any other flag given twice keeps its last value.
*/
juce::Result parseArguments (const juce::StringArray& words,
                             const juce::StringArray& valueFlags,
                             const juce::StringArray& switchFlags,
                             ParsedArguments& parsed,
                             const juce::StringArray& repeatableFlags = {});

/** Reads typed flag values, checking their syntax and range. A flag that was not given reads as
    nothing. The first problem is kept for result(); reads after it still return what they can.
*/
class FlagReader
{
public:
    explicit FlagReader (const ParsedArguments& parsedArguments);

    std::optional<int> integer (const juce::String& flag, juce::int64 lowest, juce::int64 highest);
    std::optional<double> number (const juce::String& flag, double lowest, double highest);
    std::optional<double> numberAbove (const juce::String& flag, double exclusiveLowest, double highest);
    std::optional<float> singlePrecision (const juce::String& flag, float lowest, float highest);

    /** A single-precision amount given as a fraction ("0.5") or, as the window shows it, as a
        percentage ("50%", the number before the sign divided by 100); both forms are rounded once,
        from the decimal text, to the nearest single-precision value.
    */
    std::optional<float> fractionOrPercent (const juce::String& flag, float lowest, float highest);
    std::optional<bool> onOff (const juce::String& flag);
    std::optional<juce::String> text (const juce::String& flag) const;

    /** Every value of a repeatable flag, in the order given; none when it was not given. */
    juce::StringArray texts (const juce::String& flag) const;
    bool has (const juce::String& switchFlag) const;

    juce::Result result() const;

    /** Keeps the message for result() unless a problem was found before. */
    void fail (const juce::String& message);

private:
    std::optional<juce::String> decimalText (const juce::String& flag);
    std::optional<float> singlePrecisionFrom (const juce::String& flag, const juce::String& given, const juce::String& decimal, float lowest, float highest, const juce::String& ranges);
    const ParsedArguments& parsed;
    juce::String firstError;
};

/** Whether the text is a number in plain decimal notation, with an optional exponent ("0.5", "-3",
    "1e-3"); "nan", "inf" and hexadecimal numbers are not.
*/
bool isDecimalNumberText (const juce::String& text);

/** Expects exactly the given number of positional arguments, naming them in the message. */
juce::Result expectPositionals (const ParsedArguments& parsed, const juce::StringArray& names, const juce::String& command);

/** The words after the first, as a command hands them to its sub-command. */
juce::StringArray withoutFirst (const juce::StringArray& words);

/** A path from the command line, relative to the working folder unless it is absolute. */
juce::File fileArgument (const juce::String& path);

} // namespace tumbrix::cli
