#include "LevelMatchBench.h"

#include "Beat.h"
#include "Chain.h"
#include "LevelMatchTable.h"
#include "PinkNoise.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr float wild = 0.5f;
constexpr double spreadSeconds = 4.0; // the level is the output's RMS against the input's over the first 4 s
constexpr double steadyFrom = 4.0, steadyFromEarly = 2.0, steadyTo = 8.0;
constexpr double envelopeFrom = 2.0, envelopeTo = 6.0, envelopeSeconds = 0.02;
constexpr double throwSeconds = 4.0;
constexpr int throws = 60;
constexpr double settledFrom = 2.0, settledTo = 4.0;
constexpr double followFrom = 0.5, followWindow = 0.4, followHop = 0.1;
// The soft limit's ceiling, which no output sample may pass.
constexpr float ceiling = 0.98f;

struct Tempo
{
    double rate;
    double bpm;
};

constexpr Tempo tempos[] = { { 48000.0, 120.0 }, { 44100.0, 97.0 } };

enum class Mode
{
    off,
    table,
    trim
};

constexpr const char* modeName (Mode m) { return m == Mode::off ? "off" : m == Mode::table ? "table"
                                                                                           : "trim"; }

double decibels (double factor) { return 20.0 * std::log10 (std::max (factor, 1.0e-12)); }

double rmsOf (const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    return std::sqrt (sum / (2.0 * std::max (1, to - from)));
}

/** Each material at -18 dBFS RMS, the reference's level: the saturations make the effected level
    depend on the input's. */
juce::AudioBuffer<float> atReferenceLevel (juce::AudioBuffer<float> audio)
{
    audio.applyGain ((float) (std::pow (10.0, -18.0 / 20.0) / rmsOf (audio, 0, audio.getNumSamples())));
    return audio;
}

juce::AudioBuffer<float> pinkNoise (int frames)
{
    juce::AudioBuffer<float> audio (2, frames);
    tumbrix::PinkNoise sources[2] = { tumbrix::PinkNoise (7), tumbrix::PinkNoise (8) };

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, (float) sources[ch].next());

    return audio;
}

struct Material
{
    const char* name;
    std::function<juce::AudioBuffer<float> (int frames, Tempo)> make;
    bool noise;
};

const Material materials[] = {
    { "pink noise", [] (int frames, Tempo)
      { return pinkNoise (frames); },
      true },
    { "drum loop", [] (int frames, Tempo t)
      { return tumbrix::makeBeat (frames, t.rate, t.bpm, tumbrix::BeatParts::drumsOnly); },
      false },
    { "held chord", [] (int frames, Tempo t)
      { return tumbrix::makeBeat (frames, t.rate, t.bpm, tumbrix::BeatParts::chordOnly); },
      false },
    { "bass line", [] (int frames, Tempo t)
      { return tumbrix::makeBeat (frames, t.rate, t.bpm, tumbrix::BeatParts::bassOnly); },
      false },
};

/** A render through a fresh chain, with the trim's total gain after every chunk. */
struct Render
{
    juce::AudioBuffer<float> out;
    std::vector<float> gainDb; // per chunk of 32 samples
};

void play (tumbrix::Chain& chain, const juce::AudioBuffer<float>& input, Render& r, Tempo tempo, Mode mode, const std::vector<std::pair<int, int>>& rolls)
{
    tumbrix::ChainSettings settings;
    settings.roll = rolls.front().second;
    settings.wild = wild;
    settings.match = mode != Mode::off;
    chain.prepare (tempo.rate);
    chain.levelMatchTrim().setFollowing (mode == Mode::trim);
    r.out.makeCopyOf (input, true);
    r.gainDb.clear();
    r.gainDb.reserve ((size_t) input.getNumSamples() / tumbrix::maxChunk + 1);
    const juce::ScopedNoDenormals noDenormals;
    size_t nextChange = 1;

    for (int start = 0; start < r.out.getNumSamples(); start += tumbrix::maxChunk)
    {
        if (nextChange < rolls.size() && start >= rolls[nextChange].first)
            settings.roll = rolls[nextChange++].second;

        float* const channels[2] = { r.out.getWritePointer (0, start), r.out.getWritePointer (1, start) };
        chain.runChunk (channels, 2, juce::jmin (tumbrix::maxChunk, r.out.getNumSamples() - start), tempo.bpm, settings);
        r.gainDb.push_back ((float) decibels (chain.totalMatchGain.load()));
    }
}

double at (std::vector<double> values, double share)
{
    std::sort (values.begin(), values.end());
    return values[(size_t) juce::jlimit (0.0, (double) values.size() - 1.0, std::floor (share * (double) values.size()))];
}

double span (const std::vector<double>& values, double share) { return at (values, 1.0 - (1.0 - share) / 2.0) - at (values, (1.0 - share) / 2.0); }

