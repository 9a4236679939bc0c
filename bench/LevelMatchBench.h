#pragma once

/** Prints how well LEVEL MATCH holds the level, off, with the table's gain alone and with the trim
    that follows the music, for every roll (or every nth) at wild 0.5 with twin on, over pink noise, a
    drum loop, a held chord and a plucked bass line at 48 kHz / 120 bpm and 44.1 kHz / 97 bpm: the
    spread of the rolls' levels, how much of the effect's own movement is kept, how steady the gain
    stands, and how soon it settles after a throw.
*/
void printLevelMatchFigures (int everyNthRoll);
