/*
 * Sorts command-line words into positionals, switches and flag values, then turns those values
 * into checked numbers and choices. parseArguments fills a ParsedArguments, and FlagReader looks
 * flags up in it by name. Its typed readers return nothing both for a flag not given and for a bad
 * value; what tells them apart is the error kept inside, so a caller reads its flags first and
 * then asks result() before using them. Text is checked for its form before the C library converts
 * it, since those functions stop quietly at the first character they can't use.
 */
#include "Arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tumbrix::cli
{

namespace
{
    // Compares characters directly, so neither the locale nor a negative char can matter, as they
    // can with std::isdigit.
    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    // Accepts only plain decimal notation, so "nan", "inf" and hexadecimal floats are refused.
    bool isDecimalNumber (const std::string& s)
    {
        size_t i = 0;
        size_t digits = 0;

        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;

        for (; i < s.size() && isDigit (s[i]); ++i)
            ++digits;

        if (i < s.size() && s[i] == '.')
            for (++i; i < s.size() && isDigit (s[i]); ++i)
                ++digits;

        // Digits on either side of the point count together: "5." and ".5" pass, while "", "-" and
        // "." fail.
        if (digits == 0)
            return false;

        if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
        {
            ++i;

            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                ++i;

            size_t exponentDigits = 0;

            for (; i < s.size() && isDigit (s[i]); ++i)
                ++exponentDigits;

            if (exponentDigits == 0)
                return false;
        }

        // Anything left over, such as the x of "1.5x" or a trailing space, refuses the text.
        return i == s.size();
    }

    // Digits with at most one decimal point and an optional sign, as the window's percentages are typed.
    bool isPlainDecimal (const std::string& s)
    {
        return isDecimalNumber (s) && s.find_first_of ("eE") == std::string::npos;
    }

    bool isWholeNumber (const std::string& s)
    {
        const size_t start = (! s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;

        if (s.size() == start)
            return false;

        for (size_t i = start; i < s.size(); ++i)
            if (! isDigit (s[i]))
                return false;

        return true;
    }

    // %g keeps six significant digits and drops trailing zeros: 0.50 prints as 0.5, 1000000 as
    // 1e+06.
    juce::String shortNumber (double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%g", value);
        return text;
    }

    juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }
} // namespace

// Fills parsed as it goes, so after a failure it still holds the words before the bad one. A value
// flag given twice keeps its last value, a repeatable one gathers them all in order, and a flag
// listed as both counts as repeatable.
juce::Result parseArguments (const juce::StringArray& words,
                             const juce::StringArray& valueFlags,
                             const juce::StringArray& switchFlags,
                             ParsedArguments& parsed,
                             const juce::StringArray& repeatableFlags)
{
    for (int i = 0; i < words.size(); ++i)
    {
        const auto& word = words[i];

        if (! word.startsWith ("--"))
        {
            parsed.positionals.add (word);
        }
        else if (switchFlags.contains (word))
        {
            parsed.switches.addIfNotAlreadyThere (word);
        }
        else if (valueFlags.contains (word) || repeatableFlags.contains (word))
        {
            // Just a double dash marks a flag, so "-6" can be a value, while a following "--mix"
            // means that the value was forgotten.
            if (i + 1 >= words.size() || words[i + 1].startsWith ("--"))
                return juce::Result::fail (word + ": missing value");

            if (repeatableFlags.contains (word))
                parsed.repeatedValues[word].add (words[++i]);
            else
                parsed.values[word] = words[++i];
        }
        else
        {
            return juce::Result::fail ("unknown flag " + word);
        }
    }

    return juce::Result::ok();
}

bool isDecimalNumberText (const juce::String& text)
{
    return isDecimalNumber (text.toStdString());
}

// Needs exactly one positional per name. With two names and one word given, the error names
// names[1]; with three words, it quotes the third.
juce::Result expectPositionals (const ParsedArguments& parsed, const juce::StringArray& names, const juce::String& command)
{
    if (parsed.positionals.size() < names.size())
        return juce::Result::fail (command + ": missing " + names[parsed.positionals.size()]);

    if (parsed.positionals.size() > names.size())
        return juce::Result::fail (command + ": unexpected argument " + quoted (parsed.positionals[names.size()]));

    return juce::Result::ok();
}

juce::StringArray withoutFirst (const juce::StringArray& words)
{
    juce::StringArray rest (words);
    rest.remove (0);
    return rest;
}

// getChildFile takes an absolute path as it is, so only relative ones are resolved against the
// working directory.
juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

FlagReader::FlagReader (const ParsedArguments& parsedArguments)
    : parsed (parsedArguments)
{
}

std::optional<juce::String> FlagReader::text (const juce::String& flag) const
{
    const auto found = parsed.values.find (flag);

    if (found == parsed.values.end())
        return std::nullopt;

    return found->second;
}

juce::StringArray FlagReader::texts (const juce::String& flag) const
{
    const auto found = parsed.repeatedValues.find (flag);
    return found == parsed.repeatedValues.end() ? juce::StringArray() : found->second;
}

bool FlagReader::has (const juce::String& switchFlag) const
{
    return parsed.switches.contains (switchFlag);
}

// The range includes both ends and must itself lie within int's, as the result is cast to int at
// the end.
std::optional<int> FlagReader::integer (const juce::String& flag, juce::int64 lowest, juce::int64 highest)
{
    const auto given = text (flag);

    if (! given)
        return std::nullopt;

    const auto digits = given->toStdString();

    if (! isWholeNumber (digits))
    {
        fail (flag + ": " + quoted (*given) + " is not a whole number");
        return std::nullopt;
    }

    // strtoll sets errno on overflow but never clears it, so an older ERANGE would refuse a good
    // value. 99999999999999999999 comes back as the largest long long, and errno alone shows that
    // it didn't fit.
    errno = 0;
    const long long value = std::strtoll (digits.c_str(), nullptr, 10);

    if (errno == ERANGE || value < lowest || value > highest)
    {
        fail (flag + ": " + *given + " is out of range (" + juce::String (lowest) + " to " + juce::String (highest) + ")");
        return std::nullopt;
    }

    return (int) value;
}

std::optional<juce::String> FlagReader::decimalText (const juce::String& flag)
{
    const auto given = text (flag);

    if (given && ! isDecimalNumber (given->toStdString()))
    {
        fail (flag + ": " + quoted (*given) + " is not a number");
        return std::nullopt;
    }

    return given;
}

std::optional<double> FlagReader::number (const juce::String& flag, double lowest, double highest)
{
    const auto given = decimalText (flag);

    if (! given)
        return std::nullopt;

    const double value = std::strtod (given->toRawUTF8(), nullptr);

    // "1e999" has the form of a number but converts to infinity, which is refused here even if
    // highest is infinite.
    if (! std::isfinite (value) || value < lowest || value > highest)
    {
        fail (flag + ": " + *given + " is out of range (" + shortNumber (lowest) + " to " + shortNumber (highest) + ")");
        return std::nullopt;
    }

    return value;
}

// Like number(), but the lower bound itself is refused: with 0 as exclusiveLowest, "0" fails and
// "0.001" passes.
std::optional<double> FlagReader::numberAbove (const juce::String& flag, double exclusiveLowest, double highest)
{
    const auto given = decimalText (flag);

    if (! given)
        return std::nullopt;

    const double value = std::strtod (given->toRawUTF8(), nullptr);

    if (! std::isfinite (value) || value <= exclusiveLowest || value > highest)
    {
        fail (flag + ": " + *given + " is out of range (above " + shortNumber (exclusiveLowest) + ", at most " + shortNumber (highest) + ")");
        return std::nullopt;
    }

    return value;
}

// Hands on the text, not a double, so the limits are compared in single precision. With 0.1f as
// lowest, "0.1" passes because both round to the same float; as a double it would fall just below
// the limit.
std::optional<float> FlagReader::singlePrecision (const juce::String& flag, float lowest, float highest)
{
    const auto given = decimalText (flag);

    if (! given)
        return std::nullopt;

    return singlePrecisionFrom (flag, *given, *given, lowest, highest, shortNumber (lowest) + " to " + shortNumber (highest));
}

std::optional<float> FlagReader::fractionOrPercent (const juce::String& flag, float lowest, float highest)
{
    const auto given = text (flag);

    if (! given)
        return std::nullopt;

    const auto percentOf = [] (float fraction)
    { return shortNumber ((double) fraction * 100.0) + "%"; };
    const auto ranges = shortNumber (lowest) + " to " + shortNumber (highest) + ", or " + percentOf (lowest) + " to " + percentOf (highest);
    const bool isPercent = given->endsWithChar ('%');
    const auto number = isPercent ? given->dropLastCharacters (1) : *given;

    // A percentage may not have an exponent because one is appended below: "5e1%" would become
    // "5e1e-2", which strtof would read as 50, stopping at the second e.
    if (! (isPercent ? isPlainDecimal (number.toStdString()) : isDecimalNumber (number.toStdString())))
    {
        fail (flag + ": " + quoted (*given) + " is neither a number nor a percentage (" + ranges + ")");
        return std::nullopt;
    }

    // "50%" reads as "50e-2": the decimal value itself, rounded once, as "0.5" is.
    return singlePrecisionFrom (flag, *given, isPercent ? number + "e-2" : number, lowest, highest, ranges);
}

// decimal is what gets converted and given is what the user typed, for the messages. decimal must
// have passed a form check already, as nothing here notices unread characters.
std::optional<float> FlagReader::singlePrecisionFrom (const juce::String& flag, const juce::String& given, const juce::String& decimal, float lowest, float highest, const juce::String& ranges)
{
    // strtof rounds the decimal text once, straight to the nearest single-precision value.
    const float value = std::strtof (decimal.toRawUTF8(), nullptr);

    // "1e39" ends here, being beyond the largest float, about 3.4e38. A value too tiny for a float
    // isn't an error: it becomes 0 or nearly so and goes on to the range check.
    if (! std::isfinite (value))
    {
        fail (flag + ": " + given + " is too large for a single-precision number");
        return std::nullopt;
    }

    if (value < lowest || value > highest)
    {
        fail (flag + ": " + given + " is out of range (" + ranges + ")");
        return std::nullopt;
    }

    return value;
}

// The match is exact, so "On" and "1" are refused.
std::optional<bool> FlagReader::onOff (const juce::String& flag)
{
    const auto given = text (flag);

    if (! given)
        return std::nullopt;

    if (*given == "on")
        return true;

    if (*given == "off")
        return false;

    fail (flag + ": " + quoted (*given) + " is neither on nor off");
    return std::nullopt;
}

// Keeps the first error and ignores later ones, so the user sees the earliest flag read that
// failed. An empty message would count as no error.
void FlagReader::fail (const juce::String& message)
{
    if (firstError.isEmpty())
        firstError = message;
}

juce::Result FlagReader::result() const
{
    return firstError.isEmpty() ? juce::Result::ok() : juce::Result::fail (firstError);
}

} // namespace tumbrix::cli
