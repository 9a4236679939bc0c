// A throw as one line of text: what it says, that it reads back to the same throw bit for bit, and
// which lines are refused.

#include "ThrowText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
/** This build's version as a line names it, taken from the project's version here: "2.1". */
std::string lineVersion()
{
    // Only the first two parts of the version are kept. The inner find gives the first point and
    // the outer search starts one character past it, so a full version of "2.1.3" would be cut at
    // index 3 to "2.1". Without a second point find returns npos and substr keeps the whole
    // string.
    const std::string full = JucePlugin_VersionString;
    return full.substr (0, full.find ('.', full.find ('.') + 1));
}

// atoi stops at the first character that is not a digit, so "2.1" gives 2.
int lineMajor() { return std::atoi (lineVersion().c_str()); }

/** A line with its placeholders filled in: {v} this build's version, {major} its major version,
    {next} the next major's first version and {before} the last major's last.
*/
std::string withVersion (const std::string& line)
{
    // With a line version of "2.1" the texts are "2.1", "2", "3.0" and "1.9". The last two sit
    // just outside the accepted major version on either side, so their rows test the boundary and
    // need no edit when the project's version moves on.
    const std::pair<std::string, std::string> fills[] = {
        { "{v}", lineVersion() },
        { "{major}", std::to_string (lineMajor()) },
        { "{next}", std::to_string (lineMajor() + 1) + ".0" },
        { "{before}", std::to_string (lineMajor() - 1) + ".9" },
    };

    std::string s = line;

    // The search starts over after each replacement, so a line that names a placeholder twice, as
    // the TwoLines row does, is filled in completely. The loop ends because no replacement text
    // contains a placeholder.
    for (const auto& [placeholder, text] : fills)
        for (auto at = s.find (placeholder); at != std::string::npos; at = s.find (placeholder))
            s.replace (at, placeholder.size(), text);

    return s;
}

// The braces fill a Throw in the order roll, wild, twin. Wild is held as a fraction from 0 to 1
// and written as a percentage, so 0.5f reads "50 %".
TEST (ThrowText, SaysTheThrowInOneLine)
{
    EXPECT_EQ (tumbrix::throwText::version(), juce::String (lineVersion()));
    EXPECT_EQ (tumbrix::throwText::format ({ 1465, 0.5f, true }), juce::String (withVersion ("Tumbrix {v} roll 1465, wild 50 %, twin on")));
    EXPECT_EQ (tumbrix::throwText::format ({ 7, 0.0f, false }), juce::String (withVersion ("Tumbrix {v} roll 7, wild 0 %, twin off")));
    EXPECT_EQ (tumbrix::throwText::format ({ 9999, 1.0f, true }), juce::String (withVersion ("Tumbrix {v} roll 9999, wild 100 %, twin on")));
    // 0.37 has no exact float, and the float times 100 is slightly off 37. Printing that product
    // in full would give a long tail of digits, so this line fails unless the shortest text that
    // reads back is chosen.
    EXPECT_EQ (tumbrix::throwText::format ({ 42, 0.37f, true }), juce::String (withVersion ("Tumbrix {v} roll 42, wild 37 %, twin on"))) << "the float nearest 37 % reads as 37";
}

/** The wild a percent text stands for, worked out here: the nearest double, over 100, as a float. */
float wildOf (const std::string& percentText) { return (float) (std::strtod (percentText.c_str(), nullptr) / 100.0); }

// Cuts the number out of a formatted line: "... roll 321, wild 12.5 %, twin off" gives "12.5". The
// false arguments leave the markers themselves out and make the match case-sensitive.
std::string percentOf (const juce::String& line)
{
    return line.fromFirstOccurrenceOf ("wild ", false, false).upToFirstOccurrenceOf (" %", false, false).toStdString();
}

