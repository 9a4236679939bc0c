#!/usr/bin/env bash
# make install and make uninstall, user-level into a temporary HOME and system-wide into a temporary
# PREFIX: every file lands where it belongs, and uninstall brings the tree back to exactly what it was,
# with what was there before (another plug-in, a folder of the user's) left alone.
# Usage: tests/hosts/install_check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Every path under a tree with its type and mode; the contents of regular files by checksum.
snapshot() {
    (cd "$1" && find . -printf '%y %m %p\n' | sort && find . -type f -print0 | sort -z | xargs -0r sha256sum)
}

expect_file() { [[ -f "$1" ]] || fail "missing file $1"; }
expect_exec() { [[ -f "$1" && -x "$1" ]] || fail "missing executable $1"; }
expect_same() { cmp -s "$1" "$2" || fail "$2 differs from $1"; }

release="$build/Tumbrix_artefacts/Release"

# Checks one installed tree: bundles copied whole, programs, the desktop entry pointing at the program.
check_installed() {
    local vst3="$1" lv2="$2" bin="$3" share="$4"
    expect_same "$release/VST3/Tumbrix.vst3/Contents/x86_64-linux/Tumbrix.so" "$vst3/Tumbrix.vst3/Contents/x86_64-linux/Tumbrix.so"
    for f in libTumbrix.so manifest.ttl dsp.ttl ui.ttl; do expect_same "$release/LV2/Tumbrix.lv2/$f" "$lv2/Tumbrix.lv2/$f"; done
    diff -r "$release/VST3/Tumbrix.vst3" "$vst3/Tumbrix.vst3" > /dev/null || fail "VST3 bundle differs from the build"
    diff -r "$release/LV2/Tumbrix.lv2" "$lv2/Tumbrix.lv2" > /dev/null || fail "LV2 bundle differs from the build"
    expect_exec "$bin/tumbrix"
    expect_exec "$bin/tumbrix-cli"
    expect_same "$release/Standalone/Tumbrix" "$bin/tumbrix"
    expect_same "$build/cli/tumbrix-cli" "$bin/tumbrix-cli"
    "$bin/tumbrix-cli" recipe --roll 7 > /dev/null || fail "installed tumbrix-cli does not run"
    local desktop="$share/applications/tumbrix.desktop"
    expect_file "$desktop"
    grep -qx "Exec=$bin/tumbrix" "$desktop" || fail "$desktop: Exec is not $bin/tumbrix"
    grep -qx "Icon=tumbrix" "$desktop" || fail "$desktop: Icon is not tumbrix"
    grep -qx "Type=Application" "$desktop" || fail "$desktop: not an application entry"
    if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$desktop" || fail "$desktop is not valid"; fi
    local icon="$share/icons/hicolor/256x256/apps/tumbrix.png"
    expect_file "$icon"
    # A PNG whose header says 256 x 256.
    [[ "$(head -c 24 "$icon" | tail -c 8 | od -An -tx1 | tr -d ' \n')" == "0000010000000100" ]] || fail "$icon is not 256 x 256"
}

# Installs twice (a second install over the first must not record or leave anything extra),
# checks, uninstalls, and compares the tree with the one before.
round_trip() {
    local label="$1" root="$2" vst3="$3" lv2="$4" bin="$5" share="$6"
    shift 6
    local before="$scratch/$label.before" after="$scratch/$label.after"
    snapshot "$root" > "$before"
    env "$@" make -s --no-print-directory install BUILD_DIR="$build" > /dev/null || fail "$label: make install failed"
    env "$@" make -s --no-print-directory install BUILD_DIR="$build" > /dev/null || fail "$label: second make install failed"
    check_installed "$vst3" "$lv2" "$bin" "$share"
    env "$@" make -s --no-print-directory uninstall BUILD_DIR="$build" > /dev/null || fail "$label: make uninstall failed"
    snapshot "$root" > "$after"
    diff -u "$before" "$after" || fail "$label: the tree after uninstall is not the tree before install"
}

# User-level into an empty HOME: everything created, everything removed.
home="$scratch/home-empty"
mkdir -p "$home"
round_trip user-empty "$home" "$home/.vst3" "$home/.lv2" "$home/.local/bin" "$home/.local/share" HOME="$home" PREFIX=

# User-level into a HOME that already has the folders and other things in them.
home="$scratch/home-used"
mkdir -p "$home/.lv2/Other.lv2" "$home/.vst3" "$home/.local/bin" "$home/.local/share/applications"
echo other > "$home/.lv2/Other.lv2/manifest.ttl"
echo '#!/bin/sh' > "$home/.local/bin/other"
chmod 755 "$home/.local/bin/other"
round_trip user-used "$home" "$home/.vst3" "$home/.lv2" "$home/.local/bin" "$home/.local/share" HOME="$home" PREFIX=

# System-wide into a PREFIX that already has bin/ with a program in it; HOME must stay untouched.
prefix="$scratch/prefix"
home="$scratch/home-system"
mkdir -p "$prefix/bin" "$home"
echo '#!/bin/sh' > "$prefix/bin/other"
snapshot "$home" > "$scratch/home-system.before"
round_trip system "$prefix" "$prefix/lib/vst3" "$prefix/lib/lv2" "$prefix/bin" "$prefix/share" HOME="$home" PREFIX="$prefix"
snapshot "$home" | diff -u "$scratch/home-system.before" - || fail "a system install touched HOME"

# A folder the install created that has since gained a file of the user's stays, with that file.
home="$scratch/home-later"
mkdir -p "$home"
env HOME="$home" PREFIX= make -s --no-print-directory install BUILD_DIR="$build" > /dev/null
echo mine > "$home/.lv2/Mine.ttl"
env HOME="$home" PREFIX= make -s --no-print-directory uninstall BUILD_DIR="$build" > /dev/null
[[ -f "$home/.lv2/Mine.ttl" && ! -e "$home/.lv2/Tumbrix.lv2" && ! -e "$home/.vst3" ]] || fail "uninstall after a user's file was added"

if [[ $failures -gt 0 ]]; then
    echo "install-check: $failures failure(s)" >&2
    exit 1
fi
echo "install-check: user-level and PREFIX installs and uninstalls leave the trees as they were"
