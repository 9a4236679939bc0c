#!/usr/bin/env bash
# The release files on a Debian 12 that has never seen the source: a minimal system made with
# debootstrap from this machine's own Debian archive, under BUILD_DIR/package-check, removed at the end
# with everything mounted in it, whatever happens.
#  1. apt-get installs the .deb, without its Recommends, and must pull in every library it needs.
#  2. There: ldd finds every library of every program and plug-in; the README and both manual pages
#     are where Debian keeps them; tumbrix-cli --version; renders of a
#     short file made here, bit for bit the renders of the build tree's tumbrix-cli; a snapshot, bit
#     for bit the build tree's.
#  3. apt-get purge --autoremove leaves the system's tree as it was before the install.
#  4. After a second install, lv2ls and lv2info find the plug-in.
#  5. Debian's hardening-check (devscripts, installed there) finds stack protection, fortified
#     functions, read-only relocations and immediate binding in both programs and both plug-ins, and
#     both programs position-independent.
#  6. The standalone application starts on Xvfb there and its window shows the 940 x 700 editor as
#     the snapshot paints it; every library it loads belongs to a package that installing the .deb
#     brought, and the only ones ld.so looks for in vain are JACK's, which come with the package's
#     Recommends: with those installed, the application loads them.
#  7. apt-get purge, with the libraries and the tools still there, leaves none of the package's files.
#  8. The archive's install.sh installs into a temporary HOME and --uninstall leaves the HOME, and the
#     whole system, as they were.
# Usage: tests/package/package_check.sh BUILD_DIR DIST_DIR   (as root)
# shellcheck disable=SC2016 # dpkg-query's formats are in single quotes
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/../.."
build="${1:?usage: tests/package/package_check.sh BUILD_DIR DIST_DIR}"
dist="${2:?usage: tests/package/package_check.sh BUILD_DIR DIST_DIR}"
here="$(pwd)/tests/package"
started=$SECONDS

