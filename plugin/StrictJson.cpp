/*
 * Reads a whole JSON document into a tree of JsonValue, or gives one line saying why it cannot.
 * parseStrictJson first checks all the bytes as UTF-8, then runs a recursive descent reader over
 * them with a single position, p, that moves forward as text is accepted. A failing method records
 * its error and returns false, and its callers pass that straight up, so the first error is the
 * one reported. After a failure the output may hold a partly built tree.
 */
#include "StrictJson.h"

#include <cstdint>
#include <cstring>

namespace tumbrix
{

namespace
{
    //==============================================================================
    /** Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no NUL. */
    bool isStrictUtf8 (const unsigned char* p, size_t size)
    {
        const auto* const end = p + size;

        while (p < end)
        {
            const unsigned c = *p++;

            if (c == 0)
                return false;

            if (c < 0x80)
                continue;

            int extra = 0;
            // least is the smallest code point that needs a sequence of this length. The bytes C0
            // 80 decode to 0, below 0x80, and so are refused as overlong.
            std::uint32_t point = 0, least = 0;

            if ((c & 0xe0) == 0xc0)
            {
                extra = 1;
                point = c & 0x1f;
                least = 0x80;
            }
            else if ((c & 0xf0) == 0xe0)
            {
                extra = 2;
                point = c & 0x0f;
                least = 0x800;
            }
            else if ((c & 0xf8) == 0xf0)
            {
                extra = 3;
                point = c & 0x07;
                least = 0x10000;
            }
            else
            {
                // A continuation byte with no lead byte before it (80 to BF), or a byte from F8
                // up.
                return false;
            }

            // Checked before the loop, which reads extra bytes without looking at end.
            if (end - p < extra)
                return false;

            for (int i = 0; i < extra; ++i)
            {
                const unsigned next = *p++;

                if ((next & 0xc0) != 0x80)
                    return false;

                // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
                point = (point << 6) | (next & 0x3f);
            }

            if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
                return false;
        }

        return true;
    }

    // Appends one code point in its shortest form: 0xE9 becomes C3 A9. It checks nothing, so the
    // caller must have ruled out surrogates and values past 0x10FFFF; the string method does so
    // before it calls.
    void appendUtf8 (std::string& text, std::uint32_t point)
    {
        if (point < 0x80)
        {
            text.push_back ((char) point);
        }
        else if (point < 0x800)
        {
            text.push_back ((char) (0xc0 | (point >> 6)));
            text.push_back ((char) (0x80 | (point & 0x3f)));
        }
        else if (point < 0x10000)
        {
            text.push_back ((char) (0xe0 | (point >> 12)));
            text.push_back ((char) (0x80 | ((point >> 6) & 0x3f)));
            text.push_back ((char) (0x80 | (point & 0x3f)));
        }
        else
        {
            text.push_back ((char) (0xf0 | (point >> 18)));
            text.push_back ((char) (0x80 | ((point >> 12) & 0x3f)));
            text.push_back ((char) (0x80 | ((point >> 6) & 0x3f)));
            text.push_back ((char) (0x80 | (point & 0x3f)));
        }
    }

    /** Standard JSON (RFC 8259) from validated UTF-8, nested at most maxDepth deep, so that no file
        can exhaust the stack.
    */
    class JsonReader
    {
    public:
        JsonReader (const char* begin, const char* finish, const char* wholeName)
            : start (begin)
            , p (begin)
            , end (finish)
            , whole (wholeName)
        {
        }

        // Accepts exactly one value with optional space around it. fail returns false, so the last
        // line is true only when nothing is left over.
        bool document (JsonValue& out)
        {
            skipSpace();

            if (! value (out, 0))
                return false;

            skipSpace();
            return p == end || fail ("text follows the end of " + juce::String (whole));
        }

        juce::String error;

    private:
        static constexpr int maxDepth = 32;

        // Records the error and returns false, so callers can return its result directly. When p
        // has reached the end the text is taken as cut short and what is not used, which is why
        // some callers pass an empty string. Otherwise the offset counts from 0: [1 2] fails at
        // byte 3, on the 2.
        bool fail (const juce::String& what)
        {
            if (p >= end)
                error = "it ends before " + juce::String (whole) + " is complete";
            else
                error = juce::String ("it is not valid JSON: ") + what + " at byte " + juce::String ((juce::int64) (p - start));

            return false;
        }

        void skipSpace()
        {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
        }

        static bool isDigit (char c) { return c >= '0' && c <= '9'; }

