/*
 * Synthesizes a stereo test signal from nothing but its arguments, computing each sample from its
 * time in seconds. The bass line is a separate path that counts its notes from the start of the
 * buffer, while drums and chord are mixed in one loop whose beat grid is anchored near the end.
 * The noise generator has a fixed seed, so equal arguments give equal buffers. The frame count is
 * narrowed to int, and the tempo is a divisor, so it must be above zero.
 */
#include "Beat.h"

#include <cmath>
#include <iterator>

namespace tumbrix
{

namespace
{
    /** Eight half-beat notes a bar, plucked: a few harmonics, the higher ones dying sooner. */
    juce::AudioBuffer<float> makeBassLine (juce::int64 frames, double sampleRate, double bpm)
    {
        constexpr double twoPi = juce::MathConstants<double>::twoPi;
        constexpr double notesHz[] = { 41.2, 41.2, 82.41, 61.74, 55.0, 73.42, 98.0, 196.0 };
        constexpr double harmonics = 4.0;
        constexpr double decayPerSecond = 5.0;
        // The harmonics' weights 1, 1/2, 1/3 and 1/4 sum to about 2.08, so this level keeps peaks
        // below 0.94.
        constexpr float level = 0.45f;

        juce::AudioBuffer<float> signal (2, (int) frames);
        const double noteSeconds = 30.0 / bpm;

        for (int i = 0; i < (int) frames; ++i)
        {
            const double t = (double) i / sampleRate;
            const auto note = (juce::int64) std::floor (t / noteSeconds);
            // Each note restarts its phase and decay from 0: at 120 bpm a note lasts 0.25 s, so t
            // = 0.6 is note 2, 0.1 s in.
            const double since = t - (double) note * noteSeconds;
            const double hz = notesHz[note % (juce::int64) std::size (notesHz)];
            double pluck = 0.0;

            for (double k = 1.0; k <= harmonics; k += 1.0)
                pluck += std::sin (twoPi * hz * k * since) * std::exp (-decayPerSecond * k * since) / k;

            // A few milliseconds of attack, so that the note starts without a click.
            const double attack = juce::jmin (1.0, since / 0.004);
            signal.setSample (0, i, level * (float) (attack * pluck));
            signal.setSample (1, i, level * (float) (attack * pluck));
        }

        return signal;
    }
} // namespace

juce::AudioBuffer<float> makeBeat (juce::int64 frames, double sampleRate, double bpm, BeatParts parts)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double chordHz[] = { 220.0, 261.63, 329.63, 392.0 };
    constexpr double lastHitBeforeEndSeconds = 0.06;
    constexpr float level = 0.45f;

    if (parts == BeatParts::bassOnly)
        return makeBassLine (frames, sampleRate, bpm);

    juce::AudioBuffer<float> signal (2, (int) frames);
    juce::Random noise (0x5eed);
    const double beatSeconds = 60.0 / bpm;
    const double lastHitSeconds = (double) frames / sampleRate - lastHitBeforeEndSeconds;
    float lastNoise = 0.0f;

    for (int i = 0; i < (int) frames; ++i)
    {
        const double t = (double) i / sampleRate;
        const double beats = (t - lastHitSeconds) / beatSeconds; // 0 at the last hit, negative before it
        // Floor rounds towards minus infinity, so the time since a beat stays positive before the
        // last hit: beats = -1.25 gives beat -2, three quarters of a beat ago.
        const double beat = std::floor (beats);
        const double sinceBeat = (beats - beat) * beatSeconds;
        const double sinceOffbeat = (beats + 0.5 - std::floor (beats + 0.5)) * beatSeconds;
        // Drawn for every sample whatever the parts, so drumsOnly has the same noise as the full
        // beat.
        const float white = noise.nextFloat() * 2.0f - 1.0f;

        // The kick's pitch falls from 150 Hz to 50 Hz: its phase is the integral of that glide.
        const double kickPhase = 50.0 * sinceBeat + (100.0 / 30.0) * (1.0 - std::exp (-30.0 * sinceBeat));
        const double kick = 0.6 * std::exp (-18.0 * sinceBeat) * std::sin (twoPi * kickPhase);
        // Counted back from the last hit, beats 0, -2 and -4 carry the snare.
        const bool snareBeat = ((juce::int64) -beat % 2) == 0;
        const double snare = snareBeat ? std::exp (-25.0 * sinceBeat) * (0.35 * white + 0.2 * std::sin (twoPi * 190.0 * sinceBeat)) : 0.0;
        // The difference of neighbouring noise samples weakens the lows, leaving a bright hiss.
        const double hat = 0.12 * std::exp (-80.0 * sinceOffbeat) * (white - lastNoise);
        lastNoise = white;

        const double swell = juce::jmin (1.0, t / 0.25);
        double left = 0.0, right = 0.0;

        for (size_t n = 0; n < std::size (chordHz); ++n)
        {
            const double tone = 0.06 * swell * std::sin (twoPi * chordHz[n] * t);
            const double pan = 0.3 + 0.4 * (double) n / (double) (std::size (chordHz) - 1);
            left += tone * (1.0 - pan);
            right += tone * pan;
        }

        const double drums = parts == BeatParts::chordOnly ? 0.0 : kick + snare + hat;
        // Each tone's two pan gains sum to 1, so doubling gives a centred tone its full 0.06 per
        // side.
        const double chord = parts == BeatParts::drumsOnly ? 0.0 : 2.0;
        signal.setSample (0, i, level * (float) (drums + chord * left));
        signal.setSample (1, i, level * (float) (drums + chord * right));
    }

    return signal;
}

} // namespace tumbrix
