// RING MOD, AUTO PAN and TAPE step their sines with a rotating phasor; every value must still be
// the float the library sine of the per-sample angle gives, or TAPE's read point would move.

#include "SineSteps.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (SineSteps, GivesTheLibrarySineToTheBit)
{
    using tumbrix::twoPi;

    // RING MOD and AUTO PAN: the angle of sample i is (i * inc + phase) * 2 pi.
    for (const double inc : { 60.0 / 44100.0, 1200.0 / 96000.0, 3.0 / 48000.0 })
    {
        double phase = 0.123456789;

        for (int chunk = 0; chunk < 2000; ++chunk)
        {
            tumbrix::SineSteps steps (phase * twoPi, inc * twoPi);

            for (int i = 0; i < 32; ++i)
            {
                const double angle = (i * inc + phase) * twoPi;
                ASSERT_EQ (steps.next ([angle]
                                       { return angle; }),
                           (float) std::sin (angle))
                    << "inc " << inc << " chunk " << chunk;
            }

            phase = tumbrix::frac (phase + inc * 32);
        }
    }

    // TAPE: the phase grows by its increment each sample, so the phasor drifts from it a little
    // and a few values sit on a rounding boundary; this is where an unguarded phasor goes wrong.
    for (const double inc : { 0.7 / 48000.0, 7.3 / 48000.0, 7.3 / 44100.0, 7.3 / 96000.0 })
    {
        double phase = 0.0;

        for (int chunk = 0; chunk < 25000; ++chunk)
        {
            tumbrix::SineSteps steps (twoPi * phase, twoPi * inc);

            for (int i = 0; i < 32; ++i)
            {
                const double angle = twoPi * phase;
                ASSERT_EQ (steps.next ([angle]
                                       { return angle; }),
                           (float) std::sin (angle))
                    << "inc " << inc << " chunk " << chunk;

                phase += inc;

                if (phase >= 1.0)
                    phase -= 1.0;
            }
        }
    }
}

TEST (SineSteps, FracMatchesFmodForPhases)
{
    for (const double x : { 0.0, 0.25, 0.999999999, 1.0, 1.5, 3.75, 4095.875, 123456.789 })
        EXPECT_EQ (tumbrix::frac (x), std::fmod (x, 1.0)) << x;
}
