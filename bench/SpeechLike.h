#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tumbrix::bench
{

/** A stand-in for a speaking voice, the same on every run, in stereo (the same on both sides): phrases
    of three to eight syllables at about five a second with pauses of a quarter to three quarters of a
    second between them. Each syllable is a falling pitch of 90 to 140 Hz through three formants of one
    of five vowels, with a stress of its own and now and then a hiss in front of it, as a consonant.
*/
juce::AudioBuffer<float> makeSpeechLike (int frames, double sampleRate);

} // namespace tumbrix::bench
