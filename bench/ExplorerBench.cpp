#include "ExplorerBench.h"

#include "FindCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int auditionRolls = 32;
constexpr double auditionSeconds = 10.0;
constexpr double auditionRate = 48000.0;
constexpr int auditionTimeoutMs = 600000;

void printExplorerTarget (const char* what, double value, const char* unit, bool met)
{
    std::printf ("  %-52s %8.2f%s  %s\n", what, value, unit, met ? "met" : "MISSED");
}

double medianOf (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

bool buildSelection (tumbrix::cli::RollSelection& selection)
{
    using namespace tumbrix::cli;

    if (parseBlockNames ("--on", "ECHO,SPACE", selection.mustBeOn).failed() || parseBlockNames ("--off", "GRIT", selection.mustBeOff).failed())
        return false;

    for (const auto* text : { "echoFeedback>=0.4", "filterType!=1", "spaceSize>0.3" })
    {
        FieldCondition condition;

        if (parseCondition (text, condition).failed())
            return false;

        selection.conditions.push_back (condition);
    }

    return true;
}

void printFindFigures (int runs)
{
    tumbrix::cli::RollSelection selection;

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

#ifdef TUMBRIX_CLI_PATH
bool writeNoise (const juce::File& file)
{
    juce::AudioBuffer<float> noise (2, (int) (auditionSeconds * auditionRate));
    juce::Random random (20261220);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (channel, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), auditionRate, 2, 32, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
}

// Wall time of one audition run of the built tool, or a negative number when it failed.
double auditionSecondsWith (const juce::File& input, const juce::File& folder, int jobs)
{
    folder.deleteRecursively();
    juce::ChildProcess tool;
    const juce::StringArray args { TUMBRIX_CLI_PATH, "audition", input.getFullPathName(), folder.getFullPathName(), "--rolls", "1-" + juce::String (auditionRolls), "--jobs", juce::String (jobs) };
    const auto start = Clock::now();

    if (! tool.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1.0;

    const auto output = tool.readAllProcessOutput();

    if (! tool.waitForProcessToFinish (auditionTimeoutMs))
    {
        tool.kill();
        return -1.0;
    }

    const double seconds = std::chrono::duration<double> (Clock::now() - start).count();

    if (tool.getExitCode() != 0)
    {
        std::printf ("  audition failed: %s\n", output.trim().toRawUTF8());
        return -1.0;
    }

    return seconds;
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

    for (int jobs = 2; jobs < cores; jobs *= 2)
        jobCounts.push_back (jobs);

    if (cores > 1)
        jobCounts.push_back (cores);

    std::printf ("  audition: %d rolls of %.0f s stereo at %.0f kHz, %d cores\n", auditionRolls, auditionSeconds, auditionRate / 1000.0, cores);

    double single = 0.0;
    double speedUpAtAllCores = 0.0;

    for (const int jobs : jobCounts)
    {
        const double seconds = auditionSecondsWith (input, dir.getChildFile ("out"), jobs);

        if (seconds <= 0.0)
            return;

        if (jobs == 1)
            single = seconds;

        const double speedUp = single / seconds;
        speedUpAtAllCores = speedUp;
        std::printf ("    --jobs %-3d %8.2f s   speed-up %5.2f   %5.0f x real time\n", jobs, seconds, speedUp, auditionRolls * auditionSeconds / seconds);
    }

    dir.deleteRecursively();

    const int counted = std::min (cores, 8);
    char what[96];
    std::snprintf (what, sizeof (what), "audition speed-up with all cores (at least %.2f)", 0.75 * counted);
    printExplorerTarget (what, speedUpAtAllCores, " x", speedUpAtAllCores >= 0.75 * counted);
#endif
}
} // namespace

void printExplorerFigures (int runs)
{
    std::printf ("\nRoll explorer (tumbrix-cli find and audition):\n");
    printFindFigures (std::max (runs, 5));
    std::fflush (stdout);
    printAuditionFigures();
}
