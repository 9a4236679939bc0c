// tumbrix-level-table: makes the level-match table from the engine, and checks the compiled one.
//
//     tumbrix-level-table write FILE [--jobs N]
//         measures every roll, twin off and on, at each wild step, and writes the table's source
//     tumbrix-level-table check [--samples N] [--seed S] [--jobs N]
//         measures N entries picked at random (the seed is printed) and compares each with the
//         compiled table: every one must lie within 0.05 dB
//     tumbrix-level-table between [--samples N] [--seed S] [--jobs N]
//         measures N random settings at wild amounts between the steps and prints how far the
//         table's interpolation lies from them

#include "LevelMeasurer.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using namespace tumbrix::levelMatch;

constexpr int numEntries = numRolls * 2 * numWildSteps;
constexpr int toleranceEntries = 5; // 0.05 dB
constexpr int entriesPerLine = 10;

struct Entry
{
    int roll;
    bool twin;
    int step;
};

Entry entryAt (int index)
{
    return { index / (2 * numWildSteps) + 1, (index / numWildSteps) % 2 == 1, index % numWildSteps };
}

/** Measures the entries at the given indices on several threads, each with a measurer of its own. */
std::vector<int> measure (const std::vector<int>& indices, int jobs)
{
    std::vector<int> results (indices.size());
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> done { 0 };
    std::vector<std::thread> workers;

    for (int j = 0; j < jobs; ++j)
    {
        workers.emplace_back ([&]
                              {
                                  Measurer measurer;

                                  for (size_t k = next++; k < indices.size(); k = next++)
                                  {
                                      const auto e = entryAt (indices[k]);
                                      results[k] = measurer.measureEntry (e.roll, wildOfStep (e.step), e.twin);

                                      if (++done % 5000 == 0)
                                          std::fprintf (stderr, "%zu of %zu\n", done.load(), indices.size());
                                  } });
    }

    for (auto& worker : workers)
        worker.join();

    return results;
}

int writeTable (const juce::File& file, int jobs)
{
    std::vector<int> all (numEntries);

    for (int i = 0; i < numEntries; ++i)
        all[(size_t) i] = i;

    const auto entries = measure (all, jobs);

    juce::String text;
    text << "// The level-match table, made by tumbrix-level-table from the engine (see LevelMatchTable.h):\n"
         << "// for each roll from 1, twin off then on, the gain at wild 0, 0.25, 0.5, 0.75 and 1, in hundredths\n"
         << "// of a dB. Do not edit; run `make level-table` to make it again.\n\n"
         << "#include \"LevelMatchTable.h\"\n\n"
         << "namespace tumbrix::levelMatch\n{\n\n"
         << "extern const short tableData[numRolls * 2 * numWildSteps];\n\n"
         << "// clang-format off\n"
         << "const short tableData[numRolls * 2 * numWildSteps] = {\n";

    for (int i = 0; i < numEntries; i += entriesPerLine)
    {
        juce::StringArray line;

        for (int k = i; k < juce::jmin (numEntries, i + entriesPerLine); ++k)
            line.add (juce::String (entries[(size_t) k]));

        text << "    " << line.joinIntoString (", ") << (i + entriesPerLine < numEntries ? ",\n" : "\n");
    }

    text << "};\n// clang-format on\n\n} // namespace tumbrix::levelMatch\n";

    if (! file.replaceWithText (text, false, false, "\n"))
    {
        std::fprintf (stderr, "tumbrix-level-table: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 2;
    }

    std::printf ("%d entries written to %s\n", numEntries, file.getFullPathName().toRawUTF8());
    return 0;
}

int checkTable (int samples, juce::int64 seed, int jobs)
{
    std::printf ("checking %d entries picked with seed %lld\n", samples, (long long) seed);
    juce::Random random (seed);
    std::vector<int> picked;

    for (int i = 0; i < samples; ++i)
        picked.push_back (random.nextInt (numEntries));

    const auto measured = measure (picked, jobs);
    int wrong = 0;

    for (size_t k = 0; k < picked.size(); ++k)
    {
        const auto e = entryAt (picked[k]);
        const int compiled = tableEntry (e.roll, e.twin, e.step);

        if (std::abs (measured[k] - compiled) > toleranceEntries)
        {
            ++wrong;
            std::printf ("roll %d twin %s wild %.2f: measured %.2f dB, the table says %.2f dB\n",
                         e.roll,
                         e.twin ? "on" : "off",
                         (double) wildOfStep (e.step),
                         measured[k] * (double) decibelsPerEntryStep,
                         compiled * (double) decibelsPerEntryStep);
        }
    }

    std::printf ("%d of %d entries within 0.05 dB of the table\n", samples - wrong, samples);
    return wrong == 0 ? 0 : 1;
}

int checkBetween (int samples, juce::int64 seed, int jobs)
{
    std::printf ("measuring %d settings between the wild steps, picked with seed %lld\n", samples, (long long) seed);
    juce::Random random (seed);
    std::vector<Entry> settings;
    std::vector<float> wilds;

    for (int i = 0; i < samples; ++i)
    {
        settings.push_back (entryAt (random.nextInt (numEntries)));
        wilds.push_back (random.nextFloat());
    }

    std::vector<float> errors (settings.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;

    for (int j = 0; j < jobs; ++j)
    {
        workers.emplace_back ([&]
                              {
                                  Measurer measurer;

                                  for (size_t k = next++; k < settings.size(); k = next++)
                                  {
                                      const auto& e = settings[k];
                                      const float measured = measurer.measureDecibels (e.roll, wilds[k], e.twin);
                                      errors[k] = std::abs (measured - gainDecibels (e.roll, wilds[k], e.twin));
                                  } });
    }

    for (auto& worker : workers)
        worker.join();

    std::sort (errors.begin(), errors.end());
    const auto at = [&errors] (double share)
    { return (double) errors[(size_t) juce::jmin ((double) errors.size() - 1, share * (double) errors.size())]; };
    std::printf ("interpolated against measured, dB: median %.2f, 90%% %.2f, 99%% %.2f, largest %.2f\n", at (0.5), at (0.9), at (0.99), at (1.0));
    return 0;
}

int usage()
{
    std::fprintf (stderr, "usage: tumbrix-level-table write FILE [--jobs N]\n"
                          "       tumbrix-level-table check [--samples N] [--seed S] [--jobs N]\n"
                          "       tumbrix-level-table between [--samples N] [--seed S] [--jobs N]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    auto flag = [&args] (const char* name, juce::int64 fallback)
    {
        const int at = args.indexOf (name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1].getLargeIntValue() : fallback;
    };

    const int jobs = (int) juce::jlimit<juce::int64> (1, 256, flag ("--jobs", (juce::int64) std::thread::hardware_concurrency()));

    if (args.size() >= 2 && args[0] == "write")
        return writeTable (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), jobs);

    if (args.size() >= 1 && args[0] == "check")
        return checkTable ((int) juce::jlimit<juce::int64> (1, numEntries, flag ("--samples", 200)),
                           flag ("--seed", juce::Time::currentTimeMillis() % 1000000),
                           jobs);

    if (args.size() >= 1 && args[0] == "between")
        return checkBetween ((int) juce::jlimit<juce::int64> (1, numEntries, flag ("--samples", 500)),
                             flag ("--seed", juce::Time::currentTimeMillis() % 1000000),
                             jobs);

    return usage();
}