        // Chooses the reader from the first byte. out must be a fresh value: null stores nothing
        // in it, false leaves its flag alone, and a string is appended to its text. The caller has
        // already skipped leading space, as a space here is an error.
        bool value (JsonValue& out, int depth)
        {
            if (p >= end)
                return fail ("");

            switch (*p)
            {
                case '{':
                    // Only objects and arrays add to the depth: 32 of them may be nested, and the
                    // 33rd is refused.
                    return object (out, depth + 1);
                case '[':
                    return array (out, depth + 1);
                case '"':
                    out.kind = JsonValue::Kind::string;
                    return string (out.text);
                case 't':
                    out.kind = JsonValue::Kind::boolean;
                    out.flag = true;
                    return literal ("true");
                case 'f':
                    out.kind = JsonValue::Kind::boolean;
                    return literal ("false");
                case 'n':
                    return literal ("null");
                default:
                    break;
            }

            if (*p == '-' || isDigit (*p))
                return number (out);

            return fail ("a value was expected");
        }

        bool literal (const char* word)
        {
            const auto length = std::strlen (word);

            if ((size_t) (end - p) < length)
            {
                // Text that ends inside the word, such as "tr", moves p to the end so that fail
                // reports a document cut short. With "trx" the bytes differ, p stays on the t, and
                // the error names that byte.
                if (std::memcmp (p, word, (size_t) (end - p)) == 0)
                    p = end;

                return fail ("a value was expected");
            }

            if (std::memcmp (p, word, length) != 0)
                return fail ("a value was expected");

            // What follows the word is left to the caller: "truex" fails there, on the x.
            p += length;
            return true;
        }

        bool digits()
        {
            if (p >= end || ! isDigit (*p))
                return fail ("a digit was expected");

            while (p < end && isDigit (*p))
                ++p;

            return true;
        }

        // Checks the spelling only and keeps it as text, so no precision is lost here and
        // isWholeNumber can tell 1 from 1.0. value has made sure there is a first byte, a minus or
        // a digit.
        bool number (JsonValue& out)
        {
            const char* const first = p;

            if (*p == '-')
                ++p;

            // A leading zero stands alone. In 012 only the 0 is taken, and the caller then fails
            // on the 1.
            if (p < end && *p == '0')
                ++p;
            else if (! digits())
                return false;

            if (p < end && *p == '.')
            {
                ++p;

                if (! digits())
                    return false;
            }

            if (p < end && (*p == 'e' || *p == 'E'))
            {
                ++p;

                if (p < end && (*p == '+' || *p == '-'))
                    ++p;

                if (! digits())
                    return false;
            }

            out.kind = JsonValue::Kind::number;
            out.text.assign (first, p);
            return true;
        }

        // Reads exactly four hexadecimal digits, high digit first: 00e9 gives 0xE9. On a wrong
        // digit p stays on it, so the error names its byte.
        bool hex4 (std::uint32_t& point)
        {
            point = 0;

            for (int i = 0; i < 4; ++i)
            {
                if (p >= end)
                    return fail ("");

                const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p);

                if (digit < 0)
                    return fail ("a hexadecimal digit was expected");

                point = (point << 4) | (std::uint32_t) digit;
                ++p;
            }

            return true;
        }

        // Both callers have seen the opening quote, which is skipped without a check. Bytes from
        // 0x80 up are copied as they stand, which relies on the UTF-8 check of the whole text in
        // parseStrictJson.
        bool string (std::string& text)
        {
            ++p;

            for (;;)
            {
                if (p >= end)
                    return fail ("");

                const auto c = (unsigned char) *p;

                if (c == '"')
                {
                    ++p;
                    return true;
                }

                // Line breaks and tabs must be written as escapes. This is tested before p moves,
                // so the error points at the character itself.
                if (c < 0x20)
                    return fail ("a control character inside a string");

                ++p;

                if (c != '\\')
                {
                    text.push_back ((char) c);
                    continue;
                }

                if (p >= end)
                    return fail ("");

                switch (*p++)
                {
                    case '"':
                        text.push_back ('"');
                        break;
                    case '\\':
                        text.push_back ('\\');
                        break;
                    case '/':
                        text.push_back ('/');
                        break;
                    case 'b':
                        text.push_back ('\b');
                        break;
                    case 'f':
                        text.push_back ('\f');
                        break;
                    case 'n':
                        text.push_back ('\n');
                        break;
                    case 'r':
                        text.push_back ('\r');
                        break;
                    case 't':
                        text.push_back ('\t');
                        break;
                    case 'u':
                    {
                        std::uint32_t point = 0;

                        if (! hex4 (point))
                            return false;

                        // The second half of a pair cannot come first. Letting it through would
                        // put a surrogate into text that is otherwise strict UTF-8.
                        if (point >= 0xdc00 && point <= 0xdfff)
                            return fail ("a lone surrogate escape");

                        if (point >= 0xd800 && point <= 0xdbff)
                        {
                            std::uint32_t low = 0;

                            // The length is compared first, so p[1] is read only when it lies
                            // inside the text.
                            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                                return fail ("a lone surrogate escape");

                            p += 2;

                            if (! hex4 (low))
                                return false;

                            if (low < 0xdc00 || low > 0xdfff)
                                return fail ("a lone surrogate escape");

                            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 +
                            // 0x200, which is 0x1F600.
                            point = 0x10000 + ((point - 0xd800) << 10) + (low - 0xdc00);
                        }

                        appendUtf8 (text, point);
                        break;
                    }
                    default:
                        // The switch has already stepped past the letter; going back makes the
                        // error name it.
                        --p;
                        return fail ("an unknown escape");
                }
            }
        }

