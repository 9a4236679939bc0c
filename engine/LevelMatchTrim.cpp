#include "LevelMatchTrim.h"

#include "LevelMatchTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace tumbrix
{

namespace
{
    // The window covers whole units (bars of the music, or cycles of the slowest tempo-synced
    // movement), at least this long...
    static constexpr double shortestWindowSeconds = 2.0;
    // ...and this many periods of the slowest sweep in hertz...
    static constexpr double sweepPeriodsInWindow = 2.0;
    // ...but never longer than this: a 16-beat sweep at 21 bpm would otherwise take most of a minute.
    static constexpr double longestWindowSeconds = 16.0;

    // The trim's steepest glide, in dB per second: 1.2 dB in any 100 ms.
    static constexpr double glideDecibelsPerSecond = 12.0;

    // The music's bar, in beats: the window holds whole bars.
    static constexpr double beatsPerBar = 4.0;

    // The measured level is believed in proportion to how much of the music has been heard since
    // the throw: as much audio as this, in seconds, counted at the input's recent level (its mean
    // over the last few seconds of music), so that a pause counts for nothing and a quiet passage
    // for little...
    static constexpr double audioToBelieveSeconds = 0.5;
    static constexpr double recentLevelSeconds = 4.0;
    // ...and the whole of the window's unit (a bar, or the slowest cycle), but no more than this, in
    // seconds: part of a bar misleads, as a bass line through a high pass whose low notes come first,
    // and so does the first half of a slow sweep.
    static constexpr double longestToBelieveSeconds = 2.0;

    // The believed level passes a smoothing of this time constant, in seconds of music, before the
    // trim follows it...
    static constexpr double smoothingSeconds = 0.4;
    // ...and the trim sets off towards it only when it is further away than this, in dB...
    static constexpr double setOffDecibels = 0.5;
    // ...or, to turn back within this long of music after its last glide, further than this: an
    // early measure that overshot is not chased back and forth.
    static constexpr double turnBackSeconds = 4.0;
    static constexpr double turnBackDecibels = 2.5;

    // A segment whose dry input is quieter than this, in power per sample and channel, is silence...
    static constexpr double quietPower = 1.0e-6; // -60 dBFS
    // ...and a silence longer than this is the input stopping, not a rest in the music.
    static constexpr double silenceGraceSeconds = 1.0;

    // TAPE's wow, its slowest sweep.
    static constexpr double tapeWowHz = 0.7;

    /** A ratio of powers in dB. */
    double powerRatioDecibels (double ratio) noexcept { return 10.0 * std::log10 (ratio); }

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

    /** The window's unit, in beats: the music's bar, or the recipe's slowest tempo-synced movement
        where a bar does not hold whole cycles of it nor it whole bars. */
    double unitBeats (const Recipe& r) noexcept
    {
        const double cycle = slowestCycleBeats (r);

        if (cycle <= 0.0)
            return beatsPerBar;

        const double longer = std::max (cycle, beatsPerBar);
        const double ratio = longer / std::min (cycle, beatsPerBar);
        return std::abs (ratio - std::round (ratio)) < 1.0e-6 ? longer : cycle;
    }
} // namespace

void LevelMatchTrim::prepare (double sampleRate)
{
    rate = sampleRate;
    const auto longest = (size_t) std::ceil (longestWindowSeconds * sampleRate / segmentFrames);
    graceSegments = juce::jmax (2, (int) std::ceil (silenceGraceSeconds * sampleRate / segmentFrames));
    ring.assign (longest + (size_t) graceSegments + 1, {});
    recentLength = recentLevelSeconds * sampleRate / segmentFrames;
    recentPower = recentSegments = 0.0;
    smoothingPerSegment = 1.0 - std::exp (-(segmentFrames / sampleRate) / smoothingSeconds);
    restart (1.0f);
}

void LevelMatchTrim::restart (float tableGain) noexcept
{
    setTableGain (tableGain);
    total = {};
    newest = 0;
    ring[0] = total;
    heard = 0;
    segmentFilled = 0;
    quietSegments = 0;
    trim = target = latest = 1.0f;
    step = 0.0f;
    smoothedDecibels = trimDecibels = 0.0;
    gliding = false;
    lastWay = 0.0;
    standingSegments = 0;
}

void LevelMatchTrim::setTableGain (float tableGain) noexcept
{
    table = tableGain;
    tableDecibels = juce::Decibels::gainToDecibels ((double) tableGain);
}

void LevelMatchTrim::setWindow (const Recipe& recipe, double bpm) noexcept
{
    if (bpm == windowBpm)
        return;

    windowBpm = bpm;
    const double secondsPerSegment = segmentFrames / rate;
    const double cycleSeconds = unitBeats (recipe) * 60.0 / bpm;
    const double longest = (double) (ring.size() - (size_t) graceSegments - 1);

    double seconds = std::max (shortestWindowSeconds, sweepPeriodsInWindow * slowestSweepSeconds (recipe));

    // Whole units, as many as fit in the longest window.
    const double cycles = std::max (1.0, std::floor (longestWindowSeconds / cycleSeconds));
    seconds = cycleSeconds * std::min (std::ceil (seconds / cycleSeconds), cycles);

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

    // The input's recent level, a mean of what was heard until it spans its length, then a running one.
    recentSegments = std::min (recentSegments + 1.0, recentLength);
    recentPower += (dryPower - recentPower) / recentSegments;

    if (following)
        glide();
}

void LevelMatchTrim::forget (int segments) noexcept
{
    newest -= segments;
    newest = newest < 0 ? newest + (int) ring.size() : newest;
    heard -= segments;
    total = ring[(size_t) newest];
}

void LevelMatchTrim::glide() noexcept
{
    // The latest whole units heard, or all that was heard while the first is still playing.
    int span = std::min (heard, window);

    if (span >= cycle)
        span -= span % cycle;

    int oldest = newest - span;
    oldest = oldest < 0 ? oldest + (int) ring.size() : oldest;

    const double dryPower = std::max (total.dry - ring[(size_t) oldest].dry, 0.0);
    const double wetPower = total.wet - ring[(size_t) oldest].wet;
    const double limit = levelMatch::limitDecibels;

    // The total gain that brings the one to the other, within the limit, as a trim on the table's.
    const double measured = wetPower > 0.0 && dryPower > 0.0 ? std::clamp (powerRatioDecibels (dryPower / wetPower), -limit, limit) : limit;
    const double wanted = measured - tableDecibels;

    // How much of the music has been heard: the audio, at its recent level, against the half second it
    // takes, and the span against the whole unit (at most two seconds).
    const double secondsPerSegment = segmentFrames / rate;
    const double heardAudio = std::min ((double) span, dryPower / recentPower) * secondsPerSegment;
    const double unitToBelieve = std::min (cycle * secondsPerSegment, longestToBelieveSeconds);
    const double belief = std::min ({ 1.0, heardAudio / audioToBelieveSeconds, span * secondsPerSegment / unitToBelieve });

    smoothedDecibels += (belief * wanted - smoothedDecibels) * smoothingPerSegment;

    // Sets off only for more than a wavering (or, soon after a glide the other way, for more than an
    // overshoot), then glides at no more than the steepest rate until it has caught the believed level
    // up, and stands there until that is more than a wavering away again.
    const double away = smoothedDecibels - trimDecibels;
    const double steepest = glideDecibelsPerSecond * secondsPerSegment;
    const double standing = trimDecibels;

    if (! gliding && standingSegments * secondsPerSegment < turnBackSeconds)
        ++standingSegments;
    else if (! gliding)
        lastWay = 0.0;

    const bool turningBack = away * lastWay < 0.0;
    gliding = gliding || std::abs (away) > (turningBack ? turnBackDecibels : setOffDecibels);

    if (gliding)
    {
        trimDecibels += std::clamp (away, -steepest, steepest);
        gliding = std::abs (away) > steepest;
        lastWay = away > 0.0 ? 1.0 : -1.0;
        standingSegments = 0;
    }

    trimDecibels = std::clamp (trimDecibels, -limit - tableDecibels, limit - tableDecibels);

    // Standing, the trim keeps its factor: most segments of a settled roll need no power of ten.
    if (trimDecibels != standing)
        target = (float) juce::Decibels::decibelsToGain (trimDecibels);
}

} // namespace tumbrix
