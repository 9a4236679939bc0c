#pragma once

namespace tumbrix
{

class LevelMeters;

/** Samples the chain processes at a time at most: a parameter change reaches the sound within one chunk. */
static constexpr int maxChunk = 32;

/** The host's tempo and the sample rate, from which the tempo-synced blocks run their clocks. */
struct TempoClock
{
    double sampleRate;
    double bpm;

    /** Beats per sample. */
    double beatsPerSample() const noexcept { return (bpm / 60.0) / sampleRate; }

    /** Phase advance over n samples of a clock that completes one cycle every beatsPerCycle beats, in cycles. */
    double cyclesPerChunk (int n, double beatsPerCycle) const noexcept
    {
        return ((n / sampleRate) * bpm / 60.0) / beatsPerCycle;
    }
};

/** What every block works on: one chunk of the work buffer, both channels of n samples (1 to
    maxChunk) processed in place, the tempo, and the meters that each block that is on measures its
    output into (LevelMeters::measure).
*/
struct Chunk
{
    float* left;
    float* right;
    int n;
    TempoClock clock;
    LevelMeters& meters;
};

} // namespace tumbrix
