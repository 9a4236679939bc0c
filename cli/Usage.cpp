#include "Usage.h"

namespace tumbrix::cli
{

juce::String usageText()
{
    return R"(Usage: tumbrix-cli COMMAND [ARGUMENTS]

Commands:
  recipe --roll N [--wild W] [--twin on|off] [--describe]
      Prints the recipe of a roll as one JSON object: "roll", "wild", "twin",
      then every recipe field in declaration order ("active" is an array of 12
      booleans in block order FILTER, GRIT, CHORUS, ECHO, SPACE, PULSE, PHASER,
      FLANGE, RING MOD, AUTO PAN, TAPE, STUTTER). Floats carry 9 significant
      digits, so each reads back to the exact single-precision value.
      --roll N       any 32-bit integer (required)
      --wild W       any finite number (default 0.5)
      --twin on|off  the second die (default on)
      --describe     adds "chain": the names of the blocks that are on, in chain order,
                     and "cells": what the editor's chain view shows, 12 objects in
                     block order, each {"name", "place", "text"}; "place" counts the
                     block's position in the chain from 1 (0 when the block is off)
                     and "text" is the cell's words ("off", "die 2 is off", or the
                     settings, such as "low pass 1.6 kHz, sweeping")

  render IN OUT [--roll N] [--wild W] [--mix M] [--out DB] [--twin on|off]
                [--bpm B] [--block N] [--tail SECONDS] [--state FILE] [--report FILE|-]
      Plays IN (a mono or stereo WAV, AIFF or FLAC file) through a fresh processor
      and writes OUT as a 32-bit float WAV with the same channels and sample rate.
      Parameters come from --state first, then from the flags.
      --roll N          1 to 9999 (default 7)
      --wild W          0 to 1 (default 0.5)
      --mix M           0 to 1, dry to wet (default 1)
      --out DB          -24 to 12 dB output level (default 0)
      --twin on|off     the second die (default on)
      --bpm B           host tempo, above 0 and at most 999 (default 120;
                        the processor itself plays 20 or less at 120)
      --block N         samples per processBlock call, 1 to 65536 (default 512)
      --tail SECONDS    silence appended after IN, 0 to 600 (default 0)
      --state FILE      a saved state (as written by "state save" or the standalone app)
      --report FILE|-   writes a JSON report to FILE, or to stdout with -:
                        "frames" (input plus tail), "seconds", "sampleRate", "channels",
                        "peak", "rms" (of the output), "realTime" (audio seconds per
                        second spent processing) and "blockLevels" (an object with the
                        final level of each block, keyed by block name, in block order)
      A progress bar appears on stderr when it is a terminal and the audio is longer
      than 10 seconds.

  state save FILE [--roll N] [--wild W] [--mix M] [--out DB] [--twin on|off]
      Writes the saved state of a fresh processor with these parameters.

  state show FILE
      Loads a saved state into a fresh processor and prints the values it ends
      up with as a JSON object: "roll", "wild", "mix", "out" (dB), "twin" (true/false).

  snapshot OUT.png [--roll N] [--wild W] [--mix M] [--out DB] [--twin on|off]
                   [--input FILE] [--seconds S] [--bpm B]
      Plays audio through a fresh processor for S seconds, then paints its editor
      window, 940 x 700 pixels, into OUT.png, with the scope and the level bars
      showing that audio and the dice at rest. No display is needed.
      --input FILE   a mono or stereo WAV, AIFF or FLAC file, cut or padded with
                     silence to S seconds (default: a built-in beat of drum-like
                     bursts over a held chord)
      --seconds S    above 0, at most 60 (default 2)
      --bpm B        host tempo, above 0 and at most 999 (default 120)
      The parameter flags are those of render.

  --help
      Prints this text.

Output files (OUT, the report file, the state file, the snapshot) are written
under a temporary name and renamed into place, so a failure leaves an existing
file untouched.
Exit status: 0 on success, 2 on any error, with a one-line message on stderr.
)";
}

} // namespace tumbrix::cli
