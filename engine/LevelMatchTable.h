#pragma once

namespace tumbrix::levelMatch
{

/** LEVEL MATCH: the gain on the effected signal that brings a recipe's output on a fixed reference
    to the reference's own level, so that the ear judges a throw by its sound and not its loudness.

    The reference is seeded stereo pink noise at -18 dBFS RMS, played at 48 kHz and 120 beats a
    minute through the chain at mix 1; the output is measured after two seconds, once the tails
    have built up, over the next four, a whole cycle of the longest stutter. The gain depends on the
    roll, wild and twin only. Every roll with both twin settings is measured at five wild amounts
    (LevelMeasurer.h) into a table compiled into the program, and looked up with the gain in dB
    interpolated between the neighbouring amounts: the same settings give the same gain everywhere,
    at no cost to the audio thread.
*/

static constexpr double referenceRate = 48000.0;
static constexpr double referenceBpm = 120.0;
static constexpr float referenceDecibels = -18.0f;
static constexpr double warmUpSeconds = 2.0;
static constexpr double measureSeconds = 4.0;

/** The gain never goes further than this either way, in dB. */
static constexpr float limitDecibels = 24.0f;

/** The table: every roll, twin off and on, at wild 0, 0.25, 0.5, 0.75 and 1, in hundredths of a dB. */
static constexpr int numRolls = 9999;
static constexpr int numWildSteps = 5;
static constexpr float decibelsPerEntryStep = 0.01f;

/** The wild amount of a step of the table. */
constexpr float wildOfStep (int step) noexcept { return (float) step / (float) (numWildSteps - 1); }

/** The table entry of a roll (1 to 9999), twin and wild step, in hundredths of a dB. */
int tableEntry (int roll, bool twin, int wildStep) noexcept;

/** The gain in dB for a roll (clamped to 1 to 9999), wild (clamped to 0 to 1) and twin. */
float gainDecibels (int roll, float wild, bool twin) noexcept;

/** gainDecibels as a factor. */
float gain (int roll, float wild, bool twin) noexcept;

} // namespace tumbrix::levelMatch
