/*
 * Renders test materials through the effect chain and prints how close LEVEL MATCH brings the
 * output to the input's level. printLevelMatchFigures plays one roll per render and compares the
 * match off, on without the trim following, and on with it following. printLevelMatchThrowFigures
 * changes the roll every 4 s and divides a matched render by an unmatched one to read the gain
 * after each throw. Both hand their renders to onEveryCore, whose workers each own a chain and
 * write to separate slots. The figures are gathered once the threads have joined.
 */
#include "LevelMatchBench.h"

#include "Beat.h"
#include "Chain.h"
#include "LevelMatchTable.h"
#include "PinkNoise.h"
#include "SpeechLike.h"

#include <sched.h>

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
// One wild value serves all the renders, so the figures compare rolls and not wild settings.
constexpr float wild = 0.5f;
constexpr double spreadSeconds = 4.0; // the level is the output's RMS against the input's over the first 4 s...
constexpr double laterFrom = 2.0, laterTo = 6.0; // ...and over seconds 2-6, with the window filled
constexpr double steadyFrom = 4.0, steadyFromEarly = 2.0, steadyTo = 8.0;
constexpr double envelopeFrom = 2.0, envelopeTo = 6.0, envelopeSeconds = 0.02;
// The soft limit's ceiling, which no output sample may pass.
constexpr float ceiling = 0.98f;
// A gain this near the limit of +-24 dB is at the bound: the trim stands within 0.5 dB of the level
// it glides to.
constexpr double atBoundDecibels = 0.5;

// The throws: 60 of them 4 s apart, each after 4 s of the roll before, the first after 4 s of one more;
// every figure is taken from 50 ms to 4 s after the throw.
constexpr int throws = 60;
constexpr double throwSeconds = 4.0;
constexpr double measureFrom = 0.05;
constexpr double lurchSeconds = 0.1;
constexpr double settledFrom = 3.0; // the level a throw settles at: its gain over seconds 3-4
constexpr double settledWithinDecibels = 2.0;
constexpr double strayDecibels = 6.0;
constexpr juce::int64 throwSeed = 2028;
// At -24 dB the soft limit never acts, so the output with LEVEL MATCH on against it off is the gain.
constexpr float throwOutDecibels = -24.0f;
// measureThrows counts the output samples above this magnitude. A count of 0 means that the
// matched render stayed below the knee, so the limit did not bend its ratio to the unmatched one.
constexpr float limitKnee = 0.8f;

struct Tempo
{
    double rate;
    double bpm;
};

// At 48 kHz a throw after 4 s falls on a chunk boundary, as 192000 / 32 = 6000. At 44.1 kHz it
// need not: 176400 / 32 = 5512.5, so the change waits for chunk 5513.
constexpr Tempo tempos[] = { { 48000.0, 120.0 }, { 44100.0, 97.0 } };

juce::String rateName (Tempo t) { return juce::String (t.rate / 1000.0, 1) + " kHz/" + juce::String (t.bpm, 0) + " bpm"; }

// table and trim both switch the match on. They differ in whether play lets the chain's trim
// follow.
enum class Mode
{
    off,
    table,
    trim
};

constexpr const char* modeName (Mode m) { return m == Mode::off ? "off" : m == Mode::table ? "table"
                                                                                           : "trim"; }

// The floor keeps a factor of 0 from giving minus infinity: it reads as -240 dB. A factor of 2 is
// about 6.02 dB.
double decibels (double factor) { return 20.0 * std::log10 (std::max (factor, 1.0e-12)); }

// Takes both channels together, from the first sample up to but not including the last. The buffer
// must have two channels. An empty range gives 0, since the divisor cannot fall to zero.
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
    // -18 dB is a factor of about 0.126, so a material with an RMS of 0.25 is scaled by about
    // 0.50. The RMS is taken over the whole length, so the same material made longer may get a
    // slightly different gain.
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

