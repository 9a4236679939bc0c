#include "Tempo.h"

#include "LongLine.h"
#include "Recipe.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tumbrix::cli
{

namespace
{
    // STUTTER's fades last 2 ms and at least 8 samples, and a slice holds at least four of them
    // (engine/blocks/Stutter.cpp). The tests hold the engine to the range worked out from them.
    constexpr double stutterFadeSeconds = 0.002;
    constexpr int stutterMinFadeSamples = 8;
    constexpr int stutterMinFadesPerSlice = 4;

    double longestEchoBeats()
    {
        double beats = 0.0;

        for (int i = 0; i < numEchoDivs; ++i)
            beats = juce::jmax (beats, echoDivs()[i].beats);

        return beats;
    }

    double shortestStutterBeats()
    {
        double beats = std::numeric_limits<double>::max();

        for (int i = 0; i < numStutterDivs; ++i)
            beats = juce::jmin (beats, stutterDivs()[i].beats);

        return beats;
    }

    /** The tempo at the edge, moved one representable step at a time until `fits` holds there and
        not one step further out: the blocks' own arithmetic decides, rounding and all.
    */
    template <typename Fits>
    double edge (double estimate, double outwards, double inwards, Fits fits)
    {
        double tempo = estimate;

        while (! fits (tempo))
            tempo = std::nextafter (tempo, inwards);

        while (fits (std::nextafter (tempo, outwards)))
            tempo = std::nextafter (tempo, outwards);

        return tempo;
    }

    juce::String tempoText (double bpm)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.6g", bpm);
        return text;
    }
} // namespace

TempoRange playableTempos (double sampleRate)
{
    // As ECHO works out its delay and holds it within its line.
    const double echoBeats = longestEchoBeats();
    const double line = (double) (blocks::longLine::lengthAt (sampleRate) - blocks::longLine::guard);
    const auto echoFits = [&] (double bpm)
    { return sampleRate * (echoBeats * 60.0 / bpm) <= line; };

    // As STUTTER works out a slice and holds it to four fades at least.
    const double sliceBeats = shortestStutterBeats();
    const int fade = juce::jmax ((int) (stutterFadeSeconds * sampleRate), stutterMinFadeSamples);
    const int shortestSlice = stutterMinFadesPerSlice * fade;
    const auto stutterFits = [&] (double bpm)
    { return (int) (sliceBeats * 60.0 / bpm * sampleRate) >= shortestSlice; };

    TempoRange range;
    constexpr double faster = std::numeric_limits<double>::infinity(), slower = 0.0;
    range.lowest = edge (echoBeats * 60.0 * sampleRate / line, slower, faster, echoFits);
    range.highest = edge (sliceBeats * 60.0 * sampleRate / shortestSlice, faster, slower, stutterFits);
    return range;
}

juce::Result checkTempo (double bpm, double sampleRate)
{
    const auto range = playableTempos (sampleRate);

    if (bpm >= range.lowest && bpm <= range.highest)
        return juce::Result::ok();

    // Shown to two decimals, rounded inwards, so that both figures shown are themselves played.
    const double lowestShown = std::ceil (range.lowest * 100.0) / 100.0;
    const double highestShown = std::floor (range.highest * 100.0) / 100.0;
    return juce::Result::fail ("--bpm " + tempoText (bpm) + ": at " + tempoText (sampleRate) + " Hz the processor plays " + tempoText (lowestShown) + " to " + tempoText (highestShown) + " bpm as given");
}

} // namespace tumbrix::cli
