#!/usr/bin/env bash
# Installs or uninstalls Tumbrix: the VST3 and LV2 bundles, the standalone application as `tumbrix`,
# `tumbrix-cli`, a desktop entry and its icon.
# Usage: tools/install.sh install|uninstall BUILD_DIR      from the repository, the built Tumbrix
#        ./install.sh [--uninstall]                        from an unpacked release archive, which
#                                                          holds this script beside the bundles
# Without PREFIX into the user's home (~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share); with PREFIX into
# PREFIX/lib/vst3, lib/lv2, bin and share. DESTDIR, when set, is put in front of every path written.
# Install records the folders it had to create; uninstall removes exactly the installed items and then
# those folders, only while they are empty, so nothing that was there before is touched.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

if [[ -d "$here/Tumbrix.lv2" && -d "$here/Tumbrix.vst3" ]]; then
    case "${1:-install}" in
        install) mode=install ;;
        uninstall | --uninstall) mode=uninstall ;;
        *) echo "usage: $0 [--uninstall]" >&2; exit 2 ;;
    esac
    sources=("$here/Tumbrix.vst3" "$here/Tumbrix.lv2" "$here/tumbrix" "$here/tumbrix-cli")
    missing_hint="the archive is incomplete; unpack it again"
else
    mode="${1:-}"
    build="${2:-build}"
    release="$build/Tumbrix_artefacts/Release"
    sources=("$release/VST3/Tumbrix.vst3" "$release/LV2/Tumbrix.lv2" "$release/Standalone/Tumbrix"
        "$build/cli/tumbrix-cli")
    missing_hint="run 'make build' first"
fi

if [[ -n "${PREFIX:-}" ]]; then
    vst3dir="$PREFIX/lib/vst3"
    lv2dir="$PREFIX/lib/lv2"
    bindir="$PREFIX/bin"
    sharedir="$PREFIX/share"
else
    : "${HOME:?HOME is not set}"
    vst3dir="$HOME/.vst3"
    lv2dir="$HOME/.lv2"
    bindir="$HOME/.local/bin"
    sharedir="$HOME/.local/share"
fi
appsdir="$sharedir/applications"
iconsdir="$sharedir/icons/hicolor/256x256/apps"
recorddir="$sharedir/tumbrix"

dest="${DESTDIR:-}"
items=("$vst3dir/Tumbrix.vst3" "$lv2dir/Tumbrix.lv2" "$bindir/tumbrix" "$bindir/tumbrix-cli"
    "$appsdir/tumbrix.desktop" "$iconsdir/tumbrix.png" "$recorddir/created-folders")
record="$dest$recorddir/created-folders"

# Creates a folder and its missing parents, printing each one it created, outermost first.
make_folder() {
    local path="$1" missing=()
    while [[ ! -d "$path" ]]; do
        missing=("$path" "${missing[@]}")
        path="$(dirname "$path")"
    done
    for path in "${missing[@]}"; do
        mkdir "$path"
        echo "$path"
    done
}

install_all() {
    local source
    for source in "${sources[@]}"; do
        [[ -e "$source" ]] || { echo "install: $source is missing; $missing_hint" >&2; exit 1; }
    done

    local created=() folder
    [[ -f "$record" ]] && mapfile -t created < "$record"
    for folder in "$vst3dir" "$lv2dir" "$bindir" "$appsdir" "$iconsdir" "$recorddir"; do
        while read -r path; do created+=("$path"); done < <(make_folder "$dest$folder")
    done

    rm -rf "$dest$vst3dir/Tumbrix.vst3" "$dest$lv2dir/Tumbrix.lv2"
    cp -R "${sources[0]}" "$dest$vst3dir/"
    cp -R "${sources[1]}" "$dest$lv2dir/"
    install -m 755 "${sources[2]}" "$dest$bindir/tumbrix"
    install -m 755 "${sources[3]}" "$dest$bindir/tumbrix-cli"
    sed "s|@BINDIR@|$bindir|g" "$here/tumbrix.desktop.in" > "$dest$appsdir/tumbrix.desktop"
    chmod 644 "$dest$appsdir/tumbrix.desktop"
    install -m 644 "$here/tumbrix-icon.png" "$dest$iconsdir/tumbrix.png"
    if [[ ${#created[@]} -gt 0 ]]; then printf '%s\n' "${created[@]}"; fi > "$record"

    echo "Installed Tumbrix into $dest$vst3dir, $dest$lv2dir, $dest$bindir and $dest$sharedir"
}

uninstall_all() {
    local created=() item i
    [[ -f "$record" ]] && mapfile -t created < "$record"
    for item in "${items[@]}"; do
        rm -rf "$dest$item"
    done
    # Innermost first; rmdir leaves a folder that has gained other files alone.
    for ((i = ${#created[@]} - 1; i >= 0; i--)); do
        [[ -d "${created[i]}" ]] && rmdir --ignore-fail-on-non-empty "${created[i]}"
    done
    echo "Uninstalled Tumbrix from $dest$vst3dir, $dest$lv2dir, $dest$bindir and $dest$sharedir"
}

case "$mode" in
    install) install_all ;;
    uninstall) uninstall_all ;;
    *) echo "usage: $0 install|uninstall BUILD_DIR" >&2; exit 2 ;;
esac