// A named generator of input. noise marks the material that is rendered for 8 s and fills the
// effect and steady columns; the throw figures leave it out.
struct Material
{
    const char* name;
    std::function<juce::AudioBuffer<float> (int frames, Tempo)> make;
    bool noise;
};

juce::AudioBuffer<float> beat (int frames, Tempo t, tumbrix::BeatParts parts) { return tumbrix::makeBeat (frames, t.rate, t.bpm, parts); }

const Material materials[] = {
    { "pink noise", [] (int frames, Tempo)
      { return pinkNoise (frames); },
      true },
    { "drum loop", [] (int frames, Tempo t)
      { return beat (frames, t, tumbrix::BeatParts::drumsOnly); },
      false },
    { "held chord", [] (int frames, Tempo t)
      { return beat (frames, t, tumbrix::BeatParts::chordOnly); },
      false },
    { "bass line", [] (int frames, Tempo t)
      { return beat (frames, t, tumbrix::BeatParts::bassOnly); },
      false },
    { "speech", [] (int frames, Tempo t)
      { return tumbrix::bench::makeSpeechLike (frames, t.rate); },
      false },
};

/** A render through a fresh chain, with the published total gain after every chunk. */
struct Render
{
    juce::AudioBuffer<float> out;
    std::vector<float> gainDb; // per chunk of 32 samples
};

struct RenderSettings
{
    Tempo tempo;
    Mode mode;
    // The default lets the single-roll renders name just a tempo and a mode.
    float outDecibels = 0.0f;
};

/** Plays the input through the chain, rolls[i].second from the first chunk at or after sample
    rolls[i].first on. */
void play (tumbrix::Chain& chain, const juce::AudioBuffer<float>& input, Render& r, RenderSettings how, const std::vector<std::pair<int, int>>& rolls)
{
    // rolls must hold at least one entry and be sorted by sample: the first entry gives the
    // starting roll, and the loop below looks just at the next one due.
    tumbrix::ChainSettings settings;
    settings.roll = rolls.front().second;
    settings.wild = wild;
    settings.match = how.mode != Mode::off;
    settings.outDecibels = how.outDecibels;
    // A worker reuses its chain from render to render, so each render begins with prepare at its
    // own sample rate.
    chain.prepare (how.tempo.rate);
    chain.levelMatchTrim().setFollowing (how.mode == Mode::trim);
    // The chain works in place, so it gets a copy. The input itself is shared between worker
    // threads in the single-roll figures and must stay as it is.
    r.out.makeCopyOf (input, true);
    r.gainDb.clear();
    r.gainDb.reserve ((size_t) input.getNumSamples() / tumbrix::maxChunk + 1);
    const juce::ScopedNoDenormals noDenormals;
    // Entry 0 is already in the settings.
    size_t nextChange = 1;

    for (int start = 0; start < r.out.getNumSamples(); start += tumbrix::maxChunk)
    {
        // A new roll takes effect at a chunk start, at most one per chunk. With chunks of 32, a
        // roll due at sample 176400 starts at 176416. measureThrows works out the same boundary,
        // so the two must change together.
        if (nextChange < rolls.size() && start >= rolls[nextChange].first)
            settings.roll = rolls[nextChange++].second;

        float* const channels[2] = { r.out.getWritePointer (0, start), r.out.getWritePointer (1, start) };
        // The last chunk is shorter when the length is not a multiple of maxChunk.
        chain.runChunk (channels, 2, juce::jmin (tumbrix::maxChunk, r.out.getNumSamples() - start), how.tempo.bpm, settings);
        // Read after the chunk has run, so entry c is the gain published at the end of chunk c.
        r.gainDb.push_back ((float) decibels (chain.totalMatchGain.load()));
    }
}

// The value at a given share of the sorted list: of 60 values, 0.5 takes index 30, and 1.0 is
// clamped to index 59. An empty list gives 0, so a column without rolls still prints.
double at (std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    return values[(size_t) juce::jlimit (0.0, (double) values.size() - 1.0, std::floor (share * (double) values.size()))];
}

