#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tumbrix
{

enum class BeatParts
{
    drumsAndChord,
    drumsOnly,
    chordOnly,
    bassOnly
};

/** A kick on every beat, a snare on every second one, a hi-hat between them and a held minor chord
    under it all: a stand-in for music, the same on every run, in stereo. The beats are placed so that
    the last kick and snare land just before the end, where the command line's snapshot looks; the
    standalone application's test sound loops two bars of it (InputLoops.h). The drums or the chord
    alone serve as material of one kind, and so does a plucked bass line that is not part
    of the beat: a note of 41 to 196 Hz every half beat, each decaying to nothing.
*/
juce::AudioBuffer<float> makeBeat (juce::int64 frames, double sampleRate, double bpm, BeatParts parts = BeatParts::drumsAndChord);

} // namespace tumbrix
