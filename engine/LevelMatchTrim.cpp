#include "LevelMatchTrim.h"

#include "LevelMatchTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace tumbrix
{

namespace
{
    // The window covers whole cycles of the slowest tempo-synced movement, at least this long...
    static constexpr double shortestWindowSeconds = 2.0;
    // ...and this many periods of the slowest sweep in hertz...
    static constexpr double sweepPeriodsInWindow = 2.0;
    // ...but never longer than this: a 16-beat sweep at 21 bpm would otherwise take most of a minute.
    static constexpr double longestWindowSeconds = 16.0;

    // How much has to be heard, in seconds, before the measured level is believed alone; until
    // then the gain moves from the table's towards it in proportion.
    static constexpr double trustSeconds = 0.1;

    // While the window fills, only the latest three quarters of what was heard since the throw
    // count: ECHO's repeats and SPACE's reverb build up from empty lines after the swap, and a
    // running mean that kept that start would lift the settled sound.
    static constexpr int heardShareNumerator = 3;
    static constexpr int heardShareDenominator = 4;

    // A segment whose dry input is quieter than this, in power per sample and channel, is silence...
    static constexpr double quietPower = 1.0e-6; // -60 dBFS
    // ...and a silence longer than this is the input stopping, not a rest in the music.
    static constexpr double silenceGraceSeconds = 1.0;

    // TAPE's wow, its slowest sweep.
    static constexpr double tapeWowHz = 0.7;

    // The limit of the total gain either way, as a factor.
    const double limit = std::pow (10.0, levelMatch::limitDecibels / 20.0);

    /** The slowest tempo-synced movement of the blocks that are on, in beats (0: none). */
    double slowestCycleBeats (const Recipe& r) noexcept
    {
        double beats = 0.0;
        const auto longest = [&beats] (bool on, double cycle)
        {
            if (on)
                beats = std::max (beats, cycle);
        };

        longest (r.active[filterBlock] && r.filterSweep > 0.0f, (double) r.filterBeats);
        longest (r.active[pulseBlock], pulseDivs()[r.pulseDiv].beats);
        longest (r.active[autoPanBlock], (double) r.panBeats);
        longest (r.active[stutterBlock], (double) r.stutterBeats);
        longest (r.active[echoBlock], echoDivs()[r.echoDiv].beats);
        return beats;
    }

    /** The slowest sweep in hertz of the blocks that are on, as its period in seconds (0: none). */
    double slowestSweepSeconds (const Recipe& r) noexcept
    {
        double seconds = 0.0;
        const auto longest = [&seconds] (bool on, double hz)
        {
            if (on && hz > 0.0)
                seconds = std::max (seconds, 1.0 / hz);
        };

        longest (r.active[chorusBlock], (double) r.chorusRate);
        longest (r.active[phaserBlock], (double) r.phaserRate);
        longest (r.active[flangeBlock], (double) r.flangeRate);
        longest (r.active[tapeBlock] && r.tapeWobble > 0.0f, tapeWowHz);
        return seconds;
    }
} // namespace

void LevelMatchTrim::prepare (double sampleRate)
{
    rate = sampleRate;
    const auto longest = (size_t) std::ceil (longestWindowSeconds * sampleRate / segmentFrames);
    graceSegments = juce::jmax (2, (int) std::ceil (silenceGraceSeconds * sampleRate / segmentFrames));
    ring.assign (longest + (size_t) graceSegments + 1, {});
    restart (1.0f);
}

void LevelMatchTrim::restart (float tableGain) noexcept
{
    table = tableGain;
    total = {};
    newest = 0;
    ring[0] = total;
    heard = 0;
    segmentFilled = 0;
    quietSegments = 0;
    trim = target = latest = 1.0f;
    step = 0.0f;
}

void LevelMatchTrim::setWindow (const Recipe& recipe, double bpm) noexcept
{
    if (bpm == windowBpm)
        return;

    windowBpm = bpm;
    const double secondsPerSegment = segmentFrames / rate;
    const double cycleSeconds = slowestCycleBeats (recipe) * 60.0 / bpm;
    const double longest = (double) (ring.size() - (size_t) graceSegments - 1);

    double seconds = std::max (shortestWindowSeconds, sweepPeriodsInWindow * slowestSweepSeconds (recipe));

    // Whole cycles, as many as fit in the longest window.
    if (cycleSeconds > 0.0)
    {
        const double cycles = std::max (1.0, std::floor (longestWindowSeconds / cycleSeconds));
        seconds = cycleSeconds * std::min (std::ceil (seconds / cycleSeconds), cycles);
    }

    window = (int) std::clamp (std::round (seconds / secondsPerSegment), 1.0, longest);
    cycle = (int) std::clamp (std::round (cycleSeconds / secondsPerSegment), 1.0, (double) window);
}

void LevelMatchTrim::process (const float* const* dry, const float* const* wet, int n, float* factors) noexcept
{
    for (int i = 0; i < n;)
    {
        // Up to the end of the segment: each sample's power is kept by its place in the segment and
        // summed when the segment closes, so the sums come out the same wherever the chunks are cut.
        const int run = std::min (n - i, segmentFrames - segmentFilled);

        for (int k = 0; k < run; ++k)
        {
            const int place = segmentFilled + k;
            const float dl = dry[0][i + k], dr = dry[1][i + k], wl = wet[0][i + k], wr = wet[1][i + k];
            dryPowers[place] = dl * dl + dr * dr;
            wetPowers[place] = wl * wl + wr * wr;
            factors[i + k] = trim + step * (float) (place + 1);
        }

        segmentFilled += run;
        i += run;

        if (segmentFilled == segmentFrames)
        {
            // The glide ends on the target itself.
            factors[i - 1] = target;
            finishSegment();
        }
    }

    if (n > 0)
        latest = factors[n - 1];
}

void LevelMatchTrim::finishSegment() noexcept
{
    trim = target;
    segmentFilled = 0;
    closeSegment();
    step = (target - trim) / (float) segmentFrames;
}

void LevelMatchTrim::closeSegment() noexcept
{
    double dryPower = 0.0, wetPower = 0.0;

    for (int place = 0; place < segmentFrames; ++place)
    {
        dryPower += (double) dryPowers[place];
        wetPower += (double) wetPowers[place];
    }

    if (! std::isfinite (wetPower))
        return;

    const bool quiet = dryPower < quietPower * 2.0 * segmentFrames;

    // A silence within the music (between two hits) is part of it, tails and all; one that lasts is
    // the input stopping, and its segments are taken out again, so that the tails count for nothing.
    if (quiet && quietSegments == graceSegments)
        return;

    quietSegments = quiet ? quietSegments + 1 : 0;

    if (quietSegments == graceSegments)
    {
        forget (graceSegments - 1);
        return;
    }

    total.dry += dryPower;
    total.wet += wetPower;
    newest = newest + 1 == (int) ring.size() ? 0 : newest + 1;
    ring[(size_t) newest] = total;

    // Only the latest window's worth counts: capped, the count never overflows in a weeks-long set.
    heard = std::min (heard + 1, 2 * (int) ring.size());

    if (quiet)
        return;

    target = following ? targetTrim() : 1.0f;
}

void LevelMatchTrim::forget (int segments) noexcept
{
    newest -= segments;
    newest = newest < 0 ? newest + (int) ring.size() : newest;
    heard -= segments;
    total = ring[(size_t) newest];
}

float LevelMatchTrim::targetTrim() const noexcept
{
    // The latest whole cycles heard, or the latest part of it while the first cycle is still playing.
    int span = std::min ((heard * heardShareNumerator + heardShareDenominator - 1) / heardShareDenominator, window);

    if (span >= cycle)
        span -= span % cycle;

    int oldest = newest - span;
    oldest = oldest < 0 ? oldest + (int) ring.size() : oldest;

    const double dryPower = total.dry - ring[(size_t) oldest].dry;
    const double wetPower = total.wet - ring[(size_t) oldest].wet;

    const double measured = wetPower > 0.0 ? std::sqrt (std::max (dryPower, 0.0) / wetPower) : limit;

    const double heardSeconds = (double) span * segmentFrames / rate;
    const double belief = std::min (1.0, heardSeconds / trustSeconds);
    const double gain = std::clamp (table + belief * (measured - table), 1.0 / limit, limit);

    return (float) (gain / table);
}

} // namespace tumbrix