say() { echo "package-check: $*"; }
fail() { echo "package-check: FAIL: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "needs root for debootstrap, chroot and its mounts (make package-check uses sudo)"
for tool in debootstrap chroot unshare nsenter python3; do
    command -v "$tool" > /dev/null || fail "$tool is missing (tools/install-deps installs it)"
done

version="$(< "$build/packaging/version")"
shopt -s nullglob
debs=("$dist"/tumbrix_"$version"-*_amd64.deb)
shopt -u nullglob
[[ ${#debs[@]} -eq 1 ]] || fail "expected one $dist/tumbrix_$version-*_amd64.deb, found ${#debs[@]}: run make package"
deb_name="$(basename "${debs[0]}")"
archive_name="Tumbrix-$version-linux-x86_64.tar.gz"
(cd "$dist" && sha256sum --check --quiet SHA256SUMS) || fail "$dist/SHA256SUMS does not match the files"
for listed in "$deb_name" "$archive_name"; do
    grep -qF "  $listed" "$dist/SHA256SUMS" || fail "$dist/SHA256SUMS does not list $listed"
done

uri="$(sed -n 's/^<\(.*\)>$/\1/p' "$build/Tumbrix_artefacts/Release/LV2/Tumbrix.lv2/manifest.ttl" | head -1)"
[[ -n "$uri" ]] || fail "no plug-in URI in the LV2 manifest"

work="$(realpath "$build")/package-check"
root="$work/root"
inside=/tmp/check # the check's own files, as the system sees them
pids=()

# Unmounts what is mounted under the check's folder (the system's /proc, the network namespace of its
# display), deepest first, and removes the folder; refuses to remove anything while a mount is left.
mounts_under() { awk -v top="$1" '$2 == top || index($2, top "/") == 1 { print $2 }' /proc/mounts | sort -r; }
remove_work() {
    local mount
    [[ -d "$work" ]] || return 0
    while read -r mount; do
        umount "$mount" 2> /dev/null || umount -l "$mount" || true
    done < <(mounts_under "$work")
    if [[ -n "$(mounts_under "$work")" ]]; then
        echo "package-check: something is still mounted under $work; not removing it" >&2
        return 1
    fi
    rm -rf --one-file-system "$work"
}
# Ends the processes started here, and any other that still runs in the system, then removes the folder.
cleanup() {
    local status=$? pid proc
    trap - EXIT INT TERM
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    for proc in /proc/[0-9]*; do
        if [[ "$(readlink "$proc/root" 2> /dev/null)" == "$root" ]]; then kill -KILL "${proc#/proc/}" 2> /dev/null || true; fi
    done
    remove_work || status=1
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

remove_work
mkdir -p "$work"

# --- A fresh Debian 12 ----------------------------------------------------------------------------
python3 "$here/apt_sources.py" > "$work/sources.list" || fail "no Debian 12 archive in this machine's apt sources"
mirror="$(awk '$3 == "bookworm" { print $2; exit }' "$work/sources.list")"
say "debootstrap --variant=minbase bookworm from this machine's archive"
debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg bookworm "$root" "$mirror" \
    > "$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
cp "$work/sources.list" "$root/etc/apt/sources.list"
echo 'Acquire::Languages "none";' > "$root/etc/apt/apt.conf.d/90package-check"
mount -t proc proc "$root/proc"

# A command in the system, with a clean environment.
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$inside/home" LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
apt_get() { in_root apt-get -q -y -o Dpkg::Use-Pty=0 --no-install-recommends "$@" > "$work/apt.log" 2>&1 || { tail -30 "$work/apt.log" >&2; return 1; }; }
packages() { in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
# Every path with its type and mode, outside the check's own files and the kernel's file systems.
tree_list() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \) -prune \
        -o -printf '%y %m %p\n' | LC_ALL=C sort)
}

mkdir -p "$root$inside/home"
cp "${debs[0]}" "$dist/$archive_name" "$root$inside/"
apt_get update || fail "apt-get update failed in the system"

# --- 1. The package pulls in what it needs --------------------------------------------------------
packages > "$work/packages.base"
tree_list > "$work/tree.base"
apt_get install "$inside/$deb_name" || fail "apt-get install ./$deb_name failed"
packages > "$work/packages.deb"
[[ "$(in_root dpkg-query -W -f '${db:Status-Abbrev}' tumbrix)" == "ii " ]] || fail "tumbrix is not installed"
say "apt-get install ./$deb_name pulled in $(comm -13 "$work/packages.base" "$work/packages.deb" | wc -l) packages"
in_root dpkg -L tumbrix | grep -vx '/\.' | LC_ALL=C sort > "$work/tumbrix.files"

# --- 2. The programs and plug-ins -----------------------------------------------------------------
mapfile -t elf_files < <(while read -r path; do
    [[ -f "$root$path" && "$(head -c 4 "$root$path" | od -An -c | tr -d ' ')" == '177ELF' ]] && echo "$path"
done < "$work/tumbrix.files")
[[ ${#elf_files[@]} -eq 4 ]] || fail "expected 4 programs and plug-ins in the package, found ${#elf_files[@]}"
for elf in "${elf_files[@]}"; do
    in_root ldd "$elf" > "$work/ldd.log" 2>&1 || fail "ldd $elf failed: $(cat "$work/ldd.log")"
    if grep 'not found' "$work/ldd.log" >&2; then fail "$elf needs libraries the package does not pull in"; fi
done
say "ldd resolves every library of ${elf_files[*]}"

# The documentation: the repository's README, and a manual page for each program.
in_root gzip -dc /usr/share/doc/tumbrix/README.md.gz | cmp - README.md || fail "/usr/share/doc/tumbrix/README.md.gz is not the README"
for page in "tumbrix:TUMBRIX" "tumbrix-cli:TUMBRIX\\-CLI"; do
    in_root gzip -dc "/usr/share/man/man1/${page%%:*}.1.gz" | head -1 | grep -qF ".TH ${page#*:} 1 " ||
        fail "/usr/share/man/man1/${page%%:*}.1.gz is not the manual page of ${page%%:*}"
done
say "the README and the manual pages of tumbrix and tumbrix-cli are installed"

shown="$(in_root tumbrix-cli --version)"
[[ "$shown" == "tumbrix-cli $version" ]] || fail "tumbrix-cli --version says '$shown'"

# A short stereo file: a chord under clicks, deterministic to the bit.
python3 - "$work/input.wav" << 'EOF'
import math, struct, sys, wave
rate, frames = 44100, 44100 * 3 // 2
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(rate)
    samples = bytearray()
    for n in range(frames):
        t = n / rate
        chord = sum(math.sin(2 * math.pi * f * t) for f in (220.0, 277.18, 329.63)) / 4
        click = math.exp(-60 * (t % 0.25)) * math.sin(2 * math.pi * 1500 * t) * 0.5
        samples += struct.pack("<hh", int(20000 * (chord + click)), int(16000 * (chord - click)))
    out.writeframes(bytes(samples))
EOF
cp "$work/input.wav" "$root$inside/input.wav"
renders=("render.wav --roll 42 --wild 0.8 --tail 1" "render.flac --roll 2894 --twin off --mix 0.7 --block 64"
    "render.aiff --roll 9999 --wild 1 --out -3 --bpm 97")
for render in "${renders[@]}"; do
    read -r out flags <<< "$render"
    # shellcheck disable=SC2086 # the flags are words
    in_root tumbrix-cli render "$inside/input.wav" "$inside/$out" $flags || fail "tumbrix-cli render $out $flags failed"
    # shellcheck disable=SC2086
    HOME="$work" "$build/cli/tumbrix-cli" render "$work/input.wav" "$work/$out" $flags
    cmp "$root$inside/$out" "$work/$out" || fail "the installed tumbrix-cli renders $out $flags unlike the build tree's"
done
say "${#renders[@]} renders bit for bit the build tree's"

in_root tumbrix-cli snapshot "$inside/snapshot.png" || fail "tumbrix-cli snapshot failed"
HOME="$work" "$build/cli/tumbrix-cli" snapshot "$work/snapshot.png"
cmp "$root$inside/snapshot.png" "$work/snapshot.png" || fail "the installed tumbrix-cli paints a different snapshot"
[[ "$(head -c 24 "$work/snapshot.png" | tail -c 8 | od -An -tx1 | tr -d ' \n')" == "000003ac000002bc" ]] ||
    fail "the snapshot is not 940 x 700"
say "tumbrix-cli snapshot paints the 940 x 700 window bit for bit as the build tree's"

# --- 3. apt-get purge, from a clean system --------------------------------------------------------
# Purged with the packages its install pulled in, it leaves the system's tree as it was before the
# install, apart from apt's records of what it did: its logs, its state and the packages it fetched.
apt_get purge --autoremove tumbrix || fail "apt-get purge --autoremove tumbrix failed"
packages | diff -u "$work/packages.base" - >&2 || fail "apt-get purge --autoremove tumbrix left other packages"
without_records() { grep -vE '^. [0-7]+ \./var/(cache/apt|lib/apt|log/apt)(/|$)' "$@"; }
tree_list | without_records | diff -u <(without_records "$work/tree.base") - >&2 ||
    fail "the system's tree after apt-get purge tumbrix is not the tree before its install"
say "apt-get purge --autoremove tumbrix leaves the system's tree as it was before the install"
apt_get install "$inside/$deb_name" || fail "apt-get install ./$deb_name failed the second time"
packages | diff -u "$work/packages.deb" - >&2 || fail "the second install brought other packages than the first"

# --- 4. The plug-in in the LV2 tools --------------------------------------------------------------
apt_get install lilv-utils || fail "apt-get install lilv-utils failed"
in_root lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri"
in_root lv2info "$uri" > "$work/lv2info.txt" || fail "lv2info $uri failed"
grep -qE '^[[:space:]]*Name:[[:space:]]+Tumbrix$' "$work/lv2info.txt" || fail "lv2info does not name the plug-in Tumbrix"
grep -qE '^[[:space:]]*Bundle:[[:space:]]+file:///usr/lib/lv2/Tumbrix.lv2/$' "$work/lv2info.txt" ||
    fail "lv2info does not find the plug-in in /usr/lib/lv2/Tumbrix.lv2"
say "lv2ls and lv2info find $uri in /usr/lib/lv2/Tumbrix.lv2"

# --- 5. Hardening, as Debian's own tool reports it -------------------------------------------------
# After the checks that compare the system's packages and tree, since devscripts brings many.
apt_get install devscripts || fail "apt-get install devscripts failed"
for elf in "${elf_files[@]}"; do
    in_root hardening-check "$elf" > "$work/hardening.log" 2>&1 || true # it fails on what is not asked of it here
    sed 's/^/package-check:   /' "$work/hardening.log"
    required=("Stack protected" "Fortify Source functions" "Read-only relocations" "Immediate binding")
    [[ "$elf" == /usr/bin/* ]] && required+=("Position Independent Executable")
    for feature in "${required[@]}"; do
        grep -qE "^ $feature: yes" "$work/hardening.log" ||
            fail "hardening-check does not find '$feature' in $elf: $(grep -E "^ $feature:" "$work/hardening.log" || echo 'no such line')"
    done
done
say "hardening-check finds stack protection, fortified functions, read-only relocations and immediate binding in ${#elf_files[@]} files, PIE in the programs"

# --- 6. The standalone application on Xvfb --------------------------------------------------------
apt_get install xvfb x11-utils || fail "apt-get install xvfb x11-utils failed"
mkdir -p "$root$inside/screen" "$root$inside/home"
# The display and its clients run in a network namespace of their own, so that neither its socket
# nor the programs' connections meet this machine's displays or network.
touch "$work/netns"
unshare --net="$work/netns" true
# A command there; a simple command, so that $! of one started in the background is its process id.
on_display=(nsenter --net="$work/netns" chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin DISPLAY=:9)
"${on_display[@]}" Xvfb :9 -screen 0 1280x1024x24 -nolisten tcp -fbdir "$inside/screen" > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -S "$root/tmp/.X11-unix/X9" ]] && break; sleep 0.1; done
[[ -S "$root/tmp/.X11-unix/X9" ]] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }

# Starts the application with ld.so's record of the libraries it looks for; sets app_pid.
start_standalone() {
    rm -f "$root$inside"/ld.*
    "${on_display[@]}" HOME="$inside/home" TUMBRIX_SIGNUP_ENDPOINT=http://127.0.0.1:9/ajax/x \
        LD_DEBUG=libs,files LD_DEBUG_OUTPUT="$inside/ld" /usr/bin/tumbrix > "$work/standalone.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
}
# Waits for the application's window; sets geometry to "X Y WIDTH HEIGHT".
wait_for_window() {
    local line
    for _ in $(seq 300); do
        kill -0 "$app_pid" 2> /dev/null || { cat "$work/standalone.log" >&2; fail "the standalone application ended early"; }
        line="$("${on_display[@]}" xwininfo -root -tree 2> /dev/null | grep -m1 '"Tumbrix": ("Tumbrix"' || true)"
        if [[ "$line" =~ ([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+) ]]; then
            geometry="${BASH_REMATCH[3]} ${BASH_REMATCH[4]} ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
            return
        fi
        sleep 0.1
    done
    fail "no Tumbrix window appeared in 30 seconds"
}
# The shared objects mapped into the running application, by their paths in the system.
libraries_mapped() {
    in_root cat "/proc/$app_pid/maps" | awk '$6 ~ /\.so/ { print $6 }' | sort -u
}
stop_standalone() {
    kill "$app_pid" 2> /dev/null || true
    wait "$app_pid" 2> /dev/null || true
}
# From ld.so's record: the names it looked for and found no file for.
libraries_missed() {
    local record="$root$inside/ld.$app_pid"
    comm -23 <(sed -n 's/.*find library=\([^ ]*\) .*/\1/p' "$record" | sort -u) \
        <(sed -n 's/.*file=\([^ ]*\) .*generating link map.*/\1/p' "$record" | sort -u)
}
# The package that holds each file, as "path package"; a path under /usr/lib may be known as /lib.
owners_of() {
    local path owner
    while read -r path; do
        owner="$(in_root dpkg-query -S "$path" 2> /dev/null || in_root dpkg-query -S "${path#/usr}" 2> /dev/null || echo "(none)")"
        echo "$path ${owner%%:*}"
    done
}

start_standalone
wait_for_window
# shellcheck disable=SC2086 # the geometry is four numbers
python3 "$here/window_check.py" "$root$inside/screen/Xvfb_screen0" "$work/snapshot.png" $geometry 20 ||
    fail "the standalone application's window does not show the editor"
libraries_mapped | owners_of > "$work/loaded.owners"
stop_standalone

missed="$(libraries_missed | tr '\n' ' ')"
[[ "$missed" == "libjack.so libjack.so.0 " ]] ||
    fail "without the Recommends the application looked in vain for '${missed% }', not just JACK's libjack.so.0 and libjack.so"
awk '{ print $2 }' "$work/loaded.owners" | sort -u | comm -23 - "$work/packages.deb" > "$work/stray.packages"
[[ ! -s "$work/stray.packages" ]] ||
    fail "the application loads $(grep -wFf "$work/stray.packages" "$work/loaded.owners" | paste -sd ' '), which installing the package did not bring"
say "the standalone application shows its window with $(wc -l < "$work/loaded.owners") libraries, all from packages the .deb pulled in; it misses only JACK's"

# The Recommends: the first choice of each.
recommends="$(in_root dpkg-query -W -f '${Recommends}' tumbrix | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g' | grep . | paste -sd ' ')"
[[ -n "$recommends" ]] || fail "the package recommends nothing"
# shellcheck disable=SC2086 # package names
apt_get install $recommends || fail "apt-get install $recommends failed"
start_standalone
wait_for_window
libraries_mapped | grep '/libjack\.so\.0' | owners_of > "$work/jack.owners" || true
stop_standalone
[[ -z "$(libraries_missed)" ]] || fail "with the Recommends the application still misses $(libraries_missed | tr '\n' ' ')"
[[ -s "$work/jack.owners" ]] || fail "with the Recommends installed the application does not load libjack.so.0"
awk '{ print $2 }' "$work/jack.owners" | grep -qxF -f <(echo "$recommends" | tr ' ' '\n' | grep .) ||
    fail "libjack.so.0 comes from $(cat "$work/jack.owners"), not from the Recommends ($recommends)"
say "with the Recommends ($recommends) it loads $(awk '{ print $1 }' "$work/jack.owners")"
kill "${pids[0]}" 2> /dev/null || true
wait "${pids[0]}" 2> /dev/null || true

# --- 7. apt-get purge, with the dependencies in place ---------------------------------------------
apt_get purge tumbrix || fail "apt-get purge tumbrix failed"
while read -r path; do
    [[ -e "$root$path" || -L "$root$path" ]] || continue
    [[ -d "$root$path" && ! -L "$root$path" ]] && in_root dpkg-query -S "$path" > /dev/null 2>&1 && continue
    fail "apt-get purge tumbrix left $path"
done < "$work/tumbrix.files"
say "apt-get purge tumbrix, the libraries and tools still installed, leaves none of its files"

# --- 8. The archive's install.sh ------------------------------------------------------------------
home="$inside/home-archive"
unpacked="$inside/unpacked/Tumbrix-$version-linux-x86_64"
mkdir -p "$root$home" "$root$inside/unpacked"
in_root tar -xzf "$inside/$archive_name" -C "$inside/unpacked" || fail "tar could not unpack $archive_name"
# Every path under a tree with its type and mode; the contents of regular files by checksum.
home_list() {
    (cd "$root$home" && find . -printf '%y %m %p\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}
home_list > "$work/home.before"
tree_list > "$work/tree.before-archive"
for round in first second; do
    in_root env HOME="$home" "$unpacked/install.sh" > "$work/install.log" 2>&1 ||
        { cat "$work/install.log" >&2; fail "the $round install.sh failed"; }
done
diff -r "$root$unpacked/Tumbrix.lv2" "$root$home/.lv2/Tumbrix.lv2" || fail "install.sh: the LV2 bundle differs from the archive's"
diff -r "$root$unpacked/Tumbrix.vst3" "$root$home/.vst3/Tumbrix.vst3" || fail "install.sh: the VST3 bundle differs from the archive's"
cmp "$root$unpacked/tumbrix" "$root$home/.local/bin/tumbrix" || fail "install.sh: tumbrix differs from the archive's"
[[ -x "$root$home/.local/bin/tumbrix" && -x "$root$home/.local/bin/tumbrix-cli" ]] || fail "install.sh: the programs are not executable"
desktop="$root$home/.local/share/applications/tumbrix.desktop"
grep -qx "Exec=$home/.local/bin/tumbrix" "$desktop" || fail "install.sh: the desktop entry does not start $home/.local/bin/tumbrix"
[[ -f "$root$home/.local/share/icons/hicolor/256x256/apps/tumbrix.png" ]] || fail "install.sh: no icon"
[[ "$(in_root "$home/.local/bin/tumbrix-cli" --version)" == "tumbrix-cli $version" ]] || fail "the tumbrix-cli install.sh installed does not run"
in_root env HOME="$home" lv2ls | grep -qxF "$uri" || fail "lv2ls does not find the plug-in install.sh put into ~/.lv2"
in_root env HOME="$home" "$unpacked/install.sh" --uninstall > "$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "install.sh --uninstall failed"; }
home_list | diff -u "$work/home.before" - >&2 || fail "the HOME after install.sh --uninstall is not the HOME before"
tree_list | diff -u "$work/tree.before-archive" - >&2 || fail "install.sh touched the system outside HOME"
say "install.sh installs into a temporary HOME, where lv2ls finds the plug-in, and --uninstall leaves it as it was"

say "all checks passed in $((SECONDS - started)) seconds"