// The width of the middle share, with the rest cut evenly from both ends: 0.9 is the 95th
// percentile minus the 5th, and 1.0 is the highest minus the lowest.
double span (const std::vector<double>& values, double share) { return at (values, 1.0 - (1.0 - share) / 2.0) - at (values, (1.0 - share) / 2.0); }

// A value equal to the limit counts as within it. An empty list gives 0, since the divisor is at
// least 1.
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

    // Only whole windows count. At 48 kHz a window is 960 samples, so seconds 2 to 6 give 200 of
    // them, and the render has to reach 6 s.
    for (int from = (int) (envelopeFrom * rate); from + step <= (int) (envelopeTo * rate); from += step)
        envelope.push_back (decibels (rmsOf (out, from, from + step)));

    return at (envelope, 0.95) - at (envelope, 0.05);
}

/** The largest minus the smallest total gain between two times, in dB. */
double gainMovement (const std::vector<float>& gainDb, double rate, double from, double to)
{
    // The times become chunk indices: at 48 kHz, seconds 4 to 8 are chunks 6000 up to 12000. The
    // end is clamped to the render but the start is not, so the render must go on past the start
    // time.
    const auto first = (size_t) (from * rate / tumbrix::maxChunk);
    const auto last = std::min (gainDb.size(), (size_t) (to * rate / tumbrix::maxChunk));
    const auto [low, high] = std::minmax_element (gainDb.begin() + (long) first, gainDb.begin() + (long) last);
    return (double) (*high - *low);
}

/** Whether the published total gain ends the render at the limit of +-24 dB. */
bool endsAtBound (const std::vector<float>& gainDb) { return std::abs (gainDb.back()) >= tumbrix::levelMatch::limitDecibels - atBoundDecibels; }

/** The cores this process may run on (taskset limits them), at least one. */
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);

    // If the mask cannot be read, the hardware thread count stands in. The standard lets that be 0
    // when it is unknown, hence the floor of 1.
    if (sched_getaffinity (0, sizeof (set), &set) != 0)
        return (int) juce::jmax (1u, std::thread::hardware_concurrency());

    return juce::jmax (1, CPU_COUNT (&set));
}

// Calls work once for each index from 0 to count - 1, spread over threads. Calls overlap and come
// in no fixed order, so work may write only to what belongs to its index. The chain and the render
// belong to the thread and carry over from one call to the next.
template <typename Work>
void onEveryCore (int count, Work work)
{
    std::atomic<int> next { 0 };
    std::vector<std::thread> workers;

    for (int j = 0; j < juce::jmin (count, usableCores()); ++j)
        workers.emplace_back ([&]
                              {
                                  auto chain = std::make_unique<tumbrix::Chain>();
                                  Render render;

                                  // The atomic increment hands each index to one thread. A thread
                                  // that draws count or more is done, so a worker with short
                                  // renders simply takes more of them.
                                  for (int k = next++; k < count; k = next++)
                                      work (*chain, render, k); });

    // The threads refer to next and work, which live in this call, so they have to end before it
    // returns.
    for (auto& worker : workers)
        worker.join();
}

//==============================================================================
struct RollFigures
{
    double levelDb = 0.0; // over the first 4 s
    double laterDb = 0.0; // over seconds 2-6
    bool atBound = false; // the total gain ends the render at the limit
    double envelopeDb = 0.0;
    double steadyDb = 0.0;
    double steadyEarlyDb = 0.0;
    bool pulseOrStutter = false;
};

