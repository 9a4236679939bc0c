/*
 * Times the making of the standalone's loops and prints each time with the loop's size in memory.
 * Beat loops come first, at three tempos; then long files are written to a temporary folder, read
 * back against the clock, and the folder is deleted. Each timed task leaves its last result in a
 * variable outside it, from which the size is taken afterwards.
 */
#include "LoopsBench.h"

#include "InputLoops.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double deviceRate = 48000.0;

/** The fastest of some runs of a task, in milliseconds. */
double fastestMs (int runs, const std::function<void()>& task)
{
    // Stands if no run is made, so runs must be at least 1; the beat's loop below would also still
    // be null when its size is taken.
    double best = 1.0e30;

    for (int r = 0; r < runs; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        task();
        best = std::min (best, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    return best;
}

/** A stereo file of noise and a tone, the longest a loop plays, in a format. */
juce::File writeLongFile (const juce::File& folder, juce::AudioFormat& format, const char* name, double rate)
{
    const auto file = folder.getChildFile (name);
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    // The writer owns the stream from here and deletes it, so the pointer must let go or the
    // stream would be deleted twice.
    stream.release();
    const auto frames = (juce::int64) (tumbrix::loops::longestFileSeconds * rate);
    juce::AudioBuffer<float> block (2, 1 << 16);
    juce::Random noise (3);

    for (juce::int64 at = 0; at < frames; at += block.getNumSamples())
    {
        // The last block is cut to what is left: 14,400,000 frames at 48 kHz take 219 full blocks
        // and one of 47,616.
        const auto n = (int) std::min ((juce::int64) block.getNumSamples(), frames - at);

        // The tone runs on at + i, so it has no jump between blocks. The sum stays within 0.1 +
        // 0.3 = 0.4, clear of clipping.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, 0.2f * (noise.nextFloat() - 0.5f) + 0.3f * (float) std::sin (0.05 * (double) (at + i)));

        writer->writeFromAudioSampleBuffer (block, 0, n);
    }

    return file;
}

double megabytes (const tumbrix::Loop& loop)
{
    // Five stereo minutes at 48 kHz are 2 × 14,400,000 × 4 bytes, about 109.9 MB.
    return (double) loop.audio.getNumChannels() * loop.audio.getNumSamples() * sizeof (float) / (1024.0 * 1024.0);
}
} // namespace

void printLoopFigures (int runs)
{
    std::printf ("\nThe standalone's loops, made on the message thread, fastest of %d:\n", runs);

    for (const double bpm : { 30.0, 120.0, 300.0 })
    {
        std::unique_ptr<tumbrix::Loop> loop;
        const auto ms = fastestMs (runs, [&]
                                   { loop = tumbrix::loops::makeBeatLoop (deviceRate, bpm); });
        std::printf ("  %-52s %8.1f ms   (%.1f MB)\n", juce::String::formatted ("the beat at %.0f bpm, 48 kHz", bpm).toRawUTF8(), ms, megabytes (*loop));
    }

    // A name not yet taken keeps the recursive delete at the end to this run's own files.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tumbrix-loops-bench", "");
    folder.createDirectory();
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const struct
    {
        const char* label;
        juce::File file;
    } files[] = {
        { "a 5-minute stereo WAV at 48 kHz", writeLongFile (folder, wav, "long48.wav", 48000.0) },
        { "a 5-minute stereo WAV at 44.1 kHz, resampled", writeLongFile (folder, wav, "long44.wav", 44100.0) },
        { "a 5-minute stereo FLAC at 44.1 kHz, resampled", writeLongFile (folder, flac, "long44.flac", 44100.0) },
    };

    for (const auto& f : files)
    {
        tumbrix::loops::FileLoop read;
        const auto ms = fastestMs (std::min (runs, 3), [&]
                                   { read = tumbrix::loops::readFileLoop (f.file, deviceRate); });
        std::printf ("  %-52s %8.1f ms   (%.1f MB)\n", f.label, ms, read.loop != nullptr ? megabytes (*read.loop) : 0.0);
    }

    folder.deleteRecursively();
}
