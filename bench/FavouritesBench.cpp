/*
 * Measures the favourites list against a real file of 10 000 entries, in a temporary folder named
 * after the process id. Each run opens the file in a new Favourites object, reloads it, then adds,
 * renames and removes one extra entry, so that the next run finds the list at its starting size.
 * Each operation's times go into a list of their own, which printRow reduces to a median and a
 * worst value. The folder is deleted at the end, also when the loop stops early because the list
 * did not open whole.
 */
#include "FavouritesBench.h"

#include "Favourites.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int listSize = 10000;
constexpr double openTargetMs = 50.0;
constexpr double changeTargetMs = 20.0;

double millisecondsOf (const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Prints one row: the median and the worst of the timings, against a target when there is one. */
void printRow (const char* what, std::vector<double> times, double targetMs)
{
    // Sorting puts the median at the middle index and the worst time at the back, so the list must
    // hold at least one time.
    std::sort (times.begin(), times.end());
    const double median = times[times.size() / 2], worst = times.back();
    std::printf ("  %-44s %9.3f ms %9.3f ms", what, median, worst);

    // A target of 0 means that none is printed. The worst time decides: against 20 ms, a median of
    // 12 and a worst of 25 print as "median met, worst MISSED".
    if (targetMs > 0.0)
        std::printf ("   (at most %.0f ms: %s)", targetMs, worst <= targetMs ? "met" : median <= targetMs ? "median met, worst MISSED"
                                                                                                          : "MISSED");

    std::printf ("\n");
}

/** 10 000 favourites as users make them: distinct throws, most with a name of a dozen letters. */
std::vector<tumbrix::Favourite> manyFavourites()
{
    std::vector<tumbrix::Favourite> list;
    juce::Random random (20240101);

    for (int i = 0; i < listSize; ++i)
    {
        tumbrix::Favourite f;
        // Rolls start again after 9999, so the last entry has roll 1 like the first. Its twin is
        // off where the first has it on, which keeps the two distinct whatever their wild values.
        f.roll = 1 + i % 9999;
        f.twin = i < 9999;
        f.wild = random.nextFloat();
        f.name = i % 4 == 0 ? juce::String() : "Favourite " + juce::String (i).paddedLeft ('0', 5);
        list.push_back (f);
    }

    return list;
}
} // namespace

void printFavouritesFigures (int runs)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-favourites-bench-" + juce::String ((int) ::getpid()));
    folder.createDirectory();
    const auto file = folder.getChildFile ("Tumbrix.favourites");
    const auto text = tumbrix::Favourites::serialise (manyFavourites());
    file.replaceWithData (text.data(), text.size());

    std::printf ("Favourites: a file of %d favourites (%d bytes) in %s; median and worst of %d runs\n",
                 listSize,
                 (int) text.size(),
                 folder.getParentDirectory().getFullPathName().toRawUTF8(),
                 runs);
    std::printf ("  %-44s %12s %12s\n", "", "median", "worst");

    std::vector<double> opening, reloading, adding, renaming, removing;

    for (int run = 0; run < runs; ++run)
    {
        std::unique_ptr<tumbrix::Favourites> favourites;
        opening.push_back (millisecondsOf ([&]
                                           { favourites = std::make_unique<tumbrix::Favourites> (file); }));

        // With a short list or a message, the times would be for something other than 10 000
        // favourites, so the loop ends here.
        if (favourites->items().size() != (size_t) listSize || favourites->message().isNotEmpty())
        {
            std::printf ("  the list did not open whole: %d favourites, %s\n", (int) favourites->items().size(), favourites->message().toRawUTF8());
            break;
        }

        reloading.push_back (millisecondsOf ([&]
                                             { favourites->reload(); }));

        // A throw no favourite has: twin off on roll 9999 is not in the list.
        const tumbrix::Favourite extra { "Bench", 9999, 0.5f + (float) run / 1000.0f, false };
        // The three changes depend on their order: rename and remove name the roll, wild and twin
        // of the entry that add has just put in.
        adding.push_back (millisecondsOf ([&]
                                          { favourites->add (extra); }));
        renaming.push_back (millisecondsOf ([&]
                                            { favourites->rename (extra.roll, extra.wild, extra.twin, "Bench renamed"); }));
        removing.push_back (millisecondsOf ([&]
                                            { favourites->remove (extra.roll, extra.wild, extra.twin); }));

        if (favourites->items().size() != (size_t) listSize)
            std::printf ("  a change failed: %s\n", favourites->message().toRawUTF8());
    }

    // When the first run stops early, only opening has a time, and printRow cannot take an empty
    // list.
    if (! opening.empty() && ! reloading.empty())
    {
        printRow ("opening the list (read and check the file)", opening, openTargetMs);
        printRow ("reload, nothing changed (one stat)", reloading, 0.0);
        printRow ("add (lock, read, write, rename)", adding, changeTargetMs);
        printRow ("rename", renaming, changeTargetMs);
        printRow ("remove", removing, changeTargetMs);
    }

    folder.deleteRecursively();
}