/** "middle 90 [5th 95th]" of the levels of the rolls that do not end at the bound. */
void printSpread (const std::vector<RollFigures>& figures, double RollFigures::*level)
{
    // level chooses the figure, over the first 4 s or over seconds 2-6. When no roll is left after
    // the bound is taken out, the columns show zeros.
    std::vector<double> levels;

    for (const auto& f : figures)
        if (! f.atBound)
            levels.push_back (f.*level);

    std::printf (" %5.1f [%5.1f %5.1f]", span (levels, 0.9), at (levels, 0.05), at (levels, 0.95));
}
} // namespace

void printLevelMatchFigures (int everyNthRoll)
{
    std::printf ("Every %s roll at wild %.1f, twin on, mix 1, 0 dB, from a fresh chain; each material at -18 dBFS RMS.\n"
                 "level: the output's RMS against the input's over the first %.0f s; \"middle 90\" and \"99 %%\" are the spans\n"
                 "of those rolls' levels, \"all\" lowest to highest, and [5th 95th percentile]. \"bound\": the rolls whose total\n"
                 "gain ends the render at +-24 dB, and the middle 90 %% without them; \"2-6 s\" the same over seconds 2-6.\n"
                 "On pink noise: \"effect\" is the share of rolls whose envelope range (5th to 95th\n"
                 "percentile of 20 ms RMS, %.0f-%.0f s) is within 1 dB of LEVEL MATCH off's (rolls with PULSE or STUTTER apart);\n"
                 "\"steady\" the 95th percentile of the gain's movement over %.0f-%.0f s (and %.0f-%.0f s).\n\n",
                 everyNthRoll == 1 ? "" : (juce::String (everyNthRoll) + "th").toRawUTF8(),
                 (double) wild,
                 spreadSeconds,
                 envelopeFrom,
                 envelopeTo,
                 steadyFrom,
                 steadyTo,
                 steadyFromEarly,
                 steadyTo);

    std::printf ("%-11s %-15s %-5s %9s %6s %6s %13s | %5s %19s | %25s | %12s %12s %9s %9s\n",
                 "material",
                 "rate",
                 "LM",
                 "middle 90",
                 "99 %",
                 "all",
                 "[5th   95th]",
                 "bound",
                 "without them",
                 "2-6 s, without the bound",
                 "effect other",
                 "effect P/S",
                 "steady",
                 "steady 2-8");

    std::vector<int> rollNumbers;

    // everyNthRoll must be at least 1 for the loop to move on. A value of 10 gives rolls 1, 11, 21
    // and so on.
    for (int roll = 1; roll <= tumbrix::levelMatch::numRolls; roll += everyNthRoll)
        rollNumbers.push_back (roll);

    for (const auto tempo : tempos)
    {
        for (const auto& material : materials)
        {
            // The gain's movement is measured up to 8 s, and for noise alone; the other materials
            // need no more than 6 s.
            const double seconds = material.noise ? steadyTo : laterTo;
            const int frames = (int) (seconds * tempo.rate);
            const auto input = atReferenceLevel (material.make (frames, tempo));
            // Each window gets its own input level, because a material need not be equally loud in
            // both. They are taken once here, as the input is the same for all rolls and modes.
            const double inputRms = rmsOf (input, 0, (int) (spreadSeconds * tempo.rate));
            const double laterInputRms = rmsOf (input, (int) (laterFrom * tempo.rate), (int) (laterTo * tempo.rate));
            // Filled by roll index in the off pass and read in the later passes, so Mode::off has
            // to stay first in the list below.
            std::vector<double> offEnvelope (rollNumbers.size());

            for (const auto mode : { Mode::off, Mode::table, Mode::trim })
            {
                // Sized before the threads start, so each call can fill its own element without a
                // lock.
                std::vector<RollFigures> figures (rollNumbers.size());

                onEveryCore ((int) rollNumbers.size(), [&] (tumbrix::Chain& chain, Render& r, int k)
                             {
                                 const int roll = rollNumbers[(size_t) k];
                                 // A single entry at sample 0 keeps one roll for the whole render.
                                 play (chain, input, r, { tempo, mode }, { { 0, roll } });
                                 auto& f = figures[(size_t) k];
                                 // An output RMS of 0.063 against an input RMS of 0.126 gives
                                 // about -6 dB.
                                 f.levelDb = decibels (rmsOf (r.out, 0, (int) (spreadSeconds * tempo.rate)) / inputRms);
                                 f.laterDb = decibels (rmsOf (r.out, (int) (laterFrom * tempo.rate), (int) (laterTo * tempo.rate)) / laterInputRms);
                                 f.atBound = endsAtBound (r.gainDb);

                                 if (! material.noise)
                                     return;

                                 // Read straight after play, while this roll is still the last one
                                 // the chain has played.
                                 const auto recipe = chain.recipe();
                                 f.pulseOrStutter = recipe.active[tumbrix::pulseBlock] || recipe.active[tumbrix::stutterBlock];
                                 f.envelopeDb = envelopeRange (r.out, tempo.rate);
                                 f.steadyDb = gainMovement (r.gainDb, tempo.rate, steadyFrom, steadyTo);
                                 f.steadyEarlyDb = gainMovement (r.gainDb, tempo.rate, steadyFromEarly, steadyTo); });

                std::vector<double> levels, effectOther, effectPulse, steady, steadyEarly;
                int atBound = 0;

                for (size_t k = 0; k < figures.size(); ++k)
                {
                    const auto& f = figures[k];
                    levels.push_back (f.levelDb);
                    atBound += f.atBound ? 1 : 0;

                    if (! material.noise)
                        continue;

                    // Stored before the comparison below, which therefore gives 0 for each roll in
                    // the off pass. That row prints no effect share.
                    if (mode == Mode::off)
                        offEnvelope[k] = f.envelopeDb;

                    (f.pulseOrStutter ? effectPulse : effectOther).push_back (std::abs (f.envelopeDb - offEnvelope[k]));
                    steady.push_back (f.steadyDb);
                    steadyEarly.push_back (f.steadyEarlyDb);
                }

                std::printf ("%-11s %-15s %-5s %9.1f %6.1f %6.1f  [%5.1f %5.1f] | %5d",
                             material.name,
                             rateName (tempo).toRawUTF8(),
                             modeName (mode),
                             span (levels, 0.9),
                             span (levels, 0.99),
                             span (levels, 1.0),
                             at (levels, 0.05),
                             at (levels, 0.95),
                             atBound);
                printSpread (figures, &RollFigures::levelDb);
                std::printf (" |      ");
                printSpread (figures, &RollFigures::laterDb);
                std::printf (" |");

                if (material.noise && mode != Mode::off)
                    std::printf (" %11.1f%% %11.1f%% %9.2f %9.2f\n",
                                 100.0 * shareWithin (effectOther, 1.0),
                                 100.0 * shareWithin (effectPulse, 1.0),
                                 at (steady, 0.95),
                                 at (steadyEarly, 0.95));
                else
                    std::printf ("\n");

                // Each row takes many renders, so it is shown as soon as it is complete.
                std::fflush (stdout);
            }
        }
    }
}

