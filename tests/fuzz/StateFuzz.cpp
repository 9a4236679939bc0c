#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <memory>
#include <string>
#include <string_view>

/** Feeds arbitrary bytes to the processor's state loader. Beyond the sanitizers, every input must
    leave the six parameters either exactly as they were (unusable data) or at the values the XML
    names, worked out here independently from the parsed document and the framework's ranges.
*/
namespace
{
constexpr std::array<const char*, 6> ids { "roll", "wild", "mix", "out", "twin", "match" };
// Values away from every default, so that a load which falls back to a default shows.
constexpr std::array<float, 6> startValues { 1234.0f, 0.25f, 0.3f, -3.0f, 1.0f, 1.0f };
constexpr std::array<float, 6> defaults { 7.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f };

struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    TumbrixProcessor processor;
};

Harness* current = nullptr;

/** Made on the first input; torn down at exit, before the framework's leak counters are checked. */
Harness& harness()
{
    if (current == nullptr)
    {
        current = new Harness();
        std::atexit ([]
                     {
                         delete current;
                         current = nullptr; });
    }

    return *current;
}

juce::RangedAudioParameter& parameter (size_t i)
{
    return *harness().processor.apvts.getParameter (ids[i]);
}

float raw (size_t i)
{
    return harness().processor.apvts.getRawParameterValue (ids[i])->load();
}

[[noreturn]] void fail (const char* what, size_t i, float expected, float actual)
{
    std::fprintf (stderr, "state fuzz: %s for \"%s\": expected %.9g, found %.9g\n", what, ids[i], (double) expected, (double) actual);
    std::abort();
}

/** The decimal number a value's text starts with, as the C library reads it in the C locale: white
    space, a sign, digits with at most one point and an exponent of any length, or "nan" or "inf" in
    any letter case; nothing of that reads as 0. Its hexadecimal numbers are no decimal number: of
    "0x1p3" only the "0" is.
*/
double leadingNumber (const juce::String& text)
{
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const double value = strtod_l (utf8.c_str(), &end, cLocale);
    const auto read = std::string_view (utf8.c_str(), (size_t) (end - utf8.c_str()));
    return read.find_first_of ("xX") == std::string_view::npos ? value : 0.0;
}

/** The plain value a parameter ends at when a document gives it `text`: the leading number (not a
    number reads as 0), brought into range and onto the parameter's steps by the framework.
*/
float landed (size_t i, const juce::String& text)
{
    const double read = leadingNumber (text);
    float v = 0.0f;

    if (std::abs (read) > std::numeric_limits<float>::max())
        v = (float) std::copysign (HUGE_VAL, read);
    else if (! std::isnan (read))
        v = (float) read;

    auto& p = parameter (i);
    return p.convertFrom0to1 (p.convertTo0to1 (v));
}

/** Whether bytes form well-formed UTF-8, after the table of well-formed byte sequences in the
    Unicode standard: each lead byte allows one range for the byte after it, then 80..BF.
*/
bool isWellFormedUtf8 (std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto b = (unsigned char) bytes[i];
        int following = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (b <= 0x7f)
            following = 0;
        else if (b >= 0xc2 && b <= 0xdf)
            following = 1;
        else if (b == 0xe0)
            following = 2, low = 0xa0;
        else if (b == 0xed)
            following = 2, high = 0x9f;
        else if (b >= 0xe1 && b <= 0xef)
            following = 2;
        else if (b == 0xf0)
            following = 3, low = 0x90;
        else if (b == 0xf4)
            following = 3, high = 0x8f;
        else if (b >= 0xf1 && b <= 0xf3)
            following = 3;
        else
            return false;

        if (i + (size_t) following >= bytes.size())
            return false;

        for (int k = 1; k <= following; ++k)
        {
            const auto c = (unsigned char) bytes[i + (size_t) k];

            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xbf))
                return false;
        }

        i += (size_t) following + 1;
    }

    return true;
}

/** The text in the envelope is handed to the XML reader only when it is well-formed UTF-8 (the
    framework's reader and strings misbehave on anything else) and holds no processing instruction
    but one in front of everything (the reader can loop for ever on one inside an element). Read
    here from the bytes themselves: the framework's string class is not safe on such text.
*/
bool textIsReadable (const std::uint8_t* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;

    const auto length = (int) juce::ByteOrder::littleEndianInt (data + 4);

    if (length <= 0)
        return true;

    auto text = std::string_view (reinterpret_cast<const char*> (data) + 8, (size_t) std::min (sizeInBytes - 8, length));
    text = text.substr (0, text.find ('\0'));

    if (! isWellFormedUtf8 (text))
        return false;

    // Leading white space, as the reader's character class has it (the C library's iswspace).
    size_t start = 0;

    while (start < text.size())
    {
        const auto lead = (unsigned char) text[start];
        size_t used = 4;

        if (lead < 0x80)
            used = 1;
        else if (lead < 0xe0)
            used = 2;
        else if (lead < 0xf0)
            used = 3;
        wint_t c = used == 1 ? lead : (wint_t) (lead & (0xff >> (used + 1)));

        for (size_t k = 1; k < used; ++k)
            c = (c << 6) | ((unsigned char) text[start + k] & 0x3f);

        if (! std::iswspace (c))
            break;

        start += used;
    }

    auto body = text.substr (start);

    if (body.substr (0, 2) == "<?")
    {
        const auto close = body.find ("?>", 2);
        body = close == std::string_view::npos ? std::string_view() : body.substr (close + 2);
    }

    return body.find ("<?") == std::string_view::npos;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& proc = harness().processor;

    for (size_t i = 0; i < ids.size(); ++i)
        parameter (i).setValueNotifyingHost (parameter (i).convertTo0to1 (startValues[i]));

    const int sizeInBytes = (int) juce::jmin (size, (std::size_t) 1 << 20);
    proc.setStateInformation (data, sizeInBytes);

    const bool validText = textIsReadable (data, sizeInBytes);
    const auto xml = validText ? juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes) : nullptr;
    const bool usable = xml != nullptr && xml->getTagName().equalsIgnoreCase ("Tumbrix");

    for (size_t i = 0; i < ids.size(); ++i)
    {
        const float actual = raw (i);
        float expected = startValues[i];

        if (usable)
        {
            // The framework hands each child to the parameter it names, in order: the last one wins.
            const juce::XmlElement* named = nullptr;

            for (const auto* child : xml->getChildIterator())
                if (child->getStringAttribute ("id") == ids[i])
                    named = child;

            // A document without a twin or a match entry was saved before that parameter existed: it is off.
            if (named == nullptr)
                expected = juce::String (ids[i]) == "twin" || juce::String (ids[i]) == "match" ? 0.0f : startValues[i];
            else if (named->hasAttribute ("value"))
                expected = landed (i, named->getStringAttribute ("value"));
            else
                expected = defaults[i];
        }

        if (! std::isfinite (actual))
            fail ("a value that is not finite", i, expected, actual);

        const auto& range = parameter (i).getNormalisableRange();
        const float tolerance = (range.end - range.start) * 1.0e-6f;

        if (std::abs (actual - expected) > tolerance)
            fail (usable ? "the document's value was not applied" : "unusable data changed a value", i, expected, actual);
    }

    return 0;
}
