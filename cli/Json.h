#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix::cli
{

/** A number as JSON text with the given significant digits: 9 make any single-precision value
    read back exactly. A value that is not finite becomes null, which JSON allows.
*/
juce::String jsonNumber (double value, int significantDigits = 9);

juce::String jsonString (const juce::String& text);

/** Items that are already JSON text, joined into an array on one line. */
juce::String jsonArray (const juce::StringArray& items);

/** Writes one JSON object whose members keep the order in which they are added. */
class JsonObject
{
public:
    JsonObject& addInteger (const juce::String& key, juce::int64 value);
    JsonObject& addNumber (const juce::String& key, double value, int significantDigits = 9);
    JsonObject& addBool (const juce::String& key, bool value);
    JsonObject& addString (const juce::String& key, const juce::String& value);
    JsonObject& addJson (const juce::String& key, const juce::String& json);

    /** One member per line, ending with a newline. */
    juce::String toMultiLineText() const;

    /** All members on one line, for an object inside another. */
    juce::String toSingleLineText() const;

private:
    juce::StringArray members;
};

} // namespace tumbrix::cli
