/*
 * Plays every roll over three materials, with level matching off and on, and prints one row of
 * level statistics for each pairing. The materials are built once, brought to the same RMS and
 * then shared read-only by a set of worker threads. The workers draw roll numbers from a common
 * counter, run play() on a chain and buffer of their own, and store the outcome in the roll's
 * slot. Rows are worked out after all workers have been joined.
 */
#include "LevelMatchBench.h"

#include "Beat.h"
#include "Chain.h"
#include "LevelMatchTable.h"
#include "PinkNoise.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double bpm = 120.0;
constexpr double warmUpSeconds = 2.0;
constexpr double measureSeconds = 4.0;
constexpr float wild = 0.5f;

// Comes to 6 s at 48 kHz, or 288000 frames, for every material.
int frames() { return (int) ((warmUpSeconds + measureSeconds) * rate); }

/** Pink noise of other seeds than the reference the table was measured on. */
juce::AudioBuffer<float> pinkNoise()
{
    juce::AudioBuffer<float> audio (2, frames());
    // One source per channel, with different seeds, so left and right are not copies of each
    // other.
    tumbrix::PinkNoise sources[2] = { tumbrix::PinkNoise (7), tumbrix::PinkNoise (8) };

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, (float) sources[ch].next());

    return audio;
}

// Declared early because atReferenceLevel calls it before its definition; the default start
// belongs to this declaration.
double rmsOf (const juce::AudioBuffer<float>& audio, int start = 0);

/** Each material at the reference's level, -18 dBFS RMS: the saturations make the effected level
    depend on the input's. */
juce::AudioBuffer<float> atReferenceLevel (juce::AudioBuffer<float> audio)
{
    // The target is 10^(-18/20), about 0.126, so audio with an RMS of 0.252 gets a gain of 0.5.
    // Silent audio would divide by zero.
    audio.applyGain ((float) (std::pow (10.0, -18.0 / 20.0) / rmsOf (audio)));
    return audio;
}

double rmsOf (const juce::AudioBuffer<float>& audio, int start)
{
    double sum = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = start; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    // Both channels go into one mean, hence the 2. The audio must be stereo and start must lie
    // before its end.
    return std::sqrt (sum / (2.0 * (audio.getNumSamples() - start)));
}

struct Outcome
{
    double levelDb;
    float peak;
};

Outcome play (tumbrix::Chain& chain, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& work, int roll, bool match)
{
    tumbrix::ChainSettings settings;
    settings.roll = roll;
    settings.wild = wild;
    settings.match = match;
    chain.prepare (rate);
    // The chain works in place, so it gets a copy: the input is shared between threads and is
    // needed again for the comparison. Passing true lets the buffer keep its memory from roll to
    // roll.
    work.makeCopyOf (input, true);
    const juce::ScopedNoDenormals noDenormals;

    for (int start = 0; start < work.getNumSamples(); start += tumbrix::maxChunk)
    {
        float* const channels[2] = { work.getWritePointer (0, start), work.getWritePointer (1, start) };
        chain.runChunk (channels, 2, juce::jmin (tumbrix::maxChunk, work.getNumSamples() - start), bpm, settings);
    }

    const int from = (int) (warmUpSeconds * rate);
    // Both RMS values skip the first 96000 frames, so they cover the same stretch; twice the
    // input's RMS reads as about +6 dB. The peak covers the whole run, warm-up included.
    return { 20.0 * std::log10 (rmsOf (work, from) / rmsOf (input, from)), work.getMagnitude (0, work.getNumSamples()) };
}

double at (const std::vector<double>& sorted, double share)
{
    return sorted[(size_t) juce::jmin ((double) sorted.size() - 1.0, share * (double) sorted.size())];
}

// The soft limit's knee: above it the limiter bends the output towards its ceiling of 0.98.
constexpr float limitKnee = 0.8f;

void printRow (const char* material, const char* match, std::vector<double> levels, const std::vector<float>& peaks)
{
    // Sorting breaks the link between a level's index and its roll, which is harmless here because
    // levels and peaks are summed up separately.
    std::sort (levels.begin(), levels.end());
    const double low = at (levels, 0.05), high = at (levels, 0.95);
    const auto limited = std::count_if (peaks.begin(), peaks.end(), [] (float p)
                                        { return p > limitKnee; });
    std::printf ("%-12s %-4s %8.1f %8.1f %8.1f %8.1f %10.1f %8.1f %8.3f %8.1f\n",
                 material,
                 match,
                 levels.front(),
                 low,
                 high,
                 levels.back(),
                 high - low,
                 levels.back() - levels.front(),
                 (double) *std::max_element (peaks.begin(), peaks.end()),
                 100.0 * (double) limited / (double) peaks.size());
}
} // namespace

void printLevelMatchFigures()
{
    struct Material
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };

    // The drums and the chord of the snapshot's built-in beat, each on its own.
    using tumbrix::cli::BeatParts;
    const Material materials[] = { { "pink noise", atReferenceLevel (pinkNoise()) },
                                   { "drum loop", atReferenceLevel (tumbrix::cli::makeBeat (frames(), rate, bpm, BeatParts::drumsOnly)) },
                                   { "held chord", atReferenceLevel (tumbrix::cli::makeBeat (frames(), rate, bpm, BeatParts::chordOnly)) } };

    std::printf ("Every roll at wild %.1f, twin on, mix 1, 0 dB, %.0f bpm, 48 kHz: the output's RMS against the input's\n"
                 "in dB over %.0f s after %.0f s of tails, each material at -18 dBFS RMS; the middle 90 %% lie between\n"
                 "the 5th and the 95th percentile; \"limited\" is the share of rolls, in %%, whose output passed the soft\n"
                 "limit's knee (0.8), which bends it towards its ceiling of 0.98.\n\n",
                 (double) wild,
                 bpm,
                 measureSeconds,
                 warmUpSeconds);
    std::printf ("%-12s %-4s %8s %8s %8s %8s %10s %8s %8s %8s\n", "material", "LM", "lowest", "5%", "95%", "highest", "middle 90", "all", "peak", "limited");

    for (const auto& material : materials)
    {
        for (const bool match : { false, true })
        {
            std::vector<double> levels (tumbrix::levelMatch::numRolls);
            std::vector<float> peaks (levels.size());
            std::atomic<int> next { 1 };
            std::vector<std::thread> workers;

            // hardware_concurrency may return 0 when the count is unknown; at least one worker
            // must still run.
            for (unsigned j = 0; j < juce::jmax (1u, std::thread::hardware_concurrency()); ++j)
            {
                // Capturing by reference holds only because the workers are joined before these
                // locals go out of scope.
                workers.emplace_back ([&]
                                      {
                                          auto chain = std::make_unique<tumbrix::Chain>();
                                          juce::AudioBuffer<float> work;

                                          // The atomic increment hands each roll to exactly one
                                          // worker, so no two write the same slot and no lock is
                                          // needed. Rolls count from 1, slots from 0. A worker
                                          // stops at its first number past the end.
                                          for (int roll = next++; roll <= tumbrix::levelMatch::numRolls; roll = next++)
                                          {
                                              const auto outcome = play (*chain, material.audio, work, roll, match);
                                              levels[(size_t) roll - 1] = outcome.levelDb;
                                              peaks[(size_t) roll - 1] = outcome.peak;
                                          } });
            }

            for (auto& worker : workers)
                worker.join();

            printRow (material.name, match ? "on" : "off", levels, peaks);
            std::fflush (stdout);
        }
    }
}
