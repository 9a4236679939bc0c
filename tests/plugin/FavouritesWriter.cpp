// Adds favourites to a file one change at a time, as another instance of Tumbrix would: the test of
// many writers starts several of these at once.
//
//     tumbrix-favourites-writer FILE FIRST_ROLL COUNT
//
// Writes one byte to its standard output when it is ready and then waits for its standard input to
// close (the test closes every writer's at the same moment, once all are ready), then adds
// COUNT favourites, rolls FIRST_ROLL onwards with a wild and a name of their own. Exits 0 when every
// add succeeded, 1 otherwise, saying which on stderr.

#include "Favourites.h"

#include <cstdio>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s FILE FIRST_ROLL COUNT\n", argv[0]);
        return 2;
    }

    const juce::File file (juce::String::fromUTF8 (argv[1]));
    const int first = juce::String (argv[2]).getIntValue();
    const int count = juce::String (argv[3]).getIntValue();

    tumbrix::Favourites favourites (file);

    char byte = '+';

    if (::write (STDOUT_FILENO, &byte, 1) != 1)
        return 2;

    while (::read (STDIN_FILENO, &byte, 1) > 0)
    {
    }

    for (int roll = first; roll < first + count; ++roll)
    {
        const tumbrix::Favourite favourite { "w" + juce::String (roll), roll, (float) (roll % 101) / 100.0f, roll % 2 == 0 };

        if (! favourites.add (favourite))
        {
            std::fprintf (stderr, "roll %d: %s\n", roll, favourites.message().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