// Sends hand-picked wilds and 2000 random ones through format and parse. Equality is exact, so an
// error in the last bit of the float fails. That the text is the shortest possible is shown by
// printing the same wild with one decimal fewer and finding that it reads back as a different
// float.
TEST (ThrowText, EveryWildReadsBackBitForBitWithTheFewestDecimalsThatDoIt)
{
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    juce::Random random (30);
    // These are the values where rounding is most likely to go wrong. 0.999999940f is the largest
    // float below 1 and must not turn into 100 %, the float just above one half must not turn into
    // 50 %, and the one just above zero needs more than forty decimals.
    std::vector<float> wilds { 0.0f, 1.0f, 0.1f, 0.37f, 0.123456789f, 0.999999940f, std::nextafter (0.5f, 1.0f), std::nextafter (0.0f, 1.0f), 1.0e-30f };

    for (int i = 0; i < 2000; ++i)
        wilds.push_back (random.nextFloat());

    for (const float wild : wilds)
    {
        const auto line = tumbrix::throwText::format ({ 321, wild, false });
        const auto parsed = tumbrix::throwText::parse (line);
        // This has to be a fatal check, because the lines below dereference the optional.
        ASSERT_TRUE (parsed.has_value()) << line;
        ASSERT_EQ (parsed->wild, wild) << line;
        ASSERT_EQ (parsed->roll, 321);
        ASSERT_FALSE (parsed->twin);

        // The same digits, read by the C library, and one decimal fewer does not read back.
        const auto percent = percentOf (line);
        // Reading the digits without parse keeps a mistake that format and parse might share from
        // cancelling itself out.
        ASSERT_EQ (wildOf (percent), wild) << line;
        const auto point = percent.find ('.');

        // A text such as "50" has no decimals to drop, so there is no shorter form to try.
        if (point != std::string::npos)
        {
            // For "12.345" the size is 6 and the point is at 2, which leaves 6 - 2 - 1 = 3
            // decimals.
            const int decimals = (int) (percent.size() - point - 1);
            char fewer[256];
            // The star takes the precision from the argument list. Widening wild to double before
            // multiplying keeps the float's exact value, so the printed digits are rounded just
            // once.
            std::snprintf (fewer, sizeof (fewer), "%.*f", decimals - 1, (double) wild * 100.0);
            ASSERT_NE (wildOf (fewer), wild) << line << " could say " << fewer;
        }
    }
}

// One row of the table below: a line to parse and the throw it must give.
struct Line
{
    const char* name;
    const char* text; // with withVersion's placeholders
    std::optional<tumbrix::Throw> reads; // nothing: refused
};

// GoogleTest finds this function through the namespace of Line and prints the row's name in its
// messages. Without it a failure would show the raw bytes of the struct.
void PrintTo (const Line& l, std::ostream* os) { *os << l.name; }

class ReadingALine : public ::testing::TestWithParam<Line>
{
};

TEST_P (ReadingALine, GivesTheThrowItSaysOrNothing)
{
    // Some rows hold no-break spaces as UTF-8 bytes, so the text has to be decoded as UTF-8. The
    // placeholders are plain ASCII, which lets them be filled in beforehand on the bytes.
    const auto text = juce::String::fromUTF8 (withVersion (GetParam().text).c_str());
    const auto parsed = tumbrix::throwText::parse (text);

    // Once this fatal check has passed, a parsed throw means that the row has one too, so both can
    // be dereferenced below.
    ASSERT_EQ (parsed.has_value(), GetParam().reads.has_value()) << text;

    if (parsed.has_value())
    {
        EXPECT_EQ (parsed->roll, GetParam().reads->roll);
        // Exact equality works for the Decimals row because its expected value is divided as a
        // double and then rounded to float, the same steps as in wildOf.
        EXPECT_EQ (parsed->wild, GetParam().reads->wild);
        EXPECT_EQ (parsed->twin, GetParam().reads->twin);
    }
}

// An empty optional under a name, so that a row in the table states its outcome in a word.
const auto refused = std::optional<tumbrix::Throw>();

