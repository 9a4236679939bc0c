# Completes the LV2 bundle's dsp.ttl as the framework writes it.
#  - A plug-in class and the licence, as a separate statement about the plug-in's URI written with full
#    IRIs, so nothing the framework wrote depends on it.
#  - The value types of Roll and the switches, and Output's unit. The framework declares every parameter
#    an atom:Float, so a host's own controls offer Roll with decimals (jalv shows 7.0000000 and steps by
#    a hundredth of the range; Ardour shows 42.6 while the plug-in plays roll 43) and TWIN DICE and
#    LEVEL MATCH as 0 to 1 sliders. Roll becomes an atom:Int, the switches atom:Bool, and Output is in
#    decibels. For a parameter (unlike a control port) the range is all that makes it an integer or a
#    toggle: jalv 1.6 and Ardour 7 read no lv2:portProperty or pprops:rangeSteps of a parameter. The
#    plug-in reads integer and boolean values as it reads floats.
#    The framework's own LV2 hosting cuts an atom:Int parameter's plain value to an integer, and the
#    float that a normalised value gives is often a hair below the whole number (8725.9995 for roll
#    8726): such a host shows, and plays, roll 8725 there. It reads the range as Ardour does, so no
#    second range can keep it a float; the host check sets each roll where that host shows it.
# Each change replaces one line of the framework's that must be there exactly once, so a framework that
# writes its Turtle differently fails the build instead of leaving a half-typed bundle.
# Usage: cmake -DTTL=<bundle>/dsp.ttl -DURI=<plug-in URI> -P tools/lv2-metadata.cmake
if (NOT DEFINED TTL OR NOT DEFINED URI)
    message (FATAL_ERROR "lv2-metadata: pass -DTTL=<dsp.ttl> and -DURI=<plug-in URI>")
endif()
if (NOT EXISTS "${TTL}")
    message (FATAL_ERROR "lv2-metadata: ${TTL} does not exist")
endif()

set (marker "# Tumbrix: plug-in class, licence and value types")
file (READ "${TTL}" turtle)
string (FIND "${turtle}" "${marker}" found)
if (NOT found EQUAL -1)
    return()
endif()

# Replaces the range line in the block of the parameter PARAMETER (its identifier in the processor)
# with the lines in REPLACEMENT.
function (retype parameter replacement)
    set (range "\trdfs:range atom:Float ;\n")
    # (The text is never a list: the Turtle's semicolons would split it.)
    string (REGEX MATCH "\nplug:${parameter}\n\ta lv2:Parameter ;\n\trdfs:label \"[^\"\n]*\" ;\n${range}" block "${turtle}")
    string (FIND "${turtle}" "${block}" first)
    string (FIND "${turtle}" "${block}" last REVERSE)
    if (block STREQUAL "" OR NOT first EQUAL last)
        message (FATAL_ERROR "lv2-metadata: ${TTL} does not have exactly one block for the parameter '${parameter}' with an atom:Float range")
    endif()
    string (REPLACE "${range}" "${replacement}" typed "${block}")
    string (REPLACE "${block}" "${typed}" turtle "${turtle}")
    set (turtle "${turtle}" PARENT_SCOPE)
endfunction()

retype (roll "\trdfs:range atom:Int ;\n")
retype (twin "\trdfs:range atom:Bool ;\n")
retype (match "\trdfs:range atom:Bool ;\n")
retype (out "\trdfs:range atom:Float ;\n\tunits:unit units:db ;\n")

# One class only: lilv reports a single class per plug-in, and a second one would make the choice arbitrary.
string (APPEND turtle "
${marker}
<${URI}>
\ta <http://lv2plug.in/ns/lv2core#ModulatorPlugin> ;
\t<http://usefulinc.com/ns/doap#license> <https://spdx.org/licenses/GPL-3.0-or-later> .
")
file (WRITE "${TTL}" "${turtle}")