        bool array (JsonValue& out, int depth)
        {
            // Tested before the bracket is passed, so the recursion stops here and the error
            // points at the bracket that went too deep.
            if (depth > maxDepth)
                return fail ("values nested too deep");

            out.kind = JsonValue::Kind::array;
            ++p;
            skipSpace();

            if (p < end && *p == ']')
            {
                ++p;
                return true;
            }

            for (;;)
            {
                // The item is added first and filled in place. Nested values grow only their own
                // lists, so the reference given to value stays good.
                out.items.emplace_back();

                if (! value (out.items.back(), depth))
                    return false;

                skipSpace();

                if (p < end && *p == ',')
                {
                    ++p;
                    skipSpace();
                    // The loop now requires another value, so the trailing comma in [1,] fails on
                    // the bracket.
                    continue;
                }

                if (p < end && *p == ']')
                {
                    ++p;
                    return true;
                }

                return fail ("',' or ']' was expected");
            }
        }

        bool object (JsonValue& out, int depth)
        {
            if (depth > maxDepth)
                return fail ("values nested too deep");

            out.kind = JsonValue::Kind::object;
            ++p;
            skipSpace();

            if (p < end && *p == '}')
            {
                ++p;
                return true;
            }

            for (;;)
            {
                // Also reached after a comma, so {"a":1,} is refused at the closing brace.
                if (p >= end || *p != '"')
                    return fail ("a member name was expected");

                // keys and items grow in step: keys[i] names items[i], which member relies on. A
                // repeated name is kept as a second entry, not refused here.
                out.keys.emplace_back();

                if (! string (out.keys.back()))
                    return false;

                skipSpace();

                if (p >= end || *p != ':')
                    return fail ("':' was expected");

                ++p;
                skipSpace();
                out.items.emplace_back();

                if (! value (out.items.back(), depth))
                    return false;

                skipSpace();

                if (p < end && *p == ',')
                {
                    ++p;
                    skipSpace();
                    continue;
                }

                if (p < end && *p == '}')
                {
                    ++p;
                    return true;
                }

                return fail ("',' or '}' was expected");
            }
        }

        const char* const start;
        const char* p;
        const char* const end;
        const char* const whole; // what the document is, as the errors name it
    };
} // namespace

//==============================================================================
const JsonValue* JsonValue::member (const char* name, bool& twice) const
{
    // The last entry of that name wins, and null means there is none. twice is set but never
    // cleared, so a caller can start it at false, look up several names and test it once. The
    // pointer leads into items and holds only while that list is unchanged.
    const JsonValue* found = nullptr;

    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (keys[i] == name)
        {
            if (found != nullptr)
                twice = true;

            found = &items[i];
        }
    }

    return found;
}

// Judges the spelling, not the value: 120 and -3 are whole, 120.0 and 1e2 are not.
bool JsonValue::isWholeNumber() const
{
    return kind == Kind::number && text.find_first_of (".eE") == std::string::npos;
}

bool parseStrictJson (const void* data, size_t size, JsonValue& out, juce::String& why, const char* whole)
{
    const auto* bytes = static_cast<const char*> (data);

    // Comes before the reader, which copies string bytes without checking them. A byte order mark
    // passes here but is not skipped as space, so the reader refuses it at byte 0.
    if (! isStrictUtf8 (reinterpret_cast<const unsigned char*> (bytes), size))
    {
        why = "it is not UTF-8 text";
        return false;
    }

    // Empty input passes the UTF-8 check, and gets its own message here in place of the reader's
    // one about an incomplete document.
    if (size == 0)
    {
        why = "it is empty";
        return false;
    }

    JsonReader reader (bytes, bytes + size, whole);

    if (! reader.document (out))
    {
        why = reader.error;
        return false;
    }

    return true;
}

} // namespace tumbrix
