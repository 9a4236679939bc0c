/*
 * Holds the help as fixed strings and joins them into either the whole text or one command's part.
 * A table pairs each command word with its block of text: usageText walks it from first to last,
 * while commandUsageText searches it for one word. Both put the same header in front and the same
 * footer behind, and usageText adds the general flags between. The strings are constant and each
 * call builds its own result, so calls can come in any order. The texts are written by hand, so a
 * flag, limit or default changed in a command has to be changed here as well.
 */
#include "Usage.h"

namespace tumbrix::cli
{

namespace
{
    // Ends in one line break, so the "\n" that both functions put after it makes a blank line and
    // does not merely end this one.
    const char* const header = R"(Usage: tumbrix-cli COMMAND [ARGUMENTS]
)";

    // One row of the help. Both members point at string literals, which live as long as the
    // program, so a row owns nothing and copying it is cheap.
    struct CommandUsage
    {
        // The key commandUsageText compares with. It is the first word of a command only: "state"
        // covers save and show, and "favourites" covers its five actions, so "state save" as one
        // string finds no row.
        const char* command;
        // Printed exactly as it stands, indentation and line breaks included, because raw strings
        // keep both. Limits quoted here repeat constants kept elsewhere: snapshot's "at most 60
        // (default 2)" is maxSeconds and defaultSeconds, render's tail of "0 to 600" is
        // longestFixedTailSeconds, and its "at most 999" is highestBpm.
        const char* text;
    };

    // The order of the rows is the order of the full help. The tempo limits quoted under render
    // follow from note lengths. A dotted quarter lasts 1.5 * 60 / bpm seconds, which is 3 s at 30
    // bpm, so a slower tempo would need more than ECHO's line holds. A 32nd lasts 60 / bpm / 8
    // seconds, which is 0.008 s at 937.5 bpm, the length of four 2 ms fades. At 44.1 kHz the
    // quoted 939.63 fits fades of 88 whole samples: 4 * 88 / 44100 is about 0.00798 s.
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
                     table's gain of this roll, wild and twin in dB, the gain a throw
                     starts from before the trim follows the music (default off)
      --describe     adds "chain": the names of the blocks that are on, in chain order,
                     and "cells": what the editor's chain view shows, 12 objects in
                     block order, each {"name", "place", "text"}; "place" counts the
                     block's position in the chain from 1 (0 when the block is off)
                     and "text" is the cell's words ("off", "die 2 is off", or the
                     settings, such as "low pass 1.6 kHz, sweeping")

)" },
        { "render", R"(  render IN OUT [--roll N] [--wild W] [--mix M] [--out DB] [--twin on|off]
                [--match on|off] [--bpm B] [--block N] [--tail SECONDS] [--state FILE]
                [--favourite NAME] [--report FILE|-] [--roll-changes FRAME:ROLL,...]
      Plays IN (a mono or stereo WAV, AIFF or FLAC file at 1 to 384 kHz) through a
      fresh processor and writes OUT with the same channels and sample rate, in the
      format its extension names: .wav 32-bit float WAV, .flac 24-bit FLAC, .aif or
      .aiff 24-bit AIFF (any other extension is refused before any work). OUT and
      the report may not be IN, the state file or each other, by the same path or
      through a link.
      Parameters come from --state first, then from --favourite (its roll, wild
      and twin), then from the flags.
      --roll N          1 to 9999 (default 7)
      --wild W          0 to 1 (default 0.5)
      --mix M           0 to 1, dry to wet (default 1)
      --out DB          -24 to 12 dB output level (default 0)
      --twin on|off     the second die (default on)
      --match on|off    LEVEL MATCH: the effected signal brought to the dry input's
                        level, from the roll's gain on a reference noise and a trim
                        that follows the audio played, so throws differ by sound and
                        not by loudness (default off)
      --bpm B           host tempo, above 20 and at most 999 (default 120); the
                        processor plays a host tempo of 20 or less at 120, so
                        those are refused. As in any host, ECHO holds a dotted
                        quarter at its 3 s line below 30, and STUTTER holds a 32nd
                        at four 2 ms fades above 939.63 at 44.1 kHz (937.5 at 48
                        kHz and up, 234.37 at 1 kHz)
      --block N         samples per processBlock call, 1 to 65536 (default 512)
      --tail SECONDS    silence appended after IN, 0 to 600 (default 0)
      --state FILE      a saved state (as written by "state save" or the standalone app)
      --favourite NAME  one of the user's favourites (see favourites list), by its
                        name in any letter case, or by its words when it has none
                        ("Roll 1465, wild 50 %, twin on")
      --report FILE|-   writes a JSON report to FILE, or to stdout with -:
                        "frames" (input plus tail), "seconds", "sampleRate", "channels",
                        "peak", "rms" (of the output), "realTime" (audio seconds per
                        second spent processing), "blockLevels" (an object with the
                        final level of each block, keyed by block name, in block order)
                        and "levelMatchDb" (LEVEL MATCH's gain at the end, table and
                        trim together, in dB; 0 when it is off)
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
      showing that audio and the dice at rest. No display is needed. OUT must end
      in .png (in any letter case); any other name is refused.
      --input FILE   a mono or stereo WAV, AIFF or FLAC file, cut or padded with
                     silence to S seconds (default: a built-in beat of drum-like
                     bursts over a held chord)
      --seconds S    above 0, at most 60 (default 2)
      --bpm B        host tempo, as render takes it (default 120)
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
                    [--favourite NAME]... [--wild W] [--mix M] [--out DB] [--twin on|off] [--match on|off]
                    [--bpm B] [--block N] [--tail SECONDS] [--match-level] [--jobs N]
      Renders IN once per roll, each through its own fresh processor exactly as
      render does, into OUTDIR/<IN's name>-roll<NNNN>.wav (32-bit float WAV), on
      several threads, and writes OUTDIR/index.json and OUTDIR/index.csv: for each
      file its "roll", "file", what it was made with ("wild", "mix", "out", "twin",
      "match", "bpm"), "chain", "peak", "rms", "gainDb" and final block levels.
      OUTDIR is created when missing. Run again into the same OUTDIR, the index
      keeps listing the files earlier runs wrote there; a file written again
      replaces its row, and a file since deleted leaves the index. An index.json
      that audition did not write is refused before any work. A progress bar
      appears on stderr when it is a terminal. A failed roll or an interruption
      (Ctrl-C) stops the run with exit status 2; the files that were finished
      stay, and are indexed.
      --rolls LIST    the rolls to render, such as 1-20,42,2894 (not combined with
                      the selection flags); without it, the rolls find would list
                      for the selection flags, at most --limit (default 50). When
                      none matches, one line says so, nothing is written, and the
                      exit status is 0, as find's "0 rolls"
      --match-level   scales each file after rendering so its RMS equals IN's,
                      never lifting its peak above the soft limit's 0.98; the gain
                      goes into the index as "gainDb". Without it, each file is
                      byte for byte what render writes for that roll
      --favourite NAME
                      a favourite to render, as render takes it; may be repeated.
                      Each is rendered with its own roll, wild and twin (--wild and
                      --twin, when given, override them all); stands instead of
                      --rolls and the selection flags, and two of one roll with
                      another wild or twin are refused, as they would share a file
      --jobs N        worker threads, 1 to 256 (default: the machine's cores)
      The sound flags are those of render.
)" },
        { "favourites", R"(  favourites list [--json]
      Prints the user's favourites, the throws every instance of the plug-in and
      the standalone application share: one line per favourite ("roll 1465, wild
      0.5, twin on", then its name), then a line with the count. A file that
      cannot be read is moved aside (Tumbrix.favourites.damaged-DATE, beside it),
      never overwritten, and a note on stderr says so; the next change starts a
      new file.
      --json         prints one JSON array of objects {"name", "roll", "wild", "twin"}


  favourites add --roll N [--wild W] [--twin on|off] [--name NAME]
      Adds the throw (wild 0.5 and twin on unless given); a throw that is already
      a favourite is left as it is. A name has at most 40 characters, no line
      break or tab, and no other favourite's name in any letter case.


  favourites remove NAME
  favourites remove --roll N [--wild W] [--twin on|off]
      Removes the favourite of that name (or words), or of that throw.


  favourites rename NAME NEW_NAME
  favourites rename --roll N [--wild W] [--twin on|off] NEW_NAME
      Gives the favourite a new name; "" takes its name away.


  favourites export
      Writes every favourite as a host preset, with MIX, OUTPUT and LEVEL MATCH at
      their defaults: an LV2 bundle ~/.lv2/Tumbrix-favourites.lv2 and .vstpreset
      files in ~/.vst3/presets/Quorvel/Tumbrix. Exporting again replaces what the
      last export wrote and touches nothing else there.
      The file is ~/.config/Application Support/Quorvel/Tumbrix.favourites, beside
      the sign-up record; every change reads it again, under a lock, and replaces
      it whole.

)" },
    };

    // Flags that belong to the tool and not to a command. They stand outside the table so that
    // they follow the last command in the full help and stay out of a single command's part.
    const char* const general = R"(  --help, -h
      Prints this text; "tumbrix-cli COMMAND --help" prints that command's part.

  --version
      Prints the version.
)";

    // The literal opens with a line break, which sets the footer off with a blank line from
    // whatever text precedes it. What it promises about output files rests on each command writing
    // through a temporary file, as snapshot does with ReplacingFile: open, write, then commit as
    // the last step. A new command that writes a file has to do the same for this text to stay
    // true.
    const char* const footer = R"(
