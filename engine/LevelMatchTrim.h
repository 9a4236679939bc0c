#pragma once

#include "Chunk.h"
#include "Recipe.h"

#include <vector>

namespace tumbrix
{

/** The trim of LEVEL MATCH: the factor, on top of the table's gain, that brings the effected signal
    to the dry input's level over the music actually being played.

    It measures the power of the dry input and of the effected signal (before any gain) over the same
    window, in segments of 32 samples counted from the last restart, so that where a host's blocks
    cut the chunks changes nothing. The window is a running mean over what has been played since the
    throw, up to a length that covers whole bars of the music at the host's tempo, whole cycles of the
    recipe's slowest tempo-synced movement (the filter's sweep, PULSE, AUTO PAN, STUTTER, ECHO's
    repeats) and several periods of its slowest sweep in hertz (CHORUS, PHASER, FLANGE, TAPE's wow):
    the effect's own movement is the sound, not a level error, and a window of whole cycles sees all
    of it.

    The trim glides, in dB, at no more than 12 dB a second towards the measured level, believed in
    proportion to how much of the music has been heard since the throw: half a second of audio,
    counted at the input's recent level so that a pause or a quiet passage counts for little, and
    the whole of the window's unit (a bar, or a slower cycle such as a filter's sweep), at most two
    seconds. Until then the gain leans on the table's, where a throw starts, and a few drum hits, the
    first notes of a bar or a sweep's first half cannot swing it. The believed level passes a
    smoothing of 0.4 s of music before the trim follows it. The trim sets off only when that is more
    than 0.5 dB away, glides until it has caught it up and stands there, within 0.5 dB of it, until it
    is more than that away again: it never hunts back and forth around a level that merely wavers.
    Within 4 s of music after a glide, it turns back only for more than 2.5 dB, so that an early
    measure that overshot is not chased back and forth.

    A segment whose dry input is quiet (below -60 dBFS) is left out of the glide, so the trim holds
    through silence and never lifts an ECHO or SPACE tail; one whose effected signal is not finite is
    left out altogether. Together with the table's gain it stays within +-24 dB. A restart (a new
    recipe, under the change's fade) empties the window and starts the trim again at 0 dB.
*/
class LevelMatchTrim
{
public:
    static constexpr int segmentFrames = 32;

    /** Takes the window's memory: the longest window at this sample rate. */
    void prepare (double sampleRate);

    /** A new recipe: the window empties and the trim stands at 0 dB. The table's gain is the
        recipe's, which the trim is a factor on.
    */
    void restart (float tableGain) noexcept;

    /** The table's gain changed (a wild change): the window is kept, and so is the trim. */
    void setTableGain (float tableGain) noexcept;

    /** The window's length for the recipe at the tempo, worked out again when either has changed. */
    void setWindow (const Recipe& recipe, double bpm) noexcept;

    /** The recipe played has changed: the next setWindow works the window out again. */
    void recipeChanged() noexcept { windowBpm = 0.0; }

    /** Measures n samples (at most maxChunk) of dry input and effected signal, both two channels,
        and writes the trim for each sample into factors.
    */
    void process (const float* const* dry, const float* const* wet, int n, float* factors) noexcept;

    /** Whether the trim follows the music (as it always does in play), or stands at 0 dB so that only
        the table's gain is heard: for the benchmark's comparison of the two. */
    void setFollowing (bool shouldFollow) noexcept { following = shouldFollow; }

    /** The trim standing now, and the total level-match gain it makes with the table's, as factors. */
    float currentTrim() const noexcept { return latest; }
    float totalGain() const noexcept { return latest * table; }

    /** The window's length and how much of it is filled, in segments. */
    int windowSegments() const noexcept { return window; }
    int filledSegments() const noexcept { return heard; }

private:
    void finishSegment() noexcept;
    void closeSegment() noexcept;
    void forget (int segments) noexcept;
    void glide() noexcept;

    double rate = 44100.0;
    float table = 1.0f;
    double tableDecibels = 0.0;
    bool following = true;

    // The window: for every segment heard since the restart, the sums of the dry and the effected
    // power before it, so that any stretch of the latest ones is one subtraction. The ring holds the
    // longest window and one more.
    struct Sums
    {
        double dry = 0.0;
        double wet = 0.0;
    };
    std::vector<Sums> ring;
    Sums total; // since the restart, over the segments let in
    int newest = 0; // the ring's entry of total
    int heard = 0; // segments let in since the restart
    int quietSegments = 0; // quiet segments in a row, up to graceSegments
    int graceSegments = 2; // the longest silence counted as a rest in the music, in segments
    int window = 1; // the window's length, in segments
    int cycle = 1; // the window's unit: a bar, or the slowest tempo-synced cycle, in segments
    double windowBpm = 0.0; // the tempo the window was worked out for (0: to be worked out)

    // The input's recent level: the mean dry power of a segment that is not quiet, over the last
    // seconds of music, across throws; and how many segments that mean holds, up to its length.
    double recentPower = 0.0;
    double recentSegments = 0.0;
    double recentLength = 1.0;

    // The glide, in dB on top of the table's gain: the believed level after its smoothing, the trim,
    // and whether the trim is on its way to the believed level; the way of its last glide (+1 up, -1
    // down, 0 none within the time to turn back) and the segments of music it has stood since, up to
    // that time. The smoothing's factor per segment.
    double smoothedDecibels = 0.0;
    double trimDecibels = 0.0;
    bool gliding = false;
    double lastWay = 0.0;
    int standingSegments = 0;
    double smoothingPerSegment = 0.0;

    // The segment being filled: the power of each of its samples, both channels, and how many it holds.
    float dryPowers[segmentFrames] = {};
    float wetPowers[segmentFrames] = {};
    int segmentFilled = 0;

    // The trim where this segment's glide starts, its step per sample, the target it reaches at the
    // segment's end, and the factor given to the latest sample.
    float trim = 1.0f;
    float step = 0.0f;
    float target = 1.0f;
    float latest = 1.0f;
};

} // namespace tumbrix
