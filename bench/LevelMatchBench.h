#pragma once

/** Prints how well LEVEL MATCH holds the level, off, with the table's gain alone and with the trim
    that follows the music, for every roll (or every nth) at wild 0.5 with twin on, over pink noise, a
    drum loop, a held chord, a plucked bass line and speech at 48 kHz / 120 bpm and 44.1 kHz / 97 bpm:
    the spread of the rolls' levels over the first 4 s and over seconds 2-6, how much of the effect's
    own movement is kept and how steady the gain stands.
*/
void printLevelMatchFigures (int everyNthRoll);

/** Prints what the gain does in the first 4 s after a throw, over 60 throws of rolls drawn at random on
    each material but pink noise at both rates: how far it lurches within 100 ms, how far it goes back
    and forth, and how soon it settles.
*/
void printLevelMatchThrowFigures();
