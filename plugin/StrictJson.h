#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

namespace tumbrix
{

/** A JSON value as parseStrictJson reads it: numbers keep their text, so that each is converted once,
    exactly, to the type its member wants.
*/
struct JsonValue
{
    enum class Kind
    {
        null,
        boolean,
        number,
        string,
        array,
        object
    };

    Kind kind = Kind::null;
    bool flag = false; // a boolean's value
    std::string text; // a number as written, or a string's characters in UTF-8
    std::vector<std::string> keys; // an object's member names, in order
    std::vector<JsonValue> items; // an array's elements, or an object's member values

    /** An object's member by name; nullptr when absent. Sets twice when the name is given more than once. */
    const JsonValue* member (const char* name, bool& twice) const;

    /** Whether this is a number written without a fraction or an exponent. */
    bool isWholeNumber() const;

    /** This number as a Number, converted from its text once and exactly (the nearest value, for a
        floating type); false when it is not a number, or one that Number cannot hold: a fraction or
        an exponent for an integer type, a value past its range.
    */
    template <typename Number>
    bool toNumber (Number& result) const
    {
        if (kind != Kind::number)
            return false;

        const auto* const last = text.data() + text.size();
        const auto [end, error] = std::from_chars (text.data(), last, result);
        return error == std::errc() && end == last;
    }
};

/** Reads one JSON document (RFC 8259) from a file's bytes, for the files a user owns and may have
    damaged, or that anything else may have written.

    It accepts standard JSON in strict UTF-8 and nothing else. It refuses, with a clause saying why
    ("it is not UTF-8 text", "it is not valid JSON: a lone surrogate escape at byte 40"): bytes that
    are not UTF-8 or that hold an overlong form, an encoded surrogate, a code point past U+10FFFF or a
    NUL byte (which hides what follows it from a reader of C strings); no bytes at all; whatever JSON
    does not allow (single quotes, trailing commas, leading zeros, NaN, comments, text after the
    document); a lone surrogate escape; and values nested more than 32 deep. Numbers are not converted
    here (see JsonValue::toNumber), so no number overflows however long it is.

    The framework's juce::JSON is not used for such files: it recurses without limit (a file of many
    '[' exhausts the stack), wraps integers past 64 bits round (a huge one can read as a small one),
    asserts on a surrogate escape, reads bytes that are not UTF-8 as another encoding, stops at a NUL
    byte, ignores text after the document, and takes single quotes, trailing commas and leading zeros.

    `whole` names the document in the clauses ("it ends before the list is complete").
*/
bool parseStrictJson (const void* data, size_t size, JsonValue& out, juce::String& why, const char* whole = "the document");

} // namespace tumbrix