//==============================================================================
namespace
{
/** What the gain does after each throw, read from a render with LEVEL MATCH on against one with it off. */
struct ThrowFigures
{
    std::vector<double> lurch; // the largest change within any 100 ms, dB
    std::vector<double> backAndForth; // travel minus the net change, dB
    std::vector<double> settle; // from when on within 2 dB of the seconds 3-4 level, s
    std::vector<double> stray; // the largest departure from the seconds 3-4 level, dB
    std::vector<double> matched; // the output's level against the input's over seconds 3-4, dB
    std::vector<double> readingAgainstChain; // |the reading - the chain's published gain|, dB, per chunk
    int aboveKnee = 0; // output samples where the soft limit acted
};

/** The total gain per chunk of 32 samples: the on render's power against the off render's over the
    chunk, in dB; NaN where the output with LEVEL MATCH off is silent (below -140 dBFS), as after a
    throw into a pause, where the tails were cleared. */
std::vector<double> gainReadings (const juce::AudioBuffer<float>& on, const juce::AudioBuffer<float>& off)
{
    // This is an RMS of 1e-7. Dividing by anything smaller would turn rounding noise, or a plain
    // 0, into a gain.
    constexpr double silentPower = 1.0e-14;
    std::vector<double> readings;

    for (int start = 0; start < on.getNumSamples(); start += tumbrix::maxChunk)
    {
        const int end = std::min (on.getNumSamples(), start + tumbrix::maxChunk);
        const double offRms = rmsOf (off, start, end);
        // One reading per chunk, so index c covers the same samples as gainDb[c] and measureThrows
        // can compare the two directly.
        readings.push_back (offRms * offRms > silentPower ? decibels (rmsOf (on, start, end) / offRms) : std::nan (""));
    }

    return readings;
}

/** The readings from first to end, a silent chunk taking the reading before it, or at the start the
    first one heard (none heard: all 0). */
std::vector<double> heardReadings (const std::vector<double>& readings, int first, int end)
{
    std::vector<double> heard (readings.begin() + first, readings.begin() + end);
    const auto firstHeard = std::find_if (heard.begin(), heard.end(), [] (double r)
                                          { return ! std::isnan (r); });
    double last = firstHeard == heard.end() ? 0.0 : *firstHeard;

    // Readings of NaN, -3, NaN, -5 become -3, -3, -3, -5. No NaN may be left, because the minimum,
    // the maximum and the sums in measureThrows would lose their meaning.
    for (auto& r : heard)
        last = r = std::isnan (r) ? last : r;

    return heard;
}

// on and off must be renders of the same input with the same rolls and output level, differing
// just in the match, so that their ratio is its gain. rate must be the one both were rendered at,
// since the times are turned into chunks with it.
ThrowFigures measureThrows (const juce::AudioBuffer<float>& input, const Render& on, const Render& off, const std::vector<std::pair<int, int>>& rolls, double rate)
{
    ThrowFigures f;
    const auto readings = gainReadings (on.out, off.out);
    // Rounds up to the first chunk that starts at or after the sample, the boundary at which play
    // changes the roll.
    const auto chunkOf = [] (double sample)
    { return (int) std::ceil (sample / tumbrix::maxChunk); };
    const int lurchChunks = (int) std::lround (lurchSeconds * rate / tumbrix::maxChunk);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < on.out.getNumSamples(); ++i)
            f.aboveKnee += std::abs (on.out.getSample (ch, i)) > limitKnee ? 1 : 0;