Output files (OUT, the report file, the state file, the snapshot, audition's
files and index) are written under a temporary name and renamed into place, so
a failure leaves an existing file untouched and no half-written file behind.
Exit status: 0 on success, 2 on any error, with a one-line message on stderr.
)";
} // namespace

// Builds the text in reading order: header, the "Commands:" heading, the rows of the table, the
// general flags, the footer. A row added to the table appears here without any change to this
// function.
juce::String usageText()
{
    juce::String text (header);
    text << "\nCommands:\n";

    // The extra line break separates one command from the next. A text that ends in a single line
    // break, such as find's, is followed by one blank line; one that already ends in a blank line,
    // such as render's, is followed by two.
    for (const auto& command : commands)
        text << command.text << "\n";

    return text + general + footer;
}

// Gives the header, the matching row and the footer, without the "Commands:" heading or the
// general flags.
juce::String commandUsageText (const juce::String& command)
{
    // A linear search that returns at the first match, so a second row with the same command word
    // would never be reached here, though usageText would still print it. The comparison is exact
    // and respects letter case: "render" finds its row, "Render" does not.
    for (const auto& entry : commands)
        if (command == entry.command)
            return juce::String (header) + "\n" + entry.text + footer;

    // An unknown word, or an empty one, ends up here and gives an empty string. A found command
    // cannot be mistaken for this, since its text contains at least the header, so callers can
    // test for emptiness to tell the two apart.
    return {};
}

} // namespace tumbrix::cli
