#include "Usage.h"

namespace tumbrix::cli
{

namespace
{
    const char* const header = R"(Usage: tumbrix-cli COMMAND [ARGUMENTS]
)";

    struct CommandUsage
    {
        const char* command;
        const char* text;
    };

    const CommandUsage commands[] = {
        { "recipe", R"(  recipe --roll N [--wild W] [--twin on|off] [--match on|off] [--describe]
      Prints the recipe of a roll as one JSON object: "roll", "wild", "twin",
      then every recipe field in declaration order ("active" is an array of 12
      booleans in block order FILTER, GRIT, CHORUS, ECHO, SPACE, PULSE, PHASER,
      FLANGE, RING MOD, AUTO PAN, TAPE, STUTTER). Floats carry 9 significant
      digits, so each reads back to the exact single-precision value.
      --roll N       any 32-bit integer (required)
      --wild W       any finite number (default 0.5)
      --twin on|off  the second die (default on)
      --match on|off with on, adds "levelMatchDb" after "twin": the LEVEL MATCH
                     gain of this roll, wild and twin in dB (default off)
      --describe     adds "chain": the names of the blocks that are on, in chain order,
                     and "cells": what the editor's chain view shows, 12 objects in
                     block order, each {"name", "place", "text"}; "place" counts the
                     block's position in the chain from 1 (0 when the block is off)
                     and "text" is the cell's words ("off", "die 2 is off", or the
                     settings, such as "low pass 1.6 kHz, sweeping")

)" },
        { "render", R"(  render IN OUT [--roll N] [--wild W] [--mix M] [--out DB] [--twin on|off]
                [--match on|off] [--bpm B] [--block N] [--tail SECONDS] [--state FILE]
                [--report FILE|-] [--roll-changes FRAME:ROLL,...]
      Plays IN (a mono or stereo WAV, AIFF or FLAC file at 1 to 384 kHz) through a
      fresh processor and writes OUT with the same channels and sample rate, in the
      format its extension names: .wav 32-bit float WAV, .flac 24-bit FLAC, .aif or
      .aiff 24-bit AIFF (any other extension is refused before any work).
      Parameters come from --state first, then from the flags.
      --roll N          1 to 9999 (default 7)
      --wild W          0 to 1 (default 0.5)
      --mix M           0 to 1, dry to wet (default 1)
      --out DB          -24 to 12 dB output level (default 0)
      --twin on|off     the second die (default on)
      --match on|off    LEVEL MATCH: the effected signal brought to the level it
                        gives a reference noise, so throws differ by sound and
                        not by loudness (default off)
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
      --roll-changes FRAME:ROLL,...
                        sets the roll to ROLL before the block that starts at FRAME, as a
                        host would between two blocks; frames rising, each a multiple of
                        --block and within the audio rendered
      A progress bar appears on stderr when it is a terminal and the audio is longer
      than 10 seconds.

)" },
        { "state", R"(  state save FILE [--roll N] [--wild W] [--mix M] [--out DB] [--twin on|off]
                  [--match on|off]
      Writes the saved state of a fresh processor with these parameters.


  state show FILE
      Loads a saved state into a fresh processor and prints the values it ends
      up with as a JSON object: "roll", "wild", "mix", "out" (dB), "twin" and "match"
      (true/false).

)" },
        { "snapshot", R"(  snapshot OUT.png [--roll N] [--wild W] [--mix M] [--out DB] [--twin on|off]
                   [--match on|off] [--input FILE] [--seconds S] [--bpm B]
      Plays audio through a fresh processor for S seconds, then paints its editor
      window, 940 x 700 pixels, into OUT.png, with the scope and the level bars
      showing that audio and the dice at rest. No display is needed.
      --input FILE   a mono or stereo WAV, AIFF or FLAC file, cut or padded with
                     silence to S seconds (default: a built-in beat of drum-like
                     bursts over a held chord)
      --seconds S    above 0, at most 60 (default 2)
      --bpm B        host tempo, above 0 and at most 999 (default 120)
      The parameter flags are those of render.
)" },
        { "find", R"(  find [--on NAMES] [--off NAMES] [--twin on|off] [--wild W] [--where CONDITION]...
       [--from N] [--to N] [--limit N] [--json]
      Rolls every roll from --from to --to and lists those whose recipe matches:
      one line per roll (the roll, then each lit block in chain order with the
      chain view's words), then a line with the count. No match is an empty
      answer ("0 rolls"), not an error; a selection that contradicts itself is
      refused: a block in both --on and --off, a condition on a block in --off,
      or, with --twin off, a block of the second die in --on or in a condition
      (in --off it changes nothing, and a note on stderr says so).
      --on NAMES         blocks that must be on, comma-separated, in any letter
                         case ("ECHO,SPACE", "ring-mod" or "RING MOD")
      --off NAMES        blocks that must be off
      --twin on|off      the second die (default on)
      --wild W           0 to 1, the wild amount the recipes are rolled with (default 0.5)
      --where CONDITION  a recipe field as "recipe" names it (in any letter case),
                         one of < <= = != >= >, and a number, such as
                         echoFeedback>=0.5 or "echoFeedback >= 0.5"; true or false
                         for the yes-no fields (echoPingPong=true); filterType,
                         echoDiv, pulseDiv and stutterDiv also take the chain
                         view's words with = or != ("filterType=band pass",
                         echoDiv=1/8, "echoDiv=1/8 dotted"). A condition asks its
                         block on. May be repeated; every condition must hold
      --from N, --to N   the rolls scanned, 1 to 9999 (default 1 and 9999)
      --limit N          stops after N matches, 1 to 9999 (default: no limit)
      --json             prints one JSON array of objects {"roll", "chain", "cells"},
                         "chain" and "cells" as "recipe --describe" prints them
)" },
        { "audition", R"(  audition IN OUTDIR [--rolls LIST] [find's --on, --off, --where, --from, --to, --limit]
                    [--wild W] [--mix M] [--out DB] [--twin on|off] [--match on|off]
                    [--bpm B] [--block N] [--tail SECONDS] [--match-level] [--jobs N]
      Renders IN once per roll, each through its own fresh processor exactly as
      render does, into OUTDIR/<IN's name>-roll<NNNN>.wav (32-bit float WAV), on
      several threads, and writes OUTDIR/index.json and OUTDIR/index.csv: for each
      file its "roll", "file", "chain", "peak", "rms", "gainDb" and final block
      levels. OUTDIR is created when missing. A progress bar appears on stderr when
      it is a terminal. A failed roll or an interruption (Ctrl-C) stops the run
      with exit status 2; the files that were finished stay, and are indexed.
      --rolls LIST    the rolls to render, such as 1-20,42,2894 (not combined with
                      the selection flags); without it, the rolls find would list
                      for the selection flags, at most --limit (default 50). When
                      none matches, one line says so, nothing is written, and the
                      exit status is 0, as find's "0 rolls"
      --match-level   scales each file after rendering so its RMS equals IN's,
                      never lifting its peak above the soft limit's 0.98; the gain
                      goes into the index as "gainDb". Without it, each file is
                      byte for byte what render writes for that roll
      --jobs N        worker threads, 1 to 256 (default: the machine's cores)
      The sound flags are those of render.
)" },
    };

    const char* const general = R"(  --help, -h
      Prints this text; "tumbrix-cli COMMAND --help" prints that command's part.

  --version
      Prints the version.
)";

    const char* const footer = R"(
Output files (OUT, the report file, the state file, the snapshot, audition's
files and index) are written under a temporary name and renamed into place, so
a failure leaves an existing file untouched and no half-written file behind.
Exit status: 0 on success, 2 on any error, with a one-line message on stderr.
)";
} // namespace

juce::String usageText()
{
    juce::String text (header);
    text << "\nCommands:\n";

    for (const auto& command : commands)
        text << command.text << "\n";

    return text + general + footer;
}

juce::String commandUsageText (const juce::String& command)
{
    for (const auto& entry : commands)
        if (command == entry.command)
            return juce::String (header) + "\n" + entry.text + footer;

    return {};
}

} // namespace tumbrix::cli
