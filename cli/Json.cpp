/*
 * Builds JSON text by joining strings, with no document tree in between. The typed add methods
 * turn their value into JSON and hand it to addJson, which stores the finished member until one of
 * the two text methods joins them all.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>

namespace tumbrix::cli
{

juce::String jsonNumber (double value, int significantDigits)
{
    if (! std::isfinite (value))
        return "null";

    char text[40];
    // Nine digits take at most 16 characters, as in -1.23456789e-308, and snprintf cuts off
    // whatever would not fit the buffer.
    std::snprintf (text, sizeof (text), "%.*g", significantDigits, value);
    return text;
}

juce::String jsonString (const juce::String& text)
{
    juce::String escaped ("\"");

    for (const auto c : text)
    {
        if (c == '"' || c == '\\')
            escaped << "\\" << juce::String::charToString (c);
        else if (c < 0x20)
            escaped << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            escaped << juce::String::charToString (c);
    }

    return escaped + "\"";
}

juce::String jsonArray (const juce::StringArray& items)
{
    return "[" + items.joinIntoString (", ") + "]";
}

JsonObject& JsonObject::addInteger (const juce::String& key, juce::int64 value)
{
    return addJson (key, juce::String (value));
}

JsonObject& JsonObject::addNumber (const juce::String& key, double value, int significantDigits)
{
    return addJson (key, jsonNumber (value, significantDigits));
}

JsonObject& JsonObject::addBool (const juce::String& key, bool value)
{
    return addJson (key, value ? "true" : "false");
}

JsonObject& JsonObject::addString (const juce::String& key, const juce::String& value)
{
    return addJson (key, jsonString (value));
}

// The json text is stored unchecked, so it must already be valid JSON. A repeated key is not
// detected and appears twice in the output.
JsonObject& JsonObject::addJson (const juce::String& key, const juce::String& json)
{
    members.add (jsonString (key) + ": " + json);
    return *this;
}

juce::String JsonObject::toMultiLineText() const
{
    if (members.isEmpty())
        return "{}\n";

    return "{\n  " + members.joinIntoString (",\n  ") + "\n}\n";
}

juce::String JsonObject::toSingleLineText() const
{
    return "{" + members.joinIntoString (", ") + "}";
}

} // namespace tumbrix::cli
