/*
 * Times roll finding, throws with keeps and the audition command line tool, and prints each result
 * beside its target. The first two parts run in this process and collect one time per run, from
 * which the fastest and the median are printed. The audition part writes a noise file, starts the
 * built tool as a child process for each job count and keeps the fastest of several rounds.
 * printExplorerFigures runs the three in turn and raises the run count to at least 5. Without
 * TUMBRIX_CLI_PATH a notice takes the place of the audition part.
 */
#include "ExplorerBench.h"

#include "FindCommand.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int auditionRolls = 32;
constexpr double auditionSeconds = 10.0;
constexpr double auditionRate = 48000.0;
constexpr int auditionTimeoutMs = 600000;
constexpr int auditionRuns = 3; // the fastest counts: other work on the machine only ever slows a run down

void printExplorerTarget (const char* what, double value, const char* unit, bool met)
{
    std::printf ("  %-52s %8.2f%s  %s\n", what, value, unit, met ? "met" : "MISSED");
}

// Takes a copy, so the caller's times keep their order. The list must not be empty. With an even
// count the upper of the two middle values is taken, so 6 times give the fourth smallest.
double medianOf (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns false as soon as one name list or condition fails to parse. The selection may then be
// partly filled, and printFindFigures gives up without timing it.
bool buildSelection (tumbrix::RollSelection& selection)
{
    using namespace tumbrix::cli;

    if (parseBlockNames ("--on", "ECHO,SPACE", selection.blocks.on).failed() || parseBlockNames ("--off", "GRIT", selection.blocks.off).failed())
        return false;

    for (const auto* text : { "echoFeedback>=0.4", "filterType!=1", "spaceSize>0.3" })
    {
        tumbrix::FieldCondition condition;

        if (tumbrix::parseCondition (text, condition).failed())
            return false;

        selection.conditions.push_back (condition);
    }

    return true;
}

void printFindFigures (int runs)
{
    tumbrix::RollSelection selection;

    if (! buildSelection (selection))
    {
        std::printf ("  find selection could not be built\n");
        return;
    }

    std::vector<double> times;
    size_t matches = 0;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        // The same selection is scanned each time, so the count of the last run is enough for the
        // printed row.
        matches = selection.select().size();
        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }

    const double fastest = *std::min_element (times.begin(), times.end());
    const double median = medianOf (times);
    std::printf ("  %-52s %8.2f ms %8.2f ms   (fastest and median of %d; %d matches)\n",
                 "find: rolls 1 to 9999, --on, --off, three --where",
                 fastest,
                 median,
                 runs,
                 (int) matches);
    printExplorerTarget ("full find scan with three conditions, median (under 100 ms)", median, " ms", median < 100.0);
}

} // namespace

// The keeps' costs on the message thread: the one-time table of lit blocks, and a throw with keeps
// (the count over the table, the draw, the place, and the parameter set as a host gesture).
void printKeepFigures (int runs)
{
    // runs must be at least 1: printExplorerFigures sees to that, but a direct caller has to do so
    // itself, since the minimum and the median both read from these lists.
    std::vector<double> tableTimes;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        // A new table in each run makes the full construction cost show each time. The clock stops
        // before the table goes out of scope, so its release is not counted.
        const auto table = std::make_unique<tumbrix::BlockTable>();
        tableTimes.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());

        if (table->blocksOn (1, true) == 0)
            std::printf ("  roll 1 has no block on?\n");
    }

    const double tableMedian = medianOf (tableTimes);
    std::printf ("  %-52s %8.2f ms %8.2f ms   (fastest and median of %d)\n", "keeps: the table of lit blocks, 9999 rolls x 2", *std::min_element (tableTimes.begin(), tableTimes.end()), tableMedian, runs);
    printExplorerTarget ("one-time table, median (at most 20 ms)", tableMedian, " ms", tableMedian <= 20.0);

    TumbrixProcessor processor;
    processor.setKeep (tumbrix::echoBlock, tumbrix::Keep::on);
    processor.setKeep (tumbrix::spaceBlock, tumbrix::Keep::on);
    processor.setKeep (tumbrix::gritBlock, tumbrix::Keep::off);
    processor.setKeep (tumbrix::tapeBlock, tumbrix::Keep::on);
    processor.rollDice(); // builds the shared table outside the timing

    // A throw should take at most 0.1 ms, so the clock goes round 2000 of them and the total is
    // divided: a run of 100 ms gives 0.05 ms a throw. The median is therefore one of averages, and
    // a single slow throw hardly shows.
    constexpr int throwsPerRun = 2000;
    std::vector<double> throwTimes;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();

        for (int i = 0; i < throwsPerRun; ++i)
            processor.rollDice();

        throwTimes.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count() / throwsPerRun);
    }

    const double throwMedian = medianOf (throwTimes);
    std::printf ("  %-52s %8.4f ms %8.4f ms   (fastest and median of %d runs of %d; %d rolls fit)\n",
                 "keeps: a throw with ECHO, SPACE, TAPE on, GRIT off",
                 *std::min_element (throwTimes.begin(), throwTimes.end()),
                 throwMedian,
                 runs,
                 throwsPerRun,
                 processor.rollsThatFit());
    printExplorerTarget ("a throw with keeps, median (at most 0.1 ms)", throwMedian, " ms", throwMedian <= 0.1);
}

