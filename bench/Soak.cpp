// Soak: plays a long stretch of audio at 48 kHz as fast as it can while the roll changes at random
// every 50 ms to 2 s (now and then twice within one fade), twin and LEVEL MATCH flip, and wild, mix
// and out wander.
// It checks that the audio path never allocates, never gives the host a NaN or a sample above the
// output stage's ceiling, and that every roll change which outlived its fade made exactly one swap
// of the recipe; then prints its figures. Exit status 1 when any check fails.
//
// Usage: tumbrix-soak [--minutes M | --seconds S] [--seed N]

#include "AllocationCounter.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr double rate = 48000.0;
constexpr int maxBlock = 512;
// 0.8 + 0.18 × tanh(x) for any x stays below this.
constexpr float ceiling = 0.98f;

struct Options
{
    double seconds = 30.0 * 60.0;
    int seed = 1;
};

Options parse (int argc, char** argv)
{
    Options o;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--minutes") == 0)
            o.seconds = std::atof (argv[i + 1]) * 60.0;
        else if (std::strcmp (argv[i], "--seconds") == 0)
            o.seconds = std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--seed") == 0)
            o.seed = std::atoi (argv[i + 1]);
    }

    return o;
}

void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** How many samples a fade-out from full level takes, rounded up to whole chunks: a change that
    stands for longer than this has been swapped in.
*/
juce::int64 fadeSamples()
{
    const float step = (float) (1.0 / (rate * 0.012));
    const auto samples = (juce::int64) std::ceil (1.0f / step);
    return (samples / TumbrixProcessor::maxChunk + 2) * TumbrixProcessor::maxChunk;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    TumbrixProcessor p;
    p.prepareToPlay (rate, maxBlock);

    juce::Random random (options.seed);
    juce::AudioBuffer<float> block (2, maxBlock);
    juce::MidiBuffer midi;

    const auto total = (juce::int64) (options.seconds * rate);
    const auto fade = fadeSamples();

    juce::int64 played = 0, blocks = 0, nonFinite = 0;
    std::size_t allocations = 0;
    float peak = 0.0f;

    // Roll changes: how many, how many were replaced before their fade was over, how many swaps seen.
    juce::int64 changes = 0, outlived = 0, swaps = 0;
    juce::int64 nextChange = (juce::int64) (rate * 0.05);
    juce::int64 lastChangeAt = -1;
    bool quickSecond = false;
    int previousRolls[2] = { p.currentRoll(), p.currentRoll() };
    int seenRoll = -1;
    bool seenTwin = true;
    float wild = 0.5f;
    double phase = 0.0;

    const auto started = std::chrono::steady_clock::now();

    while (played < total)
    {
        if (played >= nextChange)
        {
            // The one before stood until now: did it outlive its fade?
            if (lastChangeAt >= 0 && played - lastChangeAt > fade)
                ++outlived;

            int roll = 0;

            do
                roll = 1 + random.nextInt (9999);
            while (roll == previousRolls[0] || roll == previousRolls[1]);

            previousRolls[1] = previousRolls[0];
            previousRolls[0] = roll;
            setPlain (p, "roll", (float) roll);

            if (random.nextInt (4) == 0)
                setPlain (p, "twin", p.twinOn() ? 0.0f : 1.0f);

            if (random.nextInt (3) == 0)
                setPlain (p, "match", p.matchOn() ? 0.0f : 1.0f);

            ++changes;
            lastChangeAt = played;

            // One change in ten is replaced by another before its fade is over.
            if (! quickSecond && random.nextInt (10) == 0)
            {
                quickSecond = true;
                nextChange = played + 1 + random.nextInt ((int) (fade / 2));
            }
            else
            {
                quickSecond = false;
                nextChange = played + (juce::int64) (rate * (0.05 + 1.95 * random.nextDouble()));
            }
        }

        // Wild walks a little every block; mix and out now and then jump.
        wild = juce::jlimit (0.0f, 1.0f, wild + 0.02f * (random.nextFloat() - 0.5f));
        setPlain (p, "wild", wild);

        if (random.nextInt (200) == 0)
            setPlain (p, "mix", random.nextFloat());

        if (random.nextInt (200) == 0)
            setPlain (p, "out", -24.0f + 36.0f * random.nextFloat());

        const int n = (int) juce::jmin ((juce::int64) (1 + random.nextInt (maxBlock)), total - played, nextChange - played);

        // Half-scale noise under a full-scale 55 Hz tone now and then: the limiter is kept busy.
        const bool loud = (played / (juce::int64) rate) % 7 == 3;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* data = block.getWritePointer (ch);

            for (int i = 0; i < n; ++i)
            {
                const float tone = loud ? (float) std::sin (phase + 0.001 * i) : 0.0f;
                data[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f) + tone;
            }
        }

        phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * 55.0 * n / rate, 2.0 * juce::MathConstants<double>::pi);

        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        {
            AllocationCounter counter;
            p.processBlock (view, midi);
            allocations += counter.count();
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* data = view.getReadPointer (ch);

            for (int i = 0; i < n; ++i)
            {
                if (! std::isfinite (data[i]))
                    ++nonFinite;
                else
                    peak = juce::jmax (peak, std::abs (data[i]));
            }
        }

        // A swap shows as new applied values (every change picks a roll unlike the last two).
        const auto& applied = p.chain.appliedSettings();

        if (applied.roll != seenRoll || applied.twin != seenTwin)
        {
            if (seenRoll != -1)
                ++swaps;

            seenRoll = applied.roll;
            seenTwin = applied.twin;
        }

        played += n;
        ++blocks;
    }

    // The last change has had its fade when enough audio followed it.
    if (lastChangeAt >= 0 && played - lastChangeAt > fade)
        ++outlived;

    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const double audioSeconds = (double) played / rate;

    std::printf ("soak: %.1f s of audio at 48 kHz in %.1f s (%.0fx real time), %lld blocks\n", audioSeconds, wall, audioSeconds / wall, (long long) blocks);
    std::printf ("soak: %lld roll changes, %lld outlived their fade, %lld recipe swaps\n", (long long) changes, (long long) outlived, (long long) swaps);
    std::printf ("soak: %zu allocations on the audio path, %lld samples not finite, peak %.4f (ceiling %.2f)\n", allocations, (long long) nonFinite, (double) peak, (double) ceiling);

    const bool ok = allocations == 0 && nonFinite == 0 && peak <= ceiling && swaps == outlived;
    std::printf ("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
