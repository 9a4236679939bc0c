# Adds a plug-in class and the licence to the LV2 bundle's dsp.ttl, as a separate statement about the
# plug-in's URI written with full IRIs, so nothing the framework wrote is changed or depends on it.
# Usage: cmake -DTTL=<bundle>/dsp.ttl -DURI=<plug-in URI> -P tools/lv2-metadata.cmake
if (NOT DEFINED TTL OR NOT DEFINED URI)
    message (FATAL_ERROR "lv2-metadata: pass -DTTL=<dsp.ttl> and -DURI=<plug-in URI>")
endif()
if (NOT EXISTS "${TTL}")
    message (FATAL_ERROR "lv2-metadata: ${TTL} does not exist")
endif()

set (marker "# Tumbrix: plug-in class and licence")
file (READ "${TTL}" turtle)
string (FIND "${turtle}" "${marker}" found)
if (NOT found EQUAL -1)
    return()
endif()

# One class only: lilv reports a single class per plug-in, and a second one would make the choice arbitrary.
file (APPEND "${TTL}" "
${marker}
<${URI}>
\ta <http://lv2plug.in/ns/lv2core#ModulatorPlugin> ;
\t<http://usefulinc.com/ns/doap#license> <https://spdx.org/licenses/GPL-3.0-or-later> .
")