double shareWithin (const std::vector<double>& values, double limit)
{
    return (double) std::count_if (values.begin(), values.end(), [limit] (double v)
                                   { return v <= limit; }) /
           (double) std::max<size_t> (1, values.size());
}

/** The 5th-to-95th-percentile range of the output's envelope (RMS over 20 ms) from 2 to 6 s, in dB. */
double envelopeRange (const juce::AudioBuffer<float>& out, double rate)
{
    const int step = (int) (envelopeSeconds * rate);
    std::vector<double> envelope;

    for (int from = (int) (envelopeFrom * rate); from + step <= (int) (envelopeTo * rate); from += step)
        envelope.push_back (decibels (rmsOf (out, from, from + step)));

    return at (envelope, 0.95) - at (envelope, 0.05);
}

/** The largest minus the smallest total gain between two times, in dB. */
double gainMovement (const std::vector<float>& gainDb, double rate, double from, double to)
{
    const auto first = (size_t) (from * rate / tumbrix::maxChunk);
    const auto last = std::min (gainDb.size(), (size_t) (to * rate / tumbrix::maxChunk));
    const auto [low, high] = std::minmax_element (gainDb.begin() + (long) first, gainDb.begin() + (long) last);
    return (double) (*high - *low);
}

struct RollFigures
{
    double levelDb = 0.0;
    double envelopeDb = 0.0;
    double steadyDb = 0.0;
    double steadyEarlyDb = 0.0;
    bool pulseOrStutter = false;
};

template <typename Work>
void onEveryCore (int count, Work work)
{
    std::atomic<int> next { 0 };
    std::vector<std::thread> workers;

    for (unsigned j = 0; j < juce::jmax (1u, std::thread::hardware_concurrency()); ++j)
        workers.emplace_back ([&]
                              {
                                  auto chain = std::make_unique<tumbrix::Chain>();
                                  Render render;

                                  for (int k = next++; k < count; k = next++)
                                      work (*chain, render, k); });

    for (auto& worker : workers)
        worker.join();
}

void printThrows (Tempo tempo)
{
    const int frames = (int) (throwSeconds * throws * tempo.rate);
    const auto drums = atReferenceLevel (tumbrix::makeBeat (frames, tempo.rate, tempo.bpm, tumbrix::BeatParts::drumsOnly));
    juce::Random dice (2027);
    std::vector<std::pair<int, int>> rolls;

    for (int k = 0; k < throws; ++k)
        rolls.push_back ({ (int) (k * throwSeconds * tempo.rate), 1 + dice.nextInt (9999) });

    Render renders[3];

    for (const auto mode : { Mode::off, Mode::table, Mode::trim })
    {
        auto chain = std::make_unique<tumbrix::Chain>();
        play (*chain, drums, renders[(int) mode], tempo, mode, rolls);
    }

    const auto& off = renders[(int) Mode::off].out;

    for (const auto mode : { Mode::off, Mode::table, Mode::trim })
    {
        // The drums' own rhythm and the effect's own movement (PULSE, STUTTER, ECHO) move a 400 ms RMS
        // by several dB whatever the gain does, so the output is also taken against LEVEL MATCH off's
        // over the same stretch: that is the gain's own settling. The plain RMS is printed first.
        const auto& out = renders[(int) mode].out;
        std::vector<double> worstPlain, worstAgainstOff;

        for (const auto& [start, roll] : rolls)
        {
            const auto sample = [&] (double seconds)
            { return start + (int) (seconds * tempo.rate); };
            const auto level = [&] (double from, double to, bool againstOff)
            {
                const double rms = rmsOf (out, sample (from), sample (to));
                return againstOff ? rms / rmsOf (off, sample (from), sample (to)) : rms;
            };
            double largestPlain = 0.0, largestAgainstOff = 0.0;

            for (double t = followFrom; t + followWindow <= throwSeconds + 1.0e-9; t += followHop)
            {
                largestPlain = std::max (largestPlain, std::abs (decibels (level (t, t + followWindow, false) / level (settledFrom, settledTo, false))));
                largestAgainstOff = std::max (largestAgainstOff, std::abs (decibels (level (t, t + followWindow, true) / level (settledFrom, settledTo, true))));
            }

            worstPlain.push_back (largestPlain);
            worstAgainstOff.push_back (largestAgainstOff);
        }

        const float peak = std::max (out.getMagnitude (0, 0, frames), out.getMagnitude (1, 0, frames));
        std::printf ("  after a throw, %-5s: 400 ms from 0.5 s on against 2-4 s, the largest difference: output RMS median throw %.2f dB, "
                     "90th percentile %.2f dB; against LEVEL MATCH off's %.2f and %.2f dB; peak %.3f (%s the ceiling)\n",
                     modeName (mode),
                     at (worstPlain, 0.5),
                     at (worstPlain, 0.9),
                     at (worstAgainstOff, 0.5),
                     at (worstAgainstOff, 0.9),
                     (double) peak,
                     peak <= ceiling ? "within" : "PAST");
    }
}
} // namespace