namespace
{

#ifdef TUMBRIX_CLI_PATH
// Writes 480000 stereo frames of noise between -0.5 and 0.5, from a fixed seed so that each
// benchmark run processes the same samples.
bool writeNoise (const juce::File& file)
{
    juce::AudioBuffer<float> noise (2, (int) (auditionSeconds * auditionRate));
    juce::Random random (20261220);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (channel, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    // juce::FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), auditionRate, 2, 32, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer owns the stream once it has been created, so the unique_ptr must let go or the
    // stream would be deleted twice. On the failure path above, the unique_ptr still owns it.
    stream.release();
    return writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
}

// User plus system time of the child processes that have ended and been waited for. A running
// child adds nothing yet, so auditionTimeWith takes its second reading after the wait, and the
// difference between the two readings is the run's own time.
double childCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    const auto seconds = [] (const timeval& t)
    { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

struct AuditionTime
{
    double wall = -1.0; // negative when the run failed
    double cpu = 0.0;
};

// Wall and processor time of one audition run of the built tool.
AuditionTime auditionTimeWith (const juce::File& input, const juce::File& folder, int jobs)
{
    // Earlier output is removed before the clock starts, so the deletion is not timed.
    folder.deleteRecursively();
    juce::ChildProcess tool;
    const juce::StringArray args { TUMBRIX_CLI_PATH, "audition", input.getFullPathName(), folder.getFullPathName(), "--rolls", "1-" + juce::String (auditionRolls), "--jobs", juce::String (jobs) };
    const auto start = Clock::now();
    const double cpuBefore = childCpuSeconds();

    if (! tool.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    // The output is drained before the wait, because a tool that filled the pipe would otherwise
    // block and not finish.
    const auto output = tool.readAllProcessOutput();

    if (! tool.waitForProcessToFinish (auditionTimeoutMs))
    {
        tool.kill();
        return {};
    }

    AuditionTime time;
    time.wall = std::chrono::duration<double> (Clock::now() - start).count();
    time.cpu = childCpuSeconds() - cpuBefore;

    if (tool.getExitCode() != 0)
    {
        std::printf ("  audition failed: %s\n", output.trim().toRawUTF8());
        return {};
    }

    return time;
}
#endif

void printAuditionFigures()
{
#ifndef TUMBRIX_CLI_PATH
    std::printf ("  audition: tumbrix-cli is not part of this build\n");
#else
    const juce::TemporaryFile scratch;
    const auto dir = scratch.getFile();
    dir.createDirectory();
    const auto input = dir.getChildFile ("noise.wav");

    if (! writeNoise (input))
    {
        std::printf ("  cannot write the audition input in %s\n", dir.getFullPathName().toRawUTF8());
        return;
    }

    const int cores = juce::SystemStats::getNumCpus();
    std::vector<int> jobCounts { 1 };

    // The counts double below the core count and then end with it: 12 cores give 1, 2, 4, 8 and
    // 12, while 1 core gives 1 alone.
    for (int jobs = 2; jobs < cores; jobs *= 2)
        jobCounts.push_back (jobs);

    if (cores > 1)
        jobCounts.push_back (cores);

    std::printf ("  audition: %d rolls of %.0f s stereo at %.0f kHz, %d cores, fastest of %d runs\n", auditionRolls, auditionSeconds, auditionRate / 1000.0, cores, auditionRuns);

    // Rounds over every job count in turn, so a burst of other work on the machine hits them alike.
    std::vector<AuditionTime> fastest (jobCounts.size());

    for (int run = 0; run < auditionRuns; ++run)
    {
        for (size_t i = 0; i < jobCounts.size(); ++i)
        {
            const auto time = auditionTimeWith (input, dir.getChildFile ("out"), jobCounts[i]);

            if (time.wall <= 0.0)
                return;

            // Wall time alone picks the run, and its processor time comes along, so the cores-busy
            // figure is worked out from one and the same run.
            if (run == 0 || time.wall < fastest[i].wall)
                fastest[i] = time;
        }
    }

    double speedUpAtAllCores = 0.0;

    for (size_t i = 0; i < jobCounts.size(); ++i)
    {
        const auto& time = fastest[i];
        // The speed-up is against the 1-job time in front. The variable keeps the value of the
        // last row, which is the one for all cores: 40 s with 1 job and 8 s in the last row leave
        // 5.00.
        speedUpAtAllCores = fastest.front().wall / time.wall;
        std::printf ("    --jobs %-3d %8.2f s   speed-up %5.2f   %5.1f cores busy   %5.0f x real time\n",
                     jobCounts[i],
                     time.wall,
                     speedUpAtAllCores,
                     time.cpu / time.wall,
                     auditionRolls * auditionSeconds / time.wall);
    }

    dir.deleteRecursively();

    // The target stops growing at 8 cores: 4 cores need 3.00, and 8 or 16 cores need 6.00.
    const int counted = std::min (cores, 8);
    char what[96];
    std::snprintf (what, sizeof (what), "audition speed-up with all cores (at least %.2f)", 0.75 * counted);
    printExplorerTarget (what, speedUpAtAllCores, " x", speedUpAtAllCores >= 0.75 * counted);
#endif
}
} // namespace

void printExplorerFigures (int runs)
{
    std::printf ("\nRoll explorer (tumbrix-cli find and audition, and the keeps):\n");
    printFindFigures (std::max (runs, 5));
    printKeepFigures (std::max (runs, 5));
    // Puts the figures so far on the screen before the slower audition part starts.
    std::fflush (stdout);
    printAuditionFigures();
}