// Each refused row departs from a good line in a way its name tells, so a failure points to the
// rule that broke. The names become part of the test names and must be unique and free of spaces
// and punctuation. The literal in TabsAndNoBreakSpaces is split after \xa0 because a hex escape
// takes in as many hex digits as follow, and "1465" would become part of it.
INSTANTIATE_TEST_SUITE_P (
    Lines,
    ReadingALine,
    ::testing::Values (
        // Good lines, as written and as chats and hand typing leave them.
        Line { "AsWritten", "Tumbrix {v} roll 1465, wild 50 %, twin on", tumbrix::Throw { 1465, 0.5f, true } },
        Line { "TwinOff", "Tumbrix {v} roll 1, wild 0 %, twin off", tumbrix::Throw { 1, 0.0f, false } },
        Line { "Decimals", "Tumbrix {v} roll 9999, wild 12.3456789 %, twin on", tumbrix::Throw { 9999, (float) (12.3456789 / 100.0), true } },
        Line { "AllOfIt", "Tumbrix {v} roll 20, wild 100 %, twin on", tumbrix::Throw { 20, 1.0f, true } },
        Line { "ExtraSpaces", "  Tumbrix   {v}  roll  1465 ,  wild  50  % ,   twin   on  ", tumbrix::Throw { 1465, 0.5f, true } },
        Line { "TabsAndNoBreakSpaces", "Tumbrix\t{v} roll\xc2\xa0"
                                       "1465, wild 50\xe2\x80\xaf%, twin on\n",
               tumbrix::Throw { 1465, 0.5f, true } },
        Line { "NoSpaceBeforePercentOrAfterComma", "Tumbrix {v} roll 1465,wild 50%,twin on", tumbrix::Throw { 1465, 0.5f, true } },
        Line { "AnyLetterCase", "TUMBRIX {v} ROLL 1465, Wild 50 %, Twin OFF", tumbrix::Throw { 1465, 0.5f, false } },
        Line { "LeadingZeros", "Tumbrix {v} roll 0042, wild 050 %, twin on", tumbrix::Throw { 42, 0.5f, true } },
        Line { "AnEarlierMinorVersion", "Tumbrix {major}.0 roll 1465, wild 50 %, twin on", tumbrix::Throw { 1465, 0.5f, true } },
        Line { "ALaterMinorVersion", "Tumbrix {major}.7 roll 1465, wild 50 %, twin on", tumbrix::Throw { 1465, 0.5f, true } },
        // Other major versions: their recipes may differ.
        Line { "TheNextMajorVersion", "Tumbrix {next} roll 1465, wild 50 %, twin on", refused },
        Line { "TheLastMajorVersion", "Tumbrix {before} roll 1465, wild 50 %, twin on", refused },
        Line { "NoMinorVersion", "Tumbrix {major} roll 1465, wild 50 %, twin on", refused },
        Line { "ThreePartVersion", "Tumbrix {v}.0 roll 1465, wild 50 %, twin on", refused },
        Line { "SpacedVersion", "Tumbrix {major} .1 roll 1465, wild 50 %, twin on", refused },
        // Out of range.
        Line { "RollZero", "Tumbrix {v} roll 0, wild 50 %, twin on", refused },
        Line { "RollTenThousand", "Tumbrix {v} roll 10000, wild 50 %, twin on", refused },
        Line { "RollOverflowing", "Tumbrix {v} roll 99999999999999999999, wild 50 %, twin on", refused },
        Line { "WildAboveAll", "Tumbrix {v} roll 1465, wild 100.0001 %, twin on", refused },
        Line { "WildNegative", "Tumbrix {v} roll 1465, wild -5 %, twin on", refused },
        // Mangled.
        Line { "Empty", "", refused },
        Line { "JustANumber", "1465", refused },
        Line { "OtherProduct", "Tumbrax {v} roll 1465, wild 50 %, twin on", refused },
        Line { "NoVersion", "Tumbrix roll 1465, wild 50 %, twin on", refused },
        Line { "NoRoll", "Tumbrix {v} wild 50 %, twin on", refused },
        Line { "NoWild", "Tumbrix {v} roll 1465, twin on", refused },
        Line { "NoTwin", "Tumbrix {v} roll 1465, wild 50 %", refused },
        Line { "CutShort", "Tumbrix {v} roll 1465, wild 5", refused },
        Line { "OutOfOrder", "Tumbrix {v} wild 50 %, roll 1465, twin on", refused },
        Line { "NoPercentSign", "Tumbrix {v} roll 1465, wild 50, twin on", refused },
        Line { "NoComma", "Tumbrix {v} roll 1465 wild 50 %, twin on", refused },
        Line { "DecimalRoll", "Tumbrix {v} roll 14.5, wild 50 %, twin on", refused },
        Line { "SignedRoll", "Tumbrix {v} roll +1465, wild 50 %, twin on", refused },
        Line { "Exponent", "Tumbrix {v} roll 1465, wild 5e1 %, twin on", refused },
        Line { "CommaDecimal", "Tumbrix {v} roll 1465, wild 50,5 %, twin on", refused },
        Line { "BarePoint", "Tumbrix {v} roll 1465, wild 50. %, twin on", refused },
        Line { "TwinMaybe", "Tumbrix {v} roll 1465, wild 50 %, twin yes", refused },
        Line { "TwinOnly", "Tumbrix {v} roll 1465, wild 50 %, twin onn", refused },
        Line { "WordsRunTogether", "Tumbrix {v} rolls 1465, wild 50 %, twin on", refused },
        Line { "TextAfter", "Tumbrix {v} roll 1465, wild 50 %, twin on, mix 20 %", refused },
        Line { "TwoLines", "Tumbrix {v} roll 1465, wild 50 %, twin on\nTumbrix {v} roll 7, wild 50 %, twin on", refused },
        Line { "TextBefore", "try Tumbrix {v} roll 1465, wild 50 %, twin on", refused }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

} // namespace
