/*
 * Builds a fixed, repeatable imitation of speech, one sample at a time. An outer loop lays down
 * phrases and pauses, an inner one draws each syllable's length, hiss, pitch, stress and vowel,
 * then renders it: filtered noise for the hiss, then pulses through three band-pass filters in
 * parallel. One random generator serves both the draws and the noise, so the order of the calls to
 * it decides everything that follows.
 */
#include "SpeechLike.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace tumbrix::bench
{

namespace
{
    struct Vowel
    {
        std::array<double, 3> formantsHz;
    };

    // a, e, i, o, u: the first three formants of an adult voice.
    constexpr Vowel vowels[] = {
        { { 730.0, 1090.0, 2440.0 } },
        { { 530.0, 1840.0, 2480.0 } },
        { { 270.0, 2290.0, 3010.0 } },
        { { 570.0, 840.0, 2410.0 } },
        { { 300.0, 870.0, 2240.0 } },
    };

    constexpr std::array<float, 3> formantLevels { 1.0f, 0.5f, 0.25f };
    constexpr double formantQ = 6.0;
    constexpr double hissHz = 4000.0, hissQ = 1.5;
    // hissSeconds must stay below shortestSyllable: the voiced part is what the hiss leaves over,
    // and the fall of its envelope divides by that length.
    constexpr double hissSeconds = 0.06, hissShare = 0.4, hissLevel = 0.5;
    constexpr double attackSeconds = 0.02;
    constexpr double shortestSyllable = 0.12, longestSyllable = 0.28;
    constexpr double shortestPause = 0.25, longestPause = 0.75;
    constexpr int fewestSyllables = 3, mostSyllables = 8;
    constexpr double highestPitchHz = 140.0, pitchFall = 0.75, pitchWobbleHz = 12.0;
    // The glottal pulses' tilt, a one-pole low pass.
    constexpr float tilt = 0.9f;

    struct Syllable
    {
        // Counted in samples; the hiss is part of the length, not added to it.
        int start = 0, length = 0, hiss = 0;
        double pitchHz = 0.0;
        float stress = 1.0f;
        int vowel = 0;
    };
} // namespace

juce::AudioBuffer<float> makeSpeechLike (int frames, double sampleRate)
{
    juce::AudioBuffer<float> audio (2, frames);
    audio.clear();
    // The hiss draws one number per sample, so another sample rate shifts the later draws and
    // gives other phrases. At one rate, a shorter buffer holds the beginning of a longer one.
    juce::Random dice (0x5bee);
    std::array<juce::dsp::IIR::Filter<float>, 3> formants;
    juce::dsp::IIR::Filter<float> hissFilter;
    hissFilter.coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, hissHz, hissQ);

    double phase = 0.0;
    float pulse = 0.0f;
    int at = (int) (shortestPause * sampleRate);

    while (at < frames)
    {
        // nextInt leaves out its upper bound, hence the + 1: 3 plus 0 to 5 gives 3 to 8.
        const int syllables = fewestSyllables + dice.nextInt (mostSyllables - fewestSyllables + 1);

        for (int s = 0; s < syllables && at < frames; ++s)
        {
            Syllable syl;
            syl.start = at;
            syl.length = (int) ((shortestSyllable + dice.nextDouble() * (longestSyllable - shortestSyllable)) * sampleRate);
            syl.hiss = dice.nextDouble() < hissShare ? (int) (hissSeconds * sampleRate) : 0;
            // The pitch falls through the phrase, as a statement's does.
            const double along = (double) s / (double) syllables;
            // The first syllable centres on 140 Hz. In a phrase of eight the last has along = 7/8
            // and centres on 140 × (1 - 0.25 × 0.875), about 109 Hz; the wobble then moves each by
            // up to 12 Hz.
            syl.pitchHz = highestPitchHz * (1.0 - (1.0 - pitchFall) * along) + pitchWobbleHz * (dice.nextDouble() * 2.0 - 1.0);
            syl.stress = 0.4f + 0.6f * dice.nextFloat();
            syl.vowel = dice.nextInt ((int) std::size (vowels));

            for (size_t f = 0; f < formants.size(); ++f)
                formants[f].coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, vowels[syl.vowel].formantsHz[f], formantQ);

            const int voiced = syl.length - syl.hiss;

            for (int i = 0; i < syl.length && syl.start + i < frames; ++i)
            {
                float sample = 0.0f;

                if (i < syl.hiss)
                {
                    const double shape = std::sin (juce::MathConstants<double>::pi * i / syl.hiss);
                    sample = (float) (hissLevel * shape) * hissFilter.processSample (dice.nextFloat() * 2.0f - 1.0f);
                }
                else
                {
                    const int v = i - syl.hiss;
                    phase += syl.pitchHz / sampleRate;
                    // One pulse each time the phase passes a whole cycle: at 120 Hz and 48 kHz it
                    // grows by 0.0025 a sample, a pulse every 400 samples. The phase carries over
                    // between syllables.
                    const float impulse = phase >= 1.0 ? 1.0f : 0.0f;
                    phase -= std::floor (phase);
                    pulse = tilt * pulse + (1.0f - tilt) * impulse;

                    // Up in 20 ms, then down to nothing by the syllable's end.
                    const double up = std::min (1.0, v / (attackSeconds * sampleRate));
                    // A raised cosine: 1 at the start of the voiced part, 0.5 halfway, close to 0
                    // at its last sample.
                    const double down = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * v / voiced);
                    const auto envelope = (float) (up * down) * syl.stress;

                    for (size_t f = 0; f < formants.size(); ++f)
                        sample += formantLevels[f] * formants[f].processSample (pulse);

                    sample *= envelope;
                }

                audio.setSample (0, syl.start + i, sample);
                audio.setSample (1, syl.start + i, sample);
            }

            at += syl.length;
        }

        at += (int) ((shortestPause + dice.nextDouble() * (longestPause - shortestPause)) * sampleRate);

        // The filters don't run during the pause, so what still rings in them would otherwise
        // sound at the start of the next phrase.
        for (auto& f : formants)
            f.reset();
    }

    return audio;
}

} // namespace tumbrix::bench
