#include "ThrowText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tumbrix
{

namespace
{
    constexpr int firstRoll = 1;
    constexpr int lastRoll = 9999;
    constexpr int rollDigits = 4;
    constexpr int versionDigits = 4;
    constexpr double percent = 100.0;

    // The exact decimal of any single-precision value from 0 to 1 has at most 149 decimals (the
    // smallest is 2^-149); the percent of it no more.
    constexpr int mostDecimals = 150;

    /** The percent text a wild reads from, as parse reads it: the C library's nearest double to the
        decimal, divided by 100 and rounded to single precision. Locale-independent.
    */
    std::optional<float> wildFromPercent (const std::string& digits)
    {
        double value = 0.0;
        const auto* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars (digits.data(), end, value, std::chars_format::fixed);

        if (error != std::errc() || stop != end || ! (value >= 0.0 && value <= percent))
            return std::nullopt;

        return (float) (value / percent);
    }

    std::string percentText (float wild)
    {
        const double scaled = (double) wild * percent; // exact: 24 bits times 7
        char text[mostDecimals + 8] {};
        std::string shortest;

        for (int decimals = 0; decimals <= mostDecimals; ++decimals)
        {
            const auto [end, error] = std::to_chars (text, text + sizeof (text) - 1, scaled, std::chars_format::fixed, decimals);

            if (error != std::errc())
                break;

            shortest.assign (text, end);

            if (wildFromPercent (shortest) == wild)
                break;
        }

        return shortest;
    }

    bool isSpace (juce::juce_wchar c)
    {
        // Chats put no-break spaces before a percent sign, and some a narrow one.
        return c == ' ' || c == '\t' || c == 0x00a0 || c == 0x202f;
    }

    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    /** A cursor over a line, each step reading one part of it or failing, changing nothing. */
    class Reader
    {
    public:
        explicit Reader (const juce::String& line)
            : p (line.getCharPointer())
        {
        }

        int skipSpaces()
        {
            int skipped = 0;

            for (; isSpace (*p); ++p)
                ++skipped;

            return skipped;
        }

        /** A word in any letter case, then at least one space (or, with spaceAfter false, any). */
        bool word (const char* expected, bool spaceAfter = true)
        {
            auto q = p;

            for (const char* w = expected; *w != 0; ++w, ++q)
                if (juce::CharacterFunctions::toLowerCase (*q) != (juce::juce_wchar) *w)
                    return false;

            // The word must end here: "rolls" is no "roll".
            if (juce::CharacterFunctions::isLetterOrDigit (*q))
                return false;

            p = q;
            return skipSpaces() > 0 || ! spaceAfter;
        }

        /** One character, with nothing around it. */
        bool exactly (char c)
        {
            if (*p != (juce::juce_wchar) c)
                return false;

            ++p;
            return true;
        }

        /** One character, with any spaces around it. */
        bool symbol (char c)
        {
            skipSpaces();

            if (*p != (juce::juce_wchar) c)
                return false;

            ++p;
            skipSpaces();
            return true;
        }

        /** Digits, at most a given number of them after any leading zeros. */
        bool digits (std::string& out, int most)
        {
            const auto start = out.size();

            for (; isDigit (*p); ++p)
                out += (char) *p;

            const auto first = out.find_first_not_of ('0', start);
            const auto significant = first == std::string::npos ? 0 : out.size() - first;
            return out.size() > start && (int) significant <= most;
        }

        bool integer (int& value, int mostDigits)
        {
            std::string text;

            if (! digits (text, mostDigits))
                return false;

            value = std::stoi (text);
            return true;
        }

        /** Digits with at most one point inside them: no sign, no exponent. */
        bool decimal (std::string& text)
        {
            if (! digits (text, mostDecimals + 3))
                return false;

            if (*p == '.')
            {
                text += '.';
                ++p;
                return digits (text, mostDecimals + 3);
            }

            return true;
        }

        bool atEnd()
        {
            skipSpaces();
            return p.isEmpty();
        }

    private:
        juce::CharPointer_UTF8 p;
    };

    int majorOf (const juce::String& version) { return version.upToFirstOccurrenceOf (".", false, false).getIntValue(); }
} // namespace

namespace throwText
{
    juce::String version()
    {
        const auto full = juce::String (JucePlugin_VersionString);
        const auto major = full.upToFirstOccurrenceOf (".", false, false);
        const auto minor = full.fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf (".", false, false);
        return major + "." + minor;
    }

    juce::String format (const Throw& t)
    {
        return "Tumbrix " + version() + " roll " + juce::String (t.roll) + ", wild " + juce::String (percentText (t.wild)) + " %, twin " + (t.twin ? "on" : "off");
    }

    std::optional<Throw> parse (const juce::String& line)
    {
        // A line copied from a chat often brings its line break along.
        const auto trimmed = line.trim();
        Reader r (trimmed);

        int major = 0, minor = 0;
        Throw t;
        std::string wildText;

        if (! r.word ("tumbrix") || ! r.integer (major, versionDigits) || ! r.exactly ('.') || ! r.integer (minor, versionDigits) || r.skipSpaces() == 0)
            return std::nullopt;

        if (major != majorOf (version()))
            return std::nullopt;

        if (! r.word ("roll") || ! r.integer (t.roll, rollDigits) || t.roll < firstRoll || t.roll > lastRoll || ! r.symbol (','))
            return std::nullopt;

        if (! r.word ("wild") || ! r.decimal (wildText) || ! r.symbol ('%') || ! r.symbol (','))
            return std::nullopt;

        const auto wild = wildFromPercent (wildText);

        if (! wild.has_value())
            return std::nullopt;

        t.wild = *wild;

        if (! r.word ("twin"))
            return std::nullopt;

        if (r.word ("on", false))
            t.twin = true;
        else if (r.word ("off", false))
            t.twin = false;
        else
            return std::nullopt;

        if (! r.atEnd())
            return std::nullopt;

        return t;
    }
} // namespace throwText

} // namespace tumbrix
