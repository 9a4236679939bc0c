/*
 * Rolls number 7 at wild 0.5 with twin on, prints the outcome for reading by eye and asserts only
 * that the first block is active.
 */
#include "Recipe.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST (Recipe, Smoke)
{
    const auto r = tumbrix::roll (7, 0.5f, true);
    for (int b = 0; b < 12; ++b)
        std::printf ("%s=%d ", tumbrix::blockName (b), r.active[b]);
    // %.9g prints nine significant digits, enough to tell any two floats apart.
    std::printf ("\nfilterType %d freq %.9g res %.9g sweep %.9g beats %g drive %.9g crush %d echoDiv %d pp %d size %.9g mix %.9g pulseDiv %d shape %.9g phaserFreq %.9g flangeDelay %.9g ring %.9g pan %g tone %.9g sdiv %d sbeats %d\n",
                 r.filterType, r.filterFreq, r.filterRes, r.filterSweep, r.filterBeats, r.gritDrive, r.gritCrush, r.echoDiv, r.echoPingPong, r.spaceSize, r.spaceMix, r.pulseDiv, r.pulseShape, r.phaserFreq, r.flangeDelay, r.ringFreq, r.panBeats, r.tapeTone, r.stutterDiv, r.stutterBeats);
    EXPECT_TRUE (r.active[0]);
}
