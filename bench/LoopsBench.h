#pragma once

/** Prints what the standalone application's loops cost the message thread, which makes them while
    the window waits: the beat at a slow, a middling and a fast tempo, and a file of the longest
    length played (5 minutes, stereo) read at the device's rate and resampled to it, as WAV and
    FLAC; with the memory each loop holds.
*/
void printLoopFigures (int runs);
