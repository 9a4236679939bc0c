#pragma once

/** Prints what the roll explorer costs: a full find scan with three conditions, the keeps' table of
    lit blocks and a throw with keeps, and audition's wall time for 32 rolls of a 10 s stereo file at
    48 kHz with 1 job and with more, up to all cores.
*/
void printExplorerFigures (int runs);

/** Prints the keeps' figures alone: the one-time table of lit blocks and a throw with keeps. */
void printKeepFigures (int runs);
