#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

/** Feeds arbitrary bytes to the processor's state loader. Beyond the sanitizers, every input must
    leave the five parameters either exactly as they were (unusable data) or at the values the XML
    names, worked out here independently from the parsed document and the framework's ranges.
*/
namespace
{
constexpr std::array<const char*, 5> ids { "roll", "wild", "mix", "out", "twin" };
// Values away from every default, so that a load which falls back to a default shows.
constexpr std::array<float, 5> startValues { 1234.0f, 0.25f, 0.3f, -3.0f, 1.0f };
constexpr std::array<float, 5> defaults { 7.0f, 0.5f, 1.0f, 0.0f, 1.0f };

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

/** The plain value a parameter ends at when a document gives it `text`: the leading number (not a
    number reads as 0), brought into range and onto the parameter's steps by the framework.
*/
float landed (size_t i, const juce::String& text)
{
    float v = text.getFloatValue();

    if (std::isnan (v))
        v = 0.0f;

    auto& p = parameter (i);
    return p.convertFrom0to1 (p.convertTo0to1 (v));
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

    // Text that is not valid UTF-8 is unusable (the framework's XML reader would run past its end).
    bool validText = true;

    if (sizeInBytes > 8)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (data + 4);
        validText = length <= 0 || juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length));
    }

    // So is a processing instruction after the XML declaration (the reader can loop for ever on one).
    if (validText && sizeInBytes > 8 && (int) juce::ByteOrder::littleEndianInt (data + 4) > 0)
    {
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (data + 4)));
        const auto trimmed = text.trimStart();
        const auto body = trimmed.startsWith ("<?") ? trimmed.fromFirstOccurrenceOf ("?>", false, false) : trimmed;
        validText = (! trimmed.startsWith ("<?") || trimmed.contains ("?>")) && ! body.contains ("<?");
    }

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

            if (named == nullptr)
                expected = juce::String (ids[i]) == "twin" ? 0.0f : startValues[i];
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
