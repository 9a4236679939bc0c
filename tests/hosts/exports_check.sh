#!/usr/bin/env bash
# The symbols each bundle's shared object exports: its format's entry points, and besides them only the
# markers the linker itself defines. Anything else (embedded resources, the C++ library's template
# instances) could be resolved by another plug-in in the same host process, or it by ours.
# Usage: tests/hosts/exports_check.sh BUILD_DIR
set -euo pipefail
build="${1:-build}"
release="$build/Tumbrix_artefacts/Release"

# Defined by the linker in every shared object; no code of ours.
runtime="__bss_start _edata _end _init _fini"
failures=0

check() {
    local format="$1" object="$2" entries="$3"

    if [[ ! -f "$object" ]]; then
        echo "exports: $format: $object is missing; build it first" >&2
        failures=$((failures + 1))
        return
    fi

    local exported
    exported="$(nm -D --defined-only "$object" | awk '{ print $NF }' | sed 's/@.*//' | sort -u)"

    for entry in $entries; do
        grep -qx "$entry" <<< "$exported" || { echo "exports: $format: entry point $entry is not exported" >&2; failures=$((failures + 1)); }
    done

    local extra=()

    while read -r symbol; do
        [[ -z "$symbol" ]] && continue
        [[ " $entries $runtime " == *" $symbol "* ]] || extra+=("$symbol")
    done <<< "$exported"

    if [[ ${#extra[@]} -gt 0 ]]; then
        echo "exports: $format: $object exports ${#extra[@]} symbol(s) beyond its entry points:" >&2
        printf '    %s\n' "${extra[@]}" >&2
        failures=$((failures + 1))
    else
        echo "exports: $format: $(wc -w <<< "$exported") symbol(s), all entry points or the linker's own"
    fi
}

check LV2 "$release/LV2/Tumbrix.lv2/libTumbrix.so" "lv2_descriptor lv2ui_descriptor"
check VST3 "$release/VST3/Tumbrix.vst3/Contents/x86_64-linux/Tumbrix.so" "GetPluginFactory ModuleEntry ModuleExit"

exit $((failures > 0))
