#pragma once

/** Prints, for every roll at wild 0.5 and twin on, the output's RMS against the input's in dB over
    three kinds of material, LEVEL MATCH off and on: the spread of the middle 90 % and of all rolls,
    and the highest peak.
*/
void printLevelMatchFigures();