    // Entry 0 is the roll the render starts with, not a throw.
    for (size_t k = 1; k < rolls.size(); ++k)
    {
        // The same roll drawn twice running changes nothing and is passed over, so the lists may
        // hold fewer entries than there were throws.
        if (rolls[k].second == rolls[k - 1].second)
            continue;

        // The roll changes at the start of the first chunk at or after its sample.
        const int thrown = chunkOf (rolls[k].first) * tumbrix::maxChunk;
        // At 48 kHz a throw at sample 192000 is read from chunk 6075, 50 ms on, up to but not
        // including chunk 12000, where the next throw comes.
        const int first = chunkOf (thrown + measureFrom * rate);
        const int end = std::min ((int) readings.size(), (int) ((thrown + throwSeconds * rate) / tumbrix::maxChunk));
        const int settledStart = thrown + (int) (settledFrom * rate), settledEnd = thrown + (int) (throwSeconds * rate);
        // The settled gain comes from the RMS of the whole last second rather than from an average
        // of chunk readings, so loud passages weigh more and silent chunks add nothing.
        const double settled = decibels (rmsOf (on.out, settledStart, settledEnd) / rmsOf (off.out, settledStart, settledEnd));

        const auto g = heardReadings (readings, first, end);
        const int n = (int) g.size();
        double lurch = 0.0, travel = 0.0, stray = 0.0;
        // Stays at -1 when the gain is never more than 2 dB from its settled level.
        int lastAway = -1;

        for (int c = 0; c < n; ++c)
        {
            // The window holds lurchChunks + 1 readings and so spans lurchChunks steps: at 48 kHz,
            // 150 steps of 32 samples are 100 ms. Towards the end it shrinks to the readings that
            // are left.
            const auto [low, high] = std::minmax_element (g.begin() + c, g.begin() + std::min (n, c + lurchChunks + 1));
            lurch = std::max (lurch, *high - *low);

            if (c > 0)
                travel += std::abs (g[(size_t) c] - g[(size_t) c - 1]);

            const double away = std::abs (g[(size_t) c] - settled);
            stray = std::max (stray, away);
            lastAway = away > settledWithinDecibels ? c : lastAway;

            // Silent chunks are left out, because g holds a carried-over value there that says
            // nothing about the chain.
            if (! std::isnan (readings[(size_t) (first + c)]))
                f.readingAgainstChain.push_back (std::abs (g[(size_t) c] - (double) on.gainDb[(size_t) (first + c)]));
        }

        f.lurch.push_back (lurch);
        // A gain that goes from 0 to 5 and back to 3 dB travels 7 and ends 3 from where it began,
        // which leaves 4. A gain that moves in one direction gives 0.
        f.backAndForth.push_back (travel - std::abs (g.back() - g.front()));
        // Measured from the throw to the end of the last chunk that was too far away. At 48 kHz, a
        // throw at sample 192000 with first 6075 and lastAway 525 gives (6601 * 32 - 192000) /
        // 48000, about 0.40 s.
        f.settle.push_back (lastAway < 0 ? measureFrom : (double) ((first + lastAway + 1) * tumbrix::maxChunk - thrown) / rate);
        f.stray.push_back (stray);

        // How near the dry level the throw plays over seconds 3-4, unless its gain stands at the bound.
        if (std::abs (g.back()) < tumbrix::levelMatch::limitDecibels - atBoundDecibels)
            f.matched.push_back (decibels (rmsOf (on.out, settledStart, settledEnd) / rmsOf (input, settledStart, settledEnd)) - (double) throwOutDecibels);
    }