void printLevelMatchFigures (int everyNthRoll)
{
    std::printf ("Every %s roll at wild %.1f, twin on, mix 1, 0 dB, from a fresh chain; each material at -18 dBFS RMS.\n"
                 "level: the output's RMS against the input's over the first %.0f s; \"middle 90\" and \"99 %%\" are the spans\n"
                 "of those rolls' levels, \"all\" lowest to highest. On pink noise: \"effect\" is the share of rolls whose\n"
                 "envelope range (5th to 95th percentile of 20 ms RMS, %.0f-%.0f s) is within 1 dB of LEVEL MATCH off's\n"
                 "(rolls with PULSE or STUTTER apart); \"steady\" the 95th percentile of the gain's movement over %.0f-%.0f s\n"
                 "(and %.0f-%.0f s).\n\n",
                 everyNthRoll == 1 ? "" : (juce::String (everyNthRoll) + "th").toRawUTF8(),
                 (double) wild,
                 spreadSeconds,
                 envelopeFrom,
                 envelopeTo,
                 steadyFrom,
                 steadyTo,
                 steadyFromEarly,
                 steadyTo);

    std::printf ("%-11s %-15s %-5s %9s %6s %6s %13s %13s %9s %9s\n", "material", "rate", "LM", "middle 90", "99 %", "all", "effect other", "effect P/S", "steady", "steady 2-8");

    std::vector<int> rollNumbers;

    for (int roll = 1; roll <= tumbrix::levelMatch::numRolls; roll += everyNthRoll)
        rollNumbers.push_back (roll);

    for (const auto tempo : tempos)
    {
        for (const auto& material : materials)
        {
            const double seconds = material.noise ? steadyTo : spreadSeconds;
            const int frames = (int) (seconds * tempo.rate);
            const auto input = atReferenceLevel (material.make (frames, tempo));
            const double inputRms = rmsOf (input, 0, (int) (spreadSeconds * tempo.rate));
            std::vector<double> offEnvelope (rollNumbers.size());

            for (const auto mode : { Mode::off, Mode::table, Mode::trim })
            {
                std::vector<RollFigures> figures (rollNumbers.size());

                onEveryCore ((int) rollNumbers.size(), [&] (tumbrix::Chain& chain, Render& r, int k)
                             {
                                 const int roll = rollNumbers[(size_t) k];
                                 play (chain, input, r, tempo, mode, { { 0, roll } });
                                 auto& f = figures[(size_t) k];
                                 f.levelDb = decibels (rmsOf (r.out, 0, (int) (spreadSeconds * tempo.rate)) / inputRms);

                                 if (! material.noise)
                                     return;

                                 const auto recipe = chain.recipe();
                                 f.pulseOrStutter = recipe.active[tumbrix::pulseBlock] || recipe.active[tumbrix::stutterBlock];
                                 f.envelopeDb = envelopeRange (r.out, tempo.rate);
                                 f.steadyDb = gainMovement (r.gainDb, tempo.rate, steadyFrom, steadyTo);
                                 f.steadyEarlyDb = gainMovement (r.gainDb, tempo.rate, steadyFromEarly, steadyTo); });

                std::vector<double> levels, effectOther, effectPulse, steady, steadyEarly;

                for (size_t k = 0; k < figures.size(); ++k)
                {
                    const auto& f = figures[k];
                    levels.push_back (f.levelDb);

                    if (! material.noise)
                        continue;

                    if (mode == Mode::off)
                        offEnvelope[k] = f.envelopeDb;

                    (f.pulseOrStutter ? effectPulse : effectOther).push_back (std::abs (f.envelopeDb - offEnvelope[k]));
                    steady.push_back (f.steadyDb);
                    steadyEarly.push_back (f.steadyEarlyDb);
                }

                char rate[32];
                std::snprintf (rate, sizeof (rate), "%.1f kHz/%.0f bpm", tempo.rate / 1000.0, tempo.bpm);
                std::printf ("%-11s %-15s %-5s %9.1f %6.1f %6.1f [%5.1f %5.1f]", material.name, rate, modeName (mode), span (levels, 0.9), span (levels, 0.99), span (levels, 1.0), at (levels, 0.05), at (levels, 0.95));

                if (material.noise && mode != Mode::off)
                    std::printf (" %12.1f%% %12.1f%% %9.2f %9.2f\n",
                                 100.0 * shareWithin (effectOther, 1.0),
                                 100.0 * shareWithin (effectPulse, 1.0),
                                 at (steady, 0.95),
                                 at (steadyEarly, 0.95));
                else
                    std::printf ("\n");

                std::fflush (stdout);
            }
        }

        printThrows (tempo);
    }
}
