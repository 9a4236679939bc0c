/*
 * Turns --tail into an optional TailLength: auto sets untilQuiet, a number sets seconds, and an
 * absent or refused flag gives nothing.
 */
#include "Tail.h"

namespace tumbrix::cli
{

std::optional<TailLength> readTail (FlagReader& flags)
{
    const auto given = flags.text ("--tail");

    if (! given)
        return std::nullopt;

    TailLength tail;

    if (*given == "auto")
    {
        tail.untilQuiet = true;
        return tail;
    }

    // Checked before number, so that "abc" gets a message naming auto too.
    if (! isDecimalNumberText (*given))
    {
        flags.fail ("--tail: \"" + *given + "\" is neither a number of seconds (0 to 600) nor auto");
        return std::nullopt;
    }

    const auto seconds = flags.number ("--tail", 0.0, longestFixedTailSeconds);

    if (! seconds)
        return std::nullopt;

    tail.seconds = *seconds;
    return tail;
}

} // namespace tumbrix::cli
