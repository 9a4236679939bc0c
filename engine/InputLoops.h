#pragma once

#include "LoopPlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tumbrix
{

/** The loops the standalone application plays as its input, made on the message thread: the test
    sound, and an audio file read into memory at the rate the processor plays. Each loop's first and
    last loopEdgeFadeMs fade in and out, so that its end meets its start without a click; a loop
    keeps its length, so a loop cut to whole bars stays in time.
*/
namespace loops
{
    /** The test sound's length, in beats: two bars of the beat. */
    constexpr int beatLoopBeats = 8;

    /** Beats of the beat made and left out before the loop, while its chord swells in. */
    constexpr int beatLeadBeats = 2;

    /** The fade at each end of a loop. */
    constexpr double loopEdgeFadeMs = 3.0;

    /** A file longer than this plays its first this many seconds. */
    constexpr double longestFileSeconds = 300.0;

    /** The test sound: the beat (Beat.h) at a tempo, two bars of it, beatLoopBeats beats long to
        the nearest frame at the sample rate. It is the beat's own samples from beatLeadBeats beats
        in, where its chord has swelled, with the edges faded.
    */
    std::unique_ptr<Loop> makeBeatLoop (double sampleRate, double bpm);

    /** What reading a file for a loop gave. */
    struct FileLoop
    {
        std::unique_ptr<Loop> loop; // null when the file could not be read
        juce::String error; // why not, one line, naming the file by its name (not its folder)
        bool cut = false; // the file is longer than the longest allowed, and the loop is its start
        double fileSeconds = 0.0; // the file's whole length
    };

    /** Reads a mono or stereo WAV, AIFF or FLAC file (as openAudioInput opens it, AudioInput.h) into
        a stereo loop at a sample rate: a mono file plays on both sides, a file at another rate is
        resampled (Lagrange interpolation), and a file longer than longestSeconds gives its first
        longestSeconds.
    */
    FileLoop readFileLoop (const juce::File& file, double sampleRate, double longestSeconds = longestFileSeconds);

    /** Fades a loop's first and last loopEdgeFadeMs in and out, linearly from and to silence; a
        loop shorter than four such fades is left as it is.
    */
    void fadeEdges (juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace loops

} // namespace tumbrix
