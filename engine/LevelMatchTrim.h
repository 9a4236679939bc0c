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
    throw, up to a length that covers whole cycles of the recipe's slowest tempo-synced movement
    (the filter's sweep, PULSE, AUTO PAN, STUTTER, ECHO's repeats) and several periods of its slowest
    sweep in hertz (CHORUS, PHASER, FLANGE, TAPE's wow): the effect's own movement is the sound,
    not a level error, and a window of whole cycles sees all of it. While the first cycle is still
    filling, the measured level is believed in proportion to how much has been heard, so the gain
    moves from the table's towards the measured one instead of leaping on the first drum hit.

    A segment whose dry input is quiet (below -60 dBFS) is left out, so the trim holds through
    silence and never lifts an ECHO or SPACE tail; so is one whose effected signal is not finite.
    Together with the table's gain it stays within +-24 dB. A restart (a new recipe, under the
    change's fade) empties the window and starts the trim again at 0 dB.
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

    /** The table's gain changed (a wild change): the window is kept. */
    void setTableGain (float tableGain) noexcept { table = tableGain; }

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
    float targetTrim() const noexcept;

    double rate = 44100.0;
    float table = 1.0f;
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
    int cycle = 1; // the slowest tempo-synced cycle, in segments
    double windowBpm = 0.0; // the tempo the window was worked out for (0: to be worked out)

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