    return f;
}
} // namespace

void printLevelMatchThrowFigures()
{
    std::printf ("%d throws %.0f s apart, rolls drawn with juce::Random (%lld), wild %.1f, twin on, mix 1, output %.0f dB; each\n"
                 "material at -18 dBFS RMS. The total gain is read per chunk of 32 samples as the output's RMS with LEVEL MATCH\n"
                 "on against it off, over the chunk; every figure from %.0f ms to %.0f s after each throw, as the 50th and 90th\n"
                 "percentile over the throws. lurch: the largest change within any %.0f ms; back and forth: the travel minus the\n"
                 "net change; settle: from when on the gain stays within %.0f dB of its level over seconds %.0f-%.0f; stray > %.0f:\n"
                 "the throws whose gain goes further than that from it. \"vs chain\": the 99th percentile of the reading's\n"
                 "difference from the chain's published gain at the chunk's end; \"limit\": output samples past the soft limit's knee;\n"
                 "\"off dry\": how far the output's level is from the input's over seconds 3-4 (throws at the +-24 dB bound left out).\n\n",
                 throws,
                 throwSeconds,
                 (long long) throwSeed,
                 (double) wild,
                 (double) throwOutDecibels,
                 1000.0 * measureFrom,
                 throwSeconds,
                 1000.0 * lurchSeconds,
                 settledWithinDecibels,
                 settledFrom,
                 throwSeconds,
                 strayDecibels);

    std::printf ("%-11s %-15s %15s %15s %15s %9s %9s %6s %15s\n", "material", "rate", "lurch 50/90", "b&f 50/90", "settle 50/90", "stray > 6", "vs chain", "limit", "off dry 50/90");

    // The fixed seed and the single list of draws give each material and tempo the same rolls, so
    // their rows can be compared with each other and between runs.
    juce::Random dice (throwSeed);
    std::vector<int> drawn;

    // The loop draws 61 rolls: the starting one and 60 throws. nextInt gives 0 to numRolls - 1,
    // and rolls count from 1.
    for (int k = 0; k <= throws; ++k)
        drawn.push_back (1 + dice.nextInt (tumbrix::levelMatch::numRolls));

    // One material at one tempo: its two renders, and the input and roll changes that
    // measureThrows needs to read them.
    struct Job
    {
        Tempo tempo;
        const Material* material;
        Render on, off;
        std::vector<std::pair<int, int>> rolls;
        juce::AudioBuffer<float> input;
    };

    std::vector<Job> jobs;

    for (const auto tempo : tempos)
        for (const auto& material : materials)
            if (! material.noise)
            {
                // The pointer stays valid because material refers to an element of the namespace's
                // array and not to a copy made for the loop.
                Job job { tempo, &material, {}, {}, {}, {} };

                for (int k = 0; k <= throws; ++k)
                    job.rolls.push_back ({ (int) std::lround (k * throwSeconds * tempo.rate), drawn[(size_t) k] });

                jobs.push_back (std::move (job));
            }

    // Each job is two tasks: even k renders with the match on, odd k with it off. Both may work on
    // one job at the same time, so they write to different members, job.on and job.input in one
    // and job.off in the other. The jobs vector must not grow while they run.
    onEveryCore ((int) jobs.size() * 2, [&jobs] (tumbrix::Chain& chain, Render&, int k)
                 {
                     auto& job = jobs[(size_t) k / 2];
                     const bool on = k % 2 == 0;
                     // This comes to 244 s: 4 s of the starting roll and 4 s after each of the 60
                     // throws.
                     const int frames = (int) ((throws + 1) * throwSeconds * job.tempo.rate);
                     // Each task makes the input for itself. The generators must give the same
                     // samples both times, or the ratio of the two renders would not be the gain.
                     const auto input = atReferenceLevel (job.material->make (frames, job.tempo));
                     if (on)
                         job.input = input;
                     // Both renders get the same low output level, so it cancels out of their
                     // ratio. Only the comparison with the input has to take it off again.
                     play (chain, input, on ? job.on : job.off, { job.tempo, on ? Mode::trim : Mode::off, throwOutDecibels }, job.rolls); });

    for (const auto& job : jobs)
    {
        const auto f = measureThrows (job.input, job.on, job.off, job.rolls, job.tempo.rate);
        // The sign is dropped before the percentiles are taken, as 2 dB too loud and 2 dB too
        // quiet are equally far from the input's level.
        std::vector<double> matchError;
        for (const double m : f.matched)
            matchError.push_back (std::abs (m));
        // Printed in front of the number of throws measured, so 3/59 means that 3 of 59 throws
        // strayed by more than 6 dB.
        const auto strays = std::count_if (f.stray.begin(), f.stray.end(), [] (double s)
                                           { return s > strayDecibels; });
        std::printf ("%-11s %-15s %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %5d/%-3d %9.3f %6d %7.2f %7.2f\n",
                     job.material->name,
                     rateName (job.tempo).toRawUTF8(),
                     at (f.lurch, 0.5),
                     at (f.lurch, 0.9),
                     at (f.backAndForth, 0.5),
                     at (f.backAndForth, 0.9),
                     at (f.settle, 0.5),
                     at (f.settle, 0.9),
                     (int) strays,
                     (int) f.stray.size(),
                     at (f.readingAgainstChain, 0.99),
                     f.aboveKnee,
                     at (matchError, 0.5),
                     at (matchError, 0.9));
    }

    std::fflush (stdout);
}
